/*
 * Runs posted closures in order on one worker thread, fed through a queue under one mutex. Run
 * takes each task out under the lock but executes it unlocked, so a task may itself post. Stop
 * discards whatever is still queued.
 */
#include "components/vx/VxDispatcher.h"

#include <algorithm>

namespace vx {

Dispatcher::Dispatcher(std::size_t bound) : bound_(bound) { thread_ = std::thread([this] { Run(); }); }

Dispatcher::~Dispatcher() { Stop(); }

bool Dispatcher::Post(std::function<void()> task, bool droppable) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (stop_) return false;
    if (queue_.size() >= bound_) {
      // With a bound of 3 and media, login check, media queued, the first media goes and the
      // others keep their order.
      auto old = std::find_if(queue_.begin(), queue_.end(), [](const Task& t) { return t.droppable; });
      if (old == queue_.end()) return false;
      queue_.erase(old);
      ++dropped_;
    }
    queue_.push_back(Task{std::move(task), droppable});
    if (!droppable) ++must_;
  }
  cv_.notify_one();
  return true;
}

bool Dispatcher::PostMust(std::function<void()> task) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (stop_) return false;
    queue_.push_back(Task{std::move(task), false});
    ++must_;
  }
  cv_.notify_one();
  return true;
}

std::size_t Dispatcher::MustPending() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return must_;
}

void Dispatcher::Stop() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stop_ = true;
    queue_.clear();
    must_ = 0;
  }
  cv_.notify_all();
  // A task that calls Stop is on the worker itself, and a thread cannot join itself.
  if (thread_.joinable() && thread_.get_id() != std::this_thread::get_id()) thread_.join();
}

std::size_t Dispatcher::Dropped() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return dropped_;
}

void Dispatcher::Run() {
  for (;;) {
    Task t;
    {
      std::unique_lock<std::mutex> lock(mutex_);
      cv_.wait(lock, [this] { return stop_ || !queue_.empty(); });
      if (stop_) return;
      t = std::move(queue_.front());
      queue_.pop_front();
      // Counted down before the run, so MustPending leaves out the running task.
      if (!t.droppable) --must_;
    }
    t.run();
  }
}

}  // namespace vx
