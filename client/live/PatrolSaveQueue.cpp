/*
 * Queues tour saves and runs them on a detached thread that exists only while there is work. Queue
 * and flag live in a shared State, which the writer keeps alive by its own reference.
 */
#include "live/PatrolSaveQueue.h"

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <utility>

struct PatrolSaveQueue::State {
    std::mutex mutex;
    std::condition_variable idle;
    std::deque<std::pair<PatrolSaveJob, platform::HWND>> jobs;
    bool running = false;
};

PatrolSaveQueue::PatrolSaveQueue() : m_state(std::make_shared<State>()) {}

PatrolSaveQueue::~PatrolSaveQueue()
{
    Flush(5000);
}

void PatrolSaveQueue::Post(PatrolSaveJob job, platform::HWND reply)
{
    std::lock_guard<std::mutex> lock(m_state->mutex);
    m_state->jobs.emplace_back(std::move(job), reply);
    if (m_state->running)
        return;
    // Set and cleared under the same mutex as the queue, so a new job is either seen by the
    // running writer or starts another; two never write at once.
    m_state->running = true;
    std::thread([s = m_state] { RunWriter(s); }).detach();
}

bool PatrolSaveQueue::Flush(unsigned ms)
{
    std::unique_lock<std::mutex> lock(m_state->mutex);
    return m_state->idle.wait_for(lock, std::chrono::milliseconds(ms), [this] { return !m_state->running; });
}

void PatrolSaveQueue::RunWriter(std::shared_ptr<State> s)
{
    std::unique_lock<std::mutex> lock(s->mutex);
    while (!s->jobs.empty()) {
        auto [job, reply] = std::move(s->jobs.front());
        s->jobs.pop_front();
        // Released during the write, so Post does not wait on the disk.
        lock.unlock();
        const int result = WritePatrolFile(job);
        PostMessage(reply, WM_PATROL_SAVED, static_cast<WPARAM>(result));
        lock.lock();
    }
    s->running = false;
    s->idle.notify_all();
}
