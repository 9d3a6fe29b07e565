/*
 * Puts local wall time on a line of plain seconds by handing it to timegm and gmtime_r as if it
 * were UTC, so both directions use the same zone-free arithmetic. The time zone enters once, in
 * SystemLocalClock::Now, through localtime_r. The clock in use is a single atomic pointer, read
 * again on each CurrentLocalClock call.
 */
#include "record/RecClock.h"

#include <atomic>
#include <cmath>
#include <ctime>

#include "components/blocks/CivilDate.h"

namespace rec {

namespace {
SystemLocalClock g_system;
std::atomic<LocalClock*> g_clock{&g_system};
constexpr double kOleEpochDays = civil::kOleUnixEpochDay;
}  // namespace

OleTime LocalTime::ToOle() const { return OleTime{kOleEpochDays + static_cast<double>(civil) / 86400.0, OleTime::kValid}; }

LocalTime LocalTimeFromCivil(std::int64_t civil) {
  const time_t t = static_cast<time_t>(civil);
  tm b{};
  gmtime_r(&t, &b);
  LocalTime lt;
  lt.year = b.tm_year + 1900;
  lt.month = b.tm_mon + 1;
  lt.day = b.tm_mday;
  lt.dayOfWeek = b.tm_wday + 1;
  lt.hour = b.tm_hour;
  lt.minute = b.tm_min;
  lt.second = b.tm_sec;
  lt.civil = civil;
  return lt;
}

// Rounds because a second is about 0.0000116 of a day and the double may land just below it;
// truncating could lose a second.
std::int64_t CivilFromOle(const OleTime& t) { return std::llround((t.Days - kOleEpochDays) * 86400.0); }

std::int64_t CivilDate(int year, int month, int day) {
  if (month < 1 || month > 12 || day < 1 || day > 31 || year < 1 || year > 9999) return -1;
  tm b{};
  b.tm_year = year - 1900;
  b.tm_mon = month - 1;
  b.tm_mday = day;
  const std::int64_t c = static_cast<std::int64_t>(timegm(&b));
  // timegm normalises 30 February into March: such a date does not exist.
  const LocalTime back = LocalTimeFromCivil(c);
  if (back.year != year || back.month != month || back.day != day) return -1;
  return c;
}

LocalTime SystemLocalClock::Now() const {
  const time_t now = time(nullptr);
  tm b{};
  localtime_r(&now, &b);
  return LocalTimeFromCivil(static_cast<std::int64_t>(timegm(&b)));
}

LocalClock& CurrentLocalClock() { return *g_clock.load(); }
// The clock must outlive its use here, since the bare pointer is stored.
void SetLocalClock(LocalClock* clock) { g_clock.store(clock ? clock : &g_system); }

}  // namespace rec
