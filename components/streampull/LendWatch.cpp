#include "components/streampull/LendWatch.h"

#include <algorithm>
#include <chrono>
#include <thread>

namespace streampull {

LendWatch& LendWatch::Instance() {
  static LendWatch* watch = new LendWatch;  // never destroyed, see the header
  return *watch;
}

void LendWatch::Add(Watched* stream) {
  std::lock_guard<std::mutex> lock(mutex_);
  streams_.push_back(stream);
  if (!started_) {
    started_ = true;
    std::thread([this] { Run(); }).detach();
  }
  if (streams_.size() == 1) cv_.notify_one();  // the watch may sleep for want of streams
}

void LendWatch::Remove(Watched* stream) {
  std::lock_guard<std::mutex> lock(mutex_);
  streams_.erase(std::remove(streams_.begin(), streams_.end(), stream), streams_.end());
}

void LendWatch::Run() {
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    // Nothing lent: nothing to look at until a stream lends its session.
    cv_.wait(lock, [this] { return !streams_.empty(); });
    cv_.wait_for(lock, std::chrono::milliseconds(kLookEveryMs));
    for (Watched* s : streams_) s->LookAtLentSession();
  }
}

}  // namespace streampull
