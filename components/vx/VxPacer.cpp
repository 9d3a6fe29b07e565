#include "components/vx/VxPacer.h"

#include <algorithm>

namespace vx {

void Pacer::Open(const Key& k) {
  std::lock_guard<std::mutex> lock(m_);
  queued_.try_emplace(k, 0);
}

void Pacer::Close(const Key& k) {
  {
    std::lock_guard<std::mutex> lock(m_);
    queued_.erase(k);
  }
  cv_.notify_all();
}

void Pacer::Release(const Key& k, std::size_t bytes) {
  {
    std::lock_guard<std::mutex> lock(m_);
    auto it = queued_.find(k);
    if (it == queued_.end()) return;
    it->second -= std::min(it->second, bytes);
  }
  cv_.notify_all();
}

void Pacer::Stop() {
  {
    std::lock_guard<std::mutex> lock(m_);
    stopped_ = true;
    queued_.clear();
  }
  cv_.notify_all();
}

void Pacer::Start() {
  std::lock_guard<std::mutex> lock(m_);
  stopped_ = false;
  queued_.clear();
}

bool Pacer::Acquire(const Key& k, std::size_t bytes) {
  std::unique_lock<std::mutex> lock(m_);
  cv_.wait(lock, [&] {
    if (stopped_) return true;
    auto it = queued_.find(k);
    return it == queued_.end() || it->second < budget_;
  });
  if (stopped_) return false;
  auto it = queued_.find(k);
  if (it == queued_.end()) return false;
  it->second += bytes;
  return true;
}

}  // namespace vx
