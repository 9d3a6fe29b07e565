/*
 * Runs a private Xvfb server, drives it with the xdotool program and reads its screen back as a
 * QImage for the picture functions at the end to compare or search. A successful Start sets
 * number_, and while that is negative, Grab returns a null picture and the gestures return false.
 * The server and xdotool both write to the file output_, whose tail is printed when a gesture
 * fails. Client programs reach the display through the variables from ClientEnv, so these are read
 * after Start.
 */
#include "XDisplay.h"

#include <unistd.h>
#include <xcb/xcb.h>

#include <QDir>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <thread>

namespace e2e {

namespace fs = std::filesystem;

namespace {

// Either trace is enough, so a number whose lock or socket was left behind by a dead server is
// skipped too.
bool DisplayTaken(int n) {
  std::error_code ec;
  return fs::exists("/tmp/.X" + std::to_string(n) + "-lock", ec) ||
         fs::exists("/tmp/.X11-unix/X" + std::to_string(n), ec);
}

// xcb_connect hands back an object even when it fails, so the error check decides, and the object
// is released in both cases.
bool CanConnect(const std::string& name) {
  int screen = 0;
  xcb_connection_t* c = xcb_connect(name.c_str(), &screen);
  const bool ok = c && !xcb_connection_has_error(c);
  if (c) xcb_disconnect(c);
  return ok;
}

}  // namespace

// Tries up to 40 numbers: from 99 it goes through 99 to 138. A server that cannot be launched at
// all ends the search at once.
bool XDisplay::Start(int width, int height, int firstNumber) {
  Stop();
  const char* tmp = std::getenv("TMPDIR");
  output_ = std::string(tmp && *tmp ? tmp : "/tmp") + "/qj-xvfb-" + std::to_string(getpid()) + ".txt";
  for (int n = std::max(firstNumber, 1); n < firstNumber + 40; ++n) {
    if (DisplayTaken(n)) continue;
    const std::string name = ":" + std::to_string(n);
    const std::string screen = std::to_string(width) + "x" + std::to_string(height) + "x24";
    // Without -noreset the server would reset when its last client leaves, and the probe in
    // CanConnect is such a client. Depth 24 is the one Grab accepts.
    if (!server_.Start({"/usr/bin/Xvfb", name, "-screen", "0", screen, "-nolisten", "tcp", "-noreset"}, {},
                       output_))
      return false;
    // Another server may take the number between the look and the start:
    // this one then ends at once and the next number is tried.
    if (WaitUntil([&] { return CanConnect(name) || !server_.Running(); }, 20s) && server_.Running()) {
      // The number is kept only while our own server still runs, since the probe may have reached
      // another server that won the same number.
      number_ = n;
      return true;
    }
    server_.Stop();
  }
  return false;
}

void XDisplay::Stop() {
  if (number_ < 0) return;
  server_.Stop();
  number_ = -1;
  std::error_code ec;
  fs::remove(output_, ec);
}

std::vector<std::string> XDisplay::ClientEnv() const {
  return {"DISPLAY=" + Name(), "QT_QPA_PLATFORM=xcb", "XAUTHORITY=", "WAYLAND_DISPLAY="};
}

QImage XDisplay::Grab() const {
  if (number_ < 0) return {};
  int screenNo = 0;
  std::unique_ptr<xcb_connection_t, void (*)(xcb_connection_t*)> c(xcb_connect(Name().c_str(), &screenNo),
                                                                   xcb_disconnect);
  if (!c || xcb_connection_has_error(c.get())) return {};
  const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c.get())).data;
  if (!screen) return {};
  const int w = screen->width_in_pixels, h = screen->height_in_pixels;
  // The mask of all ones asks for every colour plane.
  auto cookie = xcb_get_image(c.get(), XCB_IMAGE_FORMAT_Z_PIXMAP, screen->root, 0, 0, static_cast<uint16_t>(w),
                              static_cast<uint16_t>(h), ~0u);
  std::unique_ptr<xcb_get_image_reply_t, void (*)(void*)> reply(xcb_get_image_reply(c.get(), cookie, nullptr),
                                                                std::free);
  if (!reply || reply->depth != 24) return {};
  const int bytes = xcb_get_image_data_length(reply.get());
  // Guards the copy below: a 1280 x 1024 screen must bring 5242880 bytes.
  if (bytes < w * h * 4) return {};
  // Depth 24 comes as 32 bits a pixel, blue first: Qt's RGB32 in memory.
  QImage img(w, h, QImage::Format_RGB32);
  const uint8_t* data = xcb_get_image_data(reply.get());
  for (int y = 0; y < h; ++y) std::memcpy(img.scanLine(y), data + static_cast<std::size_t>(y) * w * 4, w * 4);
  return img;
}

// args must hold at least the xdotool command, which the failure message names as args[1] once the
// program name is in front.
bool XDisplay::Xdotool(std::vector<std::string> args, std::chrono::milliseconds bound) const {
  if (number_ < 0) return false;
  args.insert(args.begin(), "xdotool");
  const int rc = RunToEnd(args, {"DISPLAY=" + Name()}, output_, bound);
  if (rc != 0) std::fprintf(stderr, "e2e: xdotool %s failed (%d)\n%s\n", args[1].c_str(), rc, TailOf(output_, 5).c_str());
  return rc == 0;
}

// One xdotool run for each gesture: the server puts the pointer back when
// the program that moved it ends.
bool XDisplay::Click(int x, int y, int button) const {
  return Xdotool({"mousemove", std::to_string(x), std::to_string(y), "sleep", "0.2", "click", std::to_string(button)});
}

bool XDisplay::DoubleClick(int x, int y) const {
  return Xdotool({"mousemove", std::to_string(x), std::to_string(y), "sleep", "0.2", "click", "--repeat", "2",
                  "--delay", "80", "1"});
}

bool XDisplay::Hold(int x, int y, std::chrono::milliseconds held) const {
  char seconds[32];
  // xdotool sleeps in seconds, so 1500 ms becomes "1.500".
  std::snprintf(seconds, sizeof seconds, "%.3f", held.count() / 1000.0);
  return Xdotool({"mousemove", std::to_string(x), std::to_string(y), "sleep", "0.2", "mousedown", "1", "sleep",
                  seconds, "mouseup", "1"});
}

bool XDisplay::Key(const std::string& keys) const { return Xdotool({"key", "--delay", "60", keys}); }

bool XDisplay::Type(const std::string& text) const { return Xdotool({"type", "--delay", "60", text}); }

// The gesture is repeated whenever its effect is not seen within wait, so it must do no harm when
// done twice. One that cannot be sent ends the tries.
bool Retry(const std::function<bool()>& gesture, const std::function<bool()>& effect,
           std::chrono::milliseconds wait, int tries) {
  for (int i = 0; i < tries; ++i) {
    if (!gesture()) return false;
    if (WaitUntil(effect, wait)) {
      if (i > 0) std::fprintf(stderr, "e2e: a gesture took effect at its try %d\n", i + 1);
      return true;
    }
  }
  return false;
}

// ---------------------------------------------------------------- pictures

double RegionDifference(const QImage& a, const QImage& b, const QRect& rect) {
  // Clipping keeps pixel() inside both pictures. With no overlap the result is 0, the same as for
  // equal pictures.
  const QRect r = rect & a.rect() & b.rect();
  if (r.isEmpty()) return 0;
  double sum = 0;
  for (int y = r.top(); y <= r.bottom(); ++y)
    for (int x = r.left(); x <= r.right(); ++x) {
      const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
      sum += std::abs(qRed(p) - qRed(q)) + std::abs(qGreen(p) - qGreen(q)) + std::abs(qBlue(p) - qBlue(q));
    }
  // The mean per channel, 0 to 255: if red alone differs by 30 everywhere, the result is 10.
  return sum / (3.0 * r.width() * r.height());
}

int ChangedPixels(const QImage& a, const QImage& b, const QRect& rect, int threshold) {
  const QRect r = rect & a.rect() & b.rect();
  int n = 0;
  for (int y = r.top(); y <= r.bottom(); ++y)
    for (int x = r.left(); x <= r.right(); ++x) {
      const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
      // One channel is enough, and the difference must exceed the threshold: at 10, a difference
      // of 10 is not counted but 11 is.
      if (std::abs(qRed(p) - qRed(q)) > threshold || std::abs(qGreen(p) - qGreen(q)) > threshold ||
          std::abs(qBlue(p) - qBlue(q)) > threshold)
        ++n;
    }
  return n;
}

namespace {

// Each channel is compared by itself, limits included: with tolerance 20 around 255, 0, 0 the
// pixel 235, 20, 20 still matches.
template <class F>
void EachOfColour(const QImage& img, const QRect& rect, int r, int g, int b, int tolerance, F f) {
  const QRect area = rect & img.rect();
  for (int y = area.top(); y <= area.bottom(); ++y)
    for (int x = area.left(); x <= area.right(); ++x) {
      const QRgb p = img.pixel(x, y);
      if (std::abs(qRed(p) - r) <= tolerance && std::abs(qGreen(p) - g) <= tolerance &&
          std::abs(qBlue(p) - b) <= tolerance)
        f(x, y);
    }
}

}  // namespace

int CountColour(const QImage& img, const QRect& rect, int r, int g, int b, int tolerance) {
  int n = 0;
  EachOfColour(img, rect, r, g, b, tolerance, [&](int, int) { ++n; });
  return n;
}

double MeanXOfColour(const QImage& img, const QRect& rect, int r, int g, int b, int tolerance) {
  double sum = 0;
  int n = 0;
  EachOfColour(img, rect, r, g, b, tolerance, [&](int x, int) {
    sum += x;
    ++n;
  });
  // x counts from the picture's left edge, not the rect's, so -1 cannot be a real mean.
  return n ? sum / n : -1;
}

std::string KeepPicture(const QImage& img, const std::string& folder, const std::string& name) {
  const char* build = std::getenv("QJ_TEST_BINARY_DIR");
  const std::string dir = std::string(build && *build ? build : ".") + "/screenshots/" + folder;
  QDir().mkpath(QString::fromStdString(dir));
  const std::string path = dir + "/" + name + ".png";
  // A folder that could not be made shows up here as a failed save, which gives an empty path.
  return img.save(QString::fromStdString(path)) ? path : std::string();
}

}  // namespace e2e
