#include "mainwnd/MainWndDevListHost.h"

#include <QMessageBox>

#include "app/AppGlobals.h"
#include "app/AppSettings.h"
#include "app/ProcessProbe.h"
#include "components/vx/VxApi.h"
#include "mainwnd/IPCClientDlg.h"
#include "platform/StringTable.h"
#include "ui/UiCommon.h"

namespace {

class MainWindowHost : public DevListHost {
 public:
  bool IsMemoryOverLimit() override { return g_pMainDlg && ::IsMemoryOverLimit(g_pMainDlg->Hwnd()); }
  void ShowDevGroupInfo(const DEV_GROUP_INFO* g) override {
    if (g_pMainDlg) g_pMainDlg->ShowDevGroupInfo(g);
  }
  void OnDevItemClicked(const DEV_INFO* d) override {
    if (g_pMainDlg) g_pMainDlg->OnDevItemClicked(d);
  }
  void OnVssItemClicked(const VSS_KEPT_ITEM* v) override {
    if (g_pMainDlg) g_pMainDlg->OnVssItemClicked(v);
  }
  void ShowRecordScheme(REC_SCHEME_INFO* s) override {
    if (g_pMainDlg) g_pMainDlg->ShowRecordScheme(s);
  }
  // Opening a channel in a pane belongs to the live view, which has not
  // landed in the main window yet.
  void DropOnPane(QWidget*, DEV_INFO*) override {}
  void PlayOnSelPane(DEV_INFO*) override {}
  void InviteDeviceVideo(long handle, const std::string& key, int stream, int channel) override {
    VX_InviteDeviceVideo(handle, key.c_str(), stream, channel);
  }
  void SetVssToMonitor(int v) override {
    if (g_pMainDlg) g_pMainDlg->m_bVssToMonitor = v;
  }
  void RebuildAllDevTrees() override {
    if (g_pMainDlg) g_pMainDlg->RebuildAllDevTrees();
  }
  bool ConfirmDeleteBusy() override {
    return QMessageBox::question(nullptr, ui::UiTitle(), LoadStr(1466),
                                 QMessageBox::Yes | QMessageBox::No) == QMessageBox::Yes;
  }
  std::string LocalMac() override { return g_pMainDlg ? std::string(g_pMainDlg->m_szLocalMac) : std::string(); }
  void ReportDeviceState(const std::string& key, int channel, int state) override {
    VX_ReportDeviceState(key.c_str(), channel, state);
  }
  void NotifyUpdateDeviceList() override { VX_NotifyUpdateDeviceList(); }
};

}  // namespace

std::unique_ptr<DevListHost> MakeMainWindowDevListHost() { return std::make_unique<MainWindowHost>(); }
