// A simulated camera (video and control on loopback) with one channel record
// on the real puller and recorder, for the record threads' end-to-end tests
// and the helper that is killed while it records.
#pragma once

#include <chrono>
#include <memory>
#include <mutex>
#include <string>

#include "app/ConfigRecords.h"
#include "components/devctrl/IDeviceControl.h"
#include "components/streampull/IStreamPull.h"
#include "live/RtspEvents.h"
#include "record/RecClock.h"
#include "tools/devsim/DevSimSettings.h"
#include "tools/devsim/SimCamera.h"
#include "tools/devsim/SimControlServer.h"
#include "tools/devsim/SimDevice.h"
#include "tools/devsim/SimVideoServer.h"

namespace rectest {

// Real seconds from the moment it is made, on a chosen day and time.
class RealTimeClock : public rec::LocalClock {
 public:
  // The start is held as one count of seconds, the day from CivilDate plus the time of day, so
  // 01:02:03 adds 3723. The clock registers itself, so it must outlive the code that asks for the
  // time.
  RealTimeClock(int y, int mo, int d, int h, int mi, int s)
      : base_(rec::CivilDate(y, mo, d) + h * 3600 + mi * 60 + s), start_(std::chrono::steady_clock::now()) {
    rec::SetLocalClock(this);
  }
  ~RealTimeClock() override { rec::SetLocalClock(nullptr); }
  rec::LocalTime Now() const override { return rec::LocalTimeFromCivil(base_ + Elapsed()); }
  // Counts on the steady clock, so a change of the system time during a test does not move it.
  // Whole seconds are cut, not rounded: after 1.9 s this is still 1.
  std::int64_t Elapsed() const {
    return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - start_).count();
  }
  double ElapsedExact() const {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
  }

 private:
  std::int64_t base_;
  std::chrono::steady_clock::time_point start_;
};

// Marks motion and input alarms in the channel records, as the main window
// does with the alarms of the device control.
class AlarmMarker : public IDeviceControlEvents {
 public:
  // Code 4 stores the device id, so loggedIn is 0 until the first such event and can be compared
  // with the id from AddDevice.
  void StatusEvent(int id, int code, const std::string&) override {
    if (code == 4) loggedIn = id;
  }
  void PTZResponse(int, int, const std::string&) override {}
  void AUXResponse(int, int, const std::string&) override {}
  // Finds the record by the id AddDevice returned and writes its state under the configuration
  // lock, which also guards the list against Stop. The counter goes up even when no record matches
  // or the type is not one of those three.
  void AlarmEvent(int id, const DEV_ALARM_INFO& a, int) override {
    std::lock_guard<CCriticalSection> lock(g_csConfig);
    for (DEV_INFO& d : g_lstDevInfo) {
      if (d.AuxPtzId != id) continue;
      if (a.nType == 14) d.MotionState = 14;
      if (a.nType == 15 || a.nType == 16) d.IoState = a.nType;
    }
    ++alarms;
  }
  void MediaDataRecv(int, const unsigned char*, int, const media::FrameInfo&, int) override {}
  void MediaParamRecv(int, const std::string&, int) override {}
  void ReplayStateChange(int, int, int) override {}
  void ReplayProgress(int, int) override {}
  int loggedIn = 0;
  int alarms = 0;
};

// Start brings up the servers first, then the client parts, then publishes the channel; Stop goes
// the other way round. The rig owns the parts that the record in g_lstDevInfo points to, so code
// using the list must be finished before the rig goes.
class DevsimRig {
 public:
  static constexpr const char* kPassword = "rec-pw";

  bool Start(std::string& error) {
    DevSimSettings s;
    s.type = "camera";
    s.bind = "127.0.0.1";
    // Port 0 lets the system pick a free port, so parallel runs do not collide. The real ports are
    // asked from the servers once they have started.
    s.port = 0;
    s.ptzPort = 0;
    s.videoPort = 0;
    s.password = kPassword;
    s.lifetimeSeconds = 300;
    if (!FinishDevSimSettings(s, error)) return false;
    // One camera object is shared by both servers, so what the control side does to it is seen on
    // the video side.
    cam = std::make_shared<SimCamera>(s.serial, 1);
    video = std::make_unique<SimVideoServer>(s, std::vector{cam});
    if (!video->Start(error)) return false;
    control = std::make_unique<SimControlServer>(
        std::vector<std::shared_ptr<SimDevice>>{std::make_shared<SimDevice>(s, std::vector{cam})});
    if (!control->Start(error)) return false;
    pull = CreateStreamPull();
    devctrl = NewDeviceControl();
    // The marker is attached before the device is added; otherwise the login event could come
    // before there is a listener.
    devctrl->Advise(&marker);
    DEV_INFO d{};
    std::snprintf(d.DevName, sizeof d.DevName, "%s", "Gate");
    std::snprintf(d.DevId, sizeof d.DevId, "%s", "id-gate");
    std::snprintf(d.IPAddr, sizeof d.IPAddr, "%s", "127.0.0.1");
    std::snprintf(d.LoginName, sizeof d.LoginName, "%s", "admin");
    std::snprintf(d.LoginPsw, sizeof d.LoginPsw, "%s", kPassword);
    d.VideoPort = video->Port();
    d.DevType = DEV_TYPE_IPC;
    d.RtpOverRtsp = 1;
    d.Online = 1;
    d.CurStoragePath = 1;
    d.AuxPtz = devctrl.get();
    d.AuxPtzId = devctrl->AddDevice("127.0.0.1", control->Port(0), "admin", kPassword);
    // These two objects have no owner but the record. Stop deletes them, so a copy of the record
    // must not be used after that.
    d.MainStream = new CRtspEvents(nullptr, pull.get());
    d.SubStream = new CRtspEvents(nullptr, pull.get());
    pull->Advise(d.MainStream);
    pull->Advise(d.SubStream);
    std::lock_guard<CCriticalSection> lock(g_csConfig);
    g_lstDevInfo.push_back(d);
    return true;
  }
  // Also runs from the destructor, after a Start that failed halfway or an earlier Stop, hence the
  // null checks. It empties the whole device list, including records the rig did not add.
  void Stop() {
    {
      std::lock_guard<CCriticalSection> lock(g_csConfig);
      for (DEV_INFO& d : g_lstDevInfo) {
        if (pull) {
          // The puller has to forget the sinks before they are deleted, or it would go on calling
          // freed objects.
          pull->Unadvise(d.MainStream);
          pull->Unadvise(d.SubStream);
        }
        delete d.MainStream;
        delete d.SubStream;
      }
      g_lstDevInfo.clear();
    }
    if (devctrl) {
      // Detaches the marker first, so events raised while the devices are released no longer reach
      // it.
      devctrl->Advise(nullptr);
      devctrl->ReleaseAll();
      devctrl.reset();
    }
    if (pull) pull->StopAll();
    pull.reset();
    if (control) control->Stop();
    if (video) video->Stop();
  }
  ~DevsimRig() { Stop(); }

  std::shared_ptr<SimCamera> cam;
  std::unique_ptr<SimVideoServer> video;
  std::unique_ptr<SimControlServer> control;
  std::unique_ptr<IStreamPull> pull;
  std::unique_ptr<IDeviceControl> devctrl;
  AlarmMarker marker;
};

}  // namespace rectest
