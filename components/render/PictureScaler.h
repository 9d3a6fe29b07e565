#pragma once
// Converts a decoded picture (the zoomed part of it) to 32-bit RGB at
// exactly the size it is painted, flipped as the window shows it. Runs on the
// render's decode thread; keeps its scaling context between pictures.

#include <QImage>
#include <QRectF>
#include <QSize>

struct AVFrame;
struct SwsContext;

namespace render {

class PictureScaler {
 public:
  PictureScaler() = default;
  ~PictureScaler();
  PictureScaler(const PictureScaler&) = delete;
  PictureScaler& operator=(const PictureScaler&) = delete;

  // Writes into out, reusing its memory when nobody else holds it. False
  // when the picture or the size cannot be converted.
  bool Convert(const AVFrame* frame, const QRectF& zoom, const QSize& size, bool mirror, bool flipVertical,
               QImage& out);

 private:
  SwsContext* sws_ = nullptr;
};

}  // namespace render
