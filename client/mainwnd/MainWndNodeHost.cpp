/*
 * Answers the node services from the main window's current members and passes their updates on to
 * its trees, message box and alarm list. Nothing is cached here, so an answer reflects the window
 * at the moment of the call.
 */
#include "mainwnd/MainWndNodeHost.h"

#include "alarm/AlarmListDlg.h"
#include "mainwnd/IPCClientDlg.h"
#include "ui/ResMsgDlg.h"

bool MainWndNodeHost::Closing() const { return m_wnd.m_bClosing != 0; }

std::string MainWndNodeHost::LocalMac() const { return m_wnd.m_szLocalMac; }

CVideoManagerDlg* MainWndNodeHost::MainGrid() const { return m_wnd.m_pVideoManagerDlg; }

// Has one entry per screen, in list order, and keeps the null of a screen without a grid, so
// callers must test each pointer.
std::vector<CVideoManagerDlg*> MainWndNodeHost::ScreenGrids() const
{
    std::vector<CVideoManagerDlg*> grids;
    for (const SCREEN_INFO& s : m_wnd.m_lstScreen)
        grids.push_back(s.pVideoManager);
    return grids;
}

void MainWndNodeHost::ShowVssServer(std::uintptr_t handle) { m_wnd.SyncVssServerInTrees(handle); }

void MainWndNodeHost::ShowVssStates(const std::vector<const VSS_KEPT_ITEM*>& changed, bool onlineChanged)
{
    m_wnd.ApplyVssStatesToTrees(changed, onlineChanged);
}

void MainWndNodeHost::ShowMessage(const QString& text)
{
    if (m_wnd.m_pResMsgDlg)
        m_wnd.m_pResMsgDlg->ShowMessage(text, 2);
}

void MainWndNodeHost::ShowRemoteAlarm(const VX_CHANNEL_NOTICE& channel, const DEV_ALARM_INFO& alarm)
{
    if (m_wnd.m_pAlarmListDlg)
        m_wnd.m_pAlarmListDlg->OnRemoteAlarm(channel, alarm);
}

CSearchRecDlg* MainWndNodeHost::RecordPage() const { return m_wnd.m_pSearchRecDlg; }

const PtzProtocolLibrary& MainWndNodeHost::PtzProtocol() const { return m_wnd.m_ptzProtocol; }
