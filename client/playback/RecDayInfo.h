// What the record searches hand back: one day of one device's recordings
// (minute map and files) and the rows of a by-file search.
#pragma once

#include <string>
#include <vector>

namespace pb {

constexpr int kMinutesPerDay = 1440;
// Minute map characters.
constexpr char kMarkSchedule = 'A';
constexpr char kMarkAlarm = 'B';
constexpr char kMarkNone = 'C';

// One character per minute of the day, kMinutesPerDay long.
using MinuteMap = std::string;
inline MinuteMap EmptyMinuteMap() { return MinuteMap(kMinutesPerDay, kMarkNone); }

// One local record file of a day.
struct RecDayFile {
    std::string path;      // UTF-8, full
    int seconds = 0;       // as counted for the map (1,800 for 1,200 or more)
    int startSecond = 0;   // second of the day from the name's HHMMSS
};

// REC_DAY_INFO: the key of the device (address, serial, channel), the day,
// and what the by-day search found.
struct RecDayInfo {
    std::string address;   // the device's IPAddr
    std::string devSN;
    int channel = 0;
    int year = 0, month = 0, day = 0;
    MinuteMap map = EmptyMinuteMap();
    std::vector<RecDayFile> files;  // name order
    int currentFile = -1;           // counted from 1; -1 and 0: none
};

// REC_FILE_ITEM: one row of the result list.
struct RecFileItem {
    std::string path;  // UTF-8 for local files
    std::string size;  // bytes as text
};

}  // namespace pb
