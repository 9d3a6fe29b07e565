// What the live view needs from the windows above it (main window, grids,
// toolbar, PTZ panel, pop-ups). The main window installs one host at start;
// with none installed every call is a no-op and nothing is posted, so panes
// and stream objects also work inside tests and pop-ups on their own.
#pragma once

#include <QString>

#include <list>
#include <string>

#include "platform/MessageWindow.h"

class CVideoManagerDlg;
class CVideoWnd;
struct PATROL_INFO;
struct DEV_INFO;
struct VSS_KEPT_ITEM;

class CLiveHost {
 public:
  virtual ~CLiveHost() = default;

  // Receivers of the stream objects' messages (0 = none).
  virtual platform::HWND MainHwnd() { return 0; }
  virtual platform::HWND PtzPanelHwnd() { return 0; }

  // Main window services.
  virtual void RefreshAllDevIcons() {}
  virtual void ReportStopWatch(const char* /*devId*/) {}
  virtual void CloseNvrTalkDecoder(int /*keep*/) {}
  // Every pane of every grid back to one mouse tool.
  virtual void SetMouseModeAll(int /*mode*/) {}
  virtual void ClearPresetLists() {}
  // The video toolbar's talk and sound buttons back to their normal pictures.
  virtual void ResetTalkButton() {}
  virtual void ResetSoundButton() {}
  virtual void RefreshVssIcons() {}
  // The login dialog's login-server option.
  virtual int LoginServerOption() { return 0; }
  // The logged-in user's watch right.
  virtual int HasWatchRight() { return 1; }
  // The page the main window shows (0 live view).
  virtual int CurrentPage() { return 0; }
  // The main window runs its exit password check.
  virtual int Exiting() { return 0; }
  // Ends the talk of the main grid when that pane's grid is the main grid
  // and the pane is its selected one: clears its sound and talk flags.
  virtual void OnMainStreamRestored(CVideoWnd* /*pane*/) {}

  // The pane's owner (grid or pop-up). The defaults reach the grid that
  // owns the pane (CPaneOwner); pop-up panes have none.
  virtual void PaneMouse(CVideoWnd* pane, int message);
  virtual void PaneKey(CVideoWnd* pane, int key);
  // A dragged pane was dropped on another pane: swap their watches.
  virtual void SwapPanes(CVideoWnd* from, CVideoWnd* to);
  virtual bool PaneLocked(CVideoWnd* pane);
  // Esc on a locked grid: the unlock login; true unlocks.
  virtual bool UnlockWithLogin(CVideoWnd* /*pane*/) { return false; }
  virtual void ToggleFullScreen(CVideoWnd* pane);
  // The pane menu at global position (x, y); sub-menu as chosen by the pane.
  virtual void ShowPaneMenu(CVideoWnd* /*pane*/, int /*subMenu*/, int /*x*/, int /*y*/) {}
  virtual bool GridFullScreen(CVideoWnd* pane);

  // What a grid asks of the main window.
  // The grid whose pane was selected last becomes the current grid.
  virtual void SetCurrentGrid(CVideoManagerDlg* /*grid*/) {}
  // The device list shows the device (or platform channel) of a selected pane.
  virtual void SelectDevItem(const DEV_INFO* /*dev*/) {}
  virtual void SelectVssItem(const VSS_KEPT_ITEM* /*item*/) {}
  // The keyboard focus back to the main window (after full screen).
  virtual void FocusMainWindow() {}
  // The next platform video answer goes back to a monitor grid.
  virtual void SetMonitorInvite() {}
  // A video toolbar button's picture (PNG id) and tooltip (string id, 0 none).
  virtual void SetToolbarButton(int /*button*/, int /*png*/, int /*tooltip*/) {}
  // A notice the operator must see (the main window's message box).
  virtual void WarnOperator(const QString& /*text*/) {}
  // Every tour of the tour page (null when there is no page).
  virtual const std::list<PATROL_INFO>* PatrolTours() { return nullptr; }
};

// Null until the main window installs its host; UI thread only.
extern CLiveHost* g_pLiveHost;

// The installed host or a shared do-nothing host.
CLiveHost& LiveHost();
