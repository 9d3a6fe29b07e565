#include "node/ReplaySessionManager.h"

#include <chrono>
#include <mutex>

#include "app/Log.h"

namespace {

std::mutex g_keptMutex;

std::vector<std::unique_ptr<CThread>>& Kept()
{
    // Never destroyed: a stuck thread may still run while statics go away.
    static auto* kept = new std::vector<std::unique_ptr<CThread>>;
    return *kept;
}

}  // namespace

void KeepUntilExit(std::unique_ptr<CThread> thread)
{
    std::lock_guard<std::mutex> lock(g_keptMutex);
    Kept().push_back(std::move(thread));
}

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
        if (!t->Wait(static_cast<DWORD>(left.count() > 0 ? left.count() : 0))) {
            WriteLog(2, "ReplaySessionManager::StopAll(): a thread did not end in %u ms, left to end by itself.",
                     static_cast<unsigned>(waitMs));
            KeepUntilExit(std::move(t));
            ++stuck;
        }
    }
    threads_.clear();
    return stuck;
}
