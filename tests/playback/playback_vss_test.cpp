// The record query page's platform road against a fake of the platform
// library: searches by file and by day, replays by file and by day fed to
// the panes and steered from their control bars, late answers dropped, and
// downloads written to a temporary file that takes its name when complete.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QDateTimeEdit>
#include <QFile>
#include <QTemporaryDir>
#include <QTimeEdit>
#include <QToolButton>

#include <cmath>
#include <cstring>
#include <fstream>
#include <mutex>
#include <thread>

#include "FakeVssRoad.h"
#include "PlaybackTestSupport.h"
#include "SimRecordMedia.h"
#include "app/CtrlId.h"
#include "components/playback/widgets/PlayBackPane.h"
#include "components/vx/VxTypes.h"
#include "fakes/FakePlayBack.h"
#include "platform/StringTable.h"
#include "platform/WinMessages.h"
#include "playback/PlayBackTollBar.h"
#include "playback/SearchRecDlg.h"
#include "support/SimStamp.h"
#include "support/WaitFor.h"
#include "ui/GdipButton.h"
#include "ui/ReportCtrl.h"
#include "ui/ResMsgDlg.h"

using testsupport::WaitFor;

namespace {

const QDate kDay(2026, 3, 9);
const char kKey[] = "00-11-22-33-44-55:192.168.7.9";

class VssTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir_.isValid());
        root_ = dir_.path().toStdString();
        ::setenv("IPCCLIENT_APP_DIR", (root_ + "/app/").c_str(), 1);
        PlayBackHook::Install([this](QWidget* parent) {
            auto p = std::make_unique<fakes::FakePlayBack>(parent);
            players_.push_back(p.get());
            return p;
        });
        pb::VssRecordRoadHook::Install([this](CSearchRecDlg*) {
            auto r = std::make_unique<pbtest::FakeVssRoad>();
            road_ = r.get();
            return r;
        });
        std::snprintf(item_.Item.szNodeMac, sizeof item_.Item.szNodeMac, "00-11-22-33-44-55");
        std::snprintf(item_.Item.szAddress, sizeof item_.Item.szAddress, "192.168.7.9");
        std::snprintf(item_.Item.szName, sizeof item_.Item.szName, "lobby-3");
        item_.Item.nStream = 1;
        listed_.push_back(item_);
        VSS_INFO server{};
        server.hLogin = 5;
        std::snprintf(server.DevName, sizeof server.DevName, "north");
        server.pDevList = &listed_;
        g_lstVssInfo.push_back(server);
        page_ = std::make_unique<CSearchRecDlg>(RECT{0, 0, 1123, 650});
        page_->Create(nullptr);
        page_->show();
        page_->FromPicker()->setDateTime(QDateTime(kDay, QTime(0, 0, 0)));
        page_->ToPicker()->setDateTime(QDateTime(kDay, QTime(23, 59, 59)));
        page_->DayPicker()->setDate(kDay);
    }
    void TearDown() override
    {
        page_.reset();
        g_lstVssInfo.clear();
        PlayBackHook::Reset();
        pb::VssRecordRoadHook::Reset();
        ::unsetenv("IPCCLIENT_APP_DIR");
    }
    std::string Last() const { return road_->calls.empty() ? std::string() : road_->calls.back(); }
    VX_SEARCH_ANSWER Answer(const char* key, int channel, const char* text)
    {
        VX_SEARCH_ANSWER a;
        std::snprintf(a.szKey, sizeof a.szKey, "%s", key);
        a.nChannel = channel;
        a.nFileCount = 2;
        a.pList = const_cast<char*>(text);
        return a;
    }
    // The page lists the platform's files (text as the platform sends it)
    // and its download folder exists.
    void ListForDownload(const char* text, int rows, std::string& folder)
    {
        page_->SetSearchRemoteDevInfo(&item_);
        page_->OnBnClickedBtnSearch();
        const VX_SEARCH_ANSWER mine = Answer(kKey, 3, text);
        page_->OnReplaySearchResponse(&mine);
        ASSERT_EQ(page_->List()->GetItemCount(), rows);
        folder = page_->DownloadPath();
        ASSERT_TRUE(WaitFor([&] { return QFile::exists(QString::fromStdString(folder)); }));
    }

    QTemporaryDir dir_;
    std::string root_;
    VSS_KEPT_ITEM item_{};
    std::list<VSS_KEPT_ITEM> listed_;
    std::vector<fakes::FakePlayBack*> players_;
    pbtest::FakeVssRoad* road_ = nullptr;
    std::unique_ptr<CSearchRecDlg> page_;
};

TEST_F(VssTest, FilesAreFoundPlayedSteeredAndLateAnswersDropped)
{
    CSearchRecDlg& page = *page_;
    page.SetSearchRemoteDevInfo(&item_);
    page.OnBnClickedBtnSearch();
    // Both sizes at "-1" go as -2; "All" record kinds as 1, video as 3.
    EXPECT_EQ(Last(), std::string("search 5 ") + kKey + " 2 3 media 3 kind 1 page 0 20260309000000-20260309235959 size -2 -2");
    EXPECT_TRUE(page.Searching());
    const VX_SEARCH_ANSWER other = Answer("aa:1.2.3.4", 3, "x.avi?1|");
    page.OnReplaySearchResponse(&other);
    EXPECT_EQ(page.List()->GetItemCount(), 0) << "another channel's answer";
    const VX_SEARCH_ANSWER mine = Answer(kKey, 3, "D:\\rec\\a.avi?100|D:\\rec\\b.avi?200|D:\\rec\\c.avi?3");
    page.OnReplaySearchResponse(&mine);
    ASSERT_EQ(page.List()->GetItemCount(), 2) << "the record without its closing \"|\" is dropped";
    EXPECT_EQ(page.List()->GetItemText(1, 0), "D:\\rec\\b.avi");
    EXPECT_FALSE(page.Searching());
    page.OnReplaySearchResponse(&mine);
    EXPECT_EQ(page.List()->GetItemCount(), 2) << "answered once";

    // A double click asks the platform; its answer takes a pane.
    page.OnListDoubleClick(0);
    EXPECT_EQ(Last(), std::string("start 5 ") + kKey + " 1 3 D:\\rec\\a.avi");
    VX_REPLAY_ANSWER a{};
    std::snprintf(a.szKey, sizeof a.szKey, "%s", kKey);
    a.nStream = 1;
    a.nChannel = 3;
    std::snprintf(a.video.codec, sizeof a.video.codec, "H264");
    a.video.width = 352;
    a.video.height = 288;
    a.nLength = 600;
    std::snprintf(a.szFilePath, sizeof a.szFilePath, "D:\\rec\\a.avi");
    page.OnReplayStartResponse(a);
    EXPECT_EQ(page.SlotPath(0), "D:\\rec\\a.avi");
    EXPECT_EQ(players_[0]->log.CallsOf("setMediaParams").size(), 1u) << "video only";
    EXPECT_EQ(players_[0]->log.CallsOf("setTime").front(), "setTime(0, 600)");
    EXPECT_TRUE(players_[0]->isPlaying());
    // Frames of that file reach its pane; another file's are dropped.
    const unsigned char frame[] = {0, 0, 0, 1, 0x65, 1};
    VX_FRAME_HEADER h{1, 0, 40.0, 1};
    page.OnReplayDataByFile(0, frame, sizeof frame, h, "D:\\rec\\a.avi");
    page.OnReplayDataByFile(0, frame, sizeof frame, h, "D:\\rec\\b.avi");
    EXPECT_EQ(players_[0]->VideoFrames(), 1);
    page.OnListDoubleClick(0);
    EXPECT_EQ(road_->calls.size(), 2u) << "a file in play is not asked again";

    // The control bar steers the platform.
    struct Case {
        int command, argument;
        std::string call;
    } cases[] = {{kPlayCmdPause, 0, "pause 0"},         {kPlayCmdContinue, 0, "continue 0"},
                 {kPlayCmdStep, 4, "speed 3"},          {kPlayCmdSlow, 2, "speed 7"},
                 {kPlayCmdNormal, 0, "speed 0"},        {kPlayCmdStep, 0, "module-pause 0"},
                 {kPlayCmdSeek, 30, "seek 30"},         {kPlayCmdNext, 0, "next 0"},
                 {kPlayCmdStop, 0, "stop"}};
    for (const Case& c : cases) {
        page.OnPlayerCommand(0, c.command, c.argument);
        EXPECT_EQ(Last().substr(0, c.call.size()), c.call) << c.command << " " << c.argument;
    }
    EXPECT_EQ(page.SlotPath(0), "");
    EXPECT_FALSE(players_[0]->isPlaying());

    // A refused start says so; a start with every pane busy is stopped.
    a.nResult = -1;
    page.OnReplayStartResponse(a);
    EXPECT_EQ(page.MsgDlg()->Text(), LoadStr(5905));
    page.MsgDlg()->OnClickOk();
    a.nResult = 0;
    for (auto* p : players_)
        p->SetPlaying(true);
    page.OnReplayStartResponse(a);
    EXPECT_EQ(Last(), std::string("stop 5 ") + kKey + " 1 3 D:\\rec\\a.avi");
}

// A recorder's channel is searched as the channel it is, by file and by
// day: the child finds its files under that channel, not the recorder's.
TEST_F(VssTest, ARecordersChannelIsSearchedAsItself)
{
    item_.Item.nKind = DEV_TYPE_NVR;
    std::snprintf(item_.Item.szName, sizeof item_.Item.szName, "Channel-12");
    listed_.front() = item_;
    page_->SetSearchRemoteDevInfo(&item_);
    page_->OnBnClickedBtnSearch();
    EXPECT_EQ(Last(), std::string("search 5 ") + kKey + " 2 12 media 3 kind 1 page 0 20260309000000-20260309235959 size -2 -2");
}

TEST_F(VssTest, ADayOnTheRulerPlaysFromAClickAndFollowsItsFiles)
{
    CSearchRecDlg& page = *page_;
    page.OnBnClickedBtnTimePlayback();
    page.SetSearchRemoteDevInfo(&item_);
    EXPECT_EQ(Last(), std::string("day 5 ") + kKey + " 1 3 20260309");
    std::string map(1440, 'C');
    map.replace(600, 120, 120, 'A');
    page.OnReplaySearchByDateResponse(kKey, 3, map, 2026, 3, 10);
    EXPECT_FALSE(page.TimeBar()->HasRow(0)) << "another day's answer";
    page.OnReplaySearchByDateResponse(kKey, 3, map, 2026, 3, 9);
    ASSERT_TRUE(page.TimeBar()->HasRow(0));
    EXPECT_EQ(page.VssRow(0).map, map);

    page.OnPlaybackSeek(0, 10 * 3600 + 5);
    EXPECT_EQ(Last(), std::string("date-start 5 ") + kKey + " 0 3 20260309 36005");
    ASSERT_EQ(page.VssRow(0).pane, 0);
    // The first frame of a file brings its descriptions: the pane starts on
    // the UI thread, then frames flow; the same descriptions again keep it.
    media::VideoParams v{};
    std::snprintf(v.codec, sizeof v.codec, "H264");
    v.width = 352;
    const unsigned char frame[] = {0, 0, 0, 1, 0x65, 1};
    VX_FRAME_HEADER h{1, 0, 5000.0, 1};
    page.OnReplayDataByDate(kKey, 3, 0, frame, sizeof frame, h, &v, nullptr, 1, 1800, 36000);
    EXPECT_EQ(players_[0]->VideoFrames(), 0) << "waits for the pane";
    ASSERT_TRUE(WaitFor([&] { return page.VssRow(0).restarting == 0; }));
    EXPECT_EQ(players_[0]->log.CallsOf("play").size(), 1u);
    EXPECT_EQ(players_[0]->log.CallsOf("setTime").back(), "setTime(1, 5)");
    EXPECT_EQ(players_[0]->VideoFrames(), 1) << "the first frame, held meanwhile";
    page.OnReplayDataByDate(kKey, 3, 0, frame, sizeof frame, h, &v, nullptr, 1, 1800, 36000);
    page.OnReplayDataByDate(kKey, 3, 0, frame, sizeof frame, h, nullptr, nullptr, 0, 0, 0);
    EXPECT_EQ(players_[0]->VideoFrames(), 3);
    QApplication::processEvents();
    EXPECT_EQ(players_[0]->log.CallsOf("play").size(), 1u) << "same descriptions: no restart";
    players_[0]->InjectNotify(kPlayNotifyPosition, "7");
    ASSERT_TRUE(WaitFor([&] { return page.TimeBar()->GetRowTime(0) == 36007; }));

    page.OnPlayerCommand(0, kPlayCmdSeek, 20);
    EXPECT_EQ(Last(), std::string("date-seek 36020 5 ") + kKey + " 0 3");
    page.OnPlayerCommand(0, kPlayCmdPrevious, 0);
    EXPECT_EQ(Last(), std::string("date-previous 0 5 ") + kKey + " 0 3");
    page.OnPlayerCommand(0, kPlayCmdStop, 0);
    EXPECT_EQ(Last(), std::string("date-stop 5 ") + kKey + " 0 3");
    EXPECT_EQ(page.VssRow(0).playing, 0);
    EXPECT_EQ(page.TimeBar()->GetRowTime(0), 0);
    // A label's double click now frees the row.
    page.OnPlaybackSeek(0, -100);
    EXPECT_FALSE(page.TimeBar()->HasRow(0));
}

// Sync play from its own controls starts the platform rows that hold a
// channel and have a recording of the day (not one without); the channels
// picked in play by time leave the by-file search's target as it was.
TEST_F(VssTest, SyncPlayStartsPlatformRowsAndTimePicksKeepTheFileTarget)
{
    CSearchRecDlg& page = *page_;
    page.SetSearchRemoteDevInfo(&item_);  // by file: the search's target
    const QString target = page.DeviceText();
    VSS_KEPT_ITEM dock = item_, hall = item_;
    std::snprintf(dock.Item.szAddress, sizeof dock.Item.szAddress, "192.168.7.10");
    std::snprintf(dock.Item.szName, sizeof dock.Item.szName, "dock-2");
    std::snprintf(hall.Item.szAddress, sizeof hall.Item.szAddress, "192.168.7.11");
    std::snprintf(hall.Item.szName, sizeof hall.Item.szName, "hall-1");
    listed_.push_back(dock);
    listed_.push_back(hall);
    const std::string dockKey = "00-11-22-33-44-55:192.168.7.10", hallKey = "00-11-22-33-44-55:192.168.7.11";

    page.OnBnClickedBtnTimePlayback();
    page.SetSearchRemoteDevInfo(&hall);  // row 0: nothing recorded that day
    page.SetSearchRemoteDevInfo(&dock);  // row 1: recorded from 10:00
    page.OnReplaySearchByDateResponse(hallKey, 1, std::string(1440, 'C'), 2026, 3, 9);
    std::string map(1440, 'C');
    map.replace(600, 60, 60, 'A');
    page.OnReplaySearchByDateResponse(dockKey, 2, map, 2026, 3, 9);
    ASSERT_TRUE(page.TimeBar()->HasRow(1));
    EXPECT_EQ(page.DeviceText(), target);

    page.SyncCheck()->click();
    auto* play = qobject_cast<QAbstractButton*>(FindChildCtrl(&page, 1401));
    ASSERT_TRUE(play);
    ASSERT_TRUE(play->isEnabled());
    page.SyncTime()->setTime(QTime(10, 0, 5));
    play->click();
    EXPECT_EQ(Last(), "date-start 5 " + dockKey + " 0 2 20260309 36005");
    EXPECT_EQ(page.VssRow(1).playing, 1);
    EXPECT_EQ(page.VssRow(1).pane, 0);
    EXPECT_EQ(page.VssRow(0).playing, 0) << "a row without recordings stays";
    EXPECT_EQ(page.TimeBar()->GetRowTime(1), 36005);

    // Back in play by file, the query goes to the channel picked there.
    page.OnBnClickedBtnFilePlayback();
    page.OnBnClickedBtnSearch();
    EXPECT_EQ(Last().substr(0, std::string("search 5 ").size() + std::strlen(kKey)), std::string("search 5 ") + kKey);
}

// The frames of a replay by date come on the library's thread at once,
// before the pane has started for the first frame's descriptions: the pane
// gets them all, in order, and its first picture decodes to the key frame
// the replay starts from. A second restart asked before the first ran
// leaves only the newest to act.
TEST_F(VssTest, APlatformReplayByDateShowsItsFirstKeyFrame)
{
    CSearchRecDlg& page = *page_;
    std::mutex mu;
    std::vector<std::string> fed;
    page.OnBnClickedBtnTimePlayback();
    page.SetSearchRemoteDevInfo(&item_);
    std::string map(1440, 'C');
    map.replace(600, 60, 60, 'A');
    page.OnReplaySearchByDateResponse(kKey, 3, map, 2026, 3, 9);
    page.OnPlaybackSeek(0, 10 * 3600);
    ASSERT_EQ(page.VssRow(0).pane, 0);
    players_[0]->onVideo = [&](const unsigned char* d, int n, const media::FrameInfo&) {
        std::lock_guard<std::mutex> lock(mu);
        fed.emplace_back(reinterpret_cast<const char*>(d), std::size_t(n));
    };

    SimPictureCoder coder(3, SimRecordFormat{});
    ASSERT_TRUE(coder.Ok());
    const long long t0 = QDateTime(kDay, QTime(10, 0, 0), Qt::UTC).toMSecsSinceEpoch();
    std::vector<std::string> frames;
    for (int i = 0; i < 10; ++i)
        frames.push_back(coder.Encode(t0 + i * 100, i == 0));
    const std::string block = coder.VideoBlock();
    ASSERT_EQ(block.size(), sizeof(media::VideoParams));
    media::VideoParams v{};
    std::memcpy(&v, block.data(), sizeof v);
    media::VideoParams before = v;
    before.width = 176;
    std::thread library([&] {
        // A file of other descriptions starts, and at once the file of the
        // key frame: two restarts are asked before the UI thread runs one.
        const VX_FRAME_HEADER h0{1, 0, 0.0, 1};
        page.OnReplayDataByDate(kKey, 3, 0, reinterpret_cast<const unsigned char*>(frames[0].data()),
                                int(frames[0].size()), h0, &before, nullptr, 1, 1800, 36000);
        for (int i = 0; i < 10; ++i) {
            const VX_FRAME_HEADER h{i == 0 ? 1u : 0u, 0, i * 100.0, 1};
            page.OnReplayDataByDate(kKey, 3, 0, reinterpret_cast<const unsigned char*>(frames[std::size_t(i)].data()),
                                    int(frames[std::size_t(i)].size()), h, i == 0 ? &v : nullptr, nullptr, i == 0,
                                    1800, 36000);
        }
    });
    library.join();
    ASSERT_TRUE(WaitFor([&] { return page.VssRow(0).restarting == 0; }));
    QApplication::processEvents();
    EXPECT_EQ(players_[0]->log.CallsOf("play").size(), 1u) << "the newest restart alone";
    std::lock_guard<std::mutex> lock(mu);
    ASSERT_EQ(fed.size(), 10u);
    EXPECT_EQ(fed[0], frames[0]);
    EXPECT_EQ(fed[9], frames[9]);
    EXPECT_EQ(testsupport::DecodeSimStamp(fed[0]), "2026-03-09 10:00:00");
}

TEST_F(VssTest, DownloadsGoToATemporaryFileRenamedWhenComplete)
{
    CSearchRecDlg& page = *page_;
    std::string folder;
    ASSERT_NO_FATAL_FAILURE(ListForDownload("D:\\rec\\a.avi?100|D:\\rec\\b.avi?200|", 2, folder));
    // b.avi is there already: it stays as it is.
    std::ofstream(folder + "b.avi") << "old";
    page.List()->SetCheck(0, TRUE);
    page.List()->SetCheck(1, TRUE);
    page.OnBnClickedDownload();
    EXPECT_EQ(Last(), std::string("download 5 ") + kKey + " 1 3 D:\\rec\\a.avi");
    ASSERT_EQ(page.m_bDownload, 1);
    const std::string data = "0123456789";
    page.OnDownloadData(reinterpret_cast<const unsigned char*>(data.data()), 5, 0, 10, "D:\\rec\\a.avi");
    page.OnDownloadData(reinterpret_cast<const unsigned char*>(data.data()), 5, 0, 10, "D:\\rec\\other.avi");
    page.OnDownloadData(reinterpret_cast<const unsigned char*>(data.data()) + 5, 5, 5, 10, "D:\\rec\\a.avi");
    EXPECT_TRUE(QFile::exists(QString::fromStdString(folder + "a.tmp")));
    EXPECT_FALSE(QFile::exists(QString::fromStdString(folder + "a.avi")));
    page.OnDownloadFinished("D:\\rec\\a.avi");
    EXPECT_FALSE(QFile::exists(QString::fromStdString(folder + "a.tmp")));
    std::ifstream in(folder + "a.avi");
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), data);
    EXPECT_EQ(page.List()->GetItemText(0, 2), LoadStr(494));
    EXPECT_EQ(Last(), std::string("download 5 ") + kKey + " 1 3 D:\\rec\\b.avi");
    page.OnDownloadData(reinterpret_cast<const unsigned char*>(data.data()), 10, 0, 10, "D:\\rec\\b.avi");
    page.OnDownloadFinished("D:\\rec\\b.avi");
    std::ifstream old(folder + "b.avi");
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(old), {}), "old");
    EXPECT_FALSE(QFile::exists(QString::fromStdString(folder + "b.tmp")));
    EXPECT_EQ(page.m_bDownload, 0);
    EXPECT_EQ(page.DownloadButton()->Caption(), LoadStr(465));

    // The operator's stop: the platform is told and the partial file goes.
    page.OnBnClickedDownload();
    page.OnDownloadData(reinterpret_cast<const unsigned char*>(data.data()), 5, 0, 10, "D:\\rec\\a.avi");
    page.OnBnClickedDownload();
    // A piece that comes after the stop opens nothing again.
    page.OnDownloadData(reinterpret_cast<const unsigned char*>(data.data()) + 5, 5, 5, 10, "D:\\rec\\a.avi");
    EXPECT_EQ(Last(), std::string("download-stop 5 ") + kKey + " 1 3 D:\\rec\\a.avi");
    EXPECT_FALSE(QFile::exists(QString::fromStdString(folder + "a.tmp")));
    EXPECT_EQ(page.List()->GetItemText(0, 2), LoadStr(464));
    // A platform path that names nothing writes nothing.
    EXPECT_EQ(page.VssTempPath("D:\\rec\\..."), "");
    EXPECT_EQ(page.VssTempPath("/x/../.."), "");
}

// The platform's first pieces may come before the click's handler has marked
// the page downloading; a copy with a piece missing or short of the file's
// length is not kept and its row says it failed.
TEST_F(VssTest, EveryPieceOfADownloadIsKeptOrTheCopyFails)
{
    CSearchRecDlg& page = *page_;
    std::string folder;
    ASSERT_NO_FATAL_FAILURE(ListForDownload("D:\\rec\\a.avi?100|D:\\rec\\b.avi?200|D:\\rec\\c.avi?300|", 3, folder));
    const std::string data = "0123456789";
    auto piece = [&](int from, int n, const char* path) {
        page.OnDownloadData(reinterpret_cast<const unsigned char*>(data.data()) + from, n, from, 10, path);
    };

    // a.avi: its first piece comes inside the request.
    road_->onDownloadStart = [&](const std::string& path) {
        if (path == "D:\\rec\\a.avi")
            piece(0, 4, "D:\\rec\\a.avi");
    };
    page.List()->SetCheck(0, TRUE);
    page.OnBnClickedDownload();
    piece(4, 6, "D:\\rec\\a.avi");
    page.OnDownloadFinished("D:\\rec\\a.avi");
    std::ifstream whole(folder + "a.avi");
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(whole), {}), data);
    EXPECT_EQ(page.List()->GetItemText(0, 2), LoadStr(494));
    road_->onDownloadStart = nullptr;

    // b.avi: a piece is lost; c.avi: the platform ends short of the length.
    page.List()->SetCheck(0, FALSE);
    page.List()->SetCheck(1, TRUE);
    page.List()->SetCheck(2, TRUE);
    page.OnBnClickedDownload();
    piece(0, 4, "D:\\rec\\b.avi");
    piece(7, 3, "D:\\rec\\b.avi");
    page.OnDownloadFinished("D:\\rec\\b.avi");
    EXPECT_EQ(page.List()->GetItemText(1, 2), LoadStr(506));
    EXPECT_FALSE(QFile::exists(QString::fromStdString(folder + "b.avi")));
    EXPECT_FALSE(QFile::exists(QString::fromStdString(folder + "b.tmp")));
    EXPECT_EQ(Last(), std::string("download 5 ") + kKey + " 1 3 D:\\rec\\c.avi");
    piece(0, 4, "D:\\rec\\c.avi");
    page.OnDownloadFinished("D:\\rec\\c.avi");
    EXPECT_EQ(page.List()->GetItemText(2, 2), LoadStr(506));
    EXPECT_FALSE(QFile::exists(QString::fromStdString(folder + "c.avi")));
    EXPECT_FALSE(QFile::exists(QString::fromStdString(folder + "c.tmp")));
    EXPECT_EQ(page.m_bDownload, 0);
}

// The platform ends a download early (its server lost, or a refusal): the
// row says it failed, the partial copy goes and the next ticked file starts.
TEST_F(VssTest, ADownloadThePlatformEndsFailsItsRowAndLeavesNoPartialCopy)
{
    CSearchRecDlg& page = *page_;
    std::string folder;
    ASSERT_NO_FATAL_FAILURE(ListForDownload("D:\\rec\\a.avi?100|D:\\rec\\b.avi?200|", 2, folder));
    page.List()->SetCheck(0, TRUE);
    page.List()->SetCheck(1, TRUE);
    page.OnBnClickedDownload();
    const std::string data = "0123456789";
    page.OnDownloadData(reinterpret_cast<const unsigned char*>(data.data()), 4, 0, 10, "D:\\rec\\a.avi");
    ASSERT_TRUE(QFile::exists(QString::fromStdString(folder + "a.tmp")));
    VX_FILE_NOTICE n{};
    std::strcpy(n.szFilePath, "D:\\rec\\a.avi");
    auto answer = [&](LPARAM result) {
        platform::Payload p = platform::Payload::Make(VxMessage(result));
        EXPECT_TRUE(page.OnVxRecordMessage(WM_VX_DOWNLOAD_RESPONSE, reinterpret_cast<WPARAM>(&n), p));
    };
    answer(0);  // the start: nothing ends
    EXPECT_EQ(page.m_bDownload, 1);
    answer(1);
    EXPECT_EQ(page.List()->GetItemText(0, 2), LoadStr(506));
    EXPECT_FALSE(QFile::exists(QString::fromStdString(folder + "a.tmp")));
    EXPECT_FALSE(QFile::exists(QString::fromStdString(folder + "a.avi")));
    EXPECT_EQ(Last(), std::string("download 5 ") + kKey + " 1 3 D:\\rec\\b.avi");
    // The next one refused at once (the platform may serve this client no
    // more now): the row says refused, and the batch ends.
    std::strcpy(n.szFilePath, "D:\\rec\\b.avi");
    answer(1);
    EXPECT_EQ(page.List()->GetItemText(1, 2), LoadStr(5906));
    EXPECT_EQ(page.m_bDownload, 0);
}

}  // namespace

namespace {

// A button of a pane's own control bar.
QAbstractButton* BarButton(IPlayBack* pane, int command)
{
    for (auto* b : pane->Widget()->findChildren<QToolButton*>())
        if (b->property("playId").toInt() == command)
            return b;
    return nullptr;
}

}  // namespace

// A child's file played at this parent in a real pane, paused from the
// pane's bar: "Next" (the node's forward 20 s, which sends one picture from
// the new place while paused) shows that picture and its time.
TEST_F(VssTest, APausedFileReplayOfAChildShowsWhereForward20sWent)
{
    page_.reset();
    PlayBackHook::Reset();
    page_ = std::make_unique<CSearchRecDlg>(RECT{0, 0, 1123, 650});
    page_->Create(nullptr);
    page_->resize(1366, 768);
    page_->show();
    CSearchRecDlg& page = *page_;
    page.FromPicker()->setDateTime(QDateTime(kDay, QTime(0, 0, 0)));
    page.ToPicker()->setDateTime(QDateTime(kDay, QTime(23, 59, 59)));
    auto* pane = dynamic_cast<playback::PlayBackPane*>(page.GetPlayer(0));
    ASSERT_NE(pane, nullptr);
    std::mutex mu;
    std::vector<double> shown;
    pane->Engine().SetObserver([&](const playback::ShownPicture& p) {
        std::lock_guard<std::mutex> lock(mu);
        shown.push_back(p.timeMs);
    });
    auto count = [&] {
        std::lock_guard<std::mutex> lock(mu);
        return shown.size();
    };
    auto last = [&] {
        std::lock_guard<std::mutex> lock(mu);
        return shown.empty() ? -1.0 : shown.back();
    };

    page.SetSearchRemoteDevInfo(&item_);
    page.OnBnClickedBtnSearch();
    const VX_SEARCH_ANSWER mine = Answer(kKey, 3, "D:\\rec\\a.avi?100|D:\\rec\\b.avi?200|");
    page.OnReplaySearchResponse(&mine);
    ASSERT_EQ(page.List()->GetItemCount(), 2);
    page.OnListDoubleClick(0);
    SimPictureCoder coder(3, SimRecordFormat{});
    ASSERT_TRUE(coder.Ok());
    const long long t0 = QDateTime(kDay, QTime(10, 0, 0), Qt::UTC).toMSecsSinceEpoch();
    std::vector<std::string> first;
    for (int i = 0; i < 30; ++i)
        first.push_back(coder.Encode(t0 + i * 100, i % 10 == 0));
    VX_REPLAY_ANSWER a{};
    std::snprintf(a.szKey, sizeof a.szKey, "%s", kKey);
    a.nStream = 1;
    a.nChannel = 3;
    const std::string block = coder.VideoBlock();
    ASSERT_EQ(block.size(), sizeof a.video);
    std::memcpy(&a.video, block.data(), sizeof a.video);
    a.nLength = 600;
    std::snprintf(a.szFilePath, sizeof a.szFilePath, "D:\\rec\\a.avi");
    page.OnReplayStartResponse(a);
    ASSERT_EQ(page.SlotPath(0), "D:\\rec\\a.avi");
    auto feed = [&](const std::string& f, double ms, bool key) {
        const VX_FRAME_HEADER h{key ? 1u : 0u, 0, ms, 1};
        page.OnReplayDataByFile(0, reinterpret_cast<const unsigned char*>(f.data()), int(f.size()), h,
                                "D:\\rec\\a.avi");
    };
    for (int i = 0; i < 30; ++i)
        feed(first[std::size_t(i)], i * 100.0, i % 10 == 0);
    ASSERT_TRUE(WaitFor([&] { return count() >= 5; }, 10000)) << pane->ErrorText().toStdString();

    // Paused from the bar: the pictures stand still.
    BarButton(pane, kPlayCmdPause)->click();
    EXPECT_EQ(Last().substr(0, 5), "pause");
    std::size_t still = count();
    for (int i = 0; i < 20; ++i) {
        WaitFor([] { return false; }, 100);
        if (count() == still)
            break;
        still = count();
    }
    const double before = last();
    const int posBefore = pane->state(kPlayStatePosition);
    ASSERT_LT(before, 3000.0);

    // "Next": the node goes 20 s on and sends that place's key picture.
    BarButton(pane, kPlayCmdNext)->click();
    EXPECT_EQ(Last().substr(0, 6), "next 0");
    const double to = std::floor(before / 1000.0) * 1000.0 + 20000.0;
    feed(coder.Encode(t0 + (long long)to, true), to, true);
    ASSERT_TRUE(WaitFor([&] { return last() == to; }, 10000)) << "the picture of the new place";
    EXPECT_TRUE(WaitFor([&] { return pane->state(kPlayStatePosition) == posBefore + 20; }, 5000))
        << pane->state(kPlayStatePosition) << " after " << posBefore;
    // Still paused: one picture, no more.
    const std::size_t after = count();
    WaitFor([] { return false; }, 500);
    EXPECT_EQ(count(), after);

    BarButton(pane, kPlayCmdStop)->click();
    EXPECT_EQ(page.SlotPath(0), "");
}
