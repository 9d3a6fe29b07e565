/*
 * Stands in for the playback pane with a bare widget and a few stored values. Player calls are
 * mostly logged, frames are counted, and play, openFile and stop switch the playing flag that
 * isPlaying reports. Injected events are posted and read the sink when they run, so one still
 * queued when the sink is cleared is dropped.
 */
#include "fakes/FakePlayBack.h"

#include <cstring>

namespace fakes {

// With a parent, the widget belongs to the Qt parent, which may delete it first; without one,
// ownWidget_ owns it. widget_ points to it in both cases.
FakePlayBack::FakePlayBack(QWidget* parent) {
  if (parent) {
    widget_ = new QWidget(parent);
  } else {
    ownWidget_ = std::make_unique<QWidget>();
    widget_ = ownWidget_.get();
  }
}

FakePlayBack::~FakePlayBack() {
  // If the parent has already deleted the widget, the QPointer is null and the delete does
  // nothing. An owned widget is left to ownWidget_, which would otherwise delete it a second time.
  if (!ownWidget_) delete widget_.data();
}

void FakePlayBack::SetState(int kind, int value) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (kind >= 0 && kind < 3) state_[kind] = value;
}

void FakePlayBack::InjectCommand(int command, int argument) {
  poster_.Post([this, command, argument] {
    if (sink_) sink_->OnPlayerCommand(command, argument);
  });
}

void FakePlayBack::InjectNotify(int kind, const std::string& text) {
  poster_.Post([this, kind, text] {
    if (sink_) sink_->OnPlayerNotify(kind, text);
  });
}

void FakePlayBack::InjectMouse(int msg, int x, int y) {
  poster_.Post([this, msg, x, y] {
    if (sink_) sink_->OnPlayerMouse(msg, x, y);
  });
}

// The sink is set and read on the UI thread only.
void FakePlayBack::Advise(IPlayBackEvents* sink) {
  log.Add("Advise", sink ? "sink" : "null");
  sink_ = sink;
}

int FakePlayBack::setOwnFullScreen(int on) {
  log.Add("setOwnFullScreen", on);
  return 0;
}

int FakePlayBack::mouseBusy() {
  log.Add("mouseBusy");
  return static_cast<int>(log.Answer("mouseBusy", 0));
}

int FakePlayBack::setMediaParams(const char* base64, int len, int kind) {
  // Logs the measured text length in place of the text, next to the len the caller passed, so a
  // test can compare the two. Eight characters passed with len 8 and kind 1 give
  // "setMediaParams(8, 8, 1)"; a null text counts as 0.
  log.Add("setMediaParams", base64 ? static_cast<int>(std::string(base64).size()) : 0, len, kind);
  return 0;
}

// Each frame is counted, even when onVideo is unset or the information is null or too short for
// the callback.
int FakePlayBack::inputVideo(const unsigned char* data, int size, const unsigned char* info, int infoLen) {
  ++videoFrames_;
  if (onVideo && data && info && infoLen >= static_cast<int>(sizeof(media::FrameInfo))) {
    media::FrameInfo fi{};
    // Copied into a local because info is a plain byte pointer with no promise of alignment for
    // FrameInfo.
    std::memcpy(&fi, info, sizeof fi);
    onVideo(data, size, fi);
  }
  return 0;
}

int FakePlayBack::inputAudio(const unsigned char*, int, const unsigned char*, int) {
  ++audioFrames_;
  return 0;
}

int FakePlayBack::play() {
  log.Add("play");
  playing_ = true;
  return 0;
}

int FakePlayBack::stop() {
  log.Add("stop");
  playing_ = false;
  std::lock_guard<std::mutex> lock(mutex_);
  // A position of -1 is set on stop, so a value from setTime or SetState does not outlive the
  // playback.
  state_[kPlayStatePosition] = -1;
  return 0;
}

int FakePlayBack::openFile(const char* path) {
  log.Add("openFile", path);
  playing_ = true;
  return 0;
}

int FakePlayBack::setLanguage(int flag, const char* snapshotDir) {
  log.Add("setLanguage", flag, snapshotDir);
  return 0;
}

// Shares its log name with the two-argument form; CallsOf("setLanguage") returns both, told apart
// by their arguments.
void FakePlayBack::setLanguage(int flag) { log.Add("setLanguage", flag); }

int FakePlayBack::setFillDisplay(int fill) {
  log.Add("setFillDisplay", fill);
  return 0;
}

int FakePlayBack::isPlaying() { return playing_ ? 1 : 0; }

int FakePlayBack::sourceJumped() {
  log.Add("sourceJumped");
  return 0;
}

int FakePlayBack::markFedStart(int flag) {
  log.Add("markFedStart", flag);
  return 0;
}

int FakePlayBack::setSetting(int which, int value) {
  log.Add("setSetting", which, value);
  return 0;
}

int FakePlayBack::setTime(int kind, int seconds) {
  log.Add("setTime", kind, seconds);
  // A seek shows at once in state(kPlayStatePosition). SetState takes mutex_ itself, so it must
  // not be held here.
  if (kind == kPlayTimePosition) SetState(kPlayStatePosition, seconds);
  return 0;
}

int FakePlayBack::setMouseMode(int mode) {
  log.Add("setMouseMode", mode);
  return 0;
}

// Kinds outside 0 to 2 give 0. Like isPlaying, this leaves no line in the log.
int FakePlayBack::state(int kind) {
  std::lock_guard<std::mutex> lock(mutex_);
  return kind >= 0 && kind < 3 ? state_[kind] : 0;
}

}  // namespace fakes
