// Reading the alarm log files back: every day folder between two dates, the
// key's file in each, the AlarmLog lines of that key within the time range
// and of the wanted type codes. In folder order, then file order.
//
// A recorder's channel is logged under "<DevId>-<DevName>"; logs written
// before that kept it under its bare name ("Channel-2"), which every
// recorder's channel of that name shared. Such a name is read as well when
// the query gives it (legacyKey): its lines keep the bare name they were
// logged under, so they never read as one recorder's.
#pragma once

#include <cstdint>
#include <ctime>
#include <set>
#include <string>
#include <vector>

// One line as read, each field cut to its length (texts GBK).
struct ALARM_LOG_ITEM {
    char DevName[256];
    char DateTime[50];
    char Type[20];
    char AlarmInfo[50];
};

struct AlarmLogQuery {
    std::string key;        // GBK: a channel's file name, or "<MAC>_<address>"
    std::string legacyKey;  // GBK: the name older logs used, or empty
    std::time_t from = 0;   // local times, both ends included
    std::time_t to = 0;
    std::set<int> codes;    // the type codes taken
};

std::vector<ALARM_LOG_ITEM> SearchAlarmLogs(const std::string& appDir, const AlarmLogQuery& q);
