#include "components/render/widgets/PaintClock.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QScreen>
#include <QTimer>
#include <QWidget>
#include <algorithm>
#include <cmath>

#include "components/render/widgets/RenderWidget.h"

namespace render {

PaintClock& PaintClock::Instance() {
  static PaintClock clock;
  return clock;
}

void PaintClock::Add(QWidget* window) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (!context_ && QCoreApplication::instance()) {
    context_ = new QObject(QCoreApplication::instance());
    timer_ = new QTimer(context_);
    timer_->setTimerType(Qt::PreciseTimer);
    QObject::connect(timer_, &QTimer::timeout, context_, [this] { Tick(); });
    QObject::connect(context_, &QObject::destroyed, [this] {
      std::lock_guard<std::mutex> lock(mutex_);
      context_ = nullptr;
      timer_ = nullptr;
      armed_ = false;
    });
  }
  if (std::find(windows_.begin(), windows_.end(), window) == windows_.end()) windows_.push_back(window);
}

void PaintClock::Remove(QWidget* window) {
  std::lock_guard<std::mutex> lock(mutex_);
  windows_.erase(std::remove(windows_.begin(), windows_.end(), window), windows_.end());
  pending_.erase(std::remove(pending_.begin(), pending_.end(), window), pending_.end());
}

void PaintClock::Request(QWidget* window) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (std::find(windows_.begin(), windows_.end(), window) == windows_.end()) return;
  if (std::find(pending_.begin(), pending_.end(), window) == pending_.end()) pending_.push_back(window);
  Arm();
}

void PaintClock::Arm() {
  if (armed_ || !context_) return;
  armed_ = true;
  // The clock rests only after a tick found nothing to paint, so at least one
  // interval has passed since the last paint: the first ask is painted at
  // once instead of a refresh later, and the ticks pace the asks after it.
  QMetaObject::invokeMethod(
      context_,
      [this] {
        if (!timer_ || timer_->isActive()) return;
        if (Tick()) timer_->start(IntervalMs());
      },
      Qt::QueuedConnection);
}

void PaintClock::SetIntervalMs(int ms) { intervalMs_ = std::max(0, ms); }

int PaintClock::IntervalMs() const {
  if (const int ms = intervalMs_; ms > 0) return ms;
  // The screen's refresh; a screen that reports none (or nonsense) counts as 60 Hz.
  double hz = 60;
  if (qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
    if (const QScreen* s = QGuiApplication::primaryScreen(); s && s->refreshRate() >= 20 && s->refreshRate() <= 240)
      hz = s->refreshRate();
  return std::max(4, int(std::lround(1000.0 / hz)));
}

bool PaintClock::Tick() {
  std::vector<QWidget*> due;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    due.swap(pending_);
    if (due.empty()) {  // nothing asked since the last tick: rest until asked
      if (timer_) timer_->stop();
      armed_ = false;
      return false;
    }
  }
  ++ticks_;
  // All marked dirty together: the window system paints and flushes them in one pass.
  for (QWidget* w : due) {
    if (auto* render = qobject_cast<RenderWidget*>(w))
      render->RepaintPicture();
    else
      w->update();
  }
  return true;
}

}  // namespace render
