// The one event sink of the device-control component. Statuses go to the
// main window and the maintenance answers to the maintenance page; the live
// view's events are dropped until the live view routes them.
#pragma once

#include "app/Log.h"
#include "app/MaintRoute.h"
#include "app/MsgPayloads.h"
#include "app/PageGlobals.h"
#include "components/devctrl/CAuxPTZ.h"
#include "platform/WinMessages.h"

class CAuxPTZEvents : public IDeviceControlEvents {
 public:
  // Every status goes to the main window; failed transfers also to the
  // maintenance page.
  void StatusEvent(int auxPtzId, int code, const std::string&) override {
    PostMessage(g_hMainWnd.load(), WM_DEV_STATUS_RESPONSE, static_cast<WPARAM>(auxPtzId),
                platform::Payload::Make<LPARAM>(code));
    PostTransferStatus(auxPtzId, code);
  }
  // A camera's answer to a PTZ text (its preset list) goes to the PTZ panel.
  void PTZResponse(int auxPtzId, int packed, const std::string& text) override {
    PostMessage(g_hPtzDlg.load(), WM_PTZ_RESPONSE, 0,
                platform::Payload::Make(PtzAnswerMsg::FromChannel(auxPtzId, text)));
    WriteLog(6, " CAuxPTZEvents::PTZResponse(): AuxPTZID=%d, msg_code=%d, msg_flag=%d, ResponseString=%s", auxPtzId,
             PackedHigh8(packed), PackedLow24(packed), text.c_str());
  }
  // The maintenance answers go to the maintenance page.
  void AUXResponse(int auxPtzId, int packed, const std::string& xml) override {
    PostMaintAnswer(auxPtzId, packed, xml);
  }
  void AlarmEvent(int, const DEV_ALARM_INFO&, int) override {}
  void MediaDataRecv(int, const unsigned char*, int, const media::FrameInfo&, int) override {}
  void MediaParamRecv(int, const std::string&, int) override {}
  void ReplayStateChange(int, int, int) override {}
  void ReplayProgress(int, int) override {}
};
