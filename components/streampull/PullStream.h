#pragma once
// One pulled stream: its own thread opens the address with libavformat,
// assembles pictures, fills the media description, feeds the readers'
// bounded queues, and reconnects by itself with a growing pause when the
// stream is lost. Every blocking FFmpeg call is bounded by a deadline and
// by the stop flag (interrupt callback), so a stop returns at once.

#include <atomic>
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
#include "components/streampull/StreamAddress.h"

struct AVFormatContext;
struct AVStream;

namespace streampull {

struct PullTimings {
  int openTimeoutMs = 8000;       // connect, DESCRIBE, SETUP
  int firstFrameTimeoutMs = 8000; // PLAY until the first key frame
  int readTimeoutMs = 6000;       // no packet for this long = lost
  int firstRetryPauseMs = 500;    // pause before the first reconnect
  int maxRetryPauseMs = 16000;    // the pause doubles up to this
};

class PullStream : public std::enable_shared_from_this<PullStream> {
 public:
  enum class EventKind { Status, Description };
  using EventFn = std::function<void(int streamId, EventKind kind, int status,
                                     const media::MediaDescription& desc)>;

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
  // See IStreamPull::WaitForFrame.
  int WaitForFrame(int readerId, int timeoutMs);

  int Id() const { return id_; }

 private:
  struct Reader {
    FrameQueue video{250, 32u << 20, true};
    FrameQueue audio{500, 2u << 20, false};
  };

  void Run();
  bool Session();  // true when the stream was on line during the session
  bool OpenInput(AVFormatContext** ctx);
  void SetupStreams(AVFormatContext* ctx);
  void OnVideoUnit(AccessUnitAssembler::Unit&& unit);
  void OnAudio(const std::uint8_t* data, size_t size, double timeMs);
  bool Describe(const std::vector<std::uint8_t>& keyFrame);
  void Deliver(FramePtr frame, bool video);
  void PostStatus(int status);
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

  // Owned by the stream's thread.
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
  std::atomic<bool> deadlinePassed_{false};  // the interrupt ended a call for the deadline
  media::MediaDescription desc_{};

  // Shared with the readers.
  std::mutex mutex_;
  FrameQueue keyCache_{250, 32u << 20, true};  // frames since the last key frame
  std::map<int, Reader> readers_;
  std::condition_variable dataCv_;  // a frame was queued, a reader left, or stop
  double lastVideoMs_ = -1e9;       // arrival of the last picture
  static constexpr double kSoundAloneMs = 100;  // no picture for this long: sound wakes the reader
  static constexpr size_t kSoundWakeCount = 4;  // sound packets waiting that wake the reader
  bool oversizeLogged_ = false;
};

}  // namespace streampull
