// Search of the local record folders that the record scheduler writes:
//   <storage path>/Record/<device folder>/Local/<Schedule|IO|Motion>/<y>/<m>/<d>/
// by file (the result list, every filter of the form) and by day (the
// minute map of one device and day, and its files in name order).
//
// The searches read only what they are given (a copy of the record schemes
// taken on the UI thread) and the disk, so they run on any thread; each
// checks its cancel between files.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "playback/RecDayInfo.h"

struct DEV_INFO;

namespace pb {

class RecLengthCache;

// Returns true once the search should stop.
using CancelFn = std::function<bool()>;

// One device of a record scheme, as the searches need it (texts GBK as in
// the records, the folder UTF-8 and made one plain name).
struct SchemeDevice {
    std::string devName, devId, ipAddr, devSN;
    int devType = 0;
    int curNvrChannel = 0;
    std::string folder;
};

// One record scheme: its non-empty storage paths (1, 2, 3 in that order,
// UTF-8, without a trailing '/') and its devices in order.
struct SchemeSnapshot {
    std::vector<std::string> paths;
    std::vector<SchemeDevice> devices;
};

SchemeDevice SchemeDeviceOf(const DEV_INFO& dev);
// A copy of g_lstRecSchemeInfo, taken under g_csConfig.
std::vector<SchemeSnapshot> SnapshotSchemes();

struct DateTime {
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
    std::int64_t Key() const;  // comparable: yyyymmddhhmmss
};

// Form choices, numbered as the drop lists.
enum RecTypeChoice { kRecAll = 0, kRecSchedule = 1, kRecIo = 2, kRecMotion = 3 };
enum MediaChoice { kMediaVideo = 0, kMediaAudioVideo = 1, kMediaPicture = 2 };
enum StreamChoice { kStreamAll = 0, kStreamMain = 1, kStreamSub = 2 };

struct FileQuery {
    SchemeDevice device;  // the searched device
    int recType = kRecAll;
    int media = kMediaVideo;
    int stream = kStreamAll;
    std::int64_t minSize = -1;  // bytes; -1 no limit
    std::int64_t maxSize = -1;
    DateTime from, to;
};

// One day visited by the by-file search; check: the files' start times are
// compared with the range.
struct DayVisit {
    int year, month, day;
    bool check;
    bool operator==(const DayVisit& o) const
    {
        return year == o.year && month == o.month && day == o.day && check == o.check;
    }
};
// Every month is walked up to day 31; folders of days that do not exist are
// simply not found.
std::vector<DayVisit> WalkDays(const DateTime& from, const DateTime& to);

// The kind folders of a record type choice, in search order.
std::vector<const char*> KindFolders(int recType);

// Start of a record file from the first six characters of its name
// (HHMMSS; a non-digit counts 0).
void NameTime(const std::string& name, int& h, int& m, int& s);

enum SearchResult { kSearchOk = 0, kSearchNoScheme = -1, kSearchCancelled = -2 };

// The by-file search: the first scheme that holds the device is searched
// over every day of the range; its files that pass the filters are appended
// to out (full path, size in bytes). kSearchNoScheme when no scheme holds
// the device.
int SearchLocalRecFile(const FileQuery& q, const std::vector<SchemeSnapshot>& schemes,
                       std::vector<RecFileItem>& out, const CancelFn& cancel = {});

// One folder of the by-file search.
void FindRecFile(const std::string& folder, bool check, const DayVisit& day, const FileQuery& q,
                 std::vector<RecFileItem>& out, const CancelFn& cancel = {});

// Seconds as counted for the map: 1,800 for a file of 1,200 s or more.
int CountedSeconds(int seconds);
// Marks the minutes a file starting at startMinute covers; the cut at
// midnight included.
void MarkMinutes(MinuteMap& map, int startMinute, int countedSeconds, char mark);

// The by-day search: every scheme that holds the device (by serial, else
// address; other than an IP camera also by channel) adds the day's files
// of its storage paths, Schedule marked 'A', IO and Motion 'B', later scans
// overwriting earlier marks. kSearchCancelled when stopped.
int SearchLocalRecByDate(RecDayInfo& day, const std::vector<SchemeSnapshot>& schemes, RecLengthCache& lengths,
                         const CancelFn& cancel = {});

// One day folder of the by-day search.
void ScanDayFolder(const std::string& folder, RecDayInfo& day, char mark, RecLengthCache& lengths,
                   const CancelFn& cancel = {});

// The channel number the by-day search compares: the last character of the
// name read as a digit, 0 for any other character.
int NameChannel(const std::string& devName);

}  // namespace pb
