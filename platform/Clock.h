// The time source of tick counts and window timers. The system clock serves
// normally; a test installs a TestClock and moves time by hand.
#pragma once

#include <atomic>
#include <cstdint>
#include <vector>

#include "platform/WinTypes.h"

namespace platform {

class Clock {
public:
    virtual ~Clock() = default;
    virtual std::uint64_t NowMs() const = 0;  // monotonic milliseconds
};

class SystemClock final : public Clock {
public:
    std::uint64_t NowMs() const override;  // milliseconds since boot
};

class TimerHost;

// Time moves only through Advance/SetNow. Window timers armed while it is
// installed run on it: Advance fires every timer that falls due, in time
// order (ties in the order they were armed), and periodic timers re-arm.
// Used on the UI thread only; NowMs may be read from any thread.
class TestClock final : public Clock {
public:
    explicit TestClock(std::uint64_t startMs = 0) : now_(startMs) {}
    ~TestClock() override;
    TestClock(const TestClock&) = delete;
    TestClock& operator=(const TestClock&) = delete;

    std::uint64_t NowMs() const override { return now_.load(); }
    void Advance(std::uint64_t ms);
    void SetNow(std::uint64_t ms) { now_.store(ms); }  // no timer fires

private:
    friend class TimerHost;
    void Arm(TimerHost* host, UINT_PTR id, UINT ms);
    void Disarm(TimerHost* host, UINT_PTR id);

    struct Armed {
        TimerHost* host;
        UINT_PTR id;
        std::uint64_t interval;
        std::uint64_t due;
        std::uint64_t order;
    };
    std::atomic<std::uint64_t> now_;
    std::uint64_t order_ = 0;
    std::vector<Armed> armed_;
};

Clock& CurrentClock();
// nullptr puts the system clock back. The caller keeps ownership.
void SetClock(Clock* clock);

}  // namespace platform

// Milliseconds of the current clock, 32 bits: wraps after about 49.7 days,
// so callers compare with unsigned differences.
DWORD GetTickCount();
