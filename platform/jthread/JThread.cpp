/*
 * Runs a virtual Thread() on a WorkerThread and holds Start back until the body has signalled or
 * ended. The flags, result and thread id sit in a shared State behind one mutex, whose condition
 * variable carries the signal from the body to Start. Once a body has returned, the object can be
 * started again.
 */
#include "platform/jthread/JThread.h"

#include <cstdio>
#include <cstdlib>
#include <system_error>

#include "platform/WorkerThread.h"

namespace jthread {

JThread::JThread() : state_(std::make_shared<State>()) {}

JThread::~JThread()
{
    if (IsRunning()) {
        std::fprintf(stderr, "JThread: destroyed while its body still runs; a derived destructor must stop "
                             "and wait for it first\n");
        std::abort();
    }
    if (thread_)
        thread_->WaitFinished(INFINITE);  // past the body: only the thread's own end is left
    // The worker now counts as finished, so its destructor joins instead of detaching.
    thread_.reset();
}

bool JThread::Wait(unsigned ms)
{
    if (!thread_)
        return true;
    // Called from the body itself this returns false at once, since a WorkerThread does not wait
    // for its own thread.
    return thread_->WaitFinished(ms == ~0u ? INFINITE : static_cast<DWORD>(ms));
}

int JThread::Start()
{
    {
        std::lock_guard<std::mutex> lock(state_->mutex);
        if (state_->running)
            return ERR_JTHREAD_ALREADYRUNNING;
        // Claimed under the lock before the thread exists, so a second Start meanwhile is refused.
        state_->running = true;
        state_->started = false;
        state_->retval = nullptr;
    }
    if (thread_)
        thread_->WaitFinished(INFINITE);  // the previous body has returned: join its thread
    thread_.reset();
    try {
        thread_ = std::make_unique<platform::WorkerThread>([this, state = state_] {
            {
                std::lock_guard<std::mutex> lock(state->mutex);
                state->id = std::this_thread::get_id();
            }
            void* ret = Thread();
            std::lock_guard<std::mutex> lock(state->mutex);
            state->retval = ret;
            state->running = false;
            state->started = true;
            state->cv.notify_all();
        });
    } catch (const std::system_error&) {
        std::lock_guard<std::mutex> lock(state_->mutex);
        // Gives the claim back; otherwise IsRunning() would stay true and the destructor would
        // abort.
        state_->running = false;
        return ERR_JTHREAD_CANTSTARTTHREAD;
    }
    std::unique_lock<std::mutex> lock(state_->mutex);
    state_->cv.wait(lock, [this] { return state_->started; });
    return 0;
}

void JThread::ThreadStarted()
{
    std::lock_guard<std::mutex> lock(state_->mutex);
    state_->started = true;
    state_->cv.notify_all();
}

bool JThread::IsRunning()
{
    std::lock_guard<std::mutex> lock(state_->mutex);
    return state_->running;
}

void* JThread::GetReturnValue()
{
    std::lock_guard<std::mutex> lock(state_->mutex);
    return state_->running ? nullptr : state_->retval;
}

bool JThread::IsSameThread()
{
    std::lock_guard<std::mutex> lock(state_->mutex);
    // The running test matters because the system may give an ended thread's id to a new one.
    return state_->running && state_->id == std::this_thread::get_id();
}

}  // namespace jthread
