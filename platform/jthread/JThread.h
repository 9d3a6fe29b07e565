// A thread object whose body is the virtual Thread(). Start returns once the
// body has called ThreadStarted() (or has returned). There is no Kill:
// bodies poll their own stop flag, and owners wait for IsRunning() to clear.
//
// Lifetime: the same rule as CThread (platform/Thread.h). A derived class's
// destructor sets its own stop flag and calls Wait() before its members go;
// the base destructor ends the process with a message when the body still
// runs. An owner with a bound waits with Wait(ms) and, when that fails, keeps
// the object alive instead of deleting it.
#pragma once

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

namespace platform {
class WorkerThread;
}

namespace jthread {

constexpr int ERR_JTHREAD_CANTINITMUTEX = -1;
constexpr int ERR_JTHREAD_CANTSTARTTHREAD = -2;
constexpr int ERR_JTHREAD_THREADFUNCNOTSET = -3;
constexpr int ERR_JTHREAD_NOTRUNNING = -4;
constexpr int ERR_JTHREAD_ALREADYRUNNING = -5;

class JThread {
public:
    JThread();
    // Checks that the body no longer runs (see above).
    virtual ~JThread();
    JThread(const JThread&) = delete;
    JThread& operator=(const JThread&) = delete;

    int Start();
    virtual void* Thread() = 0;
    bool IsRunning();
    // The body's result once it has returned; nullptr while it runs.
    void* GetReturnValue();
    bool IsSameThread();
    // Waits at most ms (default: no bound) for the body to return; true when
    // it has. Does not ask it to return.
    bool Wait(unsigned ms = ~0u);

protected:
    // Called by the body: lets Start return.
    void ThreadStarted();

private:
    struct State {
        std::mutex mutex;
        std::condition_variable cv;
        bool running = false;
        bool started = false;
        void* retval = nullptr;
        std::thread::id id;
    };
    std::shared_ptr<State> state_;
    std::unique_ptr<platform::WorkerThread> thread_;
};

}  // namespace jthread
