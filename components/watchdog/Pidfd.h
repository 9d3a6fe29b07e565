// Process handles that cannot be confused with a later process of the same
// PID (Linux pidfd).
#pragma once

#include <sys/types.h>

namespace watchdog {

// -1 with errno set when the process does not exist (ESRCH) or on error.
int PidfdOpen(pid_t pid);
int PidfdSendSignal(int pidfd, int sig);
// Waits up to timeoutMs (-1: no limit) for the process to end. True when it
// has ended.
bool PidfdWaitExit(int pidfd, int timeoutMs);

}  // namespace watchdog
