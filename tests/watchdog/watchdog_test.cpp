// The watchdog program and the client's control of it, with real processes:
// stand-in clients are small shell commands whose every start appends its PID
// to a marker file.
#include "app/StrFunc.h"
#include "app/WatchdogControl.h"
#include "components/watchdog/Watchdog.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

namespace fs = std::filesystem;
using namespace std::chrono_literals;

extern char** environ;

namespace {

// The watchdog program lies beside the test, as beside the client.
std::string BinDir()
{
    const std::string self = GetModulePath();
    return self.substr(0, self.rfind('/') + 1);
}

pid_t Spawn(const std::vector<std::string>& args, char** envp = environ)
{
    std::vector<char*> argv;
    for (const std::string& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid = 0;
    EXPECT_EQ(posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), envp), 0) << args[0];
    return pid;
}

std::vector<pid_t> MarkerPids(const fs::path& marker)
{
    std::vector<pid_t> pids;
    std::ifstream in(marker);
    long pid = 0;
    while (in >> pid)
        pids.push_back(static_cast<pid_t>(pid));
    return pids;
}

template <class Pred>
bool WaitFor(Pred pred, std::chrono::milliseconds limit = 10s)
{
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!pred()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(20ms);
    }
    return true;
}

// Reaps a child within a bound; the exit status, or -1 when it did not end.
// True once the watchdog holds its pidfd on the client, i.e. it is really
// watching: killing the client before that would test start-up, not restart.
bool WatchdogIsWatching(pid_t dog)
{
    return WaitFor([&] {
        std::error_code ec;
        for (const auto& fd : fs::directory_iterator("/proc/" + std::to_string(dog) + "/fd", ec))
            if (fs::read_symlink(fd.path(), ec).string() == "anon_inode:[pidfd]")
                return true;
        return false;
    });
}

int ReapWithin(pid_t pid, std::chrono::milliseconds limit = 5s)
{
    int status = -1;
    const bool ended = WaitFor([&] { return waitpid(pid, &status, WNOHANG) == pid; }, limit);
    return ended ? status : -1;
}

void KillAndReap(pid_t pid)
{
    if (pid > 0 && kill(pid, SIGKILL) == 0)
        ReapWithin(pid);
}

std::string ReadProc(pid_t pid, const char* what)
{
    std::ifstream in("/proc/" + std::to_string(pid) + "/" + what, std::ios::binary);
    std::ostringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

std::string ReadFile(const fs::path& p)
{
    std::ifstream in(p, std::ios::binary);
    std::ostringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

pid_t ParentOf(pid_t pid)
{
    // "pid (comm) state ppid ...": comm may hold blanks, so read after ')'.
    const std::string stat = ReadProc(pid, "stat");
    std::istringstream in(stat.substr(stat.rfind(')') + 2));
    char state = 0;
    long ppid = 0;
    in >> state >> ppid;
    return static_cast<pid_t>(ppid);
}

class WatchdogTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Orphans (a client restarted by a watchdog that has ended) come back
        // to the test, which then reaps them.
        prctl(PR_SET_CHILD_SUBREAPER, 1);
        dir_ = fs::temp_directory_path() / ("qj_watchdog_" + std::to_string(getpid()));
        fs::remove_all(dir_);
        fs::create_directories(dir_);
        marker_ = dir_ / "starts";
        clientScript_ = "echo $$ >> '" + marker_.string() + "'; exec sleep 30";
    }
    void TearDown() override
    {
        EndWatchdog();
        for (pid_t pid : MarkerPids(marker_))
            KillAndReap(pid);
        // Orphans that ended by themselves.
        while (waitpid(-1, nullptr, WNOHANG) > 0) {
        }
        fs::remove_all(dir_);
    }
    pid_t StartDummyClient()
    {
        const size_t before = MarkerPids(marker_).size();
        const pid_t pid = Spawn({"/bin/sh", "-c", clientScript_});
        EXPECT_TRUE(WaitFor([&] { return MarkerPids(marker_).size() == before + 1; }));
        return pid;
    }

    fs::path dir_;
    fs::path marker_;
    std::string clientScript_;
};

TEST_F(WatchdogTest, RestartsAClientThatDisappears)
{
    const pid_t client = StartDummyClient();
    const pid_t dog = Spawn({BinDir() + watchdog::kProgramName, "--client-pid", std::to_string(client),
                             "--restart-delay-ms", "100", "--", "/bin/sh", "-c", clientScript_});
    ASSERT_TRUE(WatchdogIsWatching(dog));
    kill(client, SIGKILL);
    ReapWithin(client);

    ASSERT_TRUE(WaitFor([&] { return MarkerPids(marker_).size() == 2; }));
    const pid_t restarted = MarkerPids(marker_)[1];
    EXPECT_EQ(ParentOf(restarted), dog);
    // Read while the shell may be in the middle of its exec, when the
    // environment can briefly read as empty: look again until it is there.
    const std::string wanted = std::string(watchdog::kPidEnv) + "=" + std::to_string(dog) + '\0';
    EXPECT_TRUE(WaitFor([&] { return ReadProc(restarted, "environ").find(wanted) != std::string::npos; }, 3s));

    // A second disappearance is caught as well.
    kill(restarted, SIGKILL);
    ASSERT_TRUE(WaitFor([&] { return MarkerPids(marker_).size() == 3; }));

    // Told to end, it ends, and the client it started runs on unwatched.
    kill(dog, SIGTERM);
    const int status = ReapWithin(dog);
    ASSERT_TRUE(WIFSIGNALED(status));
    EXPECT_EQ(WTERMSIG(status), SIGTERM);
    const pid_t third = MarkerPids(marker_)[2];
    EXPECT_EQ(kill(third, 0), 0);
    KillAndReap(third);
    std::this_thread::sleep_for(400ms);
    EXPECT_EQ(MarkerPids(marker_).size(), 3u);
}

// Starts the watchdog on the dummy client with its standard error in log;
// restarts run clientArgv.
pid_t StartWatchdogLoggingTo(const fs::path& log, pid_t client, const std::vector<std::string>& clientArgv)
{
    posix_spawn_file_actions_t files;
    posix_spawn_file_actions_init(&files);
    posix_spawn_file_actions_addopen(&files, 2, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    std::vector<std::string> args = {BinDir() + watchdog::kProgramName, "--client-pid", std::to_string(client),
                                     "--restart-delay-ms", "50", "--quick-exit-ms", "5000", "--max-quick-exits", "3",
                                     "--"};
    args.insert(args.end(), clientArgv.begin(), clientArgv.end());
    std::vector<char*> argv;
    for (const std::string& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t dog = 0;
    const int rc = posix_spawn(&dog, argv[0], &files, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&files);
    EXPECT_EQ(rc, 0);
    return rc == 0 ? dog : -1;
}

TEST_F(WatchdogTest, GivesUpOnAClientThatEndsAtOnceOrCannotBeStarted)
{
    struct Case {
        const char* what;
        std::vector<std::string> restartArgv;
        size_t starts;  // marker lines at the end: the first client and the restarts that ran
        const char* line;
    };
    // A client that cannot start (as one whose display is gone) ends at once
    // every time; one whose program is gone cannot even be spawned.
    const std::vector<Case> cases = {
        {"ends at once", {"/bin/sh", "-c", "echo $$ >> '" + marker_.string() + "'; exit 1"}, 4,
         "the client ended within 5000 ms of its start 3 times in a row; no further restarts"},
        {"program gone", {(dir_ / "no-such-client").string()}, 1,
         "the client could not be started 3 times in a row; no further restarts"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove(marker_);
        const pid_t client = StartDummyClient();
        const fs::path log = dir_ / "watchdog.err";
        const pid_t dog = StartWatchdogLoggingTo(log, client, c.restartArgv);
        ASSERT_GT(dog, 0);
        ASSERT_TRUE(WatchdogIsWatching(dog));
        kill(client, SIGKILL);
        ReapWithin(client);

        // Three tries, then it ends by itself.
        const int status = ReapWithin(dog, 10s);
        ASSERT_TRUE(WIFEXITED(status)) << status;
        EXPECT_EQ(WEXITSTATUS(status), 3);
        EXPECT_EQ(MarkerPids(marker_).size(), c.starts);
        const std::string text = ReadFile(log);
        EXPECT_NE(text.find(c.line), std::string::npos) << text;
        std::this_thread::sleep_for(300ms);
        EXPECT_EQ(MarkerPids(marker_).size(), c.starts);
    }
}

TEST_F(WatchdogTest, KeepsRestartingAClientThatRanAWhile)
{
    // Quick ends are counted in a row only: a client that ran past the
    // quick-exit time starts the count again.
    const pid_t client = StartDummyClient();
    const std::string brief = "echo $$ >> '" + marker_.string() + "'; sleep 0.4";
    const pid_t dog = Spawn({BinDir() + watchdog::kProgramName, "--client-pid", std::to_string(client),
                             "--restart-delay-ms", "20", "--quick-exit-ms", "200", "--max-quick-exits", "2", "--",
                             "/bin/sh", "-c", brief});
    ASSERT_TRUE(WatchdogIsWatching(dog));
    kill(client, SIGKILL);
    ReapWithin(client);
    EXPECT_TRUE(WaitFor([&] { return MarkerPids(marker_).size() >= 5; }));
    EXPECT_EQ(waitpid(dog, nullptr, WNOHANG), 0);  // still watching
    KillAndReap(dog);
}

TEST_F(WatchdogTest, RefusesAnIncompleteCommandLine)
{
    for (const std::vector<std::string>& args : {
             std::vector<std::string>{"--", "/bin/true"},
             std::vector<std::string>{"--client-pid", "12x", "--", "/bin/true"},
             std::vector<std::string>{"--client-pid", "1", "--", "true"},
             std::vector<std::string>{"--client-pid", "1"},
         }) {
        std::vector<std::string> full{BinDir() + watchdog::kProgramName};
        full.insert(full.end(), args.begin(), args.end());
        const int status = ReapWithin(Spawn(full));
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 2);
    }
}

TEST_F(WatchdogTest, EndingByPidSparesAProcessOfTheSameName)
{
    // An unrelated process that carries the watchdog's name.
    const fs::path decoyExe = dir_ / watchdog::kProgramName;
    fs::copy_file("/bin/sleep", decoyExe);
    const pid_t decoy = Spawn({decoyExe.string(), "30"});

    const pid_t client = StartDummyClient();
    SetWatchdogClient(client, "/bin/sh", {"-c", clientScript_});
    EXPECT_EQ(StartWatchdog(dir_ / "missing"), ENOENT);
    // A descriptor without close-on-exec, like a listening socket of the
    // client, must not go along into the watchdog.
    int pipeFds[2];
    ASSERT_EQ(pipe(pipeFds), 0);
    char pipeName[64];
    const ssize_t nameLen =
        readlink(("/proc/self/fd/" + std::to_string(pipeFds[0])).c_str(), pipeName, sizeof pipeName);
    ASSERT_GT(nameLen, 0);
    EXPECT_FALSE(IsWatchdogRunning());
    ASSERT_EQ(StartWatchdog(BinDir() + watchdog::kProgramName), 0);
    const pid_t dog = WatchdogPid();
    ASSERT_GT(dog, 0);
    EXPECT_NE(dog, decoy);
    EXPECT_TRUE(IsWatchdogRunning());
    ASSERT_TRUE(WatchdogIsWatching(dog));  // past the loader's own short-lived descriptors
    std::error_code ec;
    for (const auto& fd : fs::directory_iterator("/proc/" + std::to_string(dog) + "/fd", ec))
        EXPECT_NE(fs::read_symlink(fd.path(), ec).string(), std::string(pipeName, nameLen));
    close(pipeFds[0]);
    close(pipeFds[1]);
    // Already running: no second copy.
    EXPECT_EQ(StartWatchdog(BinDir() + watchdog::kProgramName), 0);
    EXPECT_EQ(WatchdogPid(), dog);

    EndWatchdog();
    EXPECT_FALSE(IsWatchdogRunning());
    EXPECT_EQ(WatchdogPid(), 0);
    EXPECT_EQ(waitpid(dog, nullptr, WNOHANG), -1);  // already reaped by EndWatchdog
    EXPECT_EQ(waitpid(decoy, nullptr, WNOHANG), 0);  // still running
    EXPECT_EQ(ReadProc(decoy, "comm"), std::string(watchdog::kProgramName) + "\n");

    // The client now exits without a watchdog: nobody starts it again.
    kill(client, SIGKILL);
    ReapWithin(client);
    std::this_thread::sleep_for(400ms);
    EXPECT_EQ(MarkerPids(marker_).size(), 1u);
    KillAndReap(decoy);
}

// Run as a restarted client by the next test (never on its own, hence
// disabled): the watchdog is this process's parent, and ending it at exit
// must work by that PID.
TEST(WatchdogHelper, DISABLED_RestartedClientEndsItsWatchdog)
{
    const char* out = std::getenv("QJ_WATCHDOG_HELPER_OUT");
    ASSERT_NE(out, nullptr);
    std::ofstream report(out);
    report << (IsWatchdogRunning() ? "running " : "none ") << (WatchdogPid() == getppid()) << '\n';
    EndWatchdog();
    report << (IsWatchdogRunning() ? "running" : "ended") << '\n';
}

TEST_F(WatchdogTest, ARestartedClientEndsTheWatchdogThatStartedIt)
{
    const fs::path report = dir_ / "report";
    std::vector<std::string> envStore;
    for (char** e = environ; *e; ++e)
        envStore.emplace_back(*e);
    envStore.push_back("QJ_WATCHDOG_HELPER_OUT=" + report.string());
    std::vector<char*> envp;
    for (std::string& e : envStore)
        envp.push_back(e.data());
    envp.push_back(nullptr);

    const pid_t client = StartDummyClient();
    const std::string self = BinDir() + "test_watchdog";
    const pid_t dog = Spawn({BinDir() + watchdog::kProgramName, "--client-pid", std::to_string(client),
                             "--restart-delay-ms", "50", "--", self,
                             "--gtest_also_run_disabled_tests",
                             "--gtest_filter=WatchdogHelper.DISABLED_RestartedClientEndsItsWatchdog"},
                            envp.data());
    ASSERT_TRUE(WatchdogIsWatching(dog));
    kill(client, SIGKILL);
    ReapWithin(client);

    // The helper ends the watchdog; the watchdog is our child, so we see it go.
    const int status = ReapWithin(dog, 30s);
    ASSERT_TRUE(WIFSIGNALED(status)) << status;
    EXPECT_EQ(WTERMSIG(status), SIGTERM);
    // The helper finishes its report after the watchdog has gone.
    EXPECT_TRUE(WaitFor([&] { return ReadFile(report).find('\n') != ReadFile(report).rfind('\n'); }));
    std::ifstream in(report);
    std::string line1, line2;
    std::getline(in, line1);
    std::getline(in, line2);
    EXPECT_EQ(line1, "running 1");
    EXPECT_EQ(line2, "ended");
}

}  // namespace
