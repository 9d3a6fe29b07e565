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
  std::thread thread_;
};

}  // namespace vx
