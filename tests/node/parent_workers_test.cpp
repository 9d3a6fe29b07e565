// Which file of a day a by-date replay opens for a second of the day, and
// where in it; what a parent's control codes do to a paused file replay, and
// a stopped worker that no longer takes them.
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QThread>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "fakes/FakeVx.h"
#include "node/ParentWorkers.h"
#include "node/ReplaySessionManager.h"
#include "player/PlayerMedia.h"

namespace {

TEST(ReplayByDate, TheFileAndOffsetOfASecondOfTheDay)
{
    // 08:00:00 for 600 s, 09:00:00 for 600 s.
    const std::vector<DayFile> day = {{"/r/080000-vv1.avi", 8 * 3600, 600}, {"/r/090000-vv1.avi", 9 * 3600, 600}};
    struct Case {
        int second;
        bool found;
        int index, offset;
    } cases[] = {
        {7 * 3600, true, 0, 0},            // before the first file: its start
        {8 * 3600, true, 0, 0},
        {8 * 3600 + 300, true, 0, 300},    // inside the first
        {8 * 3600 + 600, true, 0, 600},    // its last second counts
        {8 * 3600 + 1800, true, 1, 0},     // in the gap: the next file's start
        {9 * 3600 + 599, true, 1, 599},
        {9 * 3600 + 601, false, 0, 0},     // after the last file: nothing
    };
    for (const Case& c : cases) {
        int index = -1, offset = -1;
        ASSERT_EQ(c.found, FindFileForSecond(day, c.second, &index, &offset)) << c.second;
        if (c.found) {
            EXPECT_EQ(c.index, index) << c.second;
            EXPECT_EQ(c.offset, offset) << c.second;
        }
    }
    int index = 0, offset = 0;
    EXPECT_FALSE(FindFileForSecond({}, 0, &index, &offset)) << "a day without files";
}

// The pictures a replay sent: key flag and position (ms), from the
// recording library's log.
struct Sent {
    int key;
    long ms;
};

std::vector<Sent> SentPictures()
{
    std::vector<Sent> out;
    for (const std::string& c : vxfake::Log().CallsOf("VX_ReportReplayData")) {
        // "..., kind, <n bytes>, path, key, ms)"
        const size_t ms = c.rfind(", ");
        const size_t key = c.rfind(", ", ms - 1);
        const size_t kind = c.rfind(", ", c.rfind(", <") - 1);
        if (c.compare(kind + 2, 1, "0") != 0)
            continue;  // sound
        out.push_back({std::atoi(c.c_str() + key + 2), std::atol(c.c_str() + ms + 2)});
    }
    return out;
}

void Pause(int ms)
{
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms)
        QThread::msleep(5);
}

// The count of pictures once none has come for quiet ms.
size_t SettledCount(int quiet)
{
    size_t n = SentPictures().size();
    for (;;) {
        Pause(quiet);
        const size_t now = SentPictures().size();
        if (now == n)
            return n;
        n = now;
    }
}

class PausedReplay : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // 60 s at 10 pictures a second, a key picture every second.
        playertest::RecordPlan plan;
        plan.width = 160;
        plan.height = 120;
        plan.fps = 10;
        plan.gop = 10;
        plan.seconds = 60;
        path_ = avitest::TempDir("parent_replay") + "/120000-vv1.avi";
        playertest::WriteRecord(path_, plan);
    }
    void SetUp() override { vxfake::Reset(); }
    void TearDown() override
    {
        if (worker_)
            CThread::Release(std::move(worker_), 3000);
        vxfake::Reset();
    }
    // A replay that has played from 30 s for a moment and is paused.
    CReplayThread& StartPaused()
    {
        VX_FILE_REQUEST q{};
        std::snprintf(q.szKey, sizeof q.szKey, "02-00-00-00-00-01:10.0.0.1");
        std::snprintf(q.szFilePath, sizeof q.szFilePath, "%s", path_.c_str());
        q.nRequestId = 9;
        worker_ = std::make_unique<CReplayThread>(q, 5, 0);
        EXPECT_TRUE(worker_->Start());
        worker_->Seek(30);
        QElapsedTimer t;
        t.start();
        while (SentPictures().size() < 5 && t.elapsed() < 10000)
            QThread::msleep(5);
        worker_->Control(3);
        SettledCount(300);
        return *worker_;
    }
    static std::string path_;
    std::unique_ptr<CReplayThread> worker_;
};

std::string PausedReplay::path_;

// Each code asked of a paused replay: a step shows the one key picture of
// its new place and pauses again; speed 0 shows one more picture; pause
// keeps it still; continue and a speed let it run.
TEST_F(PausedReplay, ControlAndSpeedCodesWhilePaused)
{
    struct Case {
        const char* what;
        int control;  // 0: none
        int speed;    // -1: none
        int pictures; // -1: several (it runs)
        long fromMs, toMs;  // where the one picture lies
    } cases[] = {
        {"back 20 s", 1, -1, 1, 10000, 11999},
        {"forward 20 s", 2, -1, 1, 50000, 51999},
        {"speed 0", 0, 0, 1, 30000, 32999},
        {"pause", 3, -1, 0, 0, 0},
        {"pause too", 6, -1, 0, 0, 0},
        {"continue", 4, -1, -1, 0, 0},
        {"continue too", 7, -1, -1, 0, 0},
        {"normal speed", 0, 1, -1, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        vxfake::Reset();
        CReplayThread& w = StartPaused();
        const std::vector<Sent> before = SentPictures();
        ASSERT_FALSE(before.empty()) << "the replay played before its pause";
        if (c.control)
            w.Control(c.control);
        if (c.speed >= 0)
            w.SetSpeed(c.speed);
        const size_t after = SettledCount(c.pictures < 0 ? 50 : 500);
        const std::vector<Sent> sent = SentPictures();
        if (c.pictures < 0) {
            Pause(500);
            EXPECT_GT(SentPictures().size(), before.size() + 3) << "it plays on";
        } else {
            ASSERT_EQ(before.size() + static_cast<size_t>(c.pictures), after);
            if (c.pictures == 1) {
                EXPECT_GE(sent.back().ms, c.fromMs);
                EXPECT_LE(sent.back().ms, c.toMs);
                if (c.control) {
                    EXPECT_EQ(1, sent.back().key) << "a step shows a key picture";
                }
            }
        }
        w.Control(5);
        CThread::Release(std::move(worker_), 3000);
    }
}

// A stopped replay no longer takes its parent's codes: a new replay of the
// same file for the same parent gets them at once.
TEST_F(PausedReplay, AStoppedWorkerTakesNoMoreCodes)
{
    VX_FILE_REQUEST q{};
    std::snprintf(q.szKey, sizeof q.szKey, "02-00-00-00-00-01:10.0.0.1");
    std::snprintf(q.szFilePath, sizeof q.szFilePath, "%s", path_.c_str());
    ReplaySessionManager manager;
    auto first = std::make_unique<CReplayThread>(q, 5, 0);
    CReplayThread* stopped = first.get();
    ASSERT_GE(manager.AddReplay(std::move(first)), 0);
    ASSERT_TRUE(manager.ControlReplay(q.szFilePath, 5, 5));  // the parent's stop
    EXPECT_FALSE(stopped->Serves(q.szFilePath, 5));
    EXPECT_FALSE(manager.ControlReplay(q.szFilePath, 3, 5)) << "nothing serves the file now";
    ASSERT_GE(manager.AddReplay(std::make_unique<CReplayThread>(q, 5, 0)), 0);
    EXPECT_TRUE(manager.ControlReplay(q.szFilePath, 3, 5)) << "the new replay takes the code";
    EXPECT_FALSE(stopped->Serves(q.szFilePath, 5));

    // A download likewise.
    auto dl = std::make_unique<CDownloadThread>(q, 5, 0);
    CDownloadThread* d = dl.get();
    d->Cancel();
    EXPECT_FALSE(d->Serves(q.szFilePath, 5));
    manager.StopAll(3000);
}

// A download is read and handed to the node library chunk after chunk with
// no pause of its own (the library holds the worker while the parent is
// behind). 16 MiB is 1,093 chunks of 15,360 bytes: a pause of 2 ms or more
// after each stretches it past 2.1 s (5 ms, a pace of about 3 MB/s, past
// 5 s), while it is all handed over in about a tenth of a second.
TEST(ParentDownload, AFileIsHandedOverWithoutAPauseBetweenChunks)
{
    vxfake::Reset();
    constexpr long long kBytes = 16ll << 20;
    const std::string path = avitest::TempDir("parent_download") + "/download.bin";
    {
        std::ofstream out(path, std::ios::binary);
        const std::string block(1 << 20, 'x');
        for (long long done = 0; done < kBytes; done += static_cast<long long>(block.size()))
            out.write(block.data(), static_cast<std::streamsize>(block.size()));
    }
    VX_FILE_REQUEST q{};
    std::snprintf(q.szKey, sizeof q.szKey, "02-00-00-00-00-01:10.0.0.1");
    std::snprintf(q.szFilePath, sizeof q.szFilePath, "%s", path.c_str());
    q.nRequestId = 11;
    auto worker = std::make_unique<CDownloadThread>(q, 5, 0);
    QElapsedTimer t;
    t.start();
    ASSERT_TRUE(worker->Start());
    while (vxfake::Log().CallsOf("VX_NotifyDloadStop").empty() && t.elapsed() < 20000)
        QThread::msleep(5);
    const qint64 ms = t.elapsed();
    EXPECT_EQ(vxfake::Log().CallsOf("VX_NotifyDloadStop").size(), 1u);
    EXPECT_EQ(vxfake::Log().CallsOf("VX_ReportDloadData").size(),
              static_cast<std::size_t>((kBytes + CDownloadThread::kChunk - 1) / CDownloadThread::kChunk));
    EXPECT_LT(ms, 2000) << "16 MiB handed over in " << ms << " ms";
    CThread::Release(std::move(worker), 3000);
    std::remove(path.c_str());
    vxfake::Reset();
}

}  // namespace
