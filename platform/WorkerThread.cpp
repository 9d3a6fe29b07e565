#include "platform/WorkerThread.h"

#include <chrono>
#include <cstdio>

namespace platform {

WorkerThread::WorkerThread(std::function<void()> body) : state_(std::make_shared<State>())
{
    thread_ = std::thread([state = state_, body = std::move(body)] {
        body();
        std::lock_guard<std::mutex> lock(state->mutex);
        state->finished = true;
        state->cv.notify_all();
    });
}

WorkerThread::~WorkerThread()
{
    if (!thread_.joinable())
        return;
    if (IsCurrentThread() || !Finished()) {
        // Never kill and never hang: a thread that ignored its stop flag past
        // its bound is left to end on its own.
        if (!IsCurrentThread())
            std::fprintf(stderr, "worker thread still running at release; left to end by itself\n");
        thread_.detach();
        return;
    }
    thread_.join();
}

bool WorkerThread::WaitFinished(DWORD ms)
{
    if (IsCurrentThread())
        return false;  // a thread cannot wait for itself
    std::unique_lock<std::mutex> lock(state_->mutex);
    if (ms == INFINITE)
        state_->cv.wait(lock, [this] { return state_->finished; });
    else
        state_->cv.wait_for(lock, std::chrono::milliseconds(ms), [this] { return state_->finished; });
    return state_->finished;
}

bool WorkerThread::Finished() const
{
    std::lock_guard<std::mutex> lock(state_->mutex);
    return state_->finished;
}

}  // namespace platform
