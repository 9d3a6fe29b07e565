// The alarm log files: their exact bytes, the day they are filed under, the
// device file name both writer and query use, the purge of old days, the
// query's date, time and type rules, the writer thread's stop, and the
// bounds on a flooding device.
#include <gtest/gtest.h>

#include <QString>

#include <chrono>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>

#include "alarm/AlarmLogFiles.h"
#include "alarm/AlarmLogQuery.h"
#include "alarm/AlarmLogWriter.h"
#include "app/Log.h"
#include "app/StrFunc.h"

namespace fs = std::filesystem;

namespace {

std::string Gbk(const char* utf8)
{
    std::string out;
    WideToAnsi(QString::fromUtf8(utf8), out);
    return out;
}

std::string ReadBytes(const fs::path& p)
{
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

std::time_t Local(int y, int mo, int d, int h = 0, int mi = 0, int s = 0)
{
    std::tm t{};
    t.tm_year = y - 1900;
    t.tm_mon = mo - 1;
    t.tm_mday = d;
    t.tm_hour = h;
    t.tm_min = mi;
    t.tm_sec = s;
    t.tm_isdst = -1;
    return std::mktime(&t);
}

AlarmLogRecord Record(const std::string& name, int y, int mo, int d, int h, int mi, int s, int type,
                      const std::string& info)
{
    AlarmLogRecord r;
    r.devName = name;
    r.dateTime = static_cast<std::int32_t>(Local(y, mo, d, h, mi, s));
    r.type = type;
    r.info = info;
    r.year = y;
    r.month = mo;
    r.day = d;
    return r;
}

class AlarmLogTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        root_ = fs::temp_directory_path() / ("alarmlog-" + std::to_string(::getpid()) + "-" +
                                             ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(root_);
        fs::create_directories(root_);
        app_ = root_.string() + "/";
    }
    void TearDown() override { fs::remove_all(root_); }

    std::vector<ALARM_LOG_ITEM> Query(const std::string& key, std::time_t from, std::time_t to,
                                      std::set<int> codes = {1, 2, 3, 4, 5, 6, 7, 8, 12, 13, 14, 15, 16, 17})
    {
        AlarmLogQuery q;
        q.key = key;
        q.from = from;
        q.to = to;
        q.codes = std::move(codes);
        return SearchAlarmLogs(app_, q);
    }

    fs::path root_;
    std::string app_;
};

TEST_F(AlarmLogTest, TheDaysFileHoldsTheDeclarationOnceAndOneEscapedLinePerAlarm)
{
    const std::string motion = Gbk("移动侦测");
    ASSERT_TRUE(AppendAlarmRecord(app_, Record("gate & <yard>", 2015, 3, 7, 8, 0, 1, 14, motion)));
    ASSERT_TRUE(AppendAlarmRecord(app_, Record("gate & <yard>", 2015, 3, 7, 8, 0, 9, 25, "say \"hi\" 'now'")));
    const std::string t1 = std::to_string(Local(2015, 3, 7, 8, 0, 1));
    const std::string t2 = std::to_string(Local(2015, 3, 7, 8, 0, 9));
    const std::string expected = "<?xml version=\"1.0\" encoding=\"gb2312\" />\r\n"
                                 "<AlarmLog DevName=\"gate &amp; &lt;yard&gt;\" DateTime=\"" + t1 +
                                 "\" Type=\"14\" AlarmInfo=\"" + motion + "\" />\r\n"
                                 "<AlarmLog DevName=\"gate &amp; &lt;yard&gt;\" DateTime=\"" + t2 +
                                 "\" Type=\"25\" AlarmInfo=\"say &quot;hi&quot; &apos;now&apos;\" />\r\n";
    EXPECT_EQ(ReadBytes(root_ / "Alarm/2015-3-7/gate & <yard>.xml"), expected);

    // Read back as written: the reader takes the declaration and the
    // elements without a root.
    const auto found = Query("gate & <yard>", Local(2015, 3, 7), Local(2015, 3, 7, 23, 59, 59), {14, 25});
    ASSERT_EQ(found.size(), 2u);
    EXPECT_STREQ(found[0].AlarmInfo, motion.c_str());
    EXPECT_STREQ(found[1].AlarmInfo, "say \"hi\" 'now'");
    EXPECT_EQ(found[1].DateTime, t2);
}

TEST_F(AlarmLogTest, DeviceFileNamesAreOneCleanedComponentOnBothSides)
{
    const std::string gbkWithBackslashTrail = "\x95\x5c";  // one GBK character whose trail byte is '\'
    const struct {
        std::string name, file;
    } cases[] = {
        {"10.0.0.5:554", "10.0.0.5_554.xml"},
        {"../../etc/passwd", ".._.._etc_passwd.xml"},
        {"..", "__.xml"},
        {"a\\b", "a_b.xml"},
        {gbkWithBackslashTrail, QString::fromUtf8("\xe6\x98\x9e").toStdString() + ".xml"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(AlarmLogFileName(c.name), c.file) << c.name;
    EXPECT_LE(AlarmLogFileName(std::string(255, '\xb0')).size(), 255u) << "a long name still fits a file name";

    // The colon stays in the line, the file takes '_'; the query finds it.
    ASSERT_TRUE(AppendAlarmRecord(app_, Record("10.0.0.5:554", 2015, 3, 7, 9, 0, 0, 15, "in")));
    EXPECT_TRUE(fs::exists(root_ / "Alarm/2015-3-7/10.0.0.5_554.xml"));
    const auto found = Query("10.0.0.5:554", Local(2015, 3, 7), Local(2015, 3, 8));
    ASSERT_EQ(found.size(), 1u);
    EXPECT_STREQ(found[0].DevName, "10.0.0.5:554");
    EXPECT_TRUE(Query("10.0.0.5_554", Local(2015, 3, 7), Local(2015, 3, 8)).empty())
        << "another device whose name maps to the same file is not mixed in";
}

TEST_F(AlarmLogTest, AnAlarmIsFiledUnderItsOwnDateWhenWrittenAfterMidnight)
{
    AlarmLogWriter writer(app_, 50);
    ASSERT_TRUE(writer.Start());
    // The alarm of 23:59:55 written now, long after that midnight.
    writer.Queue(Record("cam", 2015, 3, 7, 23, 59, 55, 14, "m"));
    ASSERT_TRUE(writer.Stop(5000));
    EXPECT_TRUE(fs::exists(root_ / "Alarm/2015-3-7/cam.xml"));
    EXPECT_EQ(Query("cam", Local(2015, 3, 7), Local(2015, 3, 7, 23, 59, 59)).size(), 1u);
    EXPECT_TRUE(Query("cam", Local(2015, 3, 8), Local(2015, 3, 8, 23, 59, 59)).empty());
}

TEST_F(AlarmLogTest, StopWritesEveryQueuedRecordAndLaterOnesAreRefused)
{
    // A long period: nothing would be written before the stop by itself.
    AlarmLogWriter writer(app_, 60000);
    ASSERT_TRUE(writer.Start());
    for (int i = 0; i < 10; ++i)
        writer.Queue(Record("cam", 2015, 3, 7, 10, 0, i, 14, "m"));
    ASSERT_TRUE(writer.Stop(5000));
    EXPECT_FALSE(writer.Running());
    EXPECT_EQ(Query("cam", Local(2015, 3, 7), Local(2015, 3, 7, 23, 59, 59)).size(), 10u);
    writer.Queue(Record("cam", 2015, 3, 7, 11, 0, 0, 14, "m"));
    EXPECT_EQ(writer.Pending(), 0u);
}

// A device that floods: its alarms are logged up to a burst and a rate,
// the rest dropped with one line in the client's log; a quiet device beside
// it loses nothing; a day's folder stops at its bound.
TEST_F(AlarmLogTest, AFloodIsBoundedPerSourceAndPerDay)
{
    const std::string log = root_.string() + "/clientlog.txt";
    ASSERT_EQ(OpenLog(log.c_str()), 0);
    {
        AlarmLogWriter writer(app_, 60000, AlarmLogLimits{5, 20, 50ll << 20});
        ASSERT_TRUE(writer.Start());
        for (int i = 0; i < 20000; ++i) {
            writer.Queue(Record("flood cam", 2015, 3, 7, 10, i / 3600 % 60, i % 60, 14, "m"));
            if (i % 5000 == 0)
                writer.Queue(Record("quiet cam", 2015, 3, 7, 10, 0, i / 5000, 14, "m"));
        }
        ASSERT_TRUE(writer.Stop(5000));
    }
    CloseLog();
    const auto flooded = Query("flood cam", Local(2015, 3, 7), Local(2015, 3, 7, 23, 59, 59)).size();
    EXPECT_GE(flooded, 20u);
    EXPECT_LT(flooded, 200u) << "a burst and a few a second, not 20,000";
    EXPECT_EQ(Query("quiet cam", Local(2015, 3, 7), Local(2015, 3, 7, 23, 59, 59)).size(), 4u);
    const std::string text = ReadBytes(log);
    std::size_t lines = 0;
    for (std::size_t at = text.find("alarms of flood cam not logged"); at != std::string::npos;
         at = text.find("alarms of flood cam not logged", at + 1))
        ++lines;
    EXPECT_EQ(lines, 1u) << text;
    EXPECT_EQ(text.find("quiet cam"), std::string::npos);

    // The day's bound, whatever the rate.
    {
        AlarmLogWriter writer(app_, 60000, AlarmLogLimits{1e9, 1000000, 16 << 10});
        ASSERT_TRUE(writer.Start());
        for (int i = 0; i < 5000; ++i)
            writer.Queue(Record("cam " + std::to_string(i % 7), 2015, 3, 8, 10, i / 60 % 60, i % 60, 14, "m"));
        ASSERT_TRUE(writer.Stop(5000));
    }
    std::uintmax_t day = 0;
    for (const auto& e : fs::directory_iterator(root_ / "Alarm/2015-3-8"))
        day += e.file_size();
    EXPECT_GT(day, 8u << 10);
    EXPECT_LE(day, 16u << 10);
}

// A source quiet for a long spell has saved up its burst, never more: the
// flood that follows gets the burst into the log at once, and the rest waits
// for the rate.
TEST_F(AlarmLogTest, AQuietSpellSavesUpTheBurstAndNoMore)
{
    // 100 a second: the spell of 600 ms is worth 60 records, the burst 5.
    AlarmLogWriter writer(app_, 60000, AlarmLogLimits{100, 5, 50ll << 20});
    auto flood = [&] {
        const std::size_t before = writer.Pending();
        for (int i = 0; i < 100; ++i)
            writer.Queue(Record("flood cam", 2015, 3, 7, 10, 0, i % 60, 14, "m"));
        return writer.Pending() - before;
    };
    // Not started: the records stay queued and are counted, none written.
    const std::size_t first = flood();
    EXPECT_GE(first, 5u);
    EXPECT_LE(first, 12u);
    std::this_thread::sleep_for(std::chrono::milliseconds(600));
    const std::size_t after = flood();
    EXPECT_GE(after, 5u);
    EXPECT_LE(after, 12u) << "the burst, not what the quiet spell would have saved beyond it";
}

// Devices beyond the sources the writer keeps: a newcomer takes the place of
// a kept source gone quiet; while every kept source has flooded and its loss
// is not yet told, the newcomer is not logged either, and the client's log
// says so.
TEST_F(AlarmLogTest, BeyondTheKeptSourcesAQuietOneMakesRoomAndFloodingOnesDoNot)
{
    const std::string log = root_.string() + "/clientlog.txt";
    ASSERT_EQ(OpenLog(log.c_str()), 0);
    // One a second after a burst of one; a day's bound of nothing, so that
    // no record is written.
    const AlarmLogLimits limits{1, 1, 0};
    auto fill = [](AlarmLogWriter& writer, int each) {
        for (std::size_t i = 0; i < AlarmLogWriter::kMaxSources; ++i)
            for (int n = 0; n < each; ++n)
                writer.Queue(Record("cam " + std::to_string(i), 2015, 3, 7, 10, 0, n, 14, "m"));
    };
    {
        AlarmLogWriter writer(app_, 60000, limits);
        fill(writer, 1);
        std::this_thread::sleep_for(std::chrono::milliseconds(1100));  // each has its burst again
        writer.Queue(Record("newcomer", 2015, 3, 7, 10, 0, 0, 14, "m"));
        EXPECT_EQ(writer.Pending(), AlarmLogWriter::kMaxSources + 1);
    }
    {
        AlarmLogWriter writer(app_, 60000, limits);
        ASSERT_TRUE(writer.Start());
        fill(writer, 2);                                               // each one over its burst
        std::this_thread::sleep_for(std::chrono::milliseconds(1100));  // its burst again, its loss untold
        writer.Queue(Record("newcomer", 2015, 3, 7, 10, 0, 0, 14, "m"));
        EXPECT_EQ(writer.Pending(), AlarmLogWriter::kMaxSources);
        ASSERT_TRUE(writer.Stop(10000));
    }
    CloseLog();
    EXPECT_NE(ReadBytes(log).find("1 alarms of further devices not logged"), std::string::npos);
}

TEST_F(AlarmLogTest, PurgeKeepsTodayAndTheFourteenDaysBeforeAndOddNames)
{
    const char* folders[] = {"2015-3-5", "2015-3-6", "2015-3-20", "2015-2-1", "2014-12-31", "backup",
                             "2015-3",   "2015-2-30", "2015-3-x", "-3-5", "2015-03-04"};
    const struct {
        std::time_t now;
        std::set<std::string> gone;
    } cases[] = {
        {Local(2015, 3, 20, 10, 0, 0), {"2015-3-5", "2015-2-1", "2014-12-31", "2015-03-04"}},
        {Local(2015, 3, 20, 0, 0, 0), {"2015-3-5", "2015-2-1", "2014-12-31", "2015-03-04"}},
        {Local(2015, 3, 21, 0, 0, 0), {"2015-3-5", "2015-3-6", "2015-2-1", "2014-12-31", "2015-03-04"}},
    };
    for (const auto& c : cases) {
        fs::remove_all(root_ / "Alarm");
        for (const char* f : folders)
            fs::create_directories(root_ / "Alarm" / f / "inner");
        std::ofstream(root_ / "Alarm/notes") << "x";
        std::ofstream(root_ / "Alarm/2015-3-5/cam.xml") << "x";
        EXPECT_EQ(PurgeAlarmLogs(app_, c.now), static_cast<int>(c.gone.size()));
        for (const char* f : folders)
            EXPECT_EQ(fs::exists(root_ / "Alarm" / f), c.gone.count(f) == 0) << f << " at " << c.now;
        EXPECT_TRUE(fs::exists(root_ / "Alarm/notes"));
    }
}

TEST_F(AlarmLogTest, QueryReadsTheDaysOfTheRangeTheExactTimesAndTheBoxedTypesOnly)
{
    for (int day : {9, 10, 11, 12, 13}) {
        ASSERT_TRUE(AppendAlarmRecord(app_, Record("cam", 2015, 3, day, 0, 0, 0, 14, "m")));
        ASSERT_TRUE(AppendAlarmRecord(app_, Record("cam", 2015, 3, day, 12, 0, 0, 15, "in")));
    }
    // Types without a box never appear; a recorder's code 1 is the first box's.
    ASSERT_TRUE(AppendAlarmRecord(app_, Record("cam", 2015, 3, 11, 13, 0, 0, 18, "rec")));
    ASSERT_TRUE(AppendAlarmRecord(app_, Record("cam", 2015, 3, 11, 13, 0, 1, 25, "ip")));
    ASSERT_TRUE(AppendAlarmRecord(app_, Record("cam", 2015, 3, 11, 13, 0, 2, 1, Gbk("硬盘满"))));
    ASSERT_TRUE(AppendAlarmRecord(app_, Record("other", 2015, 3, 11, 13, 0, 3, 14, "m")));
    // A half-written file is skipped, a misplaced file is not read.
    std::ofstream(root_ / "Alarm/2015-3-12/cam.xml", std::ios::app) << "<AlarmLog DevName=\"cam";
    fs::create_directories(root_ / "Alarm/2015-3");
    std::ofstream(root_ / "Alarm/2015-3/cam.xml") << "<AlarmLog DevName=\"cam\" DateTime=\"0\" Type=\"14\" />";

    // 10 March 06:00 to 12 March 23:59:59: the 10th's midnight line is out.
    auto found = Query("cam", Local(2015, 3, 10, 6, 0, 0), Local(2015, 3, 12, 23, 59, 59));
    std::vector<std::string> seen;
    for (const auto& f : found)
        seen.push_back(std::string(f.Type) + "@" + std::to_string(std::atoll(f.DateTime) - Local(2015, 3, 10)));
    std::sort(seen.begin(), seen.end());
    const std::vector<std::string> expected = {"14@86400", "15@129600", "15@43200", "1@133202"};
    EXPECT_EQ(seen, expected);

    // Only the ticked boxes.
    found = Query("cam", Local(2015, 3, 9), Local(2015, 3, 13, 23, 59, 59), {15});
    EXPECT_EQ(found.size(), 4u) << "9, 10, 11 and 13 March (the 12th's file is damaged)";
}

}  // namespace
