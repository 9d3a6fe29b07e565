// A full video grid as the operator sees it, on an X server: a
// CVideoManagerDlg shown in a 1280x720 area, every pane opened through the
// grid's start-watch on its own camera stream of the test RTSP server, each
// picture decoded, scaled to its pane and painted by the real render. Three
// cases: 16 CIF sub streams (layout 16), 64 CIF sub streams (layout 64) and 16
// D1 main streams (layout 16).
//
// Without a DISPLAY the benchmark starts its own Xvfb (1920x1080x24) and runs
// on it; with one it uses it and finds its X server's process to count. The
// offscreen platform is refused: putting a picture on a screen costs nothing
// there.
//
// Figures over a steady window (after every pane shows pictures and a
// warm-up), the X server's CPU counted on both sides:
// - cpu: our process + its X server, against the lean reference (one thread
//   a stream: decode with one thread, convert to the pane's size, put the
//   picture into a window of its own with a plain shared-memory X image) +
//   its X server, a second Xvfb of its own; both sides run at the same time
//   over the same window on the same CPUs (% of one core, all streams);
// - ui: our UI thread's share of one core;
// - dropped: pictures not painted against 25 a second per pane (what the
//   server sent, what was decoded and what was painted are printed beside,
//   and how long the UI thread, the X server and our other threads waited
//   for a core over the window: the scheduler's run delay, which tells a
//   pane without CPU from a loss in the paint path).
// Meant to run pinned (bench/run.sh: taskset to two cores); the X servers we
// start and the reference inherit the pinning, the test server and its
// keeper run on the other cores. A run over which the test server gave
// fewer than 24 pictures a second (it counts them) is made again.
//
// QJ_BENCH_FILL=1 turns the full-display setting on (pictures stretched to
// their panes, as the reference paints them).
// QJ_BENCH_TRACE=1 also splits the UI thread's gaps longer than a picture
// period into waiting for a core, running and sleeping (see UiGaps).
//
// QJ_BENCH_SECONDS sets the window (default 30), QJ_BENCH_CASE=16cif, 64cif or
// 16d1 runs one case, QJ_BENCH_REPEAT=N runs each case N times (the spread
// is printed); QJ_BENCH_QUICK=1 shortens everything to check that the
// benchmark runs (its figures then mean nothing).
#include <QApplication>
#include <QEventLoop>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <vector>

#include "RtspTestServer.h"
#include "app/AppSettings.h"
#include "app/ConfigRecords.h"
#include "bench/BenchProc.h"
#include "bench/BenchUtil.h"
#include "components/render/widgets/FfmpegRender.h"
#include "components/render/RenderLog.h"
#include "components/streampull/IStreamPull.h"
#include "components/streampull/StreamPullLog.h"
#include "live/LiveTestDevice.h"
#include "live/RtspEvents.h"
#include "live/VideoManagerDlg.h"
#include "live/VideoWnd.h"

namespace {

constexpr double kFps = 25.0;
constexpr QRect kGridArea{0, 0, 1280, 720};
double gWarmUp = 8.0;
double gWindow = 30.0;

// Keeps every render the grid creates, to read its picture counters.
std::vector<render::FfmpegRender*> gRenders;

// Problems only (QJ_BENCH_LOG=1: every line).
void QuietLog(int level, const char* text) {
  if (level < 3 || std::getenv("QJ_BENCH_LOG")) std::fprintf(stderr, "log %d: %s\n", level, text);
}

// Runs the event loop as the client does.
void Pump(double seconds) {
  const double end = bench::Now() + seconds;
  QTimer wake;
  wake.start(20);
  while (bench::Now() < end) QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
}

// CPU seconds one thread of this process has used so far.
double ThreadCpu(pid_t tid) {
  std::ifstream f("/proc/self/task/" + std::to_string(tid) + "/stat");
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

// ---------------------------------------------------------------- the X server

pid_t gOwnX = -1;

// The reference's own X server, so that each side's X server CPU is its own.
pid_t gRefX = -1;
std::string gRefDisplay;

// The process serving DISPLAY: an X server whose arguments name the display.
pid_t FindXServer() {
  const char* d = std::getenv("DISPLAY");
  if (!d || d[0] != ':') return -1;
  std::string display(d);
  display = display.substr(0, display.find('.'));
  DIR* proc = opendir("/proc");
  if (!proc) return -1;
  pid_t found = -1;
  while (dirent* e = readdir(proc)) {
    const pid_t pid = std::atoi(e->d_name);
    if (pid <= 0) continue;
    std::ifstream f(std::string("/proc/") + e->d_name + "/cmdline");
    std::string cmd((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    std::vector<std::string> args;
    for (size_t at = 0; at < cmd.size();) {
      const size_t end = cmd.find('\0', at);
      args.push_back(cmd.substr(at, end - at));
      at = end == std::string::npos ? cmd.size() : end + 1;
    }
    if (args.empty()) continue;
    const std::string exe = args[0].substr(args[0].rfind('/') + 1);
    if (exe != "Xvfb" && exe != "Xorg" && exe != "X" && exe != "Xwayland") continue;
    if (std::find(args.begin(), args.end(), display) != args.end()) {
      found = pid;
      break;
    }
  }
  closedir(proc);
  return found;
}

pid_t gXServer = -1;

double XCpu() { return gXServer > 0 ? bench::ProcCpu(gXServer) : 0.0; }

using bench::Sched;

// Seconds each thread of a process has waited for a core so far, by tid.
std::map<pid_t, double> RunDelays(pid_t pid) {
  std::map<pid_t, double> delays;
  for (const auto& [tid, s] : bench::ProcessSched(pid)) delays[tid] = s.wait;
  return delays;
}

// What the threads waited for a core over the window: the UI thread, the X
// server (all its threads), and the other threads of ours (the streams'
// poll threads, which decode and convert, and the renders' threads): their
// sum and the most one of them waited.
struct RunDelay {
  double ui = 0, xServer = 0, others = 0, worstOther = 0;
};

RunDelay DelayOver(const std::map<pid_t, double>& self0, const std::map<pid_t, double>& self1,
                   const std::map<pid_t, double>& x0, const std::map<pid_t, double>& x1, pid_t ui) {
  RunDelay r;
  for (const auto& [tid, wait] : self1) {
    const auto before = self0.find(tid);
    const double d = wait - (before == self0.end() ? 0.0 : before->second);
    if (tid == ui) {
      r.ui = d;
    } else {
      r.others += d;
      r.worstOther = std::max(r.worstOther, d);
    }
  }
  for (const auto& [tid, wait] : x1) {
    const auto before = x0.find(tid);
    r.xServer += wait - (before == x0.end() ? 0.0 : before->second);
  }
  return r;
}

// ---------------------------------------------------------------- ours

// QJ_BENCH_TRACE=1: the UI thread's gaps. A 10 ms timer on the UI thread
// reads its schedstat and the X server's; a gap of more than a picture period
// between two of its runs is split into the time the UI thread waited for a
// core, ran (events, paints) and slept (waited for anything else), with the
// X server's wait for a core over the same gaps. Off by default: the reads
// cost our side a little CPU.
struct GapTrace {
  int gaps = 0;
  double total = 0, waited = 0, ran = 0, slept = 0, xWaited = 0, longest = 0;
};

class UiGaps {
 public:
  UiGaps(pid_t ui, pid_t x) : ui_(ui), x_(x) {
    last_ = {bench::Now(), bench::ThreadSched(getpid(), ui_), x_ > 0 ? bench::ThreadSched(x_, x_) : Sched{}};
    QObject::connect(&timer_, &QTimer::timeout, [this] { Sample(); });
    timer_.setTimerType(Qt::PreciseTimer);
    timer_.start(10);
  }
  const GapTrace& Trace() const { return trace_; }

 private:
  struct Point {
    double at;
    Sched ui, x;
  };
  void Sample() {
    const Point now{bench::Now(), bench::ThreadSched(getpid(), ui_), x_ > 0 ? bench::ThreadSched(x_, x_) : Sched{}};
    const double gap = now.at - last_.at;
    if (gap > 1.0 / kFps) {
      ++trace_.gaps;
      trace_.total += gap;
      trace_.longest = std::max(trace_.longest, gap);
      trace_.waited += now.ui.wait - last_.ui.wait;
      trace_.ran += now.ui.run - last_.ui.run;
      trace_.slept += std::max(0.0, gap - (now.ui.wait - last_.ui.wait) - (now.ui.run - last_.ui.run));
      trace_.xWaited += now.x.wait - last_.x.wait;
    }
    last_ = now;
  }
  pid_t ui_, x_;
  Point last_;
  GapTrace trace_;
  QTimer timer_;
};

struct Figures {
  double cpu = 0;      // % of one core: our process + the X server
  double xCpu = 0;     // the X server's part of it
  double ui = 0;       // % of one core: our UI thread
  double dropped = 0;  // pictures not painted against 25 a second
  double decoded = 0, shown = 0, expected = 0;
  double superseded = 0, skipped = 0;  // decoded and replaced before the paint; dropped before decoding
  QSize pane;  // the panes' picture size
  int showing = 0;
  RunDelay delay;  // seconds waited for a core over the window
  GapTrace gaps;   // QJ_BENCH_TRACE only
};

std::uint64_t Sum(std::uint64_t (render::FfmpegRender::*count)() const) {
  std::uint64_t n = 0;
  for (const render::FfmpegRender* r : gRenders) n += (r->*count)();
  return n;
}

// Panes whose render decoded a picture within the last second.
int Showing() {
  std::vector<std::uint64_t> before;
  for (const render::FfmpegRender* r : gRenders) before.push_back(r->DecodedPictures());
  Pump(1.0);
  int n = 0;
  for (size_t i = 0; i < gRenders.size(); ++i) n += gRenders[i]->DecodedPictures() > before[i];
  return n;
}

// What the reference measured beside ours.
struct Reference {
  bool ran = false;
  double cpu = 0;   // % of one core: the reference + its X server
  double xCpu = 0;  // its X server's part
  double fps = 0, minFps = 0;
  int streams = 0;  // streams that decoded during the window
};

// Our grid on `port`'s streams, with the lean reference on `refUrl` (one
// stream a pane) painting beside it over the same window.
Figures Ours(IStreamPull* pull, int port, int panes, const char* resolution, const std::string& refUrl,
             Reference* ref) {
  Figures f;
  g_nAutoSwitchStream = 0;  // the streams asked for, whatever the layout
  CVideoManagerDlg grid({kGridArea.x(), kGridArea.y(), kGridArea.width(), kGridArea.height()});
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
    Pump(0.1);
  }
  // A stream the loaded server refused reconnects by itself: wait for all.
  for (int t = 0; t < 45 && (f.showing = Showing()) < panes; ++t) {
  }
  if (f.showing < panes) std::fprintf(stderr, "bench_live_grid: only %d of %d panes show pictures\n", f.showing, panes);
  for (render::FfmpegRender* r : gRenders)
    if (r->Widget()) f.pane = f.pane.expandedTo(r->Widget()->size());
  // The reference on our CPUs, its windows laid out as our panes.
  cpu_set_t mine;
  sched_getaffinity(0, sizeof mine, &mine);
  const int columns = std::max(1, kGridArea.width() / std::max(1, f.pane.width()));
  bench::LeanBeside lean(std::vector<std::string>(size_t(panes), refUrl), f.pane.width(), f.pane.height(), mine,
                         {"--paint", std::to_string(columns), "--display", gRefDisplay});
  for (const double until = bench::Now() + 90; !lean.Ready(0.05) && bench::Now() < until;) Pump(0.05);
  Pump(gWarmUp);
  const pid_t ui = pid_t(syscall(SYS_gettid));
  const std::uint64_t d0 = Sum(&render::FfmpegRender::DecodedPictures);
  const std::uint64_t s0 = Sum(&render::FfmpegRender::ShownPictures);
  const std::uint64_t r0 = Sum(&render::FfmpegRender::SupersededPictures);
  const std::uint64_t k0 = Sum(&render::FfmpegRender::SkippedFrames);
  lean.Begin();
  const auto selfDelay0 = RunDelays(getpid()), xDelay0 = RunDelays(gXServer);
  const double c0 = bench::SelfCpu(), u0 = ThreadCpu(ui), x0 = XCpu(), rx0 = bench::ProcCpu(gRefX), t0 = bench::Now();
  {
    std::unique_ptr<UiGaps> trace;
    if (std::getenv("QJ_BENCH_TRACE")) trace = std::make_unique<UiGaps>(ui, gXServer);
    Pump(gWindow);
    if (trace) f.gaps = trace->Trace();
  }
  const double c1 = bench::SelfCpu(), u1 = ThreadCpu(ui), x1 = XCpu(), rx1 = bench::ProcCpu(gRefX), t1 = bench::Now();
  f.delay = DelayOver(selfDelay0, RunDelays(getpid()), xDelay0, RunDelays(gXServer), ui);
  const bench::LeanResult lr = lean.End();
  const std::uint64_t d1 = Sum(&render::FfmpegRender::DecodedPictures);
  const std::uint64_t s1 = Sum(&render::FfmpegRender::ShownPictures);
  f.superseded = double(Sum(&render::FfmpegRender::SupersededPictures) - r0);
  f.skipped = double(Sum(&render::FfmpegRender::SkippedFrames) - k0);
  const double seconds = t1 - t0;
  f.xCpu = (x1 - x0) / seconds * 100.0;
  f.cpu = (c1 - c0) / seconds * 100.0 + f.xCpu;
  f.ui = (u1 - u0) / seconds * 100.0;
  f.decoded = double(d1 - d0);
  f.shown = double(s1 - s0);
  f.expected = kFps * seconds * panes;
  f.dropped = std::max(0.0, f.expected - f.shown);
  ref->ran = lr.ran;
  ref->xCpu = (rx1 - rx0) / seconds * 100.0;
  ref->cpu = lr.cpu + ref->xCpu;
  ref->fps = lr.fps;
  ref->minFps = lr.minFps;
  ref->streams = lr.streams;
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

// ---------------------------------------------------------------- the reference

// Ends a helper; one that ignores the request is killed.
void EndChild(pid_t pid) {
  kill(pid, SIGTERM);
  for (int i = 0; i < 100; ++i) {
    if (waitpid(pid, nullptr, WNOHANG) == pid) return;
    usleep(20000);
  }
  kill(pid, SIGKILL);
  waitpid(pid, nullptr, 0);
}

std::string Spread(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  char s[96];
  std::snprintf(s, sizeof s, "%.1f..%.1f", v.front(), v.back());
  return s;
}

int Run(int argc, char** argv);

}  // namespace

int main(int argc, char** argv) {
  const char* platform = std::getenv("QT_QPA_PLATFORM");
  if (platform && std::string(platform) != "xcb") {
    std::fprintf(stderr, "bench_live_grid: runs on an X server (QT_QPA_PLATFORM=%s refused)\n", platform);
    return 2;
  }
  if (!std::getenv("DISPLAY") || !*std::getenv("DISPLAY")) {
    std::string name;
    gOwnX = bench::StartXvfb(&name);
    if (gOwnX < 0) {
      std::fprintf(stderr, "bench_live_grid: no DISPLAY and Xvfb did not start\n");
      return 1;
    }
    setenv("DISPLAY", name.c_str(), 1);
    gXServer = gOwnX;
  } else {
    gXServer = FindXServer();
  }
  gRefX = bench::StartXvfb(&gRefDisplay);
  if (gRefX < 0) {
    std::fprintf(stderr, "bench_live_grid: the reference's Xvfb did not start\n");
    return 1;
  }
  setenv("QT_QPA_PLATFORM", "xcb", 1);
  const int rc = Run(argc, argv);
  for (pid_t x : {gOwnX, gRefX}) {  // after the application let go of its connection
    if (x <= 0) continue;
    kill(x, SIGTERM);
    waitpid(x, nullptr, 0);
  }
  return rc;
}

namespace {

int Run(int argc, char** argv) {
  QApplication app(argc, argv);
  if (const char* s = std::getenv("QJ_BENCH_SECONDS")) gWindow = std::max(1.0, std::atof(s));
  if (std::getenv("QJ_BENCH_QUICK")) {
    gWarmUp = 3;
    gWindow = 3;
  }
  const int repeat = std::getenv("QJ_BENCH_REPEAT") ? std::clamp(std::atoi(std::getenv("QJ_BENCH_REPEAT")), 1, 10) : 1;
  signal(SIGPIPE, SIG_IGN);  // the reference beside may end first
  // The operator's full-display setting: each picture stretched to its pane,
  // the pixels the reference converts (by default a picture keeps its aspect,
  // fewer pixels in a wide pane).
  const bool fill = std::getenv("QJ_BENCH_FILL") != nullptr;
  if (fill) g_nFilpMode = 1;
  streampull::SetLogHook(&QuietLog);
  render::SetLogHook(&QuietLog);
  RenderHook::Install([](QWidget* parent) -> std::unique_ptr<IRender> {
    auto r = std::make_unique<render::FfmpegRender>(parent);
    gRenders.push_back(r.get());
    return r;
  });

  cpu_set_t others;
  const bool split = bench::OtherCpus(&others);
  testsupport::RtspTestServer::Options o;
  o.lifetimeSec = 3000;
  o.gop = 25;
  o.cpus = split ? &others : nullptr;
  o.countPictures = true;
  std::unique_ptr<IStreamPull> pull = CreateStreamPull();
  std::printf("bench_live_grid: DISPLAY %s (%s X server%s), window %.0f s after %.0f s warm-up, each case %d time(s); "
              "test server on %s CPUs; pictures %s\n",
              std::getenv("DISPLAY"), gOwnX > 0 ? "our own" : "an existing",
              gXServer > 0 ? "" : " not found: its CPU is not counted", gWindow, gWarmUp, repeat,
              split ? "the other" : "the same", fill ? "filling their panes" : "keeping their aspect");

  struct Case {
    const char* name;
    int panes;
    const char* resolution;
    const char* mount;
  } cases[] = {{"16cif", 16, "cif", "mpeg4cif"}, {"64cif", 64, "cif", "mpeg4cif"}, {"16d1", 16, "", "mpeg4"}};
  std::vector<std::string> lines;
  const char* only = std::getenv("QJ_BENCH_CASE");
  for (const Case& c : cases) {
    if (only && std::string(only) != c.name) continue;
    std::vector<double> ours, refs, uis, drops;
    std::vector<std::string> discarded;
    for (int run = 0, attempt = 1; run < repeat; ++attempt) {
      std::printf("case %s, run %d\n", c.name, run + 1);
      std::fflush(stdout);
      // A server of its own for each run, its stream kept running by a keeper
      // (on the helpers' CPUs) from before the first viewer, as a camera's:
      // the test server stops a stream when its last viewer leaves and
      // refuses a viewer who comes while it stops.
      testsupport::RtspTestServer own;
      if (!own.Start(o)) {
        std::fprintf(stderr, "bench_live_grid: %s\n", own.Error().c_str());
        ++run;
        attempt = 0;
        continue;
      }
      const pid_t keeper =
          bench::SpawnFfmpeg(own.Url(c.mount), {"-c", "copy", "-f", "null", "-"}, split ? &others : nullptr);
      Pump(2.0);
      const auto before = own.PicturesOf(c.mount, 10000);
      Reference r;
      const Figures f = Ours(pull.get(), own.Port(), c.panes, c.resolution, own.Url(c.mount), &r);
      const double serverFps = testsupport::RtspTestServer::Rate(before, own.Pictures(), c.mount);
      Pump(3.0);
      EndChild(keeper);
      own.Stop();
      std::printf("  ours %.1f %% (X server %.1f), UI thread %.1f %%; reference x%d %.1f %% (X server %.1f, %.1f "
                  "pictures/s a stream, slowest %.1f); panes %dx%d, %d showing; pictures expected %.0f, decoded %.0f, "
                  "painted %.0f (replaced before their paint %.0f, frames skipped before decoding %.0f); test server "
                  "%.1f pictures/s\n",
                  f.cpu, f.xCpu, f.ui, c.panes, r.cpu, r.xCpu, r.fps, r.minFps, f.pane.width(), f.pane.height(),
                  f.showing, f.expected, f.decoded, f.shown, f.superseded, f.skipped, serverFps);
      std::printf("  waited for a core over the window: UI thread %.2f s, X server %.2f s, our other threads %.2f s "
                  "(the most one waited %.2f s)\n",
                  f.delay.ui, f.delay.xServer, f.delay.others, f.delay.worstOther);
      if (f.gaps.gaps > 0)
        std::printf("  UI thread's gaps over a picture period: %d, %.2f s in all (longest %.0f ms): waited for a "
                    "core %.2f s, ran %.2f s, slept %.2f s; the X server waited for a core %.2f s of them\n",
                    f.gaps.gaps, f.gaps.total, f.gaps.longest * 1000, f.gaps.waited, f.gaps.ran, f.gaps.slept,
                    f.gaps.xWaited);
      std::fflush(stdout);
      if (bench::ServerStarved(serverFps)) {
        if (attempt < bench::kServerTries) {
          std::printf("  (the test server fell under its rate on the helper CPUs: this run again)\n");
          continue;
        }
        discarded.push_back(std::string(c.name) + " run " + std::to_string(run + 1) + ": " +
                            bench::ServerStarvedWhy(serverFps));
      } else if (f.showing < c.panes) {
        discarded.push_back(std::string(c.name) + " run " + std::to_string(run + 1) + ": only " +
                            std::to_string(f.showing) + " of " + std::to_string(c.panes) + " panes showed pictures");
      } else {
        // The CPU compares the two sides only when both decoded every
        // stream's pictures; the UI thread and the pictures not painted are
        // ours alone and count either way.
        const double oursFps = f.decoded / std::max(1.0, f.expected) * kFps;
        std::string why;
        char text[160];
        if (!r.ran || r.streams < c.panes) {
          std::snprintf(text, sizeof text, "the reference decoded %d of %d streams", r.streams, c.panes);
          why = text;
        } else if (r.minFps < bench::kMinFps) {
          std::snprintf(text, sizeof text, "the reference decoded %.1f pictures/s in its slowest stream, under %.0f",
                        r.minFps, bench::kMinFps);
          why = text;
        } else if (oursFps < bench::kMinFps) {
          std::snprintf(text, sizeof text, "ours decoded %.1f pictures/s a pane, under %.0f", oursFps,
                        bench::kMinFps);
          why = text;
        }
        if (!why.empty())
          discarded.push_back(std::string(c.name) + " run " + std::to_string(run + 1) + " (CPU): " + why);
        ours.push_back(why.empty() ? f.cpu : -1);
        refs.push_back(why.empty() ? r.cpu : -1);
        uis.push_back(f.ui);
        drops.push_back(f.dropped);
      }
      ++run;
      attempt = 0;
    }
    for (const std::string& d : discarded) lines.push_back("DISCARDED " + d);
    char line[256];
    const bench::PairFigure pairs = bench::FromPairs(ours, refs);
    if (uis.empty()) {
      std::snprintf(line, sizeof line, "RESULT live_grid_cpu_%s unmeasured: no run kept", c.name);
      lines.push_back(line);
      continue;
    }
    if (repeat > 1)
      std::printf("  spread over %d runs: ratio %.3f..%.3f over %d pairs, UI %s %%, dropped %s\n", repeat, pairs.low,
                  pairs.high, pairs.pairs, Spread(uis).c_str(), Spread(drops).c_str());
    if (pairs.pairs > 0)
      lines.push_back(bench::PairResult("live_grid_cpu_" + std::string(c.name), pairs, "%core"));
    else
      lines.push_back("RESULT live_grid_cpu_" + std::string(c.name) + " unmeasured: no pair kept");
    std::snprintf(line, sizeof line, "RESULT live_grid_ui_%s ours=%.1f unit=%%core", c.name, bench::Median(uis));
    lines.push_back(line);
    std::snprintf(line, sizeof line, "RESULT live_grid_dropped_%s ours=%.0f unit=pictures", c.name,
                  bench::Median(drops));
    lines.push_back(line);
  }
  pull->StopAll();
  RenderHook::Reset();
  for (const std::string& l : lines) std::printf("%s\n", l.c_str());
  std::fflush(stdout);
  return 0;
}

}  // namespace
