/*
 * BuildPaneMenu turns a pane's state into plain items, MakePaneMenu turns those into a QMenu, and
 * RunPaneMenuCommand carries out the chosen id. The ids tie the two ends together: a new item also
 * needs a branch in RunGridCommand or RunMapCommand, otherwise choosing it does nothing. Commands
 * read the pane's flags again when they run and do not rely on the check marks, which may be out
 * of date by then.
 */
#include "live/PaneMenu.h"

#include <QAction>
#include <QMenu>

#include <cstring>
#include <functional>
#include <string>

#include "app/AppSettings.h"
#include "app/RecoverFile.h"
#include "app/StrFunc.h"
#include "live/PaneToolPaths.h"
#include "live/VideoManagerDlg.h"
#include "live/VideoToolbarDlg.h"
#include "live/VideoWnd.h"
#include "platform/StringTable.h"

namespace {

struct LayoutItem {
  unsigned id;
  unsigned label;
  int panes;
};
// Listed in the order the menu shows them. The ids do not follow the pane counts (32873 is 10
// panes, 32802 is 16), so a layout is found by search, not by arithmetic on its id.
const LayoutItem kLayoutItems[] = {
    {32797, 878, 1},  {32798, 879, 4},  {32799, 894, 6},  {32800, 895, 8},  {32801, 896, 9},   {32873, 960, 10},
    {32874, 961, 13}, {32802, 897, 16}, {32803, 898, 25}, {32804, 899, 36}, {32875, 962, 49}, {32876, 963, 64},
};

PaneMenuItem Item(unsigned id, unsigned label, bool checked = false, bool enabled = true) {
  return PaneMenuItem{id, LoadStr(label), checked, enabled, {}};
}

PaneMenuItem SubMenu(unsigned title, std::vector<PaneMenuItem> children) {
  return PaneMenuItem{0, LoadStr(title), false, true, std::move(children)};
}

// Exactly "cif" in lower case means the sub stream; any other text counts as the main stream.
bool IsSub(const char* resolution) { return !std::strcmp(resolution, "cif"); }

CVideoManagerDlg* GridOf(CVideoWnd* pane) { return dynamic_cast<CVideoManagerDlg*>(pane->parentWidget()); }

// Talk and sound refusals of the menu: broadcast running, or a talk running
// elsewhere.
bool Broadcasting(CVideoToolbarDlg& bar) {
  if (!bar.m_bBroadcast) return false;
  if (VideoToolbarHost* h = bar.Host()) h->ShowMessage(LoadStr(1079), 2);
  return true;
}

// CheckTalkFree returns 0 when talk is free. Without a host nothing can be asked or shown, so the
// command goes ahead.
bool TalkElsewhere(CVideoToolbarDlg& bar) {
  VideoToolbarHost* h = bar.Host();
  if (!h || h->CheckTalkFree() == 0) return false;
  h->ShowMessage(LoadStr(443), 2);
  return true;
}

void Say(CVideoToolbarDlg& bar, const QString& text) {
  if (VideoToolbarHost* h = bar.Host()) h->ShowMessage(text, 2);
}

void RunGridCommand(unsigned id, CVideoWnd* pane, CVideoManagerDlg& grid, CVideoToolbarDlg& bar) {
  VideoToolbarHost* h = bar.Host();
  // Layout ids are handled here and have no case in the switch below. Id 32799, for example, sets
  // 6 panes and passes on the current full-screen flag; saving follows the change so that the new
  // layout is what gets recorded.
  for (const LayoutItem& l : kLayoutItems)
    if (l.id == id) {
      grid.SetDispMode(l.panes, grid.m_bFullScreen);
      grid.SaveWatchStatus();
      SaveRecoverInfo();
      return;
    }
  switch (id) {
    case 32826:
    case 32827:
    case 32828:
    case 32829: {
      const int mode = id == 32826 ? 1 : id == 32827 ? 2 : id == 32828 ? 3 : 0;
      if (h) h->SetMouseModeAll(mode);
      return;
    }
    case 32818: bar.OnButton(CVideoToolbarDlg::kFill); return;
    case 32831: grid.ToggleFullScreen(); return;
    case 32891: grid.LockScreen(); return;
    case 32813: grid.SwitchCifD1(); return;
    case 32814:
      // The broadcast test comes first, so during a broadcast even ending this pane's talk is
      // refused.
      if (Broadcasting(bar)) return;
      // A talk on this pane is ended before TalkElsewhere is asked, so that test cannot block
      // switching it off.
      if (pane->m_bSpeak) {
        grid.OnSpeak();
        return;
      }
      if (h) h->CloseOtherSound();
      if (TalkElsewhere(bar)) return;
      grid.OnSpeak();
      return;
    case 32815:
      if (Broadcasting(bar)) return;
      if (pane->m_bSound || pane->m_bVssSound) {
        grid.OnSound();
        return;
      }
      // The talk test precedes CloseOtherSound here, so a refused request leaves the other sound
      // playing.
      if (TalkElsewhere(bar)) return;
      if (h) h->CloseOtherSound();
      grid.OnSound();
      return;
    case 32816: grid.ToggleManualRecord(); return;
    case 32820: grid.SnapShot(); return;
    case 32807:
      grid.StopSelectedWatch();
      grid.SaveWatchStatus();
      SaveRecoverInfo();
      return;
    case 32808: bar.OnButton(CVideoToolbarDlg::kStopAll); return;
    default: return;
  }
}

void RunMapCommand(unsigned id, CVideoWnd* pane, CVideoToolbarDlg& bar) {
  VideoToolbarHost* h = bar.Host();
  switch (id) {
    case 32852:
      bar.OnButton(CVideoToolbarDlg::kFill);
      pane->ApplyFullDisplay();
      return;
    case 32846:
      if (!pane->m_bWatching) return;
      // Recording ends before the stream changes, so one manual recording does not span both
      // streams. It is not started again afterwards.
      if (pane->m_bManualRec) pane->StopManualRec();
      pane->SwitchStream();
      pane->ApplyFullDisplay();
      return;
    case 32847:
      if (pane->m_bSpeak) {
        pane->RequestSpeak();
        return;
      }
      if (h) h->CloseOtherSound();
      if (TalkElsewhere(bar)) return;
      pane->RequestSpeak();
      return;
    case 32848:
      if (pane->m_bSound) {
        if (h) h->CloseOtherSound();
        return;
      }
      if (TalkElsewhere(bar)) return;
      if (h) h->CloseOtherSound();
      pane->OpenSound();
      return;
    case 32849: {
      if (pane->m_bManualRec) {
        // Copied before the stop, so the message does not depend on what StopManualRec leaves in
        // the pane's path.
        const std::string folder = pane->m_szManualRecPath;
        pane->StopManualRec();
        Say(bar, LoadStr(440) + QString::fromStdString(folder));
        return;
      }
      const std::string folder = ToolBaseFolder("Video");
      MakeDirs(folder);
      pane->StartManualRec(folder.c_str());
      return;
    }
    case 32850: {
      const std::string folder = ToolBaseFolder("Picture");
      MakeDirs(folder);
      const std::string prefix = SnapshotPrefix(pane->m_DevInfo);
      std::string written;
      if (pane->SnapShot(prefix.c_str(), &written) != 0)
        Say(bar, LoadStr(441));
      else
        Say(bar, LoadStr(440) + QString::fromStdString(written.empty() ? folder : written));
      return;
    }
    case 32851: pane->StopWatch(1); return;
    default: return;
  }
}

}  // namespace

std::vector<PaneMenuItem> BuildPaneMenu(int subMenu, const CVideoWnd& pane, bool gridFullScreen, int monitorNum) {
  const bool sound = pane.m_bSound || pane.m_bVssSound;
  if (subMenu == kPaneMenuMap) {
    // An idle map pane counts as not main and gets label 875, while an idle grid pane below gets
    // 876.
    const bool main = pane.m_bWatching && !IsSub(pane.m_DevInfo.Resolution);
    return {
        Item(32852, g_nFilpMode ? 874 : 873),
        Item(32846, main ? 876 : 875),
        Item(32847, 936, pane.m_bSpeak != 0),
        Item(32848, 937, pane.m_bSound != 0),
        Item(32849, 938, pane.m_bManualRec != 0),
        Item(32850, 939),
        Item(32851, 940),
    };
  }
  std::vector<PaneMenuItem> items;
  if (subMenu == kPaneMenuGrid) {
    std::vector<PaneMenuItem> layouts;
    for (const LayoutItem& l : kLayoutItems) layouts.push_back(Item(l.id, l.label));
    items.push_back(SubMenu(39720, std::move(layouts)));
  }
  // Each label names the mode its command sets (1 zoom in, 2 zoom out).
  items.push_back(SubMenu(39721, {Item(32826, 915), Item(32827, 914), Item(32828, 916), Item(32829, 917)}));
  items.push_back(Item(32818, g_nFilpMode ? 874 : 873));
  // Greyed unless monitorNum is 0, though the item stays in the menu.
  items.push_back(Item(32831, gridFullScreen ? 872 : 871, false, monitorNum == 0));
  if (subMenu == kPaneMenuFullScreen) items.push_back(Item(32891, 313));
  // Platform watches carry their stream in m_nVssStream, where 0 is the sub stream; device watches
  // carry it in the resolution text.
  const bool onSub = (pane.m_bWatching && IsSub(pane.m_DevInfo.Resolution)) || (pane.m_bVssWatch && pane.m_nVssStream == 0);
  items.push_back(Item(32813, onSub ? 875 : 876));
  items.push_back(Item(32814, 936, pane.m_bSpeak != 0));
  items.push_back(Item(32815, 937, sound));
  items.push_back(Item(32816, 938, pane.m_bManualRec != 0));
  items.push_back(Item(32820, 939));
  items.push_back(Item(32807, 940));
  items.push_back(Item(32808, 941));
  return items;
}

std::unique_ptr<QMenu> MakePaneMenu(const std::vector<PaneMenuItem>& items, QWidget* parent) {
  // When a parent is given, Qt also deletes the menu with it, so the caller must release the
  // returned pointer's menu before the parent goes.
  auto menu = std::make_unique<QMenu>(parent);
  std::function<void(QMenu*, const std::vector<PaneMenuItem>&)> fill = [&](QMenu* m,
                                                                           const std::vector<PaneMenuItem>& list) {
    for (const PaneMenuItem& i : list) {
      // Recursion handles nested lists. Only the label and children of a sub-menu are used; its
      // checked and enabled values are not applied.
      if (i.id == 0) {
        fill(m->addMenu(i.label), i.children);
        continue;
      }
      QAction* a = m->addAction(i.label);
      a->setData(i.id);
      // Only items that are on become checkable, so the others show no empty check box.
      a->setCheckable(i.checked);
      a->setChecked(i.checked);
      a->setEnabled(i.enabled);
    }
  };
  fill(menu.get(), items);
  return menu;
}

void RunPaneMenuCommand(unsigned id, CVideoWnd* pane, CVideoToolbarDlg& mainBar) {
  if (!pane || pane->IsAlarmPane()) return;
  if (pane->IsMapPane()) {
    RunMapCommand(id, pane, mainBar);
    return;
  }
  // Grid commands need the pane's grid.
  if (CVideoManagerDlg* grid = GridOf(pane)) RunGridCommand(id, pane, *grid, mainBar);
}
