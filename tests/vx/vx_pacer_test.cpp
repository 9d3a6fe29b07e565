// The pacing of a session's file data: a worker waits while its session has
// the budget queued and goes on once the queue fell below it; it stops
// waiting (with no room) when its session or the library ends. Each session
// wakes only its own workers, so none may be left waiting by that.
#include <gtest/gtest.h>

#include <chrono>
#include <future>

#include "components/vx/VxPacer.h"

namespace {

using Key = vx::Pacer::Key;
constexpr std::size_t kBudget = 100;
const Key kA{1, 0x58, 1}, kB{1, 0x58, 2};

// A worker's next Acquire of 10 bytes, on a thread of its own.
std::future<bool> Worker(vx::Pacer& pacer, const Key& k) {
  return std::async(std::launch::async, [&pacer, k] { return pacer.Acquire(k, 10); });
}

bool Waits(std::future<bool>& f) { return f.wait_for(std::chrono::milliseconds(100)) == std::future_status::timeout; }
bool Done(std::future<bool>& f) { return f.wait_for(std::chrono::seconds(20)) == std::future_status::ready; }

TEST(VxPacer, AWorkerWaitsForItsOwnSessionsRoomAndStopsWaitingWhenItEnds) {
  vx::Pacer pacer(kBudget);
  pacer.Open(kA);
  pacer.Open(kB);
  ASSERT_TRUE(pacer.Acquire(kA, kBudget));  // A's queue holds its budget
  ASSERT_TRUE(pacer.Acquire(kB, kBudget));

  auto a = Worker(pacer, kA);
  EXPECT_TRUE(Waits(a));
  pacer.Release(kB, kBudget);  // room for B is none for A
  EXPECT_TRUE(Waits(a));
  ASSERT_TRUE(pacer.Acquire(kB, 10));
  pacer.Release(kA, 10);  // A's queue below its budget: the worker goes on
  ASSERT_TRUE(Done(a));
  EXPECT_TRUE(a.get());

  // Two workers of one session (a request id used twice) both go on in turn.
  auto a1 = Worker(pacer, kA);
  auto a2 = Worker(pacer, kA);
  EXPECT_TRUE(Waits(a1));
  pacer.Release(kA, 10);
  pacer.Release(kA, 10);
  pacer.Release(kA, 10);
  ASSERT_TRUE(Done(a1) && Done(a2));
  EXPECT_TRUE(a1.get() && a2.get());

  // The session ends while its worker waits: no room, and none later.
  ASSERT_TRUE(pacer.Acquire(kA, kBudget));
  auto ended = Worker(pacer, kA);
  EXPECT_TRUE(Waits(ended));
  pacer.Close(kA);
  ASSERT_TRUE(Done(ended));
  EXPECT_FALSE(ended.get());
  EXPECT_FALSE(pacer.Acquire(kA, 10));

  // The library stops while another waits.
  ASSERT_TRUE(pacer.Acquire(kB, kBudget));
  auto stopped = Worker(pacer, kB);
  EXPECT_TRUE(Waits(stopped));
  pacer.Stop();
  ASSERT_TRUE(Done(stopped));
  EXPECT_FALSE(stopped.get());
}

}  // namespace
