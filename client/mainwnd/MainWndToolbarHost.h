// The main window as the video toolbar's host: its grids, pages and services.
#pragma once

#include "live/VideoToolbarHost.h"

// Adapts the main window to the interface the video toolbar calls, so the toolbar can act on grids
// and pages while knowing only VideoToolbarHost. Calls that take a ToolbarGrid act on the grid it
// selects, which the private Grid() looks up and which may be missing. The remaining calls take no
// grid and concern the window's layout, its messages and rights, or its alarm, TV wall, map and
// search parts. The object holds nothing but a reference to the window, so whatever state a call
// reads or changes lives there.
class CIPCClientDlg;
class CVideoManagerDlg;

class MainToolbarHost : public VideoToolbarHost {
 public:
  explicit MainToolbarHost(CIPCClientDlg& wnd) : m_wnd(wnd) {}

  bool HasCurrentGrid() override;
  void SetMainLayout(int panes) override;
  void ToggleMainFullScreen() override;
  void SwitchStream(ToolbarGrid grid) override;
  void StopSelectedWatch(ToolbarGrid grid) override;
  void SnapShot(ToolbarGrid grid) override;
  void ToggleManualRecord(ToolbarGrid grid) override;
  void FlipSelected(ToolbarGrid grid) override;
  int Speak(ToolbarGrid grid) override;
  int Sound(ToolbarGrid grid) override;
  bool GridTalking(ToolbarGrid grid) override;
  bool GridSoundOn(ToolbarGrid grid) override;
  void TogglePatrol(ToolbarGrid grid) override;
  bool AnyPaneOpen() override;
  void StopAllWatch() override;
  int CheckTalkFree() override;
  int CloseOtherSound() override;
  bool AlarmPaneTalking() override;
  bool AlarmPaneSound() override;
  void ShowMessage(const QString& text, int kind) override;
  CDlgBroadcast* BroadcastPage() override;
  void SetMouseModeAll(int mode) override;
  void ToggleFillAll() override;
  int ToggleAlarmLinkage() override;
  void ShowTVWallDraw() override;
  bool HasRecordRight() override;
  void OnDefaultRec() override;
  bool UnlockWithLogin() override;
  void EnableLockedWindows(bool enable) override;
  void StopPtzMove() override;
  int HostWidth() override;
  bool TvWallPatrolMode() override;
  void TvWallPatrol() override;
  bool HasTvWallPage() override;
  void SetMapTool(int tool) override;
  void SearchToggleFullScreen() override;
  void SearchSetPlayerLayout(int players) override;
  void SearchToggleSidePanel() override;
  void SearchSetMouseZoom(int mode) override;
  void SearchSetFullDisplay(int flag) override;
  void SetSearchBarFillLook(bool filling) override;

 private:
  // The grid a button acts on; null when there is none.
  CVideoManagerDlg* Grid(ToolbarGrid grid);

  // Not owned: the window must outlive this host.
  CIPCClientDlg& m_wnd;
};
