#include "components/streampull/LendWatch.h"

#include <algorithm>
#include <chrono>
#include <limits>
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
  cv_.notify_one();  // the watch may sleep for want of streams, or past this one's time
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
    int next = std::numeric_limits<int>::max();
    for (Watched* s : streams_) next = std::min(next, s->LookAtLentSession());
    cv_.wait_for(lock, std::chrono::milliseconds(std::max(next, 1)));
  }
}

}  // namespace streampull
