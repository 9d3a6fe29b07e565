#include "app/AppGlobals.h"
#include "app/AppSettings.h"
#include "app/CrashReporter.h"
#include "app/IPCClientApp.h"
#include "app/Log.h"
#include "app/StrFunc.h"
#include "components/devctrl/TalkAudio.h"
#include "components/render/RenderLog.h"
#include "components/talkaudio/TalkAudio.h"
#include "components/vx/VxApi.h"
#include "components/vx/VxLog.h"
#include "login/AdminPasswordDlg.h"
#include "login/LoginDlg.h"
#include "mainwnd/IPCClientDlg.h"
#include "platform/HeapTrim.h"
#include "ui/Skin.h"
#include "ui/SplashDlg.h"

#include <QApplication>
#include <QDialog>
#include <QMessageBox>

#include <chrono>
#include <memory>
#include <new>

// Installed before anything else runs, so that a fault anywhere is reported.
static CrashReporter g_crashReporter;

namespace {

// The main window's modal run; it registers itself as the window a second
// start brings to the front.
void RunMainWindow() {
  CIPCClientDlg dlg;
  dlg.DoModal();
}

}  // namespace

int main(int argc, char** argv) {
  QApplication qapp(argc, argv);
  // What ended streams freed goes back to the system instead of staying
  // resident for the rest of a run that may last for days.
  platform::HeapTrimmer heapTrimmer(std::chrono::seconds(30));
  qapp.setQuitOnLastWindowClosed(false);
  render::SetLogHook([](int level, const char* text) { WriteLog(level, "%s", text); });
  // Talk and broadcast record the default microphone and code AAC here.
  devctrl::TalkAudioHook::Install([] { return talkaudio::CreateTalkAudio(); });
  ui::ApplyClientSkin(qapp);

  DialogAdminPasswordProvider adminPassword;
  SetAdminPasswordProvider(&adminPassword);

  StartupHooks hooks;
  hooks.runLogin = [] {
    CLoginDlg dlg;
    return dlg.DoModal();
  };
  hooks.runMainWindow = &RunMainWindow;
  hooks.showAlreadyRunning = [](const QString& text) {
    QMessageBox box(QMessageBox::NoIcon, QString(), text, QMessageBox::Ok);
    box.exec();
  };
  hooks.showNotice = [](const QString& text) {
    QString title;
    AnsiToWide(g_strTitle, title);
    QMessageBox box(QMessageBox::Warning, title, text, QMessageBox::Ok);
    box.exec();
  };
  hooks.showSplash = [] {
    g_pSplash = new (std::nothrow) CSplashDlg();
    if (!g_pSplash) return;
    g_pSplash->OnInitDialog();
    g_pSplash->show();
  };
  hooks.setSplashStatus = [](const QString& text) {
    if (g_pSplash) g_pSplash->SetStatusText(text);
  };
  hooks.closeSplash = [] {
    delete g_pSplash;
    g_pSplash = nullptr;
  };
  hooks.vxInit = [] {
    vx::SetLogHook([](int level, const char* text) { WriteLog(level, "%s", text); });
    return VX_Init();
  };
  hooks.vxRelease = [] { VX_Release(); };

  QStringList args = qapp.arguments();
  if (!args.isEmpty()) args.removeFirst();
  CIPCClientApp app(hooks);
  app.InitInstance(args);
  SetAdminPasswordProvider(nullptr);
  return 0;
}
