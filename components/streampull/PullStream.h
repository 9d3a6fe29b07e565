#pragma once
// One pulled stream: its own thread opens the address with libavformat,
// assembles pictures, fills the media description, feeds the readers'
// bounded queues, and reconnects by itself with a growing pause when the
// stream is lost. Every blocking FFmpeg call is bounded by a deadline and
// by the stop flag (interrupt callback), so a stop returns at once.
//
// Once the stream is described and a reader waits for frames, the thread
// lends the open session to the readers: a reader with nothing to read reads
// the network itself, in WaitForFrame, and so gets its picture on its own
// thread, without a hand-over between threads for every picture. The thread
// takes the session back when it is lost (to reconnect), when the stream
// stops, or when no reader has come to read for kTakeBackMs (a reader busy
// elsewhere must not leave the connection unread; the LendWatch looks).

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "components/blocks/MediaBlocks.h"
#include "components/streampull/Bitstream.h"
#include "components/streampull/FrameQueue.h"
#include "components/streampull/LendWatch.h"
#include "components/streampull/P2pBridge.h"
#include "components/streampull/StreamAddress.h"

struct AVFormatContext;
struct AVPacket;
struct AVStream;

namespace streampull {

struct PullTimings {
  int openTimeoutMs = 8000;       // connect, DESCRIBE, SETUP
  int firstFrameTimeoutMs = 8000; // PLAY until the first key frame
  int readTimeoutMs = 6000;       // no packet for this long = lost
  int firstRetryPauseMs = 500;    // pause before the first reconnect
  int maxRetryPauseMs = 16000;    // the pause doubles up to this
};

class PullStream : public std::enable_shared_from_this<PullStream>, private LendWatch::Watched {
 public:
  enum class EventKind { Status, Description };
  // text: the device's answer for kStreamStatusPtzAnswer, else empty.
  using EventFn = std::function<void(int streamId, EventKind kind, int status,
                                     const media::MediaDescription& desc, const std::string& text)>;

  PullStream(int id, StreamTarget target, int transport, PullTimings timings, EventFn events);
  ~PullStream();

  void Start();
  void RequestStop();
  // Waits at most timeoutMs for the thread; true when it ended. A thread that
  // does not end in time is left to end by itself (it owns a reference).
  bool Join(int timeoutMs);

  int RegisterReader(int readerId);
  int UnregisterReader(int readerId);
  // 0 = one frame copied; negative = none (see StreamPuller).
  int Read(bool video, int readerId, unsigned char* buffer, int* len, unsigned char* info, int* infoLen);
  // See IStreamPull::WaitForFrame and IStreamPull::StopWaiting.
  int WaitForFrame(int readerId, int timeoutMs);
  int StopWaiting(int readerId);
  // A PTZ text for the device of a relayed (P2P) stream: 0 when it was sent.
  int SendPtz(const std::string& text);

  int Id() const { return id_; }

 private:
  struct Reader {
    FrameQueue video{250, 32u << 20, true};
    FrameQueue audio{500, 2u << 20, false};
    bool stopped = false;  // StopWaiting: its waits return at once
  };
  // Who reads the open session: the stream's thread, nobody (lent to the
  // readers, none reading now) or a reader inside WaitForFrame.
  enum class Driver { Thread, Lent, Reader };
  static constexpr std::int64_t kTakeBackMs = 500;

  void Run();
  bool Session();  // true when the stream was on line during the session
  bool ReadPacket();  // one packet of the open session; false when it is over
  bool LendToReaders();  // false when the session is over
  bool LentTooLongUnread() const;  // under mutex_
  int LookAtLentSession() override;
  // On a reader's thread; false when the session is over.
  bool ReadForReader(std::chrono::steady_clock::time_point until);
  // The address this session opens: the target's, the relayed stream's
  // local end (opening the relay), or the looked-up address of a serial.
  // False when there is none now.
  bool SessionUrl(std::string& url);
  void CloseBridge();
  bool OpenInput(AVFormatContext** ctx, const std::string& url);
  void SetupStreams(AVFormatContext* ctx);
  void OnVideoUnit(AccessUnitAssembler::Unit&& unit);
  void OnAudio(const std::uint8_t* data, size_t size, double timeMs);
  bool Describe(const std::uint8_t* keyFrame, size_t size);
  // Makes `frame` hold the packet being read, whose bytes `bytes` are;
  // false when it cannot (the caller copies them instead).
  bool HoldPacket(Frame& frame, const std::uint8_t* bytes, size_t size);
  void Deliver(FramePtr frame, bool video);
  void PostStatus(int status, const std::string& text = std::string());
  void Pause(int ms);
  void SetDeadline(int ms);
  void SetDeadlineAt(std::int64_t atMs);
  static int Interrupt(void* opaque);

  const int id_;
  const StreamTarget target_;
  const int transport_;
  const PullTimings timings_;
  const EventFn events_;

  std::thread thread_;
  std::atomic<bool> stop_{false};
  std::atomic<std::int64_t> deadlineMs_{0};
  std::mutex waitMutex_;
  std::condition_variable waitCv_;
  bool finished_ = false;  // guarded by waitMutex_

  // Owned by whoever drives the session: the stream's thread, or a reader
  // while the session is lent to it.
  VideoCodec videoCodec_ = VideoCodec::None;
  media::AudioCodec audioKind_ = media::AudioCodec::None;
  std::vector<std::uint8_t> codecData_;
  std::vector<std::uint8_t> audioConfig_;
  int audioRate_ = 0;
  int audioChannels_ = 0;
  int sdpFrameRate_ = 0;
  int sdpBitRate_ = 0;
  int videoIndex_ = -1;
  int audioIndex_ = -1;
  AccessUnitAssembler assembler_;
  bool described_ = false;
  bool online_ = false;
  int describeFailures_ = 0;
  int openFailures_ = 0;
  bool notFound_ = false;  // the last open was refused: the device has no such stream
  bool splitLogged_ = false;
  // The open session, used by whoever drives it (see Driver).
  AVFormatContext* ctx_ = nullptr;
  AVPacket* pkt_ = nullptr;
  std::int64_t lastArrivalMs_ = 0;
  bool woke_ = false;        // the last packet woke the readers
  bool sessionCut_ = false;  // a reader's StopWaiting cut the session's read
  std::atomic<bool> deadlinePassed_{false};  // the interrupt ended a call for the deadline
  media::MediaDescription desc_{};

  // Shared with the readers.
  std::mutex mutex_;
  FrameQueue keyCache_{250, 32u << 20, true};  // frames since the last key frame
  std::map<int, Reader> readers_;
  std::condition_variable dataCv_;  // a frame was queued, the session lent, a reader left, or stop
  std::condition_variable lendCv_;  // the lent session is over, the readers left, or stop
  Driver driver_ = Driver::Thread;
  std::atomic<bool> lendAsked_{false};  // a reader waits to read the session
  bool sessionLost_ = false;            // a reader's read ended the session
  std::int64_t lentIdleSinceMs_ = 0;    // the last reader's read ended
  int drivingReader_ = 0;               // the reader reading while driver_ is Reader
  std::atomic<bool> cutRead_{false};    // StopWaiting of the reading reader
  std::atomic<bool> relayEnded_{false};  // the P2P relay ended the session's control link
  double lastVideoMs_ = -1e9;       // arrival of the last picture
  static constexpr double kSoundAloneMs = 100;  // no picture for this long: sound wakes the reader
  static constexpr size_t kSoundWakeCount = 4;  // sound packets waiting that wake the reader
  bool oversizeLogged_ = false;

  // The control link of the session's relay (P2P streams); SendPtz uses it
  // from other threads.
  std::mutex bridgeMutex_;
  std::shared_ptr<P2pBridge> bridge_;
  bool relayFailureLogged_ = false;
};

}  // namespace streampull
