// The client's one log: "clientlog.txt" in the log folder plus a UDP copy of
// every line to a local log viewer (127.0.0.1, port 3000 by default).
#pragma once

#include <cstdint>
#include <ctime>
#include <string>

// Level mask: a line is written when (level & g_nLogMask) != 0.
extern int g_nLogMask;

// Level of the lines written for every packet or frame (a device sending
// talk packets nobody plays, ...): outside the default mask, so they are
// written only while SetLogDebug(true) (QJ_LOG_DEBUG=1 at start) holds.
constexpr int kLogDebug = 0x100;
void SetLogDebug(bool on);

// Formats one line "[QJ2]:<Www Mmm dd hh:mm:ss>  <message>\n" and writes it to
// the file (when open) and to the UDP copy. Never fails visibly; returns 0.
// Text that is not meant as a format goes in as the argument of "%s".
int WriteLog(int level, const char* format, ...) __attribute__((format(printf, 2, 3)));

// 0 opened, -1 a log is already open, -2 the file cannot be opened, -4 its
// size cannot be read.
int OpenLog(const char* path);

// 0 closed, -3 no log was open.
int CloseLog();

// The log folder of a configured title: "<program folder><title>-Log/".
std::string GetLogDir(const std::string& title);

// The user named in the trailer of a rotated file; empty before a login.
void SetLogLoginUser(const std::string& userName);

// Port of the UDP copy on 127.0.0.1 (3000 unless changed).
void SetLogUdpPort(std::uint16_t port);

// The bound of the log folder: the file is rotated at rotateBytes, and of
// the rotated files ("clientlog-*.txt") the oldest are deleted while more
// than keepFiles remain or they hold more than keepBytes together. Defaults:
// 10 MiB, 10 files, 100 MiB. Tests make them small.
void SetLogLimits(std::int64_t rotateBytes, int keepFiles, std::int64_t keepBytes);

// Source of the current time for the lines and rotated file names; nullptr
// restores the system clock. Tests use it to fix the time.
void SetLogTimeSource(std::time_t (*now)());
