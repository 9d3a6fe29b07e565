#include "components/render/PictureScaler.h"

#include "components/render/RenderState.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

extern "C" {
#include <libavutil/frame.h>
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
  sws_ = sws_getCachedContext(sws_, w, h, static_cast<AVPixelFormat>(f->format), size.width(), size.height(),
                              AV_PIX_FMT_BGRA, SWS_BILINEAR, nullptr, nullptr, nullptr);
  if (!sws_) return false;
  // A fresh image only when the size changed or the window still holds it.
  if (out.size() != size || out.format() != QImage::Format_RGB32 || !out.isDetached())
    out = QImage(size, QImage::Format_RGB32);
  if (out.isNull()) return false;
  std::uint8_t* dst[4] = {out.bits(), nullptr, nullptr, nullptr};
  int dstStride[4] = {int(out.bytesPerLine()), 0, 0, 0};
  if (flipVertical) {  // written bottom-up: flipped at no extra cost
    dst[0] = out.bits() + (size.height() - 1) * out.bytesPerLine();
    dstStride[0] = -dstStride[0];
  }
  sws_scale(sws_, src, srcStride, 0, h, dst, dstStride);
  if (mirror) out = std::move(out).mirrored(true, false);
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
