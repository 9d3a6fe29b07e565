// What the video toolbar acts on: the grids, the pages and the main window's
// services. The main window implements it; tests put a recording one in its
// place. Every call runs on the UI thread.
#pragma once

#include <QString>

class CDlgBroadcast;

// Which grid a button acts on: the main grid, the grid of the last selected
// pane ("current", none until a pane was selected), or the current grid when
// there is one and the main grid otherwise.
enum class ToolbarGrid { Main, Current, CurrentOrMain };

class VideoToolbarHost {
 public:
  virtual ~VideoToolbarHost() = default;

  // Grids. Each returns false when there is no such grid.
  virtual bool HasCurrentGrid() = 0;
  // The main grid takes the layout with that many panes; its watch status
  // and the panes to restore are saved.
  virtual void SetMainLayout(int panes) = 0;
  virtual void ToggleMainFullScreen() = 0;
  virtual void SwitchStream(ToolbarGrid grid) = 0;
  virtual void StopSelectedWatch(ToolbarGrid grid) = 0;
  virtual void SnapShot(ToolbarGrid grid) = 0;
  virtual void ToggleManualRecord(ToolbarGrid grid) = 0;
  virtual void FlipSelected(ToolbarGrid grid) = 0;
  // The grid's talk toggle (OnSpeak); its result.
  virtual int Speak(ToolbarGrid grid) = 0;
  // The grid's sound toggle (OnSound).
  virtual int Sound(ToolbarGrid grid) = 0;
  virtual bool GridTalking(ToolbarGrid grid) = 0;
  virtual bool GridSoundOn(ToolbarGrid grid) = 0;
  virtual void TogglePatrol(ToolbarGrid grid) = 0;
  // A pane of any grid is open (main grid: watching or platform; monitor
  // grids: watching).
  virtual bool AnyPaneOpen() = 0;
  // Stops every pane of every grid and saves what to restore.
  virtual void StopAllWatch() = 0;

  // Main window services.
  // -1 when a talk runs anywhere.
  virtual int CheckTalkFree() = 0;
  // Every sound off; -1 when none was on.
  virtual int CloseOtherSound() = 0;
  virtual bool AlarmPaneTalking() = 0;
  virtual bool AlarmPaneSound() = 0;
  // A message in the main window's box: kind 2 a notice, 9 asks before
  // stopping all video.
  virtual void ShowMessage(const QString& text, int kind) = 0;
  virtual CDlgBroadcast* BroadcastPage() = 0;
  // Every pane of every grid takes the mouse tool.
  virtual void SetMouseModeAll(int mode) = 0;
  // Fill or not (g_nFilpMode) applied to every pane.
  virtual void ToggleFillAll() = 0;
  // The alarm linkage switch; its new state.
  virtual int ToggleAlarmLinkage() = 0;
  virtual void ShowTVWallDraw() = 0;
  virtual bool HasRecordRight() = 0;
  // Switches every record scheme (and relabels the record-all button).
  virtual void OnDefaultRec() = 0;
  // The unlock login; true when the password was given again.
  virtual bool UnlockWithLogin() = 0;
  // Enables or disables the windows a lock covers.
  virtual void EnableLockedWindows(bool enable) = 0;
  // The PTZ panel's running move stops at a button release.
  virtual void StopPtzMove() = 0;
  // The host's client width, for the clock.
  virtual int HostWidth() = 0;

  // Other pages (each does nothing while its page does not exist).
  virtual bool TvWallPatrolMode() = 0;
  virtual void TvWallPatrol() = 0;
  virtual bool HasTvWallPage() = 0;
  virtual void SetMapTool(int tool) = 0;
  virtual void SearchToggleFullScreen() = 0;
  virtual void SearchSetPlayerLayout(int players) = 0;
  virtual void SearchToggleSidePanel() = 0;
  virtual void SearchSetMouseZoom(int mode) = 0;
  virtual void SearchSetFullDisplay(int fill) = 0;
  // The fill button of the record search page's own bar.
  virtual void SetSearchBarFillLook(bool filling) = 0;
};
