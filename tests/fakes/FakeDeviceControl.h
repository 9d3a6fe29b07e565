#pragma once
// Recording device control. Channels get AuxPtzIds 1, 2, ...; events a test
// injects reach the sink on the UI thread (MediaDataRecv and MediaParamRecv
// on the thread that injects them, as the real control raises them on its
// own thread), and events of a removed channel are dropped.

#include <atomic>
#include <mutex>
#include <set>
#include <shared_mutex>
#include <string>
#include <vector>

#include "components/devctrl/IDeviceControl.h"
#include "fakes/CallLog.h"
#include "fakes/UiPoster.h"

namespace fakes {

class FakeDeviceControl final : public IDeviceControl {
 public:
  CallLog log;

  bool HasDevice(int auxPtzId) const;
  // While set, AddDevice and AddDeviceEx refuse (return -1), as for a device
  // that cannot be logged in to.
  void RefuseAdds(bool refuse) { refuseAdds_ = refuse; }

  void InjectStatus(int auxPtzId, int code, const std::string& text = {});
  void InjectPtzResponse(int auxPtzId, int packed, const std::string& text);
  void InjectAuxResponse(int auxPtzId, int packed, const std::string& xml);
  void InjectAlarm(int auxPtzId, const DEV_ALARM_INFO& alarm, int channel = 0);
  void InjectReplayState(int auxPtzId, int state, int value = 0);
  void InjectReplayProgress(int auxPtzId, int seconds);
  // Run MediaParamRecv / MediaDataRecv on the calling thread (the control's
  // thread); false when no sink or no such channel.
  bool InjectMediaParam(int auxPtzId, const std::string& xml, int kind);
  bool InjectMediaData(int auxPtzId, const std::vector<unsigned char>& data,
                       const media::FrameInfo& info, int kind);

  void Advise(IDeviceControlEvents* sink) override;
  int AddDevice(const char* address, int port, const char* user, const char* password) override;
  int AddDeviceEx(const char* address, unsigned short port, const char* user,
                  const char* password) override;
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
  int ControlNVRReplay(int auxPtzId, int channel, int command, int argument,
                       const char* timeText) override;
  int StartNVRExport(int auxPtzId, int channel, const char* startTime, const char* endTime,
                     const char* mp4Path) override;
  int StopNVRExport(int auxPtzId, int channel) override;

 private:
  template <class F>
  void Deliver(int auxPtzId, F f);
  // Calls the sink at once on this thread, as the real control raises media
  // on its own thread; false when the device or the sink is gone.
  template <class F>
  bool DeliverMedia(int auxPtzId, F f);
  int NewDevice();
  // Waits until no MediaDataRecv runs (the stop calls' contract).
  void WaitMediaIdle();

  mutable std::mutex mutex_;
  std::shared_mutex mediaGate_;  // shared while MediaDataRecv runs
  IDeviceControlEvents* sink_ = nullptr;
  int nextId_ = 1;
  std::atomic<bool> refuseAdds_{false};
  std::set<int> devices_;
  UiPoster poster_;
};

}  // namespace fakes
