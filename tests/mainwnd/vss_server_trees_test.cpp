// Child servers logging in, listing, going away and coming back, as the
// node library and the login worker post it to the parent's window: every
// device tree changes that server's folder only (the other server's items
// stay the very same items) and ends as a whole rebuild would show it; and
// two recorders of one child, both with a "Channel-2", are told apart by
// the alarm mark and the tree's clicks.
#include <QApplication>
#include <QDate>
#include <QTreeWidget>

#include <algorithm>

#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "MainWindowTestEnv.h"
#include "admin/CfgManagerDlg.h"
#include "alarm/AlarmListDlg.h"
#include "alarm/SearchAlarmDlg.h"
#include "app/ConfigTestEnv.h"
#include "app/StartThread.h"
#include "components/blocks/DevAlarmInfo.h"
#include "components/vx/VxApi.h"
#include "devtree/DevTree.h"
#include "devtree/DeviceListDlg.h"
#include "emap/MapManagerDlg.h"
#include "fakes/FakeVx.h"
#include "live/VideoManagerDlg.h"
#include "live/VideoWnd.h"
#include "mainwnd/IPCClientDlg.h"
#include "mainwnd/MainWndIds.h"
#include "node/NodeServices.h"
#include "node/ParentLoginList.h"
#include "node/VssListAsks.h"
#include "node/Qj2Login.h"
#include "platform/Clock.h"
#include "platform/MessageWindow.h"
#include "platform/WinMessages.h"
#include "tvwall/TVWallManager.h"

namespace {

constexpr const char* kBranchMac = "02-00-00-00-50-01";
constexpr const char* kOtherMac = "02-00-00-00-50-02";
constexpr std::uintptr_t kBranch = 21, kOther = 22;

VSS_DEV_ITEM Item(int kind, const char* address, const std::string& name, const char* mac, int index)
{
    VSS_DEV_ITEM it{};
    it.nKind = kind;
    std::snprintf(it.szAddress, sizeof it.szAddress, "%s", address);
    std::snprintf(it.szName, sizeof it.szName, "%s", name.c_str());
    std::snprintf(it.szNodeMac, sizeof it.szNodeMac, "%s", mac);
    it.nIndex = index;
    it.nState = 1;
    it.nStream = 1;
    return it;
}

// Branch: two recorders whose channels carry the same names, and a camera.
std::vector<VSS_DEV_ITEM> BranchList()
{
    std::vector<VSS_DEV_ITEM> items;
    int index = 1;
    for (const char* address : {"10.50.0.1", "10.50.0.2"}) {
        items.push_back(Item(DEV_TYPE_NVR, address, std::string("NVR ") + address, kBranchMac, index++));
        for (int c = 1; c <= 4; ++c)
            items.push_back(Item(DEV_TYPE_NVR, address, "Channel-" + std::to_string(c), kBranchMac, index++));
    }
    items.push_back(Item(DEV_TYPE_IPC, "10.50.0.9", "Branch door", kBranchMac, index++));
    return items;
}

std::vector<VSS_DEV_ITEM> OtherList()
{
    std::vector<VSS_DEV_ITEM> items;
    for (int i = 1; i <= 5; ++i)
        items.push_back(Item(DEV_TYPE_IPC, ("10.51.0." + std::to_string(i)).c_str(), "Yard " + std::to_string(i),
                             kOtherMac, i));
    return items;
}

class VssServerTreesTest : public ConfigTest {
protected:
    void SetUp() override
    {
        ConfigTest::SetUp();
        UseMainWindowTestGlobals();
        g_bShowChannels = 1;
        SetScreenProvider(&screens_);
        vxfake::Reset();
        DEV_GROUP_INFO g{};
        std::snprintf(g.GroupName, sizeof g.GroupName, "Default");
        g.nType = 1;
        g_lstDevGroupInfo.push_back(g);
        dlg_ = std::make_unique<CIPCClientDlg>();
        dlg_->m_pStartThread = new CStartThread(0);
        dlg_->OnInitDialog();
        dlg_->Timers().KillTimer(TIMER_INIT_TREE);
        dlg_->show();
        dlg_->RebuildAllDevTrees();
    }
    void TearDown() override
    {
        dlg_.reset();
        for (VSS_INFO& s : g_lstVssInfo)
            delete s.pDevList;
        g_lstVssInfo.clear();
        g_lstDevGroupInfo.clear();
        SetScreenProvider(nullptr);
        ConfigTest::TearDown();
    }

    void LogIn(std::uintptr_t handle, const char* name)
    {
        VssLoginMsg m;
        m.info.hLogin = handle;
        std::snprintf(m.info.DevName, sizeof m.info.DevName, "%s", name);
        std::snprintf(m.info.IPAddr, sizeof m.info.IPAddr, "127.0.0.%d", static_cast<int>(handle));
        m.info.nPort = 8899;
        ASSERT_TRUE(PostMessage(dlg_->Node().Hwnd(), WM_VSS_LOGIN_RESULT, 0, platform::Payload::Make(m)));
    }
    static void List(std::uintptr_t handle, const std::vector<VSS_DEV_ITEM>& items)
    {
        auto* answer = vxfake::NewObject<VX_DEVLIST_ANSWER>("VX_DEVLIST_ANSWER");
        answer->nCount = static_cast<int>(items.size());
        answer->pItems = vxfake::NewInnerItems(items);
        ASSERT_TRUE(vxfake::Post(WM_VX_DEVLIST_RESPONSE, answer, static_cast<LPARAM>(handle), {answer->pItems}));
    }
    static void Lose(std::uintptr_t handle)
    {
        ASSERT_TRUE(vxfake::Post(WM_VX_SERVER_DISCONNECT, nullptr, static_cast<LPARAM>(handle)));
    }
    static void State(const char* mac, const char* address, int channel, int state)
    {
        auto* notice = vxfake::NewObject<VX_CHANNEL_NOTICE>("VX_CHANNEL_NOTICE");
        std::snprintf(notice->szKey, sizeof notice->szKey, "%s:%s", mac, address);
        notice->nChannel = channel;
        ASSERT_TRUE(vxfake::Post(WM_VX_DEV_STATE, notice, state));
    }
    static std::size_t Calls(const char* name) { return vxfake::Log().CallsOf(name).size(); }
    // The messages, then the turns in which the trees take them, one tree
    // a turn.
    static void Settle()
    {
        for (int i = 0; i < 20; ++i)
            QApplication::processEvents();
    }

    std::vector<CDeviceListDlg*> Lists() const
    {
        return {dlg_->m_pDeviceListDlg, dlg_->m_pCfgManagerDlg->DevTreePane(),
                dlg_->m_pMapManagerDlg->OwnDeviceList(), dlg_->m_pSearchAlarmDlg->OwnDeviceList(),
                dlg_->m_pTVWallManager->DeviceList()};
    }
    static QTreeWidgetItem* Find(CDeviceListDlg& list, const char* text)
    {
        const auto found = list.Tree()->findItems(QString::fromUtf8(text), Qt::MatchExactly | Qt::MatchRecursive);
        return found.size() == 1 ? found.front() : nullptr;
    }
    // Each tree shows what a whole rebuild of it shows, and was not rebuilt
    // to get there (the rebuild made here is counted in rebuilds).
    void ExpectEveryTreeAsRebuilt(std::vector<int>& rebuilds, const char* when)
    {
        SCOPED_TRACE(when);
        const std::vector<CDeviceListDlg*> lists = Lists();
        for (std::size_t i = 0; i < lists.size(); ++i) {
            ASSERT_NE(lists[i], nullptr);
            EXPECT_EQ(lists[i]->m_nRebuilds, rebuilds[i]) << "tree " << i;
            const std::string shown = DumpTree(lists[i]->Tree());
            lists[i]->RebuildTree();
            EXPECT_EQ(shown, DumpTree(lists[i]->Tree())) << "tree " << i;
        }
        rebuilds = Rebuilds();
    }
    std::vector<int> Rebuilds() const
    {
        std::vector<int> n;
        for (CDeviceListDlg* list : Lists())
            n.push_back(list->m_nRebuilds);
        return n;
    }

    OneScreen screens_;
    std::unique_ptr<CIPCClientDlg> dlg_;
};

TEST_F(VssServerTreesTest, ALoginListLossAndReturnChangeOnlyThatServersFolderInEveryView)
{
    for (int view : {CDeviceListDlg::kViewGroup, CDeviceListDlg::kViewOnline}) {
        SCOPED_TRACE(view == CDeviceListDlg::kViewGroup ? "group view" : "on-line view");
        for (CDeviceListDlg* list : Lists()) {
            if (view == CDeviceListDlg::kViewGroup)
                list->OnBnClickedGroupView();
            else
                list->OnBnClickedOnlineView();
        }
        LogIn(kOther, "Other");
        LogIn(kBranch, "Branch");
        Settle();
        std::vector<int> rebuilds = Rebuilds();
        ExpectEveryTreeAsRebuilt(rebuilds, "logged in, no list yet");
        List(kOther, OtherList());
        List(kBranch, BranchList());
        Settle();
        rebuilds = Rebuilds();
        ExpectEveryTreeAsRebuilt(rebuilds, "both listed");
        CDeviceListDlg& main = *dlg_->m_pDeviceListDlg;
        ASSERT_NE(Find(main, "Branch door"), nullptr) << DumpTree(main.Tree());
        QTreeWidgetItem* yard = Find(main, "Yard 3");
        ASSERT_NE(yard, nullptr);

        Lose(kBranch);
        Settle();
        EXPECT_EQ(Find(main, "Branch door"), nullptr);
        EXPECT_EQ(Find(main, "Yard 3"), yard) << "the other server's items are not made again";
        ExpectEveryTreeAsRebuilt(rebuilds, "Branch lost");
        yard = Find(main, "Yard 3");

        // Logged in again: its folder comes back after Other's, as the
        // server list now holds them.
        LogIn(kBranch, "Branch");
        List(kBranch, BranchList());
        Settle();
        EXPECT_NE(Find(main, "Branch door"), nullptr);
        EXPECT_EQ(Find(main, "Yard 3"), yard);
        ExpectEveryTreeAsRebuilt(rebuilds, "Branch back");

        // The last server gone takes the "VSS" folder with it.
        Lose(kBranch);
        Lose(kOther);
        Settle();
        ExpectEveryTreeAsRebuilt(rebuilds, "both lost");
        EXPECT_EQ(Find(main, "VSS"), nullptr);
        EXPECT_EQ(vxfake::LiveObjects(), 0u);
    }
}

TEST_F(VssServerTreesTest, TwoRecordersChannel2ThroughOneChildAreMarkedAndClickedApart)
{
    LogIn(kBranch, "Branch");
    List(kBranch, BranchList());
    Settle();
    CDeviceListDlg& list = *dlg_->m_pDeviceListDlg;
    // Both recorders' "Channel-2" leaves, found by their recorder.
    auto leafOf = [&](const char* recorder) -> QTreeWidgetItem* {
        QTreeWidgetItem* node = Find(list, recorder);
        if (!node)
            return nullptr;
        for (int i = 0; i < node->childCount(); ++i)
            if (node->child(i)->text(0) == QLatin1String("Channel-2"))
                return node->child(i);
        return nullptr;
    };
    QTreeWidgetItem* a = leafOf("NVR 10.50.0.1");
    QTreeWidgetItem* b = leafOf("NVR 10.50.0.2");
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    VSS_KEPT_ITEM* keptA = TreeItemVss(a);
    VSS_KEPT_ITEM* keptB = TreeItemVss(b);
    ASSERT_NE(keptA, nullptr);
    ASSERT_NE(keptB, nullptr);
    EXPECT_NE(CIPCClientDlg::TreeClickKey(*keptA), CIPCClientDlg::TreeClickKey(*keptB));

    // Recorder B's Channel-2 raises an alarm: only its own item blinks.
    dlg_->m_pAlarmListDlg->m_bLinkage = 1;
    auto* notice = vxfake::NewObject<VX_CHANNEL_NOTICE>("VX_CHANNEL_NOTICE");
    std::snprintf(notice->szKey, sizeof notice->szKey, "%s:10.50.0.2", kBranchMac);
    notice->nChannel = 2;
    auto* alarm = vxfake::NewObject<DEV_ALARM_INFO>("DEV_ALARM_INFO");
    const QDate today = QDate::currentDate();
    alarm->nYear = today.year();
    alarm->nMonth = today.month();
    alarm->nDay = today.day();
    alarm->nHour = 10;
    alarm->nType = kAlarmMotion;
    ASSERT_TRUE(vxfake::Post(WM_VX_ALARM, notice, reinterpret_cast<LPARAM>(alarm), {alarm}));
    Settle();
    dlg_->OnTimer(TIMER_ALARM_BLINK);
    EXPECT_EQ(TreeItemImage(b), kImgAlarm);
    EXPECT_EQ(TreeItemImage(a), kImgOnline);
    dlg_->OnTimer(TIMER_ALARM_BLINK);
    EXPECT_EQ(TreeItemImage(b), kImgOnline);

    // Each channel shown in a pane of its own: a click on a leaf frames
    // that leaf's pane, whichever recorder was clicked before.
    CVideoManagerDlg& grid = *dlg_->m_pVideoManagerDlg;
    keptA->Item.nState = 2;
    keptB->Item.nState = 2;
    grid.Pane(0)->BindPlatformWatch(*keptA, 1, 2);
    grid.Pane(1)->BindPlatformWatch(*keptB, 1, 2);
    grid.SelectPane(5);
    list.OnClickTree(b);
    EXPECT_EQ(grid.m_nSelWnd, 1);
    list.OnClickTree(a);
    EXPECT_EQ(grid.m_nSelWnd, 0);
    // A double click on B, after a click on A: B's own channel is asked
    // for, and the pane A's click framed is not taken for B's.
    vxfake::Log().Clear();
    list.OnDblClkTree(b);
    const std::vector<std::string> invites = vxfake::Log().CallsOf("VX_InviteDeviceVideo");
    ASSERT_EQ(invites.size(), 1u);
    EXPECT_NE(invites.front().find(std::string(kBranchMac) + ":10.50.0.2\", 1, 2"), std::string::npos)
        << invites.front();
    EXPECT_EQ(grid.m_nSelWnd, 0);
    grid.Pane(0)->ClearPlatformWatchInfo();
    grid.Pane(1)->ClearPlatformWatchInfo();
}

// Two branches whose cameras have the same address (each its own LAN): the
// parent keeps both, each under its server in every tree, and a state report
// of one changes that one alone.
TEST_F(VssServerTreesTest, TwoServersCamerasAtOneAddressKeepTheirOwnItemsAndStates)
{
    constexpr const char* kShared = "127.0.185.10";
    LogIn(kOther, "Other");
    LogIn(kBranch, "Branch");
    List(kOther, {Item(DEV_TYPE_IPC, kShared, "Other gate", kOtherMac, 1)});
    List(kBranch, {Item(DEV_TYPE_IPC, kShared, "Branch gate", kBranchMac, 1)});
    Settle();
    for (const VSS_INFO& s : g_lstVssInfo) {
        ASSERT_NE(s.pDevList, nullptr) << s.DevName;
        EXPECT_EQ(s.pDevList->size(), 1u) << s.DevName;
    }
    // The trees that list a child's devices (the map page's own list stands
    // hidden until the page has a screen of its own).
    for (CDeviceListDlg* list : {dlg_->m_pDeviceListDlg, dlg_->m_pCfgManagerDlg->DevTreePane(),
                                 dlg_->m_pSearchAlarmDlg->OwnDeviceList(), dlg_->m_pTVWallManager->DeviceList()}) {
        EXPECT_NE(Find(*list, "Other gate"), nullptr) << DumpTree(list->Tree());
        EXPECT_NE(Find(*list, "Branch gate"), nullptr) << DumpTree(list->Tree());
    }
    CDeviceListDlg& main = *dlg_->m_pDeviceListDlg;
    auto report = [&](const char* mac, int state) {
        auto* n = vxfake::NewObject<VX_CHANNEL_NOTICE>("VX_CHANNEL_NOTICE");
        std::snprintf(n->szKey, sizeof n->szKey, "%s:%s", mac, kShared);
        n->nChannel = 0;
        ASSERT_TRUE(vxfake::Post(WM_VX_DEV_STATE, n, state));
        Settle();
    };
    report(kOtherMac, 0);
    ASSERT_NE(Find(main, "Other gate"), nullptr);
    ASSERT_NE(Find(main, "Branch gate"), nullptr);
    EXPECT_EQ(TreeItemImage(Find(main, "Other gate")), kImgOffline);
    EXPECT_EQ(TreeItemImage(Find(main, "Branch gate")), kImgOnline);
    report(kBranchMac, 0);
    report(kOtherMac, 1);
    EXPECT_EQ(TreeItemImage(Find(main, "Other gate")), kImgOnline);
    EXPECT_EQ(TreeItemImage(Find(main, "Branch gate")), kImgOffline);
}

// This node's parents list its child servers' items too: a server's first
// list, a list that lists other items (or names one otherwise), and the
// server's loss each tell them once to read this node's list again, the
// loss after the off-line states that go with it; a list that arrives again
// unchanged tells them nothing and shows each item once.
TEST_F(VssServerTreesTest, AServersListArrivingChangingOrLostIsToldToThisNodesParents)
{
    LogIn(kBranch, "Branch");
    Settle();
    vxfake::Log().Clear();
    std::vector<VSS_DEV_ITEM> grown = BranchList();
    grown.push_back(Item(DEV_TYPE_IPC, "10.50.0.10", "Branch yard", kBranchMac, static_cast<int>(grown.size()) + 1));
    std::vector<VSS_DEV_ITEM> renamed = grown;
    for (VSS_DEV_ITEM& it : renamed)
        if (std::strcmp(it.szName, "Branch door") == 0)
            std::snprintf(it.szName, sizeof it.szName, "Front door");
    const struct {
        const char* step;
        std::function<void()> act;
        std::size_t notices;  // in all, from the first step on
        const char* shown;    // the camera's label in the tree
    } steps[] = {
        {"first list", [] { List(kBranch, BranchList()); }, 1, "Branch door"},
        {"the same list again", [] { List(kBranch, BranchList()); }, 1, "Branch door"},
        {"a state changes", [] { State(kBranchMac, "10.50.0.9", 0, 2); }, 1, "Branch door"},
        {"a camera more", [&] { List(kBranch, grown); }, 2, "Branch door"},
        {"the same again", [&] { List(kBranch, grown); }, 2, "Branch door"},
        {"a camera renamed", [&] { List(kBranch, renamed); }, 3, "Front door"},
        {"lost", [] { Lose(kBranch); }, 4, nullptr},
    };
    CDeviceListDlg& main = *dlg_->m_pDeviceListDlg;
    for (const auto& s : steps) {
        SCOPED_TRACE(s.step);
        s.act();
        Settle();
        EXPECT_EQ(Calls("VX_NotifyUpdateDeviceList"), s.notices);
        if (s.shown) {
            // The server's entry and its items, each once, by their names now.
            ASSERT_FALSE(g_lstVssInfo.empty());
            EXPECT_EQ(BuildNodeDeviceList(dlg_->m_szLocalMac).size(), 1 + g_lstVssInfo.front().pDevList->size());
            EXPECT_NE(Find(main, s.shown), nullptr) << DumpTree(main.Tree());
        }
    }
    // The loss: the items' off-line states first, then the notice.
    const std::vector<std::string> calls = vxfake::Log().Calls();
    const auto notice = std::find(calls.rbegin(), calls.rend(), "VX_NotifyUpdateDeviceList()");
    const auto offline = std::find_if(calls.rbegin(), calls.rend(), [](const std::string& c) {
        return c.rfind("VX_ReportDeviceState(\"" + std::string(kBranchMac) + ":10.50.0.9\", 0, 0)", 0) == 0;
    });
    ASSERT_NE(offline, calls.rend());
    EXPECT_LT(notice, offline) << "the notice went before the states";
    EXPECT_EQ(vxfake::LiveObjects(), 0u);
}

// The close, as the close button runs it, with two servers listed: both
// are logged out and their lists freed (the sanitizer build's leak check
// sees any list left behind).
class VssServerCloseTest : public VssServerTreesTest {
protected:
    void SetUp() override
    {
        platform::SetClock(&clock_);
        VssServerTreesTest::SetUp();
    }
    void TearDown() override
    {
        VssServerTreesTest::TearDown();
        platform::SetClock(nullptr);
    }
    platform::TestClock clock_{0};
};

TEST_F(VssServerCloseTest, TheCloseLogsOutEveryServerAndFreesItsList)
{
    LogIn(kOther, "Other");
    LogIn(kBranch, "Branch");
    List(kOther, OtherList());
    List(kBranch, BranchList());
    Settle();
    ASSERT_EQ(g_lstVssInfo.size(), 2u);
    ASSERT_NE(g_lstVssInfo.back().pDevList, nullptr);
    vxfake::Log().Clear();
    dlg_->OnBnClickedClose();
    clock_.Advance(500);
    ASSERT_EQ(dlg_->m_bClosing, 1);
    EXPECT_TRUE(g_lstVssInfo.empty());
    const std::vector<std::string> logouts = vxfake::Log().CallsOf("VX_LoginOut");
    EXPECT_EQ(logouts, (std::vector<std::string>{"VX_LoginOut(22)", "VX_LoginOut(21)"}));
}

// A state report of an item no kept list holds (a child's list that reached
// the middle node after this node read the middle's) asks every server's
// list again: at once, and for the reports that follow within the window
// once more when it ends; a flood of them asks no more than that. A channel
// that asked once asks again only after a list changed (an item the lists
// never show, one skipped as this node's own, does not ask every window).
class VssUnknownStateTest : public VssServerCloseTest {};

TEST_F(VssUnknownStateTest, AStateOfNoKeptItemAsksTheListsAgainOnceAWindow)
{
    dlg_->Timers().KillTimer(TIMER_LAN_SEARCH);  // its count-down box would hold the clock's turns
    LogIn(kOther, "Other");
    LogIn(kBranch, "Branch");
    List(kOther, OtherList());
    List(kBranch, BranchList());
    Settle();
    vxfake::Log().Clear();
    auto asks = [] { return Calls("VX_InviteDeviceList"); };

    State(kBranchMac, "10.50.0.9", 0, 2);  // a kept item's
    Settle();
    EXPECT_EQ(asks(), 0u);
    State(kBranchMac, "10.50.0.77", 0, 1);
    Settle();
    const std::vector<std::string> first = vxfake::Log().CallsOf("VX_InviteDeviceList");
    EXPECT_EQ(first, (std::vector<std::string>{"VX_InviteDeviceList(22)", "VX_InviteDeviceList(21)"}));
    for (int i = 0; i < 500; ++i)
        State("02-00-00-00-50-09", ("10.59.0." + std::to_string(i % 250)).c_str(), 0, i % 2);
    Settle();
    EXPECT_EQ(asks(), 2u) << "within the window";
    clock_.Advance(VssListAsks::kWindowMs - 1);
    EXPECT_EQ(asks(), 2u);
    clock_.Advance(1);
    EXPECT_EQ(asks(), 4u) << "the window's end asks for the reports within it";
    clock_.Advance(3 * VssListAsks::kWindowMs);
    EXPECT_EQ(asks(), 4u) << "nothing waited";
    State(kBranchMac, "10.50.0.78", 0, 1);
    Settle();
    EXPECT_EQ(asks(), 6u) << "a window later: at once";
    clock_.Advance(VssListAsks::kWindowMs);
    State(kBranchMac, "10.50.0.78", 0, 0);
    Settle();
    EXPECT_EQ(asks(), 6u) << "the same channel, the lists unchanged";
    std::vector<VSS_DEV_ITEM> grown = BranchList();
    grown.push_back(Item(DEV_TYPE_IPC, "10.50.0.10", "Branch yard", kBranchMac, static_cast<int>(grown.size()) + 1));
    List(kBranch, grown);
    Settle();
    State(kBranchMac, "10.50.0.78", 0, 1);
    Settle();
    EXPECT_EQ(asks(), 8u) << "a list changed since";
    EXPECT_EQ(vxfake::LiveObjects(), 0u);
}

}  // namespace
