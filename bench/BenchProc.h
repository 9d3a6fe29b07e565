// Process helpers the benchmarks share: a steady clock in seconds, the CPU
// a process counted itself, reference ffmpeg processes, the lean reference,
// and the CPUs left for helpers.
#pragma once

#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace bench {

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

// One `ffmpeg -i url <tail>` reading over TCP, quiet, ended with us; on the
// given CPUs when set (a helper kept off the measured ones).
inline pid_t SpawnFfmpeg(const std::string& url, const std::vector<std::string>& tail,
                         const cpu_set_t* cpus = nullptr) {
  std::vector<std::string> args = {"ffmpeg", "-nostdin", "-v", "quiet", "-rtsp_transport", "tcp", "-i", url};
  args.insert(args.end(), tail.begin(), tail.end());
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  const pid_t parent = getpid();
  const pid_t pid = fork();
  if (pid == 0) {
    // The reference dies with the benchmark.
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (getppid() != parent) _exit(127);
    if (cpus) sched_setaffinity(0, sizeof(cpu_set_t), cpus);
    const int null = open("/dev/null", O_RDWR);
    dup2(null, STDOUT_FILENO);
    dup2(null, STDERR_FILENO);
    execvp("ffmpeg", argv.data());
    _exit(127);
  }
  return pid;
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

// What the lean reference (bench/reference) measured of itself.
struct LeanResult {
  bool ran = false;     // it started and printed its figures
  double cpu = 0;       // share of one core, percent
  double fps = 0;       // pictures a second per stream, mean
  double minFps = 0;    // the slowest stream
  int streams = 0;      // streams that decoded during the window
  double kibPerSec = 0; // copied into record files a second (recording only)
};

// Runs the lean reference on the URLs (each one stream), converting to
// scaleW x scaleH when both are set, on this process's CPUs, and waits for it.
// With recordDir set it copies each stream into a file there instead.
inline LeanResult RunLeanReference(const std::vector<std::string>& urls, int scaleW, int scaleH, double warmupSec,
                                   double windowSec, const std::string& recordDir = {}) {
  LeanResult r;
  char self[4096];
  const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  if (n <= 0) return r;
  self[n] = 0;
  std::string exe(self);
  exe = exe.substr(0, exe.rfind('/') + 1) + "lean_reference";
  std::vector<std::string> args = {exe, "--warmup", std::to_string(warmupSec), "--window", std::to_string(windowSec)};
  if (scaleW > 0 && scaleH > 0) {
    args.push_back("--scale");
    args.push_back(std::to_string(scaleW) + "x" + std::to_string(scaleH));
  }
  if (!recordDir.empty()) {
    args.push_back("--record");
    args.push_back(recordDir);
  }
  args.insert(args.end(), urls.begin(), urls.end());
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  int fd[2];
  if (pipe(fd) != 0) return r;
  const pid_t parent = getpid();
  const pid_t pid = fork();
  if (pid == 0) {
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (getppid() != parent) _exit(127);
    dup2(fd[1], STDOUT_FILENO);
    close(fd[0]);
    close(fd[1]);
    execv(exe.c_str(), argv.data());
    _exit(127);
  }
  close(fd[1]);
  std::string out;
  char buf[512];
  ssize_t got;
  while ((got = read(fd[0], buf, sizeof buf)) > 0) out.append(buf, size_t(got));
  close(fd[0]);
  if (pid > 0) waitpid(pid, nullptr, 0);
  const size_t at = out.find("LEAN ");
  if (at != std::string::npos &&
      std::sscanf(out.c_str() + at, "LEAN cpu=%lf fps=%lf min_fps=%lf streams=%d kib_s=%lf", &r.cpu, &r.fps,
                  &r.minFps, &r.streams, &r.kibPerSec) >= 4)
    r.ran = true;
  return r;
}

}  // namespace bench
