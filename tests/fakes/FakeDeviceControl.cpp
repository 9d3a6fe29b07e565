/*
 * Plays the device control for tests: calls from the program are logged and answered, and events
 * injected by a test travel the other way to the advised sink. Status, response, alarm and replay
 * events go through the poster and look up the device and sink when they run; media events run at
 * once under a shared hold of mediaGate_. Calls that end media first change the state under
 * mutex_, where they have any to change, and then wait on the gate, so no callback still uses the
 * old sink or device once they return.
 */
#include "fakes/FakeDeviceControl.h"

namespace fakes {

namespace {
// Set while this thread runs MediaDataRecv or MediaParamRecv: a stop made
// from inside the callback must not wait for itself.
thread_local int t_inMediaData = 0;
}  // namespace

bool FakeDeviceControl::HasDevice(int auxPtzId) const {
  std::lock_guard<std::mutex> lock(mutex_);
  return devices_.count(auxPtzId) != 0;
}

// Queues one event. Device and sink are looked up when the posted task runs, not when the test
// injects, so an Advise or RemoveDevice made in between takes effect. The task keeps its own copy
// of f, because the injecting call has long returned by then.
template <class F>
void FakeDeviceControl::Deliver(int auxPtzId, F f) {
  poster_.Post([this, auxPtzId, f] {
    IDeviceControlEvents* sink;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (!devices_.count(auxPtzId)) return;  // removed while queued
      sink = sink_;
    }
    // Called after mutex_ is released: the handler may call back into methods such as RemoveDevice
    // or HasDevice, which take the same non-recursive mutex.
    if (sink) f(sink);
  });
}

// The lambda captures by value, as in the other queued injections, since text must outlive this
// call.
void FakeDeviceControl::InjectStatus(int id, int code, const std::string& text) {
  Deliver(id, [=](IDeviceControlEvents* s) { s->StatusEvent(id, code, text); });
}
void FakeDeviceControl::InjectPtzResponse(int id, int packed, const std::string& text) {
  Deliver(id, [=](IDeviceControlEvents* s) { s->PTZResponse(id, packed, text); });
}
void FakeDeviceControl::InjectAuxResponse(int id, int packed, const std::string& xml) {
  Deliver(id, [=](IDeviceControlEvents* s) { s->AUXResponse(id, packed, xml); });
}
void FakeDeviceControl::InjectAlarm(int id, const DEV_ALARM_INFO& alarm, int channel) {
  Deliver(id, [=](IDeviceControlEvents* s) { s->AlarmEvent(id, alarm, channel); });
}
void FakeDeviceControl::InjectReplayState(int id, int state, int value) {
  Deliver(id, [=](IDeviceControlEvents* s) { s->ReplayStateChange(id, state, value); });
}
void FakeDeviceControl::InjectReplayProgress(int id, int seconds) {
  Deliver(id, [=](IDeviceControlEvents* s) { s->ReplayProgress(id, seconds); });
}

// The gate is taken before the sink is read. A stop that clears the sink therefore either waits
// for this callback to finish or has cleared it early enough for this lookup to see null. Taking
// the gate after the lookup would leave a gap in which the stop returns while the old sink is
// about to be called. Several threads may deliver at once, as each holds the gate shared.
template <class F>
bool FakeDeviceControl::DeliverMedia(int id, F f) {
  std::shared_lock<std::shared_mutex> running(mediaGate_);
  IDeviceControlEvents* sink;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!devices_.count(id)) return false;
    sink = sink_;
  }
  if (!sink) return false;
  // Marks this thread so that WaitMediaIdle returns at once when f itself makes a stop call;
  // mutex_ is already free here, so such calls can take it.
  ++t_inMediaData;
  f(sink);
  --t_inMediaData;
  return true;
}

// Capturing by reference is enough here, unlike in the queued injections, because DeliverMedia
// runs the lambda before it returns. The sink gets a pointer into data, which is valid only during
// the callback.
bool FakeDeviceControl::InjectMediaData(int id, const std::vector<unsigned char>& data,
                                        const media::FrameInfo& info, int kind) {
  return DeliverMedia(id, [&](IDeviceControlEvents* s) {
    s->MediaDataRecv(id, data.data(), static_cast<int>(data.size()), info, kind);
  });
}

bool FakeDeviceControl::InjectMediaParam(int id, const std::string& xml, int kind) {
  return DeliverMedia(id, [&](IDeviceControlEvents* s) { s->MediaParamRecv(id, xml, kind); });
}

void FakeDeviceControl::WaitMediaIdle() {
  // Taking the gate exclusively waits for every running media callback; the
  // fake's own lock is not held meanwhile.
  if (t_inMediaData) return;
  // Held only until the end of the function: gaining it once proves that the callbacks running
  // before have ended. Later callbacks may start again, so callers that must prevent them change
  // sink_ or devices_ first.
  std::unique_lock<std::shared_mutex> idle(mediaGate_);
}

// Only clearing the sink waits. Replacing one sink by another returns at once, and a media
// callback may then still be running on the previous one.
void FakeDeviceControl::Advise(IDeviceControlEvents* sink) {
  log.Add("Advise", sink ? "sink" : "null");
  {
    std::lock_guard<std::mutex> lock(mutex_);
    sink_ = sink;
  }
  if (!sink) WaitMediaIdle();
}

// Ids count up and are not reused, even after RemoveDevice or ReleaseAll, so an event queued for a
// removed device cannot reach a later one. Adding, removing and adding again gives ids 1 and then
// 2.
int FakeDeviceControl::NewDevice() {
  std::lock_guard<std::mutex> lock(mutex_);
  int id = nextId_++;
  devices_.insert(id);
  return id;
}

// A refused add is still logged but uses up no id: with one device added, a refusal returns -1 and
// the next accepted add returns 2.
int FakeDeviceControl::AddDevice(const char* address, int port, const char* user,
                                 const char* password) {
  log.Add("AddDevice", address, port, user, password);
  return refuseAdds_ ? -1 : NewDevice();
}

int FakeDeviceControl::AddDeviceEx(const char* address, unsigned short port, const char* user,
                                   const char* password) {
  log.Add("AddDeviceEx", address, port, user, password);
  return refuseAdds_ ? -1 : NewDevice();
}

// The erase comes before the wait so that new deliveries already fail their lookup. The inner
// block frees mutex_ first, because a delivery holding the gate needs that mutex to go on, and
// waiting with it held would deadlock. An unknown id also gives 0.
int FakeDeviceControl::RemoveDevice(int id) {
  log.Add("RemoveDevice", id);
  {
    std::lock_guard<std::mutex> lock(mutex_);
    devices_.erase(id);
  }
  WaitMediaIdle();
  return 0;
}

// Empties the device set in the same order as RemoveDevice, but keeps the sink and the id counter.
int FakeDeviceControl::ReleaseAll() {
  log.Add("ReleaseAll");
  {
    std::lock_guard<std::mutex> lock(mutex_);
    devices_.clear();
  }
  WaitMediaIdle();
  return 0;
}

int FakeDeviceControl::SetSyncTime(int id, int enable, int maxDiff, int interval) {
  log.Add("SetSyncTime", id, enable, maxDiff, interval);
  return 0;
}

// Returns 0 unless the test set an answer under this method's name; the other calls that read
// log.Answer work alike, with their own fallback.
int FakeDeviceControl::SendPtzCommand(int id, const char* command) {
  log.Add("SendPtzCommand", id, command);
  return static_cast<int>(log.Answer("SendPtzCommand", 0));
}

// Only ending speech (start 0) waits for running media callbacks; starting it returns without
// waiting.
int FakeDeviceControl::RequestSpeak(int id, int start) {
  log.Add("RequestSpeak", id, start);
  if (!start) WaitMediaIdle();
  return static_cast<int>(log.Answer("RequestSpeak", 0));
}

int FakeDeviceControl::RequestIFrame(int id, int stream) {
  log.Add("RequestIFrame", id, stream);
  return 0;
}

int FakeDeviceControl::StartBroadcast(int codec, int rate, int bits, int channels) {
  log.Add("StartBroadcast", codec, rate, bits, channels);
  return static_cast<int>(log.Answer("StartBroadcast", 0));
}

int FakeDeviceControl::AddBroadcastDevice(int id) {
  log.Add("AddBroadcastDevice", id);
  return 0;
}

int FakeDeviceControl::StopBroadcast() {
  log.Add("StopBroadcast");
  WaitMediaIdle();
  return 0;
}

int FakeDeviceControl::SendMessage(int id, const char* type, int code, int flag, const char* xml) {
  log.Add("SendMessage", id, type, code, flag, xml);
  return static_cast<int>(log.Answer("SendMessage", 0));
}

int FakeDeviceControl::UploadFile(int id, int kind, const char* localPath) {
  log.Add("UploadFile", id, kind, localPath);
  return static_cast<int>(log.Answer("UploadFile", 0));
}

int FakeDeviceControl::DownloadFile(int id, int kind, const char* remotePath,
                                    const char* localPath) {
  log.Add("DownloadFile", id, kind, remotePath, localPath);
  return static_cast<int>(log.Answer("DownloadFile", 0));
}

int FakeDeviceControl::GetUploadProgress(int id) {
  log.Add("GetUploadProgress", id);
  return static_cast<int>(log.Answer("GetUploadProgress", 0));
}

int FakeDeviceControl::GetDownloadProgress(int id) {
  log.Add("GetDownloadProgress", id);
  return static_cast<int>(log.Answer("GetDownloadProgress", 0));
}

int FakeDeviceControl::StopDownload(int id) {
  log.Add("StopDownload", id);
  return 0;
}

int FakeDeviceControl::StartFileReplay(int id, const char* remotePath) {
  log.Add("StartFileReplay", id, remotePath);
  return static_cast<int>(log.Answer("StartFileReplay", 0));
}

// The stop command is the one that waits for media callbacks; other commands are just logged.
// Neither the device id nor the command is checked.
int FakeDeviceControl::ControlFileReplay(int id, int command, int argument) {
  log.Add("ControlFileReplay", id, command, argument);
  if (command == kReplayCommandStop) WaitMediaIdle();
  return 0;
}

unsigned int FakeDeviceControl::GetReplayContext(int id) {
  log.Add("GetReplayContext", id);
  return static_cast<unsigned int>(log.Answer("GetReplayContext", 0));
}

// The fallback is 1, not 0 as elsewhere, so a test that needs the other outcome has to set the
// answer to 0.
unsigned int FakeDeviceControl::CheckReplayReady(int id) {
  log.Add("CheckReplayReady", id);
  return static_cast<unsigned int>(log.Answer("CheckReplayReady", 1));
}

int FakeDeviceControl::StartNVRReplay(int id, int channel, const char* startTime) {
  log.Add("StartNVRReplay", id, channel, startTime);
  return static_cast<int>(log.Answer("StartNVRReplay", 0));
}

int FakeDeviceControl::ControlNVRReplay(int id, int channel, int command, int argument,
                                        const char* timeText) {
  log.Add("ControlNVRReplay", id, channel, command, argument, timeText);
  if (command == kReplayCommandStop) WaitMediaIdle();
  return 0;
}

int FakeDeviceControl::StartNVRExport(int id, int channel, const char* startTime,
                                      const char* endTime, const char* mp4Path) {
  log.Add("StartNVRExport", id, channel, startTime, endTime, mp4Path);
  return static_cast<int>(log.Answer("StartNVRExport", 0));
}

int FakeDeviceControl::StopNVRExport(int id, int channel) {
  log.Add("StopNVRExport", id, channel);
  WaitMediaIdle();
  return 0;
}

}  // namespace fakes
