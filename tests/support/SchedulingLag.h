#pragma once
// Measures how long a thread of this process waits for a core: a ticker
// sleeps in short steps and adds up how much later than asked it wakes.
// A check of how soon something happened adds this lag to its bound, so
// that a machine busy enough to starve the process fails no such check,
// while on a quiet machine the bound stays as tight as written.
#include <atomic>
#include <chrono>
#include <thread>

namespace testsupport {

class SchedulingLag {
 public:
  SchedulingLag() : thread_([this] { Run(); }) {}
  ~SchedulingLag() {
    stop_ = true;
    thread_.join();
  }
  SchedulingLag(const SchedulingLag&) = delete;
  SchedulingLag& operator=(const SchedulingLag&) = delete;

  // The lag added up since the ticker started, in milliseconds.
  long long TotalMs() const { return totalUs_.load() / 1000; }

 private:
  void Run() {
    using Clock = std::chrono::steady_clock;
    constexpr auto kStep = std::chrono::milliseconds(5);
    // Waking a little late is normal; only what goes beyond counts.
    constexpr auto kSlack = std::chrono::milliseconds(2);
    while (!stop_) {
      const auto asked = Clock::now() + kStep;
      std::this_thread::sleep_for(kStep);
      const auto late = Clock::now() - asked - kSlack;
      if (late.count() > 0) totalUs_ += std::chrono::duration_cast<std::chrono::microseconds>(late).count();
    }
  }

  std::atomic<bool> stop_{false};
  std::atomic<long long> totalUs_{0};
  std::thread thread_;
};

}  // namespace testsupport
