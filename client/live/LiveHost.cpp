/*
 * Pane events that arrive at the host's default methods go to the grid that OwnerOfPane finds
 * afresh on each call, so no pane-to-grid link is stored here. Without an owner, the events are
 * dropped and the two queries answer false.
 */
#include "live/LiveHost.h"

#include "live/PaneOwner.h"
#include "live/VideoWnd.h"

CLiveHost* g_pLiveHost = nullptr;

CLiveHost& LiveHost() {
  static CLiveHost none;
  return g_pLiveHost ? *g_pLiveHost : none;
}

void CLiveHost::PaneMouse(CVideoWnd* pane, int message) {
  if (CPaneOwner* o = OwnerOfPane(pane)) o->OnPaneMouse(pane, message);
}

void CLiveHost::PaneKey(CVideoWnd* pane, int key) {
  if (CPaneOwner* o = OwnerOfPane(pane)) o->OnPaneKey(pane, key);
}

void CLiveHost::SwapPanes(CVideoWnd* from, CVideoWnd* to) {
  if (CPaneOwner* o = OwnerOfPane(from)) o->OnPaneDrop(from, to);
}

bool CLiveHost::PaneLocked(CVideoWnd* pane) {
  const CPaneOwner* o = OwnerOfPane(pane);
  return o && o->IsLocked();
}

void CLiveHost::ToggleFullScreen(CVideoWnd* pane) {
  if (CPaneOwner* o = OwnerOfPane(pane)) o->ToggleFullScreen();
}

bool CLiveHost::GridFullScreen(CVideoWnd* pane) {
  const CPaneOwner* o = OwnerOfPane(pane);
  return o && o->IsFullScreen();
}

CPaneOwner* OwnerOfPane(const QWidget* pane) {
  const auto* p = qobject_cast<const CVideoWnd*>(pane);
  // This test precedes the parent lookup, so an alarm or map pane has no owner even inside a grid.
  if (!p || p->IsAlarmPane() || p->IsMapPane()) return nullptr;
  return dynamic_cast<CPaneOwner*>(p->parentWidget());
}
