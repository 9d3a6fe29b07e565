#include "components/vx/VxLoop.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <cstdint>

namespace vx {

bool Loop::Start(Body& body) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (thread_.joinable()) return true;
  wakeFd_ = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  if (wakeFd_ < 0) return false;
  stop_ = false;
  thread_ = std::thread([this, &body] { Run(body); });
  id_ = thread_.get_id();
  return true;
}

void Loop::Stop() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!thread_.joinable()) return;
    stop_ = true;
  }
  Wake();
  thread_.join();
  id_ = {};
  cmds_.clear();
  wakePending_ = false;
  close(wakeFd_);
  wakeFd_ = -1;
}

bool Loop::Running() {
  std::lock_guard<std::mutex> lock(mutex_);
  return thread_.joinable() && !stop_;
}

void Loop::Wake() {
  const std::uint64_t one = 1;
  [[maybe_unused]] ssize_t n = write(wakeFd_, &one, sizeof one);
}

bool Loop::Async(std::function<void()> fn) {
  bool wake = false;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (stop_ || !thread_.joinable()) return false;
    cmds_.push_back(std::move(fn));
    // One wake-up is enough for everything queued before the thread takes
    // the queue: a burst of frames costs one write and one round of the poll.
    wake = !wakePending_;
    wakePending_ = true;
  }
  if (wake) Wake();
  return true;
}

void Loop::RunCommands() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    running_.swap(cmds_);
    wakePending_ = false;
  }
  for (auto& c : running_) c();
  running_.clear();  // keeps its room for the next round
}

void Loop::Run(Body& body) {
  std::vector<pollfd> fds;
  std::unique_lock<std::mutex> turn(turn_);
  for (;;) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (stop_) break;
    }
    fds.clear();
    fds.push_back({wakeFd_, POLLIN, 0});
    const int timeout = body.Prepare(fds);
    turn.unlock();
    poll(fds.data(), fds.size(), timeout);
    turn.lock();
    if (fds[0].revents & POLLIN) {
      std::uint64_t v;
      [[maybe_unused]] ssize_t n = read(wakeFd_, &v, sizeof v);
    }
    body.Dispatch(fds);
    RunCommands();
    body.Tick();
  }
  // What was asked before the stop still runs, so no caller waits forever.
  RunCommands();
  body.Finish();
}

}  // namespace vx
