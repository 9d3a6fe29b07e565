// The right-click menu of a video pane: its items per context (a grid pane,
// a pane of a grid in full screen, the e-map pop-up's pane) with the labels
// of the string table, check marks and greyed items, and its commands.
//
// UI thread.
#pragma once

#include <QString>

#include <memory>
#include <vector>

class CVideoToolbarDlg;
class CVideoWnd;
class QMenu;
class QWidget;

// Sub-menus of the menu resource.
constexpr int kPaneMenuGrid = 2;
constexpr int kPaneMenuMap = 4;
constexpr int kPaneMenuFullScreen = 6;

struct PaneMenuItem {
  unsigned id = 0;           // 0: a sub-menu
  QString label;
  bool checked = false;
  bool enabled = true;
  std::vector<PaneMenuItem> children;
};

// The items as they show for this pane. gridFullScreen and monitorNum are
// those of the pane's grid (ignored for the map pane).
std::vector<PaneMenuItem> BuildPaneMenu(int subMenu, const CVideoWnd& pane, bool gridFullScreen, int monitorNum);

// The menu widget of the items; a chosen action carries its id as data.
std::unique_ptr<QMenu> MakePaneMenu(const std::vector<PaneMenuItem>& items, QWidget* parent);

// Runs a chosen command on the pane (grid panes through their grid). The
// main toolbar gives the broadcast state, the fill and close-all buttons
// and, through its host, the main window's sound and talk rules.
void RunPaneMenuCommand(unsigned id, CVideoWnd* pane, CVideoToolbarDlg& mainBar);
