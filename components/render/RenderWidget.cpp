/*
 * Paints the newest decoded picture in a child window that covers its parent, and turns mouse
 * input into a zoom rectangle. paintEvent takes a reference from the shared RenderState, fits it
 * with TargetRect and runs Convert only when the picture, the target or the zoom changed. The zoom
 * is held in fractions of the picture, from the top left; wheel, clicks and drags change it
 * through SetZoom. The mouse code works from the rectangle the last paint stored, so points match
 * what is on screen.
 */
#include "components/render/RenderWidget.h"

#include <QMouseEvent>
#include <QPainter>
#include <QWheelEvent>
#include <algorithm>
#include <cmath>

extern "C" {
#include <libavutil/pixdesc.h>
#include <libswscale/swscale.h>
}

#include "components/render/IRender.h"

namespace render {

namespace {
constexpr double kMaxZoom = 16.0;
constexpr int kRubberBandMin = 8;  // pixels; a smaller drag is a click
}  // namespace

RenderWidget::RenderWidget(QWidget* parent, std::shared_ptr<RenderState> state)
    : QWidget(parent), state_(std::move(state)) {
  setCursor(Qt::ArrowCursor);
  // Qt then skips erasing the background, so paintEvent has to fill the whole rectangle itself.
  setAttribute(Qt::WA_OpaquePaintEvent);
  setMouseTracking(false);
  if (parent) {
    setGeometry(parent->rect());
    parent->installEventFilter(this);
  }
  show();
}

RenderWidget::~RenderWidget() { sws_freeContext(sws_); }

bool RenderWidget::eventFilter(QObject* watched, QEvent* event) {
  if (watched == parentWidget() && event->type() == QEvent::Resize) setGeometry(parentWidget()->rect());
  // False lets the parent still handle its own event.
  return false;
}

void RenderWidget::ResetZoom() {
  zoom_ = QRectF(0, 0, 1, 1);
  update();
}

void RenderWidget::SetZoom(QRectF z) {
  // The size is limited before the position because the largest allowed left edge is 1 - width. A
  // width of 2.0 becomes 1.0, which leaves 0 as the only left edge; the smallest width is 1/16.
  const double minSize = 1.0 / kMaxZoom;
  z.setWidth(std::clamp(z.width(), minSize, 1.0));
  z.setHeight(std::clamp(z.height(), minSize, 1.0));
  z.moveLeft(std::clamp(z.left(), 0.0, 1.0 - z.width()));
  z.moveTop(std::clamp(z.top(), 0.0, 1.0 - z.height()));
  zoom_ = z;
  update();
}

QRect RenderWidget::TargetRect(int pw, int ph) const {
  const QRect area = rect();
  if (state_->fill || pw <= 0 || ph <= 0) return area;
  const double srcW = pw * zoom_.width(), srcH = ph * zoom_.height();
  // The smaller ratio makes both sides fit. A 1920x1080 picture in an 800x600 window gets
  // min(0.417, 0.556), so it is drawn 800x450 with 75 black rows above and below.
  const double scale = std::min(area.width() / srcW, area.height() / srcH);
  const int w = std::max(1, int(std::lround(srcW * scale)));
  const int h = std::max(1, int(std::lround(srcH * scale)));
  return QRect(area.x() + (area.width() - w) / 2, area.y() + (area.height() - h) / 2, w, h);
}

QPointF RenderWidget::ToPicture(const QPoint& p) const {
  // Until a picture has been painted there is no target, and the whole window stands in for it.
  const QRect t = lastTarget_.isValid() ? lastTarget_ : rect();
  double fx = (p.x() - t.x()) / double(std::max(1, t.width()));
  double fy = (p.y() - t.y()) / double(std::max(1, t.height()));
  // The picture is drawn flipped: undo it to find the picture point.
  if (state_->mirror) fx = 1 - fx;
  if (state_->flipVertical) fy = 1 - fy;
  // Clamping maps a point in the black bars to the nearest picture edge.
  return {zoom_.x() + std::clamp(fx, 0.0, 1.0) * zoom_.width(), zoom_.y() + std::clamp(fy, 0.0, 1.0) * zoom_.height()};
}

void RenderWidget::ZoomAt(const QPoint& at, double factor) {
  const QPointF p = ToPicture(at);
  const double w = zoom_.width() / factor, h = zoom_.height() / factor;
  // The point under the cursor keeps its relative place in the view. With the whole picture shown,
  // factor 2 at x = 0.75 gives width 0.5 and left 0.75 - 0.75 * 0.5 = 0.375, so 0.75 is still
  // three quarters across. Near an edge SetZoom shifts the view back inside the picture.
  const double rx = (p.x() - zoom_.x()) / zoom_.width(), ry = (p.y() - zoom_.y()) / zoom_.height();
  SetZoom(QRectF(p.x() - rx * w, p.y() - ry * h, w, h));
}

bool RenderWidget::Convert(const AVFrame* f, const QRect& target) {
  const AVPixFmtDescriptor* desc = av_pix_fmt_desc_get(static_cast<AVPixelFormat>(f->format));
  if (!desc) return false;
  // The shown part of the picture, on chroma-aligned positions.
  const int cw = 1 << desc->log2_chroma_w, ch = 1 << desc->log2_chroma_h;
  // Clearing the low bits rounds down to a whole chroma sample: with chroma halved, column 101
  // becomes 100, which is column 50 in the chroma planes.
  int x = int(zoom_.x() * f->width) & ~(cw - 1);
  int y = int(zoom_.y() * f->height) & ~(ch - 1);
  int w = std::max(cw, int(std::lround(zoom_.width() * f->width)));
  int h = std::max(ch, int(std::lround(zoom_.height() * f->height)));
  // Rounding and the minimum of one chroma sample can reach past the frame's edge, so the size is
  // cut to what remains.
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
  // The context is reused while sizes and formats stay the same; otherwise swscale frees it and
  // returns a new one, so sws_ must take the result.
  sws_ = sws_getCachedContext(sws_, w, h, static_cast<AVPixelFormat>(f->format), target.width(), target.height(),
                              AV_PIX_FMT_BGRA, SWS_BILINEAR, nullptr, nullptr, nullptr);
  if (!sws_) return false;
  if (image_.size() != target.size()) image_ = QImage(target.size(), QImage::Format_RGB32);
  std::uint8_t* dst[4] = {image_.bits(), nullptr, nullptr, nullptr};
  int dstStride[4] = {int(image_.bytesPerLine()), 0, 0, 0};
  sws_scale(sws_, src, srcStride, 0, h, dst, dstStride);
  return true;
}

void RenderWidget::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.fillRect(rect(), Qt::black);
  AVFrame* frame = state_->TakeRef();
  std::uint64_t serial;
  {
    std::lock_guard<std::mutex> lock(state_->mutex);
    serial = state_->serial;
  }
  if (frame && frame->width > 0 && frame->height > 0) {
    const QRect target = TargetRect(frame->width, frame->height);
    lastTarget_ = target;
    // A repaint for a mark or the rubber band reuses the converted image. The flips are not
    // compared here because they are applied when drawing.
    if (serial != imageSerial_ || target != imageTarget_ || zoom_ != imageZoom_) {
      if (Convert(frame, target)) {
        imageSerial_ = serial;
        imageTarget_ = target;
        imageZoom_ = zoom_;
      } else {
        // An empty image leaves the pane black instead of showing an older picture.
        image_ = QImage();
      }
    }
    if (!image_.isNull()) {
      if (state_->mirror || state_->flipVertical) {
        painter.drawImage(target.topLeft(), image_.mirrored(state_->mirror, state_->flipVertical));
      } else {
        painter.drawImage(target.topLeft(), image_);
      }
    }
  }
  av_frame_free(&frame);

  // Marks: a red dot while recording, a green one while talking.
  painter.setRenderHint(QPainter::Antialiasing);
  // The dot is a sixteenth of the height, within 6 to 14 pixels: 10 in a pane 160 high.
  const int d = std::clamp(height() / 16, 6, 14);
  if (state_->recordMark) {
    painter.setBrush(QColor(230, 30, 30));
    painter.setPen(Qt::NoPen);
    painter.drawEllipse(QRect(6, 6, d, d));
  }
  if (state_->talkMark) {
    painter.setBrush(QColor(40, 200, 60));
    painter.setPen(Qt::NoPen);
    painter.drawEllipse(QRect(width() - 6 - d, 6, d, d));
  }
  if (dragging_ && mouseMode_ == kMouseModeZoomIn) {
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(Qt::white, 1, Qt::DashLine));
    painter.drawRect(QRect(dragStart_, dragLast_).normalized());
  }
}

void RenderWidget::mousePressEvent(QMouseEvent* e) {
  if (e->button() != Qt::LeftButton || mouseMode_ == kMouseModePointer) {
    e->ignore();  // the pane handles selection and menus
    return;
  }
  dragging_ = true;
  dragStart_ = dragLast_ = e->position().toPoint();
  // Moves are measured from the zoom at the press, so rounding does not add up over a drag.
  dragZoom_ = zoom_;
}

void RenderWidget::mouseMoveEvent(QMouseEvent* e) {
  if (!dragging_) {
    e->ignore();
    return;
  }
  const QPoint p = e->position().toPoint();
  if (mouseMode_ == kMouseModeMove) {
    const QRect t = lastTarget_.isValid() ? lastTarget_ : rect();
    // Pixels become picture fractions: 80 pixels across an 800 wide target at zoom width 0.5 is
    // 0.05. The view moves against the drag, so the picture follows the cursor.
    double dx = (p.x() - dragStart_.x()) / double(std::max(1, t.width())) * dragZoom_.width();
    double dy = (p.y() - dragStart_.y()) / double(std::max(1, t.height())) * dragZoom_.height();
    if (state_->mirror) dx = -dx;
    if (state_->flipVertical) dy = -dy;
    SetZoom(dragZoom_.translated(-dx, -dy));
  }
  dragLast_ = p;
  update();
}

void RenderWidget::mouseReleaseEvent(QMouseEvent* e) {
  if (!dragging_ || e->button() != Qt::LeftButton) {
    e->ignore();
    return;
  }
  dragging_ = false;
  const QPoint p = e->position().toPoint();
  const QRect band = QRect(dragStart_, p).normalized();
  if (mouseMode_ == kMouseModeZoomIn) {
    if (band.width() >= kRubberBandMin && band.height() >= kRubberBandMin) {
      const QPointF a = ToPicture(band.topLeft()), b = ToPicture(band.bottomRight());
      // In a flipped picture the band's corners map in reverse order; normalizing restores a
      // positive size.
      SetZoom(QRectF(a, b).normalized());
    } else {
      ZoomAt(p, 2.0);
    }
  } else if (mouseMode_ == kMouseModeZoomOut) {
    ZoomAt(p, 0.5);
  }
  update();
}

void RenderWidget::wheelEvent(QWheelEvent* e) {
  const int steps = e->angleDelta().y() / 120;
  if (steps == 0) return;
  // Two notches up give 1.25 squared, about 1.56 times closer; one notch down gives 0.8.
  ZoomAt(e->position().toPoint(), std::pow(1.25, steps));
}

}  // namespace render
