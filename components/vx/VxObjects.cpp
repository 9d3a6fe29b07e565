/*
 * Keeps one mutex-guarded table from each handed-over pointer to its serial and deleter. Track
 * adds an entry; Free, behind both VX_Delete and VxFreeUnhandled, removes it and runs the deleter.
 * A ticket is one more such object, whose destructor lowers its window's count.
 */
#include "components/vx/VxObjects.h"

#include <mutex>
#include <unordered_map>

#include "components/vx/VxApi.h"

namespace vx {

namespace {

struct Entry {
  std::uint64_t serial;
  void (*free)(void*);
};

struct Registry {
  std::mutex mutex;
  std::unordered_map<void*, Entry> live;
  // Starts at 1 because Free takes serial 0 as any.
  std::uint64_t next = 1;
};

Registry& R() {
  static Registry* r = new Registry;  // outlives static windows and their messages
  return *r;
}

}  // namespace

std::uint64_t Track(void* object, void (*free)(void*)) {
  std::lock_guard<std::mutex> lock(R().mutex);
  const std::uint64_t serial = R().next++;
  R().live[object] = Entry{serial, free};
  return serial;
}

bool Free(void* object, std::uint64_t serial) {
  if (!object) return false;
  void (*free)(void*) = nullptr;
  {
    std::lock_guard<std::mutex> lock(R().mutex);
    auto it = R().live.find(object);
    // The heap may reuse an address: if it was tracked as 5, freed and tracked again as 9, a late
    // Free with 5 must fail.
    if (it == R().live.end() || (serial != 0 && it->second.serial != serial)) return false;
    free = it->second.free;
    R().live.erase(it);
  }
  // Runs unlocked, so a destructor may itself call Free without deadlock.
  free(object);
  return true;
}

namespace {

struct TicketObject {
  // Shared, so a ticket may outlive its WindowShare.
  std::shared_ptr<std::atomic<int>> count;
  ~TicketObject() {
    if (count) count->fetch_sub(1, std::memory_order_relaxed);
  }
};

}  // namespace

void WindowShare::Ticket(VxMessage& m) {
  std::uint64_t serial = 0;
  auto* t = NewObject<TicketObject>(serial);
  t->count = count_;
  count_->fetch_add(1, std::memory_order_relaxed);
  m.Own(t, serial);
}

std::size_t LiveObjects() {
  std::lock_guard<std::mutex> lock(R().mutex);
  return R().live.size();
}

}  // namespace vx

// An unknown pointer (or one freed already) is left alone: freeing it would
// corrupt the heap.
void VX_Delete(void* object, int /*mode*/) { vx::Free(object, 0); }

void VxFreeUnhandled(void* object, std::uint64_t serial) { vx::Free(object, serial); }
