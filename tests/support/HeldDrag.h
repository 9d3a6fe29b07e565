// A drag held for as long as a test needs: the left button pressed at
// `from`, the pointer moved to `to` in four steps and held there until the
// test calls Go(); with `esc`, Escape is then pressed and the button still
// held until Go() again; then the button is let go.
//
// The events are real input (the server's XTest extension) sent from a
// connection of this process's own, kept for the whole gesture: the server
// lets a button go when the program that pressed it disconnects, so a drag
// cannot be split into xdotool runs, and xdotool's only way to wait within a
// run (a search for a window's name) walks the server's window tree and ends
// the run with an error when a window of the tree goes away meanwhile.
#pragma once

#include <QPoint>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

namespace e2e {

class XDisplay;

class HeldDrag {
 public:
  HeldDrag(const XDisplay& display, QPoint from, QPoint to, bool esc);
  ~HeldDrag();
  HeldDrag(const HeldDrag&) = delete;
  HeldDrag& operator=(const HeldDrag&) = delete;

  // The test saw what the step waits for: the gesture goes on. A step the
  // test never releases goes on by itself after a minute.
  void Go();
  // The gesture is over: every event sent, or a step failed.
  bool Ended() const { return ended_; }
  // Every event of the gesture was sent and the server took it.
  bool Sent() const { return sent_; }

 private:
  void Run(const std::string& display, QPoint from, QPoint to, bool esc);
  void WaitGo(int step);

  std::mutex m_;
  std::condition_variable cv_;
  int go_ = 0;
  std::atomic<bool> ended_{false};
  std::atomic<bool> sent_{false};
  std::thread thread_;
};

}  // namespace e2e
