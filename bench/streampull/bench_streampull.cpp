// Pulls and decodes N live streams from the test RTSP server (1 D1, 16 D1,
// 64 CIF) with the stream puller and the render, as the client does (one
// poll thread per stream, one render per pane in a shown grid window), and
// beside it runs `ffmpeg -rtsp_transport tcp -i URL -f null -` on the same
// streams. Prints CPU seconds per stream for the same length of video, and
// the time from adding a stream to its first decoded picture.

#include <QApplication>
#include <QWidget>
#include <algorithm>
#include <cmath>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <memory>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "RtspTestServer.h"
#include "components/render/FfmpegRender.h"
#include "components/render/RenderLog.h"
#include "components/streampull/StreamPuller.h"
#include "components/streampull/StreamPullLog.h"

using namespace std::chrono;

namespace {

constexpr double kSeconds = 4.0;  // video length measured per case
constexpr int kFps = 25;

double CpuSeconds(int who) {
  rusage u{};
  getrusage(who, &u);
  return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

double Now() { return duration<double>(steady_clock::now().time_since_epoch()).count(); }

void Pump(double seconds) {
  const double end = Now() + seconds;
  while (Now() < end) {
    QApplication::processEvents(QEventLoop::AllEvents, 5);
    std::this_thread::sleep_for(milliseconds(2));
  }
}

void QuietLog(int level, const char* text) {
  if (level < 6) std::fprintf(stderr, "log %d: %s\n", level, text);
}

template <class F>
struct ThirdArg;
template <class C, class A, class B, class T, class D>
struct ThirdArg<void (C::*)(A, B, T, D)> {
  using type = T;
};
using StatusText = ThirdArg<decltype(&IStreamPullEvents::OnStatus)>::type;

// One pane: a render fed by its own poll thread from the puller.
struct Pane {
  int streamId = 0;
  double addedAt = 0;
  double firstPicture = -1;  // seconds after adding
  std::unique_ptr<QWidget> surface;
  std::unique_ptr<render::FfmpegRender> render;
  int renderId = 0;
  std::thread poll;
  std::atomic<bool> run{false};
};

class Grid : public IStreamPullEvents {
 public:
  Grid(IStreamPull& puller, QWidget& window) : puller_(puller), window_(window) { puller_.Advise(this); }
  ~Grid() override { puller_.Unadvise(this); }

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
      p->renderId = p->render->OpenRender("TEST");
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

  void Poll(Pane& p) {
    std::vector<unsigned char> buf(media::kMaxFrameSize);
    unsigned char info[16];
    while (p.run) {
      int len = media::kMaxFrameSize, infoLen = 16;
      bool any = false;
      if (puller_.ReadVideoFrame(p.streamId, p.streamId, buf.data(), &len, info, &infoLen) == 0 && len > 0) {
        p.render->InputData(media::kKindVideo, p.renderId, buf.data(), len, info, infoLen);
        any = true;
      }
      len = media::kMaxFrameSize;
      infoLen = 16;
      if (puller_.ReadAudioFrame(p.streamId, p.streamId, buf.data(), &len, info, &infoLen) == 0 && len > 0) {
        p.render->InputData(media::kKindAudio, p.renderId, buf.data(), len, info, infoLen);
        any = true;
      }
      if (!any) std::this_thread::sleep_for(milliseconds(5));
    }
  }

  // Notes first pictures; true when every pane has one.
  bool CheckFirstPictures() {
    bool all = true;
    for (auto& p : panes_) {
      if (p->firstPicture < 0 && p->render && p->render->DecodedPictures() > 0) p->firstPicture = Now() - p->addedAt;
      all = all && p->firstPicture >= 0;
    }
    return all;
  }

  std::uint64_t Pictures() const {
    std::uint64_t n = 0;
    for (auto& p : panes_) n += p->render ? p->render->DecodedPictures() : 0;
    return n;
  }

  std::vector<double> FirstPictures() const {
    std::vector<double> v;
    for (auto& p : panes_) v.push_back(p->firstPicture);
    return v;
  }

  void Stop() {
    for (auto& p : panes_) p->run = false;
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

struct OursResult {
  double cpuPerStream = 0;  // for kSeconds of video
  std::vector<double> firstPictures;
  bool ok = false;
};

OursResult RunOurs(const std::string& url, int n) {
  OursResult r;
  QWidget window;
  window.resize(1280, 720);
  window.show();
  const int cols = int(std::ceil(std::sqrt(double(n))));
  const int paneW = 1280 / cols, paneH = 720 / cols;
  streampull::StreamPuller puller;
  Grid grid(puller, window);
  const double cpu0 = CpuSeconds(RUSAGE_SELF);
  for (int i = 0; i < n; ++i) grid.Add(url, cols, i, paneW, paneH);
  const double deadline = Now() + 60;
  while (!grid.CheckFirstPictures() && Now() < deadline) {
    QApplication::processEvents(QEventLoop::AllEvents, 2);
    std::this_thread::sleep_for(milliseconds(1));
  }
  r.ok = grid.CheckFirstPictures();
  Pump(kSeconds);
  const double cpu = CpuSeconds(RUSAGE_SELF) - cpu0;
  const std::uint64_t pictures = grid.Pictures();
  r.firstPictures = grid.FirstPictures();
  grid.Stop();
  // Scale to kSeconds of video per stream: the streams ran a little longer
  // than that while the others came up.
  const double videoSeconds = double(pictures) / kFps / n;
  r.cpuPerStream = videoSeconds > 0 ? cpu / n * (kSeconds / videoSeconds) : 0;
  std::printf("  ours: %d streams, %llu pictures (%.2f s of video each), %.3f CPU s in all\n", n,
              static_cast<unsigned long long>(pictures), videoSeconds, cpu);
  return r;
}

// Starts ffmpeg with the given arguments after "-i URL", its output discarded.
pid_t SpawnFfmpeg(const std::string& url, const std::vector<std::string>& tail) {
  std::vector<std::string> args = {"ffmpeg", "-nostdin", "-v", "quiet", "-rtsp_transport", "tcp", "-i", url};
  args.insert(args.end(), tail.begin(), tail.end());
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  const pid_t pid = fork();
  if (pid == 0) {
    const int null = open("/dev/null", O_RDWR);
    dup2(null, STDOUT_FILENO);
    dup2(null, STDERR_FILENO);
    execvp("ffmpeg", argv.data());
    _exit(127);
  }
  return pid;
}

// Ends our own child by its process id and reaps it.
void EndChild(pid_t pid) {
  if (pid <= 0) return;
  kill(pid, SIGKILL);
  waitpid(pid, nullptr, 0);
}

// CPU seconds per stream of N concurrent ffmpeg processes decoding kSeconds.
double RunFfmpeg(const std::string& url, int n) {
  std::vector<pid_t> pids;
  for (int i = 0; i < n; ++i) {
    const pid_t pid = SpawnFfmpeg(url, {"-t", std::to_string(kSeconds), "-f", "null", "-"});
    if (pid > 0) pids.push_back(pid);
  }
  double cpu = 0;
  int failed = 0;
  const double deadline = Now() + kSeconds + 60;  // a stuck reference run must not hang the benchmark
  for (pid_t pid : pids) {
    int status = 0;
    rusage u{};
    while (wait4(pid, &status, WNOHANG, &u) == 0) {
      if (Now() > deadline) {
        kill(pid, SIGKILL);
        wait4(pid, &status, 0, &u);
        break;
      }
      std::this_thread::sleep_for(milliseconds(20));
    }
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) ++failed;
    cpu += double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
  }
  std::printf("  ffmpeg: %d processes, %d failed, %.3f CPU s in all\n", n, failed, cpu);
  return n ? cpu / n : 0;
}

double Median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 0);
  QApplication app(argc, argv);
  streampull::SetLogHook(&QuietLog);
  render::SetLogHook(&QuietLog);

  testsupport::RtspTestServer server;
  testsupport::RtspTestServer::Options options;
  options.lifetimeSec = 900;
  if (!server.Start(options)) {
    std::fprintf(stderr, "bench_streampull: the test RTSP server did not start: %s\n", server.Error().c_str());
    return 1;
  }
  // Like cameras, the server's streams keep running between viewers: one
  // copying (not decoding) ffmpeg per stream size holds each one open.
  std::vector<pid_t> keepers;
  for (const char* mount : {"d1", "cif"}) keepers.push_back(SpawnFfmpeg(server.Url(mount), {"-c", "copy", "-f", "null", "-"}));
  Pump(2.0);

  // Time to the first picture: one stream at a time, several tries.
  std::vector<double> firsts;
  for (int i = 0; i < 5; ++i) {
    OursResult one;
    {
      QWidget window;
      window.resize(704, 576);
      window.show();
      streampull::StreamPuller puller;
      Grid grid(puller, window);
      grid.Add(server.Url("d1"), 1, 0, 704, 576);
      const double deadline = Now() + 30;
      while (!grid.CheckFirstPictures() && Now() < deadline) {
        QApplication::processEvents(QEventLoop::AllEvents, 1);
        std::this_thread::sleep_for(microseconds(500));
      }
      firsts.push_back(grid.FirstPictures().front() * 1000);
      grid.Stop();
    }
    Pump(0.3);
  }
  std::printf("first picture (ms):");
  for (double f : firsts) std::printf(" %.0f", f);
  std::printf("\n");

  struct Case {
    const char* name;
    const char* mount;
    int n;
  };
  const Case cases[] = {{"1xD1", "d1", 1}, {"16xD1", "d1", 16}, {"64xCIF", "cif", 64}};
  double oursAll = 0, refAll = 0;
  std::vector<std::string> lines;
  for (const Case& c : cases) {
    std::printf("%s:\n", c.name);
    const OursResult ours = RunOurs(server.Url(c.mount), c.n);
    Pump(0.5);
    const double ref = RunFfmpeg(server.Url(c.mount), c.n);
    if (!ours.ok) std::printf("  (not every stream showed a picture)\n");
    std::printf("  first picture: median %.0f ms, slowest %.0f ms\n", Median(ours.firstPictures) * 1000,
                *std::max_element(ours.firstPictures.begin(), ours.firstPictures.end()) * 1000);
    char line[256];
    std::snprintf(line, sizeof line, "RESULT streampull_cpu_%s ours=%.4f ref=%.4f unit=cpu_s_per_stream_per_%gs ratio=%.3f",
                  c.name, ours.cpuPerStream, ref, kSeconds, ref > 0 ? ours.cpuPerStream / ref : 0);
    std::printf("%s\n", line);
    lines.push_back(line);
    oursAll += ours.cpuPerStream * c.n;
    refAll += ref * c.n;
  }
  for (pid_t pid : keepers) EndChild(pid);
  server.Stop();
  std::printf("RESULT streampull_first_picture ours=%.0f unit=ms\n", Median(firsts));
  std::printf("RESULT streampull ours=%.3f ref=%.3f unit=cpu_s ratio=%.3f\n", oursAll, refAll,
              refAll > 0 ? oursAll / refAll : 0);
  return 0;
}
