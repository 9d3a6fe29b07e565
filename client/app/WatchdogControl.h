// The client's side of the watchdog program: start it, tell whether it runs,
// end it. The watchdog is only ever addressed by the PID this client knows:
// the one it started, or the one that started this client (its parent).
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

// Which process a watchdog started from here watches and starts again. By
// default this process, with its own executable and command line; tests
// point it at a stand-in.
void SetWatchdogClient(pid_t pid, const std::string& exe, const std::vector<std::string>& args);

// True while the watchdog this client knows runs.
bool IsWatchdogRunning();

// PID of the watchdog this client knows; 0 when none runs.
pid_t WatchdogPid();

// Starts the watchdog program at the absolute path (no shell) unless the one
// this client knows already runs. 0 on success, else the error number.
int StartWatchdog(const std::string& path);

// Ends the watchdog this client knows, and waits a bounded time for it to go.
void EndWatchdog();
