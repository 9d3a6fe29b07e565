// The texts the record query page exchanges with devices and the platform,
// and the matching of camera answers to the searches that wait for them.
#include <gtest/gtest.h>

#include <chrono>

#include "playback/LocalRecSearch.h"
#include "playback/PendingSearches.h"
#include "playback/RemoteRecText.h"

namespace {

TEST(RemoteRecText, CameraSearchTextKeepsItsTabsAndFillsTheForm)
{
    pb::CameraQuery q;
    q.from = pb::SearchTimeText({2026, 12, 14, 0, 0, 0});
    q.to = pb::SearchTimeText({2026, 12, 14, 23, 59, 59});
    // "All" and "All": their places stay empty, the tabs round them stay.
    EXPECT_EQ(pb::CameraSearchText(q, 0),
              "<REQUEST_PARAM\t\t\t\t     \t\t\t\t\t StartTime=\"20261214 00:00:00\"\t\t\t\t\t EndTime=\"20261214 "
              "23:59:59\"\t\t\t\t\t MediaType=\"VIDEO\"\t\t\t\t\t \t\t\t\t\t MinSize=\"-1\"\t\t\t\t\t MaxSize=\"-1\"\t\t\t\t\t "
              "Page=\"0\"\t\t            />");
    q.recType = 3;
    q.media = 2;
    q.stream = 2;
    q.minSize = "100\" Evil=\"1";  // only the number reaches the camera
    const std::string t = pb::CameraSearchText(q, 2);
    EXPECT_NE(t.find("RecordMode=\"MOTION\""), std::string::npos);
    EXPECT_NE(t.find("MediaType=\"PICTURE\""), std::string::npos);
    EXPECT_NE(t.find("StreamIndex=\"2\""), std::string::npos);
    EXPECT_NE(t.find("MinSize=\"1001\""), std::string::npos);
    EXPECT_NE(t.find("Page=\"2\""), std::string::npos);
    EXPECT_EQ(t.find("Evil"), std::string::npos);
}

TEST(RemoteRecText, AnswersAreReadAndBadOnesRefused)
{
    const auto a = pb::ParseCameraAnswer(
        "<RESPONSE_PARAM FileCount=\"45\" Page=\"2\" StartTime=\"20261214 00:00:00\" EndTime=\"20261214 23:59:59\">"
        "<RECORD_FILE FilePath=\"/mnt/sd1/record/a.mp4\" FileLength=\"10\"/><OTHER/>"
        "<RECORD_FILE FilePath=\"/mnt/sd1/record/b.mp4\" FileLength=\"20\"/></RESPONSE_PARAM>");
    ASSERT_TRUE(a);
    EXPECT_EQ(a->fileCount, 45);
    EXPECT_EQ(a->page, 2);
    EXPECT_EQ(a->from, "20261214 00:00:00");
    ASSERT_EQ(a->files.size(), 2u);
    EXPECT_EQ(a->files[1].path, "/mnt/sd1/record/b.mp4");
    EXPECT_EQ(a->files[1].size, "20");
    EXPECT_FALSE(pb::ParseCameraAnswer("not xml <"));
    EXPECT_EQ(pb::ParseCameraAnswer("<RESPONSE_PARAM FileCount=\"&#10;3\"/>")->fileCount, 0);
    // A path longer than the page's field is left out, not cut.
    const auto longPath = pb::ParseCameraAnswer("<RESPONSE_PARAM FileCount=\"1\"><RECORD_FILE FilePath=\"/" +
                                                std::string(1100, 'x') + "\" FileLength=\"1\"/></RESPONSE_PARAM>");
    EXPECT_TRUE(longPath->files.empty());

    const auto d = pb::ParseDayMapAnswer("<RESPONSE_PARAM ChannelId=\"3\" Time=\"20261214\" Stream=\"ABCZ\"/>");
    ASSERT_TRUE(d);
    EXPECT_EQ(d->channel, 3);
    EXPECT_EQ(d->day, "20261214");
    ASSERT_EQ(d->map.size(), std::size_t(pb::kMinutesPerDay));
    EXPECT_EQ(d->map.substr(0, 5), "ABCCC");
    EXPECT_EQ(pb::DayMapText(3, 2026, 12, 4), "<REQUEST_PARAM\t\t\t\t\t  ChannelId=\"3\"\t\t\t\t\t  Time=\"20261204\"\t\t\t\t\t  />");

    EXPECT_EQ(pb::ParseTransferProgress("<RESPONSE_PARAM start=\"50\" filesize=\"200\"/>")->Percent(), 25);
    EXPECT_EQ(pb::ParseTransferProgress("<RESPONSE_PARAM start=\"50\" filesize=\"0\"/>")->Percent(), -1);
    EXPECT_FALSE(pb::ParseTransferProgress("<"));
}

TEST(RemoteRecText, PlatformTextsTimesAndLocalCopies)
{
    // The third record lacks its closing "|": dropped.
    const auto files = pb::ParsePlatformResult("a.avi?10|b.avi?20|c.avi?30");
    ASSERT_EQ(files.size(), 2u);
    EXPECT_EQ(files[1].path, "b.avi");
    EXPECT_EQ(files[1].size, "20");
    EXPECT_EQ(pb::PlatformResultText(files), "a.avi?10|b.avi?20|");
    EXPECT_EQ(pb::PlatformResultText({}), "");

    // A recorder's picture stamped 12:34:56 lies in the segment of 12:30:00.
    const pb::SegmentTime s = pb::NvrSegment(45296000.0);
    EXPECT_EQ(s.segmentStart, 45000);
    EXPECT_EQ(s.withinMs, 296000.0);
    const int at = 12 * 3600 + 34 * 60 + 56;
    EXPECT_EQ(pb::NvrSeekSecond(at, 600), 12 * 3600 + 40 * 60);
    EXPECT_EQ(pb::NvrSeekSecond(at, -600), 12 * 3600 + 20 * 60);
    EXPECT_EQ(pb::NvrSeekSecond(at, 30), 12 * 3600 + 30 * 60 + 30);
    EXPECT_EQ(pb::NvrSeekSecond(100, -600), 0);
    EXPECT_EQ(pb::CompactTimeText(2026, 1, 5, at), "20260105123456");

    struct Case {
        const char* remote;
        const char* local;
    } cases[] = {{"/mnt/sd1/record/a.mp4", "/dl/a.mp4"}, {"a.mp4", ""}, {"/mnt/..", ""}, {"/mnt/", ""},
                 {"/mnt/x\\..", ""}};
    for (const Case& c : cases)
        EXPECT_EQ(pb::CameraLocalCopy("/dl/", c.remote), c.local) << c.remote;
}

TEST(PendingSearches, AnswersGoToTheSearchOfTheirDeviceAndRequestOnly)
{
    pb::PendingSearches p;
    const std::string from = "20261214 00:00:00", to = "20261214 23:59:59";
    const auto t0 = std::chrono::steady_clock::now();
    const auto later = t0 + std::chrono::hours(1);
    p.ExpectOwn({7, 1, from, to});
    p.AddParent({{9, 0, from, to}, "first", 1, 11, 0, 0, {}}, later);
    p.AddParent({{9, 0, from, to}, "second", 2, 12, 0, 0, {}}, later);
    pb::ParentSearch got;
    // A late answer of the page's earlier search (page 0) and an answer of
    // a device nobody waits for are dropped.
    EXPECT_EQ(p.Take(7, 0, from, to, &got), pb::PendingSearches::Match::kNone);
    EXPECT_EQ(p.Take(8, 1, from, to, &got), pb::PendingSearches::Match::kNone);
    // Camera 9's answers serve its parents, oldest first; the page's own
    // search of camera 7 stays pending meanwhile.
    ASSERT_EQ(p.Take(9, 0, from, to, &got), pb::PendingSearches::Match::kParent);
    EXPECT_EQ(got.request, "first");
    ASSERT_EQ(p.TakeFailed(9, -1, "", "", &got), pb::PendingSearches::Match::kParent);
    EXPECT_EQ(got.request, "second");
    EXPECT_TRUE(p.WaitingOwn());
    EXPECT_EQ(p.Take(7, 1, from, to, &got), pb::PendingSearches::Match::kOwn);
    EXPECT_FALSE(p.WaitingOwn());
    EXPECT_EQ(p.Take(7, 1, from, to, &got), pb::PendingSearches::Match::kNone) << "answered once";
}

TEST(PendingSearches, AFailureGoesToTheSearchItNamesAndAParentWaitsNoLongerThanItsDeadline)
{
    pb::PendingSearches p;
    const std::string from = "20261214 00:00:00", to = "20261214 23:59:59", before = "20261213 00:00:00";
    const auto t0 = std::chrono::steady_clock::now();
    const auto s = [&](int n) { return t0 + std::chrono::seconds(n); };
    // The operator's search and two parents' searches of camera 7 cross.
    p.ExpectOwn({7, 0, from, to});
    p.AddParent({{7, 1, from, to}, "page 1", 1, 11, 0, 0, {}}, s(60));
    p.AddParent({{7, 0, before, to}, "other range", 2, 12, 0, 0, {}}, s(30));
    EXPECT_EQ(p.NextDeadline(), s(30));
    pb::ParentSearch got;
    // A failure naming page 1 is the first parent's, not the operator's.
    ASSERT_EQ(p.TakeFailed(7, 1, from, to, &got), pb::PendingSearches::Match::kParent);
    EXPECT_EQ(got.request, "page 1");
    EXPECT_TRUE(p.WaitingOwn());
    // One naming a request nobody waits for changes nothing.
    EXPECT_EQ(p.TakeFailed(7, 2, from, to, &got), pb::PendingSearches::Match::kNone);
    EXPECT_TRUE(p.WaitingOwn());
    EXPECT_EQ(p.Parents(), 1u);
    // The other parent expires at its deadline, not before; the operator's
    // search is the page's own time-out's business.
    EXPECT_TRUE(p.TakeExpired(s(29)).empty());
    const auto expired = p.TakeExpired(s(30));
    ASSERT_EQ(expired.size(), 1u);
    EXPECT_EQ(expired[0].request, "other range");
    EXPECT_FALSE(p.NextDeadline());
    EXPECT_TRUE(p.WaitingOwn());
    // A failure that names no request takes the operator's search of its device.
    EXPECT_EQ(p.TakeFailed(7, -1, "", "", &got), pb::PendingSearches::Match::kOwn);
}

}  // namespace
