#include "components/render/PictureScaler.h"

#include "components/render/RenderState.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

extern "C" {
#include <libavutil/frame.h>
#include <libavutil/mem.h>
#include <libavutil/pixdesc.h>
#include <libswscale/swscale.h>
}

namespace render {

PictureScaler::~PictureScaler() { sws_freeContext(sws_); }

bool PictureScaler::Convert(const AVFrame* f, const QRectF& zoom, const QSize& size, bool mirror, bool flipVertical,
                            QImage& out) {
  if (!f || f->width <= 0 || f->height <= 0 || size.isEmpty()) return false;
  const AVPixFmtDescriptor* desc = av_pix_fmt_desc_get(static_cast<AVPixelFormat>(f->format));
  if (!desc) return false;
  // The shown part of the picture, on chroma-aligned positions.
  const int cw = 1 << desc->log2_chroma_w, ch = 1 << desc->log2_chroma_h;
  const int x = int(zoom.x() * f->width) & ~(cw - 1);
  const int y = int(zoom.y() * f->height) & ~(ch - 1);
  int w = std::max(cw, int(std::lround(zoom.width() * f->width)));
  int h = std::max(ch, int(std::lround(zoom.height() * f->height)));
  w = std::min(w, f->width - x);
  h = std::min(h, f->height - y);
  if (w <= 0 || h <= 0) return false;
  const std::uint8_t* src[4] = {};
  int srcStride[4] = {};
  for (int i = 0; i < 4 && f->data[i]; ++i) {
    const bool chroma = (i == 1 || i == 2) && !(desc->flags & AV_PIX_FMT_FLAG_RGB);
    const int px = chroma ? x >> desc->log2_chroma_w : x;
    const int py = chroma ? y >> desc->log2_chroma_h : y;
    const int step = desc->comp[0].step > 0 && !(desc->flags & AV_PIX_FMT_FLAG_PLANAR) && i == 0 ? desc->comp[0].step : 1;
    src[i] = f->data[i] + py * f->linesize[i] + px * step;
    srcStride[i] = f->linesize[i];
  }
  // The scaler's SIMD paths need an even output width; an odd one falls back
  // to code several times slower. An odd width is scaled one pixel wider into
  // rows with room for it, and the image shows the size asked for.
  const int scaledW = size.width() + (size.width() & 1);
  const qsizetype stride = (qsizetype(scaledW) * 4 + 63) & ~qsizetype(63);
  sws_ = sws_getCachedContext(sws_, w, h, static_cast<AVPixelFormat>(f->format), scaledW, size.height(),
                              AV_PIX_FMT_BGRA, SWS_BILINEAR, nullptr, nullptr, nullptr);
  if (!sws_) return false;
  // A fresh image only when the size changed or the window still holds it.
  if (out.size() != size || out.format() != QImage::Format_RGB32 || out.bytesPerLine() != stride ||
      !out.isDetached()) {
    auto* mem = static_cast<uchar*>(av_malloc(size_t(stride) * size_t(size.height())));
    if (!mem) return false;
    QImage fresh(mem, size.width(), size.height(), stride, QImage::Format_RGB32, [](void* p) { av_free(p); }, mem);
    if (fresh.isNull()) {
      av_free(mem);
      return false;
    }
    out = std::move(fresh);
  }
  std::uint8_t* const bits = out.bits();
  std::uint8_t* dst[4] = {bits, nullptr, nullptr, nullptr};
  int dstStride[4] = {int(stride), 0, 0, 0};
  if (flipVertical) {  // written bottom-up: flipped at no extra cost
    dst[0] = bits + (size.height() - 1) * stride;
    dstStride[0] = -dstStride[0];
  }
  sws_scale(sws_, src, srcStride, 0, h, dst, dstStride);
  if (mirror) {
    for (int y = 0; y < size.height(); ++y) {
      auto* row = reinterpret_cast<std::uint32_t*>(bits + y * stride);
      std::reverse(row, row + size.width());
    }
  }
  return true;
}

}  // namespace render

namespace render {

QRect TargetRect(const QRect& area, bool fill, const QRectF& zoom, int pw, int ph) {
  if (fill || pw <= 0 || ph <= 0 || zoom.isEmpty()) return area;
  const double srcW = pw * zoom.width(), srcH = ph * zoom.height();
  const double scale = std::min(area.width() / srcW, area.height() / srcH);
  const int w = std::max(1, int(std::lround(srcW * scale)));
  const int h = std::max(1, int(std::lround(srcH * scale)));
  return QRect(area.x() + (area.width() - w) / 2, area.y() + (area.height() - h) / 2, w, h);
}

}  // namespace render
