#pragma once
// Runs the UI event loop until pred holds or 5 s pass.
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>

template <class Pred>
bool WaitFor(Pred pred, int ms = 5000) {
  QElapsedTimer t;
  t.start();
  while (!pred()) {
    if (t.elapsed() > ms) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    QThread::msleep(1);
  }
  return true;
}
