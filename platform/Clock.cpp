/*
 * Serves the current time through one atomic pointer, which SetClock switches between the system
 * clock and an installed one. For tests, Arm and Disarm keep a list of periodic timers, and
 * Advance steps time from one due timer to the next, firing each through its host.
 */
#include "platform/Clock.h"

#include <algorithm>
#include <ctime>

#include "platform/Timers.h"

namespace platform {

namespace {
SystemClock g_systemClock;
std::atomic<Clock*> g_clock{&g_systemClock};
}  // namespace

std::uint64_t SystemClock::NowMs() const
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<std::uint64_t>(ts.tv_sec) * 1000u + static_cast<std::uint64_t>(ts.tv_nsec) / 1000000u;
}

Clock& CurrentClock() { return *g_clock.load(); }

void SetClock(Clock* clock) { g_clock.store(clock ? clock : &g_systemClock); }

TestClock::~TestClock()
{
    if (g_clock.load() == this)
        SetClock(nullptr);
    // Timers still armed here lose their clock; their hosts forget them.
    std::vector<Armed> left;
    // Emptied first, so a host that calls back into Disarm cannot change the list being walked.
    left.swap(armed_);
    for (const Armed& a : left)
        a.host->ForgetTestClock(this);
}

void TestClock::Arm(TimerHost* host, UINT_PTR id, UINT ms)
{
    Disarm(host, id);
    // A zero period would fire forever within one Advance.
    const std::uint64_t interval = std::max<std::uint64_t>(ms, 1);
    armed_.push_back(Armed{host, id, interval, now_.load() + interval, ++order_});
}

void TestClock::Disarm(TimerHost* host, UINT_PTR id)
{
    std::erase_if(armed_, [&](const Armed& a) { return a.host == host && a.id == id; });
}

void TestClock::Advance(std::uint64_t ms)
{
    const std::uint64_t target = now_.load() + ms;
    for (;;) {
        auto next = armed_.end();
        for (auto it = armed_.begin(); it != armed_.end(); ++it) {
            if (it->due > target)
                continue;
            if (next == armed_.end() || it->due < next->due || (it->due == next->due && it->order < next->order))
                next = it;
        }
        if (next == armed_.end())
            break;
        // Handlers see the due time, not the target: with a 40 ms timer armed at 0, Advance(100)
        // fires at 40 and 80, then ends at 100.
        now_.store(next->due);
        // Rescheduled, and host and id copied, before Fire, because a handler that changes armed_
        // can invalidate next.
        next->due += next->interval;
        next->order = ++order_;
        TimerHost* host = next->host;
        const UINT_PTR id = next->id;
        host->Fire(id);  // may arm, kill or destroy timers
    }
    now_.store(target);
}

}  // namespace platform

DWORD GetTickCount() { return static_cast<DWORD>(platform::CurrentClock().NowMs()); }
