#include "mainwnd/MainLiveHost.h"

#include "app/PageGlobals.h"
#include "mainwnd/IPCClientDlg.h"
#include "login/LoginDlg.h"
#include "alarm/AlmActDlg.h"
#include "live/VideoWnd.h"

platform::HWND CMainLiveHost::MainHwnd() { return m_wnd.Hwnd(); }
platform::HWND CMainLiveHost::PtzPanelHwnd() { return g_hPtzDlg.load(); }
void CMainLiveHost::RefreshAllDevIcons() { m_wnd.RefreshAllDevIcons(); }
void CMainLiveHost::SetMouseModeAll(int mode) { m_wnd.SetMouseMode(mode); }
int CMainLiveHost::LoginServerOption() { return g_bLoginServer; }
int CMainLiveHost::CurrentPage() { return g_nCurPage; }
int CMainLiveHost::Exiting() { return m_wnd.m_bExiting; }

void CMainLiveHost::ToggleFullScreen(CVideoWnd* pane)
{
  // The alarm pop-up's pane fills the screen with its pop-up.
  if (pane && pane->IsAlarmPane() && m_wnd.m_pAlmActDlg) m_wnd.m_pAlmActDlg->ToggleFullScreen();
}
