#pragma once
// The cascade's frames of a logged-in peer as typed messages: each body
// parsed, size-checked and its texts terminated, before the router sees it.
// A frame that is not of the role's requests or answers parses to
// std::monostate (the router ignores it); a malformed body parses to
// nothing (the connection closes). Messages that carry data keep where it
// starts in the frame's body (`pos`): data is passed on, never copied here.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "components/blocks/DevAlarmInfo.h"
#include "components/blocks/MediaBlocks.h"
#include "components/vx/VxProto.h"
#include "components/vx/VxProtoMedia.h"
#include "components/vx/VxTypes.h"

namespace vxproto {

// The bytes of a packed record, as a body.
template <class T>
std::string Raw(const T& v) {
  return std::string(reinterpret_cast<const char*>(&v), sizeof v);
}

// True for the types of live video, camera control, search, replay and
// download (either role's).
bool IsMediaType(std::uint8_t type);

// ---- a parent's requests

struct VideoOpen {
  VX_VIDEO_REQUEST q;  // reserved field cleared
};
struct VideoClose {
  VX_VIDEO_REQUEST q;
};
struct PtzAsk {  // direction, preset list, preset or advanced command
  std::uint8_t type;
  VX_PTZ_REQUEST q;
};
struct SearchAsk {
  VX_SEARCH_REQUEST q;
};
struct DateSearchAsk {
  VX_DATE_SEARCH_REQUEST q;
};
struct FileStart {  // kReplayStart or kDloadStart
  std::uint8_t type;
  VX_FILE_REQUEST q;
};
struct DateReplayStart {
  VX_DATE_REPLAY_REQUEST q;
};
struct ReplayControlAsk {  // head.what is kReplayCode, kReplaySecond or kReplaySpeed
  ControlHead head;
  VX_REPLAY_CONTROL c;
};
struct DloadStopAsk {
  ControlHead head;
  VX_REPLAY_CONTROL c;
};
struct DateControlAsk {  // head.what is kDateReplayCode, kDateReplaySecond or kDateReplaySpeed
  ControlHead head;
  VX_CHANNEL_NOTICE c;
};

struct CreditGrant {  // session is one of the three start types, allowance not negative
  CreditBody c;
};

// The file-data frame types of a session: what credit counts.
bool IsFileData(std::uint8_t type);

// A file notice (texts cut to their fields; null texts empty).
VX_FILE_NOTICE FileNotice(const char* key, int stream, int ch, const char* path);

// The stop of a by-file replay or a download, and of a day replay, as a
// control carries it.
VX_REPLAY_CONTROL StopControl(const std::string& key, int stream, int ch, const std::string& path);
VX_CHANNEL_NOTICE StopDateControl(const std::string& key, int ch);

using ParentRequest = std::variant<std::monostate, VideoOpen, VideoClose, PtzAsk, SearchAsk, DateSearchAsk, FileStart,
                                   DateReplayStart, ReplayControlAsk, DloadStopAsk, DateControlAsk, CreditGrant>;
std::optional<ParentRequest> ParseParentRequest(const Frame& f);

// ---- a child's answers and reports

struct DevListMsg {
  std::int32_t result;
  std::vector<VSS_DEV_ITEM> items;
};
struct DevStateMsg {  // n.nValue is a state, 0 to 3
  VX_CHANNEL_NOTICE n;
};
struct AlarmMsg {
  VX_CHANNEL_NOTICE n;
  DEV_ALARM_INFO alarm;
};
struct VideoAnswerMsg {
  std::int32_t result;
  VX_VIDEO_ANSWER a;
};
struct AvDataMsg {  // n.nValue is the kind, 0 video or 1 audio
  VX_CHANNEL_NOTICE n;
  VX_FRAME_HEADER header;
  std::size_t pos;
};
struct VideoEndedMsg {
  VX_CHANNEL_NOTICE n;
};
struct PresetListMsg {
  VX_PRESET_LIST_ANSWER a;
};
struct SearchAnswerMsg {  // the result text follows at pos
  SearchAnswerHead head;
  std::size_t pos;
};
struct DateSearchAnswerMsg {
  DateSearchAnswer a;
};
struct ReplayAnswerMsg {
  std::int32_t requestId;
  VX_REPLAY_ANSWER a;
};
struct ReplayDataMsg {
  FileDataHead head;
  std::size_t pos;
};
struct FileEndMsg {  // kReplayStopped or kDloadFinished
  std::uint8_t type;
  std::int32_t requestId;
  VX_FILE_NOTICE n;
};
struct DateDataMsg {  // video and audio: as the head says they follow
  DateDataHead head;
  media::VideoParams video;
  media::AudioParams audio;
  std::size_t pos;
};
struct DateStoppedMsg {
  VX_DATE_REPLAY_REQUEST r;
  std::int32_t channel;
};
struct DloadAnswerMsg {
  DloadAnswerHead head;
};
struct DloadDataMsg {
  DloadDataHead head;
  std::size_t pos;
};

using ChildReport = std::variant<std::monostate, DevListMsg, DevStateMsg, AlarmMsg, VideoAnswerMsg, AvDataMsg,
                                 VideoEndedMsg, PresetListMsg, SearchAnswerMsg, DateSearchAnswerMsg, ReplayAnswerMsg,
                                 ReplayDataMsg, FileEndMsg, DateDataMsg, DateStoppedMsg, DloadAnswerMsg, DloadDataMsg>;
std::optional<ChildReport> ParseChildReport(const Frame& f);

}  // namespace vxproto
