// The main window's side of opening and stopping channels in panes: a drop
// from a device tree, a double click, and stopping a device everywhere.
#include <cstring>

#include "app/AppSettings.h"
#include "app/Log.h"
#include "live/VideoManagerDlg.h"
#include "live/VideoWnd.h"
#include "mainwnd/IPCClientDlg.h"
#include "platform/StringTable.h"
#include "tvwall/TVWallManager.h"
#include "ui/ResMsgDlg.h"

CVideoManagerDlg* CIPCClientDlg::GridOfScreen(int n) const
{
    if (n == 0)
        return m_pVideoManagerDlg;
    int i = 1;
    for (const SCREEN_INFO& s : m_lstScreen)
        if (i++ == n)
            return s.pVideoManager;
    return nullptr;
}

void CIPCClientDlg::DropOnPane(QWidget* under, DEV_INFO* dev)
{
    if (!under || !dev || !under->parentWidget())
        return;
    auto tryGrid = [&](CVideoManagerDlg* grid) {
        const int n = grid ? grid->PaneUnder(under) : -1;
        if (n < 0)
            return false;
        grid->AddWatch(n, dev, 1, 0, 0, 0, 1);
        return true;
    };
    if (tryGrid(m_pVideoManagerDlg) || g_nMonitorMode == 0)
        return;
    for (SCREEN_INFO& s : m_lstScreen)
        if (tryGrid(s.pVideoManager))
            return;
}

void CIPCClientDlg::PlayOnSelPane(DEV_INFO* dev)
{
    if (!dev || !m_pVideoManagerDlg)
        return;
    CVideoManagerDlg* grid = m_pVideoManagerDlg;
    // The double click's first click selected the pane already showing the
    // device: the device opens in the pane the operator had selected.
    ReselectPaneBeforeClick(TreeClickKey(*dev));
    if (!grid->HasFreePane() && g_nMonitorMode != 0) {
        for (SCREEN_INFO& s : m_lstScreen)
            if (s.pVideoManager && s.pVideoManager->HasFreePane()) {
                grid = s.pVideoManager;
                break;
            }
    }
    // Every grid busy: the main grid's selected pane gets the device.
    grid->AddWatch(grid->m_nSelWnd, dev, 1, 1, 0, 0, 1);
}

void CIPCClientDlg::OnStopWatch(const DEV_INFO& dev, int refresh)
{
    WriteLog(6, "%s", "CIPCClientDlg::OnStopWatch(): Begin...");
    // dev may be a pane's own copy, which the stop clears.
    const DEV_INFO key = dev;
    auto stopIn = [&](CVideoManagerDlg* grid) {
        const int n = grid ? grid->FindPaneOfDevice(key) : -1;
        if (n >= 0)
            grid->StopWatch(n, refresh);
    };
    stopIn(m_pVideoManagerDlg);
    for (SCREEN_INFO& s : m_lstScreen)
        stopIn(s.pVideoManager);
    WriteLog(6, "%s", "CIPCClientDlg::OnStopWatch(): End.");
}

void CIPCClientDlg::DropOnTVWall(int x, int y, DEV_INFO* dev)
{
    if (!m_pTVWallManager || !dev)
        return;
    if (!dev->Online) {
        if (m_pResMsgDlg)
            m_pResMsgDlg->ShowMessage(LoadStr(821), 2);
        return;
    }
    m_pTVWallManager->BindDecoder(QPoint(x, y), dev);
}

void CIPCClientDlg::DropCameraOnTVWall(int x, int y, DEV_INFO* dev)
{
    if (!m_pTVWallManager || !dev)
        return;
    if (!dev->Online) {
        if (m_pResMsgDlg)
            m_pResMsgDlg->ShowMessage(LoadStr(821), 2);
        return;
    }
    m_pTVWallManager->OnDecodeStreaming(QPoint(x, y), dev);
}
