#pragma once
// Runs the UI event loop until pred holds or ms milliseconds pass; true when
// pred holds. Events posted from other threads are delivered meanwhile.
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>

namespace testsupport {

template <class Pred>
bool WaitFor(Pred pred, int ms = 5000) {
  QElapsedTimer t;
  t.start();
  while (!pred()) {
    if (t.elapsed() > ms) return pred();
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    QThread::msleep(1);
  }
  return true;
}

}  // namespace testsupport
