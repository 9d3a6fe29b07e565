#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>

#include <memory>
#include <utility>
#include <vector>

#include "platform/Clock.h"
#include "platform/Timers.h"

using platform::TestClock;
using platform::TimerHost;

namespace {

struct Fired {
    UINT_PTR id;
    std::uint64_t at;
    bool operator==(const Fired&) const = default;
};

// A TestClock installed for one test, and a host that records what fired.
class TestClockTimers : public ::testing::Test {
protected:
    TestClockTimers() { platform::SetClock(&clock); }
    ~TestClockTimers() override { platform::SetClock(nullptr); }

    TestClock clock{1000};
    std::vector<Fired> fired;
    TimerHost host{[this](UINT_PTR id) { fired.push_back({id, clock.NowMs()}); }};
};

}  // namespace

TEST_F(TestClockTimers, FireInTimeOrderAndReArm)
{
    host.SetTimer(1, 300);
    host.SetTimer(2, 200);
    host.SetTimer(3, 200);  // same period as 2: armed later, fires later
    clock.Advance(650);
    const std::vector<Fired> want{{2, 1200}, {3, 1200}, {1, 1300}, {2, 1400}, {3, 1400}, {1, 1600}, {2, 1600}, {3, 1600}};
    EXPECT_EQ(fired, want);
    EXPECT_EQ(clock.NowMs(), 1650u);
}

TEST_F(TestClockTimers, ReplaceAndKillById)
{
    host.SetTimer(7, 100);
    clock.Advance(50);
    host.SetTimer(7, 100);  // re-armed: the period restarts, one timer only
    clock.Advance(99);
    EXPECT_TRUE(fired.empty());
    clock.Advance(1);
    EXPECT_EQ(fired, (std::vector<Fired>{{7, 1150}}));

    host.SetTimer(7, 1000);  // a new period replaces the old one
    clock.Advance(999);
    EXPECT_EQ(fired.size(), 1u);
    clock.Advance(1);
    EXPECT_EQ(fired.size(), 2u);

    EXPECT_TRUE(host.KillTimer(7));
    EXPECT_FALSE(host.KillTimer(7));
    EXPECT_FALSE(host.IsTimerSet(7));
    clock.Advance(5000);
    EXPECT_EQ(fired.size(), 2u);
}

TEST_F(TestClockTimers, OnTimerMayKillOrDestroy)
{
    // A one-shot: the handler kills its own timer (the usual pattern).
    auto other = std::make_unique<TimerHost>(nullptr);
    int oneShot = 0;
    other = std::make_unique<TimerHost>([&](UINT_PTR id) {
        ++oneShot;
        other->KillTimer(id);
    });
    other->SetTimer(1, 500);
    // A host that destroys itself (the window closing in its own timer).
    int closes = 0;
    std::unique_ptr<TimerHost> closing;
    closing = std::make_unique<TimerHost>([&](UINT_PTR) {
        ++closes;
        closing.reset();
    });
    closing->SetTimer(9, 500);
    host.SetTimer(2, 500);
    clock.Advance(2000);
    EXPECT_EQ(oneShot, 1);
    EXPECT_EQ(closes, 1);
    EXPECT_EQ(fired.size(), 4u);  // the others keep running
}

TEST(Timers, RealTimerFiresOnTheEventLoop)
{
    QElapsedTimer elapsed;
    std::vector<UINT_PTR> fired;
    TimerHost host([&](UINT_PTR id) { fired.push_back(id); });
    host.SetTimer(42, 20);
    elapsed.start();
    while (fired.size() < 3 && elapsed.elapsed() < 5000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    ASSERT_GE(fired.size(), 3u);
    EXPECT_EQ(fired[0], 42u);
    EXPECT_GE(elapsed.elapsed(), 40);  // periodic, not all at once
    host.KillTimer(42);
    const size_t n = fired.size();
    elapsed.restart();
    while (elapsed.elapsed() < 60)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    EXPECT_EQ(fired.size(), n);
}

TEST(Clock, TickCountWrapsAt32Bits)
{
    TestClock clock(0xFFFFFFF0ull);
    platform::SetClock(&clock);
    const DWORD before = GetTickCount();
    EXPECT_EQ(before, 0xFFFFFFF0u);
    clock.Advance(0x20);
    const DWORD after = GetTickCount();
    EXPECT_EQ(after, 0x10u);
    EXPECT_EQ(static_cast<DWORD>(after - before), 0x20u);  // unsigned difference spans the wrap
    platform::SetClock(nullptr);

    // The system clock moves forward.
    const DWORD a = GetTickCount();
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < 20) {
    }
    EXPECT_GE(static_cast<DWORD>(GetTickCount() - a), 15u);
}
