// An X server of a test's own, for end-to-end tests that look at a real
// client window and drive it as an operator would:
// - XDisplay starts Xvfb on the first free display number from 460 (never
//   :0 or a display someone else uses), and ends it with the test;
// - Grab takes a picture of the whole screen straight from the server;
// - Click, DoubleClick, Hold, Key and Type send real pointer and
//   keyboard events (xdotool), so the client under test has no back door
//   (HeldDrag.h: a drag held while the test looks);
// - Region helpers compare two pictures in a rectangle and keep pictures
//   under <build>/screenshots/<folder>/ for review.
#pragma once

#include <QImage>
#include <QRect>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "ClientProcess.h"

namespace e2e {

class XDisplay {
 public:
  XDisplay() = default;
  ~XDisplay() { Stop(); }
  XDisplay(const XDisplay&) = delete;
  XDisplay& operator=(const XDisplay&) = delete;

  bool Start(int width, int height, int firstNumber = 460);
  void Stop();
  bool Running() const { return number_ >= 0; }
  // ":460"
  std::string Name() const { return ":" + std::to_string(number_); }
  // The environment a program needs to show its windows here.
  std::vector<std::string> ClientEnv() const;

  // The whole screen, or a null picture when the server cannot be read.
  QImage Grab() const;

  // Pointer and keys. x, y are screen coordinates.
  bool Click(int x, int y, int button = 1) const;
  bool DoubleClick(int x, int y) const;
  // The left button held down at (x, y) for `held`, then let go.
  bool Hold(int x, int y, std::chrono::milliseconds held) const;
  // xdotool key names, e.g. "Return", "ctrl+a", "Down".
  bool Key(const std::string& keys) const;
  bool Type(const std::string& text) const;
  // Any other gesture as one xdotool run: the button stays down only while
  // the run that pressed it lasts (a drag held while the test looks is a
  // HeldDrag). A slow run (a loaded sanitizer build) may be given more than
  // the usual 15 s.
  bool Xdotool(std::vector<std::string> args, std::chrono::milliseconds bound = std::chrono::seconds(15)) const;

 private:

  int number_ = -1;
  Process server_;
  std::string output_;
};

// The server of a test program linked with qj_test_xmain (its main starts
// it before the QApplication).
XDisplay& TestDisplay();

// An operator's gesture, made again (up to `tries` times) while its effect
// does not show within `wait`: without a window manager a click may only
// make a window the active one, and a busy window may drop one.
bool Retry(const std::function<bool()>& gesture, const std::function<bool()>& effect,
           std::chrono::milliseconds wait, int tries = 4);

// The mean absolute difference of the colour channels in rect (0..255).
double RegionDifference(const QImage& a, const QImage& b, const QRect& rect);
// Pixels in rect whose colour differs by more than `threshold` in a channel.
int ChangedPixels(const QImage& a, const QImage& b, const QRect& rect, int threshold = 40);
// Pixels in rect whose colour is within `tolerance` of (r, g, b).
int CountColour(const QImage& img, const QRect& rect, int r, int g, int b, int tolerance);
// The mean x of such pixels, or -1 when there are none.
double MeanXOfColour(const QImage& img, const QRect& rect, int r, int g, int b, int tolerance);
// Saves the picture as <build>/screenshots/<folder>/<name>.png; returns the path.
std::string KeepPicture(const QImage& img, const std::string& folder, const std::string& name);

}  // namespace e2e
