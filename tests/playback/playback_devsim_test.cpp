// End to end: the record scheduler records a simulated camera on loopback
// for a few seconds; the record query page then finds the recording by file
// and by day, the ruler shows the recorded minute in the schedule colour,
// and double clicks on the list and on the ruler open the file in a pane.
#include <gtest/gtest.h>

#include <QDateEdit>
#include <QDateTimeEdit>
#include <QDir>
#include <QTemporaryDir>

#include "PlaybackTestSupport.h"
#include "fakes/FakePlayBack.h"
#include "playback/LocalRecSearch.h"
#include "playback/PlayBackTollBar.h"
#include "playback/SearchRecDlg.h"
#include "record/RecDevsimRig.h"
#include "record/RecSchemeManager.h"
#include "record/RecTestSupport.h"
#include "support/WaitFor.h"
#include "ui/ReportCtrl.h"

using testsupport::WaitFor;

namespace {

TEST(PlaybackDevsim, ARecordingOfTheSchedulerIsFoundByFileAndByDayAndPlays)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const std::string root = dir.path().toStdString();
    ::setenv("IPCCLIENT_APP_DIR", (root + "/app/").c_str(), 1);
    std::vector<fakes::FakePlayBack*> players;
    PlayBackHook::Install([&](QWidget* parent) {
        auto p = std::make_unique<fakes::FakePlayBack>(parent);
        players.push_back(p.get());
        return p;
    });
    rectest::DevsimRig rig;
    std::string error;
    ASSERT_TRUE(rig.Start(error)) << error;
    rectest::TestHost host;
    {
        REC_SCHEME_INFO* s = rectest::Scheme("Plan", 0, {root + "/rec"});
        s->RecStreamType = 0;
        // Monday 10:00:01 to 10:00:09.
        s->lstTimeInfo.push_back(rectest::Segment(1, 2, 10, 0, 1, 10, 0, 9));
        std::lock_guard<CCriticalSection> lock(g_csConfig);
        s->lstDevInfo.push_back(g_lstDevInfo.front());
        g_lstRecSchemeInfo.push_back(s);
    }
    const DEV_INFO cam = g_lstDevInfo.front();
    {
        rectest::RealTimeClock clock(2026, 1, 5, 10, 0, 0);
        CRecSchemeManager mgr(0);
        ASSERT_TRUE(mgr.Start());
        WaitFor([&] { return clock.ElapsedExact() >= 11; }, 30000);
        mgr.RequestStop();
        ASSERT_TRUE(mgr.Wait(5000));
    }
    const QString dayFolder = QString::fromStdString(root + "/rec/Record/Gate/Local/Schedule/2026/1/5");
    const QStringList made = QDir(dayFolder).entryList({"*.avi"}, QDir::Files, QDir::Name);
    ASSERT_FALSE(made.isEmpty()) << "the scheduler recorded nothing";

    CSearchRecDlg page(RECT{0, 0, 1123, 650});
    page.Create(nullptr);
    page.show();
    const QDate day(2026, 1, 5);
    page.FromPicker()->setDateTime(QDateTime(day, QTime(0, 0, 0)));
    page.ToPicker()->setDateTime(QDateTime(day, QTime(23, 59, 59)));
    page.DayPicker()->setDate(day);

    // By file.
    page.SetSearchDevInfo(&cam);
    page.OnBnClickedBtnSearch();
    ASSERT_TRUE(WaitFor([&] { return !page.Searching(); }, 30000));
    ASSERT_EQ(page.List()->GetItemCount(), made.size());
    EXPECT_EQ(page.List()->GetItemText(0, 0), dayFolder + "/" + made[0]);
    ASSERT_EQ(players.size(), 4u);
    page.OnListDoubleClick(0);
    EXPECT_EQ(players[0]->log.CallsOf("openFile").back(),
              "openFile(\"" + (dayFolder + "/" + made[0]).toStdString() + "\")");

    // By day: the file's minute is scheduled and drawn green (the recorder
    // names a file by the wall clock's time of day, the folder by the
    // scheduler's day); a double click there plays the file from its start.
    int h = 0, m = 0, sec = 0;
    pb::NameTime(made[0].toStdString(), h, m, sec);
    const int minute = h * 60 + m;
    const int start = h * 3600 + m * 60 + sec;
    page.OnBnClickedBtnTimePlayback();
    page.SetSearchDevInfo(&cam);
    ASSERT_TRUE(WaitFor([&] { return page.TimeBar()->HasRow(0); }, 30000));
    ASSERT_EQ(page.Row(0).dayInfo.files.size(), std::size_t(made.size()));
    EXPECT_GT(page.Row(0).dayInfo.files[0].seconds, 0);
    EXPECT_EQ(page.Row(0).dayInfo.files[0].startSecond, start);
    EXPECT_EQ(page.Row(0).dayInfo.map[std::size_t(minute)], 'A');
    if (minute > 0) {
        EXPECT_EQ(page.Row(0).dayInfo.map[std::size_t(minute - 1)], 'C');
    }
    CPlayBackTollBar* bar = page.TimeBar();
    // A minute is below a pixel over the whole day: zoomed to minutes, the
    // minute is four pixels wide, at the left end, or further right when the
    // ruler stops at the end of the day (a recording made late in the day).
    bar->OnZoomMinute();
    bar->ScrollTo(minute * 60);
    ASSERT_LE(bar->StartSecond(), minute * 60);
    const int x = CPlayBackTollBar::kLabelWidth + (minute * 60 - bar->StartSecond() / 60 * 60) / 15;
    ASSERT_LT(x + 2, bar->width());
    EXPECT_EQ(QColor(bar->Render().pixel(x + 2, 28 + 10)), CPlayBackTollBar::kScheduled);
    if (x + 2 + 4 * 60 < bar->width()) {
        EXPECT_NE(QColor(bar->Render().pixel(x + 2 + 4 * 60, 28 + 10)), CPlayBackTollBar::kScheduled)
            << "an hour later";
    }
    bar->OnZoomHour();
    page.OnPlaybackSeek(0, start);
    const int pane = page.Row(0).pane;
    ASSERT_GE(pane, 0);
    EXPECT_EQ(players[std::size_t(pane)]->log.CallsOf("openFile").back(),
              "openFile(\"" + (dayFolder + "/" + made[0]).toStdString() + "\")");
    EXPECT_EQ(page.Row(0).playing, 1);

    page.DestroyPlayers();
    rig.Stop();
    pbtest::ClearSchemes();
    PlayBackHook::Reset();
    ::unsetenv("IPCCLIENT_APP_DIR");
}

}  // namespace
