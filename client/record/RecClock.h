// The local date and time the record threads work with. The system clock
// serves normally; tests install their own and move it by hand, so a week
// segment or an alarm length passes in seconds.
#pragma once

#include <cstdint>

#include "app/OleTime.h"

namespace rec {

struct LocalTime {
  int year = 1970;
  int month = 1;      // 1..12
  int day = 1;        // 1..31
  int dayOfWeek = 5;  // 1 Sunday .. 7 Saturday
  int hour = 0, minute = 0, second = 0;
  // Seconds of the local civil time line (local wall time read as UTC), so
  // differences and date arithmetic need no time zone.
  std::int64_t civil = 0;

  int SecondOfDay() const { return hour * 3600 + minute * 60 + second; }
  OleTime ToOle() const;
};

LocalTime LocalTimeFromCivil(std::int64_t civil);
std::int64_t CivilFromOle(const OleTime& t);
// Midnight of a date on the civil line; -1 when the date does not exist.
std::int64_t CivilDate(int year, int month, int day);

class LocalClock {
 public:
  virtual ~LocalClock() = default;
  virtual LocalTime Now() const = 0;
};

class SystemLocalClock final : public LocalClock {
 public:
  LocalTime Now() const override;
};

LocalClock& CurrentLocalClock();
// nullptr puts the system clock back; the caller keeps ownership.
void SetLocalClock(LocalClock* clock);

}  // namespace rec
