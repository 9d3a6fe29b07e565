// Pending P2P entries become reports at 8 s (across a tick wrap) or at the
// stop of a watch; the sending thread sends them in order and stops.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "cloud/CloudUsageReport.h"
#include "cloud/P2PReport.h"

namespace {

_RCV_STATUS Entry(const char* id, DWORD start, std::optional<int>* flag, int p2ptype = 2)
{
    _RCV_STATUS e;
    std::strcpy(e.devid, id);
    e.pStream = [flag] { return *flag; };
    e.p2ptype = p2ptype;
    e.dwStartTick = start;
    return e;
}

std::vector<std::string> QueuedIds()
{
    std::vector<std::string> out;
    std::lock_guard<CCriticalSection> lock(g_csReport);
    for (const auto& r : g_lstConnectStatus)
        out.push_back(std::string(r->devid) + "/" + std::to_string(r->constat) + "/" +
                      std::to_string(r->p2ptype));
    return out;
}

class P2PReportTest : public ::testing::Test {
protected:
    void SetUp() override { Clear(); }
    void TearDown() override { Clear(); }
    static void Clear()
    {
        g_lstRcvStatus.clear();
        std::lock_guard<CCriticalSection> lock(g_csReport);
        g_lstConnectStatus.clear();
    }
};

TEST_F(P2PReportTest, AgeingReportsAtEightSecondsAcrossTickWrap)
{
    std::optional<int> live = 0, gone;
    const DWORD nearWrap = 0xFFFFF000u;   // 4096 ms before the counter wraps
    g_lstRcvStatus.push_back(Entry("a", nearWrap, &live));
    g_lstRcvStatus.push_back(Entry("b", nearWrap + 1, &live));
    g_lstRcvStatus.push_back(Entry("c", nearWrap - 5000, &live));
    g_lstRcvStatus.push_back(Entry("nostream", nearWrap - 9000, &gone));

    // 7,999 ms after "a": a and b stay, c (12,999 ms) and the stream-less
    // entry go, the latter without a report.
    AgeRcvStatus(nearWrap + 7999);
    EXPECT_EQ(QueuedIds(), (std::vector<std::string>{"c/0/2"}));
    ASSERT_EQ(g_lstRcvStatus.size(), 2u);

    // At 8,000 ms, after the wrap: a is reported with the flag of that moment.
    live = 1;
    AgeRcvStatus(nearWrap + 8000);
    EXPECT_EQ(QueuedIds(), (std::vector<std::string>{"c/0/2", "a/1/2"}));
    ASSERT_EQ(g_lstRcvStatus.size(), 1u);
    EXPECT_STREQ(g_lstRcvStatus.front().devid, "b");
}

TEST_F(P2PReportTest, StopWatchQueuesThatDevicesEntriesAtOnce)
{
    std::optional<int> flag = 0;
    g_lstRcvStatus.push_back(Entry("x", 100, &flag, 1));
    g_lstRcvStatus.push_back(Entry("y", 100, &flag, 1));
    g_lstRcvStatus.push_back(Entry("x", 200, &flag, 3));
    ReportStopWatch("x");
    EXPECT_EQ(QueuedIds(), (std::vector<std::string>{"x/0/1", "x/0/3"}));
    ASSERT_EQ(g_lstRcvStatus.size(), 1u);
    EXPECT_STREQ(g_lstRcvStatus.front().devid, "y");
    EXPECT_EQ(QueueConnectStatus(nullptr), -1);
}

TEST_F(P2PReportTest, ThreadSendsInQueueOrderAndStopsWithinItsBound)
{
    std::mutex m;
    std::vector<std::string> sent;
    CReportThread thread([&](const char* id, int stat, int type) {
        std::lock_guard<std::mutex> lock(m);
        sent.push_back(std::string(id) + "/" + std::to_string(stat) + "/" + std::to_string(type));
        return -1;   // a failure is not retried
    });
    std::optional<int> flag = 1;
    for (const char* id : {"d1", "d2", "d3"})
        g_lstRcvStatus.push_back(Entry(id, 0, &flag, 5));
    AgeRcvStatus(8000);   // three entries queued in one tick

    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    for (;;) {
        {
            std::lock_guard<std::mutex> lock(m);
            if (sent.size() >= 3 || std::chrono::steady_clock::now() > deadline)
                break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    {
        std::lock_guard<std::mutex> lock(m);
        EXPECT_EQ(sent, (std::vector<std::string>{"d1/1/5", "d2/1/5", "d3/1/5"}));
    }
    EXPECT_TRUE(QueuedIds().empty());

    const auto t0 = std::chrono::steady_clock::now();
    EXPECT_TRUE(thread.Stop(2000));
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(1000));
}

}  // namespace

// The usage report never holds the page that asks for it: reports asked for
// while one is under way are sent after it, and the owner's end does not wait
// for a report server that does not answer (what was not started is dropped).
TEST(CloudUsageReportTest, SendsInTurnWithoutWaiting)
{
    struct Gate {
        std::mutex mutex;
        std::condition_variable cv;
        bool open = false;
        int entered = 0;
        int sent = 0;
    };
    auto gate = std::make_shared<Gate>();
    auto sender = [gate] {
        std::unique_lock<std::mutex> lock(gate->mutex);
        ++gate->entered;
        gate->cv.notify_all();
        gate->cv.wait(lock, [&] { return gate->open; });
        ++gate->sent;
        gate->cv.notify_all();
        return 0;
    };
    auto openAndWaitFor = [&](int sent) {
        std::unique_lock<std::mutex> lock(gate->mutex);
        gate->open = true;
        gate->cv.notify_all();
        return gate->cv.wait_for(lock, std::chrono::seconds(20), [&] { return gate->sent == sent; });
    };
    {
        CloudUsageReport report(sender);
        report.Send();  // held by the server
        report.Send();
        report.Send();
        EXPECT_TRUE(openAndWaitFor(3));
    }
    gate->open = false;
    const auto t0 = std::chrono::steady_clock::now();
    {
        CloudUsageReport report(sender);
        report.Send();
        report.Send();
        std::unique_lock<std::mutex> lock(gate->mutex);
        ASSERT_TRUE(gate->cv.wait_for(lock, std::chrono::seconds(20), [&] { return gate->entered == 4; }));
    }
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(10));
    EXPECT_TRUE(openAndWaitFor(4));
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    std::lock_guard<std::mutex> lock(gate->mutex);
    EXPECT_EQ(gate->sent, 4);
}
