/*
 * Blocks a worker in Acquire while its session has a full budget of bytes queued. Release lowers
 * that count, while Close and Stop remove the entry, so a woken worker finds none and gives up.
 * Wake-ups are sent after the mutex is let go.
 */
#include "components/vx/VxPacer.h"

#include <algorithm>

namespace vx {

void Pacer::Open(const Key& k) {
  std::lock_guard<std::mutex> lock(m_);
  ++sessions_[k].opens;
}

void Pacer::Close(const Key& k) {
  std::shared_ptr<std::condition_variable> room;
  {
    std::lock_guard<std::mutex> lock(m_);
    auto it = sessions_.find(k);
    if (it == sessions_.end() || --it->second.opens > 0) return;
    room = std::move(it->second.room);
    sessions_.erase(it);
  }
  room->notify_all();
}

void Pacer::Release(const Key& k, std::size_t bytes) {
  std::shared_ptr<std::condition_variable> room;
  {
    std::lock_guard<std::mutex> lock(m_);
    auto it = sessions_.find(k);
    if (it == sessions_.end()) return;
    Entry& e = it->second;
    const bool full = e.queued >= budget_;
    e.queued -= std::min(e.queued, bytes);
    // With a budget of 100, falling from 150 to 120 wakes nobody; from 120 to 90 does.
    if (!full || e.queued >= budget_) return;
    room = e.room;
  }
  room->notify_all();
}

void Pacer::Stop() {
  std::map<Key, Entry> gone;
  {
    std::lock_guard<std::mutex> lock(m_);
    stopped_ = true;
    gone.swap(sessions_);
  }
  for (auto& [k, e] : gone) e.room->notify_all();
}

void Pacer::Start() {
  std::lock_guard<std::mutex> lock(m_);
  stopped_ = false;
  sessions_.clear();
}

bool Pacer::Acquire(const Key& k, std::size_t bytes) {
  std::unique_lock<std::mutex> lock(m_);
  for (;;) {
    if (stopped_) return false;
    // Looked up again after each wait, since the entry may have been erased meanwhile.
    auto it = sessions_.find(k);
    if (it == sessions_.end()) return false;
    if (it->second.queued < budget_) {
      // The new bytes may overshoot: 90 queued of 100 plus 50 gives 140, so even a block above the
      // budget gets through.
      it->second.queued += bytes;
      return true;
    }
    const std::shared_ptr<std::condition_variable> room = it->second.room;
    room->wait(lock);
  }
}

}  // namespace vx
