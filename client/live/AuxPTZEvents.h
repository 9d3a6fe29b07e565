// The one event sink of the device-control component. The live view routes
// its events to the windows; until then the sink takes them and drops them.
#pragma once

#include "components/devctrl/CAuxPTZ.h"

class CAuxPTZEvents : public IDeviceControlEvents {
 public:
  void StatusEvent(int, int, const std::string&) override {}
  void PTZResponse(int, int, const std::string&) override {}
  void AUXResponse(int, int, const std::string&) override {}
  void AlarmEvent(int, const DEV_ALARM_INFO&, int) override {}
  void MediaDataRecv(int, const unsigned char*, int, const media::FrameInfo&, int) override {}
  void MediaParamRecv(int, const std::string&, int) override {}
  void ReplayStateChange(int, int, int) override {}
  void ReplayProgress(int, int) override {}
};
