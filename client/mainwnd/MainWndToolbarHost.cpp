/*
 * Carries out toolbar buttons on the main window's grids, pages and dialogs. Per-grid actions name
 * their target by a ToolbarGrid value, which Grid() resolves at each call, so a change of active
 * grid takes effect at once. An action whose grid or page is missing is skipped. SetMainLayout and
 * StopAllWatch also save the grids' watch status and then the recovery data, in that order.
 */
#include "mainwnd/MainWndToolbarHost.h"

#include <QPushButton>

#include "alarm/AlarmListDlg.h"
#include "alarm/AlmActDlg.h"
#include "devtree/DeviceListDlg.h"
#include "app/ConfigRecords.h"
#include "app/RecoverFile.h"
#include "live/VideoManagerDlg.h"
#include "live/VideoToolbarDlg.h"
#include "live/VideoWnd.h"
#include "login/LoginDlg.h"
#include "tvwall/TVWallManager.h"
#include "emap/MapManagerDlg.h"
#include "mainwnd/IPCClientDlg.h"
#include "mainwnd/PageDlg.h"
#include "playback/SearchRecDlg.h"
#include "ptz/PTZDlg.h"
#include "ui/GdipButton.h"
#include "ui/ResMsgDlg.h"

// Null is a normal result: Current has no fallback, while CurrentOrMain uses the main grid when no
// grid is active. Callers must test it.
CVideoManagerDlg* MainToolbarHost::Grid(ToolbarGrid grid) {
  switch (grid) {
    case ToolbarGrid::Main: return m_wnd.m_pVideoManagerDlg;
    case ToolbarGrid::Current: return m_wnd.m_pActiveVideoManager;
    case ToolbarGrid::CurrentOrMain:
      return m_wnd.m_pActiveVideoManager ? m_wnd.m_pActiveVideoManager : m_wnd.m_pVideoManagerDlg;
  }
  // Reached just when grid holds a value outside the three cases.
  return nullptr;
}

bool MainToolbarHost::HasCurrentGrid() { return m_wnd.m_pActiveVideoManager != nullptr; }

void MainToolbarHost::SetMainLayout(int panes) {
  CVideoManagerDlg* g = m_wnd.m_pVideoManagerDlg;
  if (!g) return;
  // The present full-screen flag is passed back in, so that changing the pane count doesn't ask
  // for a different mode.
  g->SetDispMode(panes, g->m_bFullScreen);
  g->SaveWatchStatus();
  SaveRecoverInfo();
}

void MainToolbarHost::ToggleMainFullScreen() {
  if (CVideoManagerDlg* g = m_wnd.m_pVideoManagerDlg) g->ToggleFullScreen();
}

void MainToolbarHost::SwitchStream(ToolbarGrid grid) {
  if (CVideoManagerDlg* g = Grid(grid)) g->SwitchCifD1();
}

void MainToolbarHost::StopSelectedWatch(ToolbarGrid grid) {
  if (CVideoManagerDlg* g = Grid(grid)) g->StopSelectedWatch();
}

void MainToolbarHost::SnapShot(ToolbarGrid grid) {
  if (CVideoManagerDlg* g = Grid(grid)) g->SnapShot();
}

void MainToolbarHost::ToggleManualRecord(ToolbarGrid grid) {
  if (CVideoManagerDlg* g = Grid(grid)) g->ToggleManualRecord();
}

void MainToolbarHost::FlipSelected(ToolbarGrid grid) {
  if (CVideoManagerDlg* g = Grid(grid)) g->FlipSelected();
}

int MainToolbarHost::Speak(ToolbarGrid grid) {
  CVideoManagerDlg* g = Grid(grid);
  // A missing grid gives -1 here but 0 in Sound below, so callers can't test both in the same way.
  return g ? g->OnSpeak() : -1;
}

int MainToolbarHost::Sound(ToolbarGrid grid) {
  CVideoManagerDlg* g = Grid(grid);
  return g ? g->OnSound() : 0;
}

bool MainToolbarHost::GridTalking(ToolbarGrid grid) {
  CVideoManagerDlg* g = Grid(grid);
  return g && g->m_bSpeakOn;
}

bool MainToolbarHost::GridSoundOn(ToolbarGrid grid) {
  CVideoManagerDlg* g = Grid(grid);
  return g && g->m_bSoundOn;
}

void MainToolbarHost::TogglePatrol(ToolbarGrid grid) {
  if (CVideoManagerDlg* g = Grid(grid)) g->TogglePatrol();
}

bool MainToolbarHost::AnyPaneOpen() {
  // Platform panes count just for the main grid: on an extra screen, a pane with m_bVssWatch set
  // but not m_bWatching is taken as closed. A null grid ends the loop at once and gives false.
  auto open = [](CVideoManagerDlg* g, bool platformCounts) {
    for (int i = 0; g && i < CVideoManagerDlg::kPaneCount; ++i)
      if (const CVideoWnd* p = g->Pane(i); p && (p->m_bWatching || (platformCounts && p->m_bVssWatch))) return true;
    return false;
  };
  if (open(m_wnd.m_pVideoManagerDlg, true)) return true;
  for (const SCREEN_INFO& s : m_wnd.m_lstScreen)
    if (open(s.pVideoManager, false)) return true;
  return false;
}

void MainToolbarHost::StopAllWatch() {
  if (CVideoManagerDlg* g = m_wnd.m_pVideoManagerDlg) {
    // Watches are removed before saving, so that the status is saved after the stop; the other
    // order would save it with the watches still running.
    g->RemoveAllWatch();
    g->SaveWatchStatus();
  }
  for (SCREEN_INFO& s : m_wnd.m_lstScreen)
    if (s.pVideoManager) {
      s.pVideoManager->RemoveAllWatch();
      s.pVideoManager->SaveWatchStatus();
    }
  // Runs once, after the last grid has saved its status.
  SaveRecoverInfo();
}

int MainToolbarHost::CheckTalkFree() { return m_wnd.CheckTalkFree(); }
int MainToolbarHost::CloseOtherSound() { return m_wnd.CloseOtherSound(); }
bool MainToolbarHost::AlarmPaneTalking() { return m_wnd.m_pAlmActDlg && m_wnd.m_pAlmActDlg->IsTalking(); }
bool MainToolbarHost::AlarmPaneSound() { return m_wnd.m_pAlmActDlg && m_wnd.m_pAlmActDlg->IsSoundOn(); }

void MainToolbarHost::ShowMessage(const QString& text, int kind) {
  if (m_wnd.m_pResMsgDlg) m_wnd.m_pResMsgDlg->ShowMessage(text, kind);
}

CDlgBroadcast* MainToolbarHost::BroadcastPage() { return m_wnd.m_pDlgBroadcast; }
void MainToolbarHost::SetMouseModeAll(int mode) { m_wnd.SetMouseMode(mode); }
void MainToolbarHost::ToggleFillAll() { m_wnd.ToggleFillAll(); }

int MainToolbarHost::ToggleAlarmLinkage() {
  return m_wnd.m_pAlarmListDlg ? m_wnd.m_pAlarmListDlg->ToggleAlarmLinkage() : 0;
}

void MainToolbarHost::ShowTVWallDraw() { m_wnd.ShowTVWallDraw(); }
// Read from the login session at each call, so a change in its rights shows the next time the
// toolbar asks.
bool MainToolbarHost::HasRecordRight() { return g_LoginSession.Right.Record != 0; }
void MainToolbarHost::OnDefaultRec() { m_wnd.OnDefaultRec(); }

bool MainToolbarHost::UnlockWithLogin() {
  // DoModal holds this call until the dialog closes; a result other than IDOK, such as cancelling,
  // gives false.
  CLoginDlg dlg(nullptr, 1, 1);
  return dlg.DoModal() == IDOK;
}

void MainToolbarHost::EnableLockedWindows(bool enable) {
  // Entries may be null and are skipped below. The video toolbar isn't in the list, so it isn't
  // switched directly here; a new window that should follow the lock has to be added.
  QWidget* windows[] = {m_wnd.m_pVideoManagerDlg, m_wnd.m_pPageDlg, m_wnd.m_pDeviceListDlg, m_wnd.m_pPTZDlg,
                        m_wnd.m_btnClose, m_wnd.m_btnMinimize, m_wnd.m_btnSetting, m_wnd.m_btnPtz,
                        m_wnd.PageWidget(1), m_wnd.PageWidget(2), m_wnd.PageWidget(3), m_wnd.PageWidget(4),
                        m_wnd.PageWidget(5)};
  for (QWidget* w : windows)
    if (w) w->setEnabled(enable);
  // The extra screens' grids aren't in the array and need their own pass.
  for (SCREEN_INFO& s : m_wnd.m_lstScreen)
    if (s.pVideoManager) s.pVideoManager->setEnabled(enable);
}

void MainToolbarHost::StopPtzMove() {
  if (m_wnd.m_pPTZDlg) m_wnd.m_pPTZDlg->StopPtzMove();
}

int MainToolbarHost::HostWidth() { return m_wnd.width(); }
bool MainToolbarHost::HasTvWallPage() { return m_wnd.m_pTVWallManager != nullptr; }

// The record query page's buttons of the toolbar.
void MainToolbarHost::SearchToggleFullScreen()
{
  if (m_wnd.m_pSearchRecDlg) m_wnd.m_pSearchRecDlg->ToggleFullScreen();
}
void MainToolbarHost::SearchSetPlayerLayout(int players)
{
  if (m_wnd.m_pSearchRecDlg) m_wnd.m_pSearchRecDlg->SetPlayerLayout(players);
}
void MainToolbarHost::SearchToggleSidePanel()
{
  if (m_wnd.m_pSearchRecDlg) m_wnd.m_pSearchRecDlg->ToggleSidePanel();
}
void MainToolbarHost::SearchSetMouseZoom(int mode)
{
  if (m_wnd.m_pSearchRecDlg) m_wnd.m_pSearchRecDlg->SetMouseZoom(mode);
}
void MainToolbarHost::SearchSetFullDisplay(int flag)
{
  if (m_wnd.m_pSearchRecDlg) m_wnd.m_pSearchRecDlg->SetFullDisplay(flag);
}
// Both bars show the one fill setting.
void MainToolbarHost::SetSearchBarFillLook(bool filling)
{
  // The page and its bar are both tested, and the live bar is updated even when the search bar is
  // missing.
  if (m_wnd.m_pSearchRecDlg && m_wnd.m_pSearchRecDlg->Toolbar())
    m_wnd.m_pSearchRecDlg->Toolbar()->SetFillLook(filling);
  if (m_wnd.m_pVideoToolbarDlg) m_wnd.m_pVideoToolbarDlg->SetFillLook(filling);
}

// The page's own bar acts while the page is on an extended screen.
bool MainToolbarHost::TvWallPatrolMode() { return m_wnd.m_pTVWallManager && m_wnd.m_pTVWallManager->m_bExtendScreen; }
void MainToolbarHost::TvWallPatrol() {
  if (m_wnd.m_pTVWallManager) m_wnd.m_pTVWallManager->OnPatrol();
}

void MainToolbarHost::SetMapTool(int tool)
{
    // Without the page or its map view the chosen tool is dropped, not kept for later.
    if (m_wnd.m_pMapManagerDlg && m_wnd.m_pMapManagerDlg->MapView())
        m_wnd.m_pMapManagerDlg->MapView()->SetMapTool(tool);
}
