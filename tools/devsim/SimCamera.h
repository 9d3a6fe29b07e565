#pragma once
// The state of one simulated video channel: where its view points, what it
// stores, what its clock says and how it streams. The device-protocol side
// changes it (PTZ, presets, time, stream settings); the video side reads it
// for every picture it draws. Every member function is thread-safe.
#include <chrono>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>

struct SimPtzPosition {
  double pan = 0.0;   // -180 .. 180 degrees
  double tilt = 0.0;  // -90 .. 90 degrees
  double zoom = 1.0;  // 1 .. 20 times
  bool operator==(const SimPtzPosition&) const = default;
};

struct SimStreamSettings {
  int width = 704;
  int height = 576;
  int fps = 25;
  int bitrateKbps = 1024;
  bool operator==(const SimStreamSettings&) const = default;
};

class SimCamera {
 public:
  SimCamera(std::string deviceName, int channel) : name_(std::move(deviceName)), channel_(channel) {}

  // The name written over the picture; the device's settings change it.
  std::string DeviceName() const { std::lock_guard lk(mu_); return name_; }
  void SetDeviceName(std::string name) { std::lock_guard lk(mu_); name_ = std::move(name); }
  int Channel() const { return channel_; }

  // Continuous movement: speeds in units per second (pan/tilt degrees,
  // zoom times); 0 stops that axis. The position advances as time passes
  // and is clamped to its range.
  void SetVelocity(double panPerSec, double tiltPerSec, double zoomPerSec) {
    std::lock_guard lk(mu_);
    Advance();
    vPan_ = panPerSec;
    vTilt_ = tiltPerSec;
    vZoom_ = zoomPerSec;
  }
  void Stop() {
    std::lock_guard lk(mu_);
    Advance();
    vPan_ = vTilt_ = vZoom_ = 0;
    autoScan_ = false;
  }
  // Auto scan sweeps the pan axis back and forth by itself until stopped.
  void SetAutoScan(bool on) {
    std::lock_guard lk(mu_);
    Advance();
    autoScan_ = on;
    if (on && vPan_ == 0) vPan_ = 20.0;
    if (!on) vPan_ = 0;
  }
  bool AutoScan() const { std::lock_guard lk(mu_); return autoScan_; }

  SimPtzPosition Position() {
    std::lock_guard lk(mu_);
    Advance();
    return pos_;
  }
  void SetPosition(const SimPtzPosition& p) {
    std::lock_guard lk(mu_);
    Advance();
    pos_ = Clamp(p);
  }

  // Presets 1..255 store and recall positions.
  void SetPreset(int n, const std::string& name = {}) {
    std::lock_guard lk(mu_);
    Advance();
    presets_[n] = {pos_, name};
  }
  bool CallPreset(int n) {
    std::lock_guard lk(mu_);
    Advance();
    auto it = presets_.find(n);
    if (it == presets_.end()) return false;
    vPan_ = vTilt_ = vZoom_ = 0;
    autoScan_ = false;
    pos_ = it->second.pos;
    return true;
  }
  bool DeletePreset(int n) { std::lock_guard lk(mu_); return presets_.erase(n) > 0; }
  struct Preset { SimPtzPosition pos; std::string name; };
  std::map<int, Preset> Presets() const { std::lock_guard lk(mu_); return presets_; }

  // The device's clock is the system clock plus an offset the client sets.
  void SetClock(std::chrono::system_clock::time_point t) {
    std::lock_guard lk(mu_);
    offset_ = t - std::chrono::system_clock::now();
  }
  std::chrono::system_clock::time_point Now() const {
    std::lock_guard lk(mu_);
    return std::chrono::system_clock::now() + offset_;
  }

  // A key frame asked for on the main (0) or sub stream (1): the counter
  // grows with every request; the video side sends a key frame when it moved.
  void RequestKeyFrame(int which) { std::lock_guard lk(mu_); ++keyFrames_[which ? 1 : 0]; }
  unsigned KeyFrameRequests(int which) const { std::lock_guard lk(mu_); return keyFrames_[which ? 1 : 0]; }

  // Main stream (0) and sub stream (1) settings; a change takes effect at
  // the stream's next session.
  SimStreamSettings Stream(int which) const { std::lock_guard lk(mu_); return stream_[which ? 1 : 0]; }
  void SetStream(int which, const SimStreamSettings& s) { std::lock_guard lk(mu_); stream_[which ? 1 : 0] = s; }

  // Viewers whose stream this channel's pictures fed (one per RTSP
  // session set up): tells which channel a client or a decoder really got.
  void CountViewer() { std::lock_guard lk(mu_); ++viewers_; }
  int ViewersServed() const { std::lock_guard lk(mu_); return viewers_; }

 private:
  static SimPtzPosition Clamp(SimPtzPosition p) {
    auto c = [](double v, double lo, double hi) { return v < lo ? lo : (v > hi ? hi : v); };
    p.pan = c(p.pan, -180, 180);
    p.tilt = c(p.tilt, -90, 90);
    p.zoom = c(p.zoom, 1, 20);
    return p;
  }
  // Moves the position on by the time since the last call (under mu_).
  void Advance() {
    auto now = std::chrono::steady_clock::now();
    double dt = std::chrono::duration<double>(now - last_).count();
    last_ = now;
    pos_.pan += vPan_ * dt;
    pos_.tilt += vTilt_ * dt;
    pos_.zoom += vZoom_ * dt;
    if (autoScan_ && (pos_.pan >= 180 || pos_.pan <= -180)) vPan_ = -vPan_;
    pos_ = Clamp(pos_);
  }

  std::string name_;
  const int channel_;
  int viewers_ = 0;
  mutable std::mutex mu_;
  std::chrono::steady_clock::time_point last_ = std::chrono::steady_clock::now();
  SimPtzPosition pos_;
  double vPan_ = 0, vTilt_ = 0, vZoom_ = 0;
  bool autoScan_ = false;
  std::map<int, Preset> presets_;
  std::chrono::system_clock::duration offset_{};
  unsigned keyFrames_[2] = {0, 0};
  SimStreamSettings stream_[2] = {{704, 576, 25, 1024}, {352, 288, 25, 256}};
};
