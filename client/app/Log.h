// The client's one log: "clientlog.txt" in the log folder plus a UDP copy of
// every line to a local log viewer (127.0.0.1, port 3000 by default).
#pragma once

#include <cstdint>
#include <ctime>
#include <string>

// Level mask: a line is written when (level & g_nLogMask) != 0.
extern int g_nLogMask;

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

// Source of the current time for the lines and rotated file names; nullptr
// restores the system clock. Tests use it to fix the time.
void SetLogTimeSource(std::time_t (*now)());
