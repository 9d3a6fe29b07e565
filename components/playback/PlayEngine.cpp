/*
 * Turns queued commands and media units into shown pictures and sound on one thread. Callers only
 * append to commands_ under mutex_ and signal; Run takes the commands out one by one, and Apply
 * changes the playing state, which therefore needs no lock of its own. With no command waiting,
 * Work fetches a unit into pending_, holds it until it is due, and decodes it. Show puts the
 * picture into the shared render state, and ConvertForWindow scales it for the painter. Notes go
 * out through Emit, stamped with the session that was current at that moment.
 */
#include "components/playback/PlayEngine.h"

#include <algorithm>
#include <cmath>

extern "C" {
#include <libavutil/frame.h>
}

#include "components/playback/PlayBackLog.h"
#include "components/render/IRender.h"
#include "components/render/SnapshotWriter.h"

namespace playback {

namespace {
// Step presses beyond this many unshown ones are dropped.
constexpr int kMaxStepsQueued = 32;
// Decoding failures in a row, without a picture, before the player says the
// frames cannot be decoded.
constexpr int kFailuresToTell = 25;
}  // namespace

PlayEngine::PlayEngine(std::shared_ptr<render::RenderState> state, render::AudioOutput* sound, Notify notify)
    : state_(std::move(state)), sound_(sound), notify_(std::move(notify)) {
  // The hook takes mutex_ before it signals, so the signal cannot fall between Run's test of its
  // condition and its going to sleep. It must not be called with mutex_ held.
  fed_.SetWake([this] {
    std::lock_guard<std::mutex> lock(mutex_);
    cv_.notify_one();
  });
  state_->wake = [this] {
    std::lock_guard<std::mutex> lock(mutex_);
    convertWanted_ = true;
    cv_.notify_one();
  };
  // Started in the body and not in the initialiser list: thread_ is declared ahead of the mutex,
  // the queue and the decoder, all of which Run uses.
  thread_ = std::thread([this] { Run(); });
}

// The render state is shared and can outlive the engine, so the hook that holds this is taken off
// first. Commands still queued are dropped, since Run tests quit_ before the queue. The notify
// callback can still be called until the join returns.
PlayEngine::~PlayEngine() {
  state_->wake = nullptr;
  fed_.SetOpen(false);
  {
    std::lock_guard<std::mutex> lock(mutex_);
    quit_ = true;
  }
  cv_.notify_all();
  if (thread_.joinable()) thread_.join();
}

void PlayEngine::Post(Command c) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    commands_.push_back(std::move(c));
  }
  cv_.notify_one();
}

void PlayEngine::OpenFile(int session, const std::string& path) {
  Command c(Command::kOpen);
  c.session = session;
  c.text = path;
  Post(std::move(c));
}

void PlayEngine::Start() { Post(Command(Command::kStart)); }

void PlayEngine::StartFed(int session, std::optional<media::VideoParams> video, std::optional<media::AudioParams> audio) {
  Command c(Command::kFed);
  c.session = session;
  c.video = video;
  c.audio = audio;
  Post(std::move(c));
}

void PlayEngine::SetFedParams(std::optional<media::VideoParams> video, std::optional<media::AudioParams> audio) {
  Command c(Command::kFedParams);
  c.video = video;
  c.audio = audio;
  Post(std::move(c));
}

void PlayEngine::Stop(int session) {
  Command c(Command::kStop);
  c.session = session;
  Post(std::move(c));
}

void PlayEngine::Pause(bool paused) {
  Command c(Command::kPause);
  c.value = paused ? 1 : 0;
  Post(std::move(c));
}

void PlayEngine::Step() { Post(Command(Command::kStep)); }

void PlayEngine::SetSpeed(double speed) {
  Command c(Command::kSpeed);
  // Keeps the speed above zero, as Work divides by it: 0 becomes 1/32, 100 becomes 32.
  c.value = std::clamp(speed, 1.0 / 32, 32.0);
  Post(std::move(c));
}

void PlayEngine::Seek(int second) {
  Command c(Command::kSeek);
  c.value = second;
  Post(std::move(c));
}

void PlayEngine::FedJump() { Post(Command(Command::kFedJump)); }

void PlayEngine::Previous() { Post(Command(Command::kPrev)); }
void PlayEngine::Next() { Post(Command(Command::kNext)); }

void PlayEngine::Snapshot(const std::string& path) {
  Command c(Command::kSnapshot);
  c.text = path;
  Post(std::move(c));
}

void PlayEngine::SetObserver(Observer observer) {
  std::lock_guard<std::mutex> lock(mutex_);
  observer_ = std::move(observer);
}

// The comparison is >=, so the stop of a later session also releases a waiter for an earlier one;
// session numbers have to grow for this. False means the time ran out. Calling it on the decode
// thread would only wait out the bound, because that thread sets the number.
bool PlayEngine::WaitStopped(int session, std::chrono::milliseconds bound) {
  std::unique_lock<std::mutex> lock(mutex_);
  return stoppedCv_.wait_for(lock, bound, [&] { return stoppedSession_ >= session; });
}

// Called with mutex_ released, so that the callback may queue a new command without a deadlock.
void PlayEngine::Emit(EngineNote::Kind kind, int a, int b, std::string text) {
  if (notify_) notify_(EngineNote{kind, session_, a, b, std::move(text)});
}

// Commands come before conversions, and conversions before media, so a stop or seek waits for one
// unit of work at most. The lock is released around each job: Apply locks mutex_ itself for some
// commands, and callers must be able to post meanwhile.
void PlayEngine::Run() {
  std::unique_lock<std::mutex> lock(mutex_);
  while (true) {
    cv_.wait(lock, [this] { return quit_ || !commands_.empty() || convertWanted_ || Runnable(); });
    if (quit_) break;
    if (!commands_.empty()) {
      Command c = std::move(commands_.front());
      commands_.pop_front();
      lock.unlock();
      Apply(c);
      lock.lock();
      continue;
    }
    if (convertWanted_) {
      convertWanted_ = false;
      lock.unlock();
      ConvertForWindow();
      lock.lock();
      continue;
    }
    Work(lock);
  }
  lock.unlock();
  EndSession();
}

// Decides whether Work has anything to do; a wrong true makes Run spin, a wrong false stalls play.
// While paused, only a pending step lets media move. Fed play with nothing queued sleeps until the
// input's wake hook signals.
bool PlayEngine::Runnable() const {
  if (mode_ == Mode::None || ended_ || held_) return false;
  if (paused_ && stepPending_ == 0) return false;
  if (mode_ == Mode::Fed) return havePending_ || !fed_.Empty();
  return true;
}

// Puts the playing state back to idle; speed_ is kept and holds for the next session too. Apply
// calls this before it takes the new session number, so the repaint note for the cleared picture
// still carries the old one.
void PlayEngine::EndSession() {
  mode_ = Mode::None;
  file_.reset();
  decoder_.Close();
  videoReady_ = audioReady_ = false;
  havePending_ = false;
  pending_.owned.clear();
  paused_ = false;
  stepPending_ = 0;
  held_ = false;
  ended_ = false;
  anchored_ = false;
  skipToKey_ = false;
  fedPositionAt_.reset();
  fedPositionOffset_ = 0;
  failedInRow_ = 0;
  decodeErrorTold_ = false;
  soundOn_ = false;
  positionKnown_ = false;
  positionSec_ = 0;
  state_->Clear();
  if (!repaintPending_.exchange(true)) Emit(EngineNote::kRepaint);
}

// A null description leaves that stream as it is. A video failure is reported as an error, which
// ends the session only for a file, as fed play can be given new descriptions. A sound failure is
// only logged, and play goes on silent.
void PlayEngine::OpenDecoders(const media::VideoParams* video, const media::AudioParams* audio) {
  std::string reason;
  if (video) {
    videoReady_ = decoder_.OpenVideo(*video, reason);
    if (!videoReady_) {
      Log(kLogError, "Player: %s.", reason.c_str());
      Emit(EngineNote::kError, EngineNote::kErrDescription, mode_ == Mode::File ? 1 : 0, reason);
    }
    failedInRow_ = 0;
    decodeErrorTold_ = false;
  }
  if (audio) {
    audioReady_ = decoder_.OpenAudio(*audio, reason);
    if (!audioReady_) Log(kLogWarning, "Player: %s; playing without sound.", reason.c_str());
    Emit(EngineNote::kSoundFormat, audioReady_ ? decoder_.AudioRate() : 0, audioReady_ ? decoder_.AudioChannels() : 0);
  }
}

// Forgets what belongs to the old place: the decoder's reference pictures, the waiting unit and
// the clock anchor. Clearing ended_ lets a seek restart a file that had played out.
void PlayEngine::AfterJump() {
  decoder_.Flush();
  havePending_ = false;
  anchored_ = false;
  ended_ = false;
  skipToKey_ = false;
  // Paused: the picture at the new place is shown all the same.
  if (paused_) stepPending_ = std::max(stepPending_, 1);
}

void PlayEngine::Apply(Command& c) {
  switch (c.kind) {
    case Command::kOpen: {
      EndSession();
      session_ = c.session;
      {
        std::lock_guard<std::mutex> lock(mutex_);
        // Copied once per session, so that Show can call the observer without the lock.
        observerCopy_ = observer_;
      }
      picturesShown_ = 0;
      lastPictureMs_ = -1;
      brokenFrames_ = 0;
      skippedPictures_ = 0;
      std::string reason;
      MediaFile::OpenResult r = MediaFile::kCannotOpen;
      file_ = OpenMediaFile(c.text, r, reason);
      if (!file_) {
        Log(kLogError, "Player: %s: %s.", c.text.c_str(), reason.c_str());
        Emit(EngineNote::kError, r == MediaFile::kCannotOpen ? EngineNote::kErrOpen : EngineNote::kErrNotRecordFile, 1,
             reason);
        return;
      }
      Log(kLogInfo, "Player: opened %s (%s, %u pictures at %d/s, %d s%s%s).", c.text.c_str(), file_->Video().codec,
          file_->Pictures(), file_->FrameRate(), file_->Seconds(), file_->HasAudio() ? ", sound " : "",
          file_->HasAudio() ? file_->Audio().codec : "");
      if (file_->IndexRebuilt()) Log(kLogWarning, "Player: %s has no whole index; its length was found by scanning.", c.text.c_str());
      // Set before OpenDecoders, whose error note reads the mode to tell whether the failure ends
      // the session.
      mode_ = Mode::File;
      held_ = true;
      OpenDecoders(&file_->Video(), file_->HasAudio() ? &file_->Audio() : nullptr);
      if (!videoReady_) {
        mode_ = Mode::None;
        file_.reset();
        return;
      }
      Emit(EngineNote::kOpened, file_->Seconds(), audioReady_ ? 1 : 0);
      break;
    }
    case Command::kStart:
      held_ = false;
      break;
    case Command::kFed:
      EndSession();
      session_ = c.session;
      {
        std::lock_guard<std::mutex> lock(mutex_);
        observerCopy_ = observer_;
      }
      picturesShown_ = 0;
      lastPictureMs_ = -1;
      brokenFrames_ = 0;
      skippedPictures_ = 0;
      mode_ = Mode::Fed;
      OpenDecoders(c.video ? &*c.video : nullptr, c.audio ? &*c.audio : nullptr);
      Emit(EngineNote::kOpened, 0, audioReady_ ? 1 : 0);
      break;
    case Command::kFedParams:
      if (mode_ != Mode::Fed) break;
      OpenDecoders(c.video ? &*c.video : nullptr, c.audio ? &*c.audio : nullptr);
      break;
    case Command::kStop: {
      // The session is torn down before the stop is acknowledged, so a caller released by
      // WaitStopped finds the file closed.
      EndSession();
      std::lock_guard<std::mutex> lock(mutex_);
      stoppedSession_ = std::max(stoppedSession_, c.session);
      stoppedCv_.notify_all();
      break;
    }
    case Command::kPause:
      paused_ = c.value != 0;
      stepPending_ = 0;
      // Dropping the anchor keeps the time spent paused from counting as lateness on resume.
      anchored_ = false;
      break;
    case Command::kStep:
      paused_ = true;
      stepPending_ = std::min(stepPending_ + 1, kMaxStepsQueued);
      break;
    case Command::kSpeed:
      speed_ = c.value;
      anchored_ = false;
      break;
    case Command::kSeek:
      if (mode_ == Mode::File) {
        if (file_->SeekSecond(int(c.value))) AfterJump();
      } else if (mode_ == Mode::Fed) {
        // Only noted here; Show ties it to the stamp of the next picture.
        fedPositionAt_ = int(c.value);
      }
      break;
    case Command::kFedJump:
      if (mode_ == Mode::Fed) AfterJump();
      break;
    case Command::kPrev:
    case Command::kNext:
      if (mode_ == Mode::File && (c.kind == Command::kPrev ? file_->SeekPrevKey() : file_->SeekNextKey())) AfterJump();
      break;
    case Command::kSnapshot: {
      // The state hands out a reference of its own, so the file is written without holding up the
      // painter; it has to be freed here. The result stays -2 when there is no picture.
      AVFrame* frame = state_->TakeRef();
      int r = -2;
      if (frame) {
        r = render::WriteSnapshot(frame, kSnapshotJpg, c.text);
        av_frame_free(&frame);
      }
      if (r == 0)
        Log(kLogInfo, "Player: snapshot written to %s.", c.text.c_str());
      else
        Log(kLogError, "Player: snapshot to %s failed (%s).", c.text.c_str(), frame ? "cannot write" : "no picture");
      Emit(EngineNote::kSnapshot, r, 0, c.text);
      break;
    }
  }
  // Sound plays only at exactly normal speed. The failed opens return before this line, with
  // soundOn_ already cleared by EndSession.
  soundOn_ = audioReady_ && speed_ == 1 && !paused_;
}

// A file unit only points into the reader's buffer, so it must be used up before the file is read
// or moved again. A fed unit takes over the frame's bytes.
bool PlayEngine::Fetch() {
  if (mode_ == Mode::File) {
    MediaFile::Unit u;
    bool damaged = false;
    if (file_->Next(u, &damaged) != 1) {
      if (damaged) Log(kLogWarning, "Player: the file ends at a damaged chunk.");
      return false;
    }
    pending_.video = u.video;
    pending_.key = u.key;
    pending_.timeMs = u.timeMs;
    pending_.data = u.data;
    pending_.size = u.size;
    return true;
  }
  FedFrame f;
  if (!fed_.Pop(f)) return false;
  pending_.video = f.video;
  pending_.key = f.key;
  pending_.timeMs = f.timeMs;
  pending_.owned = std::move(f.data);
  // Taken after the move, so that it points at the bytes pending_ now owns.
  pending_.data = pending_.owned.data();
  pending_.size = pending_.owned.size();
  return true;
}

// Entered and left with the lock held, and released while fetching and decoding. Each call handles
// one unit at most, and a unit that is not yet due stays in pending_ for the next call.
void PlayEngine::Work(std::unique_lock<std::mutex>& lock) {
  lock.unlock();
  const bool stepping = paused_ && stepPending_ > 0;
  if (!havePending_) {
    if (!Fetch()) {
      if (mode_ == Mode::File) {
        bool shown = false;
        // The decoder can still hold pictures when the file runs out; they are taken out before
        // the end is told.
        decoder_.DrainVideo([&](AVFrame* p, double t) {
          Show(p, t);
          shown = true;
        });
        if (stepping && shown) --stepPending_;
        ended_ = true;
        Log(kLogInfo, "Player: end of the file after %llu pictures.", static_cast<unsigned long long>(picturesShown_.load()));
        Emit(EngineNote::kEnded);
      }
      lock.lock();
      return;
    }
    havePending_ = true;
  }
  Unit& u = pending_;
  // With video present, sound units pass straight through as they are read and the pictures set
  // the pace. Without video, the sound keeps the clock itself.
  const bool paced = u.video || !decoder_.HasVideo();
  if (paced && !stepping) {
    const Clock::time_point now = Clock::now();
    // A new time line (or a first frame) starts the clock again: a stamp
    // more than kJumpMs of media time away from where the clock stands.
    const double clockMs =
        anchored_ ? anchorMs_ + std::chrono::duration<double, std::milli>(now - anchorWall_).count() * speed_ : 0;
    if (!anchored_ || u.timeMs < anchorMs_ - FedInput::kJumpMs || u.timeMs - clockMs > FedInput::kJumpMs) {
      anchored_ = true;
      anchorWall_ = now;
      anchorMs_ = u.timeMs;
    }
    // Media time since the anchor, divided by the speed, in microseconds. At speed 2, with the
    // anchor at 1000 ms, a stamp of 1080 is due 40 ms after anchorWall_.
    const auto due = anchorWall_ + std::chrono::microseconds(std::int64_t((u.timeMs - anchorMs_) / speed_ * 1000));
    if (now < due) {
      const auto wakeAt = std::min(due, now + std::chrono::milliseconds(int(FedInput::kJumpMs)));
      lock.lock();
      // A command or a conversion ends the wait early. The unit is then tested again, against an
      // anchor that a new speed or a pause has dropped.
      cv_.wait_until(lock, wakeAt, [this] { return quit_ || !commands_.empty() || convertWanted_; });
      return;
    }
    const double lateMs = std::chrono::duration<double, std::milli>(now - due).count();
    if (u.video && lateMs > kBehindMs) {
      // Skipping starts only at a non-key picture, since a key picture is where decoding can
      // resume. In the other cases a delay over 1000 ms drops the anchor: a picture 1200 ms late
      // is shown now, and the next paced unit restarts the clock instead of hurrying to catch up.
      if (mode_ == Mode::File && speed_ > 1 && !u.key) {
        skipToKey_ = true;  // fast play behind: the rest of the group is not decoded
      } else if (lateMs > 1000) {
        anchored_ = false;  // behind at normal speed, or fed late: go on from here
      }
    }
  }
  havePending_ = false;
  if (u.video) {
    if (skipToKey_ && !u.key) {
      ++skippedPictures_;
      lock.lock();
      return;
    }
    skipToKey_ = false;
    bool shown = false;
    const bool ok = decoder_.DecodeVideo(u.data, u.size, u.key, u.timeMs, [&](AVFrame* p, double t) {
      Show(p, t);
      shown = true;
    });
    if (!ok) {
      CountBroken();
    } else if (shown) {
      // Reset only by a picture that came out; a unit taken without one leaves the run of failures
      // as it was.
      failedInRow_ = 0;
    }
    // A step is used up only by a shown picture, so units that yield none are passed over until
    // one does.
    if (stepping && shown) --stepPending_;
  } else if (soundOn_ && !stepping && decoder_.HasAudio()) {
    pcm_.clear();
    if (!decoder_.DecodeAudio(u.data, u.size, pcm_)) ++brokenFrames_;
    if (!pcm_.empty() && sound_) sound_->Write(pcm_.data(), pcm_.size());
  }
  lock.lock();
}

void PlayEngine::CountBroken() {
  ++brokenFrames_;
  // Told once until a video description is opened again. Broken sound units raise the total but
  // not this run.
  if (++failedInRow_ >= kFailuresToTell && !decodeErrorTold_) {
    decodeErrorTold_ = true;
    const std::string text = "the pictures cannot be decoded as the description says";
    Log(kLogError, "Player: %s (%d frames in a row).", text.c_str(), failedInRow_);
    Emit(EngineNote::kError, EngineNote::kErrDecode, 0, text);
  }
}

void PlayEngine::Show(AVFrame* picture, double timeMs) {
  {
    std::lock_guard<std::mutex> lock(state_->mutex);
    av_frame_unref(state_->picture);
    if (av_frame_ref(state_->picture, picture) < 0) return;
    ++state_->serial;
  }
  ++picturesShown_;
  lastPictureMs_ = timeMs;
  double seconds = timeMs / 1000.0;
  if (mode_ == Mode::Fed) {
    if (fedPositionAt_) {
      // With second 120 asked for and a first stamp of 5000 ms, the offset is 115, so a stamp of
      // 6000 ms reads as 121.
      fedPositionOffset_ = *fedPositionAt_ - seconds;
      fedPositionAt_.reset();
    }
    seconds += fedPositionOffset_;
  }
  // The small addition keeps 2.9999999 s from showing as 2, and the clamp keeps the conversion to
  // int in range.
  positionSec_ = int(std::clamp(std::floor(seconds + 1e-6), 0.0, 2147483647.0));
  positionKnown_ = true;
  if (observerCopy_) observerCopy_(ShownPicture{timeMs, picture->key_frame != 0});
  ConvertForWindow();
}

void PlayEngine::ConvertForWindow() {
  // Only when the window painted the last image (or its view changed).
  AVFrame* frame = nullptr;
  QRect target;
  QRectF zoom;
  std::uint64_t serial;
  {
    std::lock_guard<std::mutex> lock(state_->mutex);
    if (!state_->picture->data[0] || state_->area.isEmpty()) return;
    // The last image is still unpainted and the view is the same, so another would be wasted; the
    // state's wake hook brings the thread back here.
    if (!state_->imageTaken && !state_->viewChanged) return;
    if (state_->imageSerial == state_->serial && !state_->viewChanged) return;
    frame = av_frame_clone(state_->picture);
    zoom = state_->zoom;
    target = render::TargetRect(state_->area, state_->fill, zoom, frame ? frame->width : 0, frame ? frame->height : 0);
    serial = state_->serial;
    // Cleared under the same lock that copied the view, so a change marked during the conversion
    // is not lost.
    state_->viewChanged = false;
  }
  if (!frame) return;
  const bool ok = scaler_.Convert(frame, zoom, target.size(), state_->mirror, state_->flipVertical, spare_);
  av_frame_free(&frame);
  if (!ok) return;
  {
    std::lock_guard<std::mutex> lock(state_->mutex);
    if (state_->serial != serial && !state_->picture->data[0]) return;  // cleared meanwhile
    // The swap gives the old image's buffer back as the next spare.
    std::swap(state_->image, spare_);
    state_->imageTarget = target;
    state_->imageSerial = serial;
    state_->imageTaken = false;
  }
  // One repaint note at a time: no other goes out until RepaintDone clears the flag.
  if (!repaintPending_.exchange(true)) Emit(EngineNote::kRepaint);
}

}  // namespace playback
