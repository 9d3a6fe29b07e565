#include "app/AdminPasswordDlg.h"
#include "app/AppGlobals.h"
#include "app/AppSettings.h"
#include "app/CrashReporter.h"
#include "app/IPCClientApp.h"
#include "app/StrFunc.h"
#include "VxLife.h"
#include "mainwnd/LoginDlg.h"
#include "ui/SplashDlg.h"

#include <QApplication>
#include <QDialog>
#include <QMessageBox>

#include <memory>
#include <new>

// Installed before anything else runs, so that a fault anywhere is reported.
static CrashReporter g_crashReporter;

namespace {

// Stands for the main window until it is part of the client: an empty
// window of the client's size that ends the run when closed.
void RunMainWindowPlaceholder() {
  QDialog w;
  QString title;
  AnsiToWide(g_strTitle, title);
  w.setWindowTitle(title);
  w.resize(1280, 800);
  if (CIPCClientApp* app = TheApp()) app->Instance()->SetFrontWindow(&w);
  w.exec();
  if (CIPCClientApp* app = TheApp()) app->Instance()->SetFrontWindow(nullptr);
}

}  // namespace

int main(int argc, char** argv) {
  QApplication qapp(argc, argv);
  qapp.setQuitOnLastWindowClosed(false);

  DialogAdminPasswordProvider adminPassword;
  SetAdminPasswordProvider(&adminPassword);

  StartupHooks hooks;
  hooks.runLogin = [] {
    CLoginDlg dlg;
    return dlg.DoModal();
  };
  hooks.runMainWindow = &RunMainWindowPlaceholder;
  hooks.showAlreadyRunning = [](const QString& text) {
    QMessageBox box(QMessageBox::NoIcon, QString(), text, QMessageBox::Ok);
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
  hooks.vxInit = [] { return VX_Init(); };
  hooks.vxRelease = [] { VX_Release(); };

  QStringList args = qapp.arguments();
  if (!args.isEmpty()) args.removeFirst();
  CIPCClientApp app(hooks);
  app.InitInstance(args);
  SetAdminPasswordProvider(nullptr);
  return 0;
}
