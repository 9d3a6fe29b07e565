// A date and time as a day count with a validity status: whole days since
// 1899-12-30, the fraction the time of day. Records keep times in this form;
// a zero-filled value is the valid zero date.
#pragma once

#include <string>

struct OleTime {
  enum : int { kValid = 0, kInvalid = 1 };

  double Days;
  int Status;

  static OleTime FromTimeOfDay(int hour, int minute, int second);
  // Hours, minutes and seconds of the time part (rounded to the second).
  void TimeOfDay(int& hour, int& minute, int& second) const;
  bool IsValid() const { return Status == kValid; }
};

// "HH:MM:SS" of the time part; the fixed form stored in the record scheme file.
std::string FormatTimeOfDay(const OleTime& t);
// Parses "H:M:S" (also "H:M") independently of the locale; false when the
// text is no time of day (the output is then invalid).
bool ParseTimeOfDay(const char* text, OleTime& out);
