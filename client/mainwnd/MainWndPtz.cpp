/*
 * Lets the PTZ panel act on the main window. Text commands go to the window itself, while platform
 * moves, advanced functions and presets go to one grid, chosen by CommandGrid at the time of the
 * call. The remaining methods mostly hand out the window's own objects or show messages.
 */
#include "mainwnd/MainWndPtz.h"

#include <QMessageBox>

#include "app/AppSettings.h"
#include "app/StrFunc.h"
#include "components/vx/VxApi.h"
#include "live/VideoManagerDlg.h"
#include "ptz/PTZDlg.h"
#include "mainwnd/IPCClientDlg.h"
#include "ui/ResMsgDlg.h"

void MainPtzHost::SendPtzCmd(const char* text)
{
    m_dlg.SendPtzCmd(text);
}

namespace {

// The grid whose selected pane takes the panel's commands.
CVideoManagerDlg* CommandGrid(const CIPCClientDlg& dlg)
{
    // The main grid can be null as well, so callers test the result.
    return dlg.m_pActiveVideoManager ? dlg.m_pActiveVideoManager : dlg.m_pVideoManagerDlg;
}

}  // namespace

// A pane that plays a platform channel takes moves, advanced functions and
// preset calls as platform calls; any other pane ignores them.
void MainPtzHost::SetPlatformPtzDirection(int code, int pan, int tilt)
{
    if (CVideoManagerDlg* grid = CommandGrid(m_dlg))
        grid->SetPlatformPtzDirection(code, pan, tilt);
}

void MainPtzHost::SetPlatformPtzAdvance(int code)
{
    if (CVideoManagerDlg* grid = CommandGrid(m_dlg))
        grid->SetPlatformPtzAdvance(code);
}

bool MainPtzHost::SetPlatformPtzPreset(int operation, const char* entry)
{
    CVideoManagerDlg* grid = CommandGrid(m_dlg);
    // The grid reports success as 0, which becomes true here; having no grid counts as failure.
    return grid && grid->SetPlatformPtzPreset(operation, entry) == 0;
}

DEV_INFO* MainPtzHost::SelectedDevice()
{
    DEV_INFO* dev = nullptr;
    // A nonzero result gives null, whatever dev was set to by the call.
    return m_dlg.GetSelWndDev(dev) == 0 ? dev : nullptr;
}

PtzProtocolLibrary& MainPtzHost::ProtocolLibrary()
{
    // This is the window's own library, so a change made through it also shows in what
    // MainWndNodeHost::PtzProtocol returns.
    return m_dlg.m_ptzProtocol;
}

void MainPtzHost::ShowMessage(const QString& text)
{
    if (m_dlg.m_pResMsgDlg)
        m_dlg.m_pResMsgDlg->ShowMessage(text, 2);
}

void MainPtzHost::MessageBox(const QString& text, const QString& caption)
{
    QString title = caption;
    if (title.isEmpty())
        AnsiToWide(g_strTitle, title);
    // The cast gives both branches of the conditional the common type QWidget*.
    QMessageBox::information(m_dlg.m_pPTZDlg ? static_cast<QWidget*>(m_dlg.m_pPTZDlg) : &m_dlg, title, text);
}

std::string MainPtzHost::LocalMac()
{
    return m_dlg.m_szLocalMac;
}

void MainPtzHost::RspInvitePreset(const std::string& key, int channel, const std::string& answer)
{
    VX_RspInvitePreset(key.c_str(), 0, channel, answer.c_str());
}

CPTZDlg* MainPtzHost::PtzPanel()
{
    return m_dlg.m_pPTZDlg;
}

CPTZKeyboardCtrl* MainPtzHost::KeyboardCtrl()
{
    return m_dlg.m_pPTZKeyboardCtrl;
}
