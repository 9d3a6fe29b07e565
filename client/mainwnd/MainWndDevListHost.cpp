/*
 * Answers the device list pane through the global g_pMainDlg, which is read again at each use
 * rather than stored. While it is null, requests to the window are skipped, and queries return a
 * plain fallback such as false, an empty string, 0, -1 or -100. Grids go by number: 0 is the main
 * grid and 1 upwards are the extended screens, as GridOfScreen resolves them. Dropping a platform
 * channel takes two steps here: PrepareVssDropPane frees and selects the pane under the pointer,
 * and the invitation to send video is a separate call.
 */
#include "mainwnd/MainWndDevListHost.h"

#include <QMessageBox>

#include <chrono>
#include <cstring>
#include <optional>
#include <thread>

#include "admin/DeviceAdmin.h"
#include "app/AppGlobals.h"
#include "app/AppSettings.h"
#include "app/DeviceRegistry.h"
#include "app/ProcessProbe.h"
#include "components/vx/VxApi.h"
#include "emap/MapManagerDlg.h"
#include "live/VideoManagerDlg.h"
#include "live/VideoWnd.h"
#include "mainwnd/IPCClientDlg.h"
#include "mainwnd/MainWndDevicePage.h"
#include "node/NodeServices.h"
#include "platform/StringTable.h"
#include "ui/UiCommon.h"

namespace {

class MainWindowHost : public DevListHost {
 public:
  // The leading :: reaches the free function, whose name this method would otherwise hide.
  bool IsMemoryOverLimit() override { return g_pMainDlg && ::IsMemoryOverLimit(g_pMainDlg->Hwnd()); }
  void ShowDevGroupInfo(const DEV_GROUP_INFO* g) override {
    if (g_pMainDlg) g_pMainDlg->ShowDevGroupInfo(g);
  }
  void OnDevItemClicked(const DEV_INFO* d) override {
    if (g_pMainDlg) g_pMainDlg->OnDevItemClicked(d);
  }
  void OnChannelItemClicked(const DEV_INFO* d) override {
    if (g_pMainDlg) g_pMainDlg->OnChannelItemClicked(d);
  }
  void OnVssItemClicked(const VSS_KEPT_ITEM* v) override {
    if (g_pMainDlg) g_pMainDlg->OnVssItemClicked(v);
  }
  void OnVssServerClicked(const std::string& name) override {
    if (g_pMainDlg) g_pMainDlg->OnVssServerClicked(name.c_str());
  }
  void ShowRecordScheme(REC_SCHEME_INFO* s) override {
    if (g_pMainDlg) g_pMainDlg->ShowRecordScheme(s);
  }
  void ShowMap(const std::string& name) override {
    if (CMapDlg* view = MapView()) view->ShowMap(name.c_str());
  }
  std::string ShownMap() override {
    CMapDlg* view = MapView();
    // The name is copied into a string, so the caller does not depend on the view staying alive.
    return view ? std::string(view->CurMap()) : std::string();
  }
  void DropOnMap(QPoint at, DEV_INFO* d) override {
    if (g_pMainDlg) g_pMainDlg->DropOnMap(at.x(), at.y(), d);
  }
  void RemoveMapDevice(const DEV_INFO& dev) override {
    if (CMapDlg* view = MapView()) view->RemoveDevice(dev);
  }
  void RenameDevice(const std::string& devId, const std::string& name) override {
    if (!g_pMainDlg || !g_pMainDlg->m_pDevicePageHost) return;
    // The lookup yields a copy of the record, so the group name used below stays valid even if the
    // list entry changes after the call.
    const std::optional<DEV_INFO> d =
        DeviceRegistry::Shared().CopyFirstLocked([&](const DEV_INFO& x) { return devId == x.DevId; });
    if (!d) return;
    // A cloud session's names live in the account: the local device file
    // stays as it is.
    DeviceAdmin(*g_pMainDlg->m_pDevicePageHost).RenameDevice(devId, d->GroupName, name, g_nLoginType != 1);
  }
  void DropOnPane(QWidget* under, DEV_INFO* d) override {
    if (g_pMainDlg) g_pMainDlg->DropOnPane(under, d);
  }
  void DropOnTVWall(QPoint at, DEV_INFO* d) override {
    if (g_pMainDlg) g_pMainDlg->DropOnTVWall(at.x(), at.y(), d);
  }
  void DropCameraOnTVWall(QPoint at, DEV_INFO* d) override {
    if (g_pMainDlg) g_pMainDlg->DropCameraOnTVWall(at.x(), at.y(), d);
  }
  void PlayOnSelPane(DEV_INFO* d) override {
    if (g_pMainDlg) g_pMainDlg->PlayOnSelPane(d);
  }
  // Pane index by pane index, the main grid first, then each extended
  // screen's (while the monitors take part).
  int PrepareVssDropPane(QWidget* under) override {
    if (!g_pMainDlg) return -1;
    // With the monitor mode at 0 just the main grid is searched. With the mode on and two extended
    // screens, grids is 3 and g runs through 0, 1 and 2.
    const int grids = g_nMonitorMode != 0 ? 1 + static_cast<int>(g_pMainDlg->m_lstScreen.size()) : 1;
    for (int g = 0; g < grids; ++g) {
      CVideoManagerDlg* grid = g_pMainDlg->GridOfScreen(g);
      const int n = grid ? grid->PaneUnder(under) : -1;
      if (n < 0) continue;
      grid->SelectPane(n);
      CVideoWnd* pane = grid->Pane(n);
      // At most one of the two stops runs, and the platform watch is tested first. The pane is
      // already selected by then, so it is the selected pane when the new video arrives.
      if (pane->m_bVssWatch)
        pane->StopPlatformWatch();
      else if (pane->m_bWatching)
        pane->StopWatch(1);
      // Tells the caller the kind of grid, not its number: a drop on the third extended screen
      // also returns 1. A result of -1 means no pane was hit.
      return g == 0 ? 0 : 1;
    }
    return -1;
  }
  // The first click of a double click may already have moved the selection to the pane showing
  // this item. The item's key lets the window go back to the pane selected before it.
  void OnVssItemDoubleClicked(const VSS_KEPT_ITEM& item) override {
    if (g_pMainDlg) g_pMainDlg->ReselectPaneBeforeClick(CIPCClientDlg::TreeClickKey(item));
  }
  void StopVssPaneShowing(const VSS_DEV_ITEM& item) override {
    // The search covers the main grid alone; a pane on an extended screen showing the same channel
    // keeps running.
    CVideoManagerDlg* grid = g_pMainDlg ? g_pMainDlg->m_pVideoManagerDlg : nullptr;
    const int n = grid ? grid->FindPaneOfPlatformChannel(item) : -1;
    // The library's close returns once no callback of the channel runs,
    // so the invitation that follows needs no pause.
    if (n >= 0)
      grid->Pane(n)->StopPlatformWatch();
  }
  int MainGridPaneCount() override {
    return g_pMainDlg && g_pMainDlg->m_pVideoManagerDlg ? g_pMainDlg->m_pVideoManagerDlg->m_nShowCount : 0;
  }
  // GridOfScreen gives null both for a number past the last screen and for a screen that has no
  // grid, so either counts as absent.
  bool GridExists(int grid) override { return g_pMainDlg && g_pMainDlg->GridOfScreen(grid) != nullptr; }
  int AddWatch(int grid, int pane, DEV_INFO* d) override {
    CVideoManagerDlg* g = g_pMainDlg ? g_pMainDlg->GridOfScreen(grid) : nullptr;
    // The result -100 means there was no window or no such grid; otherwise AddWatch's own result
    // is passed on. The sixth argument is 1 here, while DropOnPane and PlayOnSelPane pass 0.
    return g ? g->AddWatch(pane, d, 1, 0, 0, 1, 1) : -100;
  }
  int StopAllPanesForVss() override {
    int shown = 0;
    // The bound is inclusive because grid 0 is the main one and the screens start at 1. Unlike
    // PrepareVssDropPane, this loop takes in the extended screens whatever the monitor mode is.
    for (int g = 0; g_pMainDlg && g <= static_cast<int>(g_pMainDlg->m_lstScreen.size()); ++g) {
      CVideoManagerDlg* grid = g_pMainDlg->GridOfScreen(g);
      if (!grid) continue;
      // The loop runs to kPaneCount, not m_nShowCount, so panes outside the current layout stop
      // too. The returned sum counts shown panes: a main grid showing 4 and one screen showing 9
      // give 13.
      for (int i = 0; i < CVideoManagerDlg::kPaneCount; ++i) {
        grid->Pane(i)->StopPlatformWatch();
        grid->Pane(i)->StopWatch(1);
      }
      shown += grid->m_nShowCount;
    }
    return shown;
  }
  // Blocks the calling thread for the whole time; no events are handled on it meanwhile.
  void Pause(int ms) override { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }
  void StopWatch(DEV_INFO* d) override {
    // Deleting devices leaves the icons to the caller.
    if (g_pMainDlg && d) g_pMainDlg->OnStopWatch(*d, 0);
  }
  void InviteDeviceVideo(long handle, const std::string& key, int stream, int channel) override {
    VX_InviteDeviceVideo(handle, key.c_str(), stream, channel);
  }
  void SetVssToMonitor(int v) override {
    if (g_pMainDlg) g_pMainDlg->Node().SetNextVideoToMonitor(v);
  }
  void RebuildAllDevTrees() override {
    if (g_pMainDlg) g_pMainDlg->RebuildAllDevTrees();
  }
  bool ConfirmDeleteBusy() override {
    // Anything but Yes, including closing the box, counts as a refusal.
    return QMessageBox::question(nullptr, ui::UiTitle(), LoadStr(1466),
                                 QMessageBox::Yes | QMessageBox::No) == QMessageBox::Yes;
  }
  std::string LocalMac() override { return g_pMainDlg ? std::string(g_pMainDlg->m_szLocalMac) : std::string(); }
  void ReportDeviceState(const std::string& key, int channel, int state) override {
    VX_ReportDeviceState(key.c_str(), channel, state);
  }
  void NotifyUpdateDeviceList() override { VX_NotifyUpdateDeviceList(); }

 private:
  // Gathers the null checks for the window, its map manager and the view, so callers test a single
  // pointer.
  static CMapDlg* MapView() {
    return g_pMainDlg && g_pMainDlg->m_pMapManagerDlg ? g_pMainDlg->m_pMapManagerDlg->MapView() : nullptr;
  }
};

}  // namespace

// The host takes no window and reads the global when called, so it can be created before the main
// window exists.
std::unique_ptr<DevListHost> MakeMainWindowDevListHost() { return std::make_unique<MainWindowHost>(); }
