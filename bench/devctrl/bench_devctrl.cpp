// One device control against 1,000 simulated devices (one devsim process on
// 127.42.0.1 and the addresses after it): the time until all are logged in,
// the control's thread count, and the process's CPU per second while the
// devices sit idle (keep-alive only).
//   bench_devctrl [devices, default 1000] [idle seconds, default 12]
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QThread>
#include <QTimer>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "bench/BenchProc.h"
#include "components/devctrl/DevCtrlLog.h"
#include "components/devctrl/DeviceControl.h"

namespace {

// Forks a devsim child, reads the control addresses it prints through a pipe, and registers them
// with one DeviceControl. The Qt event loop is then pumped until the sink has counted enough
// logins or 60 seconds pass, and a second, nested loop covers the idle stretch between two CPU
// readings. The sink's login count both ends the wait and decides the exit code. The child is
// stopped only after the control is gone.
constexpr char kPassword[] = "bench-pw";

struct Counter : IDeviceControlEvents {
  int online = 0, offline = 0;
  void StatusEvent(int, int code, const std::string&) override {
    if (code == kAuxStatusLoginOk) ++online;
    if (code == kAuxStatusOffline2 || code == kAuxStatusOffline3 || code == kAuxStatusOffline5) ++offline;
  }
  void PTZResponse(int, int, const std::string&) override {}
  void AUXResponse(int, int, const std::string&) override {}
  void AlarmEvent(int, const DEV_ALARM_INFO&, int) override {}
  void MediaDataRecv(int, const unsigned char*, int, const media::FrameInfo&, int) override {}
  void MediaParamRecv(int, const std::string&, int) override {}
  void ReplayStateChange(int, int, int) override {}
  void ReplayProgress(int, int) override {}
};

// The kernel's line looks like "Threads:\t12": offset 8 skips the label and atoi skips the tab,
// giving 12. Returns -1 when no such line is found.
int Threads() {
  std::ifstream in("/proc/self/status");
  for (std::string line; std::getline(in, line);)
    if (line.rfind("Threads:", 0) == 0) return std::atoi(line.c_str() + 8);
  return -1;
}

// User plus system time of all threads in this process. RUSAGE_SELF leaves out the child, so
// devsim's work does not count.
double CpuSeconds() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
         static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

void Quiet(int, const char*) {}

// Lifts the soft limit to the hard one. Called before the fork, so devsim inherits the raised
// limit too.
void RaiseFileLimit() {
  rlimit r{};
  getrlimit(RLIMIT_NOFILE, &r);
  r.rlim_cur = r.rlim_max;
  setrlimit(RLIMIT_NOFILE, &r);
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  const int count = argc > 1 ? std::atoi(argv[1]) : 1000;
  const int idleSeconds = argc > 2 ? std::atoi(argv[2]) : 12;
  RaiseFileLimit();
  devctrl::SetLogHook(&Quiet);

  // The simulated devices, with their password in a private settings file.
  char dir[] = "/tmp/qj_bench_devctrl_XXXXXX";
  if (!mkdtemp(dir)) return 1;
  const std::string conf = std::string(dir) + "/devsim.conf";
  // The temporary stream closes at the end of this statement, so the file is complete before the
  // child opens it.
  std::ofstream(conf) << "password = " << kPassword << "\n";
  const std::string devsim = QCoreApplication::applicationDirPath().toStdString() + "/devsim";
  int pipeFd[2];
  if (pipe(pipeFd) != 0) return 1;
  const std::string devices = std::to_string(count);
  // The devices answer from the helpers' CPUs, off the ones measured.
  cpu_set_t helpers;
  const bool split = bench::OtherCpus(&helpers);
  pid_t pid = fork();
  if (pid == 0) {
    if (split) sched_setaffinity(0, sizeof helpers, &helpers);
    dup2(pipeFd[1], 1);
    close(pipeFd[0]);
    execl(devsim.c_str(), "devsim", "--config", conf.c_str(), "--bind", "127.42.0.1", "--devices", devices.c_str(),
          "--ptzport", "0", "--lifetime", "300", static_cast<char*>(nullptr));
    // Reached only if execl fails. _exit skips the exit handlers and stdio buffers copied from the
    // parent.
    _exit(127);
  }
  // With the parent's write end left open, fgets would never see end of file if devsim exited
  // early, and the loop below would hang.
  close(pipeFd[1]);
  FILE* out = fdopen(pipeFd[0], "r");
  std::vector<std::pair<std::string, int>> targets;
  char line[256];
  while (static_cast<int>(targets.size()) < count && std::fgets(line, sizeof line, out)) {
    char addr[64];
    unsigned port;
    // Width 63 leaves room for the terminator in addr. Lines that do not yield both values are
    // skipped.
    if (std::sscanf(line, "devsim control %63[0-9.]:%u", addr, &port) == 2) targets.emplace_back(addr, port);
  }
  if (static_cast<int>(targets.size()) < count) {
    std::fprintf(stderr, "bench_devctrl: devsim did not start %d devices\n", count);
    kill(pid, SIGTERM);
    waitpid(pid, nullptr, 0);
    return 1;
  }

  // Baseline, so that the reported figure covers only threads added from here on.
  const int threadsBefore = Threads();
  Counter sink;
  int result = 0;
  {
    devctrl::DeviceControl control;
    control.Advise(&sink);
    QElapsedTimer t;
    t.start();
    for (const auto& [addr, port] : targets) control.AddDevice(addr.c_str(), port, "admin", kPassword);
    while (sink.online < count && t.elapsed() < 60000) {
      QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
      QThread::msleep(1);
    }
    const double loginMs = static_cast<double>(t.elapsed());
    const int threads = Threads() - threadsBefore;
    std::printf("devices %d, logged in %d, off line reports %d\n", count, sink.online, sink.offline);

    // Idle: the event loop waits, the control only keeps the links alive.
    const double cpu0 = CpuSeconds();
    QElapsedTimer idle;
    idle.start();
    QEventLoop loop;
    QTimer::singleShot(idleSeconds * 1000, &loop, &QEventLoop::quit);
    loop.exec();
    // Divides by the measured time, not the requested one: 0.24 CPU seconds over 12 seconds gives
    // 2 percent.
    const double cpuPct = (CpuSeconds() - cpu0) / (static_cast<double>(idle.elapsed()) / 1000.0) * 100.0;
    if (sink.online < count) result = 1;

    std::printf("RESULT devctrl_threads ours=%d unit=threads\n", threads);
    std::printf("RESULT devctrl_idle_cpu ours=%.3f unit=percent_of_a_core\n", cpuPct);
    std::printf("RESULT devctrl_all_logged_in ours=%.0f unit=ms\n", loginMs);
    // Detaches the sink before the control is destroyed at the closing brace.
    control.Advise(nullptr);
  }
  kill(pid, SIGTERM);
  waitpid(pid, nullptr, 0);
  // Closed after the child is reaped, since a write to a pipe without a reader would raise SIGPIPE
  // in it.
  fclose(out);
  std::remove(conf.c_str());
  rmdir(dir);
  return result;
}
