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
  // Every status goes to the main window; failed transfers also to the
  // maintenance page.
  void StatusEvent(int auxPtzId, int code, const std::string&) override {
    PostMessage(g_hMainWnd.load(), WM_DEV_STATUS_RESPONSE, static_cast<WPARAM>(auxPtzId),
                platform::Payload::Make<LPARAM>(code));
    if (code == kAuxStatusUploadFailed || code == kAuxStatusTransferFailed16 || code == kAuxStatusTransferFailed17)
      PostMessage(g_hMaintDlg.load(), WM_TRANSFER_FAILED, static_cast<WPARAM>(auxPtzId),
                  platform::Payload::Make<LPARAM>(code));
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
    const int code = PackedLow24(packed), result = PackedHigh8(packed);
    const platform::HWND maint = g_hMaintDlg.load();
    switch (code) {
      case kMsgVersion:
      case kMsgStorage:
        PostMessage(maint, WM_MAINT_RESPONSE, static_cast<WPARAM>(code),
                    platform::Payload::Make(MaintAnswer{auxPtzId, packed, xml}));
        break;
      case kMsgFactoryDefault:
        if (result == 0)
          PostMessage(maint, WM_MAINT_RESPONSE, static_cast<WPARAM>(code), platform::Payload::Make<LPARAM>(auxPtzId));
        break;
      case kMsgUpgradeResult:
        PostMessage(maint, WM_MAINT_RESPONSE, result == 0 ? 20001 : 20002, platform::Payload::Make<LPARAM>(auxPtzId));
        break;
      case kMsgFormat:
      case kMsgUnmount:
        PostMessage(maint, code == kMsgFormat ? WM_DISK_FORMAT_RESULT : WM_DISK_UNMOUNT_RESULT,
                    static_cast<WPARAM>(result), platform::Payload::Make<LPARAM>(auxPtzId));
        break;
      default:
        break;
    }
  }
  void AlarmEvent(int, const DEV_ALARM_INFO&, int) override {}
  void MediaDataRecv(int, const unsigned char*, int, const media::FrameInfo&, int) override {}
  void MediaParamRecv(int, const std::string&, int) override {}
  void ReplayStateChange(int, int, int) override {}
  void ReplayProgress(int, int) override {}
};
