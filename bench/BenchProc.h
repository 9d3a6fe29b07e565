// Process helpers the benchmarks share: a steady clock in seconds, the CPU
// a process counted itself, reference ffmpeg processes, the lean reference,
// the CPUs left for helpers, moving a process's threads between CPUs, and
// telling a starved test server, an X server of the benchmark's own.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <dirent.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace bench {

// Starts Xvfb on a free display, named in *name (":N"); its pid, or -1.
inline pid_t StartXvfb(std::string* name) {
  int fds[2];
  if (pipe(fds) != 0) return -1;
  const pid_t pid = fork();
  if (pid == 0) {
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    close(fds[0]);
    const int null = open("/dev/null", O_RDWR);
    dup2(null, STDOUT_FILENO);
    dup2(null, STDERR_FILENO);
    const std::string fd = std::to_string(fds[1]);
    execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1920x1080x24", "-nolisten", "tcp",
           static_cast<char*>(nullptr));
    _exit(127);
  }
  close(fds[1]);
  char buf[32] = {};
  ssize_t n = 0, got = 0;
  while (got < ssize_t(sizeof buf) - 1 && (n = read(fds[0], buf + got, sizeof buf - 1 - size_t(got))) > 0) {
    got += n;
    if (std::memchr(buf, '\n', size_t(got))) break;
  }
  close(fds[0]);
  const int display = got > 0 ? std::atoi(buf) : -1;
  if (pid < 0 || display < 0) return -1;
  *name = ":" + std::to_string(display);
  return pid;
}

inline double Now() { return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count(); }

// CPU seconds this process has used so far.
inline double SelfCpu() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// CPU seconds a process has used so far, from its own counters.
inline double ProcCpu(pid_t pid) {
  std::ifstream f("/proc/" + std::to_string(pid) + "/stat");
  std::string s((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  const size_t close = s.rfind(')');
  if (close == std::string::npos) return 0;
  std::istringstream rest(s.substr(close + 2));
  std::string field;
  unsigned long long utime = 0, stime = 0;
  for (int i = 3; i <= 15 && rest >> field; ++i) {
    if (i == 14) utime = std::stoull(field);
    if (i == 15) stime = std::stoull(field);
  }
  return double(utime + stime) / double(sysconf(_SC_CLK_TCK));
}

// A helper process (a path, or a program found on PATH), quiet, ended with
// us; on the given CPUs when set (a helper kept off the measured ones).
inline pid_t SpawnHelper(std::vector<std::string> args, const cpu_set_t* cpus = nullptr) {
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  const pid_t parent = getpid();
  const pid_t pid = fork();
  if (pid == 0) {
    // The helper dies with the benchmark.
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (getppid() != parent) _exit(127);
    if (cpus) sched_setaffinity(0, sizeof(cpu_set_t), cpus);
    const int null = open("/dev/null", O_RDWR);
    dup2(null, STDOUT_FILENO);
    dup2(null, STDERR_FILENO);
    execvp(argv[0], argv.data());
    _exit(127);
  }
  return pid;
}

// One `ffmpeg -i url <tail>` reading over TCP (see SpawnHelper).
inline pid_t SpawnFfmpeg(const std::string& url, const std::vector<std::string>& tail,
                         const cpu_set_t* cpus = nullptr) {
  std::vector<std::string> args = {"ffmpeg", "-nostdin", "-v", "quiet", "-rtsp_transport", "tcp", "-i", url};
  args.insert(args.end(), tail.begin(), tail.end());
  return SpawnHelper(std::move(args), cpus);
}

// The CPUs for helpers (servers, keepers, simulated devices): the list in
// BENCH_HELPER_CPUS ("0-4" or "0,2,3") when set, else every CPU not in our
// own affinity mask. False (and empty) when there are none.
inline bool OtherCpus(cpu_set_t* out) {
  CPU_ZERO(out);
  if (const char* list = std::getenv("BENCH_HELPER_CPUS"); list && *list) {
    std::string s(list);
    std::istringstream parts(s);
    std::string part;
    while (std::getline(parts, part, ',')) {
      int a = -1, b = -1;
      const int n = std::sscanf(part.c_str(), "%d-%d", &a, &b);
      if (n < 1 || a < 0) continue;
      if (n < 2) b = a;
      for (int i = a; i <= b && i < CPU_SETSIZE; ++i) CPU_SET(i, out);
    }
    return CPU_COUNT(out) > 0;
  }
  cpu_set_t mine;
  if (sched_getaffinity(0, sizeof mine, &mine) != 0) return false;
  const long online = sysconf(_SC_NPROCESSORS_ONLN);
  for (int i = 0; i < online && i < CPU_SETSIZE; ++i)
    if (!CPU_ISSET(i, &mine)) CPU_SET(i, out);
  return CPU_COUNT(out) > 0;
}

// Moves every thread of a process (0: this one) to `cpus`; the threads it
// starts later inherit it from their parent thread.
inline void PinAllThreads(pid_t pid, const cpu_set_t& cpus) {
  const std::string dir = "/proc/" + (pid ? std::to_string(pid) : std::string("self")) + "/task";
  DIR* d = opendir(dir.c_str());
  if (!d) return;
  while (dirent* e = readdir(d)) {
    const int tid = std::atoi(e->d_name);
    if (tid > 0) sched_setaffinity(tid, sizeof cpus, &cpus);
  }
  closedir(d);
}

// Splits `cpus` into two halves of equal size (the first CPUs, the rest);
// false when there are fewer than two.
inline bool SplitCpus(const cpu_set_t& cpus, cpu_set_t* first, cpu_set_t* second) {
  CPU_ZERO(first);
  CPU_ZERO(second);
  const int n = CPU_COUNT(&cpus);
  if (n < 2) return false;
  for (int i = 0, seen = 0; i < CPU_SETSIZE; ++i) {
    if (!CPU_ISSET(i, &cpus)) continue;
    const int at = seen++;
    if (at < n / 2)
      CPU_SET(i, first);
    else if (at < 2 * (n / 2))
      CPU_SET(i, second);  // an odd CPU left over stays out
  }
  return true;
}

// A stream's pictures a second under which a run counts for nothing: a side
// that decoded fewer did not do the work measured. The test RTSP server
// counts the pictures it puts out (its picture counts): a run over which it
// gave a stream fewer measured a starved helper, not either side, and is
// made again, at most kServerTries times in all.
constexpr double kMinFps = 24;
constexpr int kServerTries = 3;

// True when the server's rate over a run (-1: not known) says it starved.
inline bool ServerStarved(double rate) { return rate >= 0 && rate < kMinFps; }

// Why a run stays discarded after the last try.
inline std::string ServerStarvedWhy(double rate) {
  char why[160];
  std::snprintf(why, sizeof why,
                "the test server starved on the helper CPUs (%.1f pictures/s, under %.0f) in each of %d tries", rate,
                kMinFps, kServerTries);
  return why;
}

// What the lean reference (bench/reference) measured of itself.
struct LeanResult {
  bool ran = false;     // it started and printed its figures
  double cpu = 0;       // share of one core, percent
  double fps = 0;       // pictures a second per stream, mean
  double minFps = 0;    // the slowest stream
  int streams = 0;      // streams that decoded during the window
  double kibPerSec = 0; // copied into record files a second (recording only)
};

// The lean reference's command line: the URLs (each one stream), converting
// to scaleW x scaleH when both are set, copying into files in recordDir when
// set.
inline std::vector<std::string> LeanArgs(const std::vector<std::string>& urls, int scaleW, int scaleH,
                                         const std::vector<std::string>& extra, const std::string& recordDir = {}) {
  char self[4096];
  const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  if (n <= 0) return {};
  self[n] = 0;
  std::string exe(self);
  exe = exe.substr(0, exe.rfind('/') + 1) + "lean_reference";
  std::vector<std::string> args = {exe};
  args.insert(args.end(), extra.begin(), extra.end());
  if (scaleW > 0 && scaleH > 0) {
    args.push_back("--scale");
    args.push_back(std::to_string(scaleW) + "x" + std::to_string(scaleH));
  }
  if (!recordDir.empty()) {
    args.push_back("--record");
    args.push_back(recordDir);
  }
  args.insert(args.end(), urls.begin(), urls.end());
  return args;
}

// Starts the lean reference with its output on *fromChild and, when toChild
// is set, its input on *toChild; on the given CPUs when set, else on ours.
// The process id, or -1.
inline pid_t SpawnLean(std::vector<std::string> args, const cpu_set_t* cpus, int* fromChild, int* toChild) {
  if (args.empty()) return -1;
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  int out[2], in[2] = {-1, -1};
  if (pipe(out) != 0) return -1;
  if (toChild && pipe(in) != 0) {
    close(out[0]);
    close(out[1]);
    return -1;
  }
  const pid_t parent = getpid();
  const pid_t pid = fork();
  if (pid == 0) {
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (getppid() != parent) _exit(127);
    if (cpus) sched_setaffinity(0, sizeof(cpu_set_t), cpus);
    dup2(out[1], STDOUT_FILENO);
    if (toChild) dup2(in[0], STDIN_FILENO);
    for (int fd : {out[0], out[1], in[0], in[1]})
      if (fd >= 0) close(fd);
    execv(argv[0], argv.data());
    _exit(127);
  }
  close(out[1]);
  if (toChild) close(in[0]);
  if (pid < 0) {
    close(out[0]);
    if (toChild) close(in[1]);
    return -1;
  }
  *fromChild = out[0];
  if (toChild) *toChild = in[1];
  return pid;
}

inline LeanResult ParseLean(const std::string& out) {
  LeanResult r;
  const size_t at = out.find("LEAN ");
  if (at != std::string::npos &&
      std::sscanf(out.c_str() + at, "LEAN cpu=%lf fps=%lf min_fps=%lf streams=%d kib_s=%lf", &r.cpu, &r.fps,
                  &r.minFps, &r.streams, &r.kibPerSec) >= 4)
    r.ran = true;
  return r;
}

// Runs the lean reference on the URLs (each one stream), converting to
// scaleW x scaleH when both are set, on this process's CPUs, and waits for it.
// With recordDir set it copies each stream into a file there instead.
inline LeanResult RunLeanReference(const std::vector<std::string>& urls, int scaleW, int scaleH, double warmupSec,
                                   double windowSec, const std::string& recordDir = {}) {
  int from = -1;
  const pid_t pid = SpawnLean(LeanArgs(urls, scaleW, scaleH,
                                       {"--warmup", std::to_string(warmupSec), "--window", std::to_string(windowSec)},
                                       recordDir),
                              nullptr, &from, nullptr);
  if (pid < 0) return {};
  std::string out;
  char buf[512];
  ssize_t got;
  while ((got = read(from, buf, sizeof buf)) > 0) out.append(buf, size_t(got));
  close(from);
  waitpid(pid, nullptr, 0);
  return ParseLean(out);
}

// The lean reference running at the same time as our side, on the given
// CPUs, over the window our side sets: started, then Ready once every stream
// decodes, then Begin and End around our own window.
class LeanBeside {
 public:
  // `extra`: further options of the reference (for example --paint).
  LeanBeside(const std::vector<std::string>& urls, int scaleW, int scaleH, const cpu_set_t& cpus,
             std::vector<std::string> extra = {}) {
    extra.push_back("--sync");
    pid_ = SpawnLean(LeanArgs(urls, scaleW, scaleH, extra), &cpus, &from_, &to_);
  }
  ~LeanBeside() {
    if (to_ >= 0) close(to_);  // it ends by itself when its input closes
    if (from_ >= 0) close(from_);
    if (pid_ > 0) {
      for (int i = 0; i < 250; ++i) {
        if (waitpid(pid_, nullptr, WNOHANG) == pid_) return;
        usleep(20000);
      }
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
  }
  LeanBeside(const LeanBeside&) = delete;
  LeanBeside& operator=(const LeanBeside&) = delete;

  // Waits at most timeoutSec for every stream to decode; false when it did not.
  bool Ready(double timeoutSec) { return ReadUntil("READY", timeoutSec); }
  void Begin() { Say("start\n"); }
  pid_t Pid() const { return pid_; }
  // Closes the window and waits (at most 10 s) for its figures. The caller
  // ignores SIGPIPE: the reference may have ended.
  LeanResult End() {
    Say("stop\n");
    return ReadUntil("LEAN ", 10) ? ParseLean(out_) : LeanResult{};
  }

 private:
  void Say(const char* line) {
    if (to_ >= 0 && write(to_, line, std::strlen(line)) < 0) {
      close(to_);
      to_ = -1;
    }
  }
  // Reads its output until `word` shows and the line is whole.
  bool ReadUntil(const char* word, double timeoutSec) {
    const double until = Now() + timeoutSec;
    for (;;) {
      const size_t at = out_.find(word);
      if (at != std::string::npos && out_.find('\n', at) != std::string::npos) return true;
      const double left = until - Now();
      if (from_ < 0 || left <= 0) return false;
      pollfd p{from_, POLLIN, 0};
      if (poll(&p, 1, int(left * 1000) + 1) <= 0) continue;
      char buf[512];
      const ssize_t got = read(from_, buf, sizeof buf);
      if (got <= 0) {
        close(from_);
        from_ = -1;
        return false;
      }
      out_.append(buf, size_t(got));
    }
  }

  pid_t pid_ = -1;
  int from_ = -1, to_ = -1;
  std::string out_;
};

// A thread's time on a core and its time waiting for one while runnable so
// far (the scheduler's run delay), in seconds, from
// /proc/<pid>/task/<tid>/schedstat.
struct Sched {
  double run = 0, wait = 0;
};

inline Sched ThreadSched(pid_t pid, pid_t tid) {
  std::ifstream f("/proc/" + std::to_string(pid) + "/task/" + std::to_string(tid) + "/schedstat");
  unsigned long long run = 0, wait = 0;
  f >> run >> wait;
  return {double(run) / 1e9, double(wait) / 1e9};
}

// The same for every thread of a process, by tid.
inline std::map<pid_t, Sched> ProcessSched(pid_t pid) {
  std::map<pid_t, Sched> out;
  const std::string dir = "/proc/" + std::to_string(pid) + "/task";
  DIR* d = opendir(dir.c_str());
  if (!d) return out;
  while (const dirent* e = readdir(d)) {
    const pid_t tid = pid_t(std::atoi(e->d_name));
    if (tid > 0) out[tid] = ThreadSched(pid, tid);
  }
  closedir(d);
  return out;
}

}  // namespace bench
