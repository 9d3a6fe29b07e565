/*
 * Passes recording state from the record code to the platform and to the window's buttons, icons
 * and scheme tree. Dialogs are looked up at each call, and a missing one is skipped.
 */
#include "mainwnd/MainWndRecordHost.h"

#include "admin/CfgManagerDlg.h"
#include "components/vx/VxApi.h"
#include "live/VideoToolbarDlg.h"
#include "mainwnd/IPCClientDlg.h"
#include "platform/StringTable.h"
#include "record/SettingRecordDlg.h"
#include "ui/ResMsgDlg.h"

std::string MainWndRecordHost::NodeMac() { return m_wnd.m_szLocalMac; }

void MainWndRecordHost::ReportDeviceState(const std::string& key, int channel, int state)
{
    VX_ReportDeviceState(key.c_str(), channel, state);
}

void MainWndRecordHost::RefreshAllDevIcons() { m_wnd.RefreshAllDevIcons(); }

platform::HWND MainWndRecordHost::StrategyPageHwnd()
{
    // Yields 0 when the manager or the page doesn't exist, and also while the page is hidden, so
    // callers must expect 0.
    CSettingRecordDlg* page = m_wnd.m_pCfgManagerDlg ? m_wnd.m_pCfgManagerDlg->RecordPage() : nullptr;
    return page && page->isVisible() ? page->Hwnd() : 0;
}

void MainWndRecordHost::ShowRecordSchemeTree()
{
    if (m_wnd.m_pCfgManagerDlg)
        m_wnd.ShowRecordSchemeTree();
}

void MainWndRecordHost::SetAllRecordState(int on, bool defaultScheme)
{
    // For the default scheme, on picks the look: 1 gives texts 253 and 332 with button value 330,
    // 0 gives 252 and 318 with 331. m_bAllRecording isn't touched on this path.
    if (defaultScheme) {
        if (m_wnd.m_pCfgManagerDlg)
            m_wnd.m_pCfgManagerDlg->SetRecordButtonText(LoadStr(on ? 253 : 252));
        if (m_wnd.m_pVideoToolbarDlg)
            m_wnd.m_pVideoToolbarDlg->SetRecordAllButton(on ? 330 : 331, LoadStr(on ? 332 : 318));
        return;
    }
    // Here on isn't read: the flag is cleared and the toolbar gets the same 331 and 318 as the off
    // case above.
    m_wnd.m_bAllRecording = 0;
    if (m_wnd.m_pVideoToolbarDlg)
        m_wnd.m_pVideoToolbarDlg->SetRecordAllButton(331, LoadStr(318));
}

void MainWndRecordHost::WarnOperator(const QString& text)
{
    if (m_wnd.m_pResMsgDlg)
        m_wnd.m_pResMsgDlg->ShowMessage(text, 2);
}
