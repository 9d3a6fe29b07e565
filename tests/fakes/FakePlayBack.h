#pragma once
// Recording playback pane: a plain child widget. Logs every call (frames
// by size), keeps the playing flag and the state values a test sets, and
// posts injected control-bar events to the sink on the UI thread.

#include <QPointer>
#include <QWidget>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "components/playback/IPlayBack.h"
#include "fakes/CallLog.h"
#include "fakes/UiPoster.h"

namespace fakes {

class FakePlayBack final : public IPlayBack {
 public:
  explicit FakePlayBack(QWidget* parent);
  ~FakePlayBack() override;

  CallLog log;
  // Called with every fed video frame and its 16-byte information (on the
  // caller's thread).
  std::function<void(const unsigned char* data, int size, const media::FrameInfo& info)> onVideo;
  int VideoFrames() const { return videoFrames_; }
  int AudioFrames() const { return audioFrames_; }
  void SetState(int kind, int value);
  void SetPlaying(bool playing) { playing_ = playing; }

  void InjectCommand(int command, int argument);
  void InjectNotify(int kind, const std::string& text);
  void InjectMouse(int msg, int x = 0, int y = 0);

  QWidget* Widget() override { return widget_.data(); }
  void Advise(IPlayBackEvents* sink) override;
  int setOwnFullScreen(int on) override;
  int mouseBusy() override;
  int setMediaParams(const char* base64, int len, int kind) override;
  int inputVideo(const unsigned char* data, int size, const unsigned char* info, int infoLen) override;
  int inputAudio(const unsigned char* data, int size, const unsigned char* info, int infoLen) override;
  int play() override;
  int stop() override;
  int openFile(const char* path) override;
  int setLanguage(int flag, const char* snapshotDir) override;
  void setLanguage(int flag) override;
  int setFillDisplay(int fill) override;
  int isPlaying() override;
  int markFedStart(int flag) override;
  int setSetting(int which, int value) override;
  int setTime(int kind, int seconds) override;
  int setMouseMode(int mode) override;
  int sourceJumped() override;
  int state(int kind) override;

 private:
  QPointer<QWidget> widget_;
  std::unique_ptr<QWidget> ownWidget_;
  IPlayBackEvents* sink_ = nullptr;
  std::atomic<bool> playing_{false};
  std::atomic<int> videoFrames_{0}, audioFrames_{0};
  std::mutex mutex_;
  int state_[3] = {0, 0, -1};
  UiPoster poster_;
};

}  // namespace fakes
