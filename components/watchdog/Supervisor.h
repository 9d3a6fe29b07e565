// The watchdog's loop: watch the client, start it again when it disappears.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace watchdog {

struct Options {
    pid_t clientPid = 0;
    int restartDelayMs = 0;
    int quickExitMs = 0;    // a restarted client that ends sooner ended "at once"
    int maxQuickExits = 1;  // that many such ends in a row: the watchdog gives up
    std::vector<std::string> clientArgv;  // [0] is the executable's path
};

// Parses the command line; false (with a message in error) when unusable.
bool ParseOptions(int argc, char** argv, Options& out, std::string& error);

// Runs until the watchdog is ended by a signal. Returns an exit code when it
// cannot watch at all (1), or when it gave up restarting a client that ends
// at once (3).
int RunSupervisor(const Options& options);

}  // namespace watchdog
