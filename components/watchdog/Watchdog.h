// The watchdog program: a small companion process, installed beside the
// client, that starts the client again when the client's process disappears
// without having ended the watchdog first.
//
//   IPCClientWatch --client-pid <pid> [--restart-delay-ms <ms>] [--quick-exit-ms <ms>]
//                  [--max-quick-exits <n>] -- <client exe> [args...]
//
// It watches the process <pid>; when that process ends, it waits the restart
// delay and starts <client exe> with the same arguments, then watches the new
// process, and so on. A client it started that ends within the quick-exit
// time counts as ending at once; after that many such ends in a row (a client
// that cannot start: no display, a broken installation) it writes one line
// saying so on its standard error and exits with 3. The restarted client finds the watchdog's PID in the
// environment variable IPCCLIENT_WATCHDOG_PID (the watchdog is its parent).
// The client ends the watchdog at its normal exit with SIGTERM, sent to the
// PID it knows, never to a process found by name.
#pragma once

namespace watchdog {

// The program's file name, beside the client executable.
inline constexpr char kProgramName[] = "IPCClientWatch";
// Set in the environment of a client the watchdog started.
inline constexpr char kPidEnv[] = "IPCCLIENT_WATCHDOG_PID";
inline constexpr int kDefaultRestartDelayMs = 2000;
inline constexpr int kDefaultQuickExitMs = 10000;
inline constexpr int kDefaultMaxQuickExits = 5;

}  // namespace watchdog
