/*
 * Restarts a client process whenever it disappears while this process is still running.
 * ParseOptions turns the command line into Options; RunSupervisor then waits on the given PID
 * through a pidfd, sleeps, spawns a replacement and watches that one in turn. The first client is
 * known by PID alone, while replacements are children that are also reaped and timed. Quick ends
 * and failed starts share one counter, which bounds the restarts.
 */
#include "components/watchdog/Supervisor.h"

#include "components/watchdog/Pidfd.h"
#include "components/watchdog/Watchdog.h"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

extern char** environ;

namespace watchdog {

namespace {

// Leaves out untouched on failure. errno is cleared first because strtol sets it on overflow but
// does not reset it on success; "12x" fails on the leftover character and "" on end == s.
bool ParseInt(const char* s, long min, long max, long& out)
{
    char* end = nullptr;
    errno = 0;
    const long v = std::strtol(s, &end, 10);
    if (errno != 0 || end == s || *end != '\0' || v < min || v > max)
        return false;
    out = v;
    return true;
}

// The client's environment: ours, with the watchdog's PID added.
std::vector<std::string> ClientEnvironment()
{
    std::vector<std::string> env;
    const std::string prefix = std::string(kPidEnv) + "=";
    for (char** e = environ; e && *e; ++e) {
        // An inherited entry of the same name is dropped, so the client finds just the one added
        // below.
        if (std::strncmp(*e, prefix.c_str(), prefix.size()) != 0)
            env.emplace_back(*e);
    }
    env.push_back(prefix + std::to_string(getpid()));
    return env;
}

pid_t SpawnClient(const std::vector<std::string>& argvIn)
{
    std::vector<char*> argv;
    for (const std::string& a : argvIn)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    std::vector<std::string> envStore = ClientEnvironment();
    std::vector<char*> envp;
    // These pointers borrow from envStore, which must stay alive and unchanged until posix_spawn
    // returns.
    for (std::string& e : envStore)
        envp.push_back(e.data());
    envp.push_back(nullptr);

    posix_spawn_file_actions_t files;
    posix_spawn_file_actions_init(&files);
    // The client keeps descriptors 0 to 2; everything from 3 up is closed in it.
    posix_spawn_file_actions_addclosefrom_np(&files, 3);
    pid_t pid = 0;
    const int rc = posix_spawn(&pid, argv[0], &files, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&files);
    // posix_spawn returns the error number instead of setting errno.
    if (rc != 0) {
        std::fprintf(stderr, "%s: cannot start %s: %s\n", kProgramName, argv[0], std::strerror(rc));
        return -1;
    }
    return pid;
}

}  // namespace

// Fills a local copy and moves it to out at the end, so a failure leaves out as it was and sets
// error.
bool ParseOptions(int argc, char** argv, Options& out, std::string& error)
{
    Options o;
    o.restartDelayMs = kDefaultRestartDelayMs;
    o.quickExitMs = kDefaultQuickExitMs;
    o.maxQuickExits = kDefaultMaxQuickExits;
    int i = 1;
    for (; i < argc; ++i) {
        const std::string a = argv[i];
        long v = 0;
        if (a == "--") {
            ++i;
            break;
        }
        // A value that is malformed or out of range fails this condition and ends in the last
        // branch, reported like an unknown option.
        if (a == "--client-pid" && i + 1 < argc && ParseInt(argv[i + 1], 1, 0x7FFFFFFF, v)) {
            o.clientPid = static_cast<pid_t>(v);
            ++i;
        } else if (a == "--restart-delay-ms" && i + 1 < argc &&
                   ParseInt(argv[i + 1], 0, 3600000, v)) {
            o.restartDelayMs = static_cast<int>(v);
            ++i;
        } else if (a == "--quick-exit-ms" && i + 1 < argc && ParseInt(argv[i + 1], 0, 3600000, v)) {
            o.quickExitMs = static_cast<int>(v);
            ++i;
        } else if (a == "--max-quick-exits" && i + 1 < argc && ParseInt(argv[i + 1], 1, 1000, v)) {
            o.maxQuickExits = static_cast<int>(v);
            ++i;
        } else {
            error = "unknown or incomplete option: " + a;
            return false;
        }
    }
    for (; i < argc; ++i)
        o.clientArgv.emplace_back(argv[i]);
    if (o.clientPid <= 0) {
        error = "--client-pid is required";
        return false;
    }
    // No shell and no search path: the client is started by its full path.
    if (o.clientArgv.empty() || o.clientArgv[0].empty() || o.clientArgv[0][0] != '/') {
        error = "the client's absolute path must follow --";
        return false;
    }
    out = std::move(o);
    return true;
}

// Returns 1 when a process cannot be watched and 3 when the quick-end limit is reached; otherwise
// it keeps running. Needs a non-empty clientArgv, as ParseOptions ensures.
int RunSupervisor(const Options& options)
{
    using Clock = std::chrono::steady_clock;
    pid_t client = options.clientPid;
    bool ourChild = false;
    Clock::time_point startedAt{};
    int quickEnds = 0;
    for (;;) {
        // A child that has already ended keeps its PID until waitpid below, so this cannot open an
        // unrelated process. ESRCH means the client is gone and leads on to a restart.
        const int fd = PidfdOpen(client);
        if (fd >= 0) {
            PidfdWaitExit(fd, -1);
            close(fd);
        } else if (errno != ESRCH) {
            std::fprintf(stderr, "%s: cannot watch process %d: %s\n", kProgramName,
                         static_cast<int>(client), std::strerror(errno));
            return 1;
        }
        if (ourChild) {
            int status = 0;
            while (waitpid(client, &status, 0) < 0 && errno == EINTR) {
            }
            // A client that ends again at once cannot start (no display, a
            // broken installation): starting it for ever helps no one.
            const auto lived = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - startedAt);
            // Counts quick ends in a row: with quickExitMs 5000, lifetimes of 2000, 3000 and 9000
            // ms give 1, 2 and 0.
            quickEnds = lived.count() < options.quickExitMs ? quickEnds + 1 : 0;
            if (quickEnds >= options.maxQuickExits) {
                std::fprintf(stderr,
                             "%s: the client ended within %d ms of its start %d times in a row; "
                             "no further restarts\n",
                             kProgramName, options.quickExitMs, quickEnds);
                return 3;
            }
        }
        // The client ends us before it exits normally; a client that is gone
        // while we still run has disappeared by accident.
        for (;;) {
            // Sleeping inside the loop spaces out failed starts too.
            std::this_thread::sleep_for(std::chrono::milliseconds(options.restartDelayMs));
            client = SpawnClient(options.clientArgv);
            if (client > 0)
                break;
            // A client that cannot even be started (its program gone or
            // not executable) counts as one that ended at once.
            if (++quickEnds >= options.maxQuickExits) {
                std::fprintf(stderr, "%s: the client could not be started %d times in a row; no further restarts\n",
                             kProgramName, quickEnds);
                return 3;
            }
        }
        // Taken after the spawn, so the restart delay does not count as lifetime.
        startedAt = Clock::now();
        ourChild = true;
        std::fprintf(stderr, "%s: client restarted, pid %d\n", kProgramName, static_cast<int>(client));
    }
}

}  // namespace watchdog
