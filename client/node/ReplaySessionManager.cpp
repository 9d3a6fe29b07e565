#include "node/ReplaySessionManager.h"

#include <chrono>

#include "app/Log.h"

ReplaySessionManager::~ReplaySessionManager()
{
    StopAll();
}

int ReplaySessionManager::Add(std::unique_ptr<CThread> thread)
{
    threads_.push_back(std::move(thread));
    return static_cast<int>(threads_.size()) - 1;
}

int ReplaySessionManager::StopAll(DWORD waitMs)
{
    for (auto& t : threads_)
        if (t)
            t->RequestStop();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs);
    int stuck = 0;
    for (auto& t : threads_) {
        if (!t)
            continue;
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (!CThread::Release(std::move(t), static_cast<DWORD>(left.count() > 0 ? left.count() : 0))) {
            WriteLog(2, "ReplaySessionManager::StopAll(): a thread did not end in %u ms, kept until it ends.",
                     static_cast<unsigned>(waitMs));
            ++stuck;
        }
    }
    threads_.clear();
    return stuck;
}
