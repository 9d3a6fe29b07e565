#pragma once
// The node library's I/O thread: one poll over the descriptors its body
// lists, a wake-up descriptor, and a queue of commands that other threads
// hand over and that run on the thread between two polls.

#include <poll.h>

#include <deque>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace vx {

class Loop {
 public:
  // What the thread does each round.
  class Body {
   public:
    // Appends the descriptors to watch (after the loop's own at index 0);
    // returns the poll's time-out in ms.
    virtual int Prepare(std::vector<pollfd>& fds) = 0;
    // The poll returned: fds as prepared, with their events.
    virtual void Dispatch(const std::vector<pollfd>& fds) = 0;
    // After the round's commands ran.
    virtual void Tick() = 0;
    // The loop ends: the last commands ran.
    virtual void Finish() = 0;

   protected:
    ~Body() = default;
  };

  Loop() = default;
  ~Loop() { Stop(); }
  Loop(const Loop&) = delete;
  Loop& operator=(const Loop&) = delete;

  // Starts the thread; true when it runs (already or now).
  bool Start(Body& body);
  // Runs what is queued, ends the thread and waits for it.
  void Stop();
  bool Running();
  bool OnThread() const { return std::this_thread::get_id() == id_; }

  // Runs fn on the thread; false when the thread is not running.
  bool Async(std::function<void()> fn);

  // Runs fn on the thread and waits for it (the thread never waits for
  // anyone, so this always ends); fallback when the thread is not running.
  template <class R>
  R Sync(std::function<R()> fn, R fallback) {
    if (OnThread()) return fn();
    auto task = std::make_shared<std::packaged_task<R()>>(std::move(fn));
    std::future<R> f = task->get_future();
    if (!Async([task] { (*task)(); })) return fallback;
    try {
      return f.get();
    } catch (const std::future_error&) {
      return fallback;  // the loop stopped before running it
    }
  }

 private:
  void Run(Body& body);
  void RunCommands();
  void Wake();

  std::thread thread_;
  std::thread::id id_;
  int wakeFd_ = -1;
  std::mutex mutex_;
  std::deque<std::function<void()>> cmds_;
  bool stop_ = false;
};

}  // namespace vx
