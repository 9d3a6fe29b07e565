#pragma once
// The player's decode thread: reads a record file or takes the fed frames,
// decodes them, keeps the pace of their time stamps at the chosen speed and
// converts the picture to the painted size for the window (the render's
// RenderState / PictureScaler pair); the sound goes to an AudioOutput.
//
// Every call but the constructor, the destructor and the Notify callback is
// a command queued to the thread and returns at once. What the thread has to
// tell (opened, ended, an error, a new picture to paint, the sound's format)
// goes to the Notify callback on the thread; the owner relays it to its UI
// thread. Each note carries the session it belongs to, so that notes of a
// session that was stopped can be told apart.

#include <QImage>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "components/blocks/MediaBlocks.h"
#include "components/playback/FedInput.h"
#include "components/playback/MediaFile.h"
#include "components/playback/MediaDecoder.h"
#include "components/render/AudioOut.h"
#include "components/render/PictureScaler.h"
#include "components/render/RenderState.h"

namespace playback {

struct EngineNote {
  enum Kind {
    kOpened,       // a: length in seconds, b: 1 with sound
    kEnded,        // the file played to its end
    kError,        // a: kErr*, b: 1 when it ended the session; text: what went wrong (logged)
    kRepaint,      // a new picture waits to be painted
    kSoundFormat,  // a: sample rate, b: channels (0: no sound)
    kStopped,      // the thread left the session (stop acknowledged)
    kSnapshot,     // a: 0 written, else failed; text: the file
  };
  enum Error { kErrOpen = 1, kErrNotRecordFile = 2, kErrDecode = 3, kErrDescription = 4 };
  Kind kind;
  int session = 0;
  int a = 0, b = 0;
  std::string text;
};

// What the player tells about each picture it shows (tests, benchmarks).
struct ShownPicture {
  double timeMs;
  bool key;
};

class PlayEngine {
 public:
  using Notify = std::function<void(const EngineNote&)>;
  using Observer = std::function<void(const ShownPicture&)>;

  PlayEngine(std::shared_ptr<render::RenderState> state, render::AudioOutput* sound, Notify notify);
  ~PlayEngine();
  PlayEngine(const PlayEngine&) = delete;
  PlayEngine& operator=(const PlayEngine&) = delete;

  FedInput& Fed() { return fed_; }

  // Opens the file held: nothing is shown until Start(), so that commands
  // given with the open (a step, a pause, a seek) apply before the first
  // picture, however late the decode thread or the caller runs.
  void OpenFile(int session, const std::string& path);
  void Start();
  // Starts playing fed frames with these descriptions (either may be absent).
  void StartFed(int session, std::optional<media::VideoParams> video, std::optional<media::AudioParams> audio);
  // New descriptions while fed media plays.
  void SetFedParams(std::optional<media::VideoParams> video, std::optional<media::AudioParams> audio);
  void Stop(int session);
  void Pause(bool paused);
  void Step();
  void SetSpeed(double speed);  // 1/32 .. 32
  // File: the key picture at or before the second. Fed: the next picture
  // shown is at that second.
  void Seek(int second);
  // Fed: the source jumps (a seek sent to it); what is decoded and waits is
  // forgotten, and while paused the first picture from the new place shows.
  void FedJump();
  void Previous();
  void Next();
  void Snapshot(const std::string& path);

  // Waits (bounded) until the thread has acknowledged Stop(session).
  bool WaitStopped(int session, std::chrono::milliseconds bound);

  // Read from any thread.
  int PositionSeconds() const { return positionSec_; }
  bool PositionKnown() const { return positionKnown_; }
  bool VideoReady() const { return videoReady_; }
  bool AudioReady() const { return audioReady_; }
  std::uint64_t PicturesShown() const { return picturesShown_; }
  double LastPictureMs() const { return lastPictureMs_; }
  std::uint64_t BrokenFrames() const { return brokenFrames_; }
  // A picture more than this late makes a fast file play skip to the next
  // key picture, so that it never falls behind.
  static constexpr double kBehindMs = 400;
  std::uint64_t SkippedPictures() const { return skippedPictures_; }
  // Taken at the next start; called on the decode thread.
  void SetObserver(Observer observer);
  // The owner painted after a kRepaint note: the next one may come.
  void RepaintDone() { repaintPending_ = false; }

 private:
  enum class Mode { None, File, Fed };
  struct Command {
    enum Kind { kOpen, kStart, kFed, kFedParams, kStop, kPause, kStep, kSpeed, kSeek, kFedJump, kPrev, kNext, kSnapshot };
    explicit Command(Kind k) : kind(k) {}
    Kind kind;
    int session = 0;
    std::string text;
    double value = 0;
    std::optional<media::VideoParams> video;
    std::optional<media::AudioParams> audio;
  };
  struct Unit {
    bool video = false;
    bool key = false;
    double timeMs = 0;
    const std::uint8_t* data = nullptr;  // into owned or the file's buffer
    std::size_t size = 0;
    std::vector<std::uint8_t> owned;
  };
  using Clock = std::chrono::steady_clock;

  void Post(Command c);
  void Run();
  void Apply(Command& c);
  bool Runnable() const;  // mutex_ held
  void Work(std::unique_lock<std::mutex>& lock);
  bool Fetch();  // fills pending_; false at the end or with nothing fed
  void Show(AVFrame* picture, double timeMs);
  void ConvertForWindow();
  void PlaySound(const Unit& u);
  void EndSession();
  void OpenDecoders(const media::VideoParams* video, const media::AudioParams* audio);
  void AfterJump();
  void Emit(EngineNote::Kind kind, int a = 0, int b = 0, std::string text = {});
  void CountBroken();

  std::shared_ptr<render::RenderState> state_;
  render::AudioOutput* sound_;
  Notify notify_;

  std::thread thread_;
  mutable std::mutex mutex_;
  std::condition_variable cv_;
  std::deque<Command> commands_;
  bool quit_ = false;
  bool convertWanted_ = false;
  int stoppedSession_ = 0;  // guarded by mutex_
  std::condition_variable stoppedCv_;
  Observer observer_;       // guarded by mutex_ for setting

  // Decode thread only.
  Mode mode_ = Mode::None;
  int session_ = 0;
  bool paused_ = false;
  int stepPending_ = 0;
  bool held_ = false;  // an opened file waits for Start()
  bool ended_ = false;
  double speed_ = 1;
  bool anchored_ = false;
  Clock::time_point anchorWall_;
  double anchorMs_ = 0;
  std::optional<int> fedPositionAt_;  // fed: the second the next picture is at
  double fedPositionOffset_ = 0;      // fed: seconds added to the time stamps
  bool havePending_ = false;
  Unit pending_;
  bool skipToKey_ = false;            // fast file play fell behind
  int failedInRow_ = 0;
  bool decodeErrorTold_ = false;
  std::unique_ptr<MediaFile> file_;  // the file being played, none in fed mode
  MediaDecoder decoder_;
  FedInput fed_;
  render::PictureScaler scaler_;
  QImage spare_;
  std::vector<std::uint8_t> pcm_;
  Observer observerCopy_;

  std::atomic<int> positionSec_{0};
  std::atomic<bool> positionKnown_{false};
  std::atomic<bool> videoReady_{false}, audioReady_{false};
  std::atomic<std::uint64_t> picturesShown_{0};
  std::atomic<double> lastPictureMs_{-1};
  std::atomic<std::uint64_t> brokenFrames_{0};
  std::atomic<std::uint64_t> skippedPictures_{0};
  std::atomic<bool> repaintPending_{false};
  std::atomic<bool> soundOn_{false};
};

}  // namespace playback
