// Live streams from the test RTSP server (1 D1, 16 D1, 64 CIF) pulled and
// decoded as the client does (the stream puller, one poll thread and one
// render per pane), beside the lean reference (bench/reference: one process,
// one thread per stream pulling and decoding with FFmpeg, nothing else) doing
// the same work on the same streams, pinned to the same CPUs.
//
// CPU: each figure is the CPU the process counted itself (getrusage) over a
// steady-state window of kWindowSec after kWarmUpSec of warm-up, as a share
// of one core. Ours leaves out its UI thread (painting is measured by
// bench_live_grid); it is printed apart. Two comparisons:
//   decode   our puller + renders in a hidden grid (nothing is converted)
//            against the reference decoding;
//   convert  the grid shown, each pane converted to its size and format,
//            against the reference converting every picture to the pane's
//            size, 32-bit BGRA, bilinear (the render's scaler).
// Every run is checked: one that decoded (or converted) fewer than
// kMinFps pictures a second per stream, on either side, is discarded and
// named; the medians and spreads are over the runs kept.
// Helpers (the test server, the keeper ffmpeg processes) run on the CPUs
// the benchmark is not pinned to (bench/run.sh pins it with taskset).
//
// QJ_BENCH_BESIDE=1 runs the two sides of each pair at the same time on the
// same CPUs instead of one after the other, over the same seconds: the lean
// reference's window is opened and closed with ours. On a virtual machine
// whose CPUs' speed changes with the host's other work (runs a minute apart
// differ by up to a fifth, and so do two CPUs at the same moment), the slower
// moments then fall on both sides alike. What either side's memory costs the
// shared caches then falls on both too.
// QJ_BENCH_BESIDE=cross runs them at the same time on the two halves of our
// CPUs instead (at least two), each side changing halves every eighth of the
// window, so that both spend as long on each half over the same seconds: the
// caches a CPU keeps to itself are then each side's own, and a slower CPU
// falls on both alike.
//
// First picture: from adding the stream to the first painted picture, beside
// a plain libavformat client (open, read, decode) timed to its first decoded
// key frame, alternating on the same server; once on a server that forces a key
// frame for every new viewer and once on one that does not, where the time
// depends on when the next key frame of the group comes (gop 50 = 2 s).
// Each side first has two uncounted warm-up tries (printed apart), so that
// neither inherits the process's first use of the libraries from the other.

#include <QApplication>
#include <QEventLoop>
#include <QTimer>
#include <QWidget>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <memory>
#include <sched.h>
#include <sstream>
#include <string>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include "bench/BenchProc.h"
#include "bench/BenchUtil.h"
#include "bench/PlainClient.h"
#include "RtspTestServer.h"
#include "components/render/widgets/FfmpegRender.h"
#include "components/render/RenderLog.h"
#include "components/streampull/StreamPuller.h"
#include "components/streampull/StreamPullLog.h"

using namespace std::chrono;
using bench::Now;
using bench::OtherCpus;
using bench::PinAllThreads;
using bench::SelfCpu;
using bench::SpawnFfmpeg;

namespace {

// QJ_BENCH_QUICK=1 shortens everything to check that the benchmark runs;
// its figures then mean nothing. QJ_BENCH_REPS=n sets the repetitions (one,
// for a profile). QJ_BENCH_LOG=1 prints every log line of the puller and the
// render.
double kWarmUpSec = 4.0;
double kWindowSec = 20.0;
int kReps = 3;
int kFirstPictureTries = 7;
int kWarmUpTries = 2;  // first-picture tries of each side not counted
constexpr int kWindowW = 1280, kWindowH = 720;

// Runs the event loop as the client does (it sleeps until something is
// posted), so that no polling of ours is counted.
void Pump(double seconds) {
  const double end = Now() + seconds;
  // Ends each wait at least every 100 ms: a loop that wakes more often
  // would put the harness's own cost into our figure.
  QTimer wake;
  wake.start(100);
  while (Now() < end) QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
}

void QuietLog(int level, const char* text) {
  if (level < 4 || std::getenv("QJ_BENCH_LOG")) std::fprintf(stderr, "log %d: %s\n", level, text);
}

template <class F>
struct ThirdArg;
template <class C, class A, class B, class T, class D>
struct ThirdArg<void (C::*)(A, B, T, D)> {
  using type = T;
};
using StatusText = ThirdArg<decltype(&IStreamPullEvents::OnStatus)>::type;

// Notes the moment a render's window first paints a converted picture.
class PaintWatch : public QObject {
 public:
  explicit PaintWatch(render::FfmpegRender* r) : render_(r) {}
  double firstPainted = -1;

 protected:
  bool eventFilter(QObject*, QEvent* e) override {
    if (e->type() == QEvent::Paint && firstPainted < 0 && render_->ConvertedPictures() > 0) firstPainted = Now();
    return false;
  }

 private:
  render::FfmpegRender* render_;
};

// One pane: a render fed by its own poll thread from the puller.
struct Pane {
  int streamId = 0;
  double addedAt = 0;
  std::unique_ptr<QWidget> surface;
  std::unique_ptr<render::FfmpegRender> render;
  std::unique_ptr<PaintWatch> watch;
  int renderId = 0;
  std::thread poll;
  std::atomic<bool> run{false};
};

class Grid : public IStreamPullEvents {
 public:
  Grid(IStreamPull& puller, QWidget& window) : puller_(puller), window_(window) { puller_.Advise(this); }
  ~Grid() override {
    Stop();
    puller_.Unadvise(this);
  }

  void Add(const std::string& url, int cols, int index, int paneW, int paneH) {
    auto pane = std::make_unique<Pane>();
    pane->surface = std::make_unique<QWidget>(&window_);
    pane->surface->setGeometry((index % cols) * paneW, (index / cols) * paneH, paneW, paneH);
    pane->surface->show();
    pane->addedAt = Now();
    pane->streamId = puller_.AddStream(url.c_str(), "", "", 1);
    panes_.push_back(std::move(pane));
  }

  void OnStatus(int, int, StatusText, const DEV_ALARM_INFO*) override {}

  // As the client: the description creates the render and starts the poll thread.
  void MediaRecv(int id, int, const media::MediaDescription& d, int) override {
    for (auto& p : panes_) {
      if (p->streamId != id || p->render) continue;
      p->render = std::make_unique<render::FfmpegRender>(p->surface.get());
      p->watch = std::make_unique<PaintWatch>(p->render.get());
      p->render->Widget()->installEventFilter(p->watch.get());
      p->renderId = p->render->OpenRender("TEST");
      p->render->SetFullDisplay(1);  // the pane's size exactly, as the reference scales
      p->render->SetBufferTick(300);
      p->render->SetBufferCount(10);
      p->render->SetupDecoder(media::kKindVideo, p->renderId, &d.video, media::kVideoParamsSize);
      p->render->SetupDecoder(media::kKindAudio, p->renderId, &d.audio, media::kAudioParamsSize);
      puller_.RegisterReader(id, id);
      p->run = true;
      Pane* raw = p.get();
      p->poll = std::thread([this, raw] { Poll(*raw); });
    }
  }

  // The client's poll thread: read what waits, hand it on, then wait for
  // the next frame (at most 50 ms; at once when one is queued).
  void Poll(Pane& p) {
    // Uninitialised, as the client's: zeroing it would fault in the whole megabyte.
    std::unique_ptr<unsigned char[]> buf(new unsigned char[media::kMaxFrameSize]);
    unsigned char info[16];
    while (p.run) {
      int len = media::kMaxFrameSize, infoLen = 16;
      if (puller_.ReadVideoFrame(p.streamId, p.streamId, buf.get(), &len, info, &infoLen) == 0 && len > 0)
        p.render->InputData(media::kKindVideo, p.renderId, buf.get(), len, info, infoLen);
      len = media::kMaxFrameSize;
      infoLen = 16;
      if (puller_.ReadAudioFrame(p.streamId, p.streamId, buf.get(), &len, info, &infoLen) == 0 && len > 0)
        p.render->InputData(media::kKindAudio, p.renderId, buf.get(), len, info, infoLen);
      if (puller_.WaitForFrame(p.streamId, p.streamId, 50) < 0) std::this_thread::sleep_for(milliseconds(5));
    }
  }

  bool AllDecoding() const {
    for (auto& p : panes_)
      if (!p->render || p->render->DecodedPictures() == 0) return false;
    return true;
  }
  std::uint64_t Decoded() const {
    std::uint64_t n = 0;
    for (auto& p : panes_) n += p->render ? p->render->DecodedPictures() : 0;
    return n;
  }
  std::uint64_t Converted() const {
    std::uint64_t n = 0;
    for (auto& p : panes_) n += p->render ? p->render->ConvertedPictures() : 0;
    return n;
  }
  // Seconds from adding the first pane's stream to its first painted picture.
  double FirstPainted() const {
    const Pane& p = *panes_.front();
    return p.watch && p.watch->firstPainted >= 0 ? p.watch->firstPainted - p.addedAt : -1;
  }

  void Stop() {
    for (auto& p : panes_) {
      p->run = false;
      puller_.StopWaiting(p->streamId, p->streamId);
    }
    for (auto& p : panes_)
      if (p->poll.joinable()) p->poll.join();
    for (auto& p : panes_) {
      if (p->render) {
        p->render->CloseDecoder(media::kKindVideo, p->renderId);
        p->render->CloseDecoder(media::kKindAudio, p->renderId);
        p->render->ReleaseRender(p->renderId);
      }
      puller_.DeleteStream(p->streamId);
      p->render.reset();
    }
    panes_.clear();
  }

 private:
  IStreamPull& puller_;
  QWidget& window_;
  std::vector<std::unique_ptr<Pane>> panes_;
};

struct Case {
  const char* name;
  const char* mount;
  int n;
  int cols;
  int PaneW() const { return kWindowW / cols; }
  int PaneH() const { return kWindowH / cols; }
};

constexpr double kMinFps = 24;  // a run with fewer pictures a second per stream is discarded

// One measured run of either side.
struct Run {
  double cpu = 0;  // share of one core, percent
  double fps = 0;  // pictures a second per stream (decoded, or converted when converting)
  std::string why; // empty when the run counts; else why it was discarded
  bool starved = false;  // discarded for the test server's sake
};

double ThreadCpu() {
  rusage u{};
  getrusage(RUSAGE_THREAD, &u);
  return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

void Check(Run& r) {
  if (r.why.empty() && r.fps < kMinFps) {
    char why[96];
    std::snprintf(why, sizeof why, "%.1f pictures/s per stream, under %.0f", r.fps, kMinFps);
    r.why = why;
  }
}

// What the lean reference measured, as a run: checked and printed.
Run LeanRun(const bench::LeanResult& lean, const Case& c, bool convert) {
  Run r;
  r.cpu = lean.cpu;
  r.fps = lean.fps;
  if (!lean.ran) r.why = "the reference did not finish";
  else if (lean.streams < c.n) r.why = std::to_string(c.n - lean.streams) + " streams decoded nothing";
  Check(r);
  std::printf("    lean    %-7s %6.1f %% CPU, %.1f pictures/s per stream (slowest %.1f)%s%s\n",
              convert ? "convert" : "decode", r.cpu, lean.fps, lean.minFps, r.why.empty() ? "" : ": DISCARDED, ",
              r.why.c_str());
  return r;
}

// The two sides on the two halves of our CPUs, changing halves in turn.
struct Crossover {
  cpu_set_t halves[2];
  pid_t lean = 0;
  int turn = 0;
  void Place() {
    PinAllThreads(0, halves[turn % 2]);
    PinAllThreads(lean, halves[(turn + 1) % 2]);
  }
  void Next() {
    ++turn;
    Place();
  }
};
constexpr int kCrossSlices = 8;  // even: each side as long on each half

// Our CPU (share of one core) over the window, less the UI thread; converted
// for the shown panes or not. With `beside` set, the lean reference running
// beside ours is measured over the same window into *besideRun; with `cross`
// set too, the two change halves of our CPUs during the window.
Run RunOurs(const std::string& url, const Case& c, bool shown, bench::LeanBeside* beside = nullptr,
            Run* besideRun = nullptr, Crossover* cross = nullptr) {
  Run r;
  QWidget window;
  window.resize(kWindowW, kWindowH);
  if (shown) window.show();
  streampull::StreamPuller puller;
  Grid grid(puller, window);
  for (int i = 0; i < c.n; ++i) grid.Add(url, c.cols, i, c.PaneW(), c.PaneH());
  const double deadline = Now() + 60;
  while (!grid.AllDecoding() && Now() < deadline) Pump(0.05);
  if (!grid.AllDecoding()) r.why = "not every stream decoded within 60 s";
  const bool besideReady = beside && beside->Ready(std::max(1.0, deadline - Now()));
  if (cross) cross->Place();
  Pump(kWarmUpSec);
  if (besideReady) beside->Begin();
  const double t0 = Now(), cpu0 = SelfCpu(), ui0 = ThreadCpu();
  const std::uint64_t d0 = grid.Decoded(), c0 = grid.Converted();
  // For a profiler attached to the process from outside: its window starts.
  if (std::getenv("QJ_BENCH_RUNS")) std::fprintf(stderr, "window %d\n", int(getpid()));
  if (cross) {
    for (int i = 0; i < kCrossSlices; ++i) {
      Pump(kWindowSec / kCrossSlices);
      if (i + 1 < kCrossSlices) cross->Next();
    }
  } else {
    Pump(kWindowSec);
  }
  const double wall = Now() - t0, ui = ThreadCpu() - ui0, cpu = SelfCpu() - cpu0 - ui;
  const double fps = double(grid.Decoded() - d0) / wall / c.n;
  const double shownFps = double(grid.Converted() - c0) / wall / c.n;
  r.cpu = cpu / wall * 100;
  r.fps = shown ? shownFps : fps;
  Check(r);
  std::printf("    ours %-7s %6.1f %% CPU (UI thread apart: %.1f %%), %.1f pictures/s decoded and %.1f converted per stream%s%s\n",
              shown ? "convert" : "decode", r.cpu, ui / wall * 100, fps, shownFps, r.why.empty() ? "" : ": DISCARDED, ",
              r.why.c_str());
  if (beside) {
    *besideRun = LeanRun(besideReady ? beside->End() : bench::LeanResult{}, c, shown);
    if (!besideReady) besideRun->why = "the reference beside did not decode every stream within 60 s";
  }
  grid.Stop();
  return r;
}

// Ends our own child by its process id and reaps it.
void EndChild(pid_t pid) {
  if (pid <= 0) return;
  kill(pid, SIGTERM);
  for (int i = 0; i < 100; ++i) {
    if (waitpid(pid, nullptr, WNOHANG) == pid) return;
    std::this_thread::sleep_for(milliseconds(20));
  }
  kill(pid, SIGKILL);
  waitpid(pid, nullptr, 0);
}

// The lean reference on the same streams, converting to the pane or not.
Run RunLean(const std::string& url, const Case& c, bool convert) {
  return LeanRun(bench::RunLeanReference(std::vector<std::string>(size_t(c.n), url), convert ? c.PaneW() : 0,
                                         convert ? c.PaneH() : 0, kWarmUpSec, kWindowSec),
                 c, convert);
}

// Both sides at once on our CPUs, or crossing over their halves when `cross`
// is set; the reference's run second.
std::pair<Run, Run> RunBeside(const std::string& url, const Case& c, bool convert, const cpu_set_t& cpus,
                              bool cross) {
  Crossover over;
  if (cross) bench::SplitCpus(cpus, &over.halves[0], &over.halves[1]);
  bench::LeanBeside lean(std::vector<std::string>(size_t(c.n), url), convert ? c.PaneW() : 0,
                         convert ? c.PaneH() : 0, cross ? over.halves[1] : cpus);
  over.lean = lean.Pid();
  std::pair<Run, Run> runs;
  runs.first = RunOurs(url, c, convert, &lean, &runs.second, cross ? &over : nullptr);
  if (cross) PinAllThreads(0, cpus);  // back on all our CPUs
  return runs;
}

double OurFirstPicture(const std::string& url) {
  QWidget window;
  window.resize(704, 576);
  window.show();
  streampull::StreamPuller puller;
  Grid grid(puller, window);
  grid.Add(url, 1, 0, 704, 576);
  const double deadline = Now() + 30;
  while (grid.FirstPainted() < 0 && Now() < deadline) {
    QApplication::processEvents(QEventLoop::AllEvents, 1);
    std::this_thread::sleep_for(microseconds(500));
  }
  return grid.FirstPainted();
}

struct Stats {
  double median = 0, min = 0, max = 0;
  int kept = 0;
};
Stats Summary(std::vector<double> v) {
  Stats s;
  if (v.empty()) return s;
  std::sort(v.begin(), v.end());
  s.median = v[v.size() / 2];
  s.min = v.front();
  s.max = v.back();
  s.kept = int(v.size());
  return s;
}

// The runs kept; the discarded ones named in `discarded`.
Stats Kept(const std::vector<Run>& runs, const std::string& what, std::vector<std::string>& discarded) {
  std::vector<double> v;
  for (size_t i = 0; i < runs.size(); ++i) {
    if (runs[i].why.empty())
      v.push_back(runs[i].cpu);
    else
      discarded.push_back(what + " run " + std::to_string(i + 1) + ": " + runs[i].why);
  }
  return Summary(v);
}

// Each side's runs as the pairs' figures take them: a run discarded as -1.
std::vector<double> Cpus(const std::vector<Run>& runs) {
  std::vector<double> v;
  for (const Run& r : runs) v.push_back(r.why.empty() ? r.cpu : -1);
  return v;
}

// Ours over the reference pair by pair (each of ours with the reference's
// run beside it or right after it), where both runs of the pair count.
void PrintPairs(const char* what, const bench::PairFigure& pairs) {
  if (pairs.pairs == 0) return;
  std::printf("  %s, ours / reference by pair:", what);
  for (double r : pairs.ratios) std::printf(" %.3f", r);
  std::printf(" (median %.3f)\n", pairs.ratio);
}

// The RESULT line: the ratio is the median of the pairs' ratios; each side's
// runs kept are printed above it.
std::string Result(const std::string& name, const Stats& ours, const Stats& ref, const bench::PairFigure& pairs,
                   const char* unit, double goal) {
  std::printf("  %s: ours %.1f (%.1f..%.1f, %d runs), ref %.1f (%.1f..%.1f, %d runs), pairs %d (%.3f..%.3f), "
              "goal ratio <= %.2f%s\n",
              name.c_str(), ours.median, ours.min, ours.max, ours.kept, ref.median, ref.min, ref.max, ref.kept,
              pairs.pairs, pairs.low, pairs.high, goal,
              pairs.pairs == 0 ? " NOT MEASURED" : pairs.ratio > goal ? " MISSED" : "");
  return bench::PairResult(name, pairs, unit);
}

}  // namespace

int main(int argc, char** argv) {
  setvbuf(stdout, nullptr, _IOLBF, 0);  // progress shows when the output goes to a file
  if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 0);
  if (const char* q = std::getenv("QJ_BENCH_QUICK"); q && *q == '1') {
    kWarmUpSec = 1;
    kWindowSec = 2;
    kReps = 1;
    kFirstPictureTries = 2;
    kWarmUpTries = 1;
  }
  // QJ_BENCH_REPS=n sets the repetitions (for a profile of one run).
  if (const char* r = std::getenv("QJ_BENCH_REPS"); r && std::atoi(r) > 0) kReps = std::atoi(r);
  QApplication app(argc, argv);
  streampull::SetLogHook(&QuietLog);
  render::SetLogHook(&QuietLog);
  cpu_set_t others;
  const bool split = OtherCpus(&others);
  cpu_set_t mine;
  sched_getaffinity(0, sizeof mine, &mine);
  std::printf("bench_streampull: running on %d CPUs%s\n", CPU_COUNT(&mine),
              split ? ", the test server on the others" : " (not pinned: run it through bench/run.sh)");
  const std::string besideMode = std::getenv("QJ_BENCH_BESIDE") ? std::getenv("QJ_BENCH_BESIDE") : "";
  const bool cross = besideMode == "cross" && CPU_COUNT(&mine) >= 2;
  const bool beside = besideMode == "1" || cross;
  if (besideMode == "cross" && !cross) std::printf("crossing over needs two CPUs at least: one after the other\n");
  if (beside) {
    std::printf(cross ? "side by side: both sides of each pair at the same time, changing halves of these CPUs\n"
                      : "side by side: both sides of each pair at the same time on these CPUs\n");
    signal(SIGPIPE, SIG_IGN);  // the reference beside may end first
  }

  testsupport::RtspTestServer server, noForce;
  testsupport::RtspTestServer::Options options;
  options.lifetimeSec = 1800;
  options.countPictures = true;  // a run the server starved is made again
  options.cpus = split ? &others : nullptr;
  if (!server.Start(options)) {
    std::fprintf(stderr, "bench_streampull: the test RTSP server did not start: %s\n", server.Error().c_str());
    return 1;
  }
  options.forceKeyOnPlay = false;
  if (!noForce.Start(options)) {
    std::fprintf(stderr, "bench_streampull: the second test RTSP server did not start: %s\n", noForce.Error().c_str());
    return 1;
  }
  // Like cameras, the server's streams keep running between viewers: one
  // copying (not decoding) ffmpeg per stream holds each one open for the
  // first-picture tries. Not counted.
  std::vector<pid_t> keepers;
  for (auto* s : {&server, &noForce})
    for (const char* mount : {"d1", "cif"}) keepers.push_back(SpawnFfmpeg(s->Url(mount), {"-c", "copy", "-f", "null", "-"}, split ? &others : nullptr));
  Pump(3.0);

  std::vector<std::string> results, discarded;
  // QJ_BENCH_CASES=first,1xD1,... runs only the parts named (all by default).
  const char* only = std::getenv("QJ_BENCH_CASES");
  auto wanted = [only](const char* name) {
    if (!only || !*only) return true;
    const std::string list = std::string(",") + only + ",";
    return list.find(std::string(",") + name + ",") != std::string::npos;
  };
  // First picture, alternating ours and the plain client.
  for (auto* s : {&server, &noForce}) {
    if (!wanted("first")) break;
    const bool forced = s == &server;
    std::vector<double> ours, plain;
    // Uncounted tries of each side first: the first use in the process of the
    // shared libraries' code and tables falls on whichever side runs first
    // (ours), and both sides' first two tries fault in fresh heap pages (the
    // allocator keeps freed picture buffers only once it has seen them freed).
    for (int w = 0; s == &server && w < kWarmUpTries; ++w) {
      const double warmOurs = OurFirstPicture(s->Url("d1")) * 1000;
      Pump(0.3);
      const double warmPlain = bench::PlainClientFirstFrame(s->Url("d1")) * 1000;
      Pump(0.3);
      std::printf("first picture warm-up %d (ms, not counted): ours %.0f, plain libavformat client %.0f\n", w + 1,
                  warmOurs, warmPlain);
    }
    for (int i = 0; i < kFirstPictureTries; ++i) {
      ours.push_back(OurFirstPicture(s->Url("d1")) * 1000);
      Pump(0.3);
      plain.push_back(bench::PlainClientFirstFrame(s->Url("d1")) * 1000);
      Pump(0.3);
    }
    std::printf("first picture (ms), %s:\n    ours ", forced ? "key frame forced for a new viewer" : "next key frame of the group (gop 2 s)");
    for (double v : ours) std::printf(" %.0f", v);
    std::printf("\n    plain libavformat client ");
    for (double v : plain) std::printf(" %.0f", v);
    std::printf("\n");
    results.push_back(Result(forced ? "streampull_first_picture" : "streampull_first_picture_gop", Summary(ours),
                             Summary(plain), bench::FromPairs(ours, plain), "ms", 1.15));
  }

  const Case cases[] = {{"1xD1", "d1", 1, 1}, {"16xD1", "d1", 16, 4}, {"64xCIF", "cif", 64, 8}};
  for (const Case& c : cases) {
    if (!wanted(c.name)) continue;
    std::printf("%s (panes of %dx%d):\n", c.name, c.PaneW(), c.PaneH());
    std::vector<Run> oursDecode, refDecode, oursConvert, refConvert;
    const int reps = kReps;
    // Each run gets a server of its own: the test server stops answering
    // after some rounds of 64 viewers coming and going, and then neither
    // side would be measured.
    options.forceKeyOnPlay = true;
    // Its stream is kept running by a keeper (on the other CPUs) from before
    // the measured side connects, as a camera's stream runs before anyone
    // watches: many viewers reaching a stream the server has not started
    // yet can leave it refusing them.
    // A run over which the server fell under its rate (it counts its own
    // pictures) is made again.
    auto fresh = [&](auto run) {
      for (int attempt = 1;; ++attempt) {
        testsupport::RtspTestServer own;
        if (!own.Start(options)) {
          Run r;
          r.why = "the test RTSP server did not start: " + own.Error();
          std::printf("    (%s)\n", r.why.c_str());
          return r;
        }
        const pid_t keeper =
            SpawnFfmpeg(own.Url(c.mount), {"-c", "copy", "-f", "null", "-"}, split ? &others : nullptr);
        Pump(2.0);
        const auto before = own.PicturesOf(c.mount, 10000);
        Run r = run(own.Url(c.mount));
        const double rate = testsupport::RtspTestServer::Rate(before, own.Pictures(), c.mount);
        EndChild(keeper);
        own.Stop();
        std::printf("    (the test server put out %.1f pictures/s)\n", rate);
        if (!bench::ServerStarved(rate)) return r;
        if (attempt == bench::kServerTries) {
          r.why = bench::ServerStarvedWhy(rate);
          r.starved = true;
          return r;
        }
        std::printf("    (under its rate on the helper CPUs: this run again)\n");
      }
    };
    // QJ_BENCH_RUNS=ours_decode,lean_decode,... runs only those sides (all
    // by default), to profile one side at a time.
    const char* runsOnly = std::getenv("QJ_BENCH_RUNS");
    auto side = [runsOnly](const char* name) {
      if (!runsOnly || !*runsOnly) return true;
      return (std::string(",") + runsOnly + ",").find(std::string(",") + name + ",") != std::string::npos;
    };
    // Side by side, a pair is named by our side's name (ours_decode, ours_convert).
    for (int rep = 0; rep < reps && beside; ++rep) {
      for (bool convert : {false, true}) {
        if (!side(convert ? "ours_convert" : "ours_decode")) continue;
        Run lean;
        Run ours = fresh([&](const std::string& url) {
          auto [o, l] = RunBeside(url, c, convert, mine, cross);
          lean = l;
          return o;
        });
        if (!ours.why.empty() && lean.cpu == 0 && lean.why.empty()) lean.why = "its pair did not run";
        if (ours.starved) lean.why = ours.why;
        (convert ? oursConvert : oursDecode).push_back(ours);
        (convert ? refConvert : refDecode).push_back(lean);
      }
    }
    for (int rep = 0; rep < reps && !beside; ++rep) {
      if (side("ours_decode")) oursDecode.push_back(fresh([&](const std::string& url) { return RunOurs(url, c, false); }));
      if (side("lean_decode")) refDecode.push_back(fresh([&](const std::string& url) { return RunLean(url, c, false); }));
      if (side("ours_convert")) oursConvert.push_back(fresh([&](const std::string& url) { return RunOurs(url, c, true); }));
      if (side("lean_convert")) refConvert.push_back(fresh([&](const std::string& url) { return RunLean(url, c, true); }));
    }
    const bench::PairFigure pd = bench::FromPairs(Cpus(oursDecode), Cpus(refDecode));
    const bench::PairFigure pc = bench::FromPairs(Cpus(oursConvert), Cpus(refConvert));
    PrintPairs("decode", pd);
    PrintPairs("convert", pc);
    const std::string n = c.name;
    const Stats od = Kept(oursDecode, "ours decode " + n, discarded), rd = Kept(refDecode, "lean decode " + n, discarded);
    const Stats oc = Kept(oursConvert, "ours convert " + n, discarded),
                rc = Kept(refConvert, "lean convert " + n, discarded);
    results.push_back(Result("streampull_decode_" + n, od, rd, pd, "cpu_percent", 1.05));
    results.push_back(Result("streampull_convert_" + n, oc, rc, pc, "cpu_percent", 1.1));
  }
  for (pid_t pid : keepers) EndChild(pid);
  server.Stop();
  noForce.Stop();
  for (const std::string& d : discarded) std::printf("DISCARDED %s\n", d.c_str());
  for (const std::string& r : results) std::printf("%s\n", r.c_str());
  return 0;
}
