#pragma once
// The operator's left mouse button on a widget: pressed and released at a
// point of it (by default its middle), delivered at once.
#include <QApplication>
#include <QMouseEvent>
#include <QWidget>

namespace testsupport {

inline QPoint Middle(const QWidget* w) { return QPoint(w->width() / 2, w->height() / 2); }

inline void PressLeft(QWidget* w, QPoint at) {
  QMouseEvent press(QEvent::MouseButtonPress, at, w->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton, {});
  QApplication::sendEvent(w, &press);
}
inline void PressLeft(QWidget* w) { PressLeft(w, Middle(w)); }

inline void ReleaseLeft(QWidget* w, QPoint at) {
  QMouseEvent release(QEvent::MouseButtonRelease, at, w->mapToGlobal(at), Qt::LeftButton, Qt::NoButton, {});
  QApplication::sendEvent(w, &release);
}
inline void ReleaseLeft(QWidget* w) { ReleaseLeft(w, Middle(w)); }

}  // namespace testsupport
