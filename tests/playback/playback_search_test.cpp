// The local record search: minute marks (midnight cut, 1,199 and 1,200
// seconds, an unreadable file), mark precedence between kinds and storage
// paths, the by-file filters at their boundaries, the day walk across a
// month and a year, the length cache, and the ruler row rules.
#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <atomic>
#include <thread>

#include "PlaybackTestSupport.h"
#include "playback/LocalRecSearch.h"
#include "playback/RecLengthCache.h"
#include "playback/RulerRows.h"
#include "playback/SearchRunner.h"

using namespace pbtest;

namespace {

// Runs the record search on real files in a temporary folder and checks what it reports. A typical
// test writes records into day folders, turns schemes into a snapshot, then searches by day, which
// fills a minute map and a file list, or by file, which fills a plain list. Files must be written
// before the search runs, and the snapshot is taken through a global scheme list that the fixture
// empties each time. The by-day searches share one length cache, cleared before each test. The day
// walk and ruler row tests need no files and call their functions directly.
class LocalSearchTest : public ::testing::Test {
protected:
    // A fatal failure here makes gtest skip the test body, so no test runs with an unusable root
    // folder.
    void SetUp() override
    {
        ASSERT_TRUE(dir_.isValid());
        root_ = dir_.path().toStdString();
        cam_ = Device("Gate", "id-gate", "10.0.0.5", DEV_TYPE_IPC, "SN-GATE");
        lengths_.Clear();
    }
    // Each number gives a separate storage root under the temporary folder, so a test can set
    // several paths or schemes side by side.
    std::string Path(int n = 1) const { return root_ + "/p" + std::to_string(n); }
    // The defaults name the day most tests write to. Channel stays 0, so a test on a recorder's
    // channel must set it afterwards.
    pb::RecDayInfo DayOf(const DEV_INFO& d, int y = 2026, int m = 3, int day = 9) const
    {
        pb::RecDayInfo info;
        info.address = d.IPAddr;
        info.devSN = d.DevSN;
        info.channel = 0;
        info.year = y;
        info.month = m;
        info.day = day;
        return info;
    }
    // The global list is emptied before and after the snapshot, so only the given schemes are in
    // it and nothing carries over to the next call. The searches work from the returned snapshot,
    // not from the list.
    std::vector<pb::SchemeSnapshot> Schemes(std::vector<REC_SCHEME_INFO*> schemes)
    {
        ClearSchemes();
        for (REC_SCHEME_INFO* s : schemes)
            g_lstRecSchemeInfo.push_back(s);
        auto snap = pb::SnapshotSchemes();
        ClearSchemes();
        return snap;
    }
    // The marks of minutes [from, to] all equal c.
    static bool All(const pb::MinuteMap& map, int from, int to, char c)
    {
        // Both ends are included. An empty range (from above to) returns true, so a caller must
        // rule that out or the check proves nothing.
        for (int i = from; i <= to; ++i)
            if (map[std::size_t(i)] != c)
                return false;
        return true;
    }

    QTemporaryDir dir_;
    std::string root_;
    DEV_INFO cam_;
    pb::RecLengthCache lengths_;
};

TEST_F(LocalSearchTest, MinuteMarksFollowTheFileLengths)
{
    struct Case {
        const char* name;
        int seconds;   // written; -1 an unreadable file
        int counted;   // seconds in the day's file list
        int first, last;  // minutes marked, last < first for none
    } cases[] = {
        {"235500-vv1.avi", 900, 900, 1435, 1439},    // cut at midnight
        {"080000-vv1.avi", 1500, 1800, 480, 509},    // 1,200 s or more count 30 minutes
        {"100000-vv1.avi", 1199, 1199, 600, 619},    // 1,199 s: 20 minutes
        {"120000-vv1.avi", 1200, 1800, 720, 749},    // 1,200 s: 30 minutes
        {"140000-vv1.avi", 61, 61, 840, 841},        // a started minute counts
        {"160000-vv1.avi", -1, 0, 960, 959},         // unreadable: listed, nothing marked
    };
    const std::string day = Day(Path(), cam_, "Schedule", 2026, 3, 9);
    for (const Case& c : cases) {
        if (c.seconds < 0) {
            WriteJunk(day + c.name);
        } else {
            WriteRecord(day + c.name, c.seconds);
        }
    }
    const auto schemes = Schemes({Scheme("s", {Path()}, {cam_})});
    pb::RecDayInfo info = DayOf(cam_);
    ASSERT_EQ(pb::SearchLocalRecByDate(info, schemes, lengths_), pb::kSearchOk);
    // The unreadable file counts here too: it is listed with 0 seconds, not left out.
    ASSERT_EQ(info.files.size(), std::size(cases));
    int marked = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Looked up by path because the list is in name order, while the cases are not: the first
        // case, 235500, is the last file listed.
        auto it = std::find_if(info.files.begin(), info.files.end(),
                               [&](const pb::RecDayFile& f) { return f.path == day + c.name; });
        ASSERT_NE(it, info.files.end());
        EXPECT_EQ(it->seconds, c.counted);
        // The unreadable file has last 959 below first 960, so it skips the mark checks and adds
        // nothing to the total.
        if (c.last >= c.first) {
            EXPECT_TRUE(All(info.map, c.first, c.last, pb::kMarkSchedule));
            // The minute before the start must be free. The smallest first is 480, so the index
            // can't fall below zero.
            EXPECT_EQ(info.map[std::size_t(c.first - 1)], pb::kMarkNone);
            // The 23:55 file ends on 1439, the last minute of the day, so there is no following
            // minute to look at.
            if (c.last < 1439) {
                EXPECT_EQ(info.map[std::size_t(c.last + 1)], pb::kMarkNone);
            }
            marked += c.last - c.first + 1;
        }
    }
    // The ranges don't overlap, so their lengths add up: 5 + 30 + 20 + 30 + 2 = 87. A stray mark
    // anywhere else in the day would raise the count, which the checks next to each range could
    // miss.
    EXPECT_EQ(std::count(info.map.begin(), info.map.end(), pb::kMarkSchedule), marked);
    EXPECT_EQ(info.files[0].startSecond, 8 * 3600);  // name order
    EXPECT_EQ(info.files[5].startSecond, 23 * 3600 + 55 * 60);
}

TEST_F(LocalSearchTest, LaterScansOverwriteEarlierMarksAndFilesStayInNameOrder)
{
    // Path 1: schedule and IO on 10:00; path 2: schedule on 11:00 over a
    // motion file of path 1.
    WriteRecord(Day(Path(1), cam_, "Schedule", 2026, 3, 9) + "100000-vv1.avi", 120);
    // Starts half a minute into 10:00 and lasts 60 s, so it runs into 10:01 by the clock.
    WriteRecord(Day(Path(1), cam_, "IO", 2026, 3, 9) + "100030-vv1.avi", 60);
    WriteRecord(Day(Path(1), cam_, "Motion", 2026, 3, 9) + "110000-vv1.avi", 60);
    WriteRecord(Day(Path(2), cam_, "Schedule", 2026, 3, 9) + "110000-vv2.avi", 60);
    const auto schemes = Schemes({Scheme("s", {Path(1), Path(2)}, {cam_})});
    pb::RecDayInfo info = DayOf(cam_);
    pb::SearchLocalRecByDate(info, schemes, lengths_);
    EXPECT_EQ(info.map[600], pb::kMarkAlarm) << "IO after schedule of the same path";
    // The schedule file's 120 s mark minutes 600 and 601. The IO file's 60 s count as one minute
    // from its start minute, whatever its start second, so it takes over 600 alone.
    EXPECT_EQ(info.map[601], pb::kMarkSchedule);
    EXPECT_EQ(info.map[660], pb::kMarkSchedule) << "path 2's schedule after path 1's motion";
    std::vector<std::string> names;
    for (const auto& f : info.files)
        names.push_back(f.path.substr(f.path.rfind('/') + 1));
    // One list covers all kinds and both paths. The motion file stays in it although its only
    // minute now shows the other path's schedule mark.
    EXPECT_EQ(names, (std::vector<std::string>{"100000-vv1.avi", "100030-vv1.avi", "110000-vv1.avi",
                                               "110000-vv2.avi"}));
}

TEST_F(LocalSearchTest, ByDayAddsEverySchemeByFileUsesTheFirst)
{
    WriteRecord(Day(Path(1), cam_, "Schedule", 2026, 3, 9) + "090000-vv1.avi", 60);
    WriteRecord(Day(Path(2), cam_, "Schedule", 2026, 3, 9) + "100000-vv1.avi", 60);
    // Both schemes hold the same camera, each with its own path and one record, so the number of
    // files found tells how many schemes were searched.
    const auto schemes = Schemes({Scheme("a", {Path(1)}, {cam_}), Scheme("b", {Path(2)}, {cam_})});
    pb::RecDayInfo info = DayOf(cam_);
    pb::SearchLocalRecByDate(info, schemes, lengths_);
    EXPECT_EQ(info.files.size(), 2u);

    pb::FileQuery q;
    q.device = pb::SchemeDeviceOf(cam_);
    q.from = {2026, 3, 9, 0, 0, 0};
    q.to = {2026, 3, 9, 23, 59, 59};
    std::vector<pb::RecFileItem> out;
    ASSERT_EQ(pb::SearchLocalRecFile(q, schemes, out), pb::kSearchOk);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_NE(out[0].path.find("090000"), std::string::npos);
    // The size is reported as text, in plain bytes.
    EXPECT_EQ(out[0].size, std::to_string(fs::file_size(out[0].path)));

    // A device no scheme holds.
    q.device = pb::SchemeDeviceOf(Device("Other", "x", "10.0.0.9", DEV_TYPE_IPC));
    // An unknown device gets its own result code, so a caller can tell it from a search that ran
    // and found nothing.
    EXPECT_EQ(pb::SearchLocalRecFile(q, schemes, out), pb::kSearchNoScheme);
}

TEST_F(LocalSearchTest, FiltersAtTheirBoundaries)
{
    const std::string day = Day(Path(), cam_, "Schedule", 2026, 3, 9);
    // This file lies one second before the range used below, and 120001 one second after it.
    // 100000 and 120000 lie exactly on its ends.
    WriteRecord(day + "095959-av1.avi", 1);
    WriteRecord(day + "100000-av1.avi", 1);
    WriteRecord(day + "120000-av2.avi", 1);
    WriteRecord(day + "120001-vv1.avi", 1);
    WriteRecord(day + "110000-vv2.avi", 1);
    // Its time is within the range, so only its extension can keep it out of the results.
    WriteJunk(day + "110500-vv1.txt");
    const std::int64_t size = std::int64_t(fs::file_size(day + "100000-av1.avi"));
    // Longer than the other records. The size cases below ask for the schedule kind only, so its
    // size plays no part in them.
    WriteRecord(Day(Path(), cam_, "IO", 2026, 3, 9) + "103000-vv1.avi", 5);
    const auto schemes = Schemes({Scheme("s", {Path()}, {cam_})});

    // The query is taken by value, so setting the device doesn't touch the caller's copy. Names
    // are sorted, which makes the comparisons independent of the order the search returns.
    auto names = [&](pb::FileQuery q) {
        q.device = pb::SchemeDeviceOf(cam_);
        std::vector<pb::RecFileItem> out;
        pb::SearchLocalRecFile(q, schemes, out);
        std::vector<std::string> n;
        for (auto& f : out)
            n.push_back(f.path.substr(f.path.rfind('/') + 1));
        std::sort(n.begin(), n.end());
        return n;
    };
    pb::FileQuery base;
    base.from = {2026, 3, 9, 10, 0, 0};
    base.to = {2026, 3, 9, 12, 0, 0};
    base.media = -1;  // no media filter for the range cases
    using V = std::vector<std::string>;
    // Both ends of the range are kept, 10:00:00 and 12:00:00 alike.
    EXPECT_EQ(names(base), (V{"100000-av1.avi", "103000-vv1.avi", "110000-vv2.avi", "120000-av2.avi"}));

    pb::FileQuery q = base;
    q.recType = pb::kRecSchedule;
    EXPECT_EQ(names(q), (V{"100000-av1.avi", "110000-vv2.avi", "120000-av2.avi"}));
    q.recType = pb::kRecIo;
    EXPECT_EQ(names(q), (V{"103000-vv1.avi"}));
    q = base;
    q.stream = pb::kStreamMain;
    // The digit before the extension decides: "av1" and "vv1" pass as the main stream, "av2" and
    // "vv2" do not.
    EXPECT_EQ(names(q), (V{"100000-av1.avi", "103000-vv1.avi"}));
    // Set on top of the main stream filter, so a file must pass both: 100000-av1 drops out here
    // and 103000-vv1 remains.
    q.media = pb::kMediaVideo;  // drops "-av" whatever the stream
    EXPECT_EQ(names(q), (V{"103000-vv1.avi"}));
    q = base;
    q.media = pb::kMediaAudioVideo;
    EXPECT_EQ(names(q), (V{"100000-av1.avi", "120000-av2.avi"}));
    // Sizes: the limits themselves are kept.
    q = base;
    q.recType = pb::kRecSchedule;
    q.minSize = size;
    q.maxSize = size;
    EXPECT_EQ(names(q), (V{"100000-av1.avi", "110000-vv2.avi", "120000-av2.avi"}));
    q.minSize = size + 1;
    EXPECT_TRUE(names(q).empty());
    // No file is smaller than -1, so from here only the upper limit can drop anything.
    q.minSize = -1;
    q.maxSize = size - 1;
    EXPECT_TRUE(names(q).empty());
}

TEST_F(LocalSearchTest, RangesOverSeveralDaysCheckOnlyTheirEnds)
{
    WriteRecord(Day(Path(), cam_, "Schedule", 2026, 1, 31) + "230000-vv1.avi", 1);
    WriteRecord(Day(Path(), cam_, "Schedule", 2026, 1, 31) + "080000-vv1.avi", 1);
    // Midnight is earlier than the 12:00 start, yet the file is found: the time of day counts on
    // the end days, not on the days between.
    WriteRecord(Day(Path(), cam_, "Schedule", 2026, 2, 15) + "000000-vv1.avi", 1);
    WriteRecord(Day(Path(), cam_, "Schedule", 2026, 3, 31) + "080000-vv1.avi", 1);
    WriteRecord(Day(Path(), cam_, "Schedule", 2026, 3, 31) + "230000-vv1.avi", 1);
    const auto schemes = Schemes({Scheme("s", {Path()}, {cam_})});
    pb::FileQuery q;
    q.device = pb::SchemeDeviceOf(cam_);
    q.from = {2026, 1, 31, 12, 0, 0};
    q.to = {2026, 3, 31, 12, 0, 0};
    std::vector<pb::RecFileItem> out;
    pb::SearchLocalRecFile(q, schemes, out);
    std::vector<std::string> got;
    // "/Schedule/" is 10 characters long, so what is left begins at the year.
    for (auto& f : out)
        got.push_back(f.path.substr(f.path.find("/Schedule/") + 10));
    // Not sorted first, so this also fixes the order: oldest day first. On 31 January the 08:00
    // file falls before the start, on 31 March the 23:00 file after the end.
    EXPECT_EQ(got, (std::vector<std::string>{"2026/1/31/230000-vv1.avi", "2026/2/15/000000-vv1.avi",
                                             "2026/3/31/080000-vv1.avi"}));
}

TEST(DayWalk, MonthAndYearBoundaries)
{
    using V = std::vector<pb::DayVisit>;
    // Within one month only the first and last day carry the checked flag.
    EXPECT_EQ(pb::WalkDays({2026, 5, 3}, {2026, 5, 5}), (V{{2026, 5, 3, true}, {2026, 5, 4, false}, {2026, 5, 5, true}}));
    // Across a month: the first month from d1 to 31, the last from 1 to d2;
    // every day of both checked.
    V month = pb::WalkDays({2026, 1, 30}, {2026, 2, 2});
    EXPECT_EQ(month, (V{{2026, 1, 30, true}, {2026, 1, 31, true}, {2026, 2, 1, true}, {2026, 2, 2, true}}));
    V three = pb::WalkDays({2026, 1, 31}, {2026, 3, 1});
    // The month between is walked as 31 days whatever its real length: 31 January, 31 entries for
    // February, 1 March, 33 in all. That is why index 31 holds a 31 February.
    ASSERT_EQ(three.size(), 1u + 31u + 1u);
    EXPECT_EQ(three[1], (pb::DayVisit{2026, 2, 1, false}));
    EXPECT_EQ(three[31], (pb::DayVisit{2026, 2, 31, false}));
    // Across a year.
    V year = pb::WalkDays({2025, 12, 30}, {2026, 1, 2});
    EXPECT_EQ(year, (V{{2025, 12, 30, true}, {2025, 12, 31, true}, {2026, 1, 1, true}, {2026, 1, 2, true}}));
    V years = pb::WalkDays({2024, 12, 31}, {2026, 1, 1});
    // The year between gives twelve months of 31 entries, 372, plus one day at each end: 374.
    ASSERT_EQ(years.size(), 1u + 12u * 31u + 1u);
    EXPECT_EQ(years[1], (pb::DayVisit{2025, 1, 1, false}));
    EXPECT_EQ(years.back(), (pb::DayVisit{2026, 1, 1, true}));
}

TEST_F(LocalSearchTest, ByDayMatchesBySerialAddressAndChannel)
{
    DEV_INFO dvs = Device("dvs-3", "DVS", "10.0.0.7", DEV_TYPE_DVS);
    DEV_INFO other = Device("dvs-4", "DVS", "10.0.0.7", DEV_TYPE_DVS);
    WriteRecord(Day(Path(), dvs, "Schedule", 2026, 3, 9) + "010000-vv1.avi", 60);
    WriteRecord(Day(Path(), other, "Schedule", 2026, 3, 9) + "020000-vv1.avi", 60);
    // The two channels share address and id and differ in name. The wrong one comes first in the
    // scheme, so a match that ignored the channel would pick its 02:00 file.
    const auto schemes = Schemes({Scheme("s", {Path()}, {other, dvs})});
    pb::RecDayInfo info = DayOf(dvs);
    info.channel = 3;
    pb::SearchLocalRecByDate(info, schemes, lengths_);
    ASSERT_EQ(info.files.size(), 1u);
    EXPECT_EQ(info.map[60], pb::kMarkSchedule);
    EXPECT_EQ(info.map[120], pb::kMarkNone);
}

TEST_F(LocalSearchTest, LengthsAreCachedByPathSizeAndTime)
{
    const std::string file = Day(Path(), cam_, "Schedule", 2026, 3, 9) + "010000-vv1.avi";
    WriteRecord(file, 30);
    EXPECT_EQ(lengths_.Seconds(file), 30);
    EXPECT_EQ(lengths_.Seconds(file), 30);
    // Two calls, one read: the second answer came from the cache.
    EXPECT_EQ(lengths_.Reads(), 1);
    fs::remove(file);
    WriteRecord(file, 90);  // another size: read again
    EXPECT_EQ(lengths_.Seconds(file), 90);
    EXPECT_EQ(lengths_.Reads(), 2);
    // A missing file gives 0 seconds, the same as an unreadable one.
    EXPECT_EQ(lengths_.Seconds(root_ + "/missing.avi"), 0);
}

TEST_F(LocalSearchTest, ACancelledSearchStopsAndANewerFileSearchReplacesTheOlder)
{
    for (int i = 0; i < 40; ++i) {
        char name[32];
        // Names run from 000000 to 003900, one file a minute.
        std::snprintf(name, sizeof name, "%02d%02d00-vv1.avi", i / 60, i % 60);
        WriteRecord(Day(Path(), cam_, "Schedule", 2026, 3, 9) + name, 1);
    }
    const auto schemes = Schemes({Scheme("s", {Path()}, {cam_})});
    pb::RecDayInfo info = DayOf(cam_);
    // The cancel function answers true from its first call. The search then returns its own code
    // and leaves no partial file list.
    EXPECT_EQ(pb::SearchLocalRecByDate(info, schemes, lengths_, [] { return true; }), pb::kSearchCancelled);
    EXPECT_TRUE(info.files.empty());

    // Declared outside the block so that the counters outlive the runner and its jobs.
    std::atomic<int> done{0}, cancelled{0};
    {
        pb::SearchRunner runner;
        std::atomic<bool> release{false};
        // Each job that runs adds to exactly one counter, according to what its cancel function
        // says at the end.
        runner.Run(pb::SearchRunner::kFileLane, [&](const pb::CancelFn& cancel) {
            while (!release)
                std::this_thread::yield();
            (cancel() ? cancelled : done)++;
        });
        runner.Run(pb::SearchRunner::kFileLane, [&](const pb::CancelFn& cancel) { (cancel() ? cancelled : done)++; });
        // Released only after the second job is queued, so a first job that did start can't finish
        // before a newer one exists.
        release = true;
        // The wait must end before the block does: the first job reads release, which is destroyed
        // before the runner.
        while (runner.Busy())
            std::this_thread::yield();
    }
    // The first either saw the newer job queued (cancelled) or, when it
    // started after the second was queued, was dropped from the queue.
    EXPECT_EQ(done, 1);
    EXPECT_LE(cancelled, 1);
}

TEST(RulerRows, RoundRobinSkipsPlayingRowsAndRefusesWhenAllPlay)
{
    pb::PbStatus local[pb::kRulerRows];
    pb::VssPbStatus vss[pb::kRulerRows];
    int next = 0;
    for (int i = 0; i < 7; ++i) {
        // No row is marked as playing here, so the picks move on only because next is advanced.
        EXPECT_EQ(pb::ChooseRow(next, 7, local, vss), i);
        ++next;
    }
    EXPECT_EQ(pb::ChooseRow(next, 7, local, vss), 0) << "an eighth pick takes row 0 again";
    local[0].playing = 1;
    vss[1].playing = 1;
    // Row 0 is busy in the local list and row 1 in the platform list. Playing in either one is
    // enough to be passed over.
    EXPECT_EQ(pb::ChooseRow(next, 7, local, vss), 2);
    for (auto& r : local)
        r.playing = 1;
    EXPECT_EQ(pb::ChooseRow(next, 7, local, vss), -1);
}

TEST(RulerRows, ChannelsAndDuplicates)
{
    // For this type the channel is the number after the dash in the name, and a name without a
    // number gives 0. The recorder below takes it from its own field instead, and a plain camera
    // gives 0 even with a digit in its name.
    EXPECT_EQ(pb::DeviceChannel(Device("dvs-3", "D", "1.1.1.1", DEV_TYPE_DVS)), 3);
    EXPECT_EQ(pb::DeviceChannel(Device("dvs-a", "D", "1.1.1.1", DEV_TYPE_DVS)), 0);
    EXPECT_EQ(pb::DeviceChannel(Device("nvr", "N", "1.1.1.1", DEV_TYPE_NVR, "", 5)), 5);
    EXPECT_EQ(pb::DeviceChannel(Device("cam9", "C", "1.1.1.1", DEV_TYPE_IPC)), 0);
    pb::PbStatus rows[pb::kRulerRows];
    rows[2].rowIndex = 2;
    rows[2].name = "10.0.0.5";
    rows[2].dayInfo.channel = 1;
    EXPECT_TRUE(pb::OnRuler(rows, pb::kRulerRows, "10.0.0.5", 1));
    EXPECT_FALSE(pb::OnRuler(rows, pb::kRulerRows, "10.0.0.5", 2)) << "the same recorder, another channel";
    // Name and channel stay in the row, so the row index alone decides whether it still counts.
    rows[2].rowIndex = -1;
    EXPECT_FALSE(pb::OnRuler(rows, pb::kRulerRows, "10.0.0.5", 1)) << "a freed row";
}

TEST_F(LocalSearchTest, DownloadFoldersStayInsideTheirRoot)
{
    DEV_INFO evil = Device("../../etc", "../id/x", "10.0.0.8", DEV_TYPE_IPC);
    // No scheme: under the base folder, by the cleaned DevId.
    std::string f = pb::DownloadFolder(evil, {}, root_ + "/base/");
    // Slashes become underscores while the dots stay, so "../id/x" turns into the single folder
    // name ".._id_x", which no longer climbs. The base folder's trailing slash isn't doubled.
    EXPECT_EQ(f, root_ + "/base/Record/.._id_x/Remotion/");
    const auto schemes = Schemes({Scheme("a", {"", Path(2)}, {evil}), Scheme("b", {Path(3)}, {evil})});
    f = pb::DownloadFolder(evil, schemes, root_);
    // With a scheme the folder takes the device's name, not its id as above.
    EXPECT_EQ(f, Path(3) + "/Record/.._.._etc/Remotion/") << "the last scheme wins";
    // A prefix test: after the path is normalised, it must still begin with the scheme's root.
    EXPECT_EQ(fs::path(f).lexically_normal().string().rfind(Path(3), 0), 0u);
}

TEST_F(LocalSearchTest, PlatformDownloadFoldersStayInsideTheirRoot)
{
    const auto schemes = Schemes({Scheme("a", {Path(1)}, {}), Scheme("b", {"", "", Path(2)}, {})});
    // Neither scheme holds a device, and a path is still taken from them. The empty paths in the
    // last scheme are passed over for Path(2).
    EXPECT_EQ(pb::VssDownloadFolder("NoName", "../../x", schemes, root_), Path(2) + "/Record/VSS/NoName/.._.._x/");
    // Server and channel names are cleaned one by one, so "srv/a" stays one folder level.
    EXPECT_EQ(pb::VssDownloadFolder("srv/a", "ch1", {}, root_ + "/"), root_ + "/Record/VSS/srv_a/ch1/");
}

}  // namespace
