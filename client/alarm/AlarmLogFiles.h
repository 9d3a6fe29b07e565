// The alarm log files: under "Alarm" of the program folder one folder per day
// ("%d-%d-%d", no leading zeros) and in it one file per device. A file is
// GB2312 text with CRLF line ends: the declaration line, then one AlarmLog
// element per alarm, no root element around them.
//
// The writer and the query name a device's file through the same mapping
// (AlarmLogFileName), so what one writes the other finds.
#pragma once

#include <cstdint>
#include <ctime>
#include <string>
#include <string_view>

// Exactly as the files begin (the declaration ends in " />").
inline constexpr char kAlarmLogDeclaration[] = "<?xml version=\"1.0\" encoding=\"gb2312\" />";

// One alarm as it is kept. Texts are GBK. year/month/day: the alarm's own
// local date, which names its day folder.
struct AlarmLogRecord {
    std::string devName;
    std::int32_t dateTime = 0;
    int type = 0;
    std::string info;
    int year = 0, month = 0, day = 0;
};

std::string AlarmRoot(const std::string& appDir);
std::string AlarmDayFolderName(int year, int month, int day);
// The device's file name ("<name>.xml") as one path component in UTF-8: ':'
// (and the path separators) become '_', a name of dots only becomes
// underscores, and the name is cut by whole characters to fit a file name.
std::string AlarmLogFileName(std::string_view devNameGbk);
// The record's AlarmLog line, without its line end; DevName is cut to 255
// characters and both texts are XML-escaped.
std::string FormatAlarmLogLine(const AlarmLogRecord& r);

// Appends the record to its day's file, writing the declaration first when
// the file is new. False (and a log line) when the day folder cannot be made
// or the file cannot be opened; a record without a device name is dropped.
bool AppendAlarmRecord(const std::string& appDir, const AlarmLogRecord& r);

// Deletes the day folders dated 15 days or more before now (local time).
// Other entries (files, names that are not a date) stay. Returns how many
// folders went.
int PurgeAlarmLogs(const std::string& appDir, std::time_t now);

// Splits a day folder name "Y-M-D" into its numbers; false unless the three
// parts are decimal digits and form a real date.
bool ParseAlarmDayFolder(std::string_view name, int& year, int& month, int& day);
// Local midnight of a date.
std::time_t LocalMidnight(int year, int month, int day);
