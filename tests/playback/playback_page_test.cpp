// The record query page over test-made record folders, with recording
// players: the form's rules, the result pages (20 and 21 files), a search
// that does not answer, the device picks in both modes with their row and
// duplicate rules, double clicks in the list and on the ruler opening the
// file in a pane, the layouts, and screenshots in both languages at
// 1366x768 and 1920x1080 (<build>/screenshots/playback/).
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QTimeEdit>
#include <QDateEdit>
#include <QDateTimeEdit>
#include <QDir>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>

#include <atomic>
#include <functional>
#include <thread>

#include "PlaybackTestSupport.h"
#include "app/AppSettings.h"
#include "fakes/FakeDeviceControl.h"
#include "fakes/FakePlayBack.h"
#include "devtree/DeviceListDlg.h"
#include "fakes/NullDevListHost.h"
#include "live/FakeToolbarHost.h"
#include "live/VideoToolbarDlg.h"
#include "support/TextFit.h"
#include "platform/StringTable.h"
#include "playback/RemoteRecText.h"
#include "platform/WinMessages.h"
#include "playback/PendingSearches.h"
#include "playback/PlayBackTollBar.h"
#include "playback/SearchRecDlg.h"
#include "playback/SearchRunner.h"
#include "support/WaitFor.h"
#include "ui/GdipButton.h"
#include "ui/ReportCtrl.h"
#include "ui/ResMsgDlg.h"

using namespace pbtest;
using testsupport::WaitFor;

namespace {

// Must stay the same day as the 2026, 3, 9 that Files writes to and the "20260309" in the device
// answers; otherwise the searches look at a day without recordings.
const QDate kDay(2026, 3, 9);

// Gives each test a temporary application folder, one record scheme holding the cameras Gate and
// Yard, and fake players that log their calls. A test writes files, calls Open, acts on the page
// through its handlers and then reads the page's state, the message box and the player logs.
class PageTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir_.isValid());
        root_ = dir_.path().toStdString();
        ::setenv("IPCCLIENT_APP_DIR", (root_ + "/app/").c_str(), 1);
        players_.clear();
        // The page owns the players; players_ keeps bare pointers in the order of creation, which
        // is the pane number for the first page of a test. The vector is emptied only here, so a
        // second Open appends its panes behind those of the page before, whose pointers are then
        // dangling.
        PlayBackHook::Install([this](QWidget* parent) {
            auto p = std::make_unique<fakes::FakePlayBack>(parent);
            players_.push_back(p.get());
            return p;
        });
        cam_ = Device("Gate", "id-gate", "10.0.0.5", DEV_TYPE_IPC, "SN-GATE");
        yard_ = Device("Yard", "id-yard", "10.0.0.6", DEV_TYPE_IPC, "SN-YARD");
        // The scheme list is shared with the record code and guarded by this lock. The list holds
        // owning raw pointers, which ClearSchemes deletes in TearDown.
        std::lock_guard<CCriticalSection> lock(g_csConfig);
        g_lstRecSchemeInfo.push_back(Scheme("s", {root_ + "/rec"}, {cam_, yard_}));
    }
    void TearDown() override
    {
        // The page goes first, while the player hook, the schemes and the application folder it
        // was opened with are still in place.
        page_.reset();
        PlayBackHook::Reset();
        // This hook and the timeout below are static, so a value left by one test would reach the
        // next. Resetting them here also covers a test that an ASSERT ended early.
        pb::SearchRunner::s_beforeJob = nullptr;
        CSearchRecDlg::s_searchTimeoutMs = 60000;
        ClearSchemes();
        ::unsetenv("IPCCLIENT_APP_DIR");
    }
    // Opens a page whose pickers cover kDay from 00:00:00 to 23:59:59, so a test need only choose
    // a device. The reference stays good until the next Open or page_.reset().
    CSearchRecDlg& Open(int w = 1123, int h = 650)
    {
        page_ = std::make_unique<CSearchRecDlg>(RECT{0, 0, w, h});
        page_->Create(nullptr);
        page_->resize(w, h);
        page_->show();
        page_->FromPicker()->setDateTime(QDateTime(kDay, QTime(0, 0, 0)));
        page_->ToPicker()->setDateTime(QDateTime(kDay, QTime(23, 59, 59)));
        page_->DayPicker()->setDate(kDay);
        return *page_;
    }
    // Files HH0000.. of one camera's day, one a minute from 08:00.
    void Files(const DEV_INFO& d, int n, int seconds = 60)
    {
        // Hours carry over at 60 files: i = 20 gives 082000 and i = 60 gives 090000. Starts are a
        // minute apart whatever the length, so seconds above 60 makes neighbouring files overlap.
        for (int i = 0; i < n; ++i) {
            char name[32];
            std::snprintf(name, sizeof name, "%02d%02d00-vv1.avi", 8 + i / 60, i % 60);
            WriteRecord(Day(root_ + "/rec", d, "Schedule", 2026, 3, 9) + name, seconds);
        }
    }
    // The message shown, answered with OK.
    QString TakeMessage()
    {
        // An empty string means that no message was up, so comparing with QString() checks for
        // silence. The text is read before OK closes the box, and closing it keeps this message
        // from being taken for the next one.
        const QString t = page_->MsgDlg()->isVisible() ? page_->MsgDlg()->Text() : QString();
        if (page_->MsgDlg()->isVisible())
            page_->MsgDlg()->OnClickOk();
        return t;
    }
    // True means that the page is not searching any more, not that something was found. A search
    // refused by the form also gives true, since it never started; the outcome is read from the
    // list or from TakeMessage.
    bool Query()
    {
        page_->OnBnClickedBtnSearch();
        return WaitFor([&] { return !page_->Searching(); }, 20000);
    }
    // Takes the ruler's own coordinates and sends the double click alone, without the press and
    // release a mouse would send before it. sendEvent returns after the ruler has handled the
    // event, so callers can check what the ruler did at once.
    void DoubleClickRuler(int x, int y)
    {
        CPlayBackTollBar* bar = page_->TimeBar();
        const QPointF p(x, y);
        QMouseEvent e(QEvent::MouseButtonDblClick, p, bar->mapToGlobal(p), Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
        QApplication::sendEvent(bar, &e);
    }
    void Shot(const QString& name)
    {
        // Without the variable the pictures go under the current directory.
        const char* bin = std::getenv("QJ_TEST_BINARY_DIR");
        QDir dir(QString::fromUtf8(bin ? bin : "."));
        dir.mkpath(QStringLiteral("screenshots/playback"));
        // Lets pending layout and paint events run first, so that the picture shows the page as it
        // finally stands.
        QApplication::processEvents();
        EXPECT_TRUE(page_->grab().toImage().save(dir.filePath(QStringLiteral("screenshots/playback/") + name)));
    }

    QTemporaryDir dir_;
    std::string root_;
    DEV_INFO cam_, yard_;
    std::vector<fakes::FakePlayBack*> players_;
    std::unique_ptr<CSearchRecDlg> page_;
};

// Walks the form through its refusals and its special selections. The string numbers tell the
// outcomes apart: 485 without a device, 491 for a start after the end, 489 for a search that found
// nothing and 492 for a device in no scheme.
TEST_F(PageTest, FormRules)
{
    CSearchRecDlg& page = Open();
    ASSERT_EQ(players_.size(), 4u);
    page.OnBnClickedBtnSearch();
    EXPECT_EQ(TakeMessage(), LoadStr(485));
    page.SetSearchDevInfo(&cam_);
    EXPECT_EQ(page.DeviceText(), "Gate") << "its name, not its id";
    // One second past the end is the smallest wrong order. The page must refuse it before a search
    // starts, which the Searching check below confirms.
    page.FromPicker()->setDateTime(QDateTime(kDay, QTime(12, 0, 1)));
    page.ToPicker()->setDateTime(QDateTime(kDay, QTime(12, 0, 0)));
    page.OnBnClickedBtnSearch();
    EXPECT_EQ(TakeMessage(), LoadStr(491));
    EXPECT_FALSE(page.Searching());
    // Start equal to the end is accepted; nothing found there.
    page.FromPicker()->setDateTime(QDateTime(kDay, QTime(12, 0, 0)));
    ASSERT_TRUE(Query());
    EXPECT_EQ(TakeMessage(), LoadStr(489));

    // Front-end records: "Picture" joins the media and disables the stream.
    page.SourceList()->setCurrentIndex(1);
    // The index is set by code and the page's handler then called by hand; together they stand in
    // for the operator's choice. The other tests change the source in the same way.
    page.OnSourceChanged();
    ASSERT_EQ(page.MediaList()->count(), 3);
    page.MediaList()->setCurrentIndex(2);
    page.OnMediaChanged();
    EXPECT_FALSE(page.StreamList()->isEnabled());
    // Going back to local records while the third medium is selected leaves that index without an
    // entry, so the page has to fall back to the first medium and enable the stream box again.
    page.SourceList()->setCurrentIndex(0);
    page.OnSourceChanged();
    EXPECT_EQ(page.MediaList()->count(), 2);
    EXPECT_EQ(page.MediaList()->currentIndex(), 0) << "Picture is not a local medium";
    EXPECT_TRUE(page.StreamList()->isEnabled());

    // A device no scheme holds.
    DEV_INFO lone = Device("Lone", "id-lone", "10.0.0.9", DEV_TYPE_IPC);
    page.SetSearchDevInfo(&lone);
    // The start still stands at 12:00:00, equal to the end, from the step above; the start is put
    // back to midnight so that the range is an ordinary one.
    page.FromPicker()->setDateTime(QDateTime(kDay, QTime(0, 0, 0)));
    ASSERT_TRUE(Query());
    EXPECT_EQ(TakeMessage(), LoadStr(492));
    EXPECT_EQ(page.StatusText(), QString());
    // Its download folder lies under the first storage path, by its DevId;
    // the camera's under its scheme's path by its folder name.
    EXPECT_EQ(page.DownloadPath(), root_ + "/rec/Record/id-lone/Remotion/");
    page.SetSearchDevInfo(&cam_);
    EXPECT_EQ(page.DownloadPath(), root_ + "/rec/Record/Gate/Remotion/");
    // The folder is waited for instead of checked at once, because the page need not have made it
    // by the time the path can be read.
    EXPECT_TRUE(WaitFor([&] { return fs::is_directory(root_ + "/rec/Record/Gate/Remotion"); }));
}

// Picks a channel that comes from a platform server instead of the local device list. The page has
// to name it by MAC and address, offer local records alone, and build a download path from the
// server's and the channel's names.
TEST_F(PageTest, APlatformChannelPickedByFile)
{
    VSS_KEPT_ITEM item{};
    std::snprintf(item.Item.szNodeMac, sizeof item.Item.szNodeMac, "00-11-22-33-44-55");
    std::snprintf(item.Item.szAddress, sizeof item.Item.szAddress, "192.168.7.9");
    std::snprintf(item.Item.szName, sizeof item.Item.szName, "lobby-1");
    // The server entry points to this list on the test's stack, so the entry must leave
    // g_lstVssInfo before the test ends.
    std::list<VSS_KEPT_ITEM> listed{item};
    VSS_INFO server{};
    std::snprintf(server.DevName, sizeof server.DevName, "north");
    server.pDevList = &listed;
    g_lstVssInfo.push_back(server);
    CSearchRecDlg& page = Open();
    page.SetSearchRemoteDevInfo(&item);
    // Cleared straight after the pick: the download path checked below still has to contain
    // "north", so the page must have taken the server's name during the pick and not look it up
    // later.
    g_lstVssInfo.clear();
    EXPECT_EQ(page.DeviceText(), "00-11-22-33-44-55:192.168.7.9");
    EXPECT_EQ(page.SourceList()->count(), 1) << "only local records";
    EXPECT_EQ(page.m_bRemoteDev, 1);
    EXPECT_EQ(page.DownloadPath(), root_ + "/rec/Record/VSS/north/lobby-1/");
    // A local device picked next brings both sources back.
    page.SetSearchDevInfo(&cam_);
    EXPECT_EQ(page.SourceList()->count(), 2);
    EXPECT_EQ(page.m_bRemoteDev, 0);
}

// Checks the page boundary from both sides: Yard's 20 files fill one page exactly and leave both
// buttons disabled, while Gate's 21 spill a single file onto a second page.
TEST_F(PageTest, TwentyFilesMakeOnePageTwentyOneMakeTwo)
{
    Files(cam_, 21);
    Files(yard_, 20);
    CSearchRecDlg& page = Open();
    page.SetSearchDevInfo(&yard_);
    ASSERT_TRUE(Query());
    EXPECT_EQ(page.List()->GetItemCount(), 20);
    EXPECT_FALSE(page.PrevButton()->isEnabled());
    EXPECT_FALSE(page.NextButton()->isEnabled());
    // String 487 follows both numbers, which is why %2 appears twice. The arg call with three
    // strings replaces them in one pass, so a percent sign inside a loaded text cannot be taken
    // for a placeholder.
    EXPECT_EQ(page.StatusText(), QStringLiteral("%1 1 %2, %3 1 %2").arg(LoadStr(486), LoadStr(487), LoadStr(488)));

    page.SetSearchDevInfo(&cam_);
    EXPECT_EQ(page.List()->GetItemCount(), 0) << "a new pick empties the list";
    ASSERT_TRUE(Query());
    EXPECT_EQ(page.List()->GetItemCount(), 20);
    EXPECT_FALSE(page.PrevButton()->isEnabled());
    EXPECT_TRUE(page.NextButton()->isEnabled());
    // The row is there as soon as the handler returns, without a wait: changing the page of a
    // local result needs no new search, unlike the camera's pages, which are requested one by one.
    page.OnBnClickedBtnNextPage();
    ASSERT_EQ(page.List()->GetItemCount(), 1);
    // The 21st file has i = 20, so its name starts with 082000; finding it here shows that the
    // rows are in order of time.
    EXPECT_TRUE(page.List()->GetItemText(0, 0).endsWith("082000-vv1.avi"));
    EXPECT_TRUE(page.PrevButton()->isEnabled());
    EXPECT_FALSE(page.NextButton()->isEnabled());
    EXPECT_EQ(page.StatusText(), QStringLiteral("%1 2 %2, %3 2 %2").arg(LoadStr(486), LoadStr(487), LoadStr(488)));
    page.OnBnClickedBtnPrePage();
    EXPECT_EQ(page.List()->GetItemCount(), 20);
    EXPECT_FALSE(page.PrevButton()->isEnabled());

    // A double click plays the row's file in the selected pane.
    page.OnListDoubleClick(3);
    EXPECT_EQ(players_[0]->log.CallsOf("openFile").back(),
              "openFile(\"" + Day(root_ + "/rec", cam_, "Schedule", 2026, 3, 9) + "080300-vv1.avi\")");
    // m_nPaneRow maps a pane to the list row it plays, with -1 for none. Row 3 is the file of
    // 08:03, as Files names them a minute apart from 08:00.
    EXPECT_EQ(page.m_nPaneRow[0], 3);
    page.OnBnClickedBtnNextPage();
    EXPECT_EQ(page.m_nPaneRow[0], -1) << "a page change forgets the rows played";
}

// Holds the search job back until the page's time limit has passed, then lets it finish and checks
// that its result no longer reaches the list. A search after that has to work as usual.
TEST_F(PageTest, ASearchThatDoesNotAnswerEndsWithAMessage)
{
    Files(cam_, 2);
    std::atomic<bool> release{false};
    // Runs before the job's own work and spins until released. The click on the search button
    // still returns and the page's clock still runs, so the wait takes place away from the
    // window's thread.
    pb::SearchRunner::s_beforeJob = [&] {
        while (!release)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
    };
    // Short enough to keep the test quick; TearDown puts 60000 back.
    CSearchRecDlg::s_searchTimeoutMs = 200;
    CSearchRecDlg& page = Open();
    page.SetSearchDevInfo(&cam_);
    page.OnBnClickedBtnSearch();
    EXPECT_TRUE(page.Searching());
    page.SetSearchDevInfo(&yard_);
    EXPECT_EQ(page.DeviceText(), "Gate") << "no pick while a search runs";
    ASSERT_TRUE(WaitFor([&] { return !page.Searching(); }, 20000));
    EXPECT_EQ(TakeMessage(), LoadStr(5901));
    // The late answer is dropped; the next search works.
    release = true;
    // The condition never holds, so this simply lets 300 ms pass in which the late result could
    // arrive. The return value says nothing and is ignored.
    WaitFor([] { return false; }, 300);
    // The job had two files to find, so an empty list here means that the result was dropped and
    // not that it was empty.
    EXPECT_EQ(page.List()->GetItemCount(), 0);
    pb::SearchRunner::s_beforeJob = nullptr;
    ASSERT_TRUE(Query());
    EXPECT_EQ(page.List()->GetItemCount(), 2);
}

// Follows a ruler row through its life: filled by a pick, played by a double click, freed by the
// pane's stop, emptied by its label, and started again by sync play.
TEST_F(PageTest, PicksByTimeFillRulerRowsAndADoubleClickPlaysFromThatSecond)
{
    Files(cam_, 3, 90);  // 08:00, 08:01, 08:02, 90 s each
    CSearchRecDlg& page = Open();
    page.OnBnClickedBtnTimePlayback();
    ASSERT_TRUE(page.TimeBar()->isVisible());
    page.SetSearchDevInfo(&cam_);
    // The day is searched in the background, so the row appears some time after the pick.
    ASSERT_TRUE(WaitFor([&] { return page.TimeBar()->HasRow(0); }));
    EXPECT_EQ(page.TimeBar()->RowName(0), "Gate");
    EXPECT_EQ(page.Row(0).dayInfo.files.size(), 3u);
    // The map has one letter a minute, and 480 is 08:00. The last file starts at 08:02:00 and runs
    // 90 seconds to 08:03:30, so minutes 480 to 483 are recorded (A) and 484 is not (C).
    EXPECT_EQ(page.Row(0).dayInfo.map.substr(480, 5), "AAAAC");
    EXPECT_STREQ(page.m_oDevInfo.DevName, "") << "a pick by time leaves the search target";

    page.SetSearchDevInfo(&cam_);
    // The second pick took no row: the next one to fill is still row 1, which Yard then gets.
    EXPECT_EQ(page.m_nNextRow, 1) << "the same camera twice";
    page.SetSearchDevInfo(&yard_);
    ASSERT_TRUE(WaitFor([&] { return page.TimeBar()->HasRow(1); }));

    // The ruler shows 08:00 green where the day's minute falls.
    CPlayBackTollBar* bar = page.TimeBar();
    // The time area starts 84 pixels from the left and spreads the day's 86400 seconds over the
    // remaining width. The y of 28 + 10 lies ten pixels into the first row, below the scale.
    const int rw = bar->width() - 84;
    const int x = 84 + (8 * 3600 + 30) * rw / 86400;
    EXPECT_EQ(QColor(bar->Render().pixel(x + 1, 28 + 10)), CPlayBackTollBar::kScheduled);

    // A double click at 08:01:30 plays the second file from 30 s in.
    const int second = 8 * 3600 + 90;
    // Rounded up, so that the pixel stands for 08:01:30 or later, never earlier. With rw = 1000,
    // second 28890 falls at 334.4 and becomes pixel 335; rounding down would give a time when the
    // first file still runs.
    const int cx = 84 + int((second * static_cast<long long>(rw) + 86399) / 86400);
    // Turns the pixel back into a second as the ruler does, since one pixel covers many seconds.
    // With rw = 1000, pixel 335 gives 28944, which is 08:02:24 and not the 08:01:30 aimed at.
    const int clicked = int(static_cast<long long>(cx - 84) * 86400 / rw);
    DoubleClickRuler(cx, 28 + 10);
    const std::string dayFolder = Day(root_ + "/rec", cam_, "Schedule", 2026, 3, 9);
    // The second file runs from 08:01:00 for 90 seconds, hence the limits 60 and 150. Between
    // 08:02:00 and 08:02:30 the third file covers the time too, and the earlier one is expected.
    // Second 28944 thus belongs to file 1.
    const int expectedFile = clicked >= 8 * 3600 + 150 ? 2 : clicked >= 8 * 3600 + 60 ? 1 : 0;
    const char* names[] = {"080000-vv1.avi", "080100-vv1.avi", "080200-vv1.avi"};
    ASSERT_FALSE(players_[0]->log.CallsOf("openFile").empty());
    EXPECT_EQ(players_[0]->log.CallsOf("openFile").back(), "openFile(\"" + dayFolder + names[expectedFile] + "\")");
    // Seconds into the chosen file: 28944 less its start at 28860 gives 84, so the player is asked
    // to go to 84.
    const int offset = clicked - (8 * 3600 + 60 * expectedFile);
    if (offset > 0) {
        EXPECT_EQ(players_[0]->log.CallsOf("setTime").back(), "setTime(1, " + std::to_string(offset) + ")");
    }
    EXPECT_EQ(page.Row(0).playing, 1);
    EXPECT_EQ(page.Row(0).pane, 0);
    EXPECT_EQ(bar->GetRowTime(0), clicked);

    // A double click on the label of a playing row changes nothing; once
    // its pane's stop freed it, the label's double click empties the row.
    DoubleClickRuler(20, 28 + 10);
    EXPECT_TRUE(bar->HasRow(0));
    players_[0]->InjectCommand(kPlayCmdStop, 0);
    // The pane's command reaches the page later, so the row's state is waited for. Afterwards the
    // row's time is back at 0 and its label accepts a double click.
    ASSERT_TRUE(WaitFor([&] { return page.Row(0).playing == 0; }));
    EXPECT_EQ(bar->GetRowTime(0), 0);
    DoubleClickRuler(20, 28 + 10);
    EXPECT_FALSE(bar->HasRow(0));
    EXPECT_EQ(page.Row(0).rowIndex, -1);

    // Sync play starts the rows with recordings in free panes.
    page.SetSearchDevInfo(&cam_);
    // Row 0 has just been emptied, yet the new pick lands in row 2: rows are handed out in turn
    // and a freed one is not taken straight away.
    ASSERT_TRUE(WaitFor([&] { return page.TimeBar()->HasRow(2); }));
    // Without this the openFile of the double click would be counted among the files sync play
    // opens.
    for (auto* p : players_)
        p->log.Clear();
    page.SyncCheck()->setChecked(true);
    page.OnBnClickedCheckSyncPlay();
    page.SyncTime()->setTime(QTime(8, 0, 10));
    page.OnSyncPlay();
    int opened = 0;
    for (auto* p : players_)
        opened += int(p->log.CallsOf("openFile").size());
    EXPECT_EQ(opened, 1) << "one row has recordings (the yard has none)";
    EXPECT_EQ(page.m_nCurPane, 0) << "the selection is kept";
}

// Two recorders both call their second channel "Channel-2": their ruler
// rows name their recorders, and the export panel names the recorder row
// being played, not the channel the operator clicked after it.
TEST_F(PageTest, SameNamedRecorderChannelsNameTheirRecordersAndTheExportFollowsThePlayedRow)
{
    // Declared before the page is used, since the device entries carry a pointer to it. The page
    // is therefore destroyed by hand at the end of the test, before this object goes out of scope.
    fakes::FakeDeviceControl control;
    DEV_INFO store2 = Device("Channel-2", "Store", "10.0.0.7", DEV_TYPE_NVR, "SN-STORE", 2);
    DEV_INFO depot2 = Device("Channel-2", "Depot", "10.0.0.8", DEV_TYPE_NVR, "SN-DEPOT", 2);
    DEV_INFO depot3 = Device("Channel-3", "Depot", "10.0.0.8", DEV_TYPE_NVR, "SN-DEPOT", 3);
    // Both Depot channels share one id because they belong to one recorder; the channel number is
    // what separates them. Store has an id of its own, which the export call at the end must
    // carry.
    store2.AuxPtzId = control.AddDevice("10.0.0.7", 1, "u", "p");
    depot2.AuxPtzId = depot3.AuxPtzId = control.AddDevice("10.0.0.8", 1, "u", "p");
    {
        std::lock_guard<CCriticalSection> lock(g_csConfig);
        for (DEV_INFO* d : {&store2, &depot2, &depot3}) {
            d->AuxPtz = &control;
            // The list gets copies, so the id and the control pointer have to be set before this
            // line.
            g_lstDevInfo.push_back(*d);
        }
    }
    CSearchRecDlg& page = Open();
    page.OnBnClickedBtnTimePlayback();
    page.SetSearchDevInfo(&store2);
    page.SetSearchDevInfo(&depot2);
    // Plays the recorders' replies: channel 2, the day, and 1440 letters A, one a minute, so that
    // a seek to any time of the day finds a recording. The handler is called directly, so the rows
    // are there without a wait.
    for (const DEV_INFO* d : {&store2, &depot2})
        page.OnQueryNVRRecFileResponse(d->AuxPtzId, 0, pb::DayMapAnswer{2, "20260309", std::string(1440, 'A')});
    ASSERT_TRUE(page.TimeBar()->HasRow(1));
    EXPECT_EQ(page.TimeBar()->RowName(0), "Store-Channel-2");
    EXPECT_EQ(page.TimeBar()->RowName(1), "Depot-Channel-2");
    EXPECT_EQ(page.ExportDeviceText(), "Depot-Channel-2") << "while no recorder row plays: the channel picked last";

    page.OnPlaybackSeek(0, 10 * 3600);
    ASSERT_EQ(page.Row(0).playing, 1);
    EXPECT_EQ(page.ExportDeviceText(), "Store-Channel-2");
    // The third pick makes Depot's channel 3 the latest one while Store's row plays. If the export
    // followed the pick, the call below would carry Depot's id and channel 3.
    page.SetSearchDevInfo(&depot3);
    EXPECT_EQ(page.ExportDeviceText(), "Store-Channel-2") << "a pick while a row plays";

    page.ExportFrom()->setTime(QTime(10, 0, 0));
    page.ExportTo()->setTime(QTime(10, 5, 0));
    page.OnBnClickedExport();
    ASSERT_TRUE(WaitFor([&] { return control.log.CallsOf("StartNVRExport").size() == 1; }));
    // Searching with rfind from position 0 and comparing with 0 is a test for a prefix: the id and
    // the channel must match, and the arguments after them are left open.
    EXPECT_EQ(control.log.CallsOf("StartNVRExport")
                  .front()
                  .rfind("StartNVRExport(" + std::to_string(store2.AuxPtzId) + ", 2, ", 0),
              0u)
        << control.log.CallsOf("StartNVRExport").front();
    page_.reset();  // before the control it holds
    // The entries point to the local control object, so they leave the shared list before it is
    // destroyed.
    std::lock_guard<CCriticalSection> lock(g_csConfig);
    g_lstDevInfo.clear();
}

// Starts two cameras together and then ends their files by hand, to see that a row goes on with
// the next file of its own day, even across a gap, and lets its pane go after the last one.
TEST_F(PageTest, LocalFilesOfTheDayFollowOneAnotherAndSyncPlayStartsTwoPanes)
{
    Files(cam_, 2, 60);  // 08:00 and 08:01
    // Yard's recordings leave a gap from 08:01 to 08:05, while Gate's two files adjoin.
    for (const char* name : {"080000-vv1.avi", "080500-vv1.avi"})
        WriteRecord(Day(root_ + "/rec", yard_, "Schedule", 2026, 3, 9) + name, 60);
    CSearchRecDlg& page = Open();
    page.OnBnClickedBtnTimePlayback();
    page.SetSearchDevInfo(&cam_);
    page.SetSearchDevInfo(&yard_);
    ASSERT_TRUE(WaitFor([&] { return page.TimeBar()->HasRow(0) && page.TimeBar()->HasRow(1); }));
    const std::string camDay = Day(root_ + "/rec", cam_, "Schedule", 2026, 3, 9);
    const std::string yardDay = Day(root_ + "/rec", yard_, "Schedule", 2026, 3, 9);

    // Sync play at 08:00:10 starts both rows, each in a pane of its own.
    page.SyncCheck()->setChecked(true);
    page.OnBnClickedCheckSyncPlay();
    page.SyncTime()->setTime(QTime(8, 0, 10));
    page.OnSyncPlay();
    ASSERT_EQ(page.Row(0).pane, 0);
    ASSERT_EQ(page.Row(1).pane, 1);
    EXPECT_EQ(players_[0]->log.CallsOf("openFile").back(), "openFile(\"" + camDay + "080000-vv1.avi\")");
    EXPECT_EQ(players_[1]->log.CallsOf("openFile").back(), "openFile(\"" + yardDay + "080000-vv1.avi\")");

    // The end of a file plays the next file of the day, then the row ends.
    struct Case {
        int pane, row;
        const char* next;  // nullptr: the day's last file has ended
        // Where the row's marker must stand after the change, which is the start of the next file
        // as its name gives it.
        int second;
    } cases[] = {{0, 0, "080100-vv1.avi", 8 * 3600 + 60}, {1, 1, "080500-vv1.avi", 8 * 3600 + 300},
                 {0, 0, nullptr, 0}};
    // The order of the cases matters: the third one ends the file that the first one opened in
    // pane 0, so there is nothing left for Gate to play.
    for (const Case& c : cases) {
        // Emptied before the end is reported, so that the wait below sees the new openFile and not
        // the one from sync play.
        players_[std::size_t(c.pane)]->log.Clear();
        players_[std::size_t(c.pane)]->InjectNotify(kPlayNotifyFileEnded, {});
        if (c.next) {
            ASSERT_TRUE(WaitFor([&] { return !players_[std::size_t(c.pane)]->log.CallsOf("openFile").empty(); }));
            EXPECT_EQ(players_[std::size_t(c.pane)]->log.CallsOf("openFile").back(),
                      "openFile(\"" + (c.row == 0 ? camDay : yardDay) + c.next + "\")");
            EXPECT_EQ(page.Row(c.row).playing, 1);
            // For Yard the second jumps from within 08:00 to 29100, the start at 08:05:00; the gap
            // is skipped and not played through.
            EXPECT_EQ(page.Row(c.row).playSecond, c.second);
            EXPECT_EQ(page.TimeBar()->GetRowTime(c.row), c.second);
        } else {
            ASSERT_TRUE(WaitFor([&] { return page.Row(c.row).playing == 0; }));
            EXPECT_EQ(page.Row(c.row).pane, -1);
            EXPECT_FALSE(players_[std::size_t(c.pane)]->log.CallsOf("stop").empty());
        }
    }
    // The position the pane tells moves the row's marker from the file's start.
    players_[1]->InjectNotify(kPlayNotifyPosition, "7");
    // Row 1 still plays the file that starts at 08:05:00, which is second 29100, so position 7
    // puts the marker at 29107.
    ASSERT_TRUE(WaitFor([&] { return page.TimeBar()->GetRowTime(1) == 8 * 3600 + 307; }));
}

// Drives the page with a camera's answers handed in directly. An answer counts when camera, page
// and time range fit the search that waits for it; the test sends wrong ones first, then failures,
// and after each failure the page must be ready for a new search.
TEST_F(PageTest, CameraAnswersAreMatchedToTheirSearchAndFailuresFreeThePage)
{
    fakes::FakeDeviceControl control;
    DEV_INFO cam = cam_;
    cam.AuxPtz = &control;
    cam.AuxPtzId = control.AddDevice("10.0.0.5", 1, "u", "p");
    DEV_INFO other = yard_;
    other.AuxPtz = &control;
    other.AuxPtzId = control.AddDevice("10.0.0.6", 1, "u", "p");
    {
        std::lock_guard<CCriticalSection> lock(g_csConfig);
        g_lstDevInfo.push_back(cam);
        g_lstDevInfo.push_back(other);
    }
    CSearchRecDlg& page = Open();
    page.SetSearchDevInfo(&cam);
    page.SourceList()->setCurrentIndex(1);
    page.OnSourceChanged();
    // Builds an answer as the camera words it: count is the total over the pages, pageNo counts
    // from 0, and files is how many entries this page has. The path holds page and index, and the
    // lengths run up from 1000, so a row shows which answer it came from.
    auto answer = [](int count, int pageNo, int files) {
        std::string x = "<RESPONSE_PARAM FileCount=\"" + std::to_string(count) + "\" Page=\"" + std::to_string(pageNo) +
                        "\" StartTime=\"20260309 00:00:00\" EndTime=\"20260309 23:59:59\">";
        for (int i = 0; i < files; ++i)
            x += "<RECORD_FILE FilePath=\"/mnt/sd1/record/p" + std::to_string(pageNo) + "_" + std::to_string(i) +
                 ".mp4\" FileLength=\"" + std::to_string(1000 + i) + "\"/>";
        return pb::ParseCameraAnswer(x + "</RESPONSE_PARAM>");
    };
    page.OnBnClickedBtnSearch();
    ASSERT_EQ(control.log.CallsOf("SendMessage").size(), 1u);
    EXPECT_TRUE(page.Searching());
    // The page's own search is kept with the camera's id, which is what incoming answers are
    // compared with.
    EXPECT_EQ(page.Pending().Own()->auxPtzId, cam.AuxPtzId);

    // Another camera's answer, and one naming another page, are dropped.
    page.OnSearchRemoteRecFileResponse(other.AuxPtzId, 0, answer(45, 0, 20));
    // Right camera and range, but it names page 1 while page 0 was asked for.
    page.OnSearchRemoteRecFileResponse(cam.AuxPtzId, 0, answer(45, 1, 20));
    EXPECT_EQ(page.List()->GetItemCount(), 0);
    EXPECT_TRUE(page.Searching());
    page.OnSearchRemoteRecFileResponse(cam.AuxPtzId, 0, answer(45, 0, 20));
    ASSERT_EQ(page.List()->GetItemCount(), 20);
    // 45 files at 20 a page make two full pages and one of five.
    EXPECT_EQ(page.m_nPageCount, 3);

    // Page 3 of 45 holds five; the late answer of page 2 that comes after
    // the request for page 3 is dropped.
    page.OnBnClickedBtnNextPage();
    // The second click comes before page 1 has been answered, so three requests have gone out in
    // total and the last one, for the third page, is the one that counts.
    page.OnBnClickedBtnNextPage();
    EXPECT_EQ(control.log.CallsOf("SendMessage").size(), 3u);
    EXPECT_NE(control.log.CallsOf("SendMessage").back().find("Page=\"2\""), std::string::npos);
    // A full, well-formed answer to the request before. Accepting it would show the second page's
    // files under the third page's number.
    page.OnSearchRemoteRecFileResponse(cam.AuxPtzId, 0, answer(45, 1, 20));
    EXPECT_EQ(page.List()->GetItemCount(), 0);
    page.OnSearchRemoteRecFileResponse(cam.AuxPtzId, 0, answer(45, 2, 5));
    ASSERT_EQ(page.List()->GetItemCount(), 5);
    EXPECT_EQ(page.List()->GetItemText(0, 0), "/mnt/sd1/record/p2_0.mp4");
    EXPECT_FALSE(page.NextButton()->isEnabled());
    EXPECT_TRUE(page.PrevButton()->isEnabled());

    // A parent's search of the other camera waits for that camera's answer
    // only; the page's list is left alone.
    std::vector<std::string> parentAnswers;
    // Collects what would go back to the parent as request, result, count and text, so that one
    // comparison covers the whole reply.
    page.onParentAnswer = [&](const pb::ParentSearch& p, int result, int count, const std::string& text) {
        parentAnswers.push_back(p.request + " " + std::to_string(result) + " " + std::to_string(count) + " " + text);
    };
    page.AddPendingSearch(
        {{other.AuxPtzId, 0, "20260309 00:00:00", "20260309 23:59:59"}, "parent", 4, 9, 0, 0, {}});
    // Nothing waits for this camera now: the page's own search is answered and the parent's
    // concerns the other camera.
    page.OnSearchRemoteRecFileResponse(cam.AuxPtzId, 0, answer(45, 0, 20));
    EXPECT_TRUE(parentAnswers.empty());
    page.OnSearchRemoteRecFileResponse(other.AuxPtzId, 0, answer(2, 0, 2));
    ASSERT_EQ(parentAnswers.size(), 1u);
    // The text is a chain of path, question mark, length and bar for the files in order. The
    // lengths 1000 and 1001 are those the answer helper gave to entries 0 and 1.
    EXPECT_EQ(parentAnswers[0], "parent 0 2 /mnt/sd1/record/p0_0.mp4?1000|/mnt/sd1/record/p0_1.mp4?1001|");
    EXPECT_EQ(page.List()->GetItemCount(), 5);

    // A search the camera fails (or never answers) ends with a message that
    // says what happened and frees the page; one that cannot be sent says so
    // at once.
    const struct {
        const char* reason;  // as the device control names it; null: no XML at all
        UINT message;
    } failures[] = {
        {"timed out", 490},
        {"malformed answer", CSearchRecDlg::kMsgAnswerUnreadable},
        {"connection closed", CSearchRecDlg::kMsgDeviceWentAway},
        {"no card", CSearchRecDlg::kMsgSearchRefused},
        {nullptr, CSearchRecDlg::kMsgAnswerUnreadable},
    };
    // The page is used again without a reset between the cases, so a failure that left it
    // searching would break the next one.
    for (const auto& f : failures) {
        SCOPED_TRACE(f.reason ? f.reason : "no XML");
        page.OnBnClickedBtnSearch();
        EXPECT_TRUE(page.Searching());
        if (f.reason)
            page.OnSearchRemoteRecFileResponse(
                cam.AuxPtzId, -1,
                pb::ParseCameraAnswer(std::string("<RESPONSE_PARAM Result=\"-1\" Reason=\"") + f.reason + "\"/>"));
        else
            page.OnSearchRemoteRecFileResponse(cam.AuxPtzId, 0, std::nullopt);
        EXPECT_FALSE(page.Searching());
        // TakeMessage gives an empty string when no box is up. Without this check a missing text
        // and a missing message would compare as equal below.
        EXPECT_FALSE(LoadStr(f.message).isEmpty());
        EXPECT_EQ(TakeMessage(), LoadStr(f.message));
    }
    // Now the sending itself fails, so there is no answer to wait for and the page must be free
    // when the handler returns.
    control.log.SetAnswer("SendMessage", -1);
    page.OnBnClickedBtnSearch();
    EXPECT_FALSE(page.Searching());
    EXPECT_EQ(TakeMessage(), LoadStr(490));

    // A camera replay the camera refuses or cannot go on with leaves the
    // pane free and says so.
    control.log.SetAnswer("SendMessage", 0);
    page.OnBnClickedBtnSearch();
    page.OnSearchRemoteRecFileResponse(cam.AuxPtzId, 0, answer(45, 0, 20));
    page.OnListDoubleClick(1);
    // PaneOf gives the pane that replays for this camera id, or -1 when there is none. The first
    // replay takes pane 0.
    ASSERT_EQ(page.PaneOf(cam.AuxPtzId), 0);
    EXPECT_EQ(control.log.CallsOf("StartFileReplay").back(),
              "StartFileReplay(" + std::to_string(cam.AuxPtzId) + ", \"/mnt/sd1/record/p0_1.mp4\")");
    page.OnReplayStateChange(cam.AuxPtzId, kReplayStateEnded, -1);
    EXPECT_EQ(page.PaneOf(cam.AuxPtzId), -1);
    EXPECT_EQ(TakeMessage(), LoadStr(5902));
    control.log.SetAnswer("StartFileReplay", kAuxBusyDownloading);
    page.OnListDoubleClick(1);
    EXPECT_EQ(page.PaneOf(cam.AuxPtzId), -1);
    EXPECT_EQ(TakeMessage(), LoadStr(493));
    // Refused one step earlier: the camera is not ready. StartFileReplay is still set to busy from
    // above, and both lead to the same message.
    control.log.SetAnswer("CheckReplayReady", 0);
    page.OnListDoubleClick(1);
    EXPECT_EQ(TakeMessage(), LoadStr(493));

    // Leaving the page stops the camera's replay.
    control.log.SetAnswer("CheckReplayReady", 1);
    control.log.SetAnswer("StartFileReplay", 0);
    page.OnListDoubleClick(1);
    ASSERT_EQ(page.PaneOf(cam.AuxPtzId), 0);
    page.StopAllReplay();
    EXPECT_EQ(page.PaneOf(cam.AuxPtzId), -1);
    EXPECT_EQ(control.log.CallsOf("ControlFileReplay").back(),
              "ControlFileReplay(" + std::to_string(cam.AuxPtzId) + ", 7, 0)");

    // A picture plays nowhere: without its downloaded copy the page asks for
    // one; the copy opens in a window of the client.
    page.OnBnClickedBtnSearch();
    page.OnSearchRemoteRecFileResponse(
        cam.AuxPtzId, 0,
        pb::ParseCameraAnswer(
            "<RESPONSE_PARAM FileCount=\"1\" Page=\"0\" StartTime=\"20260309 00:00:00\" EndTime=\"20260309 23:59:59\">"
            "<RECORD_FILE FilePath=\"/mnt/sd1/record/snap.jpg\" FileLength=\"9\"/></RESPONSE_PARAM>"));
    ASSERT_EQ(page.List()->GetItemCount(), 1);
    page.OnListDoubleClick(0);
    EXPECT_EQ(TakeMessage(), LoadStr(493));
    QDir().mkpath(QString::fromStdString(page.DownloadPath()));
    QImage pic(8, 8, QImage::Format_RGB32);
    pic.fill(Qt::red);
    // The copy is found by the remote file's own name, snap.jpg, in the page's download folder.
    // The double click that asked for a download a moment ago now opens this picture.
    ASSERT_TRUE(pic.save(QString::fromStdString(page.DownloadPath() + "snap.jpg"), "JPG"));
    // The picture's window is not reachable through the page, so it is noticed by one more
    // top-level widget.
    const int before = int(QApplication::topLevelWidgets().size());
    page.OnListDoubleClick(0);
    EXPECT_EQ(TakeMessage(), QString());
    EXPECT_EQ(int(QApplication::topLevelWidgets().size()), before + 1);
    EXPECT_TRUE(control.log.CallsOf("StartFileReplay").size() >= 1);
    // The window is a bare label; closing it here keeps it from standing open during later tests.
    for (QWidget* w : QApplication::topLevelWidgets())
        if (qobject_cast<QLabel*>(w))
            w->close();
    std::lock_guard<CCriticalSection> lock(g_csConfig);
    g_lstDevInfo.clear();
}

// Checks the way from a posted answer to the list in two halves. The posted texts become jobs that
// the test holds back, so nothing may change in the page until a second thread has run them.
TEST_F(PageTest, DeviceAnswersAreReadOffTheWindowsThread)
{
    fakes::FakeDeviceControl control;
    DEV_INFO cam = cam_;
    cam.AuxPtz = &control;
    cam.AuxPtzId = control.AddDevice("10.0.0.5", 1, "u", "p");
    {
        std::lock_guard<CCriticalSection> lock(g_csConfig);
        g_lstDevInfo.push_back(cam);
    }
    CSearchRecDlg& page = Open();
    std::vector<std::function<void()>> jobs;
    // Takes the place of the page's own way to run work elsewhere: the jobs are kept in order and
    // started when the test chooses.
    page.offUi = [&](std::function<void()> fn) { jobs.push_back(std::move(fn)); };
    page.SetSearchDevInfo(&cam);
    page.SourceList()->setCurrentIndex(1);
    page.OnSourceChanged();
    page.OnBnClickedBtnSearch();
    ASSERT_TRUE(page.Searching());

    // The answers as the event sink posts them: held as text until a reader
    // takes them; the window only applies what was read.
    const std::string xml =
        "<RESPONSE_PARAM FileCount=\"1\" Page=\"0\" StartTime=\"20260309 00:00:00\" EndTime=\"20260309 23:59:59\">"
        "<RECORD_FILE FilePath=\"/mnt/sd1/record/a.mp4\" FileLength=\"7\"/></RESPONSE_PARAM>";
    PostMessage(page.Hwnd(), WM_SEARCH_REC_FILE_RESPONSE, cam.AuxPtzId,
                platform::Payload::Make(MaintAnswer{cam.AuxPtzId, 0, xml}));
    PostMessage(page.Hwnd(), WM_QUERY_NVR_REC_FILE_RESPONSE, cam.AuxPtzId,
                platform::Payload::Make(MaintAnswer{cam.AuxPtzId, 0, "<RESPONSE_PARAM ChannelId=\"1\"/>"}));
    PostMessage(page.Hwnd(), WM_TRANSFER_PROGRESS, cam.AuxPtzId,
                platform::Payload::Make(std::string("<RESPONSE_PARAM start=\"1\" filesize=\"2\"/>")));
    // Three messages, three jobs. The list is still empty and the search still open, so the window
    // did not read the texts itself.
    ASSERT_TRUE(WaitFor([&] { return jobs.size() == 3; }));
    EXPECT_EQ(page.List()->GetItemCount(), 0);
    EXPECT_TRUE(page.Searching());

    std::thread reader([&] {
        for (auto& job : jobs)
            job();
    });
    // Joined before the list is looked at, so the two threads do not use jobs at the same time.
    // The result is then waited for, as the window applies it in a later step.
    reader.join();
    ASSERT_TRUE(WaitFor([&] { return page.List()->GetItemCount() == 1; }));
    EXPECT_EQ(page.List()->GetItemText(0, 0), "/mnt/sd1/record/a.mp4");
    EXPECT_FALSE(page.Searching());
    std::lock_guard<CCriticalSection> lock(g_csConfig);
    g_lstDevInfo.clear();
}

// Covers which pane stays selected and visible when the layout changes, and how the panes grow
// when the side panel is hidden.
TEST_F(PageTest, LayoutsSelectPanes)
{
    CSearchRecDlg& page = Open();
    page.m_nCurPane = 3;
    page.SetPlayerLayout(2);
    // Two panes show numbers 0 and 1, so a selection of 3 is drawn back to the last pane still
    // shown.
    EXPECT_EQ(page.m_nCurPane, 1);
    EXPECT_FALSE(players_[2]->Widget()->isVisible());
    page.m_nCurPane = 3;
    page.SetPlayerLayout(1);
    // The single layout differs: it shows whichever pane is selected, so number 3 stays selected
    // and pane 0 is hidden.
    EXPECT_EQ(page.m_nCurPane, 3);
    EXPECT_TRUE(players_[3]->Widget()->isVisible());
    EXPECT_FALSE(players_[0]->Widget()->isVisible());
    EXPECT_EQ(players_[3]->Widget()->width(), page.width() - 11);
    page.SetPlayerLayout(4);
    players_[2]->InjectMouse(kPlayMouseLeftUp);
    // The player reports its mouse events to the page with a delay, hence the wait.
    ASSERT_TRUE(WaitFor([&] { return page.m_nCurPane == 2; }));
    page.ToggleSidePanel();
    EXPECT_FALSE(page.List()->isVisible());
    // The panes take the whole page.
    const int H = page.height() - 5;
    // Pane 2 is the lower left of four. At 1123 by 650, H is 645 and H / 2 is 322, so the pane
    // starts at (3, 327) and measures 561 by 320.
    EXPECT_EQ(players_[2]->Widget()->geometry(), QRect(3, H / 2 + 5, page.width() / 2, H / 2 - 2));
    page.ToggleSidePanel();
    EXPECT_TRUE(page.List()->isVisible());
}

// Every re-layout of the page moves its controls only: the result rows,
// their ticks, their download and play states, the pane's row and the page
// count stay; the columns follow the list's width.
TEST_F(PageTest, ReLayoutsKeepTheRowsAndTheirStates)
{
    Files(cam_, 3);
    CSearchRecDlg& page = Open();
    page.SetSearchDevInfo(&cam_);
    ASSERT_TRUE(Query());
    ASSERT_EQ(page.List()->GetItemCount(), 3);
    // The three rows get different marks: a tick on row 1, a playing state on row 0 and a download
    // state on row 2. A rebuilt list would lose at least one of them.
    page.List()->SetCheck(1, TRUE);
    page.OnListDoubleClick(0);
    ASSERT_EQ(page.m_nPaneRow[0], 0);
    // The timer's handler is called by hand to write the playing state into column 3 now. The text
    // names the pane counting from 1, so pane 0 reads "1:".
    page.OnPlayStatusTimer();
    const QString playing = LoadStr(497) + "1:" + LoadStr(504);
    ASSERT_EQ(page.List()->GetItemText(0, 3), playing);
    page.List()->SetItemText(2, 2, LoadStr(494));  // a finished download's state
    const QString status = page.StatusText();
    const QString second = page.List()->GetItemText(1, 0);

    struct Step {
        const char* name;
        std::function<void()> apply;
    } steps[] = {
        {"one pane", [&] { page.SetPlayerLayout(1); }},
        {"two panes", [&] { page.SetPlayerLayout(2); }},
        {"four panes", [&] { page.SetPlayerLayout(4); }},
        {"full screen", [&] { page.ToggleFullScreen(); }},
        {"full screen ended", [&] { page.ToggleFullScreen(); }},
        {"side panel hidden", [&] { page.ToggleSidePanel(); }},
        {"side panel shown", [&] { page.ToggleSidePanel(); }},
        {"extended screen", [&] { page.SetExtendScreen(1); }},
        {"main screen", [&] { page.SetExtendScreen(0); }},
        {"resized", [&] { page.resize(1366 - 235, 768 - 110); }},
    };
    // The steps build on one another: full screen, side panel and extended screen are switched on
    // and then off again, so the last step finds the page in its normal view with four panes.
    for (const Step& s : steps) {
        s.apply();
        QApplication::processEvents();
        ASSERT_EQ(page.List()->GetItemCount(), 3) << s.name;
        EXPECT_EQ(page.List()->GetColumnCount(), 4) << s.name;
        EXPECT_EQ(page.List()->GetItemText(1, 0), second) << s.name;
        EXPECT_TRUE(page.List()->GetCheck(1)) << s.name;
        EXPECT_FALSE(page.List()->GetCheck(0)) << s.name;
        EXPECT_EQ(page.List()->GetItemText(0, 3), playing) << s.name;
        EXPECT_EQ(page.List()->GetItemText(2, 2), LoadStr(494)) << s.name;
        EXPECT_EQ(page.m_nPaneRow[0], 0) << s.name;
        EXPECT_EQ(page.StatusText(), status) << s.name;
    }
    ASSERT_TRUE(page.List()->isVisible());
    // The first column takes 300 more than a quarter of the list and the last 100 less; a list 800
    // wide gives 500 and 100. The list was resized in the last step, so widths kept from before
    // would not fit.
    EXPECT_EQ(page.List()->columnWidth(0), page.List()->width() / 4 + 300);
    EXPECT_EQ(page.List()->columnWidth(3), page.List()->width() / 4 - 100);
    EXPECT_EQ(page.List()->horizontalHeaderItem(3)->text().trimmed(), LoadStr(481));
}

// Goes through both kinds of full screen: the page covering the screen with its panes, and a
// single playing pane that does so by itself while the page stays where it is.
TEST_F(PageTest, FullScreenAndItsEscape)
{
    QWidget host;
    host.resize(1366, 768);
    page_ = std::make_unique<CSearchRecDlg>(RECT{235, 108, 1358, 758});
    page_->Create(&host);
    page_->show();
    host.show();
    CSearchRecDlg& page = *page_;
    const QRect before = page.geometry();
    page.ToggleFullScreen();
    EXPECT_EQ(page.m_bFullScreen, 1);
    // The page is a child widget, so its geometry counts from the host's corner. The screen's
    // corner has to be mapped into the host before the two can be compared.
    EXPECT_EQ(page.geometry().topLeft(), host.mapFromGlobal(page.screen()->geometry().topLeft()));
    EXPECT_FALSE(page.List()->isVisible()) << "the panes alone";
    // Enter and an Esc key-down are swallowed; the Esc release leaves.
    QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    QApplication::sendEvent(&page, &enter);
    QKeyEvent escDown(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QApplication::sendEvent(&page, &escDown);
    // Still in full screen after the key-down: leaving on the press would let the release reach
    // whatever has the focus next.
    EXPECT_EQ(page.m_bFullScreen, 1);
    QKeyEvent escUp(QEvent::KeyRelease, Qt::Key_Escape, Qt::NoModifier);
    QApplication::sendEvent(&page, &escUp);
    EXPECT_EQ(page.m_bFullScreen, 0);
    EXPECT_EQ(page.geometry(), before);
    EXPECT_TRUE(page.List()->isVisible());

    // One pane playing fills the screen by itself; its double click ends it.
    page.SetPlayerLayout(1);
    page.m_nCurPane = 0;
    // The selected pane was set directly in the field, which moves nothing; the layout is done
    // again so that the pane shown is the one selected.
    page.LayoutControls();
    players_[0]->SetPlaying(true);
    page.ToggleFullScreen();
    EXPECT_EQ(players_[0]->log.CallsOf("setOwnFullScreen").back(), "setOwnFullScreen(1)");
    EXPECT_EQ(page.geometry(), before) << "the page itself stays";
    page.OnPlayerMouse(0, kPlayMouseDoubleClick);
    EXPECT_EQ(page.m_bFullScreen, 0);
    EXPECT_EQ(page.m_bPane1FullScreen, 0);
    // The host on this test's stack is the page's parent and would delete it as its child, after
    // which page_ would delete it again. Releasing the page first avoids this.
    page_.reset();
}

struct ShotCase {
    // "en" loads the language pack from the build folder; "zh" uses the table built into the
    // program.
    const char* lang;
    // Size of the screen, not of the page, which is smaller by the main window's frame and side
    // areas.
    int w, h;
};

// Makes pictures for people to look at, for two languages and two screen sizes. The few checks in
// between make sure that the view is ready before it is saved.
TEST_F(PageTest, Screenshots)
{
    Files(cam_, 25, 100);
    // A recording of another kind, ten minutes from 10:15, so that the ruler has more than
    // scheduled recordings to draw.
    WriteRecord(Day(root_ + "/rec", cam_, "IO", 2026, 3, 9) + "101500-vv1.avi", 600);
    Files(yard_, 3, 1500);
    const char* bin = std::getenv("QJ_TEST_BINARY_DIR");
    const ShotCase cases[] = {{"en", 1366, 768}, {"en", 1920, 1080}, {"zh", 1366, 768}, {"zh", 1920, 1080}};
    for (const ShotCase& c : cases) {
        SCOPED_TRACE(std::string(c.lang) + std::to_string(c.w));
        // The string table and g_nLanguage are separate globals and have to be changed together,
        // before the page is opened.
        if (std::string(c.lang) == "en") {
            ASSERT_TRUE(platform::LoadLanguagePack(QString::fromUtf8(bin ? bin : ".") + "/bin/strings/en"));
            g_nLanguage = 1;
        } else {
            platform::UseBuiltInTable();
            g_nLanguage = 0;
        }
        // The main window's page rectangle on that screen.
        CSearchRecDlg& page = Open(c.w - 8 - 235, c.h - 10 - 108);
        page.SetSearchDevInfo(&cam_);
        ASSERT_TRUE(Query());
        page.OnListDoubleClick(0);
        const QString size = QStringLiteral("%1x%2").arg(c.w).arg(c.h);
        Shot(QStringLiteral("file_%1_%2.png").arg(c.lang, size));
        // A recorder's channel by file: its name, the local source alone
        // and the hint to play it by time.
        const DEV_INFO channel2 = Device("Channel-2", "NVR1", "10.0.0.7", DEV_TYPE_NVR, "SN-NVR", 2);
        page.SetSearchDevInfo(&channel2);
        EXPECT_EQ(page.DeviceText(), "NVR1-Channel-2");
        EXPECT_EQ(page.SourceList()->count(), 1);
        Shot(QStringLiteral("recorder_by_file_%1_%2.png").arg(c.lang, size));
        page.OnBnClickedBtnTimePlayback();
        page.SetSearchDevInfo(&cam_);
        page.SetSearchDevInfo(&yard_);
        ASSERT_TRUE(WaitFor([&] { return page.TimeBar()->HasRow(1); }));
        // A click in the second row: its channel and day under the labels.
        CPlayBackTollBar* bar = page.TimeBar();
        const QPointF at(CPlayBackTollBar::kLabelWidth + 200,
                         CPlayBackTollBar::kScaleHeight + CPlayBackTollBar::kRowHeight + 10);
        // As Qt reports a real click: the button is among those held during the press and no
        // longer among them at the release.
        for (QEvent::Type t : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease}) {
            QMouseEvent e(t, at, bar->mapToGlobal(at), Qt::LeftButton,
                          t == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton, Qt::NoModifier);
            QApplication::sendEvent(bar, &e);
        }
        Shot(QStringLiteral("time_%1_%2.png").arg(c.lang, size));
        page_.reset();
    }
    // Both are global, so the built-in language is put back for the tests that follow.
    platform::UseBuiltInTable();
    g_nLanguage = 0;
}



// The main window's host of the toolbars: the record page's buttons reach
// the page.
struct PageBarHost : livetest::FakeToolbarHost {
    // Has to be set before a toolbar button is used, since the methods below pass straight through
    // it. The tests set it between making the page and calling Create with this host.
    CSearchRecDlg* page = nullptr;
    void SearchToggleFullScreen() override { page->ToggleFullScreen(); }
    void SearchSetPlayerLayout(int n) override { page->SetPlayerLayout(n); }
    void SearchToggleSidePanel() override { page->ToggleSidePanel(); }
    void SearchSetMouseZoom(int mode) override { page->SetMouseZoom(mode); }
    void SearchSetFullDisplay(int fill) override { page->SetFullDisplay(fill); }
};

// Shown controls of the page (and of its toolbar) that do not lie wholly
// inside it.
std::string Outside(CSearchRecDlg& page)
{
    // One line for each control that sticks out, and an empty string when there is none, so that a
    // failed comparison with "" prints the culprits with position and size.
    std::string out;
    const QRect inside = page.rect();
    std::vector<QWidget*> shown;
    // Direct children only: deeper widgets, such as the parts of a list, are laid out or cut off
    // by their own parent. The toolbar's children are added because the page places that bar
    // itself.
    for (QWidget* w : page.findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly))
        shown.push_back(w);
    if (page.Toolbar())
        for (QWidget* w : page.Toolbar()->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly))
            shown.push_back(w);
    for (QWidget* w : shown) {
        // isVisibleTo asks whether the control would show together with the page, so hidden ones
        // are passed over; windows of their own are not bound to the page's area.
        if (!w->isVisibleTo(&page) || w->isWindow())
            continue;
        // The toolbar's children count from the toolbar's corner, so the position is mapped to the
        // page first. On a page 1366 wide, a control at x = 1300 may be 66 wide, and 67 is
        // reported.
        const QRect r(w->mapTo(&page, QPoint(0, 0)), w->size());
        if (!inside.contains(r))
            out += textfit::Where(w) + " id " + w->property("ctrlId").toString().toStdString() + " at " +
                   std::to_string(r.x()) + "," + std::to_string(r.y()) + " " + std::to_string(r.width()) + "x" +
                   std::to_string(r.height()) + "\n";
    }
    return out;
}

// Every shown control inside the page, which lies inside a 1366x768 screen,
// and every text whole, in both languages: on the main screen (the main
// window's page rectangle) in both modes, and on an extended screen (the
// whole screen, the page's own toolbar and tree). Pictures are kept under
// <build>/screenshots/playback/.
TEST_F(PageTest, EveryControlInsideA1366x768ScreenInBothLanguages)
{
    Files(cam_, 3, 100);
    const char* bin = std::getenv("QJ_TEST_BINARY_DIR");
    for (const char* lang : {"en", "zh"}) {
        SCOPED_TRACE(lang);
        const bool english = std::string(lang) == "en";
        if (english) {
            ASSERT_TRUE(platform::LoadLanguagePack(QString::fromUtf8(bin ? bin : ".") + "/bin/strings/en"));
            g_nLanguage = 1;
        } else {
            platform::UseBuiltInTable();
            g_nLanguage = 0;
        }
        // Checks and photographs whatever page_ holds at the moment of the call, so the same
        // helper serves the page inside the main window and the one opened later for the extended
        // screen.
        auto look = [&](const QString& view) {
            QApplication::processEvents();
            EXPECT_EQ(Outside(*page_), "") << view.toStdString();
            textfit::Checker fit(english);
            fit.Walk(page_.get());
            EXPECT_EQ(fit.Report(), "") << view.toStdString();
            Shot(QStringLiteral("%1_%2_1366x768.png").arg(view, QString::fromLatin1(lang)));
        };
        {
            CSearchRecDlg& page = Open(1366 - 8 - 235, 768 - 10 - 108);
            page.SetSearchDevInfo(&cam_);
            ASSERT_TRUE(Query());
            look(QStringLiteral("inside_file"));
            page.OnBnClickedBtnTimePlayback();
            // A recorder's channel: the device and export fields name the
            // recorder too.
            const DEV_INFO channel = Device("Channel-2", "Warehouse east", "10.0.0.7", DEV_TYPE_NVR, "SN-NVR", 2);
            page.SetSearchDevInfo(&channel);
            ASSERT_EQ(page.ExportDeviceText(), "Warehouse east-Channel-2");
            look(QStringLiteral("inside_time"));
            // The page that follows is built differently, with a device list host and a toolbar
            // host, so this one is closed instead of being switched over.
            page_.reset();
        }
        PageBarHost host;
        page_ = std::make_unique<CSearchRecDlg>(RECT{0, 0, 1366, 768}, std::make_unique<NullDevListHost>());
        host.page = page_.get();
        page_->Create(nullptr, &host);
        page_->resize(1366, 768);
        page_->show();
        page_->SetExtendScreen(1);
        ASSERT_TRUE(page_->Toolbar()->isVisible());
        look(QStringLiteral("extended_file"));
        page_->OnBnClickedBtnTimePlayback();
        look(QStringLiteral("extended_time"));
        const QRect bar = page_->Toolbar()->geometry();
        page_->Toolbar()->grab().save(QDir(QString::fromUtf8(bin ? bin : ".")).filePath(
            QStringLiteral("screenshots/playback/extended_toolbar_%1.png").arg(QString::fromLatin1(lang))));
        // Ten pixels from the left and 1348 wide, which leaves eight free on the right of 1366.
        // The panes start below its height of 40.
        EXPECT_EQ(bar, QRect(10, 0, 1366 - 18, 40));
        // Create was given the address of host, which ends with this round of the loop, so the
        // page must go before it.
        page_.reset();
    }
    platform::UseBuiltInTable();
    g_nLanguage = 0;
}

// On an extended screen the page's own toolbar sets the layout, the side
// panel, the mouse tool, the fill and full screen; in full screen the strip
// and the tree are hidden and the panes take the page from its left edge.
TEST_F(PageTest, TheExtendedScreensToolbarDrivesThePage)
{
    PageBarHost host;
    page_ = std::make_unique<CSearchRecDlg>(RECT{0, 0, 1366, 768}, std::make_unique<NullDevListHost>());
    host.page = page_.get();
    page_->Create(nullptr, &host);
    page_->resize(1366, 768);
    page_->show();
    CSearchRecDlg& page = *page_;
    CVideoToolbarDlg* bar = page.Toolbar();
    ASSERT_NE(bar, nullptr);
    EXPECT_FALSE(bar->isVisible()) << "the main window's bar serves the main screen";
    page.SetExtendScreen(1);
    ASSERT_TRUE(bar->isVisible());
    // The buttons that mean something for recordings are shown; the loop after this one checks
    // that those for talking, stopping all and patrol are hidden.
    for (int id : {CVideoToolbarDlg::kPlayers1, CVideoToolbarDlg::kPlayers2, CVideoToolbarDlg::kPlayers4,
                   CVideoToolbarDlg::kFullScreen, CVideoToolbarDlg::kSidePanel, CVideoToolbarDlg::kFill,
                   CVideoToolbarDlg::kPointer, CVideoToolbarDlg::kZoomIn, CVideoToolbarDlg::kZoomOut,
                   CVideoToolbarDlg::kMove})
        EXPECT_TRUE(bar->Button(id)->isVisible()) << id;
    for (int id : {CVideoToolbarDlg::kTalk, CVideoToolbarDlg::kStopAll, CVideoToolbarDlg::kPatrol})
        EXPECT_FALSE(bar->Button(id)->isVisible()) << id;
    // The panes below the strip, right of the tree.
    EXPECT_EQ(players_[0]->Widget()->pos(), QPoint(228, 43));

    // A click runs the whole way from the button through PageBarHost to the page, so a wrong
    // connection shows in the page's state.
    bar->Button(CVideoToolbarDlg::kPlayers1)->click();
    EXPECT_EQ(page.m_nLayout, 1);
    EXPECT_FALSE(players_[1]->Widget()->isVisible());
    bar->Button(CVideoToolbarDlg::kPlayers4)->click();
    EXPECT_EQ(page.m_nLayout, 4);
    bar->Button(CVideoToolbarDlg::kZoomIn)->click();
    // Pane 2 is not the selected one, so this shows that the mouse tool is handed to other panes
    // as well.
    EXPECT_EQ(players_[2]->log.CallsOf("setMouseMode").back(), "setMouseMode(1)");
    // The fill mode is a global shared beyond this page. The test remembers it and clicks twice,
    // so that it is left as it was found.
    const int fill = g_nFilpMode;
    bar->Button(CVideoToolbarDlg::kFill)->click();
    EXPECT_EQ(g_nFilpMode, fill ? 0 : 1);
    EXPECT_EQ(players_[3]->log.CallsOf("setFillDisplay").back(), "setFillDisplay(" + std::to_string(g_nFilpMode) + ")");
    bar->Button(CVideoToolbarDlg::kFill)->click();
    EXPECT_EQ(g_nFilpMode, fill);
    bar->Button(CVideoToolbarDlg::kSidePanel)->click();
    EXPECT_FALSE(page.List()->isVisible());
    EXPECT_EQ(players_[0]->Widget()->pos(), QPoint(228, 43)) << "beside the tree still";
    // With the panel hidden, 768 - 40 - 5 leaves 723 for two rows; half is 361, so the lower panes
    // start at 40 + 361 + 5 = 406.
    EXPECT_EQ(players_[2]->Widget()->y(), 40 + (768 - 40 - 5) / 2 + 5);
    bar->Button(CVideoToolbarDlg::kSidePanel)->click();
    EXPECT_TRUE(page.List()->isVisible());

    bar->Button(CVideoToolbarDlg::kFullScreen)->click();
    EXPECT_EQ(page.m_bFullScreen, 1);
    EXPECT_FALSE(bar->isVisible());
    EXPECT_EQ(players_[0]->Widget()->pos(), QPoint(3, 3));
    page.ToggleFullScreen();  // Esc
    EXPECT_TRUE(bar->isVisible());
    EXPECT_EQ(players_[0]->Widget()->x(), 228);
    page.SetExtendScreen(0);
    EXPECT_FALSE(bar->isVisible());
    // The page still holds the address of the local host and has to be destroyed before it.
    page_.reset();
}

}  // namespace

namespace {

// Keys typed into a widget as a keyboard sends them: ":" is Shift and the
// colon key (the Shift pressed alone first, let go after), "." its own key.
void TypeKeys(QWidget* w, const QString& text, bool selectAll)
{
    if (selectAll)
        QTest::keyClick(w, Qt::Key_A, Qt::ControlModifier);
    // Handles digits, ":" and "." only. digitValue is -1 for other characters, which would give a
    // key just below 0.
    for (QChar c : text) {
        if (c == QLatin1Char(':'))
            QTest::keyClick(w, Qt::Key_Colon, Qt::ShiftModifier);
        else if (c == QLatin1Char('.'))
            QTest::keyClick(w, Qt::Key_Period);
        else
            QTest::keyClick(w, static_cast<Qt::Key>(Qt::Key_0 + c.digitValue()));
    }
}

}  // namespace

// A time typed whole into the sync and export fields keeps every part:
// over the whole text selected, and over the hour a Tab marks.
TEST_F(PageTest, ATimeTypedWholeKeepsItsHour)
{
    CSearchRecDlg& page = Open();
    page.OnBnClickedBtnTimePlayback();
    // A real click emits the box's own signals, so the page's handler runs through its connection
    // and is not called by hand.
    page.SyncCheck()->click();
    struct Case {
        const char* typed;
        // True types over the whole text after Ctrl+A; false types over the hour section that is
        // marked beforehand, as after a Tab.
        bool selectAll;
        QTime want;
    } cases[] = {{"08:30:00", true, QTime(8, 30, 0)},
                 {"08:32:00", true, QTime(8, 32, 0)},
                 {"084000", true, QTime(8, 40, 0)},
                 {"8:40:05", true, QTime(8, 40, 5)},
                 {"8:4:05", true, QTime(8, 4, 5)},     // a single-digit minute between separators
                 {"08:30:4", true, QTime(8, 30, 4)},   // the last part typed alone is its units too
                 {"08.30.00", true, QTime(8, 30, 0)},
                 {"23:59:59", true, QTime(23, 59, 59)},
                 {"12:30:15", false, QTime(12, 30, 15)}};
    for (QTimeEdit* field : {page.SyncTime(), page.ExportFrom(), page.ExportTo()})
        for (const Case& c : cases) {
            // Starting from midnight, a part that typing loses shows up as 0 and cannot be hidden
            // by the value of the case before.
            field->setTime(QTime(0, 0, 0));
            field->setFocus();
            // A field entered by Tab has its hour marked.
            field->setSelectedSection(QDateTimeEdit::HourSection);
            TypeKeys(field, QString::fromLatin1(c.typed), c.selectAll);
            EXPECT_EQ(field->time(), c.want) << c.typed << (c.selectAll ? " over the whole text" : " over the hour")
                                             << " gave " << field->time().toString().toStdString();
        }
    // Afterwards the arrows still change one part.
    QTimeEdit* f = page.ExportFrom();
    f->setSelectedSection(QDateTimeEdit::MinuteSection);
    QKeyEvent up(QEvent::KeyPress, Qt::Key_Up, Qt::NoModifier);
    QApplication::sendEvent(f, &up);
    // The last case left 12:30:15 in the field, so one step up in the minutes must change the 30
    // and leave hour and second alone.
    EXPECT_EQ(f->time(), QTime(12, 31, 15));
}
