#pragma once
// One device connection of the device control: connect, log in, keep alive,
// reconnect with a growing pause, and every request with its answer or its
// time-out. Runs on the control's I/O thread only; the transfer progress is
// the one thing read from other threads.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "components/blocks/DevAlarmInfo.h"
#include "components/blocks/MediaBlocks.h"
#include "components/devctrl/DevProto.h"
#include "components/devctrl/RecordProto.h"

namespace devctrl {

using Clock = std::chrono::steady_clock;

struct DevCtrlTimings {
  int connectTimeoutMs = 5000;
  int loginTimeoutMs = 5000;   // from connected to logged in
  int requestTimeoutMs = 10000;
  int keepAliveMs = 10000;     // a ping after this much silence
  int deadAfterMs = 30000;     // off line after this much silence
  int retryFirstMs = 1000;     // the pause before a reconnect doubles up to retryMaxMs
  int retryMaxMs = 30000;
  // The pause starts again from retryFirstMs only after a connection stayed
  // logged in this long: a device that drops after each login waits longer
  // and longer.
  int stableAfterMs = 60000;
};

// What a link reports; called on the I/O thread.
class LinkEvents {
 public:
  virtual ~LinkEvents() = default;
  virtual void LinkStatus(int id, int code, const std::string& text) = 0;
  virtual void LinkPtzAnswer(int id, int packed, const std::string& text) = 0;
  virtual void LinkAuxAnswer(int id, int packed, const std::string& xml) = 0;
  // A message the device sends on its own (sequence 0), not an answer.
  virtual void LinkAuxReport(int id, int packed, const std::string& xml) { LinkAuxAnswer(id, packed, xml); }
  virtual void LinkAlarm(int id, const DEV_ALARM_INFO& alarm, int channel) = 0;
  virtual void LinkMediaParam(int id, const std::string& xml, int kind) = 0;
  virtual void LinkTalkAudio(int id, std::string_view packet) = 0;
  // Replay media: the 20-byte header and the frame, with its information.
  virtual void LinkReplayMedia(int id, std::string_view data, const media::FrameInfo& info) = 0;
  virtual void LinkReplayState(int id, int state, int value) = 0;
  virtual void LinkReplayProgress(int id, int value) = 0;
  // A link addressed by serial number wants its address: the answer comes
  // back through DeviceLink::LookedUp on the I/O thread.
  virtual void LinkLookUp(int /*id*/, const std::string& /*serial*/) {}
  // While true, an on-line link handles no further frame: what it read waits
  // in its reader, the rest in its socket, and the wait is no silence to its
  // keep-alive.
  virtual bool LinkReadPaused() { return false; }
};

// What the answer of a record search (page and range) or a day map (channel
// and day) names, as the request gave it: the answer must name the same, and
// a failure reported for the request names it too.
using SearchEcho = std::vector<std::pair<std::string, std::string>>;

struct AudioFormat {
  int codec = 0;  // 0 G.711 µ-law, 1 AAC
  int sampleRate = 8000;
  int bitsPerSample = 16;
  int channels = 1;
};

class DeviceLink {
 public:
  // bySerial: address is the device's serial number, looked up (LinkLookUp)
  // before every connection attempt.
  DeviceLink(int id, std::string address, int port, const DevCtrlTimings& timings, LinkEvents& events,
             bool bySerial = false);
  ~DeviceLink();
  DeviceLink(const DeviceLink&) = delete;
  DeviceLink& operator=(const DeviceLink&) = delete;

  int Id() const { return id_; }
  int Fd() const { return fd_; }
  bool WantsWrite() const { return connecting_ || out_.size() > outPos_; }
  // Any thread.
  bool Online() const { return online_; }
  // Changes with every new socket, so a reused descriptor number is noticed.
  std::uint32_t SocketSerial() const { return serial_; }
  // The last reaction stopped at LinkReadPaused: the next OnIo(true, ..)
  // goes on with the frames read already.
  bool ReadPaused() const { return readPaused_; }

  void SetCredentials(const std::string& user, const std::string& password);
  void SetSync(bool enable, int maxDiffSeconds, int intervalSeconds);
  // Reacts to readiness of Fd().
  void OnIo(bool readable, bool writable);
  // Runs the timers; returns when it wants to run again.
  Clock::time_point Tick(Clock::time_point now);
  // Closes for good (removal): pending work fails quietly.
  void Shutdown();
  // The answer of a serial number's look-up: connects to address, or goes
  // off line with the reason and tries again later.
  void LookedUp(bool found, const std::string& address, const std::string& reason);

  int SendPtz(std::string text);
  int SendMessage(const std::string& type, int code, int flag, const std::string& xml);
  int RequestKeyFrame(int stream);
  // talk: start / stop; broadcast: the same with the broadcast's format.
  int StartTalk(bool broadcast, const AudioFormat& format);
  void StopTalk();
  bool TalkStarting() const { return talk_ == Talk::kStarting; }
  void SendAudio(std::string_view muLaw);
  // One ADTS frame of an AAC broadcast.
  void SendAacFrame(std::string_view adts);
  int StartUpload(int kind, int fileFd, std::uint64_t size);
  int StartDownload(int kind, const std::string& remotePath, const std::string& localPath);
  void StopDownload();
  int UploadProgress() const { return uploadProgress_; }
  int DownloadProgress() const { return downloadProgress_; }

  // Recordings kept on the device (protocol 2; DeviceLinkRecords.cpp).
  // The version the device named in its greeting (any thread).
  int Protocol() const { return protocol_; }
  bool Replaying() const { return replay_.seq != 0; }
  bool Transferring() const { return downloadFd_ >= 0 || export_.seq != 0; }
  // path: a camera file; otherwise the recorder's channel from startTime.
  int StartReplay(int channel, const std::string& path, long long startTime);
  int ControlReplay(int command, int argument, const std::string& timeText);
  int StartExport(int channel, long long from, long long to, const std::string& localPath);
  int StopExport();

 private:
  enum class State { kWaiting, kConnecting, kHello, kLogin, kOnline, kClosed };
  enum class Talk { kOff, kStarting, kOn };
  enum class Pending { kPtz, kMessage, kKeyFrame, kTimeGet, kTimeSet, kTalk, kTalkStop, kUploadBegin, kUploadEnd,
                       kDownload, kReplayStart, kReplayControl, kExportStart, kExportStop };
  struct Request {
    Pending kind;
    int code = 0;
    Clock::time_point deadline;
    SearchEcho echo;
  };

  void Connect(Clock::time_point now);
  void ConnectTo(const std::string& ip, Clock::time_point now);
  // Drops the connection: off-line status when it changes, retry later.
  void Fail(int code, const std::string& reason);
  void CloseSocket();
  void Send(std::uint8_t type, std::uint16_t channel, std::uint32_t seq, std::string_view body);
  std::uint32_t SendRequest(Pending kind, int code, std::uint8_t type, std::uint16_t channel, std::string_view body,
                            SearchEcho echo = {});
  void Flush();
  void ReadSome();
  // Handles the whole frames the reader holds; false when the link paused
  // or closed.
  bool HandleFrames();
  void Handle(const devproto::Frame& f);
  void HandleLogin(const devproto::Frame& f);
  void Answered(std::uint32_t seq, const devproto::Frame& f);
  void RequestFailed(std::uint32_t seq, const Request& r, const std::string& reason);
  void OnChannels(const devproto::Element& e);
  void OnAlarm(const devproto::Frame& f, const devproto::Element& e);
  void OnDownloadData(const devproto::Frame& f);
  void PumpUpload();
  void EndUpload(bool ok, const std::string& reason);
  void EndDownload(bool ok, const std::string& reason);
  // Progress 100 or -1, the log line, and the failure status.
  void TransferEnded(std::atomic<int>& progress, bool ok, const char* what, std::uint64_t bytes, int failStatus,
                     const std::string& reason);
  void CheckTime();
  // Recordings (DeviceLinkRecords.cpp).
  SearchEcho SearchKey(int code, const std::string& xml) const;
  static std::string DayMapKey(const SearchEcho& echo);
  // Whether a record search or day map answer may reach the sink; a failed
  // or malformed one's text is rewritten to give the reason and the request.
  bool CheckRecordAnswer(std::uint32_t seq, const Request& r, int& result, std::string& xml,
                         const std::string& deviceReason);
  void RecordRequestFailed(const Request& r, std::uint32_t seq, const std::string& reason);
  void RecordAnswered(std::uint32_t seq, const Request& r, int result, const std::optional<devproto::Element>& e);
  void OnRecordFrame(const devproto::Frame& f);
  void OnReplayData(const devproto::Frame& f);
  bool OnExportData(const devproto::Frame& f);
  void EndReplay(int value, const std::string& reason);
  void EndExport(bool ok, const std::string& reason);
  void RecordTimers(Clock::time_point now, Clock::time_point& next);
  void StopRecords(bool quiet);

  const int id_;
  const std::string address_;
  const int port_;
  const bool bySerial_;
  bool lookingUp_ = false;  // a serial's look-up is out
  const DevCtrlTimings timings_;
  LinkEvents& events_;
  std::string user_, password_;

  void SetState(State s) {
    state_ = s;
    online_ = s == State::kOnline;
  }

  State state_ = State::kWaiting;
  std::atomic<bool> online_{false};
  std::uint32_t serial_ = 0;
  int fd_ = -1;
  bool connecting_ = false;
  bool readPaused_ = false;
  bool everOnline_ = false;      // reported 4 since the last off-line report
  bool offlineReported_ = false;
  bool unreachable_ = false;     // the address cannot be used at all
  Clock::time_point stateDeadline_{};
  Clock::time_point retryAt_{};
  int retryMs_ = 0;
  // lastRx_: the last whole frame (bytes of an unfinished one are silence).
  Clock::time_point lastRx_{}, lastTx_{};
  Clock::time_point onlineSince_{};
  devproto::FrameReader reader_;
  std::string out_;
  std::size_t outPos_ = 0;
  std::uint32_t nextSeq_ = 1;
  std::map<std::uint32_t, Request> pending_;

  bool syncEnable_ = false;
  int syncMaxDiff_ = 10;
  int syncIntervalS_ = 60;
  Clock::time_point nextSync_{};

  Talk talk_ = Talk::kOff;
  bool talkBroadcast_ = false;
  std::uint16_t audioSeq_ = 0;
  std::uint32_t audioKey_ = 0;

  int uploadFd_ = -1;
  std::uint64_t uploadSize_ = 0, uploadSent_ = 0;
  bool uploadStreaming_ = false;
  std::atomic<int> uploadProgress_{0};

  int downloadFd_ = -1;
  std::uint32_t downloadSeq_ = 0;
  std::uint64_t downloadSize_ = 0, downloadGot_ = 0, downloadLimit_ = 0;
  std::string downloadTmp_, downloadFinal_;
  std::atomic<int> downloadProgress_{0};
  bool downloadRecord_ = false;      // a record file: progress and completion events
  int downloadReported_ = -1;        // the last percent reported
  Clock::time_point downloadLastRx_{};

  std::atomic<int> protocol_{1};
  // Every record search is answered (several may wait on one device: the
  // operator's and a parent node's), each by its own answer or failure.
  // A day map only fills its ruler row: of several for one channel and day,
  // only the newest is answered.
  std::map<std::string, std::uint32_t> dayMapSeq_;
  struct ReplayRun {
    std::uint32_t seq = 0;  // 0: none
    bool recorder = false;
    int channel = 0;
    bool paused = false;
    Clock::time_point lastData{};
    std::string frame;      // the frame being put together from its pieces
    std::uint32_t frameNumber = 0, frameTotal = 0;
    devproto::ReplayPiece head{};
  } replay_;
  struct ExportRun {
    std::uint32_t seq = 0;  // 0: none
    int channel = 0;
    int fd = -1;
    std::string tmp, final;
    std::uint64_t size = 0, got = 0;
    bool receiving = false;
    int reported = -1;
    Clock::time_point lastRx{};
  } export_;
};

}  // namespace devctrl
