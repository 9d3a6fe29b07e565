// The device page in the running client against simulated devices: a camera
// added through the form comes on line and plays on a double click; a
// four-channel recorder shows its channels; a playing camera whose address
// is changed reopens its pane on the new address.
#include <gtest/gtest.h>

#include "MainWindowDevsim.h"
#include "admin/CfgManagerDlg.h"
#include "admin/DevForm.h"
#include "admin/SettingDevInfoDlg.h"

namespace {

using devsim_test::MainWindowDevsimTest;
using testsupport::WaitFor;

class DeviceAdminDevsimTest : public MainWindowDevsimTest {
protected:
    CSettingDevInfoDlg& Page() { return *dlg_->m_pCfgManagerDlg->DevicePage(); }
};

TEST_F(DeviceAdminDevsimTest, CameraAddedThroughTheFormPlaysOnDoubleClick)
{
    devsim_test::SimDev& cam = StartSim("camera", "127.0.0.2");
    Open();
    AddThroughForm("Form camera", kTypeIpc, "127.0.0.2", cam.VideoPort(), cam.PtzPort());
    ASSERT_NE(Record("Form camera"), nullptr);
    EXPECT_GT(Record("Form camera")->AuxPtzId, 0);
    ASSERT_TRUE(OnLine("Form camera")) << "the device control logged in";
    EXPECT_GE(cam.dev->Stats().logins, 1);

    QTreeWidgetItem* item = TreeItem("Form camera");
    ASSERT_NE(item, nullptr) << "the tree shows the new camera";
    List().OnDblClkTree(item);
    CVideoWnd* pane = Grid().Pane(Grid().m_nSelWnd);
    EXPECT_STREQ(pane->m_DevInfo.DevName, "Form camera");
    EXPECT_TRUE(Playing(pane)) << "frames of the simulated camera reach the pane";
}

TEST_F(DeviceAdminDevsimTest, FourChannelRecorderShowsItsChannels)
{
    devsim_test::SimDev& nvr = StartSim("nvr", "127.0.0.3", 4);
    Open();
    AddThroughForm("Form recorder", kTypeNvr, "127.0.0.3", nvr.VideoPort(), nvr.PtzPort());
    ASSERT_NE(Record("Form recorder"), nullptr);
    ASSERT_TRUE(WaitFor(
        [&] {
            QApplication::processEvents();
            return TreeItem("Channel-4") != nullptr;
        },
        10000))
        << "the recorder's channel list reached the tree";
    for (const char* channel : {"Channel-1", "Channel-2", "Channel-3"})
        EXPECT_NE(TreeItem(channel), nullptr) << channel;
    EXPECT_EQ(TreeItem("Channel-5"), nullptr);
    EXPECT_EQ(Record("Form recorder")->NVRChannels, 4);

    // A channel plays like a camera.
    ASSERT_TRUE(OnLine("Channel-2"));
    List().OnDblClkTree(TreeItem("Channel-2"));
    CVideoWnd* pane = Grid().Pane(Grid().m_nSelWnd);
    EXPECT_EQ(pane->m_DevInfo.CurNVRChannel, 2);
    EXPECT_TRUE(Playing(pane));
}

TEST_F(DeviceAdminDevsimTest, AddressChangedWhilePlayingReopensThePaneOnTheNewAddress)
{
    devsim_test::SimDev& before = StartSim("camera", "127.0.0.2");
    // The same camera after the change: the same ports on another address.
    devsim_test::SimDev& after = StartSim("camera", "127.0.0.4", 0, before.PtzPort(), before.VideoPort());
    Open();
    AddThroughForm("Moving camera", kTypeIpc, "127.0.0.2", before.VideoPort(), before.PtzPort());
    ASSERT_TRUE(OnLine("Moving camera"));
    List().OnDblClkTree(TreeItem("Moving camera"));
    const int paneNo = Grid().m_nSelWnd;
    ASSERT_TRUE(Playing(Grid().Pane(paneNo)));

    // The old address goes away: a picture afterwards comes from the new one.
    before.Stop();
    Page().DisplayDevInfo(Record("Moving camera"));
    DevForm f = Page().ReadForm();
    f.address = "127.0.0.4";
    f.password.clear();   // unchanged
    Page().WriteForm(f);
    Page().OnBnClickedBtnDevModify();
    ASSERT_NE(Record("Moving camera"), nullptr);
    EXPECT_STREQ(Record("Moving camera")->IPAddr, "127.0.0.4");

    CVideoWnd* pane = Grid().Pane(paneNo);
    ASSERT_TRUE(WaitFor(
        [&] {
            QApplication::processEvents();
            return pane->m_bWatching && std::string(pane->m_DevInfo.IPAddr) == "127.0.0.4";
        },
        15000))
        << "the pane reopened on the new address";
    EXPECT_TRUE(Playing(pane));
    EXPECT_GE(after.dev->Stats().logins, 1);
}

}  // namespace
