// A child's burst of channel state reports reaching the parent's window as
// the node library posts them: once the burst is handled, every tree shows
// each channel's last state; the group view changes the pictures of the
// items only (no rebuild), the on-line view moves them between its folders.
#include <QApplication>
#include <QTreeWidget>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "MainWindowTestEnv.h"
#include "app/ConfigTestEnv.h"
#include "app/StartThread.h"
#include "components/vx/VxApi.h"
#include "devtree/DevTree.h"
#include "devtree/DeviceListDlg.h"
#include "fakes/FakeVx.h"
#include "mainwnd/IPCClientDlg.h"
#include "mainwnd/MainWndIds.h"
#include "platform/StringTable.h"
#include "platform/WinMessages.h"

namespace {

constexpr int kChannels = 300;
constexpr const char* kMac = "02-00-00-00-47-01";

std::string Address(int i) { return "10.47." + std::to_string(i / 250) + "." + std::to_string(i % 250 + 1); }
std::string Name(int i) { return "Flap camera " + std::to_string(i); }

class VssStateBurstTest : public ConfigTest {
protected:
    void SetUp() override
    {
        ConfigTest::SetUp();
        UseMainWindowTestGlobals();
        SetScreenProvider(&screens_);
        vxfake::Reset();
        DEV_GROUP_INFO g{};
        std::snprintf(g.GroupName, sizeof g.GroupName, "Default");
        g.nType = 1;
        g_lstDevGroupInfo.push_back(g);
        dlg_ = std::make_unique<CIPCClientDlg>();
        // No watchdog program, and no start-up tree rebuild in the middle
        // of the test.
        dlg_->m_pStartThread = new CStartThread(0);
        dlg_->OnInitDialog();
        dlg_->Timers().KillTimer(TIMER_INIT_TREE);
        dlg_->show();
        // A child server logged in with its list kept, every channel on line.
        VSS_INFO s{};
        s.hLogin = 7;
        std::snprintf(s.DevName, sizeof s.DevName, "Branch");
        s.pDevList = new std::list<VSS_KEPT_ITEM>;
        for (int i = 0; i < kChannels; ++i) {
            VSS_KEPT_ITEM k{};
            k.Item.nKind = DEV_TYPE_IPC;
            std::snprintf(k.Item.szAddress, sizeof k.Item.szAddress, "%s", Address(i).c_str());
            std::snprintf(k.Item.szName, sizeof k.Item.szName, "%s", Name(i).c_str());
            std::snprintf(k.Item.szNodeMac, sizeof k.Item.szNodeMac, "%s", kMac);
            k.Item.nIndex = i + 1;
            k.Item.nState = 1;
            s.pDevList->push_back(k);
        }
        g_lstVssInfo.push_back(s);
        dlg_->RebuildAllDevTrees();
    }
    void TearDown() override
    {
        dlg_.reset();
        for (VSS_INFO& s : g_lstVssInfo)
            delete s.pDevList;
        g_lstVssInfo.clear();
        SetScreenProvider(nullptr);
        ConfigTest::TearDown();
    }

    static void Report(int i, int state)
    {
        auto* n = vxfake::NewObject<VX_CHANNEL_NOTICE>("VX_CHANNEL_NOTICE");
        std::snprintf(n->szKey, sizeof n->szKey, "%s:%s", kMac, Address(i).c_str());
        n->nChannel = 0;
        ASSERT_TRUE(vxfake::Post(WM_VX_DEV_STATE, n, state));
    }
    // Even channels go off line; odd ones flap and come back, every fifth
    // of them recording at the end.
    static void Burst()
    {
        for (int i = 0; i < kChannels; ++i)
            Report(i, 0);
        for (int i = 1; i < kChannels; i += 2) {
            Report(i, 1);
            if (i % 5 == 0)
                Report(i, 2);
        }
    }
    // The burst's messages, then the turn that applies them.
    static void Settle()
    {
        for (int i = 0; i < 3; ++i)
            QApplication::processEvents();
    }
    static int Expected(int i) { return i % 2 == 0 ? kImgOffline : i % 5 == 0 ? kImgRecording : kImgOnline; }

    QTreeWidgetItem* Leaf(CDeviceListDlg& list, int i)
    {
        const auto found =
            list.Tree()->findItems(QString::fromStdString(Name(i)), Qt::MatchExactly | Qt::MatchRecursive);
        return found.size() == 1 ? found.front() : nullptr;
    }

    OneScreen screens_;
    std::unique_ptr<CIPCClientDlg> dlg_;
};

TEST_F(VssStateBurstTest, TheGroupViewShowsEachChannelsLastStateWithoutARebuild)
{
    CDeviceListDlg& list = *dlg_->m_pDeviceListDlg;
    ASSERT_EQ(list.m_nView, CDeviceListDlg::kViewGroup);
    ASSERT_NE(Leaf(list, 0), nullptr);
    const int rebuilds = list.m_nRebuilds;
    Burst();
    Settle();
    int wrong = 0;
    for (int i = 0; i < kChannels; ++i) {
        QTreeWidgetItem* leaf = Leaf(list, i);
        ASSERT_NE(leaf, nullptr) << Name(i);
        if (TreeItemImage(leaf) != Expected(i) && ++wrong <= 5)
            ADD_FAILURE() << Name(i) << " shows " << TreeItemImage(leaf) << ", not " << Expected(i);
    }
    EXPECT_EQ(wrong, 0);
    EXPECT_EQ(list.m_nRebuilds, rebuilds) << "only the changed items change";
    EXPECT_EQ(vxfake::LiveObjects(), 0u);
}

TEST_F(VssStateBurstTest, TheOnlineViewMovesTheChannelsBetweenItsFolders)
{
    CDeviceListDlg& list = *dlg_->m_pDeviceListDlg;
    list.OnBnClickedOnlineView();
    Burst();
    Settle();
    const QString off = LoadStr(326), on = LoadStr(325);
    const QString offCount = QStringLiteral("%1(%2)").arg(off).arg(kChannels / 2);
    for (int i = 0; i < kChannels; ++i) {
        QTreeWidgetItem* leaf = Leaf(list, i);
        ASSERT_NE(leaf, nullptr) << Name(i);
        ASSERT_NE(leaf->parent(), nullptr);
        EXPECT_TRUE(leaf->parent()->text(0).startsWith(i % 2 == 0 ? off : on)) << Name(i);
        EXPECT_EQ(TreeItemImage(leaf), Expected(i)) << Name(i);
    }
    EXPECT_EQ(Leaf(list, 0)->parent()->text(0), offCount);
}

}  // namespace
