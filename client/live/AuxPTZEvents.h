// The one event sink of the device-control component. The live view routes
// its events to the windows; until then the sink takes them and drops them.
#pragma once

#include "app/Log.h"
#include "app/MsgPayloads.h"
#include "app/PageGlobals.h"
#include "components/devctrl/CAuxPTZ.h"
#include "platform/WinMessages.h"

class CAuxPTZEvents : public IDeviceControlEvents {
 public:
  void StatusEvent(int, int, const std::string&) override {}
  // A camera's answer to a PTZ text (its preset list) goes to the PTZ panel.
  void PTZResponse(int auxPtzId, int packed, const std::string& text) override {
    PostMessage(g_hPtzDlg.load(), WM_PTZ_RESPONSE, 0,
                platform::Payload::Make(PtzAnswerMsg::FromChannel(auxPtzId, text)));
    WriteLog(6, " CAuxPTZEvents::PTZResponse(): AuxPTZID=%d, msg_code=%d, msg_flag=%d, ResponseString=%s", auxPtzId,
             PackedHigh8(packed), PackedLow24(packed), text.c_str());
  }
  void AUXResponse(int, int, const std::string&) override {}
  void AlarmEvent(int, const DEV_ALARM_INFO&, int) override {}
  void MediaDataRecv(int, const unsigned char*, int, const media::FrameInfo&, int) override {}
  void MediaParamRecv(int, const std::string&, int) override {}
  void ReplayStateChange(int, int, int) override {}
  void ReplayProgress(int, int) override {}
};
