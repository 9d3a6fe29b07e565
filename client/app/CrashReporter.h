// The crash report: when a thread faults (or the process aborts), a plain-text
// report (time, fault, registers, call stack) is appended to the file beside
// the executable named like it with the extension "RPT", and the process ends.
//
// The handler runs on an alternate signal stack and only calls async-signal-
// safe functions: everything it needs is prepared when it is installed.
#pragma once

#include <csignal>
#include <cstdint>

class CrashReporter {
 public:
  // Installs the handlers; the client keeps one object for its whole run.
  CrashReporter();
  // Puts the previous handlers back.
  ~CrashReporter();
  CrashReporter(const CrashReporter&) = delete;
  CrashReporter& operator=(const CrashReporter&) = delete;

  // Another report file (full path, at most 4,095 bytes).
  void SetReportPath(const char* path);
  const char* ReportPath() const;

  // The report file name of an executable path: the text after the last dot
  // of the file name replaced by "RPT" when it has three or more characters,
  // else ".RPT" appended. out holds size bytes; false when it does not fit.
  static bool MakeReportPath(const char* exePath, char* out, std::size_t size);

  // The fault code and name a signal is reported with (the fault kinds of
  // the report's table); signals outside the table carry their number and
  // the system's description.
  static std::uint32_t CodeOf(int signo, int siCode);
  static const char* NameOf(std::uint32_t code);

 private:
  static void Handler(int signo, siginfo_t* info, void* context);
};
