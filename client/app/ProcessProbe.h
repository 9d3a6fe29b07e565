// Probes of the local processes: whether a program runs, ending a process the
// client started, and the client's own memory use.
#pragma once

#include "platform/MessageWindow.h"

#include <sys/types.h>

#include <string>

// True when a process runs whose executable file name is exactly name (letter
// case included). The name is taken from the executable itself, not from the
// shortened command name the kernel keeps.
bool FindProcess(const std::string& name);

// Ends the process with this PID (a polite end request). Processes are only
// ever ended by the PID the client started, never by a name; PIDs of 1 and
// below and the client's own PID are refused. False when nothing was sent.
bool KillProcess(pid_t pid);

// Memory the client holds in RAM (resident set), in MB (bytes / 1,048,576);
// 0 when it cannot be read. No privilege is needed to read one's own.
float GetProcessMemoryMB();
// The same for the process owning a window: every window of the client is
// its own, so this is the client's figure, 0 for a window that is gone.
float GetProcessMemoryMB(platform::HWND hwnd);

// Beyond this no further video is opened.
constexpr float kMemoryLimitMB = 1200.0f;

// True when the main window exists (mainWnd != 0) and the client uses
// kMemoryLimitMB or more.
bool IsMemoryOverLimit(platform::HWND mainWnd);

// Resident memory in kB from the text of a /proc/<pid>/status file; -1 when
// it holds no VmRSS line.
long ParseVmRssKb(const std::string& statusText);
