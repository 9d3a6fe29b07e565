// 64 channels recorded at once by the record scheduler from a simulated
// 64-channel recorder (a separate devsim process on 127.43.0.1, sub streams),
// for a 60 s window after every channel records.
//
// Figures: our process's CPU over the window (getrusage, share of one core)
// and the rate our record files grow, beside the lean reference
// (bench/reference) pulling the same 64 streams and copying each into a file
// of its own over a window of the same length, right after ours. Both sides
// receive each stream's sound and keep only its pictures, as the default
// record scheme records no sound. And the frames the recorders dropped
// (their queue full), which must be 0. A
// reference run under 24 pictures a second per stream is discarded.
// The simulated recorder (its 64 encoders) runs on the CPUs the benchmark is
// not pinned to (bench/run.sh pins it with taskset).
#include <QApplication>
#include <QTimer>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "bench/BenchProc.h"
#include "app/ConfigRecords.h"
#include "app/Log.h"
#include "components/recorder/AviRecorder.h"
#include "live/RtspEvents.h"
#include "record/RecSchemeManager.h"
#include "record/RecSchemeRules.h"

namespace fs = std::filesystem;

namespace {

constexpr int kChannels = 64;
constexpr int kWindowSec = 60;
constexpr char kBind[] = "127.43.0.1";
constexpr char kPassword[] = "bench-rec";

double CpuSeconds() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return u.ru_utime.tv_sec + u.ru_stime.tv_sec + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

std::uint64_t BytesUnder(const fs::path& root) {
  std::uint64_t n = 0;
  std::error_code ec;
  for (fs::recursive_directory_iterator it(root, ec), end; !ec && it != end; it.increment(ec))
    if (it->is_regular_file(ec)) n += it->file_size(ec);
  return n;
}

void Pump(double seconds) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  while (std::chrono::steady_clock::now() < until) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

}  // namespace

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  char dir[] = "/tmp/qj_bench_record_XXXXXX";
  if (!mkdtemp(dir)) return 1;
  const fs::path root(dir);
  const std::string conf = (root / "devsim.conf").string();
  std::ofstream(conf) << "password = " << kPassword << "\n";
  const fs::path store = root / "store";
  fs::create_directories(store);

  const std::string devsim = QCoreApplication::applicationDirPath().toStdString() + "/devsim";
  int fd[2];
  if (pipe(fd) != 0) return 1;
  cpu_set_t others;
  const bool split = bench::OtherCpus(&others);
  const pid_t sim = fork();
  if (sim == 0) {
    if (split) sched_setaffinity(0, sizeof others, &others);
    dup2(fd[1], 1);
    close(fd[0]);
    execl(devsim.c_str(), "devsim", "--config", conf.c_str(), "--type", "nvr", "--channels", "64", "--bind", kBind,
          "--port", "0", "--videoport", "0", "--ptzport", "0", "--lifetime", "300", static_cast<char*>(nullptr));
    _exit(127);
  }
  close(fd[1]);
  FILE* simOut = fdopen(fd[0], "r");
  unsigned videoPort = 0;
  char line[256];
  while (!videoPort && std::fgets(line, sizeof line, simOut)) {
    char addr[64];
    unsigned port = 0;
    if (std::sscanf(line, "devsim video %63[0-9.]:%u", addr, &port) == 2) videoPort = port;
  }
  if (!videoPort) {
    std::fprintf(stderr, "bench_record: devsim serves no video\n");
    kill(sim, SIGTERM);
    waitpid(sim, nullptr, 0);
    return 1;
  }

  std::unique_ptr<IStreamPull> pull = CreateStreamPull();
  {
    std::lock_guard<CCriticalSection> lock(g_csConfig);
    for (int ch = 1; ch <= kChannels; ++ch) {
      DEV_INFO d{};
      std::snprintf(d.DevName, sizeof d.DevName, "Hall-%d", ch);
      std::snprintf(d.DevId, sizeof d.DevId, "%s", "NVR");
      std::snprintf(d.IPAddr, sizeof d.IPAddr, "%s", kBind);
      std::snprintf(d.LoginName, sizeof d.LoginName, "%s", "admin");
      std::snprintf(d.LoginPsw, sizeof d.LoginPsw, "%s", kPassword);
      d.VideoPort = static_cast<int>(videoPort);
      d.DevType = DEV_TYPE_NVR;
      d.CurNVRChannel = ch;
      d.RtpOverRtsp = 1;
      d.Online = 1;
      d.CurStoragePath = 1;
      d.MainStream = new CRtspEvents(nullptr, pull.get());
      d.SubStream = new CRtspEvents(nullptr, pull.get());
      pull->Advise(d.MainStream);
      pull->Advise(d.SubStream);
      g_lstDevInfo.push_back(d);
    }
    // Every channel, every day, 30-minute files, the sub stream (as for a
    // cloud login); switched on.
    std::unique_ptr<REC_SCHEME_INFO> s = rec::BuildDefaultScheme(g_lstDevInfo, {store.string()}, 1, "All");
    s->OnOff = 1;
    g_lstRecSchemeInfo.push_back(s.release());
  }

  auto recording = [] {
    std::lock_guard<CCriticalSection> lock(g_csConfig);
    int n = 0;
    for (const DEV_INFO& d : g_lstDevInfo) n += d.Recording;
    return n;
  };
  int result = 0;
  {
    CRecSchemeManager mgr(0);
    mgr.Start();
    const auto t0 = std::chrono::steady_clock::now();
    while (recording() < kChannels && std::chrono::steady_clock::now() - t0 < std::chrono::seconds(60)) Pump(0.2);
    const int started = recording();
    std::fprintf(stderr, "bench_record: %d of %d channels record after %.1f s\n", started, kChannels,
                 std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
    Pump(5);  // warm-up
    const double cpu0 = CpuSeconds();
    const std::uint64_t disk0 = BytesUnder(store);
    const auto w0 = std::chrono::steady_clock::now();
    Pump(kWindowSec);
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - w0).count();
    const double cpu = (CpuSeconds() - cpu0) / wall * 100.0;
    const double ours = static_cast<double>(BytesUnder(store) - disk0) / wall / 1024.0;
    mgr.RequestStop();
    mgr.Wait(5000);
    std::uint64_t dropped = 0;
    {
      std::lock_guard<CCriticalSection> lock(g_csConfig);
      for (const DEV_INFO& d : g_lstDevInfo)
        for (CRtspEvents* ev : {d.MainStream, d.SubStream})
          if (auto* r = dynamic_cast<recorder::AviRecorder*>(ev->Recorder())) dropped += r->DroppedFrames();
    }
    // Our streams end before the reference starts, so that the simulated
    // recorder serves the same 64 viewers to each side.
    pull->StopAll();
    Pump(1);

    // The lean reference on the same streams, with the same window.
    const fs::path refStore = root / "reference";
    fs::create_directories(refStore);
    std::vector<std::string> urls;
    for (int ch = 1; ch <= kChannels; ++ch)
      urls.push_back(std::string("rtsp://") + kBind + ":" + std::to_string(videoPort) + "/mpeg4cif-" +
                     std::to_string(ch));
    const bench::LeanResult lean = bench::RunLeanReference(urls, 0, 0, 5, kWindowSec, refStore.string());
    const double theirs = lean.kibPerSec;
    std::string discarded;
    if (!lean.ran)
      discarded = "the reference did not finish";
    else if (lean.fps < 24)
      discarded = "the reference recorded " + std::to_string(lean.fps) + " pictures/s per stream, under 24";
    if (!discarded.empty()) std::printf("DISCARDED lean record run 1: %s\n", discarded.c_str());
    std::printf("lean reference: %.1f %% CPU, %.1f pictures/s per stream (slowest %.1f), %d streams\n", lean.cpu,
                lean.fps, lean.minFps, lean.streams);
    if (started < kChannels) result = 1;
    const bool refOk = discarded.empty();
    std::printf("RESULT record_64ch_cpu ours=%.1f ref=%.1f unit=cpu_percent ratio=%.3f\n", cpu,
                refOk ? lean.cpu : 0.0, refOk && lean.cpu > 0 ? cpu / lean.cpu : 0.0);
    std::printf("RESULT record_64ch_channels ours=%d unit=channels\n", started);
    std::printf("RESULT record_64ch_write_rate ours=%.1f ref=%.1f unit=KiB/s ratio=%.3f\n", ours,
                refOk ? theirs : 0.0, refOk && theirs > 0 ? ours / theirs : 0.0);
    std::printf("RESULT record_64ch_frames_lost ours=%llu unit=frames\n", static_cast<unsigned long long>(dropped));
    std::fflush(stdout);
    QCoreApplication::processEvents();
  }
  {
    std::lock_guard<CCriticalSection> lock(g_csConfig);
    for (DEV_INFO& d : g_lstDevInfo) {
      pull->Unadvise(d.MainStream);
      pull->Unadvise(d.SubStream);
      delete d.MainStream;
      delete d.SubStream;
    }
    g_lstDevInfo.clear();
    for (REC_SCHEME_INFO* s : g_lstRecSchemeInfo) delete s;
    g_lstRecSchemeInfo.clear();
  }
  pull->StopAll();
  pull.reset();
  kill(sim, SIGTERM);
  waitpid(sim, nullptr, 0);
  fclose(simOut);
  fs::remove_all(root);
  return result;
}
