#include "platform/Thread.h"

#include <memory>
#include <system_error>

#include "platform/WorkerThread.h"

struct CThread::Handle {
    std::shared_ptr<std::atomic<DWORD>> exitCode = std::make_shared<std::atomic<DWORD>>(STILL_ACTIVE);
    std::unique_ptr<platform::WorkerThread> thread;
};

CThread::~CThread()
{
    if (handle_.load()) {
        RequestStop();
        Wait(kReleaseBoundMs);
        // Still held: the thread outlived its bound; the handle lets it go.
        delete handle_.exchange(nullptr);
    }
}

bool CThread::Start()
{
    if (handle_.load())
        return true;
    auto handle = std::make_unique<Handle>();
    stop_.store(false);
    try {
        handle->thread = std::make_unique<platform::WorkerThread>(
            [this, code = handle->exitCode] { code->store(Run()); });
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
    *code = h->thread->Finished() ? h->exitCode->load() : STILL_ACTIVE;
    return true;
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
