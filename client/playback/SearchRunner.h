// One worker thread for the page's searches, so that the window never waits
// on a disk. A job runs with a cancel that turns true once a newer job of
// the same lane was queued, the lane was cancelled or the runner stops;
// jobs report back by posting to the UI thread themselves.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

#include "playback/LocalRecSearch.h"

namespace pb {

class SearchRunner {
public:
    // Lanes: a by-file search replaces the previous one; the ruler's day
    // searches run one after another, each its own.
    enum Lane { kFileLane = 0, kDayLane = 1 };
    using Job = std::function<void(const CancelFn& cancel)>;

    SearchRunner();
    // Cancels what runs and waits for the thread (jobs check their cancel
    // between files, so this is short).
    ~SearchRunner();
    SearchRunner(const SearchRunner&) = delete;
    SearchRunner& operator=(const SearchRunner&) = delete;

    // Queues a job; in the file lane it cancels the file job before it.
    void Run(Lane lane, Job job);
    void Cancel(Lane lane);
    // True while a job is queued or runs (for tests).
    bool Busy() const;
    // Tests: runs on the worker before every job (a test holds a search
    // back with it, as a slow or hung disk would). Set while no job runs.
    static std::function<void()> s_beforeJob;

private:
    struct Item {
        Lane lane;
        std::uint64_t generation;
        Job job;
    };
    void Loop();

    mutable std::mutex mutex_;
    std::condition_variable cv_;
    std::deque<Item> queue_;
    std::uint64_t generation_[2] = {0, 0};
    bool stop_ = false;
    bool running_ = false;
    std::thread thread_;
};

}  // namespace pb
