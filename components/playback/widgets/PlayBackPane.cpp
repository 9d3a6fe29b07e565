/*
 * Plays a record from a file or from fed frames, and links the control bar, the engine and the
 * event sink. Calls and clicks act on the engine from the UI thread; the engine answers with
 * notes, which the relay queues back to that thread for OnNote. ForgetRoad begins each start and
 * stop: it clears the state of the last road and raises the session number, which is then handed
 * to the engine, so late notes of an old road can be told apart. A timer reads the position once a
 * second for the bar and the sink. The speed outlives a road.
 */
#include "components/playback/widgets/PlayBackPane.h"

#include <QDir>
#include <QEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QTimer>
#include <QVBoxLayout>
#include <QWidget>
#include <algorithm>
#include <cstring>

#include "components/playback/widgets/ControlBar.h"
#include "components/playback/MediaParams.h"
#include "components/playback/PlayBackLog.h"
#include "components/render/AudioOut.h"
#include "components/render/IRender.h"
#include "components/render/widgets/RenderWidget.h"
#include "components/render/SnapshotWriter.h"

namespace playback {

namespace {
constexpr int kSoundBufferMs = 300;
// The longest stop() may hold up the UI thread while the decode thread finishes.
constexpr auto kStopBound = std::chrono::milliseconds(2000);

struct ErrorWords {
  const char* zh;
  const char* en;
};
ErrorWords ErrorTextOf(int category) {
  switch (category) {
    case EngineNote::kErrOpen: return {"无法打开录像文件", "Cannot open the record file"};
    case EngineNote::kErrNotRecordFile: return {"不是录像文件", "Not a record file"};
    case EngineNote::kErrDecode: return {"无法解码视频", "The video cannot be decoded"};
    default: return {"媒体参数错误", "Bad media description"};
  }
}
}  // namespace

// The engine's notes reach the UI thread through the context object while
// it lives; afterwards they are dropped.
struct PlayBackPane::Relay {
  // Held both to post a note and to clear the target, so no note can be posted to a context that
  // is being destroyed.
  std::mutex mutex;
  QObject* target = nullptr;
};

// Holds a plain pointer to the pane, so the destructor takes it off the widgets before it deletes
// them.
class PlayBackPane::Filter : public QObject {
 public:
  explicit Filter(PlayBackPane* pane) : pane_(pane) {}
  bool eventFilter(QObject* watched, QEvent* event) override { return pane_->MouseEvent(watched, event); }

 private:
  PlayBackPane* pane_;
};

PlayBackPane::PlayBackPane(QWidget* parent)
    : context_(std::make_unique<QObject>()),
      filter_(std::make_unique<Filter>(this)),
      relay_(std::make_shared<Relay>()),
      state_(std::make_shared<render::RenderState>()),
      sound_(render::CreateAudioOutput()) {
  root_ = new QWidget(parent);
  root_->setAutoFillBackground(true);
  QPalette p = root_->palette();
  p.setColor(QPalette::Window, Qt::black);
  root_->setPalette(p);
  auto* column = new QVBoxLayout(root_);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  video_ = new QWidget(root_);
  column->addWidget(video_, 1);
  picture_ = new render::RenderWidget(video_, state_);
  error_ = new QLabel(video_);
  error_->setAlignment(Qt::AlignCenter);
  error_->setWordWrap(true);
  error_->setStyleSheet("color: rgb(255, 200, 60); background: transparent;");
  // The label covers the whole video area while an error shows; without this it would take the
  // clicks meant for the picture.
  error_->setAttribute(Qt::WA_TransparentForMouseEvents);
  error_->hide();
  bar_ = new ControlBar(root_);
  column->addWidget(bar_);
  video_->installEventFilter(filter_.get());
  picture_->installEventFilter(filter_.get());
  root_->installEventFilter(filter_.get());
  QObject::connect(bar_, &ControlBar::Clicked, context_.get(), [this](int id) { OnBarClick(id); });
  QObject::connect(bar_, &ControlBar::SeekTo, context_.get(), [this](int s) { Command(kPlayCmdSeek, s); });
  QObject::connect(bar_, &ControlBar::SnapshotClicked, context_.get(), [this] { Snapshot(); });
  QObject::connect(bar_, &ControlBar::FullScreenClicked, context_.get(),
                   [this] { setOwnFullScreen(fullScreen_ ? 0 : 1); });
  root_->show();

  relay_->target = context_.get();
  // The callback keeps its own reference to the relay and reaches the pane only through a target
  // that is still set.
  std::shared_ptr<Relay> relay = relay_;
  engine_ = std::make_unique<PlayEngine>(state_, sound_.get(), [this, relay](const EngineNote& note) {
    std::lock_guard<std::mutex> lock(relay->mutex);
    if (relay->target)
      QMetaObject::invokeMethod(relay->target, [this, note] { OnNote(note); }, Qt::QueuedConnection);
  });
  auto* timer = new QTimer(context_.get());
  QObject::connect(timer, &QTimer::timeout, context_.get(), [this] { OnTick(); });
  timer->start(1000);
}

PlayBackPane::~PlayBackPane() {
  {
    // The lock is released before the engine is joined: the decode thread may be waiting for it to
    // post a note, and holding it through the join would deadlock.
    std::lock_guard<std::mutex> lock(relay_->mutex);
    relay_->target = nullptr;
  }
  engine_.reset();  // joins the decode thread
  // Notes already queued go with their receiver, as do the timer and the bar's connections, so
  // none of them can call into a half-destroyed pane.
  context_.reset();
  // The engine was given a raw pointer to this output, so the output is stopped and freed only
  // after the engine is gone.
  if (sound_) sound_->Stop();
  if (root_) {
    root_->removeEventFilter(filter_.get());
    if (picture_) picture_->removeEventFilter(filter_.get());
    if (video_) video_->removeEventFilter(filter_.get());
  }
  // If the parent widget was deleted first, root_ is already null and this does nothing.
  delete root_.data();
}

QWidget* PlayBackPane::Widget() { return root_.data(); }

QWidget* PlayBackPane::PictureWidget() const { return picture_.data(); }

bool PlayBackPane::NewestPictureConverted() const {
  std::lock_guard<std::mutex> lock(state_->mutex);
  // False while a newer picture has been decoded but the image still holds an earlier one.
  return !state_->image.isNull() && state_->imageSerial == state_->serial;
}

std::uint64_t PlayBackPane::PicturesPainted() const { return state_->shownPictures; }

// --- roads -------------------------------------------------------------

void PlayBackPane::ForgetRoad() {
  engine_->Fed().SetOpen(false);
  // Notes of the old road that are still queued carry the old number, and OnNote drops them.
  ++session_;
  mode_ = Mode::None;
  playing_ = false;
  paused_ = false;
  stepMode_ = false;
  length_ = 0;
  // No position is ever -1, so the first one of the next road is told even when it is 0.
  lastPositionTold_ = -1;
  positionSet_ = false;
  pendingPosition_.reset();
  if (soundStarted_) sound_->Stop();
  soundStarted_ = false;
  ClearError();
  if (bar_) {
    bar_->SetLength(0);
    bar_->SetPosition(0);
  }
}

int PlayBackPane::openFile(const char* path) {
  ForgetRoad();
  if (!path || !*path) {
    ShowError(EngineNote::kErrOpen, "no file name");
    return -1;
  }
  mode_ = Mode::File;
  playing_ = true;
  engine_->OpenFile(session_, path);
  // Speed carries over from file to file of a played time; a reset
  // (setting 3) puts it back to normal.
  engine_->SetSpeed(Speed());
  // Playing starts at the next turn of the UI thread, after whatever the
  // caller asks along with the open.
  QTimer::singleShot(0, context_.get(), [this] { engine_->Start(); });
  return 0;
}

int PlayBackPane::play() {
  if (!videoParams_ && !audioParams_) {
    ShowError(EngineNote::kErrDescription, "play without a media description");
    return -1;
  }
  // Read before ForgetRoad clears them, so a length and position given ahead of play() survive.
  // After setTime with position 90, pendingPosition_ is 90 and the engine is sent to second 90
  // once the road has started.
  const bool keepPosition = positionSet_;
  const std::optional<int> position = pendingPosition_;
  const int length = length_;
  ForgetRoad();
  positionSet_ = keepPosition;
  length_ = length;
  if (bar_) bar_->SetLength(length_);
  mode_ = Mode::Fed;
  playing_ = true;
  engine_->Fed().ResetCounts();
  engine_->Fed().NewTimeLine();
  engine_->Fed().SetOpen(true);
  engine_->StartFed(session_, videoParams_, audioParams_);
  engine_->SetSpeed(Speed());
  if (position) engine_->Seek(*position);
  return 0;
}

int PlayBackPane::stop() {
  // Has to be read before ForgetRoad sets playing_ to false.
  const int wasPlaying = playing_;
  ForgetRoad();
  videoParams_.reset();
  audioParams_.reset();
  // ForgetRoad has already raised the number, so the engine gets the new session and whatever the
  // old road still reports is out of date.
  engine_->Stop(session_);
  if (!engine_->WaitStopped(session_, kStopBound))
    Log(kLogWarning, "Player: the decode thread is still busy after the stop; what it finishes is dropped.");
  if (wasPlaying) {
    const FedCounts c = engine_->Fed().Counts();
    if (c.broken || c.outOfOrder || c.overflow)
      Log(kLogWarning, "Player: fed frames dropped: %llu broken, %llu out of order, %llu over the queue's limit.",
          static_cast<unsigned long long>(c.broken), static_cast<unsigned long long>(c.outOfOrder),
          static_cast<unsigned long long>(c.overflow));
  }
  return 0;
}

int PlayBackPane::setMediaParams(const char* base64, int len, int kind) {
  std::string reason;
  if (kind == kPlayParamsVideo) {
    media::VideoParams v;
    // A length of 0 or less skips the parser and leaves the reason empty, hence the fallback text
    // below. On failure the earlier description stays in place.
    if (len <= 0 || !ParseVideoParams(base64, v, reason)) {
      if (reason.empty()) reason = "no video description";
      ShowError(EngineNote::kErrDescription, reason);
      return -1;
    }
    videoParams_ = v;
    // On a running fed road the change goes to the engine at once, with nullopt for the stream
    // that was not described; otherwise play() hands it over.
    if (mode_ == Mode::Fed && playing_) engine_->SetFedParams(v, std::nullopt);
    return 0;
  }
  if (kind == kPlayParamsAudio) {
    media::AudioParams a;
    if (len <= 0 || !ParseAudioParams(base64, a, reason)) {
      if (reason.empty()) reason = "no audio description";
      // The picture plays without sound.
      Log(kLogWarning, "Player: %s; playing without sound.", reason.c_str());
      // Only the sink is told; the error line stays hidden, because a missing sound track does not
      // stop the picture.
      Notify(kPlayNotifyError, reason);
      return -1;
    }
    audioParams_ = a;
    if (mode_ == Mode::Fed && playing_) engine_->SetFedParams(std::nullopt, a);
    return 0;
  }
  return -1;
}

int PlayBackPane::inputVideo(const unsigned char* data, int size, const unsigned char* info, int infoLen) {
  return engine_->Fed().Push(true, data, size, info, infoLen);
}

int PlayBackPane::inputAudio(const unsigned char* data, int size, const unsigned char* info, int infoLen) {
  return engine_->Fed().Push(false, data, size, info, infoLen);
}

int PlayBackPane::markFedStart(int flag) {
  if (flag == 1) engine_->Fed().NewTimeLine();
  return 0;
}

int PlayBackPane::setSetting(int which, int value) {
  switch (which) {
    case kPlaySettingReset:
      // A value other than 0 is accepted but changes nothing.
      if (value == 0) ResetSpeed();
      return 0;
    case kPlaySettingContext:
      replayContext_ = value;
      return 0;
    case kPlaySettingTimeMode:
      timeMode_ = value;
      return 0;
    default:
      return -1;
  }
}

int PlayBackPane::setTime(int kind, int seconds) {
  if (kind == kPlayTimeLength) {
    if (mode_ == Mode::File) return 0;  // the file knows its own length
    length_ = std::max(seconds, 0);
    if (bar_) bar_->SetLength(length_);
    return 0;
  }
  if (kind != kPlayTimePosition) return -1;
  seconds = std::max(seconds, 0);
  positionSet_ = true;
  // state() answers with this second until the engine knows a position of its own.
  positionGiven_ = seconds;
  if (playing_) {
    engine_->Seek(seconds);
  } else {
    // Kept for the next play(); openFile drops it through ForgetRoad.
    pendingPosition_ = seconds;
  }
  if (bar_) bar_->SetPosition(seconds);
  return 0;
}

int PlayBackPane::state(int kind) {
  switch (kind) {
    case kPlayStateVideoReady:
      return (videoParams_ || engine_->VideoReady()) ? 1 : 0;
    case kPlayStateAudioReady:
      return (audioParams_ || engine_->AudioReady()) ? 1 : 0;
    case kPlayStatePosition:
      if (!playing_) return -1;
      // Without a given position a fed road reports none, even if the engine has one. After
      // setTime with position 120 the answer is 120 until the engine's own position takes over.
      if (mode_ == Mode::Fed && !positionSet_) return -1;
      if (engine_->PositionKnown()) return engine_->PositionSeconds();
      return positionSet_ ? positionGiven_ : -1;
    default:
      return -1;
  }
}

// --- commands ----------------------------------------------------------

void PlayBackPane::ResetSpeed() {
  fast_ = slow_ = 1;
  engine_->SetSpeed(1);
  if (bar_) bar_->SetSpeedText(QString());
}

void PlayBackPane::OnBarClick(int id) {
  switch (id) {
    case kPlayCmdContinue:
      // After single steps the play button is sent as a step with argument 1, which leaves step
      // mode, so the sink sees kPlayCmdStep here and not kPlayCmdContinue.
      Command(stepMode_ ? kPlayCmdStep : kPlayCmdContinue, stepMode_ ? 1 : 0);
      break;
    // The bar's own id for fast, since fast and step share one command: argument 0 steps, 1
    // resumes and anything else is a speed. From normal speed the clicks give 2, 4, 8, 16, 32 and
    // then stay at 32.
    case kPlayCmdStep + 1000:  // fast: 2, 4, ... 32 times
      Command(kPlayCmdStep, fast_ < 2 ? 2 : std::min(fast_ * 2, 32));
      break;
    case kPlayCmdSlow:
      // Slow starts again from 2 after fast: at 8 times, slow_ is 1, so one click gives half speed
      // and not 4 times.
      Command(kPlayCmdSlow, slow_ < 2 ? 2 : std::min(slow_ * 2, 32));
      break;
    default:
      Command(id, 0);
      break;
  }
}

void PlayBackPane::Command(int command, int argument) {
  const bool file = mode_ == Mode::File;
  // When nothing plays, the flags and the bar still change and the command is still raised, but
  // pause and step do not reach the engine.
  const bool active = playing_ && mode_ != Mode::None;
  switch (command) {
    case kPlayCmdContinue:
      paused_ = stepMode_ = false;
      if (active) engine_->Pause(false);
      break;
    case kPlayCmdPause:
      paused_ = true;
      if (active) engine_->Pause(true);
      break;
    case kPlayCmdStop:
      // In file mode the sink hears of the stop while the road still runs, and the early return
      // keeps the command from being raised twice. In fed mode nothing stops here; the command is
      // only raised.
      if (file) {
        // The operator's stop: the pane is free at once.
        RaiseCommand(command, argument);
        stop();
        return;
      }
      break;
    case kPlayCmdStep:
      if (argument == 0) {
        paused_ = stepMode_ = true;
        if (active) engine_->Step();
      } else if (argument == 1) {
        paused_ = stepMode_ = false;
        if (active) engine_->Pause(false);
      } else {
        // Out of range arguments are pulled in: 64 becomes 32 and -3 becomes 2. Setting slow_ to 1
        // keeps Speed() a plain multiple.
        fast_ = std::clamp(argument, 2, 32);
        slow_ = 1;
        engine_->SetSpeed(Speed());
      }
      break;
    case kPlayCmdSlow:
      slow_ = std::clamp(argument, 2, 32);
      fast_ = 1;
      engine_->SetSpeed(Speed());
      break;
    case kPlayCmdNormal:
      ResetSpeed();
      break;
    case kPlayCmdPrevious:
      if (file && active) engine_->Previous();
      break;
    case kPlayCmdNext:
      if (file && active) engine_->Next();
      break;
    case kPlayCmdSeek:
      if (file && active) {
        engine_->Seek(std::max(argument, 0));
      } else if (active) {
        // The page sends the seek to the source.
        sourceJumped();
      }
      break;
    // An unknown command is not raised to the sink.
    default:
      return;
  }
  if (bar_) {
    // At most one of the two factors is above 1, so fast_ 8 shows "x8" and slow_ 4 shows "1/4x".
    bar_->SetSpeedText(fast_ > 1 ? QString("x%1").arg(fast_) : slow_ > 1 ? QString("1/%1x").arg(slow_) : QString());
    bar_->SetPaused(paused_);
  }
  RaiseCommand(command, argument);
}

void PlayBackPane::RaiseCommand(int command, int argument) {
  if (sink_) sink_->OnPlayerCommand(command, argument);
}

void PlayBackPane::Notify(int kind, const std::string& text) {
  if (sink_) sink_->OnPlayerNotify(kind, text);
}

void PlayBackPane::Snapshot() {
  if (snapshotDir_.empty()) {
    Log(kLogError, "Player: snapshot refused, no snapshot folder was given.");
    return;
  }
  // The folder is made on demand; mkpath also succeeds when it already exists.
  if (!QDir().mkpath(QString::fromStdString(snapshotDir_))) {
    Log(kLogError, "Player: snapshot refused, cannot create %s.", snapshotDir_.c_str());
    return;
  }
  std::string prefix = snapshotDir_;
  if (prefix.back() != '/') prefix += '/';
  // The path comes back later in a kSnapshot note, and OnNote keeps it when the note reports 0.
  engine_->Snapshot(render::SnapshotFileName(prefix + "Playback", kSnapshotJpg));
}

// --- from the decode thread, on the UI thread ---------------------------

void PlayBackPane::RepaintPicture() {
  if (!picture_) return;
  QRect target;
  {
    // Held just long enough to copy the rectangle. With no image the target stays invalid, which
    // leads to a full repaint.
    std::lock_guard<std::mutex> lock(state_->mutex);
    if (!state_->image.isNull()) target = state_->imageTarget;
  }
  // A new picture where the last one was: only its rectangle changes (the
  // black around it stays); anything else repaints the whole window.
  if (target.isValid() && target == paintedTarget_)
    picture_->update(target);
  else
    picture_->update();
  paintedTarget_ = target;
}

void PlayBackPane::OnNote(const EngineNote& note) {
  if (note.kind == EngineNote::kRepaint) {
    engine_->RepaintDone();
    RepaintPicture();
    return;
  }
  // Repaint and snapshot notes are handled ahead of the session check, so a snapshot that finishes
  // after a stop is still recorded.
  if (note.kind == EngineNote::kSnapshot) {
    if (note.a == 0) lastSnapshot_ = note.text;
    return;
  }
  if (note.session != session_) return;  // a road stopped since
  switch (note.kind) {
    case EngineNote::kOpened:
      // Only a file sets the length here; a fed road keeps the one given through setTime.
      if (mode_ == Mode::File) {
        length_ = note.a;
        if (bar_) bar_->SetLength(length_);
      }
      break;
    // playing_ and mode_ are left as they are, so after the end a seek still reaches the engine.
    case EngineNote::kEnded:
      OnTick();  // the last position before the end
      Notify(kPlayNotifyFileEnded, std::string());
      break;
    case EngineNote::kError:
      if (note.b) {
        // The road ended: the pane is free again.
        playing_ = false;
        mode_ = Mode::None;
        engine_->Fed().SetOpen(false);
      }
      ShowError(note.a, note.text);
      break;
    case EngineNote::kSoundFormat:
      if (note.a > 0) {
        // Set even if Start fails below, so that ForgetRoad or a later note still calls Stop.
        soundStarted_ = true;
        if (!sound_->Start(note.a, note.b, kSoundBufferMs))
          Log(kLogWarning, "Player: the sound output cannot play %d Hz, %d channels.", note.a, note.b);
      } else if (soundStarted_) {
        sound_->Stop();
        soundStarted_ = false;
      }
      break;
    default:
      break;
  }
}

void PlayBackPane::OnTick() {
  if (!playing_) return;
  const int pos = state(kPlayStatePosition);
  if (pos < 0) return;
  if (bar_) bar_->SetPosition(pos);
  // The sink hears of a position only when the second changes, so a paused road sends no repeats.
  if (pos != lastPositionTold_) {
    lastPositionTold_ = pos;
    Notify(kPlayNotifyPosition, std::to_string(pos));
  }
}

void PlayBackPane::ShowError(int category, const std::string& detail) {
  // Kept so that setLanguage can put the shown message into the other language.
  errorCategory_ = category;
  errorDetail_ = detail;
  Log(kLogError, "Player: %s.", detail.c_str());
  if (error_) {
    const ErrorWords t = ErrorTextOf(category);
    error_->setText(QString::fromUtf8(english_ ? t.en : t.zh));
    error_->setToolTip(QString::fromStdString(detail));
    // The label is in no layout, so it is sized here and again in MouseEvent when the video area
    // is resized.
    if (video_) error_->setGeometry(video_->rect());
    error_->show();
    error_->raise();
  }
  Notify(kPlayNotifyError, detail);
}

void PlayBackPane::ClearError() {
  errorCategory_ = 0;
  errorDetail_.clear();
  if (error_) error_->hide();
}

// isVisible is also false while a parent widget is hidden, so the text is then empty even with an
// error set.
QString PlayBackPane::ErrorText() const { return error_ && error_->isVisible() ? error_->text() : QString(); }

// --- the widget ----------------------------------------------------------

int PlayBackPane::setLanguage(int flag, const char* snapshotDir) {
  setLanguage(flag);
  // A null folder becomes an empty one, and Snapshot then refuses to write.
  snapshotDir_ = snapshotDir ? snapshotDir : "";
  return 0;
}

void PlayBackPane::setLanguage(int flag) {
  english_ = flag ? 1 : 0;
  if (bar_) bar_->SetLanguage(english_);
  if (errorCategory_ && error_) {
    const ErrorWords t = ErrorTextOf(errorCategory_);
    error_->setText(QString::fromUtf8(english_ ? t.en : t.zh));
  }
}

int PlayBackPane::setFillDisplay(int fill) {
  state_->fill = fill != 0;
  state_->ViewChanged();
  if (picture_) picture_->update();
  return 0;
}

int PlayBackPane::setMouseMode(int mode) {
  if (mode < kMouseModePointer || mode > kMouseModeMove || !picture_) return -1;
  picture_->SetMouseMode(mode);
  // Going back to the pointer also undoes the zoom.
  if (mode == kMouseModePointer) picture_->ResetZoom();
  return 0;
}

int PlayBackPane::sourceJumped() {
  if (!playing_ || mode_ != Mode::Fed) return -1;
  // Frames queued from the old place are thrown away before the engine is told of the jump.
  engine_->Fed().DropQueued();
  engine_->FedJump();
  return 0;
}

int PlayBackPane::mouseBusy() { return bar_ && bar_->SliderHeld() ? 1 : 0; }

int PlayBackPane::setOwnFullScreen(int on) {
  if (on)
    EnterFullScreen();
  else
    LeaveFullScreen();
  return 0;
}

void PlayBackPane::EnterFullScreen() {
  if (fullScreen_ || !root_) return;
  // Saved before setParent turns the pane into a top-level window and the place in the host is
  // lost.
  savedParent_ = root_->parentWidget();
  savedGeometry_ = root_->geometry();
  fullScreen_ = true;
  root_->setParent(nullptr, Qt::Window);
  root_->showFullScreen();
}

void PlayBackPane::LeaveFullScreen() {
  if (!fullScreen_ || !root_) return;
  fullScreen_ = false;
  // If the host's widget was deleted meanwhile, savedParent_ is null and the pane stays a window
  // of its own. setParent hides the widget, hence the show() below.
  root_->setParent(savedParent_.data(), Qt::Widget);
  root_->setGeometry(savedGeometry_);
  root_->show();
}

bool PlayBackPane::MouseEvent(QObject* watched, QEvent* event) {
  if (watched == video_ && event->type() == QEvent::Resize && error_) {
    error_->setGeometry(video_->rect());
    return false;
  }
  if (watched == root_ && event->type() == QEvent::KeyPress) {
    if (fullScreen_ && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) {
      LeaveFullScreen();
      // Escape is reported as a double click at 0, 0, so the sink learns of leaving full screen
      // the same way in both cases.
      if (sink_) sink_->OnPlayerMouse(kPlayMouseDoubleClick, 0, 0);
      return true;
    }
    return false;
  }
  if (watched != picture_) return false;
  const QEvent::Type t = event->type();
  if (t != QEvent::MouseButtonRelease && t != QEvent::MouseButtonDblClick) return false;
  auto* m = static_cast<QMouseEvent*>(event);
  if (m->button() != Qt::LeftButton) return false;
  // Mapped from the picture to the root widget, so the sink gets coordinates within the whole
  // pane.
  const QPoint at = root_ ? static_cast<QWidget*>(watched)->mapTo(root_, m->position().toPoint()) : QPoint();
  if (t == QEvent::MouseButtonDblClick) {
    // A double click only leaves full screen here; entering it is up to the sink. Qt also sends a
    // release for each of the two clicks, so the sink gets a left-up before and after it.
    if (fullScreen_) LeaveFullScreen();
    if (sink_) sink_->OnPlayerMouse(kPlayMouseDoubleClick, at.x(), at.y());
  } else if (sink_) {
    sink_->OnPlayerMouse(kPlayMouseLeftUp, at.x(), at.y());
  }
  // Not consumed, so the picture widget still handles the event itself.
  return false;
}

}  // namespace playback
