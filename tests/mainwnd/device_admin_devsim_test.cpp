// The device page in the running client against simulated devices: a camera
// added through the form comes on line and plays on a double click; a
// four-channel recorder shows its channels; a playing camera whose address
// is changed reopens its pane on the new address; a device added under a
// renamed device's old name is a device of its own, and Remove takes only it.
#include <gtest/gtest.h>

#include <QImage>

#include <algorithm>
#include <fstream>
#include <iterator>

#include "MainWindowDevsim.h"
#include "admin/CfgManagerDlg.h"
#include "admin/DevForm.h"
#include "admin/SettingDevInfoDlg.h"
#include "app/ConfigDocument.h"
#include "app/DevInfoFile.h"
#include "emap/MapData.h"
#include "emap/MapDlg.h"
#include "emap/MapManagerDlg.h"
#include "live/ConfigPatrol.h"
#include "live/PatrolInfo.h"
#include "platform/StringTable.h"
#include "record/SettingRecordDlg.h"
#include "tvwall/TVWallDlg.h"
#include "tvwall/TVWallFile.h"
#include "tvwall/TVWallManager.h"

namespace {

using devsim_test::MainWindowDevsimTest;
using testsupport::WaitFor;

std::string ReadBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

int Count(const std::string& text, const std::string& needle)
{
    int n = 0;
    for (auto at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1))
        ++n;
    return n;
}

class DeviceAdminDevsimTest : public MainWindowDevsimTest {
protected:
    CSettingDevInfoDlg& Page() { return *dlg_->m_pCfgManagerDlg->DevicePage(); }

    // The form shows the device; the name typed over, Modify.
    void RenameThroughForm(const char* name, const char* newName)
    {
        ASSERT_NE(Record(name), nullptr);
        Page().DisplayDevInfo(Record(name));
        DevForm f = Page().ReadForm();
        f.name = newName;
        f.password.clear();  // unchanged
        Page().WriteForm(f);
        Page().OnBnClickedBtnDevModify();
        ASSERT_NE(Record(newName), nullptr);
    }
    // The form shows the device; Remove, answered yes.
    void RemoveThroughForm(const DEV_INFO* dev)
    {
        Page().m_confirm = [](const QString&) { return true; };
        Page().DisplayDevInfo(dev);
        Page().OnBnClickedBtnDevDel();
    }

    // What the three files hold.
    struct Files {
        std::string devices, schemes;
        std::vector<std::string> placed;  // names on the maps
    };
    Files Saved()
    {
        FlushDevInfoSave();
        Files f;
        f.devices = ReadBytes(ConfigFilePath("DevInfo.xml"));
        f.schemes = ReadBytes(ConfigFilePath("RecInfo.xml"));
        std::list<MAP_DEV_INFO> devs;
        mapfile::DecodeDevs(ReadBytes(mapfile::MapDevInfoPath()), devs);
        for (const MAP_DEV_INFO& d : devs)
            f.placed.emplace_back(d.szDevName);
        return f;
    }
};

// Rename a recorded, mapped camera; add another camera under its old name
// (a device of its own, with an id of its own); remove the new one: only it
// goes, from the device file, the scheme file and the maps.
TEST_F(DeviceAdminDevsimTest, ACameraAddedUnderARenamedCamerasOldNameIsADeviceOfItsOwn)
{
    devsim_test::SimDev& first = StartSim("camera", "127.0.0.2");
    devsim_test::SimDev& second = StartSim("camera", "127.0.0.4");
    Open();
    AddThroughForm("Cam61", kTypeIpc, "127.0.0.2", first.VideoPort(), first.PtzPort());
    ASSERT_TRUE(OnLine("Cam61"));
    // Recorded: the default scheme holds it. Mapped: placed on a map.
    const std::string picture = ConfigFilePath("floor.png");
    QImage floor(320, 240, QImage::Format_RGB32);
    floor.fill(Qt::darkGray);
    ASSERT_TRUE(floor.save(QString::fromStdString(picture)));
    CMapDlg* map = dlg_->m_pMapManagerDlg->MapView();
    map->AddMap(QStringLiteral("Floor"), QString::fromStdString(picture));
    const QPoint at = map->mapToGlobal(QPoint(60, 40));
    map->PlaceDevice(at.x(), at.y(), Record("Cam61"));
    Files before = Saved();
    ASSERT_NE(before.schemes.find("<DevName DevId=\"Cam61\">Cam61</DevName>"), std::string::npos) << before.schemes;
    ASSERT_EQ(before.placed, std::vector<std::string>{"Cam61"});

    ASSERT_NO_FATAL_FAILURE(RenameThroughForm("Cam61", "CamRenamed"));
    EXPECT_STREQ(Record("CamRenamed")->DevId, "Cam61") << "a renamed device keeps its id";
    AddThroughForm("Cam61", kTypeIpc, "127.0.0.4", second.VideoPort(), second.PtzPort());
    ASSERT_NE(Record("Cam61"), nullptr);
    EXPECT_STREQ(Record("Cam61")->DevId, "Cam61(2)");
    EXPECT_TRUE(OnLine("Cam61"));
    before = Saved();
    EXPECT_EQ(Count(before.devices, "<DevId>Cam61</DevId>"), 1) << before.devices;
    EXPECT_EQ(Count(before.devices, "<DevId>Cam61(2)</DevId>"), 1) << before.devices;
    EXPECT_NE(before.schemes.find("<DevName DevId=\"Cam61\">CamRenamed</DevName>"), std::string::npos)
        << before.schemes;
    EXPECT_NE(before.schemes.find("<DevName DevId=\"Cam61(2)\">Cam61</DevName>"), std::string::npos) << before.schemes;
    EXPECT_EQ(before.placed, std::vector<std::string>{"CamRenamed"});

    // The new camera plays its own picture, not the renamed one's.
    List().OnDblClkTree(TreeItem("Cam61"));
    CVideoWnd* pane = Grid().Pane(Grid().m_nSelWnd);
    EXPECT_STREQ(pane->m_DevInfo.DevId, "Cam61(2)");
    EXPECT_TRUE(Playing(pane));
    EXPECT_STREQ(pane->m_DevInfo.IPAddr, "127.0.0.4");

    RemoveThroughForm(Record("Cam61"));
    EXPECT_EQ(Record("Cam61"), nullptr);
    ASSERT_NE(Record("CamRenamed"), nullptr) << "the renamed camera stays";
    const Files after = Saved();
    EXPECT_EQ(Count(after.devices, "<DevId>Cam61</DevId>"), 1) << after.devices;
    EXPECT_EQ(Count(after.devices, "Cam61(2)"), 0) << after.devices;
    EXPECT_NE(after.devices.find("<DevName>CamRenamed</DevName>"), std::string::npos) << after.devices;
    EXPECT_NE(after.schemes.find("<DevName DevId=\"Cam61\">CamRenamed</DevName>"), std::string::npos) << after.schemes;
    EXPECT_EQ(after.schemes.find("Cam61(2)"), std::string::npos) << after.schemes;
    EXPECT_EQ(after.placed, std::vector<std::string>{"CamRenamed"});
}

// A camera renamed on the device page: the wall monitor an older wall file
// gave it (its source by name, no id) and a tour's point follow it, the wall
// on disk too.
TEST_F(DeviceAdminDevsimTest, ARenamedCamerasWallMonitorAndTourPointFollowIt)
{
    devsim_test::SimDev& cam = StartSim("camera", "127.0.0.2");
    Open();
    AddThroughForm("Cam62", kTypeIpc, "127.0.0.2", cam.VideoPort(), cam.PtzPort());
    CTVWallDlg& wall = *dlg_->m_pTVWallManager->WallDlg();
    MONITOR_INFO monitor;
    monitor.DevName = "Cam62";
    wall.m_model.m_lstMonitor.push_back(monitor);
    PATROL_INFO tour;
    std::snprintf(tour.DecodeName, sizeof tour.DecodeName, "Player-1");
    PATROL_POINT_INFO point{};
    std::snprintf(point.StayTime, sizeof point.StayTime, "10");
    std::snprintf(point.DevName[0], sizeof point.DevName[0], "Cam62");
    tour.lstPoint.push_back(point);
    dlg_->m_pConfigPatrol->m_lstPatrol.push_back(tour);

    ASSERT_NO_FATAL_FAILURE(RenameThroughForm("Cam62", "Gate"));
    ASSERT_EQ(wall.m_model.m_lstMonitor.size(), 1u);
    EXPECT_EQ(wall.m_model.m_lstMonitor[0].DevName, "Gate");
    EXPECT_EQ(wall.m_model.m_lstMonitor[0].DevId, "Cam62");
    ASSERT_TRUE(wall.FlushSaves(5000));
    TVWallModel read;
    LoadTVWallFile(read);
    ASSERT_EQ(read.m_lstMonitor.size(), 1u);
    EXPECT_EQ(read.m_lstMonitor[0].DevName, "Gate");
    EXPECT_STREQ(dlg_->m_pConfigPatrol->m_lstPatrol.back().lstPoint.front().DevName[0], "Gate");
}

// A new recorder under a renamed recorder's old name shows its own four
// channels beside the renamed one's.
TEST_F(DeviceAdminDevsimTest, ARecorderAddedUnderARenamedRecordersOldNameShowsItsFourChannels)
{
    devsim_test::SimDev& a = StartSim("nvr", "127.0.0.3", 4);
    devsim_test::SimDev& b = StartSim("nvr", "127.0.0.5", 4);
    Open();
    auto channels = [](const char* devId) {
        return std::count_if(g_lstDevInfo.begin(), g_lstDevInfo.end(),
                             [&](const DEV_INFO& d) { return std::string(d.DevId) == devId && d.CurNVRChannel > 0; });
    };
    auto shown = [&](const char* node, const char* devId) {
        return WaitFor(
            [&] {
                QApplication::processEvents();
                QTreeWidgetItem* item = TreeItem(node);
                return channels(devId) == 4 && item && item->childCount() == 4;
            },
            10000);
    };
    AddThroughForm("Recorder", kTypeNvr, "127.0.0.3", a.VideoPort(), a.PtzPort());
    ASSERT_TRUE(shown("Recorder", "Recorder"));
    ASSERT_NO_FATAL_FAILURE(RenameThroughForm("Recorder", "Recorder A"));
    AddThroughForm("Recorder", kTypeNvr, "127.0.0.5", b.VideoPort(), b.PtzPort());
    ASSERT_NE(Record("Recorder"), nullptr);
    EXPECT_TRUE(shown("Recorder", "Recorder(2)")) << "the new recorder's channels reached the tree";
    EXPECT_TRUE(shown("Recorder A", "Recorder"));

    // Remove asks about the recorder by the name it shows, and takes it
    // with its channels alone.
    QStringList asked;
    Page().m_confirm = [&](const QString& q) {
        asked << q;
        return true;
    };
    Page().DisplayDevInfo(Record("Recorder"));
    Page().OnBnClickedBtnDevDel();
    ASSERT_EQ(asked.size(), 1);
    EXPECT_EQ(asked[0], LoadStr(39202).arg(QStringLiteral("Recorder")));
    EXPECT_EQ(Record("Recorder"), nullptr);
    EXPECT_EQ(channels("Recorder(2)"), 0);
    EXPECT_TRUE(shown("Recorder A", "Recorder")) << "the renamed recorder keeps its channels";
}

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
