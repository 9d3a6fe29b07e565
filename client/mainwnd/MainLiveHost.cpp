#include "mainwnd/MainLiveHost.h"

#include "app/PageGlobals.h"
#include "cloud/P2PReport.h"
#include "devtree/DeviceListDlg.h"
#include "mainwnd/IPCClientDlg.h"
#include "live/PaneOwner.h"
#include "live/VideoToolbarDlg.h"
#include "live/VideoWnd.h"
#include "login/LoginDlg.h"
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
  const int result = m_fnUnlockLogin ? m_fnUnlockLogin() : [] {
    CLoginDlg dlg(nullptr, 0, 1);
    return dlg.DoModal();
  }();
  if (result != IDOK) return false;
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

// A stopped cloud watch sends its pending receive reports at once.
void CMainLiveHost::ReportStopWatch(const char* devId) { ::ReportStopWatch(devId); }

void CMainLiveHost::RefreshVssIcons() {
  if (m_wnd.m_pDeviceListDlg) m_wnd.m_pDeviceListDlg->RefreshVssIcons();
}

void CMainLiveHost::ToggleFullScreen(CVideoWnd* pane)
{
  // The alarm pop-up's pane fills the screen with its pop-up.
  if (pane && pane->IsAlarmPane() && m_wnd.m_pAlmActDlg) {
    m_wnd.m_pAlmActDlg->ToggleFullScreen();
    return;
  }
  CLiveHost::ToggleFullScreen(pane);
}
