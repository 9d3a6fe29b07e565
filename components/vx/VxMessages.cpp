/*
 * Turns received frames of the cascade into typed messages and builds the few records that other
 * parts send. Each of the two parsers switches on the frame's type, unpacks the body in its wire
 * order, checks sizes and ranges, terminates the texts and wraps the result in the variant of that
 * role. The small templates above them cover the bodies of fixed size; bodies with data at the end
 * are unpacked by hand, and the position after their head is kept. No state is held between calls.
 */
#include "components/vx/VxMessages.h"

namespace vxproto {

namespace {

// A body that is exactly a control head and one record.
template <class T>
std::optional<std::pair<ControlHead, T>> ParseControl(std::string_view body) {
  ControlHead head{};
  T c{};
  std::size_t pos = 0;
  // The exact size is asked for, so a body with bytes left over is refused just like a short one.
  if (body.size() != sizeof head + sizeof c || !Unpack(body, pos, head) || !Unpack(body, pos, c)) return std::nullopt;
  // A peer may fill a text field to its last byte; without this a later read as a C string would
  // run past the field.
  Terminate(c);
  return std::pair{head, c};
}

// A body that is exactly an i32 and one record.
template <class T>
std::optional<std::pair<std::int32_t, T>> ParseIdAnd(std::string_view body) {
  std::int32_t id = 0;
  T v{};
  std::size_t pos = 0;
  if (body.size() != sizeof id + sizeof v || !Unpack(body, pos, id) || !Unpack(body, pos, v)) return std::nullopt;
  Terminate(v);
  return std::pair{id, v};
}

// Serves the requests whose record needs no check beyond its size: T is the wire record, Msg the
// one-member message around it.
template <class Msg, class T>
std::optional<ParentRequest> Exact(std::string_view body) {
  auto q = ParseExact<T>(body);
  if (!q) return std::nullopt;
  return Msg{*q};
}

}  // namespace

// The tests are numeric ranges, so a type added inside one of them becomes a media type without a
// change here.
bool IsMediaType(std::uint8_t t) {
  return (t >= kVideoOpen && t <= kVideoEnded) || (t >= kPtzDirection && t <= kPresetList) ||
         (t >= kSearch && t <= kReplayStopped) || (t >= kDateReplayStart && t <= kDateReplayStopped) ||
         (t >= kDloadStart && t <= kFileCredit);
}

bool IsFileData(std::uint8_t t) { return t == kReplayData || t == kDateReplayData || t == kDloadData; }

// The record starts zeroed, so fields and text bytes that are not set here go out as zero.
VX_FILE_NOTICE FileNotice(const char* key, int stream, int ch, const char* path) {
  VX_FILE_NOTICE n{};
  CopyText(n.szKey, sizeof n.szKey, key ? key : "");
  n.nStream = stream;
  n.nChannel = ch;
  CopyText(n.szFilePath, sizeof n.szFilePath, path ? path : "");
  return n;
}

VX_REPLAY_CONTROL StopControl(const std::string& key, int stream, int ch, const std::string& path) {
  VX_REPLAY_CONTROL c{};
  CopyText(c.szKey, sizeof c.szKey, key.c_str());
  c.nStream = stream;
  c.nChannel = ch;
  c.nValue = kCodeStop;
  CopyText(c.szFilePath, sizeof c.szFilePath, path.c_str());
  return c;
}

// The stream stays 0, since a day replay is named by key and channel alone.
VX_CHANNEL_NOTICE StopDateControl(const std::string& key, int ch) {
  VX_CHANNEL_NOTICE n{};
  CopyText(n.szKey, sizeof n.szKey, key.c_str());
  n.nChannel = ch;
  n.nValue = kCodeStop;
  return n;
}

std::optional<ParentRequest> ParseParentRequest(const Frame& f) {
  switch (f.type) {
    case kVideoOpen: {
      auto q = ParseExact<VX_VIDEO_REQUEST>(f.body);
      if (!q) return std::nullopt;
      // Whatever the parent put in this field goes no further with the request.
      q->nThird = 0;
      return VideoOpen{*q};
    }
    case kVideoClose:
      return Exact<VideoClose, VX_VIDEO_REQUEST>(f.body);
    case kPtzDirection:
    case kPresetListAsk:
    case kPtzPreset:
    // The four types share one record, so the message keeps the frame's type to tell them apart.
    case kPtzAdvance: {
      auto q = ParseExact<VX_PTZ_REQUEST>(f.body);
      if (!q) return std::nullopt;
      return PtzAsk{f.type, *q};
    }
    case kSearch:
      return Exact<SearchAsk, VX_SEARCH_REQUEST>(f.body);
    case kDateSearch:
      return Exact<DateSearchAsk, VX_DATE_SEARCH_REQUEST>(f.body);
    case kReplayStart:
    case kDloadStart: {
      auto q = ParseExact<VX_FILE_REQUEST>(f.body);
      if (!q) return std::nullopt;
      return FileStart{f.type, *q};
    }
    case kDateReplayStart:
      return Exact<DateReplayStart, VX_DATE_REPLAY_REQUEST>(f.body);
    case kReplayControl: {
      auto c = ParseControl<VX_REPLAY_CONTROL>(f.body);
      if (!c || c->first.what < kReplayCode || c->first.what > kReplaySpeed) return std::nullopt;
      return ReplayControlAsk{c->first, c->second};
    }
    case kDloadStop: {
      auto c = ParseControl<VX_REPLAY_CONTROL>(f.body);
      if (!c) return std::nullopt;
      return DloadStopAsk{c->first, c->second};
    }
    case kDateReplayControl: {
      auto c = ParseControl<VX_CHANNEL_NOTICE>(f.body);
      // A body that did not parse counts as 0. None of the three codes may therefore be 0: the
      // return below reads c after this test alone.
      const int what = c ? c->first.what : 0;
      if (what != kDateReplayCode && what != kDateReplaySecond && what != kDateReplaySpeed) return std::nullopt;
      return DateControlAsk{c->first, c->second};
    }
    case kFileCredit: {
      auto c = ParseExact<CreditBody>(f.body);
      // A negative allowance, or a session type that carries no file data, makes the whole frame
      // malformed.
      if (!c || c->allowance < 0 ||
          (c->session != kReplayStart && c->session != kDateReplayStart && c->session != kDloadStart))
        return std::nullopt;
      return CreditGrant{*c};
    }
    default:
      return std::monostate{};  // a child's frame: not a parent's to send
  }
}

std::optional<ChildReport> ParseChildReport(const Frame& f) {
  switch (f.type) {
    case kDevList: {
      DevListMsg m{};
      if (!ParseDevList(f.body, m.result, m.items)) return std::nullopt;
      return m;
    }
    case kDevState: {
      auto n = ParseNotice(f.body);
      // The window and the parents further up are given this value as a state, so it is bounded
      // here; ReportDeviceState keeps the same range when sending.
      if (!n || n->nValue < 0 || n->nValue > 3) return std::nullopt;
      return DevStateMsg{*n};
    }
    case kAlarm: {
      AlarmMsg m{};
      if (!ParseAlarm(f.body, m.n, m.alarm)) return std::nullopt;
      return m;
    }
    case kVideoAnswer: {
      auto a = ParseIdAnd<VX_VIDEO_ANSWER>(f.body);
      if (!a) return std::nullopt;
      return VideoAnswerMsg{a->first, a->second};
    }
    case kAvData: {
      AvDataMsg m{};
      m.pos = 0;
      // The data may be empty: the two records must fit, but nothing asks for bytes after them.
      if (!Unpack(f.body, m.pos, m.n) || !Unpack(f.body, m.pos, m.header) || (m.n.nValue != 0 && m.n.nValue != 1))
        return std::nullopt;
      Terminate(m.n);
      return m;
    }
    case kVideoEnded: {
      auto n = ParseExact<VX_CHANNEL_NOTICE>(f.body);
      if (!n) return std::nullopt;
      return VideoEndedMsg{*n};
    }
    case kPresetList: {
      auto a = ParseExact<VX_PRESET_LIST_ANSWER>(f.body);
      if (!a) return std::nullopt;
      return PresetListMsg{*a};
    }
    case kSearchAnswer: {
      SearchAnswerMsg m{};
      m.pos = 0;
      // The subtraction cannot wrap, because it is reached after the head was unpacked and pos is
      // then within the body.
      if (!Unpack(f.body, m.pos, m.head) || f.body.size() - m.pos > kMaxSearchText) return std::nullopt;
      m.head.key[sizeof m.head.key - 1] = '\0';
      return m;
    }
    case kDateSearchAnswer: {
      auto a = ParseExact<DateSearchAnswer>(f.body);
      if (!a) return std::nullopt;
      return DateSearchAnswerMsg{*a};
    }
    case kReplayAnswer: {
      auto a = ParseIdAnd<VX_REPLAY_ANSWER>(f.body);
      if (!a) return std::nullopt;
      return ReplayAnswerMsg{a->first, a->second};
    }
    case kReplayData: {
      ReplayDataMsg m{};
      m.pos = 0;
      if (!Unpack(f.body, m.pos, m.head) || (m.head.kind != 0 && m.head.kind != 1)) return std::nullopt;
      Terminate(m.head.file);
      return m;
    }
    case kReplayStopped:
    case kDloadFinished: {
      auto n = ParseIdAnd<VX_FILE_NOTICE>(f.body);
      if (!n) return std::nullopt;
      return FileEndMsg{f.type, n->first, n->second};
    }
    case kDateReplayData: {
      DateDataMsg m{};
      m.pos = 0;
      if (!Unpack(f.body, m.pos, m.head) || (m.head.kind != 0 && m.head.kind != 1)) return std::nullopt;
      // The descriptions follow in this order, video before audio, each present when its flag is
      // not zero. With audio alone, the audio record starts right after the head.
      if (m.head.hasVideo && !Unpack(f.body, m.pos, m.video)) return std::nullopt;
      if (m.head.hasAudio && !Unpack(f.body, m.pos, m.audio)) return std::nullopt;
      Terminate(m.head.request);
      // A description that did not come is still zeroed, so terminating it changes nothing.
      Terminate(m.video);
      Terminate(m.audio);
      return m;
    }
    case kDateReplayStopped: {
      DateStoppedMsg m{};
      std::size_t pos = 0;
      // The channel travels behind the request as a plain i32, the order in which
      // NotifyReplayStopByDate packs them.
      if (f.body.size() != sizeof m.r + sizeof m.channel || !Unpack(f.body, pos, m.r) ||
          !Unpack(f.body, pos, m.channel))
        return std::nullopt;
      Terminate(m.r);
      return m;
    }
    case kDloadAnswer: {
      auto head = ParseExact<DloadAnswerHead>(f.body);
      if (!head) return std::nullopt;
      Terminate(head->file);
      return DloadAnswerMsg{*head};
    }
    case kDloadData: {
      DloadDataMsg m{};
      m.pos = 0;
      // Offset and total are signed 64-bit values and reach the application's callback as they
      // are, so negative ones stop here.
      if (!Unpack(f.body, m.pos, m.head) || m.head.offset < 0 || m.head.total < 0) return std::nullopt;
      Terminate(m.head.file);
      return m;
    }
    default:
      return std::monostate{};  // a parent's frame: not a child's to send
  }
}

}  // namespace vxproto
