#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "platform/Lock.h"
#include "platform/Thread.h"
#include "platform/jthread/JMutex.h"
#include "platform/jthread/JMutexAutoLock.h"
#include "platform/jthread/JThread.h"

using namespace std::chrono_literals;

namespace {

// Runs until released (or asked to stop, when it honours the stop flag).
class Gate : public CThread {
public:
    explicit Gate(bool honourStop = true) : honourStop_(honourStop) {}
    ~Gate() override
    {
        release = true;
        StopAndJoin();
    }
    DWORD Run() override
    {
        ++runs;
        while (!release && !(honourStop_ && StopRequested()))
            std::this_thread::sleep_for(1ms);
        return 77;
    }
    std::atomic<int> runs{0};
    std::atomic<bool> release{false};

private:
    bool honourStop_;
};

}  // namespace

TEST(CThreadTest, SecondStartWhileRunningStartsNothing)
{
    Gate t;
    ASSERT_TRUE(t.Start());
    EXPECT_TRUE(t.Start());
    while (t.runs == 0)
        std::this_thread::sleep_for(1ms);
    DWORD code = 0;
    ASSERT_TRUE(t.GetExitCode(&code));
    EXPECT_EQ(code, STILL_ACTIVE);

    t.release = true;
    std::this_thread::sleep_for(20ms);
    // Ended but not waited for: still held, so Start starts nothing.
    EXPECT_TRUE(t.Start());
    EXPECT_TRUE(t.Wait());
    EXPECT_EQ(t.runs.load(), 1);
    EXPECT_FALSE(t.GetExitCode(&code));  // the handle is gone after Wait

    // Once waited for, the object can run again.
    t.release = true;
    ASSERT_TRUE(t.Start());
    EXPECT_TRUE(t.Wait());
    EXPECT_EQ(t.runs.load(), 2);
}

TEST(CThreadTest, WaitOnANeverStartedObjectReturnsAtOnce)
{
    Gate t;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_TRUE(t.Wait());
    EXPECT_TRUE(t.Wait(0));
    EXPECT_LT(std::chrono::steady_clock::now() - start, 1s);
    DWORD code = 0;
    EXPECT_FALSE(t.GetExitCode(&code));
}

TEST(CThreadTest, CooperativeStopEndsWithinTheBound)
{
    Gate t;
    ASSERT_TRUE(t.Start());
    t.RequestStop();
    EXPECT_TRUE(t.Wait(2000));
    EXPECT_EQ(t.runs.load(), 1);
}

TEST(CThreadTest, BoundedWaitOnAThreadThatDoesNotEndKeepsIt)
{
    Gate t(/*honourStop=*/false);
    ASSERT_TRUE(t.Start());
    t.RequestStop();
    EXPECT_FALSE(t.Wait(30));  // ignores the flag: not ended in time
    DWORD code = 0;
    EXPECT_TRUE(t.GetExitCode(&code));  // still held for a later Wait
    t.release = true;
    EXPECT_TRUE(t.Wait());
}

TEST(CThreadTest, RacingWaitsReturn)
{
    Gate t;
    ASSERT_TRUE(t.Start());
    std::atomic<int> done{0};
    std::thread a([&] { t.Wait(); ++done; });
    std::thread b([&] { t.Wait(); ++done; });
    // The loser of the exchange finds nothing to wait for and returns while
    // the thread still runs.
    for (int i = 0; i < 2000 && done == 0; ++i)
        std::this_thread::sleep_for(1ms);
    EXPECT_EQ(done.load(), 1);
    t.release = true;
    a.join();
    b.join();
    EXPECT_EQ(done.load(), 2);
}

namespace {

// Writes into its own heap buffer until it sees the stop flag, and then some
// more (a slow end): a thread running on a freed object shows under ASan.
class Busy : public CThread {
public:
    Busy(std::atomic<int>* freed, std::chrono::milliseconds tail) : freed_(freed), tail_(tail) {}
    ~Busy() override
    {
        StopAndJoin();
        ++*freed_;
    }
    DWORD Run() override
    {
        started = true;
        while (!StopRequested())
            Touch();
        const auto end = std::chrono::steady_clock::now() + tail_;
        while (std::chrono::steady_clock::now() < end)
            Touch();
        return 0;
    }
    std::atomic<bool> started{false};

private:
    void Touch()
    {
        for (int& v : data_)
            ++v;
        std::this_thread::sleep_for(1ms);
    }
    std::vector<int> data_ = std::vector<int>(256);
    std::atomic<int>* freed_;
    std::chrono::milliseconds tail_;
};

// Breaks the rule: leaves its thread running past its own destructor.
class Careless : public CThread {
public:
    DWORD Run() override
    {
        while (!StopRequested())
            std::this_thread::sleep_for(1ms);
        return 0;
    }
};

}  // namespace

TEST(CThreadTest, ReleaseKeepsASlowThreadsObjectUntilItEnds)
{
    std::atomic<int> freed{0};
    auto slow = std::make_unique<Busy>(&freed, 300ms);
    ASSERT_TRUE(slow->Start());
    while (!slow->started)
        std::this_thread::sleep_for(1ms);
    const int keptBefore = CThread::KeptCount();
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(CThread::Release(std::move(slow), 20, "slow test thread"));
    EXPECT_LT(std::chrono::steady_clock::now() - start, 250ms);  // the bound, not the thread's end
    EXPECT_EQ(freed.load(), 0);                                   // kept, still in use by its thread
    EXPECT_EQ(CThread::KeptCount(), keptBefore + 1);
    for (int i = 0; i < 3000 && CThread::KeptCount() > keptBefore; ++i)
        std::this_thread::sleep_for(1ms);
    EXPECT_EQ(CThread::KeptCount(), keptBefore);  // freed once its thread ended
    EXPECT_EQ(freed.load(), 1);

    // A thread that ends in time is freed by the release itself.
    auto quick = std::make_unique<Busy>(&freed, 0ms);
    ASSERT_TRUE(quick->Start());
    EXPECT_TRUE(CThread::Release(std::move(quick), 2000));
    EXPECT_EQ(freed.load(), 2);
}

TEST(CThreadDeathTest, DestroyingAnObjectWhoseThreadStillRunsStopsTheProcess)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(
        {
            auto* t = new Careless;
            t->Start();
            delete t;
        },
        "destroyed while its thread still runs");
}

namespace {

class Worker : public jthread::JThread {
public:
    ~Worker() override
    {
        stop = true;
        Wait();
    }
    void* Thread() override
    {
        startedBefore = true;
        ThreadStarted();
        while (!stop)
            std::this_thread::sleep_for(1ms);
        return &result;
    }
    std::atomic<bool> stop{false};
    std::atomic<bool> startedBefore{false};
    int result = 5;
};

}  // namespace

TEST(JThreadTest, StartRunAndReturnValue)
{
    Worker w;
    EXPECT_FALSE(w.IsRunning());
    ASSERT_EQ(w.Start(), 0);
    EXPECT_TRUE(w.startedBefore);  // Start returned after the body began
    EXPECT_TRUE(w.IsRunning());
    EXPECT_EQ(w.GetReturnValue(), nullptr);
    EXPECT_EQ(w.Start(), jthread::ERR_JTHREAD_ALREADYRUNNING);
    EXPECT_FALSE(w.IsSameThread());

    w.stop = true;
    for (int i = 0; i < 2000 && w.IsRunning(); ++i)
        std::this_thread::sleep_for(1ms);
    ASSERT_FALSE(w.IsRunning());
    EXPECT_EQ(w.GetReturnValue(), &w.result);

    w.stop = false;
    ASSERT_EQ(w.Start(), 0);  // a finished thread object can start again
    EXPECT_TRUE(w.IsRunning());
}  // the destructor stops it

TEST(JThreadDeathTest, DestroyingAnObjectWhoseBodyStillRunsStopsTheProcess)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    struct Careless : jthread::JThread {
        void* Thread() override
        {
            ThreadStarted();
            for (;;)
                std::this_thread::sleep_for(1ms);
        }
    };
    EXPECT_DEATH(
        {
            auto* t = new Careless;
            t->Start();
            delete t;
        },
        "destroyed while its body still runs");
}

TEST(JThreadTest, MutexAndAutoLock)
{
    jthread::JMutex m;
    EXPECT_FALSE(m.IsInitialized());
    EXPECT_EQ(m.Lock(), jthread::ERR_JMUTEX_NOTINIT);
    ASSERT_EQ(m.Init(), 0);
    EXPECT_EQ(m.Init(), jthread::ERR_JMUTEX_ALREADYINIT);

    long counter = 0;
    auto add = [&] {
        for (int i = 0; i < 20000; ++i) {
            jthread::JMutexAutoLock lock(m);
            ++counter;
        }
    };
    std::thread a(add), b(add);
    a.join();
    b.join();
    EXPECT_EQ(counter, 40000);
}

TEST(LockTest, CriticalSectionIsReentrant)
{
    CCriticalSection cs;
    std::lock_guard<CCriticalSection> outer(cs);
    std::lock_guard<CCriticalSection> inner(cs);  // a helper taking it again must not deadlock
    SUCCEED();
}
