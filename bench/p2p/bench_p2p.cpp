// A simulated camera's live stream pulled by our stream puller through our P2P
// relay (p2p://), against the same camera's direct RTSP stream, in the same
// run: the camera (devsim, registered with the relay) and the relay
// (p2prelay) are helper processes on the CPUs the benchmark is not pinned to.
//
// First picture: ms from adding the stream to the first picture a reader
// gets from the puller; P2P and direct tries alternate, after two uncounted
// warm-up tries of each; median of 7.
// CPU: the CPU our process counted itself (getrusage) over 20 s after 4 s of
// warm-up, with the one stream read by a reader thread, as a share of one
// core per 25 pictures a second (a camera helper short of CPU sends fewer;
// a run under 5 pictures a second is discarded); P2P and direct alternate,
// median of 3 runs each.
// The relay's and the camera's CPU are not counted: they stand for the
// network.

#include <QCoreApplication>
#include <QThread>
#include <algorithm>
#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "bench/BenchProc.h"
#include "components/streampull/StreamPuller.h"
#include "components/streampull/StreamPullLog.h"

namespace {

constexpr const char* kAddress = "127.0.64.50";
constexpr int kRelayPort = 7164;
constexpr int kVideoPort = 8564;
constexpr const char* kDevId = "6400050";
constexpr int kTries = 7;
constexpr int kCpuRuns = 3;
constexpr double kWarmUpSec = 4;
constexpr double kWindowSec = 20;

std::string ProgramDir() {
  char buf[4096] = {};
  const ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
  std::string path(buf, n > 0 ? static_cast<size_t>(n) : 0);
  return path.substr(0, path.rfind('/'));
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

// Reads every frame of the stream on its own thread, as a pane's poll thread does.
class Reader {
 public:
  Reader(IStreamPull& pull, int id) : pull_(pull), id_(id) {
    pull_.RegisterReader(id_, id_);
    thread_ = std::thread([this] {
      std::vector<unsigned char> buf(media::kMaxFrameSize);
      while (!stop_) {
        if (pull_.WaitForFrame(id_, id_, 100) < 0) QThread::msleep(5);
        for (;;) {
          int len = media::kMaxFrameSize, infoLen = media::kFrameInfoSize;
          unsigned char info[media::kFrameInfoSize];
          if (pull_.ReadVideoFrame(id_, id_, buf.data(), &len, info, &infoLen) != 0 || len <= 0) break;
          if (frames_++ == 0) first_ = bench::Now();
        }
        int len = media::kMaxFrameSize, infoLen = media::kFrameInfoSize;
        unsigned char info[media::kFrameInfoSize];
        while (pull_.ReadAudioFrame(id_, id_, buf.data(), &len, info, &infoLen) == 0) len = media::kMaxFrameSize;
      }
    });
  }
  ~Reader() {
    stop_ = true;
    pull_.StopWaiting(id_, id_);
    thread_.join();
    pull_.UnregisterReader(id_, id_);
  }
  long Frames() const { return frames_; }
  double First() const { return first_; }

 private:
  IStreamPull& pull_;
  const int id_;
  std::atomic<bool> stop_{false};
  std::atomic<long> frames_{0};
  std::atomic<double> first_{0};
  std::thread thread_;
};

std::string Url(bool p2p) {
  return p2p ? std::string("p2p://") + kDevId + "@" + kAddress + ":" + std::to_string(kRelayPort) + "/mpeg4#"
             : std::string("rtsp://") + kAddress + ":" + std::to_string(kVideoPort) + "/mpeg4";
}

// ms to the first picture; negative when none came within 20 s.
double FirstPicture(streampull::StreamPuller& pull, bool p2p) {
  const double start = bench::Now();
  const int id = pull.AddStream(Url(p2p).c_str(), "admin", "bench-pass", 1);
  double ms = -1;
  {
    Reader r(pull, id);
    while (bench::Now() - start < 20) {
      QCoreApplication::processEvents();
      if (r.Frames() > 0) {
        ms = (r.First() - start) * 1000;
        break;
      }
      QThread::msleep(1);
    }
  }
  pull.DeleteStream(id);
  return ms;
}

// The main thread between looks at the clock: the events it has, then a
// sleep (processEvents alone returns at once when none wait, and a loop of it
// would spin a core and bury the stream's own CPU).
void Idle() {
  QCoreApplication::processEvents();
  QThread::msleep(20);
}

// CPU % of one core over the window; negative when the stream did not play.
double Cpu(streampull::StreamPuller& pull, bool p2p) {
  const int id = pull.AddStream(Url(p2p).c_str(), "admin", "bench-pass", 1);
  double share = -1;
  {
    Reader r(pull, id);
    const double start = bench::Now();
    while (bench::Now() - start < kWarmUpSec) Idle();
    const long f0 = r.Frames();
    const double c0 = bench::SelfCpu(), t0 = bench::Now();
    while (bench::Now() - t0 < kWindowSec) Idle();
    const double c1 = bench::SelfCpu(), t1 = bench::Now();
    const double fps = (r.Frames() - f0) / (t1 - t0);
    // Per 25 pictures a second: a camera helper short of CPU sends fewer.
    if (fps >= 5) share = 100 * (c1 - c0) / (t1 - t0) * 25 / fps;
    std::printf("  %s cpu %.2f%% at %.1f pictures/s\n", p2p ? "p2p   " : "direct", 100 * (c1 - c0) / (t1 - t0), fps);
  }
  pull.DeleteStream(id);
  return share;
}

void Result(const char* name, double ours, double ref, const char* unit) {
  std::printf("RESULT %s ours=%.2f ref=%.2f unit=%s ratio=%.3f\n", name, ours, ref, unit, ref > 0 ? ours / ref : 0.0);
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  streampull::SetLogHook([](int, const char*) {});
  cpu_set_t helpers;
  const bool haveHelpers = bench::OtherCpus(&helpers);
  const std::string dir = ProgramDir();
  char conf[] = "/tmp/bench_p2p_XXXXXX";
  const int fd = mkstemp(conf);
  const std::string password = "password = bench-pass\n";
  if (fd < 0 || write(fd, password.data(), password.size()) != static_cast<ssize_t>(password.size())) return 1;
  close(fd);
  const pid_t relay = bench::SpawnHelper({dir + "/p2prelay", "--bind", kAddress, "--port", std::to_string(kRelayPort), "--lifetime", "600"},
                            haveHelpers ? &helpers : nullptr);
  const pid_t camera =
      bench::SpawnHelper({dir + "/devsim", "--config", conf, "--bind", kAddress, "--port", "0", "--type", "camera", "--videoport",
             std::to_string(kVideoPort), "--ptzport", "0", "--lifetime", "600", "--p2p-relay",
             std::string(kAddress) + ":" + std::to_string(kRelayPort), "--p2p-devid", kDevId},
            haveHelpers ? &helpers : nullptr);
  int status = 0;
  {
    streampull::StreamPuller pull;
    // The camera starts and registers; the warm-up tries wait for it.
    std::vector<double> p2pMs, directMs;
    for (int i = 0; i < kTries + 2; ++i) {
      const double d = FirstPicture(pull, false);
      const double p = FirstPicture(pull, true);
      std::printf("  try %d: direct %.1f ms, p2p %.1f ms%s\n", i + 1, d, p, i < 2 ? " (warm-up)" : "");
      if (i < 2) continue;
      if (d > 0) directMs.push_back(d);
      if (p > 0) p2pMs.push_back(p);
    }
    std::vector<double> p2pCpu, directCpu;
    for (int i = 0; i < kCpuRuns; ++i) {
      const double d = Cpu(pull, false);
      const double p = Cpu(pull, true);
      if (d > 0) directCpu.push_back(d);
      if (p > 0) p2pCpu.push_back(p);
    }
    if (p2pMs.size() < kTries || directMs.size() < kTries || p2pCpu.size() < kCpuRuns || directCpu.size() < kCpuRuns) {
      std::printf("some tries did not play (p2p %zu/%d, direct %zu/%d first pictures; %zu/%zu CPU runs)\n",
                  p2pMs.size(), kTries, directMs.size(), kTries, p2pCpu.size(), directCpu.size());
      status = 1;
    }
    Result("p2p_first_picture", Median(p2pMs), Median(directMs), "ms");
    Result("p2p_cpu", Median(p2pCpu), Median(directCpu), "%core");
    pull.StopAll();
  }
  kill(camera, SIGTERM);
  kill(relay, SIGTERM);
  waitpid(camera, nullptr, 0);
  waitpid(relay, nullptr, 0);
  unlink(conf);
  return status;
}
