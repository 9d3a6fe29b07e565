#pragma once
// The device control behind IDeviceControl: one I/O thread (epoll) carries
// every device link; events reach the sink on the UI thread as Qt queued
// calls, talk audio directly on the I/O thread.
//
// What waits for the UI thread is bounded: past kReportsWaiting alarms and
// reports the devices send on their own, the surplus is dropped (and
// counted in the log); past kStatesWaiting other events (states, answers,
// replay), the devices' frames wait in their sockets until the window has
// caught up, and that wait is no silence to their keep-alive.
//
// A device is one address and port: adding it again (a recorder's channel
// records) returns the same AuxPtzId and counts a reference; the link closes
// when the last reference is removed. AddDeviceEx also takes a device's serial
// number in place of its address: the cloud's look-up (p2p::SerialLookup)
// finds the address before each connection attempt, on a thread of its own
// (started with the first such device) so the I/O thread never waits on it.

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>

#include "components/devctrl/DeviceLink.h"
#include "components/devctrl/IDeviceControl.h"
#include "components/devctrl/TalkAudio.h"
#include "components/devctrl/TalkSource.h"

class QObject;

namespace devctrl {

struct DevCtrlOptions {
  DevCtrlTimings timings;
  // The talk and broadcast audio part; empty: TalkAudioHook's, if installed.
  std::shared_ptr<ITalkAudio> audio;
  // The talk and broadcast audio source, in place of the audio part's
  // microphone (tests).
  std::function<std::unique_ptr<ITalkSource>()> talkSource;
};

class DeviceControl final : public IDeviceControl, private LinkEvents {
 public:
  explicit DeviceControl(DevCtrlOptions options = {});
  ~DeviceControl() override;

  // Threads the control runs (for the benchmark's count), devices addressed
  // by serial number aside.
  static constexpr int kThreads = 1;
  // Events queued for the UI thread and not run yet, at most.
  static constexpr int kReportsWaiting = 256;
  static constexpr int kStatesWaiting = 1024;

  void Advise(IDeviceControlEvents* sink) override;
  int AddDevice(const char* address, int port, const char* user, const char* password) override;
  int AddDeviceEx(const char* address, unsigned short port, const char* user, const char* password) override;
  int RemoveDevice(int auxPtzId) override;
  int ReleaseAll() override;
  int SetSyncTime(int auxPtzId, int enable, int maxDiffSeconds, int intervalSeconds) override;
  int SendPtzCommand(int auxPtzId, const char* command) override;
  int RequestSpeak(int auxPtzId, int start) override;
  int RequestIFrame(int auxPtzId, int stream) override;
  int StartBroadcast(int codec, int sampleRate, int bitsPerSample, int channels) override;
  int AddBroadcastDevice(int auxPtzId) override;
  int StopBroadcast() override;
  int SendMessage(int auxPtzId, const char* type, int code, int flag, const char* xml) override;
  int UploadFile(int auxPtzId, int kind, const char* localPath) override;
  int DownloadFile(int auxPtzId, int kind, const char* remotePath, const char* localPath) override;
  int GetUploadProgress(int auxPtzId) override;
  int GetDownloadProgress(int auxPtzId) override;
  int StopDownload(int auxPtzId) override;
  int StartFileReplay(int auxPtzId, const char* remotePath) override;
  int ControlFileReplay(int auxPtzId, int command, int argument) override;
  unsigned int GetReplayContext(int auxPtzId) override;
  unsigned int CheckReplayReady(int auxPtzId) override;
  int StartNVRReplay(int auxPtzId, int channel, const char* startTime) override;
  int ControlNVRReplay(int auxPtzId, int channel, int command, int argument, const char* timeText) override;
  int StartNVRExport(int auxPtzId, int channel, const char* startTime, const char* endTime,
                     const char* mp4Path) override;
  int StopNVRExport(int auxPtzId, int channel) override;

 private:
  struct Relay {
    std::mutex mutex;
    QObject* target = nullptr;
  };
  struct Entry {
    std::shared_ptr<DeviceLink> link;
    std::string key;
    int refs = 0;
  };
  using Task = std::function<void()>;
  enum class Kind { kState, kReport };
  // A device's dropped reports since the count was last logged.
  struct Drops {
    Clock::time_point since;
    std::uint64_t count = 0;
  };

  int Add(const std::string& address, int port, const char* user, const char* password, bool bySerial);

  // LinkEvents (I/O thread).
  void LinkStatus(int id, int code, const std::string& text) override;
  void LinkPtzAnswer(int id, int packed, const std::string& text) override;
  void LinkAuxAnswer(int id, int packed, const std::string& xml) override;
  void LinkAuxReport(int id, int packed, const std::string& xml) override;
  void LinkAlarm(int id, const DEV_ALARM_INFO& alarm, int channel) override;
  void LinkMediaParam(int id, const std::string& xml, int kind) override;
  void LinkTalkAudio(int id, std::string_view packet) override;
  void LinkReplayMedia(int id, std::string_view data, const media::FrameInfo& info) override;
  void LinkReplayState(int id, int state, int value) override;
  void LinkReplayProgress(int id, int value) override;
  void LinkLookUp(int id, const std::string& serial) override;
  bool LinkReadPaused() override;
  // The look-up thread: asks the cloud for the queued serials in turn.
  void LookUpLoop();
  void StopLookUps();

  // Queues fn for the I/O thread; wait: return once it ran (unless called on
  // the I/O thread itself, where it runs later).
  void RunOnIo(Task fn, bool wait);
  // fn runs on the I/O thread with the link of id, if it exists.
  int WithLink(int id, std::function<int(DeviceLink&)> fn, bool wait = false);
  std::shared_ptr<DeviceLink> Find(int id);
  // Queues call for the sink on the UI thread; false when a report found no
  // room and was dropped.
  bool Post(int id, Kind kind, std::function<void(IDeviceControlEvents&)> call);
  bool RoomForReport(int id);
  // Logs the count of device id's dropped reports, if any, and forgets it.
  void EndDrops(int id);
  // The links that paused for the window read on once it has room, the one
  // paused first first; whether any did.
  bool ResumeReads();
  void IoLoop();
  void Watch(DeviceLink& link);
  void PumpAudio();
  void UpdateMicrophone();
  // The sink, unless the device was removed (for the I/O thread's direct calls).
  IDeviceControlEvents* DirectSink(int id);

  const DevCtrlOptions options_;
  std::unique_ptr<QObject> context_;
  std::shared_ptr<Relay> relay_;
  std::shared_ptr<ITalkAudio> audio_;  // may be empty: silence, no AAC
  std::shared_ptr<ITalkSource> mic_;   // never empty

  std::mutex mutex_;  // the tables below and the sink
  std::map<int, Entry> byId_;
  std::map<std::string, int> byKey_;
  int nextId_ = 1;
  IDeviceControlEvents* sink_ = nullptr;

  std::mutex taskMu_;
  std::condition_variable taskCv_;
  std::deque<Task> tasks_;
  std::uint64_t tasksQueued_ = 0, tasksDone_ = 0;

  // I/O thread only.
  std::deque<Task> ioTasks_;  // the tasks it runs now, taken from tasks_
  std::map<int, std::shared_ptr<DeviceLink>> ioLinks_;
  struct Watched {
    int fd;
    std::uint32_t serial;
    std::uint32_t events;
  };
  std::map<int, Watched> watched_;
  std::set<int> talkers_;
  std::set<int> broadcast_;
  bool broadcasting_ = false;
  AudioFormat broadcastFormat_;
  std::shared_ptr<ITalkEncoder> broadcastAac_;  // set for an AAC broadcast
  bool micOn_ = false;
  std::map<int, Drops> drops_;
  std::deque<int> paused_;  // links whose reading waits for the window

  // Serial numbers waiting for the look-up thread, by AuxPtzId.
  std::mutex lookUpMu_;
  std::condition_variable lookUpCv_;
  std::deque<std::pair<int, std::string>> lookUps_;
  bool lookUpStop_ = false;
  std::thread lookUpThread_;

  int epoll_ = -1;
  int wake_ = -1;
  std::atomic<bool> stop_{false};
  std::thread thread_;
  std::atomic<std::thread::id> ioThreadId_{};

  // Counted up on the I/O thread, down on the UI thread when they run.
  std::atomic<int> reportsWaiting_{0}, statesWaiting_{0};
};

}  // namespace devctrl
