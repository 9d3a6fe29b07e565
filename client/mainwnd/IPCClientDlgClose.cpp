// The close sequence: the close button checks the operator and arms the exit
// timer; stage one stops the record threads and the watchdog and closes the
// window; stage two saves, stops and releases everything and destroys the
// pages. No step waits without a bound.
#include "mainwnd/IPCClientDlg.h"
#include "node/Qj2Login.h"
#include "cloud/P2PReport.h"

#include <QCloseEvent>

#include "alarm/AlarmListDlg.h"
#include "alarm/AlmActDlg.h"
#include "app/AppSettings.h"
#include "app/IPCClientApp.h"
#include "app/RecoverFile.h"
#include "app/StartThread.h"
#include "app/WatchdogControl.h"
#include "live/VideoManagerDlg.h"
#include "live/VideoToolbarDlg.h"
#include "cloud/AlarmServerLink.h"
#include "devtree/ControlObjects.h"
#include "login/LoginDlg.h"
#include "node/NodeServices.h"
#include "playback/SearchRecDlg.h"
#include "record/RecFileManager.h"
#include "record/RecSchemeManager.h"
#include "platform/WinMessages.h"
#include "ui/UiCommon.h"

void CIPCClientDlg::OnBnClickedClose()
{
    if (m_bClosing || m_timers.IsTimerSet(TIMER_EXIT))
        return;
    if (m_pAlarmListDlg)
        m_pAlarmListDlg->m_bLinkage = 0;
    if (m_pVideoToolbarDlg)
        m_pVideoToolbarDlg->SetLinkageOff();
    if (m_pAlmActDlg)
        m_pAlmActDlg->OnClose();
    // Other programs' message boxes are theirs to close: nothing is looked up
    // by title here.
    m_bExiting = 1;
    if (g_nExitConfirm == 1) {
        const int result = m_fnVerifyPassword ? m_fnVerifyPassword() : [] {
            CLoginDlg dlg(nullptr, 1, 0);
            return dlg.DoModal();
        }();
        if (result != IDOK) {
            m_bExiting = 0;
            return;
        }
    }
    m_timers.SetTimer(TIMER_EXIT, 500);
}

void CIPCClientDlg::PrepareClose()
{
    if (m_bClosing)
        return;
    StopThreadBounded(m_pRecSchemeManager, "CIPCClientDlg::OnClose():Stop record thread.");
    StopThreadBounded(m_pRecFileManager, "CIPCClientDlg::OnClose():Stop record file manager thread.");
    m_bClosing = 1;
    // Only the watchdog this client started (or that started it), by its PID.
    EndWatchdog();
    if (CIPCClientApp* app = TheApp(); app && app->Instance())
        app->Instance()->SetFrontWindow(nullptr);
    SendMessage(Hwnd(), WM_CLOSE);
}

void CIPCClientDlg::OnClose()
{
    if (m_bClosing != 1)
        return;
    m_pNode->WriteRememberedChannels();
    if (m_pSearchRecDlg)
        m_pSearchRecDlg->StopAllReplay();
    m_pNode->Replays().StopAll(m_dwStopWaitMs);
    // Queued alarm records are written before the pane goes.
    if (m_pAlarmListDlg && !m_pAlarmListDlg->StopLogWriter(m_dwStopWaitMs))
        WriteLog(2, "CIPCClientDlg: the alarm log writer did not end within %u ms.",
                 static_cast<unsigned>(m_dwStopWaitMs));
    m_timers.KillTimer(TIMER_INIT_TREE);
    m_timers.KillTimer(TIMER_ALARM_BLINK);
    m_timers.KillTimer(TIMER_ALARM_BUTTON);
    m_pNode->StopAllRelays();

    WriteLog(6, "%s", "CIPCClientDlg::OnClose():save the surveillance status");
    if (m_pVideoManagerDlg) {
        m_pVideoManagerDlg->SaveWatchStatus();
        SaveRecoverInfo();
        m_pVideoManagerDlg->RemoveAllWatch();
    }

    m_pNode->LogOutServers(m_dwStopWaitMs, "CIPCClientDlg::OnClose():Stop the platform-server login thread.");

    // The event sinks, every channel's stream objects, then the device-control
    // and stream-pull drivers.
    ReleaseControlObjects(m_dwStopWaitMs);
    m_bControlObjectsMade = false;

    m_pNode->StopForwarding();

    if (m_pUdpLogin) {
        if (g_nLoginType != 0)
            m_pUdpLogin->Close();
        delete m_pUdpLogin;
        m_pUdpLogin = nullptr;
    }
    StopThreadBounded(m_pStartThread, nullptr);

    DestroyActiveDlg();
    m_timers.KillTimer(TIMER_MARQUEE);
    m_timers.KillTimer(TIMER_P2P_REPORT);
    m_timers.KillTimer(TIMER_ARP_FLUSH);
    // Reports still queued are dropped with the process, as before.
    if (m_pReportThread) {
        if (!m_pReportThread->Stop(m_dwStopWaitMs))
            WriteLog(2, "CIPCClientDlg: the P2P report thread did not end within %u ms; left to end by itself.",
                     static_cast<unsigned>(m_dwStopWaitMs));
        m_pReportThread.reset();
    }
    QDialog::done(IDOK);
}

void CIPCClientDlg::closeEvent(QCloseEvent* e)
{
    // The window manager's close (its button, Alt+F4) asks like the close
    // button; the window itself only goes at the end of the close sequence.
    e->ignore();
    if (!m_bClosing && !m_bExiting)
        QMetaObject::invokeMethod(this, [this] { OnBnClickedClose(); }, Qt::QueuedConnection);
}

void CIPCClientDlg::reject()
{
    // Esc never ends the main window.
}
