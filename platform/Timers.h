// Window timers by id, as a window owns them: SetTimer(id, ms) arms or
// re-arms a periodic timer, KillTimer(id) stops it, and every period the
// owner's OnTimer(id) runs on the UI thread. Timers run on Qt's event loop,
// or on the TestClock when a test has installed one.
#pragma once

#include <functional>
#include <map>
#include <memory>

#include "platform/WinTypes.h"

namespace platform {

class TestClock;
class TimerObject;

class TimerHost {
public:
    using Handler = std::function<void(UINT_PTR id)>;

    explicit TimerHost(Handler onTimer);
    ~TimerHost();
    TimerHost(const TimerHost&) = delete;
    TimerHost& operator=(const TimerHost&) = delete;

    // Re-arming an id replaces it (its period restarts). Returns the id.
    UINT_PTR SetTimer(UINT_PTR id, UINT ms);
    // False when the id was not armed.
    bool KillTimer(UINT_PTR id);
    bool IsTimerSet(UINT_PTR id) const { return timers_.count(id) != 0; }

private:
    friend class TestClock;
    friend class TimerObject;
    void Fire(UINT_PTR id);
    void ForgetTestClock(TestClock* clock);

    struct Timer {
        int qtTimer = 0;              // Qt timer id, 0 when on a TestClock
        TestClock* clock = nullptr;   // the TestClock it runs on, if any
    };
    std::shared_ptr<Handler> onTimer_;  // shared: a host may die inside its own OnTimer
    TimerObject* object_ = nullptr;
    std::map<UINT_PTR, Timer> timers_;
};

}  // namespace platform
