#include "components/vx/VxPacer.h"

#include <algorithm>

namespace vx {

void Pacer::Open(const Key& k) {
  std::lock_guard<std::mutex> lock(m_);
  ++sessions_[k].opens;
}

void Pacer::Close(const Key& k) {
  {
    std::lock_guard<std::mutex> lock(m_);
    auto it = sessions_.find(k);
    if (it == sessions_.end() || --it->second.opens > 0) return;
    sessions_.erase(it);
  }
  cv_.notify_all();
}

void Pacer::Release(const Key& k, std::size_t bytes) {
  {
    std::lock_guard<std::mutex> lock(m_);
    auto it = sessions_.find(k);
    if (it == sessions_.end()) return;
    it->second.queued -= std::min(it->second.queued, bytes);
  }
  cv_.notify_all();
}

void Pacer::Stop() {
  {
    std::lock_guard<std::mutex> lock(m_);
    stopped_ = true;
    sessions_.clear();
  }
  cv_.notify_all();
}

void Pacer::Start() {
  std::lock_guard<std::mutex> lock(m_);
  stopped_ = false;
  sessions_.clear();
}

bool Pacer::Acquire(const Key& k, std::size_t bytes) {
  std::unique_lock<std::mutex> lock(m_);
  cv_.wait(lock, [&] {
    if (stopped_) return true;
    auto it = sessions_.find(k);
    return it == sessions_.end() || it->second.queued < budget_;
  });
  if (stopped_) return false;
  auto it = sessions_.find(k);
  if (it == sessions_.end()) return false;
  it->second.queued += bytes;
  return true;
}

}  // namespace vx
