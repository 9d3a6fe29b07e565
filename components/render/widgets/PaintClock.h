#pragma once
// Paces the renders' repaints to the screen. A render with a new picture asks
// for a repaint from its decode thread; once per screen refresh the clock
// repaints every window that asked since the last tick, all in one go on the
// UI thread, so the window system gets one paint pass and one flush per
// refresh for all panes instead of one per picture (a render's window only
// its picture's rectangle when it goes where the last one went). A window asks at most
// once per tick however many pictures arrive (the decode thread converts a
// newer picture only after the window painted the last one), so pictures
// arriving faster than the screen shows them never reach the UI thread.
//
// The clock runs only while windows ask: with nothing to paint it stops, and
// the first ask after a rest is painted at once.

#include <atomic>
#include <cstdint>
#include <mutex>
#include <vector>

class QObject;
class QTimer;
class QWidget;

namespace render {

class PaintClock {
 public:
  // The process's clock; first used on the UI thread (a render's creation).
  static PaintClock& Instance();

  // UI thread: a window the clock may repaint, and its end (asks still
  // waiting for it are dropped).
  void Add(QWidget* window);
  void Remove(QWidget* window);
  // Any thread: repaint the window at the next tick. Never waits on the UI
  // thread; an unknown (or removed) window is ignored.
  void Request(QWidget* window);

  // The pause between ticks: the primary screen's refresh period unless set
  // (tests); 0 goes back to the screen's.
  void SetIntervalMs(int ms);
  int IntervalMs() const;
  // Ticks that repainted at least one window (tests).
  std::uint64_t Ticks() const { return ticks_; }

 private:
  PaintClock() = default;
  bool Tick();  // UI thread; false when nothing was due (the clock rests)
  void Arm();   // mutex_ held

  mutable std::mutex mutex_;
  std::vector<QWidget*> windows_;  // guarded by mutex_
  std::vector<QWidget*> pending_;  // guarded by mutex_
  bool armed_ = false;             // guarded by mutex_: the timer runs or is being started
  QObject* context_ = nullptr;     // guarded by mutex_; on the UI thread, a child of the application
  QTimer* timer_ = nullptr;        // owned by context_
  std::atomic<int> intervalMs_{0};
  std::atomic<std::uint64_t> ticks_{0};
};

}  // namespace render
