#pragma once
// Version 2 of the device protocol (PROTOCOL.md sections 12 to 17): the
// record search and day map texts, the replay media frames, times, and the
// checks both sides apply to what the other sends. Shared by the device
// control and the simulated device. No Qt, no client.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace devproto {

// The protocol version a device names in its HELLO that brings recordings.
constexpr int kProtocolRecords = 2;

enum RecordFrameType : std::uint8_t {
  kReplayStart = 0x70,
  kReplayReply = 0x71,
  kReplayParam = 0x72,
  kReplayData = 0x73,
  kReplayControl = 0x74,
  kReplayState = 0x75,
  kExportStart = 0x78,
  kExportProgress = 0x79,
  kExportFile = 0x7A,
  kExportStop = 0x7B,
};

// DOWNLOAD_BEGIN Kind of a record file, and the largest one.
constexpr int kDownloadKindRecord = 2;
constexpr std::uint64_t kMaxRecordFileSize = 4ull * 1024 * 1024 * 1024;
// Results of a busy device.
constexpr int kBusyReplaying = -5;
constexpr int kBusyTransferring = -6;
// Files of one search answer page; minutes of a day map.
constexpr int kRecordPageSize = 20;
constexpr int kDayMinutes = 1440;
// A recorder's replay is shown in segments of this many seconds.
constexpr int kReplaySegmentSeconds = 600;
// Largest replay frame, and the header in front of each piece.
constexpr std::uint32_t kMaxReplayFrame = 1024 * 1024;
constexpr std::size_t kReplayDataHeader = 36;

// Times are the device's local time, carried as seconds from 1970-01-01
// 00:00:00 of that local calendar (no time zone applied).
// "YYYYMMDD hh:mm:ss" (search), "YYYYMMDDhhmmss" (replay, export), "YYYYMMDD".
std::optional<long long> ParseSearchTime(std::string_view text);
std::optional<long long> ParseCompactTime(std::string_view text);
std::optional<long long> ParseDay(std::string_view text);
std::string SearchTimeText(long long t);
std::string CompactTimeText(long long t);
std::string DayText(long long t);
inline long long DayStart(long long t) { return t - ((t % 86400) + 86400) % 86400; }

// A record search (message 1021) as a device reads it.
struct RecordQuery {
  std::string mode;   // "", SCHEDULE, ALARM, MOTION
  long long start = 0, end = 0;
  std::string media;  // VIDEO, AUDIOVIDEO, PICTURE
  int stream = 0;     // 0 both, 1 main, 2 sub
  long long minSize = -1, maxSize = -1;
  int page = 0;
};
std::optional<RecordQuery> ParseRecordQuery(std::string_view xml);

// One file of a search answer.
struct RecordFileInfo {
  std::string path;
  long long size = 0;
  long long start = 0, end = 0;
  std::string mode;   // SCHEDULE, ALARM, MOTION
  std::string media;  // VIDEO, AUDIOVIDEO, PICTURE
  int stream = 1;
};
// A search answer as the client checks it: the search it names and its files.
struct RecordAnswer {
  int fileCount = 0;
  int page = 0;
  std::string startTime, endTime;  // as asked
  std::vector<RecordFileInfo> files;
};
std::string MakeRecordAnswer(const RecordAnswer& a);
std::optional<RecordAnswer> ParseRecordAnswer(std::string_view xml);

// Day map (message 3001).
struct DayMapQuery {
  int channel = 0;
  long long day = 0;
};
std::optional<DayMapQuery> ParseDayMapQuery(std::string_view xml);
std::string MakeDayMapAnswer(int channel, long long day, const std::string& map);
// The channel, the day and a map of exactly 1,440 of A, B and C.
struct DayMapAnswer {
  int channel = 0;
  std::string day;
  std::string map;
};
std::optional<DayMapAnswer> ParseDayMapAnswer(std::string_view xml);

// One piece of a replay frame (REPLAY_DATA).
struct ReplayPiece {
  std::uint32_t keyFrame = 0;
  double timeMs = 0;
  std::uint32_t total = 0;   // the whole frame's size
  std::uint32_t offset = 0;  // of this piece
  std::uint16_t sequence = 0;
  std::uint8_t kind = 0;
  std::uint32_t frameNumber = 0;
  std::string_view bytes;
};
std::string MakeReplayData(const ReplayPiece& p);
// Only pieces that fit: total within the bound, the piece inside the frame,
// kind 0..3.
std::optional<ReplayPiece> ParseReplayData(std::string_view body);
// The pieces of one frame, each within the body bound.
std::vector<std::string> SplitReplayFrame(ReplayPiece frame, std::string_view bytes);

// Speed of REPLAY_CONTROL: "N" or "1/N" for N in 1, 2, 4, 8, 16; returned
// as a factor.
std::optional<double> ParseReplaySpeed(std::string_view text);

// A record file's path on the device: "/mnt/<medium>/record/...", no "..".
bool IsRecordPath(std::string_view path);
// The last component of a device's path, made plain for a local file name:
// separators, control characters and leading dots replaced; empty when
// nothing usable is left.
std::string PlainFileName(std::string_view devicePath);

}  // namespace devproto
