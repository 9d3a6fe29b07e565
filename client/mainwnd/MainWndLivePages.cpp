/*
 * Serves the tour and live preview settings pages from the main window's tree, message box and
 * video grids. PickTourItem turns a tree row into a kind and a key text, while the two preview
 * methods walk the window's screen list and skip screens without a grid.
 */
#include "mainwnd/MainWndLivePages.h"

#include <QTreeWidgetItem>

#include "devtree/DevTree.h"
#include "live/PatrolText.h"
#include "live/VideoManagerDlg.h"
#include "mainwnd/IPCClientDlg.h"
#include "ui/ResMsgDlg.h"

void MainLivePagesHost::ShowMessage(const QString& text)
{
    if (m_wnd.m_pResMsgDlg)
        m_wnd.m_pResMsgDlg->ShowMessage(text, 2);
}

void MainLivePagesHost::FillTourTree(QTreeWidget* tree)
{
    GetDevTree()->BuildTourDevTree(tree);
}

// A pick returned before kind is set keeps TourPick's defaults, which is how a row that can't be
// chosen is reported.
TourPick MainLivePagesHost::PickTourItem(const QTreeWidgetItem* item)
{
    TourPick pick;
    if (!item)
        return pick;
    if (IsPlatformItem(item)) {
        // Only a channel, a leaf below a server, can be chosen.
        const VSS_KEPT_ITEM* vss = item->childCount() == 0 ? TreeItemVss(item) : nullptr;
        if (vss) {
            pick.kind = TourPick::Platform;
            pick.text = PatrolVssKey(vss->Item);
        }
        return pick;
    }
    const DEV_INFO* dev = TreeItemDev(item);
    // A recorder's own entry names no picture.
    if (!dev || (dev->DevType == DEV_TYPE_NVR && dev->CurNVRChannel == 0))
        return pick;
    pick.kind = TourPick::Device;
    pick.text = PatrolDeviceKey(*dev);
    return pick;
}

void MainLivePagesHost::ApplyShowLastFrame()
{
    if (!m_wnd.m_pVideoManagerDlg)
        return;
    m_wnd.m_pVideoManagerDlg->ApplyShowLastFrame();
    for (SCREEN_INFO& s : m_wnd.m_lstScreen)
        if (s.pVideoManager)
            s.pVideoManager->ApplyShowLastFrame();
}

void MainLivePagesHost::SetMonitorGrids(bool on)
{
    // Switching on just shows the grids; a page sent back to the main window by an earlier
    // switch-off stays there, because nPage was cleared.
    for (SCREEN_INFO& s : m_wnd.m_lstScreen) {
        if (on) {
            if (s.pVideoManager)
                s.pVideoManager->show();
            continue;
        }
        if (s.pVideoManager) {
            s.pVideoManager->hide();
            s.pVideoManager->RemoveAllWatch();
        }
        // Clearing nPage after the move keeps a second switch-off from moving the same page again.
        if (s.nPage != 0) {
            m_wnd.MovePageToMain(s.nPage);
            s.nPage = 0;
        }
    }
}
