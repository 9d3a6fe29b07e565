#pragma once
// Pacing of file data toward a parent: each replay or download session may
// have a bounded number of bytes waiting for its parent. A worker reporting
// more waits until the parent has read some, so a file goes at the pace the
// parent reads it and no byte of it is dropped. The wait ends at once when
// the session ends (the parent stopped it or left) or the library stops.

#include <compare>
#include <condition_variable>
#include <cstddef>
#include <map>
#include <memory>
#include <mutex>

namespace vx {

class Pacer {
 public:
  struct Key {
    long conn = 0;
    int kind = 0;
    int requestId = 0;
    auto operator<=>(const Key&) const = default;
  };

  explicit Pacer(std::size_t budget) : budget_(budget) {}

  // I/O thread: a session starts or ends (its waiter returns false). A
  // parent may use one request id twice: the key stays open until each of
  // its sessions ended.
  void Open(const Key& k);
  void Close(const Key& k);
  // I/O thread: bytes of the session left the queue (sent or dropped).
  void Release(const Key& k, std::size_t bytes);
  // Every wait returns false until Start.
  void Stop();
  void Start();

  // A worker's thread: waits for room, then counts bytes as queued. False
  // when the session is not open (the data is not to be sent).
  bool Acquire(const Key& k, std::size_t bytes);

 private:
  const std::size_t budget_;
  std::mutex m_;
  // Each session wakes only its own workers, and only when they may go on:
  // its queue fell below the budget, or it ended. (A waiter holds the
  // condition, so it outlives the session's entry.)
  struct Entry {
    std::size_t queued = 0;
    int opens = 0;
    std::shared_ptr<std::condition_variable> room = std::make_shared<std::condition_variable>();
  };
  std::map<Key, Entry> sessions_;
  bool stopped_ = false;
};

}  // namespace vx
