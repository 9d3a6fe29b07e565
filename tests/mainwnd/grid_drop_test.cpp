// The device list's double click and drop reaching the right pane of the
// right grid through the main window's real DevListHost, stopping a device
// everywhere, and a monitor grid's full screen on its own monitor.
#include <gtest/gtest.h>

#include <QApplication>
#include <QTreeWidget>

#include <cstdio>
#include <memory>

#include "MainWindowTestEnv.h"
#include "TwoScreens.h"
#include "app/AppGlobals.h"
#include "app/AppSettings.h"
#include "app/ConfigTestEnv.h"
#include "app/PageGlobals.h"
#include "devtree/DeviceListDlg.h"
#include "fakes/FakeRecorder.h"
#include "fakes/FakeRender.h"
#include "fakes/FakeStreamPull.h"
#include "live/LiveTestDevice.h"
#include "live/RtspEvents.h"
#include "live/VideoManagerDlg.h"
#include "live/VideoWnd.h"
#include "mainwnd/IPCClientDlg.h"
#include "mainwnd/ScreenProvider.h"
#include "platform/WinMessages.h"

namespace {

QTreeWidgetItem* ItemNamed(QTreeWidget* tree, const char* text)
{
    const auto found = tree->findItems(QString::fromUtf8(text), Qt::MatchExactly | Qt::MatchRecursive);
    return found.isEmpty() ? nullptr : found.front();
}

class GridDropTest : public ConfigTest {
protected:
    void SetUp() override
    {
        ConfigTest::SetUp();
        UseMainWindowTestGlobals();
        g_nMonitorMode = 1;
        g_nDefDisplayMode = 4;
        SetScreenProvider(&screens_);
        DEV_GROUP_INFO g{};
        std::snprintf(g.GroupName, sizeof g.GroupName, "Default");
        g_lstDevGroupInfo.push_back(g);
        for (const char* name : {"Door", "Gate"})
            livetest::AddOnlineCamera(name, &pull_);
        dlg_ = std::make_unique<CIPCClientDlg>();
        dlg_->OnInitDialog();
        dlg_->show();
        dlg_->m_pDeviceListDlg->RebuildTree();
    }
    void TearDown() override
    {
        dlg_.reset();
        livetest::DeleteTestStreams();
        SetScreenProvider(nullptr);
        ConfigTest::TearDown();
    }
    CDeviceListDlg& List() { return *dlg_->m_pDeviceListDlg; }
    CVideoManagerDlg& Main() { return *dlg_->m_pVideoManagerDlg; }
    CVideoManagerDlg& Ext() { return *dlg_->m_lstScreen.front().pVideoManager; }
    void Drop(const char* name, QWidget* under)
    {
        QTreeWidgetItem* item = ItemNamed(List().Tree(), name);
        ASSERT_NE(item, nullptr) << name;
        ASSERT_TRUE(List().OnBeginDrag(item));
        List().OnLButtonUp(QPoint(0, 0), under);
    }

    TwoScreens screens_;
    fakes::FakeStreamPull pull_;
    fakes::FakeRenderFactory renders_;
    fakes::FakeRecorderFactory recorders_;
    std::unique_ptr<CIPCClientDlg> dlg_;
};

TEST_F(GridDropTest, DoubleClickAndDropReachTheRightPane)
{
    ASSERT_EQ(Main().m_nDispMode, 4);
    // Double clicks: the selected pane, then the next free one.
    List().OnDblClkTree(ItemNamed(List().Tree(), "Door"));
    EXPECT_STREQ(Main().Pane(0)->m_DevInfo.DevName, "Door");
    List().OnDblClkTree(ItemNamed(List().Tree(), "Gate"));
    EXPECT_STREQ(Main().Pane(1)->m_DevInfo.DevName, "Gate");
    EXPECT_EQ(Main().m_nSelWnd, 1);

    // A drop on the picture surface of the extended screen's pane 2.
    Drop("Door", Ext().Pane(2)->Surface());
    EXPECT_STREQ(Ext().Pane(2)->m_DevInfo.DevName, "Door");
    EXPECT_EQ(dlg_->m_pActiveVideoManager, &Ext());
    // A drop on the main grid's pane 3 itself.
    Drop("Gate", Main().Pane(3));
    EXPECT_STREQ(Main().Pane(3)->m_DevInfo.DevName, "Gate");
    EXPECT_EQ(Main().Pane(1)->m_bWatching, 0) << "four panes: the device leaves the pane that showed it";
    // Between panes (the grid itself) nothing opens.
    Drop("Gate", &Main());
    EXPECT_EQ(Main().Pane(1)->m_bWatching + Main().Pane(2)->m_bWatching, 0);
    // Without the monitors taking part, the extended grid gets no drop.
    g_nMonitorMode = 0;
    Drop("Gate", Ext().Pane(0));
    EXPECT_EQ(Ext().Pane(0)->m_bWatching, 0);

    // Stopping a device stops its first pane in every grid, monitors or not.
    const DEV_INFO door = g_lstDevInfo.front();
    dlg_->OnStopWatch(door, 1);
    EXPECT_EQ(Main().Pane(0)->m_bWatching, 0);
    EXPECT_EQ(Ext().Pane(2)->m_bWatching, 0);
    EXPECT_STREQ(Main().Pane(3)->m_DevInfo.DevName, "Gate");
}

TEST_F(GridDropTest, AMonitorGridGoesFullScreenOnItsOwnMonitor)
{
    CVideoManagerDlg& ext = Ext();
    EXPECT_EQ(ext.geometry(), QRect(1280, 0, 1920, 1080));
    ext.SetDispMode(1, false);
    ext.OnPaneMouse(QEvent::MouseButtonDblClick, 0);
    EXPECT_TRUE(ext.m_bFullScreen);
    EXPECT_EQ(ext.geometry(), QRect(1280, 0, 1920, 1080)) << "not the primary screen's 1280x1024";
    EXPECT_EQ(ext.Pane(0)->geometry(), QRect(0, 0, 1920, 1080));
    // The main grid's full screen covers the main window.
    Main().SetDispMode(1, false);
    Main().OnPaneMouse(QEvent::MouseButtonDblClick, 0);
    EXPECT_EQ(Main().geometry(), QRect(0, 0, 1280, 1024));
    MSG esc{WM_KEYDOWN, VK_ESCAPE, 0, nullptr};
    dlg_->PreTranslateMessage(esc);
    EXPECT_FALSE(Main().m_bFullScreen);
    EXPECT_EQ(Main().geometry(), CIPCClientDlg::PageRect().ToQRect());
}

}  // namespace
