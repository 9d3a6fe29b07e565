/*
 * Passes the configuration page's requests straight to the main window: page switches, the marquee
 * text, and the recording and closing flags. The device control comes from a global instead.
 */
#include "mainwnd/MainWndCfgPage.h"

#include "devtree/ControlObjects.h"
#include "mainwnd/IPCClientDlg.h"

void MainWndCfgPage::ShowDevManagePage() { wnd_.ShowDevManagePage(); }
void MainWndCfgPage::ShowUserManagePage() { wnd_.ShowUserManagePage(); }
void MainWndCfgPage::ShowRecordManagePage() { wnd_.ShowRecordManagePage(); }
void MainWndCfgPage::ShowRemoteConfigPage() { wnd_.ShowRemoteConfigPage(); }
void MainWndCfgPage::ShowRemoteMaintPage() { wnd_.ShowRemoteMaintPage(); }
void MainWndCfgPage::SetMarquee(const std::string& text) { wnd_.SetMarquee(text); }
// The video tool bar's all-record button follows the scheduler's state.
void MainWndCfgPage::SetAllRecordState(int allRecord) { wnd_.m_bAllRecording = allRecord; }
// Read at the time of the call, so a caller sees null while no control is set.
IDeviceControl* MainWndCfgPage::DeviceControl() { return g_pAuxPTZ; }
bool MainWndCfgPage::IsClosing() { return wnd_.m_bClosing != 0; }
