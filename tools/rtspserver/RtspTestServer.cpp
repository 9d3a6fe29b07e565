/*
 * Runs a Python RTSP server as a child process and reads the picture counts it keeps. Start first
 * stops any earlier child, then StartOnce forks a new one and waits on a pipe for its "PORT n"
 * line, which supplies the port that Url uses. The counts travel through a temporary file:
 * StartOnce creates it and passes its path to the child, Pictures parses it, and Stop deletes it,
 * so counts have to be read before Stop. One object owns at most one child, and pid_ above 0 means
 * there is one to kill and reap.
 */
#include "RtspTestServer.h"

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace testsupport {

namespace {
// The system interpreter carries the GStreamer bindings; a python on PATH may not.
constexpr const char* kPython = "/usr/bin/python3";
}  // namespace

RtspTestServer::~RtspTestServer() { Stop(); }

// A non-empty environment variable wins over the path compiled in as the macro of the same name.
std::string RtspTestServer::ScriptPath() {
  if (const char* env = std::getenv("QJ_RTSP_SERVER_SCRIPT"); env && *env) return env;
  return QJ_RTSP_SERVER_SCRIPT;
}

std::string RtspTestServer::Url(const std::string& mount) const {
  return "rtsp://127.0.0.1:" + std::to_string(port_) + "/" + mount;
}

bool RtspTestServer::Start(const Options& options, int readyTimeoutMs) {
  Stop();
  // A fixed port may still be held for a moment by the previous server.
  const int attempts = options.port ? 10 : 1;
  // Each try has the full ready timeout, so a fixed port can take about ten times readyTimeoutMs
  // plus 300 ms a try. Error() then tells about the last try.
  for (int i = 0; i < attempts; ++i) {
    if (StartOnce(options, readyTimeoutMs)) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
  }
  return false;
}

bool RtspTestServer::StartOnce(const Options& options, int readyTimeoutMs) {
  error_.clear();
  int fds[2];
  // Both ends close on exec. The copy that dup2 makes on stdout does not inherit the flag, so it
  // is the one end the server keeps.
  if (pipe2(fds, O_CLOEXEC) != 0) {
    error_ = "pipe failed";
    return false;
  }
  const std::string script = ScriptPath();
  std::vector<std::string> args = {kPython,
                                   script,
                                   "--port",
                                   std::to_string(options.port),
                                   "--lifetime",
                                   std::to_string(options.lifetimeSec),
                                   "--gop",
                                   std::to_string(options.gop)};
  if (!options.audio) args.push_back("--no-audio");
  if (!options.forceKeyOnPlay) args.push_back("--no-force-key");
  if (options.countPictures) {
    char path[] = "/tmp/qj-rtsp-pictures-XXXXXX";
    const int fd = mkstemp(path);
    if (fd < 0) {
      close(fds[0]);
      close(fds[1]);
      error_ = "no file for the picture counts";
      return false;
    }
    close(fd);
    statsPath_ = path;
    args.push_back("--stats");
    args.push_back(statsPath_);
  }
  // Built before the fork, since the child must not allocate. The pointers reach into args, which
  // must not change from here on.
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);

  const pid_t parent = getpid();
  const pid_t pid = fork();
  if (pid < 0) {
    close(fds[0]);
    close(fds[1]);
    error_ = "fork failed";
    return false;
  }
  if (pid == 0) {
    // Only async-signal-safe calls here. The server dies with its owner.
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    // If the parent died before prctl took effect, its death signal will never come; a changed
    // parent id shows that case.
    if (getppid() != parent) _exit(127);
    dup2(fds[1], STDOUT_FILENO);
    if (options.cpus) sched_setaffinity(0, sizeof(cpu_set_t), options.cpus);
    execv(kPython, argv.data());
    _exit(127);
  }
  // With this end left open, read would never report the end of the pipe when the server dies.
  close(fds[1]);
  pid_ = pid;

  std::string line;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(readyTimeoutMs);
  bool ready = false;
  while (!ready) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                          deadline - std::chrono::steady_clock::now()).count();
    if (left <= 0) {
      error_ = "server not ready in time";
      break;
    }
    pollfd p{fds[0], POLLIN, 0};
    // A timeout or an interrupted poll goes back to the top, where the time left is worked out
    // afresh.
    if (poll(&p, 1, static_cast<int>(left)) <= 0) continue;
    char buf[256];
    const ssize_t n = read(fds[0], buf, sizeof buf);
    if (n <= 0) {
      error_ = "server ended before it listened";
      break;
    }
    // The line may arrive in pieces, so they are gathered until a newline is there.
    line.append(buf, static_cast<size_t>(n));
    const auto nl = line.find('\n');
    if (nl == std::string::npos) continue;
    if (line.rfind("PORT ", 0) == 0) {
      // "PORT 8554" gives 8554; text that is no number gives 0 and counts as unexpected output.
      port_ = std::atoi(line.c_str() + 5);
      ready = port_ > 0;
    }
    if (!ready) {
      error_ = "unexpected server output: " + line.substr(0, nl);
      break;
    }
  }
  close(fds[0]);
  // Clears away the child and the counts file; error_ keeps its reason.
  if (!ready) Stop();
  return ready;
}

void RtspTestServer::Stop() {
  if (pid_ > 0) {
    kill(pid_, SIGKILL);
    int status = 0;
    // Waiting reaps the child, which would otherwise stay a zombie; a signal only restarts the
    // wait.
    while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
  }
  pid_ = -1;
  if (!statsPath_.empty()) {
    unlink(statsPath_.c_str());
    unlink((statsPath_ + ".part").c_str());
    statsPath_.clear();
  }
}

RtspTestServer::PictureCounts RtspTestServer::Pictures() const {
  PictureCounts counts;
  if (statsPath_.empty()) return counts;
  std::ifstream file(statsPath_);
  std::string line;
  while (std::getline(file, line)) {
    std::istringstream fields(line);
    std::string name;
    double value = 0;
    // A usable line is a name and a number. "T" carries the time, other names are mounts.
    if (!(fields >> name >> value)) continue;
    if (name == "T")
      counts.at = value;
    else
      counts.pictures[name] = static_cast<std::uint64_t>(value);
  }
  return counts;
}

RtspTestServer::PictureCounts RtspTestServer::PicturesOf(const std::string& mount, int timeoutMs) const {
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    PictureCounts counts = Pictures();
    if (counts.pictures.count(mount) || statsPath_.empty() || std::chrono::steady_clock::now() >= until) return counts;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
}

// For example 250 pictures at 10.0 s and 300 at 12.0 s give 50 / 2 = 25. A count that fell gives
// -1, as the unsigned difference would wrap to a huge number.
double RtspTestServer::Rate(const PictureCounts& before, const PictureCounts& after, const std::string& mount) {
  const double seconds = after.at - before.at;
  const auto was = before.pictures.find(mount);
  const auto is = after.pictures.find(mount);
  if (before.at <= 0 || seconds <= 0 || was == before.pictures.end() || is == after.pictures.end() ||
      is->second < was->second)
    return -1;
  return double(is->second - was->second) / seconds;
}

}  // namespace testsupport
