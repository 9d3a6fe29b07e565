/*
 * Converts between clock times and the day fraction of an OleTime, and between that and text.
 */
#include "app/OleTime.h"

#include <cmath>
#include <cstdio>

OleTime OleTime::FromTimeOfDay(int hour, int minute, int second) {
  return OleTime{(hour * 3600 + minute * 60 + second) / 86400.0, kValid};
}

void OleTime::TimeOfDay(int& hour, int& minute, int& second) const {
  double frac = Days - std::floor(Days);
  // Rounding can reach a full day: a fraction of 0.999999 gives 86400 seconds, which the remainder
  // turns into 00:00:00.
  long secs = std::lround(frac * 86400.0) % 86400;
  hour = static_cast<int>(secs / 3600);
  minute = static_cast<int>(secs / 60 % 60);
  second = static_cast<int>(secs % 60);
}

std::string FormatTimeOfDay(const OleTime& t) {
  int h = 0, m = 0, s = 0;
  t.TimeOfDay(h, m, s);
  char buf[16];
  std::snprintf(buf, sizeof buf, "%02d:%02d:%02d", h, m, s);
  return buf;
}

bool ParseTimeOfDay(const char* text, OleTime& out) {
  out = OleTime{0.0, OleTime::kInvalid};
  if (!text) return false;
  int h = -1, m = -1, s = 0;
  char tail = 0;
  // The fourth conversion catches text after the seconds: "8:30:00 x" gives n = 4 and fails, while
  // "8:30" gives 2 with s still 0.
  int n = std::sscanf(text, " %d:%d:%d %c", &h, &m, &s, &tail);
  if (n < 2 || n > 3) return false;
  if (h < 0 || h > 23 || m < 0 || m > 59 || s < 0 || s > 59) return false;
  out = OleTime::FromTimeOfDay(h, m, s);
  return true;
}
