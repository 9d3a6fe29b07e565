#pragma once
// What the decode thread and the window share: the newest decoded picture,
// the picture converted for the window, and the window's view of it (size,
// zoom, flip and the marks).
//
// The decode thread converts a picture only when the window has painted the
// previous one (or its view changed), straight to the size the window paints.
// A picture decoded before that paint waits, in order, and is converted after
// it; it is dropped unconverted only when more wait than the screen refreshes
// of one picture period paint, so the stream stays live.

#include <QImage>
#include <QRect>
#include <QRectF>
#include <QSize>
#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <vector>

extern "C" {
#include <libavutil/frame.h>
}

namespace render {

// Where a picture of pw x ph (of which the zoom part is shown) goes inside
// area: the whole area when filling, else centred keeping its aspect.
QRect TargetRect(const QRect& area, bool fill, const QRectF& zoom, int pw, int ph);

struct RenderState {
  // A decoded picture that waits for the window to paint the one before it.
  struct Waiting {
    AVFrame* frame;
    std::uint64_t serial;
  };

  RenderState() : picture(av_frame_alloc()) {}
  ~RenderState() {
    av_frame_free(&picture);
    for (Waiting& w : waiting) av_frame_free(&w.frame);
    for (AVFrame*& f : spareFrames) av_frame_free(&f);
  }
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
    {
      std::lock_guard<std::mutex> lock(mutex);
      av_frame_unref(picture);
      ++serial;
      image = QImage();
      imageSerial = serial;
      while (!waiting.empty()) DropWaiting();
    }
  }
  // Mutex held: the oldest waiting picture goes, its frame kept for reuse.
  void DropWaiting() {
    av_frame_unref(waiting.front().frame);
    spareFrames.push_back(waiting.front().frame);
    waiting.pop_front();
  }
  // The window's size, zoom, fill or flip changed: the shown picture is
  // converted again.
  void ViewChanged() {
    {
      std::lock_guard<std::mutex> lock(mutex);
      viewChanged = true;
    }
    if (wake) wake();
  }

  std::mutex mutex;
  AVFrame* picture;          // guarded by mutex
  std::uint64_t serial = 0;  // guarded by mutex; changes with every picture
  double pictureTimeMs = 0;  // guarded by mutex; monotonic time it was decoded
  // Decoded pictures not converted yet, oldest first (the newest, picture,
  // last when it waits too), while the window has not painted the image
  // before them; and frames to hold the next ones (guarded by mutex).
  std::deque<Waiting> waiting;
  std::vector<AVFrame*> spareFrames;

  // The window's view (guarded by mutex; set on the UI thread).
  QRect area;                   // the window's rectangle
  QRectF zoom{0, 0, 1, 1};      // the shown part of the picture
  bool viewChanged = true;

  // The converted picture (guarded by mutex).
  QImage image;                    // painted as it is when its size fits
  QRect imageTarget;               // where it was meant to go
  std::uint64_t imageSerial = ~0ull;
  bool imageTaken = true;          // the window painted it; the next may come
  std::uint64_t shownSerial = ~0ull;  // the last picture the window painted
  std::atomic<std::uint64_t> shownPictures{0};  // distinct pictures painted

  // Set by the render before the window exists: wakes the decode thread for
  // a conversion. Called without the mutex.
  std::function<void()> wake;

  std::atomic<bool> fill{false};       // stretch to the window, else keep aspect
  std::atomic<bool> flipVertical{false};
  std::atomic<bool> mirror{false};
  std::atomic<bool> recordMark{false};
  std::atomic<bool> talkMark{false};
};

}  // namespace render
