/*
 * Forwards the live view's requests to the main window, held by reference, or to process-wide
 * globals. Requests aimed at an optional part of the window, such as the toolbar, the message box
 * or the e-map, are dropped quietly while that part's pointer is null. Unlocking, the pane menu
 * and full screen add steps of their own: a login before the unlock, a pane selection before the
 * command, and a choice between pop-up and grid.
 */
#include "mainwnd/MainLiveHost.h"

#include <QAction>
#include <QEvent>
#include <QMenu>
#include <QPointer>

#include "app/PageGlobals.h"
#include "cloud/P2PReport.h"
#include "devtree/DeviceListDlg.h"
#include "emap/MapManagerDlg.h"
#include "mainwnd/IPCClientDlg.h"
#include "live/ConfigPatrol.h"
#include "live/NvrTalkDecoder.h"
#include "live/PaneMenu.h"
#include "live/PaneOwner.h"
#include "live/VideoManagerDlg.h"
#include "live/VideoToolbarDlg.h"
#include "live/VideoWnd.h"
#include "login/LoginDlg.h"
#include "ui/ResMsgDlg.h"
#include "ui/UiCommon.h"
#include "alarm/AlmActDlg.h"

platform::HWND CMainLiveHost::MainHwnd() { return m_wnd.Hwnd(); }
platform::HWND CMainLiveHost::PtzPanelHwnd() { return g_hPtzDlg.load(); }
void CMainLiveHost::RefreshAllDevIcons() { m_wnd.RefreshAllDevIcons(); }
void CMainLiveHost::SetMouseModeAll(int mode) { m_wnd.SetMouseMode(mode); }
int CMainLiveHost::LoginServerOption() { return g_bLoginServer; }
int CMainLiveHost::CurrentPage() { return g_nCurPage; }
int CMainLiveHost::Exiting() { return m_wnd.m_bExiting; }

bool CMainLiveHost::UnlockWithLogin(CVideoWnd* pane) {
  // A callback set in m_fnUnlockLogin stands in for the modal dialog; either way the result is
  // compared with IDOK below.
  const int result = m_fnUnlockLogin ? m_fnUnlockLogin() : [] {
    CLoginDlg dlg(nullptr, 0, 1);
    return dlg.DoModal();
  }();
  if (result != IDOK) return false;
  // A pane without an owner has no grid to unlock, yet the accepted login still returns true.
  if (CPaneOwner* grid = OwnerOfPane(pane)) grid->Unlock();
  return true;
}

void CMainLiveHost::SetCurrentGrid(CVideoManagerDlg* grid) { m_wnd.m_pActiveVideoManager = grid; }
void CMainLiveHost::SelectDevItem(const DEV_INFO* dev) { m_wnd.SelectDevItem(dev); }
void CMainLiveHost::SelectVssItem(const VSS_KEPT_ITEM* item) { m_wnd.SelectVssItem(item); }
void CMainLiveHost::FocusMainWindow() { m_wnd.setFocus(); }
void CMainLiveHost::SetMonitorInvite() { m_wnd.m_bMonitorInvite = 1; }

void CMainLiveHost::SetToolbarButton(int button, int png, int tooltip) {
  if (m_wnd.m_pVideoToolbarDlg) m_wnd.m_pVideoToolbarDlg->SetButtonImage(button, png, tooltip);
}

void CMainLiveHost::WarnOperator(const QString& text) {
  if (m_wnd.m_pResMsgDlg) m_wnd.m_pResMsgDlg->ShowMessage(text, 2);
}

const std::list<PATROL_INFO>* CMainLiveHost::PatrolTours() {
  // Hands out the patrol object's own list, not a copy, so the pointer is good no longer than that
  // object; null means there is no patrol configuration.
  return m_wnd.m_pConfigPatrol ? &m_wnd.m_pConfigPatrol->m_lstPatrol : nullptr;
}

void CMainLiveHost::ShowPaneMenu(CVideoWnd* pane, int subMenu, int x, int y) {
  if (!pane || !m_wnd.m_pVideoToolbarDlg) return;
  // The right click selects the pane before the chosen command runs.
  PaneMouse(pane, QEvent::MouseButtonPress);
  auto* grid = dynamic_cast<CVideoManagerDlg*>(pane->parentWidget());
  // When the pane's parent is not a grid, the menu is built as not full screen and with monitor
  // number 0.
  const std::vector<PaneMenuItem> items =
      BuildPaneMenu(subMenu, *pane, grid && grid->m_bFullScreen, grid ? grid->m_nMonitorNum : 0);
  std::unique_ptr<QMenu> menu = MakePaneMenu(items, pane);
  // The menu's exec runs a nested event loop, during which the pane can be deleted. The guarded
  // pointer then reads null and the command is skipped, as it is when the menu is dismissed
  // without a choice.
  QPointer<CVideoWnd> alive(pane);
  QAction* chosen = menu->exec(QPoint(x, y));
  if (chosen && alive) RunPaneMenuCommand(chosen->data().toUInt(), pane, *m_wnd.m_pVideoToolbarDlg);
}

void CMainLiveHost::CloseNvrTalkDecoder(int flag) {
  if (m_wnd.m_pNvrTalkDecoder) m_wnd.m_pNvrTalkDecoder->CloseNvrTalkDecoder(flag);
}

// Tries the alarm pop-up, then the e-map pop-up, then the base class, which also receives a null
// pane. A pop-up's pane returns even when its dialog is missing, so it does not fall through to
// the grid's full screen.
void CMainLiveHost::ToggleFullScreen(CVideoWnd* pane)
{
  // The alarm pop-up's pane fills the screen with its pop-up.
  if (pane && pane->IsAlarmPane()) {
    if (m_wnd.m_pAlmActDlg) m_wnd.m_pAlmActDlg->ToggleFullScreen();
    return;
  }
  // The e-map pop-up's pane fills the main window (or the page's screen).
  if (pane && pane->IsMapPane()) {
    if (m_wnd.m_pMapManagerDlg) m_wnd.m_pMapManagerDlg->TogglePopupFullScreen();
    return;
  }
  // A grid pane: its grid's full screen.
  CLiveHost::ToggleFullScreen(pane);
}

// A stopped cloud watch sends its pending receive reports at once.
void CMainLiveHost::ReportStopWatch(const char* devId) { ::ReportStopWatch(devId); }

void CMainLiveHost::RefreshVssIcons() {
  if (m_wnd.m_pDeviceListDlg) m_wnd.m_pDeviceListDlg->RefreshVssIcons();
}
