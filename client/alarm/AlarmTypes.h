// What an alarm type code means: its text (a string id) and the sound it
// arms, for ordinary devices and platform channels (the general table) and
// for network video recorders (the recorder table). Also the alarm time
// checks and texts shared by the list pane and the log.
#pragma once

#include <QString>

#include <cstdint>
#include <ctime>

#include "components/blocks/DevAlarmInfo.h"

struct AlarmTypeInfo {
    bool ignored = true;
    QString text;   // as the string table gives it; empty for recorder codes 15 and above
    int sound = 0;  // 1..5: AlarmN.wav; 0 none
};

// devType 4 takes the recorder table, every other type the general one.
AlarmTypeInfo LookupAlarmType(int devType, int code, int extra);
// The text of a logged code on the query page: the one the list pane showed
// for it, from the table of the kind of device that logged it (devType as
// above; -1 for a platform channel).
QString QueryTypeText(int devType, int code);

// Year from 1990, month 1..12, day 1..31, hour 0..23, minute and second 0..59.
bool IsAlarmTimeValid(const DEV_ALARM_INFO& a);
// Seconds since 1970 of the alarm's local date and time (daylight saving
// left to the C library), cut to 32 bits as the log keeps it.
std::int32_t AlarmEpoch(const DEV_ALARM_INFO& a);
// "HH:MM:SS" of the alarm.
QString AlarmTimeText(const DEV_ALARM_INFO& a);
