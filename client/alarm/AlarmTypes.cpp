/*
 * Turns an alarm code into its text and sound, and an alarm's date fields into checks, epoch
 * seconds and display text. The device type picks one of two constant tables, a linear search
 * finds the row, and a code without a row leaves the default result, which is marked ignored.
 * Nothing is kept between calls.
 */
#include "alarm/AlarmTypes.h"

#include "platform/StringTable.h"

namespace {

struct Row {
    int code;
    UINT text;
    int sound;
};

// Codes 1..25 of the general table (23 to 25 sound nothing; 25 has two texts).
constexpr Row kGeneral[] = {
    {1, 403, 4},   {2, 404, 4},   {3, 405, 4},   {4, 406, 4},   {5, 407, 4},   {6, 408, 3},   {7, 409, 3},
    {8, 410, 3},   {9, 411, 3},   {10, 412, 2},  {11, 413, 2},  {12, 414, 1},  {13, 415, 1},  {14, 416, 1},
    {15, 417, 2},  {16, 418, 2},  {17, 419, 2},  {18, 420, 5},  {19, 421, 5},  {20, 422, 1},  {21, 426, 1},
    {22, 427, 1},  {23, 1419, 0}, {24, 1420, 0}, {25, 1086, 0},
};

// Codes 1..14 of the recorder table (9 is ignored).
constexpr Row kRecorder[] = {
    {1, 428, 4},  {2, 429, 4},  {3, 430, 4},  {4, 431, 4},   {5, 432, 4},   {6, 433, 3},   {7, 434, 3},
    {8, 435, 3},  {10, 436, 3}, {11, 437, 2}, {12, 438, 2},  {13, 439, 1},  {14, 444, 1},
};

// The array size is deduced, so a table can grow without a count to update. A code with no row,
// such as 9 in the recorder table, gives null.
template <std::size_t N>
const Row* Find(const Row (&table)[N], int code)
{
    for (const Row& r : table)
        if (r.code == code)
            return &r;
    return nullptr;
}

}  // namespace

AlarmTypeInfo LookupAlarmType(int devType, int code, int extra)
{
    AlarmTypeInfo info;
    if (code <= 0)
        return info;
    if (devType == 4) {
        // Tested before the table, which ends at 14: recorder code 20 is accepted with sound 5 and
        // no text.
        if (code >= 15) {
            info.ignored = false;
            info.sound = 5;
            return info;
        }
        if (const Row* r = Find(kRecorder, code)) {
            info.ignored = false;
            info.text = LoadStr(r->text);
            info.sound = r->sound;
        }
        return info;
    }
    const Row* r = Find(kGeneral, code);
    if (!r)
        return info;
    info.ignored = false;
    // An address conflict with extra 0 takes text 1087; any other extra keeps the row's own text.
    info.text = LoadStr(code == kAlarmAddressConflict && extra == 0 ? 1087 : r->text);
    info.sound = r->sound;
    return info;
}

QString QueryTypeText(int devType, int code)
{
    // The log keeps no extra flag; the query has no box for code 25 anyway.
    return LookupAlarmType(devType, code, 1).text;
}

bool IsAlarmTimeValid(const DEV_ALARM_INFO& a)
{
    return a.nYear >= 1990 && a.nMonth >= 1 && a.nMonth <= 12 && a.nDay >= 1 && a.nDay <= 31 && a.nHour >= 0 &&
           a.nHour <= 23 && a.nMinute >= 0 && a.nMinute <= 59 && a.nSecond >= 0 && a.nSecond <= 59;
}

std::int32_t AlarmEpoch(const DEV_ALARM_INFO& a)
{
    // tm counts years from 1900 and months from 0, so March 2024 goes in as 124 and 2.
    std::tm t{};
    t.tm_year = a.nYear - 1900;
    t.tm_mon = a.nMonth - 1;
    t.tm_mday = a.nDay;
    t.tm_hour = a.nHour;
    t.tm_min = a.nMinute;
    t.tm_sec = a.nSecond;
    t.tm_isdst = -1;
    return static_cast<std::int32_t>(std::mktime(&t));
}

QString AlarmTimeText(const DEV_ALARM_INFO& a)
{
    return QString::asprintf("%02d:%02d:%02d", a.nHour, a.nMinute, a.nSecond);
}
