// Process helpers the benchmarks share: a steady clock in seconds, the CPU
// a process counted itself, reference ffmpeg processes, and the CPUs left
// for a test server.
#pragma once

#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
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

// One `ffmpeg -i url <tail>` reading over TCP, quiet, ended with us.
inline pid_t SpawnFfmpeg(const std::string& url, const std::vector<std::string>& tail) {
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
    const int null = open("/dev/null", O_RDWR);
    dup2(null, STDOUT_FILENO);
    dup2(null, STDERR_FILENO);
    execvp("ffmpeg", argv.data());
    _exit(127);
  }
  return pid;
}

// Every CPU not in our own affinity mask, for the server; empty when none.
inline bool OtherCpus(cpu_set_t* out) {
  cpu_set_t mine;
  CPU_ZERO(out);
  if (sched_getaffinity(0, sizeof mine, &mine) != 0) return false;
  const long online = sysconf(_SC_NPROCESSORS_ONLN);
  for (int i = 0; i < online && i < CPU_SETSIZE; ++i)
    if (!CPU_ISSET(i, &mine)) CPU_SET(i, out);
  return CPU_COUNT(out) > 0;
}

}  // namespace bench
