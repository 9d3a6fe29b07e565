/*
 * Tracks open sessions by tag and the callback now running, so that closing can wait for it. The
 * single running_ and runner_ slot needs Run to be called by one thread at a time.
 */
#include "components/vx/VxGate.h"

#include <vector>

namespace vx {

void CallbackGate::Open(const std::string& tag, Entry e) {
  std::lock_guard<std::mutex> lock(m_);
  open_[tag] = e;
}

bool CallbackGate::IsOpen(const std::string& tag) const {
  std::lock_guard<std::mutex> lock(m_);
  return open_.count(tag) != 0;
}

bool CallbackGate::Run(const std::string& tag, const std::function<void(const Entry&)>& fn) {
  Entry e;
  {
    std::lock_guard<std::mutex> lock(m_);
    auto it = open_.find(tag);
    if (it == open_.end()) return false;
    e = it->second;
    // Set under the same lock as the lookup: a Close either removes the entry first or sees this
    // tag and waits.
    running_ = tag;
    runner_ = std::this_thread::get_id();
  }
  fn(e);
  {
    std::lock_guard<std::mutex> lock(m_);
    running_.clear();
    runner_ = {};
  }
  cv_.notify_all();
  return true;
}

void CallbackGate::Close(const std::string& tag) {
  std::unique_lock<std::mutex> lock(m_);
  open_.erase(tag);
  if (runner_ == std::this_thread::get_id()) return;
  cv_.wait(lock, [&] { return running_ != tag; });
}

void CallbackGate::CloseAll(const std::string& prefix) {
  std::unique_lock<std::mutex> lock(m_);
  std::erase_if(open_, [&](const auto& kv) { return kv.first.compare(0, prefix.size(), prefix) == 0; });
  if (runner_ == std::this_thread::get_id()) return;
  // An empty prefix also matches an idle gate's empty running_, hence the second test.
  cv_.wait(lock, [&] { return running_.compare(0, prefix.size(), prefix) != 0 || running_.empty(); });
}

}  // namespace vx
