// A full video grid as the operator sees it: a CVideoManagerDlg shown
// (offscreen or on a display) in a 1280x720 area, every pane opened through
// the grid's start-watch on its own camera stream of the test RTSP server,
// each picture decoded, scaled to its pane and painted by the real render.
// Two cases: 64 CIF sub streams in layout 64, and 16 D1 main streams in
// layout 16.
//
// Figures over a steady window (after a warm-up), the CPU our process counted
// itself per stream, beside one `ffmpeg -i URL -an -vf scale=W:H -f null -`
// per stream (W x H the pane's picture size) run for the same seconds in the
// same run, and the pictures our renders did not decode against the 25 a
// second the server sends. Meant to run pinned (bench/run.sh: taskset to two
// cores); the test server then runs on the other cores.
//
// QJ_BENCH_SECONDS sets the window (default 30), QJ_BENCH_CASE=64cif or 16d1
// runs one case; QJ_BENCH_QUICK=1 shortens
// everything to check that the benchmark runs (its figures then mean
// nothing).
#include <QApplication>
#include <QEventLoop>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/wait.h>
#include <vector>

#include "RtspTestServer.h"
#include "app/AppSettings.h"
#include "app/ConfigRecords.h"
#include "bench/BenchProc.h"
#include "components/render/FfmpegRender.h"
#include "components/render/RenderLog.h"
#include "components/streampull/StreamPullLog.h"
#include "components/streampull/IStreamPull.h"
#include "live/LiveTestDevice.h"
#include "live/RtspEvents.h"
#include "live/VideoManagerDlg.h"
#include "live/VideoWnd.h"

namespace {

constexpr double kFps = 25.0;
double gWarmUp = 8.0;
double gWindow = 30.0;

// Keeps every render the grid creates, to read its picture counters.
std::vector<render::FfmpegRender*> gRenders;

// Problems only (QJ_BENCH_LOG=1: every line).
void QuietLog(int level, const char* text) {
  if (level < 4 || std::getenv("QJ_BENCH_LOG")) std::fprintf(stderr, "log %d: %s\n", level, text);
}

// Runs the event loop as the client does.
void Pump(double seconds) {
  const double end = bench::Now() + seconds;
  QTimer wake;
  wake.start(20);
  while (bench::Now() < end) QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
}

std::uint64_t Decoded() {
  std::uint64_t n = 0;
  for (const render::FfmpegRender* r : gRenders) n += r->DecodedPictures();
  return n;
}

struct Figures {
  double cpuPerStream = 0;  // % of one core
  double dropped = 0;       // pictures not decoded in the window, all streams
  QSize picture;
};

Figures Ours(IStreamPull* pull, int port, int panes, const char* resolution) {
  Figures f;
  g_nAutoSwitchStream = 0;  // the streams asked for, whatever the layout
  CVideoManagerDlg grid({0, 0, 1280, 720});
  g_nDefDisplayMode = panes;
  grid.Create(nullptr);
  grid.show();
  for (int i = 0; i < panes; ++i) {
    const std::string name = "cam" + std::to_string(i);
    g_lstDevInfo.push_back(livetest::LoopCamera(name.c_str(), port, pull));
    livetest::Set(g_lstDevInfo.back().Resolution, resolution);
    if (grid.AddWatch(i, &g_lstDevInfo.back(), 0, 0, 0, 0, 0) != 0)
      std::fprintf(stderr, "bench_live_grid: pane %d did not open\n", i);
    // The test server prepares a shared stream for its first viewer; many
    // viewers arriving together before that are refused.
    if (i == 0)
      for (int t = 0; t < 100 && gRenders.empty(); ++t) Pump(0.1);
    Pump(0.05);
  }
  Pump(gWarmUp);
  const std::uint64_t d0 = Decoded();
  const double c0 = bench::SelfCpu(), t0 = bench::Now();
  Pump(gWindow);
  const double c1 = bench::SelfCpu(), t1 = bench::Now();
  const std::uint64_t d1 = Decoded();
  const double seconds = t1 - t0;
  f.cpuPerStream = (c1 - c0) / seconds / panes * 100.0;
  f.dropped = std::max(0.0, kFps * seconds * panes - double(d1 - d0));
  if (!gRenders.empty()) f.picture = gRenders.front()->ConvertedSize();
  std::printf("  ours: %d renders, %.0f pictures decoded in %.1f s (%.1f per stream and second)\n",
              int(gRenders.size()), double(d1 - d0), seconds, double(d1 - d0) / seconds / panes);
  grid.RemoveAllWatch();
  // The server lets go of the shared stream before new viewers arrive.
  Pump(3.0);
  for (DEV_INFO& d : g_lstDevInfo) {
    delete d.MainStream;
    delete d.SubStream;
  }
  g_lstDevInfo.clear();
  gRenders.clear();
  return f;
}

double Reference(const std::string& url, int streams, QSize picture) {
  const std::string scale = "scale=" + std::to_string(picture.width()) + ":" + std::to_string(picture.height());
  std::vector<pid_t> pids;
  for (int i = 0; i < streams; ++i) {
    pids.push_back(bench::SpawnFfmpeg(url, {"-an", "-vf", scale, "-f", "null", "-"}));
    Pump(i == 0 ? 2.0 : 0.05);  // as for ours: the first viewer first
  }
  Pump(gWarmUp);
  double c0 = 0, c1 = 0;
  for (pid_t p : pids) c0 += bench::ProcCpu(p);
  const double t0 = bench::Now();
  Pump(gWindow);
  for (pid_t p : pids) c1 += bench::ProcCpu(p);
  const double seconds = bench::Now() - t0;
  for (pid_t p : pids) {
    kill(p, SIGTERM);
    waitpid(p, nullptr, 0);
  }
  return (c1 - c0) / seconds / streams * 100.0;
}

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  if (const char* s = std::getenv("QJ_BENCH_SECONDS")) gWindow = std::max(1.0, std::atof(s));
  if (std::getenv("QJ_BENCH_QUICK")) {
    gWarmUp = 6;
    gWindow = 3;
  }
  streampull::SetLogHook(&QuietLog);
  render::SetLogHook(&QuietLog);
  RenderHook::Install([](QWidget* parent) -> std::unique_ptr<IRender> {
    auto r = std::make_unique<render::FfmpegRender>(parent);
    gRenders.push_back(r.get());
    return r;
  });

  cpu_set_t others;
  const bool split = bench::OtherCpus(&others);
  testsupport::RtspTestServer server;
  testsupport::RtspTestServer::Options o;
  o.lifetimeSec = 900;
  o.gop = 25;
  o.cpus = split ? &others : nullptr;
  if (!server.Start(o)) {
    std::fprintf(stderr, "bench_live_grid: %s\n", server.Error().c_str());
    return 1;
  }
  std::unique_ptr<IStreamPull> pull = CreateStreamPull();
  std::printf("bench_live_grid: window %.0f s after %.0f s warm-up; server on %s CPUs\n", gWindow, gWarmUp,
              split ? "the other" : "the same");

  struct Case {
    const char* name;
    int panes;
    const char* resolution;
    const char* mount;
  } cases[] = {{"64cif", 64, "cif", "mpeg4cif"}, {"16d1", 16, "", "mpeg4"}};
  std::vector<std::string> lines;
  const char* only = std::getenv("QJ_BENCH_CASE");
  for (const Case& c : cases) {
    if (only && std::string(only) != c.name) continue;
    std::printf("case %s\n", c.name);
    const Figures ours = Ours(pull.get(), server.Port(), c.panes, c.resolution);
    const double ref = Reference(server.Url(c.mount), c.panes, ours.picture);
    Pump(3.0);
    std::printf("  panes' pictures %dx%d; ffmpeg %.2f %% per stream%s\n", ours.picture.width(), ours.picture.height(),
                ref, ref < 0.5 ? " (the reference hardly ran: did the server serve it?)" : "");
    char line[256];
    std::snprintf(line, sizeof line, "RESULT live_grid_dropped_%s ours=%.0f unit=pictures", c.name, ours.dropped);
    lines.push_back(line);
    std::snprintf(line, sizeof line, "RESULT live_grid_cpu_%s ours=%.2f ref=%.2f unit=%%core/stream ratio=%.3f",
                  c.name, ours.cpuPerStream, ref, ref > 0 ? ours.cpuPerStream / ref : 0.0);
    lines.push_back(line);
  }
  pull->StopAll();
  server.Stop();
  RenderHook::Reset();
  for (const std::string& l : lines) std::printf("%s\n", l.c_str());
  return 0;
}
