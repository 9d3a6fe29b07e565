// The node's I/O thread: commands handed over from other threads in bursts
// (a stream's video and sound frames) wake it once per burst. None may be
// left waiting: the loop here never wakes on its own (no time-out), so a
// command queued without a wake would stay queued.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

#include "components/vx/VxLoop.h"

namespace {

class IdleBody : public vx::Loop::Body {
 public:
  int Prepare(std::vector<pollfd>&) override { return -1; }  // sleeps until woken
  void Dispatch(const std::vector<pollfd>&) override {}
  void Tick() override {}
  void Finish() override {}
};

template <class Pred>
bool WaitFor(Pred done) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

TEST(VxLoop, EveryCommandOfEveryBurstRunsInItsSendersOrder) {
  IdleBody body;
  vx::Loop loop;
  ASSERT_TRUE(loop.Start(body));
  constexpr int kThreads = 4, kBursts = 300, kBurst = 3;
  std::mutex m;
  std::vector<std::vector<int>> seen(kThreads);
  std::atomic<int> ran{0};
  std::vector<std::thread> senders;
  for (int t = 0; t < kThreads; ++t) {
    senders.emplace_back([&, t] {
      int n = 0;
      for (int b = 0; b < kBursts; ++b) {
        for (int i = 0; i < kBurst; ++i, ++n)
          ASSERT_TRUE(loop.Async([&, t, n] {
            std::lock_guard<std::mutex> lock(m);
            seen[t].push_back(n);
            ++ran;
          }));
        // Bursts land at every point of the thread's round: before its wait,
        // while it takes the queue, while it runs the last burst.
        if (b % 7 == 0) std::this_thread::sleep_for(std::chrono::microseconds(50 * (b % 5)));
      }
    });
  }
  for (auto& s : senders) s.join();
  ASSERT_TRUE(WaitFor([&] { return ran.load() == kThreads * kBursts * kBurst; }))
      << ran.load() << " of " << kThreads * kBursts * kBurst << " ran";
  for (int t = 0; t < kThreads; ++t) {
    ASSERT_EQ(seen[t].size(), std::size_t(kBursts * kBurst));
    for (int i = 0; i < kBursts * kBurst; ++i) ASSERT_EQ(seen[t][i], i) << "thread " << t;
  }

  // A command queued by a command, after its round took the queue, runs too.
  std::atomic<bool> second{false};
  ASSERT_TRUE(loop.Async([&] { loop.Async([&] { second = true; }); }));
  EXPECT_TRUE(WaitFor([&] { return second.load(); }));

  // And after a stop and a new start.
  loop.Stop();
  ASSERT_TRUE(loop.Start(body));
  std::atomic<bool> again{false};
  ASSERT_TRUE(loop.Async([&] { again = true; }));
  EXPECT_TRUE(WaitFor([&] { return again.load(); }));
  loop.Stop();
}

}  // namespace
