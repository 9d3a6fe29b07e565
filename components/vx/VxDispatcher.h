#pragma once
// One worker thread with a bounded queue: the node library runs what may
// wait on the application (the login check, the data callbacks) here, so
// that its I/O thread never stalls. When the queue is full the oldest
// droppable task (media) goes first; a task that may not be dropped is
// refused instead.

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

namespace vx {

class Dispatcher {
 public:
  explicit Dispatcher(std::size_t bound);
  ~Dispatcher();
  Dispatcher(const Dispatcher&) = delete;
  Dispatcher& operator=(const Dispatcher&) = delete;

  // False when the task was refused (queue full, or stopped).
  bool Post(std::function<void()> task, bool droppable);
  // Never refused while running, even over the bound: for what may not be
  // lost (a download's bytes, a session's end after its data). The poster
  // keeps the queue bounded by waiting while Pending() is at the bound.
  bool PostMust(std::function<void()> task);
  // Tasks that may not be dropped, queued and not yet run.
  std::size_t MustPending() const;
  std::size_t Bound() const { return bound_; }
  // Runs what is queued no more, waits for the running task, ends the thread.
  void Stop();
  std::size_t Dropped() const;

 private:
  struct Task {
    std::function<void()> run;
    bool droppable;
  };
  void Run();

  const std::size_t bound_;
  mutable std::mutex mutex_;
  std::condition_variable cv_;
  std::deque<Task> queue_;
  bool stop_ = false;
  std::size_t dropped_ = 0;
  std::size_t must_ = 0;
  std::thread thread_;
};

}  // namespace vx
