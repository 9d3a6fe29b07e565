// The client's main window with its configuration page open: clicks the
// record page's "Start Record", says "CLICKED" and waits to be killed. Used
// by the killed-client test of the default scheme; the program folder comes
// from IPCCLIENT_APP_DIR.
#include <QApplication>

#include <csignal>
#include <cstdio>
#include <unistd.h>

#include "admin/CfgManagerDlg.h"
#include "admin/ConfigToolDlg.h"
#include "app/AppGlobals.h"
#include "app/AppSettings.h"
#include "app/PageGlobals.h"
#include "app/RecInfoFile.h"
#include "mainwnd/IPCClientDlg.h"
#include "mainwnd/PageDlg.h"
#include "mainwnd/ScreenProvider.h"
#include "ui/GdipButton.h"

namespace {
class OneScreen : public ScreenProvider {
 public:
  std::vector<ScreenGeometry> Screens() const override {
    return {ScreenGeometry{"primary", {0, 0, 1280, 1024}, {0, 0, 1280, 984}, true}};
  }
};
}  // namespace

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  LoadRecInfo();
  g_nScreenWidth = 1280;
  g_nScreenHeight = 1024;
  g_nCurPage = 0;
  g_nCfgPage = -1;
  g_LoginSession.Right = USER_RIGHT{1, 1, 1, 1, 1, 1, 1};
  g_nExitConfirm = 0;
  OneScreen screen;
  SetScreenProvider(&screen);
  auto* w = new CIPCClientDlg();  // never deleted: the process is killed
  w->OnInitDialog();
  w->show();
  w->m_pPageDlg->OnBnClickedConfig();
  w->m_pCfgManagerDlg->ToolBar()->OnBnClickedBtnRecord();
  w->m_pCfgManagerDlg->DefaultRecButton()->click();
  std::printf("CLICKED\n");
  std::fflush(stdout);
  for (;;) ::pause();
}
