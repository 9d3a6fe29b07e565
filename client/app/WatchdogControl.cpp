#include "app/WatchdogControl.h"

#include "app/StrFunc.h"
#include "components/watchdog/Pidfd.h"
#include "components/watchdog/Watchdog.h"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <mutex>
#include <optional>

extern char** environ;

namespace {

constexpr int kEndBoundMs = 3000;

struct ClientSpec {
    pid_t pid = 0;
    std::string exe;
    std::vector<std::string> args;
};

std::mutex g_mutex;
pid_t g_watchdogPid = 0;
bool g_startedByUs = false;  // else the watchdog started us and is our parent
bool g_adoptChecked = false;
std::optional<ClientSpec> g_client;

std::vector<std::string> OwnArguments()
{
    std::ifstream in("/proc/self/cmdline", std::ios::binary);
    const std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<std::string> args;
    size_t pos = 0;
    while (pos < all.size()) {
        const size_t end = all.find('\0', pos);
        args.push_back(all.substr(pos, end == std::string::npos ? std::string::npos : end - pos));
        if (end == std::string::npos)
            break;
        pos = end + 1;
    }
    if (!args.empty())
        args.erase(args.begin());  // argv[0]; the executable's full path stands in its place
    return args;
}

// A client started by the watchdog takes it over, so that its own exit ends
// it. Only our parent qualifies, and only when it is the watchdog program.
void AdoptLocked()
{
    if (g_adoptChecked)
        return;
    g_adoptChecked = true;
    const char* env = std::getenv(watchdog::kPidEnv);
    if (!env || !*env)
        return;
    char* end = nullptr;
    const long pid = std::strtol(env, &end, 10);
    if (*end != '\0' || pid <= 1 || pid != getppid())
        return;
    char exe[4096];
    const std::string link = "/proc/" + std::to_string(pid) + "/exe";
    const ssize_t n = readlink(link.c_str(), exe, sizeof exe - 1);
    if (n <= 0)
        return;
    const std::string path(exe, static_cast<size_t>(n));
    if (path.substr(path.rfind('/') + 1) != watchdog::kProgramName)
        return;
    g_watchdogPid = static_cast<pid_t>(pid);
    g_startedByUs = false;
}

bool RunningLocked()
{
    AdoptLocked();
    if (g_watchdogPid <= 0)
        return false;
    if (g_startedByUs) {
        // Our child: its PID stays ours until we reap it.
        int status = 0;
        if (waitpid(g_watchdogPid, &status, WNOHANG) == 0)
            return true;
    } else if (getppid() == g_watchdogPid) {
        return true;
    }
    g_watchdogPid = 0;
    return false;
}

}  // namespace

void SetWatchdogClient(pid_t pid, const std::string& exe, const std::vector<std::string>& args)
{
    std::lock_guard lock(g_mutex);
    g_client = ClientSpec{pid, exe, args};
}

bool IsWatchdogRunning()
{
    std::lock_guard lock(g_mutex);
    return RunningLocked();
}

pid_t WatchdogPid()
{
    std::lock_guard lock(g_mutex);
    return RunningLocked() ? g_watchdogPid : 0;
}

int StartWatchdog(const std::string& path)
{
    std::lock_guard lock(g_mutex);
    if (RunningLocked())
        return 0;
    if (path.empty() || path[0] != '/')
        return EINVAL;
    ClientSpec client;
    if (g_client) {
        client = *g_client;
    } else {
        client.pid = getpid();
        try {
            client.exe = GetModulePath();
        } catch (const std::exception&) {
            return ENAMETOOLONG;
        }
        if (client.exe.empty())
            return ENOENT;
        client.args = OwnArguments();
    }

    std::vector<std::string> args = {path, "--client-pid", std::to_string(client.pid), "--",
                                      client.exe};
    args.insert(args.end(), client.args.begin(), client.args.end());
    std::vector<char*> argv;
    for (std::string& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);

    // The watchdog starts with plain signal handling, whatever this thread
    // has blocked or the process ignores.
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigmask(&attr, &none);
    sigset_t defaults;
    sigemptyset(&defaults);
    for (int sig : {SIGTERM, SIGINT, SIGHUP, SIGPIPE, SIGCHLD})
        sigaddset(&defaults, sig);
    posix_spawnattr_setsigdefault(&attr, &defaults);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    // Nothing of ours beyond the standard streams goes along: a socket the
    // watchdog held would keep a restarted client from binding its ports.
    posix_spawn_file_actions_t files;
    posix_spawn_file_actions_init(&files);
    posix_spawn_file_actions_addclosefrom_np(&files, 3);
    pid_t pid = 0;
    const int rc = posix_spawn(&pid, path.c_str(), &files, &attr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&files);
    posix_spawnattr_destroy(&attr);
    if (rc != 0)
        return rc;
    g_watchdogPid = pid;
    g_startedByUs = true;
    return 0;
}

void EndWatchdog()
{
    std::lock_guard lock(g_mutex);
    if (!RunningLocked())
        return;
    const pid_t pid = g_watchdogPid;
    g_watchdogPid = 0;
    const int fd = watchdog::PidfdOpen(pid);
    if (fd < 0)
        return;
    if (g_startedByUs) {
        watchdog::PidfdSendSignal(fd, SIGTERM);
        if (!watchdog::PidfdWaitExit(fd, kEndBoundMs)) {
            watchdog::PidfdSendSignal(fd, SIGKILL);
            watchdog::PidfdWaitExit(fd, kEndBoundMs);
        }
        int status = 0;
        waitpid(pid, &status, WNOHANG);
    } else if (getppid() == pid) {
        // Checked after opening the handle: the handle is our parent's.
        watchdog::PidfdSendSignal(fd, SIGTERM);
        watchdog::PidfdWaitExit(fd, kEndBoundMs);
    }
    close(fd);
}
