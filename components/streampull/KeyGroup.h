#pragma once
// The pictures of a stream since its last key frame, kept so that a reader
// that joins starts at once at that key frame instead of waiting for the
// next. Their bytes are copied into one buffer reused from group to group:
// the demuxer's packets are let go of as soon as the readers have read
// them, and the group costs no allocation per picture.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "components/streampull/FrameQueue.h"

namespace streampull {

class KeyGroup {
 public:
  KeyGroup(size_t maxFrames, size_t maxBytes) : maxFrames_(maxFrames), maxBytes_(maxBytes) {}

  // A key frame starts a new group. Nothing is kept before the first key
  // frame, nor after a group outgrew the bounds until the next key frame.
  void Push(const Frame& frame);
  // The session starts over: wait for its first key frame.
  void Restart();

  size_t Size() const { return entries_.size(); }
  // Copies of the kept pictures, oldest first.
  std::vector<FramePtr> Frames() const;

 private:
  struct Entry {
    size_t offset;
    size_t size;
    bool key;
    double timeMs;
  };

  size_t maxFrames_;
  size_t maxBytes_;
  bool waitKey_ = true;
  size_t lastGroupBytes_ = 0;
  std::vector<std::uint8_t> bytes_;
  std::vector<Entry> entries_;
};

}  // namespace streampull
