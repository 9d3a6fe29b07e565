// The one event sink of the device-control component. It keeps no state of
// its own: every event is copied and posted to the window that acts on it
// (main window, PTZ panel, maintenance page, record search page), or handed
// to the talk-back decoder and the record search page's players.
//
// Threads: events 1 to 4, 7 and 8 arrive on the UI thread. Events 5 and 6
// arrive on the component's thread: talk audio goes straight to the talk
// decoder (which guards itself); a talk answer or a replay's media
// description is read there and only what it says is carried over to the UI
// thread, ahead of the replay media that follow it, which are copied and
// carried over the same way.
#pragma once

#include <memory>
#include <mutex>
#include <string>

#include "components/devctrl/CAuxPTZ.h"
#include "live/ReplayMediaDesc.h"
#include "platform/MessageWindow.h"

class NvrTalkDecoder;

// A decoder's answer to 5001 / 5002, posted to the main window for the TV
// wall: wParam the AuxPtzId, payload the packed code and result (LPARAM).
inline constexpr UINT WM_DECODER_ANSWER = 7036;  // WM_USER + 6012

// What the record search page takes of the replays (UI thread).
class IReplayEvents {
 public:
  virtual ~IReplayEvents() = default;
  // first: the first int of the frame information.
  virtual void OnMediaDataRecv(int auxPtzId, const unsigned char* data, int len, const media::FrameInfo& info,
                               int first) = 0;
  // kind 4 recorder replay, 1 camera file replay; before the replay's media.
  virtual void OnMediaParamRecv(int auxPtzId, const ReplayMediaDesc& desc, int kind) = 0;
  virtual void OnReplayStateChange(int auxPtzId, int state, int value) = 0;
  virtual void OnNVRReplayProgress(int auxPtzId, int seconds) = 0;
};

// Where the events go. Windows that do not exist are 0 / null; their events
// are then dropped (a post to window 0 frees its payload).
struct AuxEventTargets {
  platform::HWND mainWnd = 0;
  platform::HWND maintPage = 0;
  platform::HWND searchRecPage = 0;
  IReplayEvents* replay = nullptr;   // the record search page
  NvrTalkDecoder* talk = nullptr;    // the main window's talk decoder
};

class CAuxPTZEvents : public IDeviceControlEvents {
 public:
  CAuxPTZEvents();
  ~CAuxPTZEvents() override;

  // UI thread. The talk decoder is replaced under the lock that the
  // component's thread takes for every talk packet.
  static void SetTargets(const AuxEventTargets& targets);
  static AuxEventTargets Targets();

  void StatusEvent(int auxPtzId, int code, const std::string& text) override;
  void PTZResponse(int auxPtzId, int packed, const std::string& text) override;
  void AUXResponse(int auxPtzId, int packed, const std::string& xml) override;
  void AlarmEvent(int auxPtzId, const DEV_ALARM_INFO& alarm, int channel) override;
  void MediaDataRecv(int auxPtzId, const unsigned char* data, int len, const media::FrameInfo& info,
                     int kind) override;
  void MediaParamRecv(int auxPtzId, const std::string& xml, int kind) override;
  void ReplayStateChange(int auxPtzId, int state, int value) override;
  void ReplayProgress(int auxPtzId, int seconds) override;

 private:
  // Carries talk formats, replay descriptions and replay media over to the
  // UI thread, in the order they came.
  platform::MessageWindow m_uiQueue;
};
