// Base class of the client's own worker threads: an object owns at most one
// thread, whose body is Run(). Stopping is cooperative: the owner clears the
// worker's run flag (or calls RequestStop) and then calls Wait.
#pragma once

#include <atomic>

#include "platform/WinTypes.h"

namespace platform {
class WorkerThread;
}

constexpr DWORD STILL_ACTIVE = 259;

class CThread {
public:
    CThread() = default;
    // Owners call Wait first. A thread still held here is asked to stop and
    // given a bounded time; one that does not end is left to end by itself.
    virtual ~CThread();
    CThread(const CThread&) = delete;
    CThread& operator=(const CThread&) = delete;

    // Starts the thread when none is held. True when a thread is held
    // afterwards, also when one was already started (it keeps running, and
    // nothing new starts even if it has ended but was not waited for).
    virtual bool Start();
    // The exit code of the held thread (STILL_ACTIVE while it runs); false
    // when no thread is held.
    virtual bool GetExitCode(DWORD* code);
    // Takes the thread out of the object with one atomic exchange and waits
    // for it to end; does not ask it to end. Returns at once when no thread
    // is held (never started, or a racing Wait took it). With a bound: false
    // when the thread has not ended in time; the object then keeps it.
    virtual bool Wait(DWORD ms = INFINITE);
    // The thread body; its result is the exit code.
    virtual DWORD Run() { return 0; }

    void RequestStop() { stop_.store(true); }
    bool StopRequested() const { return stop_.load(); }

    static constexpr DWORD kReleaseBoundMs = 3000;

private:
    struct Handle;
    std::atomic<Handle*> handle_{nullptr};
    std::atomic<bool> stop_{false};
};
