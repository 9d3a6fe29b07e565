#pragma once
// Bounded frame queues of the puller. Frames are shared (not copied) between
// the key-frame cache and every reader's queue.

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <vector>

struct AVBufferRef;

namespace streampull {

// Lets go of a demuxer packet's buffer held by a frame.
struct ReleaseBuffer {
  void operator()(AVBufferRef* buffer) const;
};

struct Frame {
  std::vector<std::uint8_t> data;  // built by the puller
  // Or the demuxer's packet itself, held rather than copied: its bytes.
  std::unique_ptr<AVBufferRef, ReleaseBuffer> held;
  const std::uint8_t* heldBytes = nullptr;
  size_t heldSize = 0;
  bool key = false;
  double timeMs = 0;  // monotonic, ms

  const std::uint8_t* Bytes() const { return held ? heldBytes : data.data(); }
  size_t Size() const { return held ? heldSize : data.size(); }
};
using FramePtr = std::shared_ptr<const Frame>;

class FrameQueue {
 public:
  // gateOnKey: after an overflow, drop frames until the next key frame (video:
  // a decoder cannot resume in the middle of a group of pictures).
  FrameQueue(size_t maxFrames, size_t maxBytes, bool gateOnKey)
      : maxFrames_(maxFrames), maxBytes_(maxBytes), gateOnKey_(gateOnKey), waitKey_(gateOnKey) {}

  // Returns false when the frame was dropped.
  bool Push(FramePtr frame) {
    if (waitKey_ && !frame->key) return false;
    waitKey_ = false;
    if (frames_.size() + 1 > maxFrames_ || bytes_ + frame->Size() > maxBytes_) {
      if (gateOnKey_) {
        Clear();
        if (!frame->key) {
          waitKey_ = true;
          return false;
        }
      } else {
        while (!frames_.empty() &&
               (frames_.size() + 1 > maxFrames_ || bytes_ + frame->Size() > maxBytes_))
          PopFront();
      }
    }
    bytes_ += frame->Size();
    frames_.push_back(std::move(frame));
    return true;
  }

  FramePtr Pop() {
    if (frames_.empty()) return nullptr;
    FramePtr f = frames_.front();
    PopFront();
    return f;
  }

  void Clear() {
    frames_.clear();
    bytes_ = 0;
  }
  // Starts over at the next key frame.
  void Restart() {
    Clear();
    waitKey_ = gateOnKey_;
  }

  size_t Size() const { return frames_.size(); }
  const std::deque<FramePtr>& Frames() const { return frames_; }

 private:
  void PopFront() {
    bytes_ -= frames_.front()->Size();
    frames_.pop_front();
  }

  size_t maxFrames_;
  size_t maxBytes_;
  bool gateOnKey_;
  bool waitKey_;
  size_t bytes_ = 0;
  std::deque<FramePtr> frames_;
};

}  // namespace streampull
