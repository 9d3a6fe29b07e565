#pragma once
// The player pane behind IPlayBack: the picture (painted by render's
// RenderWidget from what the decode thread converted), an error line over
// it, and the control bar. File mode: openFile; the pane handles every
// control-bar command itself and then raises it. Fed mode: setMediaParams,
// play and the frames; the pane keeps the pace (pause, step, speed), drops
// what was fed from the old place at a seek, and raises every command for
// the page to forward to the device.

#include <QPointer>
#include <QRect>
#include <QString>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "components/blocks/MediaBlocks.h"
#include "components/playback/IPlayBack.h"
#include "components/playback/PlayEngine.h"

class QLabel;
class QObject;
class QTimer;
class QWidget;

namespace render {
class RenderWidget;
class AudioOutput;
}  // namespace render

namespace playback {

class ControlBar;

class PlayBackPane final : public IPlayBack {
 public:
  explicit PlayBackPane(QWidget* parent);
  ~PlayBackPane() override;

  QWidget* Widget() override;
  void Advise(IPlayBackEvents* sink) override { sink_ = sink; }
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
  int isPlaying() override { return playing_ ? 1 : 0; }
  int markFedStart(int flag) override;
  int setSetting(int which, int value) override;
  int setTime(int kind, int seconds) override;
  int setMouseMode(int mode) override;
  int sourceJumped() override;
  int state(int kind) override;

  // A control-bar command as if clicked (kPlayCmd*, its argument).
  void Command(int command, int argument);
  // The bar's snapshot button; the file is written on the decode thread.
  void Snapshot();
  // What the decode thread did (tests, benchmarks).
  PlayEngine& Engine() { return *engine_; }
  FedCounts FedDropped() const { return engine_->Fed().Counts(); }
  double Speed() const { return double(fast_) / double(slow_); }
  bool Paused() const { return paused_; }
  int LengthSeconds() const { return length_; }
  const std::string& LastSnapshotPath() const { return lastSnapshot_; }
  QString ErrorText() const;
  bool OwnFullScreen() const { return fullScreen_; }
  // The window the picture is painted in, and whether the newest picture
  // decoded is the one converted for it (what its next paint shows).
  QWidget* PictureWidget() const;
  bool NewestPictureConverted() const;
  // Distinct pictures the window painted since it was made.
  std::uint64_t PicturesPainted() const;

 private:
  void OnNote(const EngineNote& note);
  void RepaintPicture();
  void OnBarClick(int id);
  void OnTick();
  void ShowError(int category, const std::string& detail);
  void ClearError();
  void ResetSpeed();
  void RaiseCommand(int command, int argument);
  void Notify(int kind, const std::string& text);
  void EnterFullScreen();
  void LeaveFullScreen();
  void ForgetRoad();
  bool MouseEvent(QObject* watched, class QEvent* event);

  class Filter;
  struct Relay;

  QPointer<QWidget> root_;
  QPointer<QWidget> video_;
  QPointer<render::RenderWidget> picture_;
  QPointer<QLabel> error_;
  QPointer<ControlBar> bar_;
  std::unique_ptr<QObject> context_;  // queued notes and the timer die with it
  std::unique_ptr<Filter> filter_;
  std::shared_ptr<Relay> relay_;
  std::shared_ptr<render::RenderState> state_;
  std::unique_ptr<render::AudioOutput> sound_;
  std::unique_ptr<PlayEngine> engine_;
  IPlayBackEvents* sink_ = nullptr;

  enum class Mode { None, File, Fed };
  Mode mode_ = Mode::None;
  int session_ = 0;
  bool playing_ = false;
  bool paused_ = false;
  bool stepMode_ = false;
  int fast_ = 1, slow_ = 1;
  int length_ = 0;
  int lastPositionTold_ = -1;
  bool positionSet_ = false;        // fed: a position was given since the last start
  int positionGiven_ = 0;
  std::optional<int> pendingPosition_;
  std::optional<media::VideoParams> videoParams_;
  std::optional<media::AudioParams> audioParams_;
  int english_ = 0;
  std::string snapshotDir_;
  std::string lastSnapshot_;
  int timeMode_ = 0;
  int replayContext_ = 0;
  int errorCategory_ = 0;
  std::string errorDetail_;
  bool fullScreen_ = false;
  QPointer<QWidget> savedParent_;
  QRect savedGeometry_;
  bool soundStarted_ = false;
  QRect paintedTarget_;  // where the last repaint put the picture
};

}  // namespace playback
