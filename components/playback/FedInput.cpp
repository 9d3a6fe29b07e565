/*
 * Keeps copied frames in one queue behind a single mutex, where feeding threads and the decode
 * thread meet. Push judges a frame first by its own content, then against the queue's state, and
 * Pop hands frames out in the order they were taken. The byte total, open flag and order marks
 * change together under that lock. Nothing is queued until SetOpen(true).
 */
#include "components/playback/FedInput.h"

#include <cmath>
#include <cstring>

#include "components/blocks/MediaBlocks.h"

namespace playback {

int FedInput::Push(bool video, const std::uint8_t* data, int size, const std::uint8_t* info, int infoLen) {
  media::FrameInfo fi{};
  const bool infoOk = info && infoLen >= media::kFrameInfoSize;
  if (infoOk) std::memcpy(&fi, info, sizeof fi);
  // A NaN stamp compares false with everything, so it would pass the order check below and, once
  // stored, switch it off for the next frame.
  const bool broken = !data || size <= 0 || size > media::kMaxFrameSize || !infoOk || !std::isfinite(fi.timeMs);
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!open_) return -1;
    if (broken) {
      ++counts_.broken;
      return -1;
    }
    bool& have = video ? haveVideo_ : haveAudio_;
    double& last = video ? lastVideo_ : lastAudio_;
    // After 10000 a stamp of 9000 is dropped, but 5000 is a full kJumpMs back and is taken. Equal
    // stamps pass.
    if (have && fi.timeMs < last && last - fi.timeMs < kJumpMs) {
      ++counts_.outOfOrder;
      return -1;
    }
    if (queue_.size() >= kMaxFrames || bytes_ + std::size_t(size) > kMaxBytes) {
      ++counts_.overflow;
      return -1;
    }
    // The marks move once the frame is sure to be queued, so a dropped frame does not shift the
    // order check.
    have = true;
    last = fi.timeMs;
    FedFrame f;
    f.video = video;
    f.key = fi.keyFrame != 0;
    f.timeMs = fi.timeMs;
    f.data.assign(data, data + size);
    bytes_ += f.data.size();
    queue_.push_back(std::move(f));
    ++counts_.queued;
  }
  // The lock is released by now, so the callback may call Pop or Empty without deadlock.
  if (wake_) wake_();
  return 0;
}

bool FedInput::Pop(FedFrame& out) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (queue_.empty()) return false;
  out = std::move(queue_.front());
  queue_.pop_front();
  // The size is read from out, because the queue's element is already gone.
  bytes_ -= out.data.size();
  return true;
}

bool FedInput::Empty() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return queue_.empty();
}

void FedInput::SetOpen(bool open) {
  std::lock_guard<std::mutex> lock(mutex_);
  open_ = open;
  if (!open) {
    queue_.clear();
    bytes_ = 0;
    haveVideo_ = haveAudio_ = false;
  }
}

void FedInput::NewTimeLine() {
  std::lock_guard<std::mutex> lock(mutex_);
  haveVideo_ = haveAudio_ = false;
}

void FedInput::DropQueued() {
  std::lock_guard<std::mutex> lock(mutex_);
  queue_.clear();
  bytes_ = 0;
  haveVideo_ = haveAudio_ = false;
}

FedCounts FedInput::Counts() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return counts_;
}

void FedInput::ResetCounts() {
  std::lock_guard<std::mutex> lock(mutex_);
  counts_ = FedCounts{};
}

}  // namespace playback
