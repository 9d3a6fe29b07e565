#pragma once
// The node library's I/O thread: one poll over the descriptors its body
// lists, a wake-up descriptor, and a queue of commands that other threads
// hand over and that run on the thread between two polls.

#include <poll.h>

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

  // Runs fn on the calling thread in place of handing it over, when the
  // thread is waiting on its descriptors and nothing was queued before fn:
  // the thread's state is the caller's while fn runs, and the wake-up, the
  // thread's round and the copy into a command are spared. fn returns true
  // when the thread must look at its descriptors again (bytes left to send).
  // False when fn did not run (the thread is busy, behind, or not running,
  // or this is the thread): the caller hands it over with Async.
  template <class Fn>
  bool RunHere(Fn&& fn) {
    if (OnThread()) return false;
    std::unique_lock<std::mutex> turn(turn_, std::try_to_lock);
    if (!turn.owns_lock()) return false;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (stop_ || !thread_.joinable() || !cmds_.empty()) return false;
    }
    if (fn()) Wake();
    return true;
  }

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
  // Held by the thread for all but its wait on the descriptors, and by
  // RunHere's caller while fn runs.
  std::mutex turn_;
  std::mutex mutex_;
  std::vector<std::function<void()>> cmds_;
  bool wakePending_ = false;  // written to wakeFd_, queue not taken yet
  std::vector<std::function<void()>> running_;  // the thread's own: the round's commands
  bool stop_ = false;
};

}  // namespace vx
