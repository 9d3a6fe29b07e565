// Two simulated four-channel recorders whose channels share their names
// ("Channel-1" to "Channel-4", as every recorder names them), in the running
// client: what the operator does to a channel of the second recorder through
// the tree and the toolbar acts on that channel, never on the first
// recorder's channel of the same name; an alarm on a recorder's channel 2
// shows, marks and blinks channel 2.
#include <QDir>
#include <QLineEdit>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>

#include <cstdio>
#include <ctime>
#include <initializer_list>
#include <map>

#include "CascadeDevsim.h"
#include "admin/CfgManagerDlg.h"
#include "admin/ConfigToolDlg.h"
#include "admin/DevForm.h"
#include "admin/SettingDevInfoDlg.h"
#include "alarm/AlmActDlg.h"
#include "alarm/SearchAlarmDlg.h"
#include "emap/AddMapDlg.h"
#include "emap/MapManagerDlg.h"
#include "app/CtrlId.h"
#include "app/DeviceRegistry.h"
#include "devtree/DevTree.h"
#include "live/ConfigPatrol.h"
#include "live/PatrolInfo.h"
#include "live/VideoToolbarDlg.h"
#include "playback/PlayBackTollBar.h"
#include "playback/SearchRecDlg.h"
#include "mainwnd/PageDlg.h"
#include "platform/StringTable.h"
#include "ptz/PTZDlg.h"
#include "ptz/PTZSubPages.h"
#include "record/SettingRecordDlg.h"
#include "tvwall/TVWallDlg.h"
#include "tvwall/TVWallManager.h"
#include "tvwall/TVWallModel.h"
#include "support/FfprobeFile.h"
#include "ui/ResMsgDlg.h"

namespace {

using namespace cascade_test;
using testsupport::DecodedFrames;
using testsupport::WaitFor;

std::string Today()
{
    const std::time_t now = std::time(nullptr);
    std::tm day{};
    localtime_r(&now, &day);
    char text[40];
    std::snprintf(text, sizeof text, "%04d%02d%02d", day.tm_year + 1900, day.tm_mon + 1, day.tm_mday);
    return text;
}

// A pane tour of one channel a point, each point shown for five seconds.
PATROL_INFO PaneTour(const char* pane, std::initializer_list<const char*> points)
{
    PATROL_INFO tour;
    std::snprintf(tour.DecodeName, sizeof tour.DecodeName, "%s", pane);
    for (const char* point : points) {
        PATROL_POINT_INFO p{};
        std::snprintf(p.DevName[0], sizeof p.DevName[0], "%s", point);
        std::snprintf(p.StayTime, sizeof p.StayTime, "5");
        tour.lstPoint.push_back(p);
    }
    return tour;
}

class ChannelIdentityTest : public CascadeDevsimTest {
protected:
    void SetUp() override
    {
        CascadeDevsimTest::SetUp();
        g_nDefDisplayMode = 9;
    }

    // Both recorders added through the device form, every channel on line.
    void OpenWithTwoRecorders()
    {
        first_ = &StartSim("nvr", "127.0.79.1", 4);
        second_ = &StartSim("nvr", "127.0.79.2", 4);
        OpenClient();
        AddThroughForm("NVR1", kTypeNvr, "127.0.79.1", first_->VideoPort(), first_->PtzPort());
        AddThroughForm("NVR2", kTypeNvr, "127.0.79.2", second_->VideoPort(), second_->PtzPort());
        ASSERT_TRUE(WaitFor(
            [&] {
                QApplication::processEvents();
                for (const char* recorder : {"NVR1", "NVR2"})
                    for (int n = 1; n <= 4; ++n) {
                        const DEV_INFO* d = Channel(recorder, n);
                        if (!d || d->Online != 1 || !ChannelItem(recorder, n))
                            return false;
                    }
                return true;
            },
            20000))
            << "both recorders' channels on line and in the tree";
    }

    static DEV_INFO* Channel(const char* recorder, int n) { return DeviceRegistry::Shared().FindChannel(recorder, n); }

    // The tree's leaf of a recorder's channel (every recorder has a
    // "Channel-n").
    QTreeWidgetItem* ChannelItem(const char* recorder, int n)
    {
        const QString name = QStringLiteral("Channel-%1").arg(n);
        for (QTreeWidgetItem* it : List().Tree()->findItems(name, Qt::MatchExactly | Qt::MatchRecursive))
            if (const DEV_INFO* d = TreeItemDev(it); d && std::strcmp(d->DevId, recorder) == 0)
                return it;
        return nullptr;
    }

    // A double click on the channel's leaf; the pane that plays it.
    CVideoWnd* PlayFromTree(const char* recorder, int n)
    {
        List().OnDblClkTree(ChannelItem(recorder, n));
        CVideoWnd* pane = Grid().Pane(Grid().m_nSelWnd);
        EXPECT_STREQ(pane->m_DevInfo.DevId, recorder);
        EXPECT_EQ(pane->m_DevInfo.CurNVRChannel, n);
        EXPECT_TRUE(Playing(pane)) << recorder << " channel " << n;
        return pane;
    }

    static bool Streaming(const DEV_INFO* d) { return d && (d->MainStreamId != 0 || d->SubStreamId != 0); }

    CVideoToolbarDlg& Bar() { return *dlg_->m_pVideoToolbarDlg; }

    devsim_test::SimDev* first_ = nullptr;
    devsim_test::SimDev* second_ = nullptr;
};

TEST_F(ChannelIdentityTest, TheToolbarActsOnTheSecondRecordersChannelOnly)
{
    OpenWithTwoRecorders();
    for (int n = 1; n <= 4; ++n) {
        SCOPED_TRACE("channel " + std::to_string(n));
        CVideoWnd* a = PlayFromTree("NVR1", n);
        // The second recorder's channel plays in the next pane, selected.
        CVideoWnd* b = PlayFromTree("NVR2", n);
        ASSERT_NE(a, b);

        // Sound on and off.
        Bar().OnButton(CVideoToolbarDlg::kSound);
        EXPECT_EQ(b->m_bSound, 1);
        EXPECT_EQ(a->m_bSound, 0);
        Bar().OnButton(CVideoToolbarDlg::kSound);
        EXPECT_EQ(b->m_bSound, 0);

        // A preset set from the PTZ panel reaches the second recorder's camera.
        dlg_->m_pPTZDlg->m_pPresetDlg->OnBnClickedAdd();
        EXPECT_TRUE(WaitFor([&] { return second_->Camera(n)->Presets().size() == 1; }, 8000));
        for (int k = 1; k <= 4; ++k)
            EXPECT_TRUE(first_->Camera(k)->Presets().empty()) << "the first recorder's channel " << k;

        // A snapshot carries the recorder in its name.
        const QString pictures = QString::fromStdString(GetAppDir() + "Picture");
        const QString stem = QStringLiteral("NVR2-Channel-%1").arg(n);
        Bar().OnButton(CVideoToolbarDlg::kCapture);
        EXPECT_FALSE(QDir(pictures).entryList({stem + "*"}, QDir::Files).isEmpty()) << stem.toStdString();

        // A manual recording in the recorder's own folder, of this channel.
        Bar().OnButton(CVideoToolbarDlg::kManualRecord);
        ASSERT_EQ(b->m_bManualRec, 1);
        const std::string folder = GetAppDir() + "Video/" + stem.toStdString() + "/" + Today() + "/";
        EXPECT_STREQ(b->m_szManualRecPath, folder.c_str());
        EXPECT_TRUE(Channel("NVR2", n)->MainStream->m_bManualRec || Channel("NVR2", n)->SubStream->m_bManualRec);
        EXPECT_FALSE(Channel("NVR1", n)->MainStream->m_bManualRec || Channel("NVR1", n)->SubStream->m_bManualRec);
        WaitFor(
            [] {
                QApplication::processEvents();
                return false;
            },
            2500);

        // "Stop" ends the recording, closes the channel's stream and leaves
        // the first recorder's channel playing.
        Bar().OnButton(CVideoToolbarDlg::kStop);
        EXPECT_EQ(b->m_bWatching, 0);
        EXPECT_EQ(b->m_bManualRec, 0);
        EXPECT_FALSE(Streaming(Channel("NVR2", n)));
        EXPECT_EQ(Channel("NVR2", n)->Watching, 0);
        EXPECT_EQ(a->m_bWatching, 1);
        EXPECT_TRUE(Streaming(Channel("NVR1", n)));
        const QStringList files = QDir(QString::fromStdString(folder)).entryList({"*.avi"}, QDir::Files);
        ASSERT_EQ(files.size(), 1) << folder;
        EXPECT_GT(DecodedFrames(folder + files.front().toStdString()), 10);
    }

    // "Stop All" stops every pane, both recorders' alike.
    for (int n = 1; n <= 4; ++n)
        PlayFromTree("NVR2", n);
    Bar().OnButton(CVideoToolbarDlg::kStopAll);
    dlg_->m_pResMsgDlg->OnClickOk();
    for (int i = 0; i < CVideoManagerDlg::kPaneCount; ++i)
        EXPECT_EQ(Grid().Pane(i)->m_bWatching, 0) << "pane " << i;
    for (const char* recorder : {"NVR1", "NVR2"})
        for (int n = 1; n <= 4; ++n)
            EXPECT_FALSE(Streaming(Channel(recorder, n))) << recorder << " channel " << n;
}

// A tour through both recorders' channel 3: "Stop" on its pane, while it
// shows the second recorder's, ends the tour and closes that channel.
TEST_F(ChannelIdentityTest, ATourThroughBothChannelThreesStopsOnStop)
{
    OpenWithTwoRecorders();
    const PATROL_INFO tour = PaneTour("Player-1", {"127.0.79.1:Channel-3", "127.0.79.2:Channel-3"});
    dlg_->m_pConfigPatrol->m_lstPatrol.push_back(tour);
    Bar().OnButton(CVideoToolbarDlg::kPatrol);
    ASSERT_TRUE(Grid().IsPatrolRunning(0));
    CVideoWnd* pane = Grid().Pane(0);
    ASSERT_TRUE(WaitFor(
        [&] {
            QApplication::processEvents();
            return pane->m_bWatching && std::strcmp(pane->m_DevInfo.DevId, "NVR2") == 0;
        },
        20000))
        << "the tour reached the second recorder's channel 3";
    EXPECT_EQ(pane->m_DevInfo.CurNVRChannel, 3);
    ASSERT_TRUE(Playing(pane));

    Grid().SelectPane(0);
    Bar().OnButton(CVideoToolbarDlg::kStop);
    EXPECT_FALSE(Grid().IsPatrolRunning(0));
    EXPECT_EQ(pane->m_bWatching, 0);
    EXPECT_FALSE(Streaming(Channel("NVR2", 3)));
    EXPECT_FALSE(Streaming(Channel("NVR1", 3)));
}

// Tours name a recorder's channel by the recorder's address. The second
// recorder moved to another address on the device page: its channel's
// points in a pane tour and a decoder tour follow it (in the file too), and
// the first recorder's stay.
TEST_F(ChannelIdentityTest, ToursFollowARecorderMovedToAnotherAddress)
{
    OpenWithTwoRecorders();
    devsim_test::SimDev& moved = StartSim("nvr", "127.0.79.3", 4);
    PATROL_INFO paneTour = PaneTour("Player-1", {"127.0.79.2:Channel-3", "127.0.79.1:Channel-3"});
    PATROL_INFO decoderTour;
    std::snprintf(decoderTour.DecodeName, sizeof decoderTour.DecodeName, "Decoder");
    PATROL_POINT_INFO wall{};
    std::snprintf(wall.DispMode, sizeof wall.DispMode, "1");
    std::snprintf(wall.StayTime, sizeof wall.StayTime, "10");
    std::snprintf(wall.DevName[0], sizeof wall.DevName[0], "127.0.79.2:Channel-3:SubStream");
    std::snprintf(wall.DevName[1], sizeof wall.DevName[1], "127.0.79.1:Channel-3:MainStream");
    decoderTour.lstPoint.push_back(wall);
    CConfigPatrol& tours = *dlg_->m_pConfigPatrol;
    for (const PATROL_INFO* t : {&paneTour, &decoderTour}) {
        tours.m_lstPatrol.push_back(*t);
        PatrolSaveJob job;
        job.name = t->DecodeName;
        job.tour = std::make_unique<PATROL_INFO>(*t);
        job.all = tours.m_lstPatrol;
        ASSERT_EQ(WritePatrolFile(job), kPatrolSaved);
    }

    dlg_->m_pPageDlg->OnBnClickedConfig();
    CCfgManagerDlg& cfg = *dlg_->m_pCfgManagerDlg;
    cfg.ToolBar()->OnBnClickedBtnDevice();
    CSettingDevInfoDlg& page = *cfg.DevicePage();
    page.DisplayDevInfo(Record("NVR2"));
    DevForm f = page.ReadForm();
    f.address = "127.0.79.3";
    f.videoPort = std::to_string(moved.VideoPort());
    f.ptzPort = std::to_string(moved.PtzPort());
    f.password = kPassword;
    page.WriteForm(f);
    page.OnBnClickedBtnDevModify();
    ASSERT_STREQ(Record("NVR2")->IPAddr, "127.0.79.3");
    ASSERT_TRUE(tours.FlushSaves(5000));

    auto texts = [](const std::list<PATROL_INFO>& list) {
        std::vector<std::string> out;
        for (const PATROL_INFO& t : list)
            for (const PATROL_POINT_INFO& p : t.lstPoint)
                for (const auto& text : p.DevName)
                    if (text[0])
                        out.push_back(std::string(t.DecodeName) + " " + text);
        return out;
    };
    const std::vector<std::string> want{"Player-1 127.0.79.3:Channel-3", "Player-1 127.0.79.1:Channel-3",
                                        "Decoder 127.0.79.3:Channel-3:SubStream",
                                        "Decoder 127.0.79.1:Channel-3:MainStream"};
    EXPECT_EQ(texts(tours.m_lstPatrol), want);
    std::list<PATROL_INFO> saved;
    ASSERT_EQ(LoadPatrolFile(saved), 0);
    EXPECT_EQ(texts(saved), want);
}

TEST_F(ChannelIdentityTest, AnAlarmOnChannelTwoShowsAndMarksChannelTwo)
{
    OpenWithTwoRecorders();
    // The record scheduler, which motion marks are for.
    dlg_->OnTimer(TIMER_START_RECORD);
    ASSERT_NE(dlg_->m_pRecSchemeManager, nullptr);
    Bar().OnButton(CVideoToolbarDlg::kLinkage);
    second_->control->RaiseAlarm(0, kAlarmMotion, 2);
    CAlmActDlg* popup = dlg_->m_pAlmActDlg;
    ASSERT_NE(popup, nullptr);
    ASSERT_TRUE(WaitFor(
        [&] {
            QApplication::processEvents();
            return popup->isVisible() && popup->Pane()->m_bWatching;
        },
        10000));
    EXPECT_STREQ(popup->Pane()->m_DevInfo.DevId, "NVR2");
    EXPECT_EQ(popup->Pane()->m_DevInfo.CurNVRChannel, 2);
    EXPECT_EQ(popup->List()->GetItemText(0, 0), "NVR2-Channel-2") << "the row names the recorder";
    for (const char* recorder : {"NVR1", "NVR2"})
        for (int n = 0; n <= 4; ++n) {
            const DEV_INFO* d = DeviceRegistry::Shared().FindChannel(recorder, n);
            ASSERT_NE(d, nullptr);
            const bool alarmed = std::string(recorder) == "NVR2" && n == 2;
            EXPECT_EQ(d->MotionState, alarmed ? kAlarmMotion : 0) << recorder << " channel " << n;
            EXPECT_EQ(d->Alarming, alarmed ? 1 : 0) << recorder << " channel " << n;
        }
    // The tree blinks the second recorder's Channel-2 alone.
    const DEV_INFO* alarmed = Channel("NVR2", 2);
    int shown = 0;
    for (int step = 0; step < 2; ++step) {
        dlg_->OnTimer(TIMER_ALARM_BLINK);
        shown += alarmed->AlarmBlinkOn;
        EXPECT_EQ(TreeItemImage(ChannelItem("NVR2", 2)) == kImgAlarm, alarmed->AlarmBlinkOn == 1) << step;
        EXPECT_NE(TreeItemImage(ChannelItem("NVR1", 2)), kImgAlarm) << step;
    }
    EXPECT_EQ(shown, 1);
    popup->OnClose();
}

// The record strategy page with a scheme for each recorder's Channel-2 at
// the same hours: no conflict between the two channels, a conflict with the
// same channel; Modify and Delete of the second recorder's scheme stop the
// recording of that recorder's channel alone.
TEST_F(ChannelIdentityTest, StrategiesOfTwoRecordersChannelTwoAreTwoChannels)
{
    OpenWithTwoRecorders();
    // Neither Channel-2 in any scheme yet (the default one takes them all).
    {
        std::lock_guard<CCriticalSection> lock(g_csConfig);
        for (REC_SCHEME_INFO* s : g_lstRecSchemeInfo)
            s->lstDevInfo.remove_if([](const DEV_INFO& c) { return DeviceRegistry::ChannelOf(c) == 2; });
    }
    dlg_->m_pPageDlg->OnBnClickedConfig();
    dlg_->m_pCfgManagerDlg->ToolBar()->OnBnClickedBtnRecord();
    CSettingRecordDlg& page = *dlg_->m_pCfgManagerDlg->RecordPage();
    const QString storage = QString::fromStdString(GetAppDir() + "records");
    ASSERT_TRUE(QDir().mkpath(storage));
    page.m_fnChooseFolder = [&](QWidget*, const QString&) { return storage; };
    auto said = [&] {
        const QString t = page.m_pMsgDlg->isVisible() ? page.m_pMsgDlg->Text() : QString();
        page.m_pMsgDlg->OnClickOk();
        return t;
    };
    // A new switched-on scheme, every day all day, of one recorder's Channel-2.
    auto add = [&](const char* name, const char* recorder) {
        page.m_editName->setText(name);
        page.OnBnClickedBtnBrowse(1);
        page.m_cmbEnable->setCurrentIndex(1);
        page.m_chkRow[0]->setChecked(true);
        page.m_cmbDay[0]->setCurrentIndex(7);
        QTreeWidgetItem* chosen = TreeRoot(page.m_treeScheme);
        while (chosen && chosen->childCount() > 0)
            delete chosen->takeChild(0);
        QTreeWidgetItem* devices = TreeRoot(page.m_treeDev);
        for (int i = 0; i < devices->childCount(); ++i) {
            const DEV_INFO* d = TreeItemDev(devices->child(i));
            const bool wanted = d && std::strcmp(d->DevId, recorder) == 0 && d->CurNVRChannel == 2;
            devices->child(i)->setCheckState(0, wanted ? Qt::Checked : Qt::Unchecked);
        }
        page.OnBnClickedBtnAddDev();
        page.OnBnClickedBtnAddScheme();
        return said();
    };
    struct Case {
        const char* name;
        const char* recorder;
        QString answer;
    };
    const Case cases[] = {
        {"First", "NVR1", LoadStr(791)},
        {"Second", "NVR2", LoadStr(791)},
        {"Again", "NVR1", "Channel-2 " + LoadStr(784)},
    };
    for (const Case& c : cases)
        EXPECT_EQ(add(c.name, c.recorder).toStdString(), c.answer.toStdString()) << c.name;
    REC_SCHEME_INFO* second = nullptr;
    for (REC_SCHEME_INFO* s : g_lstRecSchemeInfo)
        if (std::strcmp(s->SchemeName, "Second") == 0)
            second = s;
    ASSERT_NE(second, nullptr);
    ASSERT_EQ(second->lstDevInfo.size(), 1u);

    // Both channels record.
    dlg_->OnTimer(TIMER_START_RECORD);
    auto recording = [&](const char* recorder) {
        const DEV_INFO* d = Channel(recorder, 2);
        return d->Recording == 1 && ((d->MainStream && d->MainStream->m_bScheduleRec) ||
                                     (d->SubStream && d->SubStream->m_bScheduleRec));
    };
    auto bothRecord = [&] {
        return WaitFor(
            [&] {
                QApplication::processEvents();
                return recording("NVR1") && recording("NVR2");
            },
            20000);
    };
    ASSERT_TRUE(bothRecord());

    // Modify, then Delete, of the second recorder's scheme.
    page.ShowScheme(second);
    page.OnBnClickedBtnModify();
    EXPECT_EQ(said(), LoadStr(785));
    EXPECT_FALSE(recording("NVR2")) << "Modify stops the scheme's channel";
    EXPECT_TRUE(recording("NVR1"));
    ASSERT_TRUE(bothRecord()) << "the scheduler starts it again";
    page.OnBnClickedBtnDelScheme();
    EXPECT_EQ(said(), LoadStr(793));
    EXPECT_FALSE(recording("NVR2")) << "Delete stops the scheme's channel";
    EXPECT_TRUE(recording("NVR1"));
    for (REC_SCHEME_INFO* s : g_lstRecSchemeInfo)
        s->OnOff = 0;
}

// This client as the parent of a child whose recorder's channels carry
// names of their own: a double click asks for the channel the item stands
// for, by its place after the recorder in the child's list.
TEST_F(ChannelIdentityTest, AParentPlaysAChildRecordersChannelsWhateverTheirNames)
{
    const int showChannels = g_bShowChannels;
    g_bShowChannels = 1;
    ChildNode child;
    const char* mac = "02-00-00-00-79-01";
    auto recorderItem = [&](const char* name, int index) {
        VSS_DEV_ITEM it = CameraItem("10.79.0.5", name, mac);
        it.nKind = DEV_TYPE_NVR;
        it.nIndex = index;
        return it;
    };
    child.devices = {recorderItem("Channel mall", 1), recorderItem("Gate", 2), recorderItem("Lobby", 3)};
    ASSERT_TRUE(child.Start());
    OpenUnderChild(child);
    ASSERT_TRUE(WaitFor(
        [&] {
            child.AnswerLists();
            QApplication::processEvents();
            return TreeItem("Lobby") != nullptr;
        },
        20000));
    for (const auto& [name, channel] : {std::pair<const char*, int>{"Lobby", 2}, {"Gate", 1}}) {
        SCOPED_TRACE(name);
        const size_t asked = child.seen.videoRequests().size();
        List().OnDblClkTree(TreeItem(name));
        ASSERT_TRUE(WaitFor([&] { return child.seen.videoRequests().size() == asked + 1; }, 10000));
        const auto [request, conn] = child.seen.videoRequests().back();
        EXPECT_EQ(request.nChannel, channel);
        EXPECT_EQ(std::string(request.szKey), std::string(mac) + ":10.79.0.5");
        const media::VideoParams v = CifH264();
        const VX_HANDLE video =
            child.node.RspDeviceVideo(0, request.szKey, request.nStream, request.nChannel, conn, &v, nullptr);
        ASSERT_TRUE(WaitFor(
            [&] {
                QApplication::processEvents();
                return PlatformPane(name) >= 0;
            },
            10000))
            << "the answer found the item it was asked for";
        Grid().StopWatch(PlatformPane(name), 1);
        child.node.CloseDeviceVideo(video);
    }
    g_bShowChannels = showChannels;
    child.node.Release();
}

// A child with two recorders, each with its "Channel-1": both play, and a
// click on either's leaf selects the pane of that recorder's channel.
TEST_F(ChannelIdentityTest, AClickOnAChildRecordersChannelSelectsItsOwnPane)
{
    ChildNode child;
    const char* mac = "02-00-00-00-79-02";
    auto item = [&](const char* address, const char* name, int index) {
        VSS_DEV_ITEM it = CameraItem(address, name, mac);
        it.nKind = DEV_TYPE_NVR;
        it.nIndex = index;
        return it;
    };
    child.devices = {item("10.79.0.7", "Left", 1), item("10.79.0.7", "Channel-1", 2), item("10.79.0.8", "Right", 3),
                     item("10.79.0.8", "Channel-1", 4)};
    ASSERT_TRUE(child.Start());
    OpenUnderChild(child);
    auto leaf = [&](const char* address) -> QTreeWidgetItem* {
        for (QTreeWidgetItem* it : List().Tree()->findItems("Channel-1", Qt::MatchExactly | Qt::MatchRecursive))
            if (const VSS_KEPT_ITEM* k = TreeItemVss(it); k && std::strcmp(k->Item.szAddress, address) == 0)
                return it;
        return nullptr;
    };
    ASSERT_TRUE(WaitFor(
        [&] {
            child.AnswerLists();
            QApplication::processEvents();
            return leaf("10.79.0.7") && leaf("10.79.0.8");
        },
        20000));
    std::vector<VX_HANDLE> videos;
    std::map<std::string, int> paneOf;
    for (const char* address : {"10.79.0.7", "10.79.0.8"}) {
        const size_t asked = child.seen.videoRequests().size();
        List().OnDblClkTree(leaf(address));
        ASSERT_TRUE(WaitFor([&] { return child.seen.videoRequests().size() == asked + 1; }, 10000));
        const auto [request, conn] = child.seen.videoRequests().back();
        EXPECT_EQ(request.nChannel, 1);
        const media::VideoParams v = CifH264();
        videos.push_back(
            child.node.RspDeviceVideo(0, request.szKey, request.nStream, request.nChannel, conn, &v, nullptr));
        ASSERT_TRUE(WaitFor(
            [&] {
                QApplication::processEvents();
                const CVideoWnd* p = Grid().Pane(Grid().m_nSelWnd);
                return p->m_bVssWatch && std::strcmp(p->m_VssItem.Item.szAddress, address) == 0;
            },
            10000));
        paneOf[address] = Grid().m_nSelWnd;
    }
    ASSERT_NE(paneOf["10.79.0.7"], paneOf["10.79.0.8"]);
    for (const char* address : {"10.79.0.7", "10.79.0.8", "10.79.0.7"}) {
        List().OnClickTree(leaf(address));
        EXPECT_EQ(Grid().m_nSelWnd, paneOf[address]) << address;
    }
    for (VX_HANDLE v : videos)
        child.node.CloseDeviceVideo(v);
    child.node.Release();
}

// This client as the child: a parent asks for a recorder's channel by its
// number, whatever the channel is called here, for its video and its PTZ.
TEST_F(ChannelIdentityTest, AChildRelaysARenamedRecorderChannelByItsNumber)
{
    OpenWithTwoRecorders();
    // A name of the operator's own in place of "Channel-2".
    std::snprintf(Channel("NVR2", 2)->DevName, sizeof Channel("NVR2", 2)->DevName, "Gate");
    vx::Node parent;
    NodeWindow seen;
    const VX_HANDLE h = ForwardToParent(parent, seen);
    ASSERT_NE(0, h);
    const std::string key = KeyOf("127.0.79.2");
    parent.InviteDeviceVideo(h, key.c_str(), 0, 2);
    ASSERT_TRUE(WaitFor(
        [&] {
            QApplication::processEvents();
            return !seen.videoAnswers().empty();
        },
        15000));
    EXPECT_EQ(seen.videoAnswers().back().second, vxproto::kVideoOk);
    EXPECT_TRUE(Streaming(Channel("NVR2", 2))) << "the renamed channel's stream is relayed";
    EXPECT_FALSE(Streaming(Channel("NVR1", 2)));
    EXPECT_FALSE(Streaming(Channel("NVR2", 0)));

    // The parent's preset reaches that channel of that recorder.
    VX_PTZ_REQUEST p{};
    std::snprintf(p.szKey, sizeof p.szKey, "%s", key.c_str());
    p.nChannel = 2;
    std::snprintf(p.preset.szPreset, sizeof p.preset.szPreset, "5");
    p.preset.nMode = 1;
    parent.SendPtz(h, vxproto::kPtzPreset, p);
    EXPECT_TRUE(WaitFor(
        [&] {
            QApplication::processEvents();
            return second_->Camera(2)->Presets().count(5) == 1;
        },
        10000));
    for (int n = 1; n <= 4; ++n) {
        EXPECT_TRUE(first_->Camera(n)->Presets().empty()) << n;
        if (n != 2) {
            EXPECT_TRUE(second_->Camera(n)->Presets().empty()) << n;
        }
    }
    parent.Release();
}

// The e-map with both recorders' Channel-2 dragged onto one map from the
// tree: two icons, a click on each plays its own recorder's channel, and an
// alarm on the second recorder's Channel-2 blinks that icon alone.
TEST_F(ChannelIdentityTest, BothChannelTwosOnOneMapAreTwoIconsEachWithItsOwnPicture)
{
    const char* bin = std::getenv("QJ_TEST_BINARY_DIR");
    ASSERT_NE(bin, nullptr);
    fs::create_directories(appDir_ / "MapData");
    for (const char* icon : {"Point.png", "camera.png", "camera_alarm.png"})
        fs::copy_file(fs::path(bin) / "bin/MapData" / icon, appDir_ / "MapData" / icon);
    QImage plan(1200, 900, QImage::Format_RGB32);
    plan.fill(QColor(200, 215, 190));
    const QString picture = QString::fromStdString((appDir_ / "site.jpg").string());
    ASSERT_TRUE(plan.save(picture, "JPG"));
    OpenWithTwoRecorders();
    Bar().OnButton(CVideoToolbarDlg::kLinkage);

    dlg_->m_pPageDlg->OnBnClickedMap();
    ASSERT_EQ(g_nCurPage, 5);
    CMapDlg* view = dlg_->m_pMapManagerDlg->MapView();
    // Add Map from the map's own menu, through its dialog.
    view->m_fnTrackMenu = [](const std::vector<MapMenuItem>&, QPoint) { return int(CMapDlg::kAddMap); };
    view->OnRButtonDown({20, 20}, view->mapToGlobal(QPoint(20, 20)));
    CAddMapDlg* add = view->AddMapDlg();
    ASSERT_TRUE(add->isVisible());
    add->NameEdit()->setText(QStringLiteral("Site"));
    add->m_fnChooseFile = [picture](QWidget*) { return picture; };
    add->OnBrowse();
    add->OnAdd();
    ASSERT_STREQ(view->CurMap(), "Site");

    // Both Channel-2 leaves dragged from the tree's device view onto the map.
    List().OnBnClickedGroupView();
    const QPoint spots[] = {{200, 200}, {500, 200}};
    const char* recorders[] = {"NVR1", "NVR2"};
    for (int i = 0; i < 2; ++i) {
        ASSERT_TRUE(List().OnBeginDrag(ChannelItem(recorders[i], 2))) << recorders[i];
        List().OnLButtonUp(view->mapToGlobal(spots[i]), view);
    }
    ASSERT_EQ(view->m_lstMapDevInfo.size(), 2u) << "two icons";
    EXPECT_NE(view->grab().toImage().pixel(spots[0]), view->grab().toImage().pixel(spots[0] + QPoint(40, 0)));

    // A click on each icon plays its own recorder's channel in the pop-up.
    CMapVideodlg* popup = view->VideoDlg();
    for (int i : {0, 1, 0}) {
        SCOPED_TRACE(recorders[i]);
        view->OnLButtonDown(spots[i] + QPoint(2, -2));
        ASSERT_TRUE(popup->isVisible());
        const DEV_INFO& shown = popup->Pane()->m_DevInfo;
        EXPECT_STREQ(shown.DevId, recorders[i]);
        EXPECT_EQ(shown.CurNVRChannel, 2);
        EXPECT_EQ(shown.VideoPort, (i == 0 ? first_ : second_)->VideoPort());
        EXPECT_TRUE(Playing(popup->Pane()));
    }
    popup->OnClose();

    // An alarm on the second recorder's Channel-2 blinks its icon only.
    second_->control->RaiseAlarm(0, kAlarmMotion, 2);
    ASSERT_TRUE(WaitFor(
        [&] {
            QApplication::processEvents();
            return Channel("NVR2", 2)->Alarming == 1;
        },
        10000));
    const MAP_DEV_INFO* a = view->Model().FindPlacement(*Channel("NVR1", 2));
    const MAP_DEV_INFO* b = view->Model().FindPlacement(*Channel("NVR2", 2));
    ASSERT_TRUE(a && b && a != b);
    int shown = 0;
    for (int step = 0; step < 2; ++step) {
        dlg_->OnTimer(TIMER_ALARM_BLINK);
        shown += b->nAlarm;
        EXPECT_EQ(b->nAlarm, Channel("NVR2", 2)->AlarmBlinkOn) << step;
        EXPECT_EQ(a->nAlarm, 0) << step;
        if (b->nAlarm) {
            const QRgb mark = view->grab().toImage().pixel(spots[1]);
            EXPECT_GT(qRed(mark), 180);
            EXPECT_LT(qGreen(mark), 100);
        }
    }
    EXPECT_EQ(shown, 1);
}

// Recorder "Store" renamed "StoreRen" on the device page, then a new
// recorder added as "Store" (its id "Store(2)"): the alarm rows, the alarm
// query, the record query's device field, ruler rows and export panel, the
// tour editor's tree and a wall monitor name each recorder by its current
// name, with "-" before the channel; the files keep the ids.
TEST_F(ChannelIdentityTest, ARenamedRecorderAndANewOneUnderItsOldNameReadByTheirCurrentNames)
{
    devsim_test::SimDev& renamed = StartSim("nvr", "127.0.79.4", 4);
    devsim_test::SimDev& fresh = StartSim("nvr", "127.0.79.5", 4);
    devsim_test::SimDev& decoder = StartSim("decoder", "127.0.79.6");
    OpenClient();
    AddThroughForm("Store", kTypeNvr, "127.0.79.4", renamed.VideoPort(), renamed.PtzPort());
    ASSERT_TRUE(WaitFor(
        [&] {
            QApplication::processEvents();
            return Channel("Store", 2) && Channel("Store", 2)->Online == 1;
        },
        20000));

    // The rename, through the device page's Modify.
    dlg_->m_pPageDlg->OnBnClickedConfig();
    CCfgManagerDlg& cfg = *dlg_->m_pCfgManagerDlg;
    cfg.ToolBar()->OnBnClickedBtnDevice();
    CSettingDevInfoDlg& devices = *cfg.DevicePage();
    devices.DisplayDevInfo(Record("Store"));
    DevForm f = devices.ReadForm();
    f.name = "StoreRen";
    devices.WriteForm(f);
    devices.OnBnClickedBtnDevModify();
    ASSERT_STREQ(Channel("Store", 0)->DevName, "StoreRen");

    AddThroughForm("Store", kTypeNvr, "127.0.79.5", fresh.VideoPort(), fresh.PtzPort());
    AddThroughForm("Wall", kTypeDecoder, "127.0.79.6", decoder.VideoPort(), decoder.PtzPort());
    ASSERT_TRUE(WaitFor(
        [&] {
            QApplication::processEvents();
            return Channel("Store(2)", 2) && Channel("Store(2)", 2)->Online == 1 && ChannelItem("Store(2)", 2) &&
                   Record("Wall") && Record("Wall")->Online == 1;
        },
        20000))
        << "the new recorder under the old name, and the decoder, on line";
    const std::string oldLabel = "StoreRen-Channel-2", newLabel = "Store-Channel-2";

    // The alarm rows: a motion alarm on each Channel-2, newest first.
    dlg_->m_pPageDlg->OnBnClickedLive();
    CReportCtrl* rows = dlg_->m_pAlarmListDlg->List();
    auto alarmRow = [&](devsim_test::SimDev& sim, const std::string& label) {
        sim.control->RaiseAlarm(0, kAlarmMotion, 2);
        return WaitFor(
            [&] {
                QApplication::processEvents();
                return rows->GetItemCount() > 0 && rows->GetItemText(0, 0).toStdString() == label;
            },
            10000);
    };
    EXPECT_TRUE(alarmRow(renamed, oldLabel)) << rows->GetItemText(0, 0).toStdString();
    EXPECT_TRUE(alarmRow(fresh, newLabel)) << rows->GetItemText(0, 0).toStdString();

    // The alarm query: each Channel-2 clicked in the tree, Query.
    ASSERT_TRUE(dlg_->m_pAlarmListDlg->StopLogWriter(5000));
    dlg_->m_pPageDlg->OnBnClickedAlarmQuery();
    CSearchAlarmDlg* query = dlg_->m_pSearchAlarmDlg;
    query->AllBox()->click();
    auto* queryButton = dynamic_cast<QAbstractButton*>(FindChildCtrl(query, 1218));
    ASSERT_NE(queryButton, nullptr);
    const struct {
        const char* id;
        std::string label;
    } recorders[] = {{"Store", oldLabel}, {"Store(2)", newLabel}};
    for (const auto& r : recorders) {
        SCOPED_TRACE(r.id);
        List().OnClickTree(ChannelItem(r.id, 2));
        EXPECT_EQ(query->Key(), std::string(r.id) + "-Channel-2") << "the file keeps the id";
        EXPECT_EQ(static_cast<QLabel*>(query->KeyLabel())->text().toStdString(), r.label);
        queryButton->click();
        ASSERT_TRUE(WaitFor(
            [&] {
                QApplication::processEvents();
                return !query->Searching();
            },
            10000));
        query->MsgDlg()->OnClickOk();
        ASSERT_EQ(query->List()->GetItemCount(), 1);
        EXPECT_EQ(query->List()->GetItemText(0, 0).toStdString(), r.label);
    }

    // The record query by time: the device field, the ruler rows and the
    // export panel.
    dlg_->m_pPageDlg->OnBnClickedRecordQuery();
    CSearchRecDlg& records = *dlg_->m_pSearchRecDlg;
    for (const auto& r : recorders) {
        List().OnClickTree(ChannelItem(r.id, 2));
        EXPECT_EQ(records.DeviceText().toStdString(), r.label) << r.id;
    }
    records.OnBnClickedBtnTimePlayback();
    for (int k = 0; k < 2; ++k) {
        SCOPED_TRACE(recorders[k].id);
        List().OnClickTree(ChannelItem(recorders[k].id, 2));
        EXPECT_EQ(records.ExportDeviceText().toStdString(), recorders[k].label);
        EXPECT_TRUE(WaitFor(
            [&] {
                QApplication::processEvents();
                return records.TimeBar()->HasRow(k) && records.TimeBar()->RowName(k) == recorders[k].label;
            },
            15000))
            << records.TimeBar()->RowName(k);
    }

    // The tour editor's tree names the recorders by their names.
    QTreeWidget tourTree;
    GetDevTree()->BuildTourDevTree(&tourTree);
    QStringList tops;
    for (int i = 0; i < TreeRoot(&tourTree)->childCount(); ++i)
        tops << TreeRoot(&tourTree)->child(i)->text(0);
    EXPECT_TRUE(tops.contains("StoreRen") && tops.contains("Store") && !tops.contains("Store(2)"))
        << tops.join(", ").toStdString();

    // A wall monitor: the decoder, then the renamed recorder's Channel-2,
    // dragged from the tree onto it.
    dlg_->m_pPageDlg->OnBnClickedTVWall();
    CTVWallDlg* wall = dlg_->m_pTVWallManager->WallDlg();
    wall->OnLButtonDown(QPoint(10, 10));
    wall->OnMouseMove(QPoint(200, 200));
    wall->OnLButtonUp(QPoint(200, 200));
    ASSERT_EQ(wall->m_model.m_lstMonitor.size(), 1u);
    const QPoint at = wall->mapToGlobal(QPoint(60, 60));
    ASSERT_TRUE(List().OnBeginDrag(TreeItem("Wall")));
    List().OnLButtonUp(at, wall);
    ASSERT_EQ(wall->m_model.m_lstMonitor[0].Status, kMonitorBound);
    ASSERT_TRUE(List().OnBeginDrag(ChannelItem("Store", 2)));
    List().OnLButtonUp(at, wall);
    ASSERT_TRUE(WaitFor(
        [&] {
            QApplication::processEvents();
            return wall->m_model.m_lstMonitor[0].Status == kMonitorDecoding;
        },
        15000));
    EXPECT_EQ(MonitorText(wall->m_model.m_lstMonitor[0]),
              LoadStr(958) + "Wall\n" + LoadStr(959) + QString::fromStdString(oldLabel));
    wall->FlushSaves(5000);
}

}  // namespace
