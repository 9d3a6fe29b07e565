/*
 * Saves a decoded picture at its own size, after converting it to the pixel layout the file needs.
 * WriteSnapshot checks the frame and picks WriteYuv or WriteImage, which both convert through
 * Scale into memory before they touch the file, so a failed conversion creates none. Results tell
 * the stage: -2 for no usable picture, -3 for conversion, -4 for opening or saving, -5 for an
 * incomplete YUV write.
 */
#include "components/render/SnapshotWriter.h"

#include <QDateTime>
#include <QImage>
#include <QString>
#include <cstdio>
#include <vector>

extern "C" {
#include <libavutil/frame.h>
#include <libswscale/swscale.h>
}

#include "components/render/IRender.h"

namespace render {

namespace {

bool Scale(const AVFrame* f, AVPixelFormat fmt, std::uint8_t* const dst[4], const int dstStride[4]) {
  SwsContext* sws = sws_getContext(f->width, f->height, static_cast<AVPixelFormat>(f->format), f->width, f->height,
                                   fmt, SWS_BICUBIC, nullptr, nullptr, nullptr);
  if (!sws) return false;
  sws_scale(sws, f->data, f->linesize, 0, f->height, dst, dstStride);
  sws_freeContext(sws);
  return true;
}

int WriteYuv(const AVFrame* f, const std::string& path) {
  // Chroma sides round up so that odd sizes keep their last column and row: 5x3 needs 15 luma
  // bytes and two planes of 3x2, 27 in all.
  const int w = f->width, h = f->height, cw = (w + 1) / 2, ch = (h + 1) / 2;
  std::vector<std::uint8_t> buf(size_t(w) * h + 2 * size_t(cw) * ch);
  std::uint8_t* dst[4] = {buf.data(), buf.data() + size_t(w) * h, buf.data() + size_t(w) * h + size_t(cw) * ch, nullptr};
  const int stride[4] = {w, cw, cw, 0};
  if (!Scale(f, AV_PIX_FMT_YUV420P, dst, stride)) return -3;
  FILE* file = std::fopen(path.c_str(), "wb");
  if (!file) return -4;
  const bool ok = std::fwrite(buf.data(), 1, buf.size(), file) == buf.size();
  // fclose comes first so the file is closed even after a short write; its result counts because
  // buffered bytes may fail only then.
  return (std::fclose(file) == 0 && ok) ? 0 : -5;
}

int WriteImage(const AVFrame* f, int format, const std::string& path) {
  QImage image(f->width, f->height, QImage::Format_RGB32);
  if (image.isNull()) return -3;
  std::uint8_t* dst[4] = {image.bits(), nullptr, nullptr, nullptr};
  const int stride[4] = {int(image.bytesPerLine()), 0, 0, 0};
  if (!Scale(f, AV_PIX_FMT_BGRA, dst, stride)) return -3;
  return image.save(QString::fromStdString(path), format == kSnapshotJpg ? "JPG" : "BMP", 90) ? 0 : -4;
}

}  // namespace

std::string SnapshotFileName(const std::string& prefix, int format) {
  // Other values fall back to .bmp, as WriteImage does, so name and content agree.
  const char* ext = format == kSnapshotYuv ? ".yuv" : format == kSnapshotJpg ? ".jpg" : ".bmp";
  return prefix + "_" + QDateTime::currentDateTime().toString("yyyyMMddhhmmsszzz").toStdString() + ext;
}

int WriteSnapshot(const AVFrame* frame, int format, const std::string& path) {
  if (!frame || frame->width <= 0 || frame->height <= 0) return -2;
  return format == kSnapshotYuv ? WriteYuv(frame, path) : WriteImage(frame, format, path);
}

}  // namespace render
