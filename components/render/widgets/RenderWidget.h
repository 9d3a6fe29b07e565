#pragma once
// The render's window: a child filling its parent. It paints the picture the
// decode thread converted for it (already zoomed, flipped and at the painted
// size) and the record and talk marks, and tells the decode thread its view.

#include <QImage>
#include <QPoint>
#include <QRect>
#include <QRectF>
#include <QWidget>
#include <cstdint>
#include <memory>

#include "components/render/RenderState.h"

namespace render {

class RenderWidget : public QWidget {
  Q_OBJECT
 public:
  RenderWidget(QWidget* parent, std::shared_ptr<RenderState> state);
  ~RenderWidget() override;

  void SetMouseMode(int mode) { mouseMode_ = mode; }
  int MouseMode() const { return mouseMode_; }
  // The part of the picture shown, in picture fractions (0..1).
  QRectF Zoom() const { return zoom_; }
  void ResetZoom();
  // Where the picture was last drawn (the whole window when filling).
  QRect LastTarget() const { return lastTarget_; }
  // Zooms by factor (> 1 in, < 1 out) keeping the picture point under
  // widget point at fixed place.
  void ZoomAt(const QPoint& at, double factor);
  // A new picture was converted (the paint clock's tick): repaints its
  // rectangle when it goes where the last one was painted (the black
  // around it stays), else the whole window.
  void RepaintPicture();

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  QPointF ToPicture(const QPoint& p) const;
  void SetZoom(QRectF zoom);
  void PublishView();

  std::shared_ptr<RenderState> state_;
  int mouseMode_ = 0;
  QRectF zoom_{0, 0, 1, 1};
  QRect lastTarget_;
  bool dragging_ = false;
  QPoint dragStart_;
  QPoint dragLast_;
  QRectF dragZoom_;
};

}  // namespace render
