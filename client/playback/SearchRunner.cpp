/*
 * Runs jobs one at a time on a worker thread that starts with the object. Run queues a job with
 * its lane's generation number, and Loop takes jobs from the front of the queue. Raising a lane's
 * generation turns the cancel true for a job holding an older number.
 */
#include "playback/SearchRunner.h"

namespace pb {

std::function<void()> SearchRunner::s_beforeJob;

SearchRunner::SearchRunner() : thread_([this] { Loop(); }) {}

SearchRunner::~SearchRunner()
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stop_ = true;
        queue_.clear();
    }
    cv_.notify_all();
    thread_.join();
}

void SearchRunner::Run(Lane lane, Job job)
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        std::uint64_t gen = generation_[lane];
        if (lane == kFileLane) {
            gen = ++generation_[lane];
            std::erase_if(queue_, [](const Item& i) { return i.lane == kFileLane; });
        }
        queue_.push_back({lane, gen, std::move(job)});
    }
    cv_.notify_all();
}

void SearchRunner::Cancel(Lane lane)
{
    std::lock_guard<std::mutex> lock(mutex_);
    ++generation_[lane];
    std::erase_if(queue_, [lane](const Item& i) { return i.lane == lane; });
}

bool SearchRunner::Busy() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return running_ || !queue_.empty();
}

void SearchRunner::Loop()
{
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        cv_.wait(lock, [this] { return stop_ || !queue_.empty(); });
        if (stop_)
            return;
        Item item = std::move(queue_.front());
        queue_.pop_front();
        running_ = true;
        // Cancel takes the same mutex, so a job started with it still held would deadlock on its
        // first check.
        lock.unlock();
        const CancelFn cancel = [this, lane = item.lane, gen = item.generation] {
            std::lock_guard<std::mutex> l(mutex_);
            return stop_ || generation_[lane] != gen;
        };
        if (s_beforeJob)
            s_beforeJob();
        item.job(cancel);
        // Frees what the job captured before the mutex is taken again, while Busy still reports
        // true.
        item.job = nullptr;
        lock.lock();
        running_ = false;
    }
}

}  // namespace pb
