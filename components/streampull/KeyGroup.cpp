#include "components/streampull/KeyGroup.h"

#include <memory>

namespace streampull {

void KeyGroup::Push(const Frame& frame) {
  if (frame.key) {
    // A buffer grown for a far larger group than the last one is let go of:
    // a single burst does not hold its memory for the stream's lifetime.
    lastGroupBytes_ = bytes_.size();
    constexpr size_t kKeepAtLeast = 1u << 20;
    if (bytes_.capacity() > kKeepAtLeast && bytes_.capacity() > 4 * lastGroupBytes_)
      std::vector<std::uint8_t>().swap(bytes_);
    bytes_.clear();
    entries_.clear();
    waitKey_ = false;
  }
  if (waitKey_) return;
  const size_t size = frame.Size();
  if (entries_.size() + 1 > maxFrames_ || bytes_.size() + size > maxBytes_) {
    // Outgrown: a joining reader waits for the next key frame instead.
    bytes_.clear();
    entries_.clear();
    waitKey_ = true;
    return;
  }
  const std::uint8_t* p = frame.Bytes();
  entries_.push_back({bytes_.size(), size, frame.key, frame.timeMs});
  bytes_.insert(bytes_.end(), p, p + size);
}

void KeyGroup::Restart() {
  bytes_.clear();
  entries_.clear();
  waitKey_ = true;
}

std::vector<FramePtr> KeyGroup::Frames() const {
  std::vector<FramePtr> out;
  out.reserve(entries_.size());
  for (const Entry& e : entries_) {
    auto f = std::make_shared<Frame>();
    f->data.assign(bytes_.begin() + std::ptrdiff_t(e.offset), bytes_.begin() + std::ptrdiff_t(e.offset + e.size));
    f->key = e.key;
    f->timeMs = e.timeMs;
    out.push_back(std::move(f));
  }
  return out;
}

}  // namespace streampull
