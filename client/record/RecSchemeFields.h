// Small readings of a record scheme and its segments that the scheduler's
// pass, the alarm recordings and the scheme rules share.
#pragma once

#include <cstring>
#include <string>

#include "app/ConfigRecords.h"

namespace rec {

// The seconds of the day of a segment's time.
inline int SecondsOfDay(const OleTime& t)
{
    int h = 0, m = 0, s = 0;
    t.TimeOfDay(h, m, s);
    return h * 3600 + m * 60 + s;
}

// Storage path 1..3 of a scheme; "" for another number.
inline const char* StoragePathOf(const REC_SCHEME_INFO& s, int n)
{
    switch (n) {
    case 1: return s.StoragePath1;
    case 2: return s.StoragePath2;
    case 3: return s.StoragePath3;
    default: return "";
    }
}

}  // namespace rec
