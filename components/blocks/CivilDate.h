#pragma once
// Civil (proleptic Gregorian) dates as day counts, and the OLE day count the
// records and the cascade carry dates in: whole days since 1899-12-30, the
// fraction the time of day. Pure arithmetic, safe in a signal handler.

namespace civil {

// 1970-01-01 as an OLE day.
constexpr long kOleUnixEpochDay = 25569;

// Days since 1970-01-01 of year-month-day (month 1..12).
constexpr long long DaysFromDate(int year, int month, int day) {
  const long long y = static_cast<long long>(year) - (month <= 2);
  const long long era = (y >= 0 ? y : y - 399) / 400;
  const long long yoe = y - era * 400;
  const long long doy = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
  const long long doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

// The date of a day count since 1970-01-01.
constexpr void DateFromDays(long long days, int& year, int& month, int& day) {
  const long long z = days + 719468;  // shifted to 0000-03-01
  const long long era = (z >= 0 ? z : z - 146096) / 146097;
  const long long doe = z - era * 146097;
  const long long yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const long long doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const long long mp = (5 * doy + 2) / 153;
  day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  year = static_cast<int>(yoe + era * 400 + (month <= 2 ? 1 : 0));
}

// The OLE day of a date, and the date of an OLE day's whole part.
constexpr double OleDayFromDate(int year, int month, int day) {
  return static_cast<double>(DaysFromDate(year, month, day) + kOleUnixEpochDay);
}
constexpr void DateFromOleDay(double ole, int& year, int& month, int& day) {
  DateFromDays(static_cast<long long>(ole) - kOleUnixEpochDay, year, month, day);
}

}  // namespace civil
