#pragma once
// The frames fed to the player (any thread), queued for its decode thread.
// A push never waits: it checks the frame, copies it and returns. Dropped,
// each with its own count:
// - broken: no data, empty, above the 1 MiB frame limit, no or short frame
//   information, a time that is not a finite number;
// - out of order: a video (or audio) frame stamped before the last one
//   queued of its kind, by less than kJumpMs (a larger step either way is a
//   new time line, as the 600-second segments of a recorder replay start
//   again at 0, and is taken);
// - overflow: the queue already holds kMaxFrames frames or kMaxBytes.
// Frames pushed while the input is closed are dropped without a count.

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <vector>

namespace playback {

struct FedFrame {
  bool video = false;
  bool key = false;
  double timeMs = 0;
  std::vector<std::uint8_t> data;
};

struct FedCounts {
  std::uint64_t queued = 0;
  std::uint64_t broken = 0;
  std::uint64_t outOfOrder = 0;
  std::uint64_t overflow = 0;
};

class FedInput {
 public:
  static constexpr double kJumpMs = 5000;
  static constexpr std::size_t kMaxFrames = 3000;
  static constexpr std::size_t kMaxBytes = 96u << 20;

  // Called after every frame queued, without the queue's lock.
  void SetWake(std::function<void()> wake) { wake_ = std::move(wake); }

  // Any thread. 0 queued, -1 dropped.
  int Push(bool video, const std::uint8_t* data, int size, const std::uint8_t* info, int infoLen);
  // The decode thread. False when nothing waits.
  bool Pop(FedFrame& out);
  bool Empty() const;

  // Open: frames are taken; closed: dropped, and what waits is thrown away.
  void SetOpen(bool open);
  // A new start of fed media: the order check starts afresh.
  void NewTimeLine();
  // A jump (the source seeks): what waits is thrown away, and the frames
  // from the new place start a new time line.
  void DropQueued();
  FedCounts Counts() const;
  void ResetCounts();

 private:
  mutable std::mutex mutex_;
  std::deque<FedFrame> queue_;
  std::size_t bytes_ = 0;
  bool open_ = false;
  bool haveVideo_ = false, haveAudio_ = false;
  double lastVideo_ = 0, lastAudio_ = 0;
  FedCounts counts_;
  std::function<void()> wake_;
};

}  // namespace playback
