#include "platform/Thread.h"

#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <system_error>
#include <vector>

#include "platform/WorkerThread.h"

struct CThread::Handle {
    struct Result {
        std::atomic<DWORD> exitCode{STILL_ACTIVE};
        std::atomic<bool> returned{false};  // Run has returned; the object is no longer used
    };
    std::shared_ptr<Result> result = std::make_shared<Result>();
    std::unique_ptr<platform::WorkerThread> thread;
};

namespace {

struct Kept {
    std::mutex mutex;
    std::vector<std::unique_ptr<CThread>> objects;
};

Kept& KeptObjects()
{
    // Never destroyed: a kept thread may still run while statics go away.
    static auto* kept = new Kept;
    return *kept;
}

// Takes out the kept objects whose threads have ended; the caller holds the
// lock and frees them after letting it go.
std::vector<std::unique_ptr<CThread>> TakeEndedLocked(Kept& k)
{
    std::vector<std::unique_ptr<CThread>> ended;
    for (auto it = k.objects.begin(); it != k.objects.end();) {
        if (!(*it)->IsRunning()) {
            ended.push_back(std::move(*it));
            it = k.objects.erase(it);
        } else {
            ++it;
        }
    }
    return ended;
}

}  // namespace

CThread::~CThread()
{
    Handle* h = handle_.exchange(nullptr);
    if (!h)
        return;
    if (!h->result->returned.load()) {
        // A derived class left its thread running: the body would go on
        // using the freed object. Stop here, loudly, instead.
        std::fprintf(stderr, "CThread: destroyed while its thread still runs; a derived destructor must "
                             "stop and join it first\n");
        std::abort();
    }
    h->thread->WaitFinished(INFINITE);  // past Run: only the thread's own end is left
    delete h;
}

bool CThread::Start()
{
    if (handle_.load())
        return true;
    auto handle = std::make_unique<Handle>();
    stop_.store(false);
    try {
        handle->thread = std::make_unique<platform::WorkerThread>(
            [this, result = handle->result] {
                result->exitCode.store(Run());
                result->returned.store(true);
            });
    } catch (const std::system_error&) {
        return false;
    }
    handle_.store(handle.release());
    return true;
}

bool CThread::GetExitCode(DWORD* code)
{
    Handle* h = handle_.load();
    if (!h || !code)
        return false;
    *code = h->thread->Finished() ? h->result->exitCode.load() : STILL_ACTIVE;
    return true;
}

bool CThread::IsRunning() const
{
    Handle* h = handle_.load();
    return h && !h->result->returned.load();
}

bool CThread::Wait(DWORD ms)
{
    Handle* h = handle_.exchange(nullptr);
    if (!h)
        return true;
    if (!h->thread->WaitFinished(ms)) {
        handle_.store(h);  // not ended in time: keep it for a later Wait
        return false;
    }
    delete h;
    return true;
}

bool CThread::Release(std::unique_ptr<CThread> thread, DWORD ms, const char* what)
{
    Kept& k = KeptObjects();
    {
        std::unique_lock<std::mutex> lock(k.mutex);
        auto ended = TakeEndedLocked(k);
        lock.unlock();
    }
    if (!thread)
        return true;
    thread->RequestStop();
    if (thread->Wait(ms))
        return true;  // the object is freed on return
    std::fprintf(stderr, "%s did not end within %u ms; kept until it ends\n", what ? what : "a worker thread",
                 static_cast<unsigned>(ms));
    std::lock_guard<std::mutex> lock(k.mutex);
    k.objects.push_back(std::move(thread));
    return false;
}

int CThread::KeptCount()
{
    Kept& k = KeptObjects();
    std::unique_lock<std::mutex> lock(k.mutex);
    auto ended = TakeEndedLocked(k);
    const int count = static_cast<int>(k.objects.size());
    lock.unlock();
    return count;
}
