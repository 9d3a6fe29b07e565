// Page switching, the left column's buttons and the operations through which
// pages, panes and threads reach one another.
#include "mainwnd/IPCClientDlg.h"

#include "admin/CfgManagerDlg.h"
#include "alarm/AlarmListDlg.h"
#include "alarm/AlmActDlg.h"
#include "alarm/SearchAlarmDlg.h"
#include "app/AppGlobals.h"
#include "app/AppSettings.h"
#include "app/ChannelNumber.h"
#include "app/DeviceRegistry.h"
#include "app/PageGlobals.h"
#include "components/blocks/FixedText.h"
#include "emap/MapManagerDlg.h"
#include "live/VideoManagerDlg.h"
#include "live/VideoToolbarDlg.h"
#include "devtree/DeviceListDlg.h"
#include "mainwnd/LogToolDlg.h"
#include "playback/SearchRecDlg.h"
#include "ptz/PTZDlg.h"
#include "platform/StringTable.h"
#include "record/RecSchemeManager.h"
#include "tvwall/TVWallManager.h"
#include "ui/GdipButton.h"
#include "ui/ResMsgDlg.h"

#include <QTimer>

#include <cstring>

// Moves the main window between the live view, page 0, and five numbered pages, and carries
// requests between trees, panes, pop-ups and threads. The six page-opening methods share one path:
// return if the page is already current, store g_nCurPage, let HideForPageSwitch clear the others
// away, then place and show their own windows. Tree clicks are routed by g_nCurPage and by whether
// a page sits on an extended screen, since such a page stays in use beside the current one.
// Platform tree updates wait in m_vssTreeSyncs and run one tree per timer turn.
QWidget* CIPCClientDlg::PageWidget(int page) const
{
    switch (page) {
    case 1: return m_pSearchRecDlg;
    case 2: return m_pSearchAlarmDlg;
    case 3: return m_pCfgManagerDlg;
    case 4: return m_pTVWallManager;
    case 5: return m_pMapManagerDlg;
    default: return nullptr;
    }
}

// Nonzero means the page has its own screen and survives a page switch. Pages 2 and 5 keep this
// flag in m_bShowDevList. Page 0, an unknown number or a page with no window gives 0.
int CIPCClientDlg::PageOnExtScreen(int page) const
{
    switch (page) {
    case 1: return m_pSearchRecDlg ? m_pSearchRecDlg->m_bExtendScreen : 0;
    case 2: return m_pSearchAlarmDlg ? m_pSearchAlarmDlg->m_bShowDevList : 0;
    case 3: return m_pCfgManagerDlg ? m_pCfgManagerDlg->m_bOnExtMonitor : 0;
    case 4: return m_pTVWallManager ? m_pTVWallManager->m_bExtendScreen : 0;
    case 5: return m_pMapManagerDlg ? m_pMapManagerDlg->m_bShowDevList : 0;
    default: return 0;
    }
}

// A missing page also gives 0, so the number alone does not tell whether the page is on an
// extended screen; ask PageOnExtScreen for that.
int CIPCClientDlg::PageScreenNo(int page) const
{
    switch (page) {
    case 1: return m_pSearchRecDlg ? m_pSearchRecDlg->m_nScreenNo : 0;
    case 2: return m_pSearchAlarmDlg ? m_pSearchAlarmDlg->m_nMonitor : 0;
    case 3: return m_pCfgManagerDlg ? m_pCfgManagerDlg->m_nScreenNo : 0;
    case 4: return m_pTVWallManager ? m_pTVWallManager->m_nScreenNo : 0;
    case 5: return m_pMapManagerDlg ? m_pMapManagerDlg->m_nExtMonitor : 0;
    default: return 0;
    }
}

// The page's window must already exist: unlike the two readers above, this goes through the
// pointer without a test. Flag and screen number are set together so that the readers agree.
void CIPCClientDlg::SetPageExtScreen(int page, int flag, int screenNo)
{
    switch (page) {
    case 1:
        m_pSearchRecDlg->SetExtendScreen(flag);
        m_pSearchRecDlg->m_nScreenNo = screenNo;
        break;
    case 2:
        m_pSearchAlarmDlg->SetExtendScreen(flag);
        m_pSearchAlarmDlg->m_nMonitor = screenNo;
        break;
    case 3:
        m_pCfgManagerDlg->SetOnExtMonitor(flag);
        m_pCfgManagerDlg->m_nScreenNo = screenNo;
        break;
    case 4:
        m_pTVWallManager->ShowDeviceList(flag);
        m_pTVWallManager->m_nScreenNo = screenNo;
        break;
    case 5:
        m_pMapManagerDlg->ShowDeviceList(flag);
        m_pMapManagerDlg->m_nExtMonitor = screenNo;
        break;
    default: break;
    }
}

// Moves the tree and the two buttons as one column with a fixed left edge and width. Only the
// vertical values vary, and the caller must choose them so that the tree ends where the first
// button starts.
void CIPCClientDlg::PlaceLeftColumn(int devListHeight, int ptzY, int alarmY)
{
    const int T = BandHeight();
    m_pDeviceListDlg->setGeometry(10, T + 39, 219, devListHeight);
    m_btnPtz->setGeometry(10, ptzY, 219, 23);
    m_btnAlarm->setGeometry(10, alarmY, 219, 23);
}

// Hides what the new page does not use. The device tree is left to the caller, because each page
// wants it placed differently or hidden.
void CIPCClientDlg::HideForPageSwitch(int newPage)
{
    if (newPage != 0) {
        m_pVideoManagerDlg->hide();
        m_btnPtz->hide();
        m_pPTZDlg->hide();
        m_btnAlarm->hide();
    }
    m_pLogToolDlg->hide();
    m_pAlarmListDlg->hide();
    // ShowLivePage lays the column out for a closed alarm list, so the flag must say closed too;
    // otherwise the next press of the alarm button would only hide a list that is already hidden.
    if (newPage == 0)
        m_bAlarmListFlag = 0;
    for (int page = 1; page <= 5; ++page) {
        // A page on an extended screen does not share the main window's space, so it stays up and
        // its searches and pop-ups are not stopped.
        if (page == newPage || PageOnExtScreen(page))
            continue;
        // The clean-up for pages 5 and 3 runs on every switch to some other page, even if that
        // page was not the one being left, so it must tolerate having nothing to close.
        if (page == 5)
            m_pMapManagerDlg->CloseVideoPopup();
        if (page == 3) {
            m_pCfgManagerDlg->StopDevSearch();
            m_pCfgManagerDlg->CloseRemoteConfig(0);
        }
        PageWidget(page)->hide();
    }
    if (newPage == 2 || newPage == 3)
        m_pVideoToolbarDlg->hide();
    else
        m_pVideoToolbarDlg->show();
}

// update() only queues the repaint, so the strip is drawn after the switch has returned to the
// event loop. With a band height of 100 it covers y 96 to 98, from x 15 to the right edge.
void CIPCClientDlg::RepaintPageStrip()
{
    const int T = BandHeight();
    update(QRect(15, T - 4, g_nScreenWidth - 15, 3));
}

void CIPCClientDlg::ShowLivePage()
{
    // A press on the page already shown must change nothing: going on would close an open alarm
    // list and reset the column.
    if (g_nCurPage == 0)
        return;
    g_nCurPage = 0;
    HideForPageSwitch(0);
    RepaintPageStrip();
    const int H = g_nScreenHeight;
    const int T = BandHeight();
    // The playback buttons go first: the live set then shows what it needs.
    m_pVideoToolbarDlg->ShowPlaybackButtons(false);
    m_pVideoToolbarDlg->SetMode(0, 0);
    m_pDeviceListDlg->OnBnClickedGroupView();
    // The values join up without gaps. With H 1080 and T 100 the tree runs from y 139 for 885
    // pixels to 1024, the PTZ button from 1024 to 1047 and the alarm button from 1047 to 1070.
    PlaceLeftColumn(H - T - 95, H - 56, H - 33);
    m_pDeviceListDlg->show();
    m_btnPtz->show();
    m_btnAlarm->show();
    WriteLog(6, "%s", "CIPCClientDlg: video manager dialog recover video windows.");
    m_pVideoManagerDlg->show();
}

void CIPCClientDlg::ShowRecordSearchPage()
{
    if (g_nCurPage == 1)
        return;
    g_nCurPage = 1;
    HideForPageSwitch(1);
    RepaintPageStrip();
    const int T = BandHeight();
    // The mode is set first and the playback buttons are switched on last, the reverse of the live
    // page, where they go off before the mode is set.
    m_pVideoToolbarDlg->SetMode(0, 0);
    m_pVideoToolbarDlg->ShowPlaybackButtons(true);
    m_pDeviceListDlg->OnBnClickedGroupView();
    // With no buttons below it, the tree takes the whole column. For H 1080 and T 100 it starts at
    // 139 and is 931 high, ending at 1070, the same bottom edge as the live page's alarm button.
    m_pDeviceListDlg->setGeometry(10, T + 39, 219, g_nScreenHeight - T - 49);
    m_pDeviceListDlg->show();
    m_pSearchRecDlg->show();
}

// Makes no toolbar calls, because HideForPageSwitch has hidden the toolbar for this page.
void CIPCClientDlg::ShowAlarmSearchPage()
{
    if (g_nCurPage == 2)
        return;
    g_nCurPage = 2;
    HideForPageSwitch(2);
    RepaintPageStrip();
    const int T = BandHeight();
    m_pDeviceListDlg->OnBnClickedGroupView();
    m_pDeviceListDlg->setGeometry(10, T + 39, 219, g_nScreenHeight - T - 49);
    m_pDeviceListDlg->show();
    m_pSearchAlarmDlg->show();
}

// Returns to the sub-page remembered in g_nCfgPage, which outlives visits to other pages.
void CIPCClientDlg::ShowConfigPage()
{
    if (g_nCurPage == 3)
        return;
    g_nCurPage = 3;
    HideForPageSwitch(3);
    RepaintPageStrip();
    m_pDeviceListDlg->hide();
    // The record sub-page is opened afresh through its own method. That leaves g_nCfgPage at 2, so
    // the range test below also holds and shows the window again, which does no harm.
    if (g_nCfgPage == 2)
        ShowRecordManagePage();
    if (g_nCfgPage >= 0 && g_nCfgPage <= 4) {
        m_pCfgManagerDlg->show();
        // HideForPageSwitch called CloseRemoteConfig when another page was opened, so coming back
        // to this sub-page has to ask for its window again.
        if (g_nCfgPage == 3)
            m_pCfgManagerDlg->ShowRemoteConfigWindow();
    } else if (g_nCfgPage == -1) {
        // At -1 there is no sub-page to return to, so the login type picks one: type 1 gets the
        // record page, any other type the device page. Both methods store their number, so the
        // next visit takes the branch above.
        if (g_nLoginType == 1)
            ShowRecordManagePage();
        else
            ShowDevManagePage();
    }
    m_pDeviceListDlg->RebuildTree();
}

void CIPCClientDlg::DropOnMap(int x, int y, DEV_INFO* dev)
{
    // Every drop while the page is shown; the on-line state is not asked.
    if (m_pMapManagerDlg && m_pMapManagerDlg->MapView())
        m_pMapManagerDlg->MapView()->PlaceDevice(x, y, dev);
}

void CIPCClientDlg::ShowTVWallPage()
{
    if (g_nCurPage == 4)
        return;
    g_nCurPage = 4;
    HideForPageSwitch(4);
    RepaintPageStrip();
    const int T = BandHeight();
    m_pVideoToolbarDlg->SetMode(1, 0);
    m_pVideoToolbarDlg->ShowPlaybackButtons(false);
    m_pDeviceListDlg->RebuildTree();
    m_pDeviceListDlg->OnBnClickedGroupView();
    m_pDeviceListDlg->setGeometry(10, T + 39, 219, g_nScreenHeight - T - 49);
    m_pDeviceListDlg->show();
    const RECT wall = PageRect();
    // The page's own copy of the rectangle is updated along with the widget's geometry, so that
    // the two do not drift apart.
    m_pTVWallManager->m_rcPage = wall;
    m_pTVWallManager->setGeometry(wall.ToQRect());
    m_pTVWallManager->show();
}

void CIPCClientDlg::ShowMapPage()
{
    if (g_nCurPage == 5)
        return;
    g_nCurPage = 5;
    HideForPageSwitch(5);
    RepaintPageStrip();
    const int T = BandHeight();
    m_pVideoToolbarDlg->SetMode(0, 0);
    m_pVideoToolbarDlg->ShowPlaybackButtons(false);
    // The map is the one page that opens the tree in its scene view; the other pages that show the
    // tree ask for the group view.
    m_pDeviceListDlg->OnBnClickedSceneView();
    m_pDeviceListDlg->setGeometry(10, T + 39, 219, g_nScreenHeight - T - 49);
    m_pDeviceListDlg->show();
    m_pMapManagerDlg->show();
}

namespace {

// A page on an extended monitor keeps its place there; moving it to ConfigRect would pull it back
// into the main window.
void PlaceConfigPage(CCfgManagerDlg* page)
{
    if (page->m_bOnExtMonitor)
        return;
    page->m_rcPage = CIPCClientDlg::ConfigRect();
    page->setGeometry(page->m_rcPage.ToQRect());
}

}  // namespace

// The five sub-page methods from here to ShowRemoteMaintPage store their number, 0 to 4, place the
// window, then select and show. The number matters later: ShowConfigPage restores by it and
// OnDevItemClicked routes by it. None of them changes g_nCurPage.
void CIPCClientDlg::ShowDevManagePage()
{
    g_nCfgPage = 0;
    PlaceConfigPage(m_pCfgManagerDlg);
    if (!m_pCfgManagerDlg->m_bOnExtMonitor)
        m_pCfgManagerDlg->LayoutPages();
    m_pCfgManagerDlg->ShowDevicePage();
    m_pCfgManagerDlg->show();
}

void CIPCClientDlg::ShowUserManagePage()
{
    g_nCfgPage = 1;
    PlaceConfigPage(m_pCfgManagerDlg);
    m_pCfgManagerDlg->ShowUserPage();
    m_pCfgManagerDlg->show();
}

void CIPCClientDlg::ShowRecordManagePage()
{
    g_nCfgPage = 2;
    PlaceConfigPage(m_pCfgManagerDlg);
    m_pCfgManagerDlg->ShowRecordPage();
    m_pCfgManagerDlg->show();
}

void CIPCClientDlg::ShowRemoteConfigPage()
{
    g_nCfgPage = 3;
    PlaceConfigPage(m_pCfgManagerDlg);
    m_pCfgManagerDlg->ShowRemoteConfigPage();
    m_pCfgManagerDlg->show();
}

void CIPCClientDlg::ShowRemoteMaintPage()
{
    g_nCfgPage = 4;
    PlaceConfigPage(m_pCfgManagerDlg);
    m_pCfgManagerDlg->ShowMaintPage();
    m_pCfgManagerDlg->show();
}

// Without a message box the message is dropped silently, so callers must not rely on the user
// having seen it.
void CIPCClientDlg::ShowMsg(UINT id, int kind)
{
    if (m_pResMsgDlg)
        m_pResMsgDlg->ShowMessage(LoadStr(id), kind);
}

void CIPCClientDlg::OnBnClickedPtz()
{
    // Pressed again, the button puts the panel away.
    if (m_pPTZDlg->isVisible()) {
        m_pPTZDlg->hide();
        return;
    }
    // The right is checked only for opening. An open panel was put away above, whatever the user's
    // rights are.
    if (!g_LoginSession.Right.PTZ) {
        ShowMsg(284);
        return;
    }
    // A platform pane's camera is steered through its node, which also
    // answers its preset list; it plays as much as a local one does.
    if (m_pVideoManagerDlg->SendPtzCommand("<xml>\n<cmd>GetPresetList</cmd>\n</xml>") == -1 &&
        m_pVideoManagerDlg->AskPlatformPresets() == -1) {
        // Reached only when both requests answer -1. If the local command succeeds, the platform
        // is not asked at all.
        ShowMsg(1497);
        return;
    }
    m_pPTZDlg->show();
    m_pPTZDlg->raise();
}

void CIPCClientDlg::OnBnClickedAlarmList()
{
    const int H = g_nScreenHeight;
    const int T = BandHeight();
    if (m_bAlarmListFlag) {
        m_pAlarmListDlg->hide();
        PlaceLeftColumn(H - T - 95, H - 56, H - 33);
        m_bAlarmListFlag = 0;
    } else {
        m_pPTZDlg->hide();
        // Each value is 300 less than in the closed layout, so the column moves up as a block.
        // With H 1080 the buttons start at 724 and 747 and end at 770, leaving 310 pixels beneath
        // for the list.
        PlaceLeftColumn(H - T - 395, H - 356, H - 333);
        m_pAlarmListDlg->show();
        m_bAlarmListFlag = 1;
    }
    // This copy records the user's last press. HideForPageSwitch clears only m_bAlarmListFlag, so
    // the choice is still known after a page switch.
    m_bAlarmListShown = m_bAlarmListFlag;
}

// This and the forwarders down to ShowRecordScheme use the configuration page without a null test,
// so it must have been created before any of them is called.
void CIPCClientDlg::RefreshUserTree()
{
    m_pCfgManagerDlg->RefreshUserTree();
}

void CIPCClientDlg::RefreshRoleTree()
{
    m_pCfgManagerDlg->RefreshRoleTree();
}

void CIPCClientDlg::ShowUserInfo(const USER_INFO* info)
{
    m_pCfgManagerDlg->ShowUserInfo(info);
}

void CIPCClientDlg::ShowUserGroupInfo(const USER_GROUP_INFO* info)
{
    m_pCfgManagerDlg->ShowUserGroupInfo(info);
}

void CIPCClientDlg::ShowRoleInfo(const ROLE_INFO* info)
{
    m_pCfgManagerDlg->ShowRoleInfo(info);
}

void CIPCClientDlg::ShowDevGroupInfo(const DEV_GROUP_INFO* info)
{
    m_pCfgManagerDlg->DisplayDevGroupInfo(info);
}

void CIPCClientDlg::ShowRecordScheme(const REC_SCHEME_INFO* scheme)
{
    m_pCfgManagerDlg->ShowRecordScheme(scheme);
}

// Each page is tested by itself, so this may be called while some pages do not exist.
void CIPCClientDlg::RefreshAllDevIcons()
{
    if (m_pDeviceListDlg)
        m_pDeviceListDlg->RefreshIcons();
    if (m_pCfgManagerDlg)
        m_pCfgManagerDlg->RefreshDevIcons();
    if (m_pMapManagerDlg)
        m_pMapManagerDlg->RefreshDevIcons();
    if (m_pTVWallManager && m_pTVWallManager->DeviceList())
        m_pTVWallManager->DeviceList()->RefreshIcons();
}

void CIPCClientDlg::RebuildAllDevTrees()
{
    if (m_pDeviceListDlg)
        m_pDeviceListDlg->RebuildTree();
    // The configuration page's tree takes part only for login type 0; the two platform methods
    // below apply the same condition.
    if (m_pCfgManagerDlg && g_nLoginType == 0)
        m_pCfgManagerDlg->RebuildDevTree();
    if (m_pMapManagerDlg)
        m_pMapManagerDlg->RebuildDevTree();
    if (m_pSearchAlarmDlg && m_pSearchAlarmDlg->OwnDeviceList())
        m_pSearchAlarmDlg->OwnDeviceList()->RebuildTree();
    if (m_pTVWallManager && m_pTVWallManager->DeviceList())
        m_pTVWallManager->DeviceList()->RebuildTree();
}

void CIPCClientDlg::SyncVssServerInTrees(std::uintptr_t handle)
{
    // A child's list may hold thousands of items: each tree takes a turn of
    // its own, so that the window paints and answers between them.
    auto sync = [this, handle](CDeviceListDlg* list) {
        if (!list)
            return;
        // One waiting entry per tree and server is enough. Two calls for the same server before
        // the first turn leave at most five entries, not ten.
        for (const auto& [pending, server] : m_vssTreeSyncs)
            if (pending == list && server == handle)
                return;  // it reads the server's list as it is then
        m_vssTreeSyncs.emplace_back(list, handle);
    };
    sync(m_pDeviceListDlg);
    if (m_pCfgManagerDlg && g_nLoginType == 0)
        sync(m_pCfgManagerDlg->DevTreePane());
    if (m_pMapManagerDlg)
        sync(m_pMapManagerDlg->OwnDeviceList());
    if (m_pSearchAlarmDlg)
        sync(m_pSearchAlarmDlg->OwnDeviceList());
    if (m_pTVWallManager)
        sync(m_pTVWallManager->DeviceList());
    // The flag keeps repeated calls from starting a timer each. One turn is armed, and it arms the
    // next while entries remain.
    if (!m_vssTreeSyncs.empty() && !m_bVssTreeSyncArmed) {
        m_bVssTreeSyncArmed = true;
        QTimer::singleShot(0, this, [this] { SyncNextVssTree(); });
    }
}

void CIPCClientDlg::SyncNextVssTree()
{
    m_bVssTreeSyncArmed = false;
    if (m_vssTreeSyncs.empty())
        return;
    // The entry is copied and removed before the tree is synced, so a new request for the same
    // tree made during the sync is queued again instead of being dropped as a duplicate.
    const auto [list, handle] = m_vssTreeSyncs.front();
    m_vssTreeSyncs.pop_front();
    if (list)
        list->SyncVssServer(handle);
    // A zero timer, not a posted call: the events posted meanwhile (and the
    // other timers) come first.
    if (!m_vssTreeSyncs.empty()) {
        m_bVssTreeSyncArmed = true;
        QTimer::singleShot(0, this, [this] { SyncNextVssTree(); });
    }
}

// Unlike the sync above, this runs in all the trees at once, before it returns, and does not pass
// through the queue.
void CIPCClientDlg::ApplyVssStatesToTrees(const std::vector<const VSS_KEPT_ITEM*>& changed, bool onlineChanged)
{
    auto apply = [&](CDeviceListDlg* list) {
        if (list)
            list->ApplyVssStates(changed, onlineChanged);
    };
    apply(m_pDeviceListDlg);
    if (m_pCfgManagerDlg && g_nLoginType == 0)
        apply(m_pCfgManagerDlg->DevTreePane());
    if (m_pMapManagerDlg)
        apply(m_pMapManagerDlg->OwnDeviceList());
    if (m_pSearchAlarmDlg)
        apply(m_pSearchAlarmDlg->OwnDeviceList());
    if (m_pTVWallManager)
        apply(m_pTVWallManager->DeviceList());
}

void CIPCClientDlg::ShowRecordSchemeTree()
{
    m_pCfgManagerDlg->ShowRecordSchemeTree();
}

void CIPCClientDlg::SelectDevItemByName(const char* text)
{
    m_pDeviceListDlg->SelectItemByName(text);
}

// A null device leaves the current selection as it is.
void CIPCClientDlg::SelectDevItem(const DEV_INFO* dev)
{
    if (dev)
        m_pDeviceListDlg->SelectDevItem(dev);
}

void CIPCClientDlg::SelectVssItem(const VSS_KEPT_ITEM* item)
{
    if (item)
        m_pDeviceListDlg->SelectVssItem(item);
}

// The active grid comes first and the main window's grid stands in when there is none. With
// neither, the result is -1 and dev is not written.
int CIPCClientDlg::GetSelWndDev(DEV_INFO*& dev)
{
    CVideoManagerDlg* grid = m_pActiveVideoManager ? m_pActiveVideoManager : m_pVideoManagerDlg;
    return grid ? grid->GetSelectedDevInfo(dev) : -1;
}

int CIPCClientDlg::SendPtzCmd(const char* cmd)
{
    CVideoManagerDlg* grid = m_pActiveVideoManager ? m_pActiveVideoManager : m_pVideoManagerDlg;
    return grid ? grid->SendPtzCommand(cmd) : -1;
}

int CIPCClientDlg::OnKeyboardPtz(const char* cmd)
{
    // The keyboard's reader thread calls this: the text goes over to the UI
    // thread as a copy, where the grid's panes live.
    std::string text = cmd ? cmd : "";
    // Passing the window as context makes Qt run the lambda on the window's thread, and drop it if
    // the window is destroyed first. The grid pointer is therefore tested there and not on the
    // reader thread.
    QMetaObject::invokeMethod(
        this,
        [this, text] {
            if (m_pVideoManagerDlg)
                m_pVideoManagerDlg->SendPtzCommandToAll(text.c_str());
        },
        Qt::QueuedConnection);
    // The command has only been queued at this point, so 0 says nothing about whether a camera
    // accepted it.
    return 0;
}

int CIPCClientDlg::GetSelWndPtzAddr()
{
    return m_pVideoManagerDlg ? m_pVideoManagerDlg->GetSelectedPtzAddr() : 0;
}

void CIPCClientDlg::SetMouseMode(int mode)
{
    m_pVideoManagerDlg->SetMouseMode(mode);
    for (SCREEN_INFO& s : m_lstScreen)
        if (s.pVideoManager)
            s.pVideoManager->SetMouseMode(mode);
}

// The grids on other screens follow only when g_nMonitorMode is not 0, whereas SetMouseMode always
// reaches them.
void CIPCClientDlg::ToggleFillAll()
{
    m_pVideoManagerDlg->ApplyFullDisplay();
    if (g_nMonitorMode != 0)
        for (SCREEN_INFO& s : m_lstScreen)
            if (s.pVideoManager)
                s.pVideoManager->ApplyFullDisplay();
}

void CIPCClientDlg::SetMarquee(const std::string& text)
{
    // The text is stored before the timer starts, so the first tick already finds it.
    g_strDispInfo = text;
    m_timers.SetTimer(TIMER_MARQUEE, 200);
}

void CIPCClientDlg::MarkPageSwitched()
{
    m_bMarqueeReset = 1;
}

void CIPCClientDlg::DispatchAlarm(DEV_INFO* dev, const DEV_ALARM_INFO* alarm)
{
    // Once the window is closing, alarms are ignored, so none reaches the list or marks a record.
    if (m_bClosing == 1 || !dev || !alarm)
        return;
    if (m_pAlarmListDlg)
        m_pAlarmListDlg->OnDisplayAlarmInfo(dev, alarm);
    const int type = alarm->nType;
    if ((type == 14 || type == 15 || type == 16) && m_pRecSchemeManager) {
        // The alarm's own channel is marked for the record scheduler, not
        // its recorder's other channels. A recorder's own record stands for
        // the whole device: an alarm on it marks every channel.
        const DEV_INFO key = *dev;
        // Channel 0 of a recorder is its own record. Type 14 on it sets MotionState to 14 on every
        // record with that DevId; type 16 on channel 3 sets IoState to 16 on that channel alone.
        const bool wholeDevice = key.DevType == DEV_TYPE_NVR && key.CurNVRChannel == 0;
        DeviceRegistry::Shared().ForEachLocked([&](DEV_INFO& d) {
            // The return skips one record only; the walk goes on to the next.
            if (wholeDevice ? fixedtext::View(d.DevId) != fixedtext::View(key.DevId)
                            : !DeviceRegistry::SameChannel(d, key))
                return;
            if (type == 14)
                d.MotionState = type;
            else
                d.IoState = type;
        });
    }
}

// Gives 0 when a talk may start and -1 when another is running. It only looks and reserves
// nothing.
int CIPCClientDlg::CheckTalkFree()
{
    if (m_pVideoManagerDlg && m_pVideoManagerDlg->m_bSpeakOn)
        return -1;
    // The active screen's grid is passed over, so a talk of its own does not count as a conflict.
    // The main window's grid was tested above without that exception.
    for (const SCREEN_INFO& s : m_lstScreen)
        if (s.pVideoManager && s.pVideoManager != m_pActiveVideoManager && s.pVideoManager->m_bSpeakOn)
            return -1;
    if (m_pMapManagerDlg && m_pMapManagerDlg->PopupTalking())
        return -1;
    if (m_pAlmActDlg && m_pAlmActDlg->IsTalking())
        return -1;
    return 0;
}

// The result is 0 if a grid had its sound on and -1 if not. Sound closed in the map or alarm
// pop-up does not change it.
int CIPCClientDlg::CloseOtherSound()
{
    int result = -1;
    if (m_pVideoManagerDlg && m_pVideoManagerDlg->m_bSoundOn) {
        m_pVideoManagerDlg->OnSound();
        result = 0;
    }
    for (SCREEN_INFO& s : m_lstScreen) {
        if (s.pVideoManager && s.pVideoManager->m_bSoundOn) {
            s.pVideoManager->OnSound();
            result = 0;
            // The search ends at the first screen grid with sound on; later ones are not looked
            // at.
            break;
        }
    }
    if (m_pMapManagerDlg && m_pMapManagerDlg->PopupSoundOn())
        m_pMapManagerDlg->ClosePopupSound();
    if (m_pAlmActDlg && m_pAlmActDlg->IsSoundOn())
        m_pAlmActDlg->CloseSound();
    if (m_pVideoToolbarDlg)
        m_pVideoToolbarDlg->ResetSoundButton();
    return result;
}

// One click can feed several pages: with page 1 current and page 3 on an extended screen, both get
// the device. A null device is passed on to them, and on the live page it clears the frame.
void CIPCClientDlg::OnDevItemClicked(const DEV_INFO* dev)
{
    if (g_nCurPage == 3 || PageOnExtScreen(3)) {
        if (g_nCfgPage == 0)
            m_pCfgManagerDlg->DisplayDevInfo(dev);
        else if (g_nCfgPage == 3)
            m_pCfgManagerDlg->OpenRemoteConfig(dev);
        else if (g_nCfgPage == 4)
            m_pCfgManagerDlg->SelectMaintDevice(dev);
    }
    if (g_nCurPage == 1 || PageOnExtScreen(1))
        m_pSearchRecDlg->SetSearchDevInfo(dev);
    if (g_nCurPage == 2 || PageOnExtScreen(2))
        m_pSearchAlarmDlg->SetSearchDevice(dev);
    if (g_nCurPage == 0) {
        const int pane = dev ? m_pVideoManagerDlg->FindPaneOfDevice(*dev) : -1;
        // This has to come before SelectPane, because it reads the selection that SelectPane is
        // about to change.
        RememberSelectionBeforeClick(dev ? TreeClickKey(*dev) : std::string(), pane);
        if (pane >= 0)
            m_pVideoManagerDlg->SelectPane(pane);
        else
            m_pVideoManagerDlg->RemoveSelectFrame();
    }
}

// Device "A1", channel 3, becomes "device:A1:3". The prefix keeps it distinct from a platform
// item's key.
std::string CIPCClientDlg::TreeClickKey(const DEV_INFO& dev)
{
    return std::string("device:") + dev.DevId + ":" + std::to_string(dev.CurNVRChannel);
}

std::string CIPCClientDlg::TreeClickKey(const VSS_KEPT_ITEM& item)
{
    // Its node, its device and its channel: a child's recorders all have a
    // "Channel-2".
    return std::string("platform:") + item.Item.szNodeMac + ":" + item.Item.szAddress + ":" +
           std::to_string(KeptItemChannel(item));
}

void CIPCClientDlg::RememberSelectionBeforeClick(const std::string& key, int pane)
{
    const int before = m_pVideoManagerDlg->m_nSelWnd;
    // With pane 2 selected, a click that leads to pane 5 remembers 2. A click that leads to pane
    // 2, to no pane or has an empty key stores -1, meaning there is nothing to go back to.
    m_nSelBeforeItemClick = !key.empty() && pane >= 0 && pane != before ? before : -1;
    m_strItemClickKey = key;
}

void CIPCClientDlg::ReselectPaneBeforeClick(const std::string& key)
{
    // The key must match that of the last click, so a different item cannot bring back a selection
    // it did not replace.
    if (m_nSelBeforeItemClick >= 0 && key == m_strItemClickKey)
        m_pVideoManagerDlg->SelectPane(m_nSelBeforeItemClick);
    // Cleared whether or not the key matched, so a remembered pane is used once at most.
    m_nSelBeforeItemClick = -1;
}

// Only the two search pages listen here. A null device is ignored, while OnDevItemClicked passes
// it on.
void CIPCClientDlg::OnChannelItemClicked(const DEV_INFO* dev)
{
    if (dev && (g_nCurPage == 1 || PageOnExtScreen(1)))
        m_pSearchRecDlg->SetSearchDevInfo(dev);
    if (dev && (g_nCurPage == 2 || PageOnExtScreen(2)))
        m_pSearchAlarmDlg->SetSearchDevice(dev);
}

void CIPCClientDlg::OnVssServerClicked(const char* name)
{
    if (g_nCurPage == 3 && g_nCfgPage == 0)
        m_pCfgManagerDlg->DisplayVssInfo(name);
}

void CIPCClientDlg::OnVssItemClicked(const VSS_KEPT_ITEM* item)
{
    // The configuration page reacts only while it is the current page, not when it is merely on an
    // extended screen, unlike the search pages below.
    if (g_nCurPage == 3 && g_nCfgPage == 0)
        m_pCfgManagerDlg->ClearDevInfo();
    if (g_nCurPage == 1 || PageOnExtScreen(1))
        m_pSearchRecDlg->SetSearchRemoteDevInfo(item);
    if (g_nCurPage == 2 || PageOnExtScreen(2))
        m_pSearchAlarmDlg->SetSearchRemoteChannel(item);
    if (g_nCurPage == 0) {
        // A watched channel's pane is selected; any other click leaves no
        // pane framed.
        const bool watched = item && (item->Item.nState == 2 || item->Item.nState == 4);
        // An item in any state other than 2 or 4 skips the lookup and counts as having no pane, so
        // the frame is removed.
        const int pane = watched ? m_pVideoManagerDlg->FindPaneOfPlatformChannel(item->Item) : -1;
        RememberSelectionBeforeClick(item ? TreeClickKey(*item) : std::string(), pane);
        if (pane >= 0)
            m_pVideoManagerDlg->SelectPane(pane);
        else
            m_pVideoManagerDlg->RemoveSelectFrame();
    }
}
