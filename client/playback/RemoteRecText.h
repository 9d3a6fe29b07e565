// The texts the record query page exchanges with cameras, recorders and the
// platform about their recordings: the record search (1021) and the day map
// (3001) requests and answers, transfer progress, the platform's result text
// and the recorder's replay times. Pure functions, no Qt.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "playback/RecDayInfo.h"

namespace pb {

struct DateTime;

// The form's choices as the camera search sends them (drop list indexes).
struct CameraQuery {
    int recType = 0;  // 0 all, 1 schedule, 2 alarm, 3 motion
    int media = 0;    // 0 video, 1 audio and video, 2 picture
    int stream = 0;   // 0 all, 1 main, 2 sub
    std::string minSize = "-1", maxSize = "-1";  // as typed
    std::string from, to;                       // "YYYYMMDD hh:mm:ss"
};

std::string SearchTimeText(const DateTime& t);
// The 1021 request text for a result page (from 0).
std::string CameraSearchText(const CameraQuery& q, int page);

// What a camera's answer names: the search it answers and the files of the page.
struct CameraAnswer {
    std::string reason;  // why a search failed, as the device control says it
    int fileCount = 0;
    int page = 0;  // -1 when the answer does not name it
    std::string from, to;
    std::vector<RecFileItem> files;
};
// nullopt when the text is no XML.
std::optional<CameraAnswer> ParseCameraAnswer(const std::string& xml);

std::string DayMapText(int channel, int year, int month, int day);
struct DayMapAnswer {
    int channel = 0;
    std::string day;  // "YYYYMMDD", empty when not named
    MinuteMap map;    // kMinutesPerDay long; what is missing reads "no recording"
};
std::optional<DayMapAnswer> ParseDayMapAnswer(const std::string& xml);

// A transfer's progress text: bytes so far and the file's size. nullopt when
// it is no XML.
struct TransferProgress {
    std::int64_t start = 0, size = 0;
    // Percent, or -1 when the size is 0.
    int Percent() const { return size > 0 ? int(start * 100 / size) : -1; }
};
std::optional<TransferProgress> ParseTransferProgress(const std::string& xml);

// The platform's "path?size|path?size|" result text. A record without its
// closing "|" is dropped.
std::vector<RecFileItem> ParsePlatformResult(const std::string& text);
// The same text made from files; empty when it would reach the limit.
constexpr std::size_t kPlatformResultLimit = 2096128;
std::string PlatformResultText(const std::vector<RecFileItem>& files);

// "YYYYMMDDhhmmss" of a day and a second of it.
std::string CompactTimeText(int year, int month, int day, int second);

// A recorder's replay comes in segments of 600 s: the start second of the
// segment a picture stamped timeMs (from 00:00) belongs to, and its time
// within the segment.
constexpr int kSegmentSeconds = 600;
struct SegmentTime {
    int segmentStart = 0;  // second of the day
    double withinMs = 0;   // ms from the segment's start
};
SegmentTime NvrSegment(double timeMs);
// Where a seek of `argument` seconds from the segment of rulerSecond goes
// (the segment's start plus the argument), kept within the day.
int NvrSeekSecond(int rulerSecond, int argument);

// The local copy of a camera file: the folder and the path's last part;
// empty when the path has no "/" or the name is empty, "." or "..".
std::string CameraLocalCopy(const std::string& folder, const std::string& remotePath);

}  // namespace pb
