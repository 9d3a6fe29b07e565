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
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (stop_ || !thread_.joinable()) return false;
    cmds_.push_back(std::move(fn));
  }
  Wake();
  return true;
}

void Loop::RunCommands() {
  std::deque<std::function<void()>> todo;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    todo.swap(cmds_);
  }
  for (auto& c : todo) c();
}

void Loop::Run(Body& body) {
  std::vector<pollfd> fds;
  for (;;) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (stop_) break;
    }
    fds.clear();
    fds.push_back({wakeFd_, POLLIN, 0});
    const int timeout = body.Prepare(fds);
    poll(fds.data(), fds.size(), timeout);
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
