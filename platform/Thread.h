// Base class of the client's own worker threads: an object owns at most one
// thread, whose body is Run().
//
// The lifetime rule, for every class derived from CThread (and likewise from
// jthread::JThread):
//  - The body runs on the derived object, so the derived object must never
//    die while its thread runs. A derived class's destructor therefore stops
//    its thread and waits for it (StopAndJoin) before its own members go; the
//    base destructor only checks that no running thread is left, and ends the
//    process with a message when one is (running on, it would use freed
//    memory).
//  - An owner that may not wait long (the UI thread) does not delete such an
//    object itself: it calls CThread::Release with its bound. A thread that
//    ends in time is freed at once; one that does not is kept alive (and
//    logged) until its thread has ended, and only then freed.
//  - Stopping is cooperative: RequestStop sets the flag; classes whose body
//    sleeps on something else override OnStopRequested to wake it.
#pragma once

#include <atomic>
#include <memory>

#include "platform/WinTypes.h"

namespace platform {
class WorkerThread;
}

constexpr DWORD STILL_ACTIVE = 259;

class CThread {
public:
    CThread() = default;
    // Checks that no thread runs any more (see the rule above).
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

    void RequestStop()
    {
        stop_.store(true);
        OnStopRequested();
    }
    bool StopRequested() const { return stop_.load(); }
    // True while a thread is held whose body has not returned.
    bool IsRunning() const;

    // Asks an owned thread object to stop and waits at most ms for it. An
    // ended thread's object is freed here; one still running is kept, logged,
    // and freed once its thread has ended. True when it ended in time.
    static bool Release(std::unique_ptr<CThread> thread, DWORD ms, const char* what = nullptr);
    // Objects kept by Release whose threads still run (frees those that ended).
    static int KeptCount();

    static constexpr DWORD kReleaseBoundMs = 3000;

protected:
    // Derived destructors call this first: asks the body to stop and waits
    // for it without a bound (an owner with a bound uses Release instead).
    void StopAndJoin()
    {
        RequestStop();
        Wait();
    }
    // Wakes a body that waits on something other than the stop flag. Runs on
    // the caller's thread, also from a derived destructor.
    virtual void OnStopRequested() {}

private:
    struct Handle;
    std::atomic<Handle*> handle_{nullptr};
    std::atomic<bool> stop_{false};
};
