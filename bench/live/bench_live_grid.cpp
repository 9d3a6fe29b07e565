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
// - cpu: our process + the X server, against one ffplay per stream painting
//   into its own window of the pane's size on the same server + the X server,
//   run for the same seconds in the same run (% of one core, all streams);
// - ui: our UI thread's share of one core;
// - dropped: pictures not painted against 25 a second per pane (what the
//   server sent, what was decoded and what was painted are printed beside).
// Meant to run pinned (bench/run.sh: taskset to two cores); the X server we
// start and the players inherit the pinning, the test server runs on the
// other cores.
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

// Starts Xvfb on a free display and sets DISPLAY; its pid, or -1.
pid_t StartXvfb() {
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
  setenv("DISPLAY", (":" + std::to_string(display)).c_str(), 1);
  return pid;
}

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

// ---------------------------------------------------------------- ours

struct Figures {
  double cpu = 0;      // % of one core: our process + the X server
  double xCpu = 0;     // the X server's part of it
  double ui = 0;       // % of one core: our UI thread
  double dropped = 0;  // pictures not painted against 25 a second
  double decoded = 0, shown = 0, expected = 0;
  double superseded = 0, skipped = 0;  // decoded and replaced before the paint; dropped before decoding
  QSize pane;  // the panes' picture size
  int showing = 0;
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

Figures Ours(IStreamPull* pull, int port, int panes, const char* resolution) {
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
  Pump(gWarmUp);
  const pid_t ui = pid_t(syscall(SYS_gettid));
  const std::uint64_t d0 = Sum(&render::FfmpegRender::DecodedPictures);
  const std::uint64_t s0 = Sum(&render::FfmpegRender::ShownPictures);
  const std::uint64_t r0 = Sum(&render::FfmpegRender::SupersededPictures);
  const std::uint64_t k0 = Sum(&render::FfmpegRender::SkippedFrames);
  const double c0 = bench::SelfCpu(), u0 = ThreadCpu(ui), x0 = XCpu(), t0 = bench::Now();
  Pump(gWindow);
  const double c1 = bench::SelfCpu(), u1 = ThreadCpu(ui), x1 = XCpu(), t1 = bench::Now();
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
  for (render::FfmpegRender* r : gRenders)
    if (r->Widget()) f.pane = f.pane.expandedTo(r->Widget()->size());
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

// One ffplay reading over TCP into a borderless window of w x h at x, y,
// without sound, ended with us.
pid_t SpawnPlayer(const std::string& url, int x, int y, int w, int h) {
  std::vector<std::string> args = {"ffplay", "-loglevel", "quiet", "-nostats", "-an", "-noborder",
                                   "-rtsp_transport", "tcp", "-x", std::to_string(w), "-y", std::to_string(h),
                                   "-left", std::to_string(x), "-top", std::to_string(y), url};
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  const pid_t parent = getpid();
  const pid_t pid = fork();
  if (pid == 0) {
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (getppid() != parent) _exit(127);
    const int null = open("/dev/null", O_RDWR);
    dup2(null, STDIN_FILENO);
    dup2(null, STDOUT_FILENO);
    dup2(null, STDERR_FILENO);
    // Drawn by the CPU as our panes are; no GL emulated in software.
    setenv("SDL_VIDEODRIVER", "x11", 1);
    setenv("SDL_RENDER_DRIVER", "software", 1);
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    execvp("ffplay", argv.data());
    _exit(127);
  }
  return pid;
}

// Ends a player; one that ignores the request is killed.
void EndPlayer(pid_t pid) {
  kill(pid, SIGTERM);
  for (int i = 0; i < 100; ++i) {
    if (waitpid(pid, nullptr, WNOHANG) == pid) return;
    usleep(20000);
  }
  kill(pid, SIGKILL);
  waitpid(pid, nullptr, 0);
}

struct Reference {
  double cpu = 0;   // % of one core: the players + the X server
  double xCpu = 0;  // the X server's part
};

Reference Players(const std::string& url, int streams, QSize pane) {
  Reference r;
  const int columns = std::max(1, kGridArea.width() / std::max(1, pane.width()));
  std::vector<pid_t> pids;
  for (int i = 0; i < streams; ++i) {
    pids.push_back(SpawnPlayer(url, (i % columns) * pane.width(), (i / columns) * pane.height(), pane.width(),
                               pane.height()));
    Pump(i == 0 ? 2.0 : 0.1);  // as for ours: the first viewer first
  }
  Pump(gWarmUp + 4.0);
  double c0 = 0, c1 = 0;
  for (pid_t p : pids) c0 += bench::ProcCpu(p);
  const double x0 = XCpu(), t0 = bench::Now();
  Pump(gWindow);
  for (pid_t p : pids) c1 += bench::ProcCpu(p);
  const double seconds = bench::Now() - t0;
  r.xCpu = (XCpu() - x0) / seconds * 100.0;
  r.cpu = (c1 - c0) / seconds * 100.0 + r.xCpu;
  int running = 0;
  for (pid_t p : pids) running += waitpid(p, nullptr, WNOHANG) == 0;
  if (running < streams) std::fprintf(stderr, "bench_live_grid: %d of %d players ended early\n", streams - running, streams);
  for (pid_t p : pids) EndPlayer(p);
  return r;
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
    gOwnX = StartXvfb();
    if (gOwnX < 0) {
      std::fprintf(stderr, "bench_live_grid: no DISPLAY and Xvfb did not start\n");
      return 1;
    }
    gXServer = gOwnX;
  } else {
    gXServer = FindXServer();
  }
  setenv("QT_QPA_PLATFORM", "xcb", 1);
  const int rc = Run(argc, argv);
  if (gOwnX > 0) {  // after the application let go of its connection
    kill(gOwnX, SIGTERM);
    waitpid(gOwnX, nullptr, 0);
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
  std::unique_ptr<IStreamPull> pull = CreateStreamPull();
  std::printf("bench_live_grid: DISPLAY %s (%s X server%s), window %.0f s after %.0f s warm-up, each case %d time(s); "
              "test server on %s CPUs\n",
              std::getenv("DISPLAY"), gOwnX > 0 ? "our own" : "an existing",
              gXServer > 0 ? "" : " not found: its CPU is not counted", gWindow, gWarmUp, repeat,
              split ? "the other" : "the same");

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
    std::vector<double> ours, refs, uis, drops, ratios;
    for (int run = 0; run < repeat; ++run) {
      std::printf("case %s, run %d\n", c.name, run + 1);
      std::fflush(stdout);
      // A server of its own for each run, its stream kept running by a keeper
      // (on the helpers' CPUs) from before the first viewer, as a camera's:
      // the test server stops a stream when its last viewer leaves and
      // refuses a viewer who comes while it stops, which the players of the
      // reference, starting right after our panes closed, would meet.
      testsupport::RtspTestServer own;
      if (!own.Start(o)) {
        std::fprintf(stderr, "bench_live_grid: %s\n", own.Error().c_str());
        continue;
      }
      const pid_t keeper =
          bench::SpawnFfmpeg(own.Url(c.mount), {"-c", "copy", "-f", "null", "-"}, split ? &others : nullptr);
      Pump(2.0);
      const Figures f = Ours(pull.get(), own.Port(), c.panes, c.resolution);
      const Reference r = Players(own.Url(c.mount), c.panes, f.pane);
      Pump(3.0);
      EndPlayer(keeper);
      own.Stop();
      std::printf("  ours %.1f %% (X server %.1f), UI thread %.1f %%; ffplay x%d %.1f %% (X server %.1f); panes %dx%d, "
                  "%d showing; pictures expected %.0f, decoded %.0f, painted %.0f (replaced before their paint %.0f, "
                  "frames skipped before decoding %.0f)\n",
                  f.cpu, f.xCpu, f.ui, c.panes, r.cpu, r.xCpu, f.pane.width(), f.pane.height(), f.showing, f.expected,
                  f.decoded, f.shown, f.superseded, f.skipped);
      std::fflush(stdout);
      if (f.showing < c.panes) continue;  // the server did not serve every pane: no figure from this run
      ours.push_back(f.cpu);
      refs.push_back(r.cpu);
      uis.push_back(f.ui);
      drops.push_back(f.dropped);
      ratios.push_back(r.cpu > 0 ? f.cpu / r.cpu : 0.0);
    }
    char line[256];
    if (ours.empty()) {
      std::snprintf(line, sizeof line, "RESULT live_grid_cpu_%s unmeasured: the test server did not serve all %d panes",
                    c.name, c.panes);
      lines.push_back(line);
      continue;
    }
    const double o1 = bench::Median(ours), r1 = bench::Median(refs);
    if (repeat > 1)
      std::printf("  spread over %d runs: ours %s %%, ffplay %s %%, ratio %s, UI %s %%, dropped %s\n", repeat,
                  Spread(ours).c_str(), Spread(refs).c_str(), Spread(ratios).c_str(), Spread(uis).c_str(),
                  Spread(drops).c_str());
    std::snprintf(line, sizeof line, "RESULT live_grid_cpu_%s ours=%.1f ref=%.1f unit=%%core ratio=%.3f", c.name, o1,
                  r1, r1 > 0 ? o1 / r1 : 0.0);
    lines.push_back(line);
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
