#pragma once
// What the decode thread hands to the window: the newest picture and the
// display settings. Shared by the render and its window.

#include <atomic>
#include <cstdint>
#include <mutex>

extern "C" {
#include <libavutil/frame.h>
}

namespace render {

struct RenderState {
  RenderState() : picture(av_frame_alloc()) {}
  ~RenderState() { av_frame_free(&picture); }
  RenderState(const RenderState&) = delete;
  RenderState& operator=(const RenderState&) = delete;

  // A new reference to the newest picture, or nullptr when there is none.
  AVFrame* TakeRef() {
    std::lock_guard<std::mutex> lock(mutex);
    if (!picture || !picture->data[0]) return nullptr;
    AVFrame* f = av_frame_clone(picture);
    return f;
  }
  void Clear() {
    std::lock_guard<std::mutex> lock(mutex);
    av_frame_unref(picture);
    ++serial;
  }

  std::mutex mutex;
  AVFrame* picture;          // guarded by mutex
  std::uint64_t serial = 0;  // guarded by mutex; changes with every picture
  double pictureTimeMs = 0;  // guarded by mutex; monotonic time it was decoded

  std::atomic<bool> fill{false};       // stretch to the window, else keep aspect
  std::atomic<bool> flipVertical{false};
  std::atomic<bool> mirror{false};
  std::atomic<bool> recordMark{false};
  std::atomic<bool> talkMark{false};
};

}  // namespace render
