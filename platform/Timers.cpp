/*
 * Runs a window's periodic timers by id, on Qt's event loop or on a test clock. TimerHost keeps
 * the table of armed ids; its TimerObject receives Qt's events and looks the id up there before
 * firing. A test clock is armed with the host itself, so its timers bypass TimerObject.
 */
#include "platform/Timers.h"

#include <QObject>
#include <QTimerEvent>

#include <algorithm>

#include "platform/Clock.h"

namespace platform {

// Receives Qt's timer events for one host. When the host is destroyed by its
// own OnTimer, this object outlives it until that call has returned.
class TimerObject final : public QObject {
public:
    explicit TimerObject(TimerHost* host) : host_(host) {}

    void Orphan()
    {
        host_ = nullptr;
        if (depth_ == 0)
            delete this;
    }

protected:
    void timerEvent(QTimerEvent* e) override
    {
        if (!host_)
            return;
        UINT_PTR id = 0;
        bool found = false;
        // Matching against the current table drops an event whose timer was killed or re-armed in
        // the meantime.
        for (const auto& [tid, t] : host_->timers_) {
            if (t.qtTimer == e->timerId()) {
                id = tid;
                found = true;
                break;
            }
        }
        if (!found)
            return;
        ++depth_;
        host_->Fire(id);
        // OnTimer may run a nested event loop and re-enter here, so only the outermost call
        // deletes: from depth 2 the inner return leaves 1, the outer one 0.
        if (--depth_ == 0 && !host_)
            deleteLater();
    }

private:
    TimerHost* host_;
    int depth_ = 0;
};

TimerHost::TimerHost(Handler onTimer)
    : onTimer_(std::make_shared<Handler>(std::move(onTimer))), object_(new TimerObject(this))
{
}

TimerHost::~TimerHost()
{
    for (const auto& [id, t] : timers_) {
        if (t.clock)
            t.clock->Disarm(this, id);
        else if (t.qtTimer)
            object_->killTimer(t.qtTimer);
    }
    timers_.clear();
    object_->Orphan();
}

UINT_PTR TimerHost::SetTimer(UINT_PTR id, UINT ms)
{
    KillTimer(id);
    Timer t;
    if (auto* test = dynamic_cast<TestClock*>(&CurrentClock())) {
        t.clock = test;
        test->Arm(this, id, ms);
    } else {
        // Qt takes an int: 0 becomes 1 ms, and a value above 0x7FFFFFFF is cut to it instead of
        // turning negative.
        t.qtTimer = object_->startTimer(static_cast<int>(std::clamp<UINT>(ms, 1, 0x7FFFFFFF)));
        if (t.qtTimer == 0)
            return 0;
    }
    timers_[id] = t;
    return id;
}

bool TimerHost::KillTimer(UINT_PTR id)
{
    auto it = timers_.find(id);
    if (it == timers_.end())
        return false;
    if (it->second.clock)
        it->second.clock->Disarm(this, id);
    else if (it->second.qtTimer)
        object_->killTimer(it->second.qtTimer);
    timers_.erase(it);
    return true;
}

void TimerHost::Fire(UINT_PTR id)
{
    std::shared_ptr<Handler> handler = onTimer_;
    if (*handler)
        (*handler)(id);
}

void TimerHost::ForgetTestClock(TestClock* clock)
{
    // Entries go without a Disarm, so neither KillTimer nor the destructor calls this clock
    // afterwards.
    std::erase_if(timers_, [clock](const auto& kv) { return kv.second.clock == clock; });
}

}  // namespace platform
