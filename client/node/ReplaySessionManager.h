// The replay, replay-by-date and download threads that parent nodes asked
// for. Ending them never waits without a bound: a thread that does not end
// in time keeps its object alive until it ends (CThread::Release).
#pragma once

#include <memory>
#include <vector>

#include "platform/Thread.h"

class ReplaySessionManager {
public:
    ReplaySessionManager() = default;
    ~ReplaySessionManager();
    ReplaySessionManager(const ReplaySessionManager&) = delete;
    ReplaySessionManager& operator=(const ReplaySessionManager&) = delete;

    // Takes a started thread; returns its slot.
    int Add(std::unique_ptr<CThread> thread);
    // Asks every thread to stop and waits at most waitMs for all of them.
    // Returns the number that did not end in time.
    int StopAll(DWORD waitMs = 3000);
    int Count() const { return static_cast<int>(threads_.size()); }

private:
    std::vector<std::unique_ptr<CThread>> threads_;
};
