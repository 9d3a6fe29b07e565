/*
 * Shows the latest converted picture in a child window covering its parent, and turns mouse drags,
 * clicks and the wheel into a zoom rectangle. A view change goes out through PublishView, which
 * writes the window's area and zoom into the shared state under its mutex; the converted image
 * comes back through the same state, and paintEvent draws it. Painting also records where the
 * picture went, and both the mouse mapping and the next partial repaint rely on that rectangle.
 */
#include "components/render/widgets/RenderWidget.h"

#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QWheelEvent>
#include <algorithm>
#include <cmath>

#include <QRegion>

#include "components/render/IRender.h"
#include "components/render/widgets/PaintClock.h"

namespace render {

namespace {
constexpr double kMaxZoom = 16.0;
constexpr int kRubberBandMin = 8;  // pixels; a smaller drag is a click
}  // namespace

RenderWidget::RenderWidget(QWidget* parent, std::shared_ptr<RenderState> state)
    : QWidget(parent), state_(std::move(state)) {
  setCursor(Qt::ArrowCursor);
  // Qt no longer clears the background, so paintEvent has to cover the whole exposed region
  // itself, in black where there is no picture.
  setAttribute(Qt::WA_OpaquePaintEvent);
  setMouseTracking(false);
  if (parent) {
    setGeometry(parent->rect());
    parent->installEventFilter(this);
  }
  show();
  PublishView();
  // The clock ignores requests for windows it does not know, so without this no new picture would
  // trigger a repaint.
  PaintClock::Instance().Add(this);
}

RenderWidget::~RenderWidget() { PaintClock::Instance().Remove(this); }

bool RenderWidget::eventFilter(QObject* watched, QEvent* event) {
  if (watched == parentWidget() && event->type() == QEvent::Resize) setGeometry(parentWidget()->rect());
  return false;
}

void RenderWidget::ResetZoom() {
  zoom_ = QRectF(0, 0, 1, 1);
  PublishView();
  update();
}

// The size is clamped before the position because the position's upper limit depends on it: left
// 0.9 with width 0.25 becomes left 0.75. The rectangle so stays inside the picture and never gets
// narrower or lower than 1/16.
void RenderWidget::SetZoom(QRectF z) {
  const double minSize = 1.0 / kMaxZoom;
  z.setWidth(std::clamp(z.width(), minSize, 1.0));
  z.setHeight(std::clamp(z.height(), minSize, 1.0));
  z.moveLeft(std::clamp(z.left(), 0.0, 1.0 - z.width()));
  z.moveTop(std::clamp(z.top(), 0.0, 1.0 - z.height()));
  zoom_ = z;
  PublishView();
  update();
}

// Before the first paint the whole window stands in for the target. With zoom x 0.5 and width 0.5,
// a point a quarter across the target maps to 0.625, or to 0.875 when mirrored.
QPointF RenderWidget::ToPicture(const QPoint& p) const {
  const QRect t = lastTarget_.isValid() ? lastTarget_ : rect();
  double fx = (p.x() - t.x()) / double(std::max(1, t.width()));
  double fy = (p.y() - t.y()) / double(std::max(1, t.height()));
  // The picture is drawn flipped: undo it to find the picture point.
  if (state_->mirror) fx = 1 - fx;
  if (state_->flipVertical) fy = 1 - fy;
  return {zoom_.x() + std::clamp(fx, 0.0, 1.0) * zoom_.width(), zoom_.y() + std::clamp(fy, 0.0, 1.0) * zoom_.height()};
}

// Keeps the point's relative place in the view: zooming by 2 at 0.75 of the full picture gives
// width 0.5 and left 0.375, where 0.75 is again three quarters across. Near an edge SetZoom's
// clamping may shift it.
void RenderWidget::ZoomAt(const QPoint& at, double factor) {
  const QPointF p = ToPicture(at);
  const double w = zoom_.width() / factor, h = zoom_.height() / factor;
  const double rx = (p.x() - zoom_.x()) / zoom_.width(), ry = (p.y() - zoom_.y()) / zoom_.height();
  SetZoom(QRectF(p.x() - rx * w, p.y() - ry * h, w, h));
}

void RenderWidget::PublishView() {
  {
    std::lock_guard<std::mutex> lock(state_->mutex);
    state_->area = rect();
    state_->zoom = zoom_;
  }
  state_->ViewChanged();
}

void RenderWidget::RepaintPicture() {
  QRect target;
  {
    std::lock_guard<std::mutex> lock(state_->mutex);
    if (!state_->image.isNull()) target = state_->imageTarget;
  }
  // Without an image the target stays invalid, so the whole window is repainted.
  if (target.isValid() && target == lastTarget_)
    update(target);
  else
    update();
}

void RenderWidget::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  PublishView();
}

void RenderWidget::paintEvent(QPaintEvent* event) {
  QPainter painter(this);
  QImage image;  // shares the converted picture's memory, no copy
  QRect target;
  bool newer = false;
  int pw = 0, ph = 0;
  {
    std::lock_guard<std::mutex> lock(state_->mutex);
    image = state_->image;
    if (state_->picture->data[0]) {
      pw = state_->picture->width;
      ph = state_->picture->height;
    }
    state_->imageTaken = true;
    newer = state_->imageSerial != state_->serial;
    // Repaints of the same image, such as after an expose or a drag, do not count again.
    if (!image.isNull() && state_->shownSerial != state_->imageSerial) {
      state_->shownSerial = state_->imageSerial;
      ++state_->shownPictures;
    }
  }
  if (newer && state_->wake) state_->wake();  // a newer picture waits for conversion
  target = TargetRect(rect(), state_->fill, zoom_, pw, ph);
  lastTarget_ = target;
  // Only the exposed parts beside the picture are filled; with no image, all of the exposed region
  // turns black.
  const QRegion outside = event->region().subtracted(image.isNull() ? QRegion() : QRegion(target));
  for (const QRect& r : outside) painter.fillRect(r, Qt::black);
  if (!image.isNull()) {
    if (image.size() == target.size())
      painter.drawImage(target.topLeft(), image);
    else
      painter.drawImage(target, image);  // the view changed; a new conversion is under way
  }

  // Marks: a red dot while recording, a green one while talking.
  painter.setRenderHint(QPainter::Antialiasing);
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
  // Moves are computed from the zoom at the press, not from the previous move, so clamping at an
  // edge does not build up an offset.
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
    // Dragging 50 pixels across a 200 pixel target at zoom width 0.5 gives 0.125; the zoom moves
    // the opposite way, so the picture follows the pointer.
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
    // Both sides must reach the minimum; otherwise the release counts as a click and zooms in by
    // 2.
    if (band.width() >= kRubberBandMin && band.height() >= kRubberBandMin) {
      const QPointF a = ToPicture(band.topLeft()), b = ToPicture(band.bottomRight());
      // Normalized again because a flipped picture swaps the corners' order.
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
  // One wheel notch is 120 units: two notches up zoom in by 1.5625, one down zooms out to 0.8.
  ZoomAt(e->position().toPoint(), std::pow(1.25, steps));
}

}  // namespace render
