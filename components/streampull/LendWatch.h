#pragma once
// Looks after the sessions the streams have lent to their readers: one
// thread for the whole process looks a few times a second whether a lent
// session has gone unread too long, instead of each stream's thread waking
// on its own timer (64 streams would wake 64 threads several times a second
// to find, nearly always, that their readers read on).

#include <condition_variable>
#include <mutex>
#include <vector>

namespace streampull {

class LendWatch {
 public:
  // The stream wakes its thread when its session went unread too long (by
  // its own clock: it alone knows when the last read ended).
  class Watched {
   public:
    virtual void LookAtLentSession() = 0;

   protected:
    ~Watched() = default;
  };

  // How often the watch looks: a session is taken back at most this much
  // after its time.
  static constexpr int kLookEveryMs = 100;

  // Lives as long as the process: a stream thread left to end by itself
  // may still leave the watch at exit.
  static LendWatch& Instance();

  // A watched stream stays valid until Remove returns; neither is called
  // with a lock the stream's LookAtLentSession takes.
  void Add(Watched* stream);
  void Remove(Watched* stream);

 private:
  LendWatch() = default;
  void Run();

  std::mutex mutex_;  // held while a stream is looked at
  std::condition_variable cv_;
  std::vector<Watched*> streams_;
  bool started_ = false;
};

}  // namespace streampull
