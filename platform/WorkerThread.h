// One system thread with a bounded join. The thread's own state lives in a
// shared block, so a thread that outlives its bound never writes into a
// freed object of ours.
#pragma once

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

#include "platform/WinTypes.h"

namespace platform {

class WorkerThread {
public:
    // Starts the thread at once; throws std::system_error when it cannot.
    explicit WorkerThread(std::function<void()> body);
    // Joins a finished thread; leaves one that is still running to end by itself.
    ~WorkerThread();
    WorkerThread(const WorkerThread&) = delete;
    WorkerThread& operator=(const WorkerThread&) = delete;

    // True when the body has returned, waiting at most ms (INFINITE: no bound).
    bool WaitFinished(DWORD ms);
    bool Finished() const;
    bool IsCurrentThread() const { return std::this_thread::get_id() == thread_.get_id(); }

private:
    struct State {
        mutable std::mutex mutex;
        std::condition_variable cv;
        bool finished = false;
    };
    std::shared_ptr<State> state_;
    std::thread thread_;
};

}  // namespace platform
