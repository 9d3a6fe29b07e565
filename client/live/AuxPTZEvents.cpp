/*
 * Receives the events of the device control and passes them to the windows and objects registered
 * as targets. Answers, status codes and alarms are posted as messages to the page concerned, with
 * the data wrapped in a payload. Replay media and media descriptions go through the sink's own
 * queue to OnUiQueue, which keeps them in order and hands them to the target. Talk packets skip
 * that queue and are delivered at once under the targets' lock. SetTargets replaces the whole set,
 * and the handlers work on a copy of it.
 */
#include "live/AuxPTZEvents.h"

#include <cstring>
#include <functional>
#include <vector>

#include "app/ConfigRecords.h"
#include "app/Log.h"
#include "app/MsgPayloads.h"
#include "app/PageGlobals.h"
#include "live/NvrTalkDecoder.h"
#include "platform/WinMessages.h"

namespace {

// The targets are written on the UI thread and read there, except the talk
// decoder, which the component's thread reads for every talk packet: the
// lock keeps a decoder from going while a packet is handed to it.
std::mutex g_targetsLock;
AuxEventTargets g_targets;

// The lock ends with the copy. A caller that needs a target to stay in place during a call must
// hold g_targetsLock itself, as MediaDataRecv does for talk packets.
AuxEventTargets Snapshot() {
  std::lock_guard<std::mutex> g(g_targetsLock);
  return g_targets;
}

// Stores the number as an LPARAM whatever integer type was passed, so a receiver has one type to
// ask for.
platform::Payload Value(LPARAM v) { return platform::Payload::Make<LPARAM>(v); }

// Private to the sink's queue.
constexpr UINT kReplayMediaMsg = 1024 + 30001;
constexpr UINT kReplayParamMsg = 1024 + 30002;  // wParam: the kind (4 or 1)
constexpr UINT kTalkParamMsg = 1024 + 30003;

// Holds its own copy of the bytes, so the message does not depend on the caller's buffer once
// MediaDataRecv has returned.
struct ReplayMedia {
  int auxPtzId;
  std::vector<unsigned char> data;
  media::FrameInfo info;
};

struct ReplayParam {
  int auxPtzId;
  ReplayMediaDesc desc;
};

struct TalkParam {
  int auxPtzId;
  TalkAudioFormat format;
};

// Handles the messages posted to m_uiQueue. The targets are read at delivery, not at posting, so a
// message that was still waiting when its target was taken away is dropped.
LRESULT OnUiQueue(UINT msg, WPARAM wParam, platform::Payload& payload) {
  const AuxEventTargets t = Snapshot();
  switch (msg) {
    case kReplayMediaMsg:
      if (const ReplayMedia* m = payload.Get<ReplayMedia>(); m && t.replay) {
        // The leading bytes of the frame info, as many as an int has, are also passed on as a
        // separate number.
        int first = 0;
        std::memcpy(&first, &m->info, sizeof first);
        t.replay->OnMediaDataRecv(m->auxPtzId, m->data.data(), static_cast<int>(m->data.size()), m->info, first);
      }
      return 0;
    case kReplayParamMsg:
      // The kind travels in wParam, as MediaParamRecv settled it before posting.
      if (const ReplayParam* p = payload.Get<ReplayParam>(); p && t.replay)
        t.replay->OnMediaParamRecv(p->auxPtzId, p->desc, static_cast<int>(wParam));
      return 0;
    case kTalkParamMsg:
      if (const TalkParam* p = payload.Get<TalkParam>(); p && t.talk) t.talk->OnNVRSpeakParam(p->auxPtzId, p->format);
      return 0;
    default:
      return 0;
  }
}

}  // namespace

CAuxPTZEvents::CAuxPTZEvents() : m_uiQueue(OnUiQueue) {}

CAuxPTZEvents::~CAuxPTZEvents() = default;

// Replaces all targets together and waits while a talk packet is being handed over. Once it
// returns, MediaDataRecv no longer uses the previous talk decoder. The lock is not recursive, so
// the talk decoder must not call this or Targets from within OnNVRSpeakMediaData.
void CAuxPTZEvents::SetTargets(const AuxEventTargets& targets) {
  std::lock_guard<std::mutex> g(g_targetsLock);
  g_targets = targets;
}

AuxEventTargets CAuxPTZEvents::Targets() { return Snapshot(); }

// Sorts a status code to the window that shows it. The three channel list, channel status and
// progress codes carry the text; the others carry only the code.
void CAuxPTZEvents::StatusEvent(int auxPtzId, int code, const std::string& text) {
  const AuxEventTargets t = Snapshot();
  switch (code) {
    case kAuxStatusUploadFailed:
      PostMessage(t.maintPage, WM_TRANSFER_FAILED, auxPtzId, Value(code));
      return;
    // Either page may have started the transfer as far as can be told here, so both get the
    // failure, with the device's id in wParam.
    case kAuxStatusTransferFailed16:
    case kAuxStatusTransferFailed17:
      PostMessage(t.maintPage, WM_TRANSFER_FAILED, auxPtzId, Value(code));
      PostMessage(t.searchRecPage, WM_TRANSFER_FAILED, auxPtzId, Value(code));
      return;
    case kAuxStatusNvrChannelList:
      PostMessage(t.mainWnd, WM_NVR_CHANNEL_LIST, auxPtzId, platform::Payload::Make(text));
      return;
    case kAuxStatusNvrChannelStatus:
      PostMessage(t.mainWnd, WM_NVR_CHANNEL_STATUS, auxPtzId, platform::Payload::Make(text));
      return;
    case kAuxStatusTransferProgress:
      PostMessage(t.searchRecPage, WM_TRANSFER_PROGRESS, auxPtzId, platform::Payload::Make(text));
      return;
    default:
      // Any code without a case of its own goes to the main window, so a new code arrives there
      // until it gets a case.
      PostMessage(t.mainWnd, WM_DEV_STATUS_RESPONSE, auxPtzId, Value(code));
  }
}

// The target window comes from the global g_hPtzDlg and not from the target set, so SetTargets has
// no influence on it.
void CAuxPTZEvents::PTZResponse(int auxPtzId, int packed, const std::string& text) {
  PostMessage(g_hPtzDlg.load(), WM_PTZ_RESPONSE, 0, platform::Payload::Make(PtzAnswerMsg::FromChannel(auxPtzId, text)));
  WriteLog(6, " CAuxPTZEvents::PTZResponse(): AuxPTZID=%d, msg_code=%d, msg_flag=%d, ResponseString=%s", auxPtzId,
           PackedHigh8(packed), PackedLow24(packed), text.c_str());
}

// Splits the packed number into the message code, its low 24 bits, and the result, its high 8
// bits, where 0 means success. The code selects the window and the shape of the message, which
// differs between the cases.
void CAuxPTZEvents::AUXResponse(int auxPtzId, int packed, const std::string& xml) {
  const AuxEventTargets t = Snapshot();
  const int code = PackedLow24(packed);
  const int result = PackedHigh8(packed);
  // Built only in the cases that send it, since it copies the whole XML text. It keeps the packed
  // number, so the receiver can still read the result from it.
  auto answer = [&] { return platform::Payload::Make(MaintAnswer{auxPtzId, packed, xml}); };
  switch (code) {
    // Failed searches reach the page too (with their reason), so that it
    // never waits for an answer that will not come; the device's id lets it
    // match the answer to the search it sent.
    case kMsgRecordSearch:
      if (result == 0)
        WriteLog(6, "CAuxPTZEvents::AUXResponse : get IPC record file success.");
      else
        WriteLog(6, "CAuxPTZEvents::AUXResponse : get IPC record  file failed. msg_flg = %d", result);
      PostMessage(t.searchRecPage, WM_SEARCH_REC_FILE_RESPONSE, auxPtzId, answer());
      return;
    case kMsgNvrDayMap:
      if (result == 0)
        WriteLog(6, "CAuxPTZEvents::AUXResponse : get NVR record file success.");
      else
        WriteLog(6, "CAuxPTZEvents::AUXResponse : get NVR record  file failed. msg_flg = %d", result);
      PostMessage(t.searchRecPage, WM_QUERY_NVR_REC_FILE_RESPONSE, auxPtzId, answer());
      return;
    case kMsgVersion:
      PostMessage(t.maintPage, WM_MAINT_RESPONSE, kMsgVersion, answer());
      WriteLog(6, "CAuxPTZEvents::AUXResponse: receive system version info,lAuxPTZID=%ld", static_cast<long>(auxPtzId));
      return;
    case kMsgStorage:
      PostMessage(t.maintPage, WM_MAINT_RESPONSE, kMsgStorage, answer());
      return;
    case kMsgFactoryDefault:
      WriteLog(6, "CAuxPTZEvents::AUXResponse: rev CMD_CONFIG_RESTORE response, result=%d", result);
      // The page hears of a reset only when it succeeded; a failure is just logged.
      if (result == 0) PostMessage(t.maintPage, WM_MAINT_RESPONSE, kMsgFactoryDefault, Value(auxPtzId));
      return;
    case kMsgFormat:
      // Here and for the unmount, wParam is the result and the payload the device's id, the other
      // way round from the search answers above.
      PostMessage(t.maintPage, WM_DISK_FORMAT_RESULT, static_cast<WPARAM>(result), Value(auxPtzId));
      WriteLog(6, "CAuxPTZEvents::AUXResponse: rev CMD_STORAGE_DEVICE_FORMAT response, result=%ld, auxPtzId=%ld",
               static_cast<long>(result), static_cast<long>(auxPtzId));
      return;
    case kMsgUnmount:
      PostMessage(t.maintPage, WM_DISK_UNMOUNT_RESULT, static_cast<WPARAM>(result), Value(auxPtzId));
      WriteLog(6, "CAuxPTZEvents::AUXResponse: rev CMD_STORAGE_DEVICE_UNMOUNT response, result=%ld, auxPtzId=%ld",
               static_cast<long>(result), static_cast<long>(auxPtzId));
      return;
    case kMsgDecoderStart:
    case kMsgDecoderStop:
      // Start and stop share one message, so the packed number is sent whole: its code tells the
      // receiver which of them was answered.
      PostMessage(t.mainWnd, WM_DECODER_ANSWER, auxPtzId, Value(packed));
      WriteLog(6, "CAuxPTZEvents::AUXResponse: decoder answer, code=%d, result=%d, lAuxPtzId=%ld", code, result,
               static_cast<long>(auxPtzId));
      return;
    case kMsgUpgradeResult:
      // The result is reduced to one of two wParam values, 20001 for success and 20002 for any
      // failure; the failure's own number is not passed on.
      PostMessage(t.maintPage, WM_MAINT_RESPONSE, result == 0 ? 20001 : 20002, Value(auxPtzId));
      return;
    // Answers with other codes are dropped without a log entry.
    default:
      return;
  }
}

// Forwards an alarm only when its device id is in the configured list, so one from a device that
// has been removed is ignored.
void CAuxPTZEvents::AlarmEvent(int auxPtzId, const DEV_ALARM_INFO& alarm, int channel) {
  bool found = false;
  {
    // The inner block ends the configuration lock before the message is posted; only the found
    // flag is carried out of it.
    std::lock_guard<CCriticalSection> lock(g_csConfig);
    for (const DEV_INFO& d : g_lstDevInfo)
      if (d.AuxPtzId == auxPtzId) {
        found = true;
        break;
      }
  }
  if (found)
    PostMessage(Snapshot().mainWnd, WM_DEV_ALARM, auxPtzId,
                platform::Payload::Make(DevAlarmMsg::FromChannel(auxPtzId, channel, alarm)));
}

void CAuxPTZEvents::MediaDataRecv(int auxPtzId, const unsigned char* data, int len, const media::FrameInfo& info,
                                  int kind) {
  if (kind == kAuxMediaTalk) {
    // Under the targets' lock: the UI thread cannot take the decoder away
    // while this packet is handed to it.
    std::lock_guard<std::mutex> g(g_targetsLock);
    if (g_targets.talk) g_targets.talk->OnNVRSpeakMediaData(auxPtzId, data, len, 0);
    return;
  }
  // Replay data without bytes is not queued. The rest is copied and posted, so the calling thread
  // does not wait for the replay target.
  if (kind == kAuxMediaReplay && data && len > 0)
    PostMessage(m_uiQueue.Hwnd(), kReplayMediaMsg, 0,
                platform::Payload::Make(ReplayMedia{auxPtzId, std::vector<unsigned char>(data, data + len), info}));
}

// The control's thread: the device's text is read here, never on the UI
// thread; the queue keeps it ahead of the replay media that follow.
void CAuxPTZEvents::MediaParamRecv(int auxPtzId, const std::string& xml, int kind) {
  const AuxEventTargets t = Snapshot();
  if (kind == kAuxMediaTalk) {
    WriteLog(6, "CAuxPTZEvents: recv nvr speak param.");
    // Saves the parsing when nobody listens; OnUiQueue checks again, as the target may go in the
    // meantime. A text that cannot be parsed posts nothing.
    if (!t.talk) return;
    if (auto format = NvrTalkDecoder::ParseSpeakParam(xml))
      PostMessage(m_uiQueue.Hwnd(), kTalkParamMsg, 0, platform::Payload::Make(TalkParam{auxPtzId, *format}));
    return;
  }
  if (!t.replay) return;
  if (xml.empty()) {
    WriteLog(6, "CAuxPTZEvents::MediaParamRecv(): strData is null, set media param refused.");
    return;
  }
  if (kind == kAuxMediaReplay) {
    WriteLog(6, "CAuxPTZEvents: recv nvr replay param.");
  } else {
    WriteLog(6, "CAuxPTZEvents: recv IPC replay param.");
    // Every kind other than talk and replay is treated as the IPC kind and sent on as 1, so the
    // replay target sees only two values.
    kind = 1;
  }
  // The description is moved into the message, and the replay target is not called at all when the
  // text cannot be read.
  if (auto desc = ParseReplayMediaDesc(xml))
    PostMessage(m_uiQueue.Hwnd(), kReplayParamMsg, static_cast<WPARAM>(kind),
                platform::Payload::Make(ReplayParam{auxPtzId, std::move(*desc)}));
}

// Calls the replay target directly on the calling thread, not through m_uiQueue, so a state change
// can arrive ahead of media still waiting there.
void CAuxPTZEvents::ReplayStateChange(int auxPtzId, int state, int value) {
  if (IReplayEvents* r = Snapshot().replay) r->OnReplayStateChange(auxPtzId, state, value);
}

// Direct as well, and skipped when no replay target is set.
void CAuxPTZEvents::ReplayProgress(int auxPtzId, int seconds) {
  if (IReplayEvents* r = Snapshot().replay) r->OnNVRReplayProgress(auxPtzId, seconds);
}
