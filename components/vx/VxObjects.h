#pragma once
// The objects the node library hands over with its messages: each is
// registered with a serial, so that VX_Delete frees only what the library
// made, never twice, and a message's payload frees what no handler did.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>

class VxMessage;

namespace vx {

std::uint64_t Track(void* object, void (*free)(void*));
// Frees a registered object; serial 0 matches any. False when unknown.
bool Free(void* object, std::uint64_t serial);
std::size_t LiveObjects();

template <class T>
T* NewObject(std::uint64_t& serial) {
  T* p = new T{};
  serial = Track(p, [](void* q) { delete static_cast<T*>(q); });
  return p;
}

template <class T>
T* NewArray(std::size_t count, std::uint64_t& serial) {
  T* p = new T[count ? count : 1]{};
  serial = Track(p, [](void* q) { delete[] static_cast<T*>(q); });
  return p;
}

// The messages of one kind the window has not handled yet, counted: each
// message given a ticket holds it until the message dies (handled, or
// dropped with a window gone).
class WindowShare {
 public:
  explicit WindowShare(int bound) : bound_(bound) {}
  int InFlight() const { return count_->load(std::memory_order_relaxed); }
  bool Full() const { return InFlight() >= bound_; }
  int Bound() const { return bound_; }
  void Ticket(VxMessage& m);

 private:
  int bound_;
  std::shared_ptr<std::atomic<int>> count_ = std::make_shared<std::atomic<int>>(0);
};

}  // namespace vx
