#pragma once
// The cascade protocol's bodies for live video, camera control, record
// search, replay and download (PROTOCOL.md sections 8 to 11). Every body is
// a fixed head of packed little-endian records, sometimes followed by a
// variable tail (media data or a text); the parsers check the size and
// terminate every text field.

#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

#include "components/blocks/MediaBlocks.h"
#include "components/vx/VxTypes.h"

namespace vxproto {

enum MediaFrameType : std::uint8_t {
  kVideoOpen = 0x20,      // parent: VX_VIDEO_REQUEST
  kVideoAnswer = 0x21,    // child: i32 result + VX_VIDEO_ANSWER
  kVideoClose = 0x22,     // parent: VX_VIDEO_REQUEST
  kAvData = 0x23,         // child: VX_CHANNEL_NOTICE (value = kind) + VX_FRAME_HEADER + data
  kVideoEnded = 0x24,     // child: VX_CHANNEL_NOTICE
  kPtzDirection = 0x30,   // parent: VX_PTZ_REQUEST
  kPresetListAsk = 0x31,  // parent: VX_PTZ_REQUEST
  kPtzPreset = 0x32,      // parent: VX_PTZ_REQUEST
  kPtzAdvance = 0x33,     // parent: VX_PTZ_REQUEST
  kPresetList = 0x34,     // child: VX_PRESET_LIST_ANSWER
  kSearch = 0x40,         // parent: VX_SEARCH_REQUEST
  kSearchAnswer = 0x41,   // child: SearchAnswerHead + result text
  kDateSearch = 0x42,     // parent: VX_DATE_SEARCH_REQUEST
  kDateSearchAnswer = 0x43,  // child: DateSearchAnswer
  kReplayStart = 0x44,    // parent: VX_FILE_REQUEST
  kReplayAnswer = 0x45,   // child: i32 request id + VX_REPLAY_ANSWER
  kReplayControl = 0x46,  // parent: ControlHead + VX_REPLAY_CONTROL
  kReplayData = 0x47,     // child: FileDataHead + data
  kReplayStopped = 0x48,  // child: i32 request id + VX_FILE_NOTICE
  kDateReplayStart = 0x50,    // parent: VX_DATE_REPLAY_REQUEST
  kDateReplayControl = 0x51,  // parent: ControlHead + VX_CHANNEL_NOTICE
  kDateReplayData = 0x52,     // child: DateDataHead [+ VideoParams] [+ AudioParams] + data
  kDateReplayStopped = 0x53,  // child: VX_DATE_REPLAY_REQUEST + i32 channel
  kDloadStart = 0x58,     // parent: VX_FILE_REQUEST
  kDloadAnswer = 0x59,    // child: DloadAnswerHead
  kDloadData = 0x5A,      // child: DloadDataHead + data
  kDloadStop = 0x5B,      // parent: i32 request id + VX_REPLAY_CONTROL
  kDloadFinished = 0x5C,  // child: i32 request id + VX_FILE_NOTICE
  kFileCredit = 0x5D,     // parent: CreditBody
};

// Results of VIDEO_ANSWER; also the lParam of WM_VX_VIDEO_RESPONSE.
enum VideoResult : std::int32_t {
  kVideoOk = 0,
  kVideoRefused = 1,       // no such channel, off line, or the node declined
  kVideoChannelLimit = 2,  // the child's channel-user limit is reached
  kVideoEndedResult = 3,   // the stream ended at the child (lParam only)
};

// What a REPLAY_CONTROL, DAY_REPLAY_CONTROL or DOWNLOAD_STOP carries in
// ControlHead::what (the values of version 1, kept as they are).
enum ControlWhat : std::int32_t {
  kStopDownload = 0,        // DOWNLOAD_STOP
  kReplayCode = 9050,       // REPLAY_CONTROL: value = a ControlCode
  kReplaySecond = 9051,     // ... value = the second to seek to
  kReplaySpeed = 9052,      // ... value = a speed code
  kDateReplayCode = 9082,   // DAY_REPLAY_CONTROL: value = a ControlCode
  kDateReplaySecond = 9084,
  kDateReplaySpeed = 9086,
};

// Control codes (the value of kReplayCode and kDateReplayCode).
enum ControlCode : std::int32_t {
  kCodeBack = 1,       // back 20 s
  kCodeForward = 2,    // forward 20 s
  kCodePause = 3,
  kCodeContinue = 4,
  kCodeStop = 5,
  kCodeModulePause = 6,
  kCodeModuleContinue = 7,
};

#pragma pack(push, 1)
struct SearchAnswerHead {
  std::int32_t result;
  std::int32_t requestId;
  std::int32_t media;
  std::int32_t source;
  std::int32_t count;
  char key[kVxKeyLen];
};
struct DateSearchAnswer {
  VX_DATE_SEARCH_REQUEST request;
  std::int32_t channel;
  double day;
  char minuteMap[1440];
};
struct ControlHead {
  std::int32_t what;  // ControlWhat: what the value of the control is
  std::int32_t requestId;
};
struct FileDataHead {
  std::int32_t requestId;
  VX_FILE_NOTICE file;
  std::int32_t kind;
  VX_FRAME_HEADER header;
};
struct DateDataHead {
  VX_DATE_REPLAY_REQUEST request;
  std::int32_t channel;
  std::int32_t kind;
  std::int32_t firstFrame;
  std::int32_t lengthSeconds;
  std::int32_t startSecond;
  std::int32_t hasVideo;  // a VideoParams follows the head
  std::int32_t hasAudio;  // an AudioParams follows (after the video block)
  VX_FRAME_HEADER header;
};
struct DloadAnswerHead {
  std::int32_t result;
  std::int32_t requestId;
  std::int64_t fileSize;
  VX_FILE_NOTICE file;
};
// How much of a replay's or download's data the parent takes: the bodies of
// its data frames, counted from the session's start, up to allowance.
struct CreditBody {
  std::int32_t session;  // the frame type that started it: kReplayStart, kDateReplayStart or kDloadStart
  std::int32_t requestId;
  std::int64_t allowance;
};
struct DloadDataHead {
  std::int32_t requestId;
  std::int64_t offset;
  std::int64_t total;
  VX_FILE_NOTICE file;
};
#pragma pack(pop)

// Raw copies of packed records: Pack appends, Unpack reads at pos and
// advances; false when the body is too short.
template <class T>
void Pack(std::string& out, const T& v) {
  out.append(reinterpret_cast<const char*>(&v), sizeof v);
}
template <class T>
bool Unpack(std::string_view body, std::size_t& pos, T& v) {
  if (body.size() < pos || body.size() - pos < sizeof v) return false;
  std::memcpy(&v, body.data() + pos, sizeof v);
  pos += sizeof v;
  return true;
}

// Terminates the text fields of a record read from a peer.
void Terminate(VX_VIDEO_REQUEST& r);
void Terminate(VX_VIDEO_ANSWER& r);
void Terminate(VX_CHANNEL_NOTICE& r);
void Terminate(VX_PTZ_REQUEST& r);
void Terminate(VX_PRESET_LIST_ANSWER& r);
void Terminate(VX_SEARCH_REQUEST& r);
void Terminate(VX_DATE_SEARCH_REQUEST& r);
void Terminate(VX_DATE_REPLAY_REQUEST& r);
void Terminate(VX_FILE_REQUEST& r);
void Terminate(VX_FILE_NOTICE& r);
void Terminate(VX_REPLAY_CONTROL& r);
void Terminate(VX_REPLAY_ANSWER& r);
void Terminate(media::VideoParams& v);
void Terminate(media::AudioParams& a);
void Terminate(DateSearchAnswer& a);
void Terminate(DloadAnswerHead& a);
inline void Terminate(CreditBody&) {}  // no text

// A body that is exactly one record: parsed, terminated, or nothing.
template <class T>
std::optional<T> ParseExact(std::string_view body) {
  T v{};
  std::size_t pos = 0;
  if (body.size() != sizeof v || !Unpack(body, pos, v)) return std::nullopt;
  Terminate(v);
  return v;
}

// Bounds a peer's counts and values are checked against.
constexpr int kMaxPresetText = 4095;
constexpr std::size_t kMaxSearchText = 2096128;

}  // namespace vxproto
