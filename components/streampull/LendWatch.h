#pragma once
// Looks after the sessions the streams have lent to their readers: one
// thread for the whole process looks whether a lent session has gone unread
// too long, instead of each stream's thread waking on its own timer (64
// streams would wake 64 threads several times a second to find, nearly
// always, that their readers read on). It sleeps until the first stream can
// be due, so while the readers read on it wakes about twice a second.

#include <condition_variable>
#include <mutex>
#include <vector>

namespace streampull {

class LendWatch {
 public:
  // The stream wakes its thread when its session went unread too long (by
  // its own clock: it alone knows when the last read ended), and says in
  // how many ms it can be due next at the earliest.
  class Watched {
   public:
    virtual int LookAtLentSession() = 0;

   protected:
    ~Watched() = default;
  };

  // How soon the watch looks again at a stream that was due already and
  // whose thread has not taken its session back yet.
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
