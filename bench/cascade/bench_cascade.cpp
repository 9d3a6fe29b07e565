// A child node relaying a camera's live stream to its parents, on loopback,
// against references measured in the same run.
//
// The camera is the test RTSP server's D1 stream (704x576, 25 pictures a
// second, H.264 with G.711 sound). The child is this program started again
// with --child, in a process of its own on the CPUs the benchmark was started
// on (the measured ones, `taskset -c 5`): its node library serves the
// parents, and a parent's video request opens the camera with the client's
// stream puller, stream object and node relay, as the client does. The
// parents (node library instances), the direct viewer, the test server and
// the reference's receivers run in this process or beside it on the helper
// CPUs (BENCH_HELPER_CPUS, e.g. 0-4; by default every CPU the benchmark
// was not started on).
//
// vx_relay_first_picture: ms from a parent's video request to its first
// decoded picture of the child's camera (the child opens the camera for it),
// against ms from the same camera opened directly with the client's stream
// puller to its first decoded picture; the two alternate, median of 7 each.
// A keeper viewer keeps the camera encoding, and the camera gives every new
// viewer a key frame at once, so the figures hold no wait for a key frame.
// Goal ratio at most 1.3.
//
// vx_relay_cpu_d1_4_parents: the child's CPU (% of one core, the scheduler's
// run times of its threads in /proc) relaying the stream to 4 parents, over 20 s after 4 s of
// warm-up, against one `ffmpeg -c copy` that reads the same stream once and
// writes it to 4 receivers (tee muxer, NUT over TCP, a flush per packet, and
// each packet sent at once as the node sends each frame: TCP_NODELAY; by
// default a small sound packet written while the last segment is not yet
// acknowledged waits and leaves with the next, about a third fewer segments
// to transmit and wake the receiver for than the node sends), on
// the same CPU over a window of the same length right after; 3 repetitions,
// median with the spread. A run in which a parent or receiver got fewer than
// 24 pictures a second is discarded and named; one over which the test
// server itself put out fewer (it counts them: starved on the helper CPUs) is
// made again, at most 3 times, then discarded and named. Goal ratio at most
// 1.0.
// vx_relay_cpu_d1_4_parents_per_parent_ffmpeg: the same against one such
// ffmpeg per receiver, each reading the camera itself. Each run prints the
// CPU of every busy thread, so that it shows where the time goes.
//
// vx_relay_added_delay: during those windows the same video frames, matched
// by content, are stamped as they arrive at a viewer of the camera in this
// process (the client's puller) and at each parent through the child (and at
// each receiver through ffmpeg); the ms added, median over every frame of the
// kept windows (the 90th percentile printed beside it), against the same
// through the one ffmpeg, and against the goal: under 20 ms.
//
// QJ_BENCH_CASES=first,cpu picks parts; QJ_BENCH_QUICK=1 shortens everything
// to check that the benchmark runs (its figures then mean nothing);
// QJ_BENCH_REPS=n sets the repetitions of the CPU part (one, for a profile);
// QJ_BENCH_LOG=1 prints the node's and the puller's every log line.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sched.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include "RtspTestServer.h"
#include "bench/BenchProc.h"
#include "bench/BenchUtil.h"
#include "components/streampull/StreamPullLog.h"
#include "components/streampull/StreamPuller.h"
#include "components/vx/VxApi.h"
#include "components/vx/VxLog.h"
#include "components/vx/VxNode.h"
#include "live/NodeVideoRelay.h"
#include "live/RtspEvents.h"
#include "platform/WinMessages.h"

using bench::Now;

namespace {

constexpr const char* kDigest = "21232F297A57A5A743894A0E4A801FC3";  // "admin"
constexpr const char* kKey = "02-00-00-00-46-05:127.0.46.5";
constexpr int kStream = 1;  // main stream
constexpr int kParents = 4;
constexpr double kMinFps = 24;
constexpr const char* kMount = "d1";  // the camera: the test server's D1 stream

double gWarmUp = 4, gWindow = 20;
int gReps = 3, gFirstTries = 7;

bool Wanted(const char* part) {
  const char* cases = std::getenv("QJ_BENCH_CASES");
  if (!cases || !*cases) return true;
  const std::string list = std::string(",") + cases + ",";
  return list.find(std::string(",") + part + ",") != std::string::npos;
}

std::uint64_t Fnv(const unsigned char* d, int n) {
  std::uint64_t h = 1469598103934665603ull;
  for (int i = 0; i < n; ++i) h = (h ^ d[i]) * 1099511628211ull;
  return h;
}

// Warnings and errors only, unless QJ_BENCH_LOG is set.
void QuietLog(int level, const char* text) {
  if (level < 4 || std::getenv("QJ_BENCH_LOG")) std::fprintf(stderr, "log %d: %s\n", level, text);
}

void QuietLogs() {
  streampull::SetLogHook(&QuietLog);
  vx::SetLogHook(&QuietLog);
}

// Runs the event loop as the client does (it sleeps until something is
// posted), waking at least every 50 ms to look at the clock.
void Pump(double seconds) {
  const double end = Now() + seconds;
  QTimer wake;
  wake.start(50);
  while (Now() < end) QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
}

template <class Pred>
bool PumpUntil(Pred done, double seconds) {
  const double end = Now() + seconds;
  while (!done()) {
    if (Now() > end) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 2);
    std::this_thread::sleep_for(std::chrono::microseconds(500));
  }
  return true;
}

// ==================================================================== child

// The child node: the node library's service and, for each stream a parent
// asks for, the client's puller, stream object and node relay.
int RunChild(const std::string& url) {
  prctl(PR_SET_PDEATHSIG, SIGKILL);
  QuietLogs();
  int argc = 1;
  char name[] = "bench_cascade_child";
  char* argv[] = {name, nullptr};
  QCoreApplication app(argc, argv);
  streampull::StreamPuller puller;
  std::map<std::string, std::unique_ptr<CRtspEvents>> streams;
  auto tagOf = [](const VX_VIDEO_REQUEST& q) {
    return std::string(q.szKey, strnlen(q.szKey, sizeof q.szKey)) + "|" + std::to_string(q.nStream) + "|" +
           std::to_string(q.nChannel);
  };
  platform::MessageWindow wnd([&](UINT msg, WPARAM w, platform::Payload& p) -> LRESULT {
    if (msg == WM_VX_LOGIN_CHECK) {
      auto* c = p.Get<VxLoginCheck>();
      return c && std::strcmp(c->szUser, "admin") == 0 && VxLoginFits(*c, kDigest) ? 1 : 0;
    }
    if (msg != WM_VX_VIDEO_REQUEST && msg != WM_VX_VIDEO_CLOSE) return 0;
    auto* r = reinterpret_cast<VX_VIDEO_REQUEST*>(w);
    auto* m = p.Get<VxMessage>();
    if (!r || !m) return 0;
    const VX_VIDEO_REQUEST q = *r;
    const int conn = static_cast<int>(m->lParam);
    VX_Delete(r, kVxDeleteObject);
    const std::string tag = tagOf(q);
    if (msg == WM_VX_VIDEO_CLOSE) {
      auto it = streams.find(tag);
      if (it == streams.end()) return 0;
      it->second->StopRelay();
      it->second->StopStream();
      puller.Unadvise(it->second.get());
      streams.erase(it);
      return 0;
    }
    if (streams.count(tag)) return 1;
    // As the client opens a free stream object of the device for a relay.
    const int id = puller.AddStream(url.c_str(), "", "", 1);
    if (id <= 0) {
      VX_RspDeviceVideo(1, q.szKey, q.nStream, q.nChannel, q.nThird, conn, nullptr, nullptr);
      return 1;
    }
    auto ev = std::make_unique<CRtspEvents>(nullptr, &puller);
    puller.Advise(ev.get());
    ev->SetStreamInfo(id, q.nStream == 0 ? 0 : 1, 0, 0);
    ev->StartRelay(std::make_unique<NodeVideoRelay>(q.szKey, q.nStream, q.nChannel, q.nThird, conn));
    streams[tag] = std::move(ev);
    return 1;
  });
  VX_Init();
  VX_SetMsgWnd(wnd.Hwnd());
  if (!VX_StartVX("127.0.0.1", 0, 100, 100)) return 1;
  std::printf("PORT %d\n", vx::DefaultNode().ServicePort());
  std::fflush(stdout);
  return app.exec();
}

struct Child {
  pid_t pid = -1;
  int port = 0;
};

// Starts the child on this process's CPUs; its service port read from it.
Child StartChild(const std::string& url) {
  Child c;
  char self[4096];
  const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  if (n <= 0) return c;
  self[n] = 0;
  int fd[2];
  if (pipe(fd) != 0) return c;
  const pid_t parent = getpid();
  c.pid = fork();
  if (c.pid == 0) {
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (getppid() != parent) _exit(127);
    dup2(fd[1], STDOUT_FILENO);
    close(fd[0]);
    close(fd[1]);
    execl(self, self, "--child", url.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  close(fd[1]);
  std::string out;
  char buf[64];
  ssize_t got;
  while (out.find('\n') == std::string::npos && (got = read(fd[0], buf, sizeof buf)) > 0) out.append(buf, size_t(got));
  close(fd[0]);
  std::sscanf(out.c_str(), "PORT %d", &c.port);
  return c;
}

void EndProcess(pid_t pid) {
  if (pid <= 0) return;
  kill(pid, SIGTERM);
  for (int i = 0; i < 100; ++i) {
    if (waitpid(pid, nullptr, WNOHANG) == pid) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  kill(pid, SIGKILL);
  waitpid(pid, nullptr, 0);
}

// ==================================================================== viewers

// Decodes H.264 frames until the first whole picture.
class FirstPicture {
 public:
  FirstPicture() {
    const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_H264);
    ctx_ = avcodec_alloc_context3(codec);
    ctx_->thread_count = 1;
    if (avcodec_open2(ctx_, codec, nullptr) < 0) avcodec_free_context(&ctx_);
    pkt_ = av_packet_alloc();
    frame_ = av_frame_alloc();
  }
  ~FirstPicture() {
    av_frame_free(&frame_);
    av_packet_free(&pkt_);
    avcodec_free_context(&ctx_);
  }
  // True once a whole picture came out (the decoder also makes pictures out
  // of frames before the first key frame, with nothing to refer to).
  bool Feed(const unsigned char* data, int len) {
    if (done_ || !ctx_ || av_new_packet(pkt_, len) < 0) return done_;
    std::memcpy(pkt_->data, data, size_t(len));
    if (avcodec_send_packet(ctx_, pkt_) >= 0)
      while (!done_ && avcodec_receive_frame(ctx_, frame_) == 0) {
        done_ = frame_->key_frame != 0;
        av_frame_unref(frame_);
      }
    av_packet_unref(pkt_);
    return done_;
  }

 private:
  AVCodecContext* ctx_ = nullptr;
  AVPacket* pkt_ = nullptr;
  AVFrame* frame_ = nullptr;
  bool done_ = false;
};

// Arrival times of video frames by content, while recording.
struct Stamps {
  std::atomic<bool> on{false};
  std::mutex m;
  std::vector<std::pair<std::uint64_t, double>> seen;
  void Add(const unsigned char* d, int n) {
    if (!on) return;
    const double t = Now();
    const std::uint64_t h = Fnv(d, n);
    std::lock_guard<std::mutex> lock(m);
    seen.emplace_back(h, t);
  }
  void Clear() {
    std::lock_guard<std::mutex> lock(m);
    seen.clear();
  }
};

// What a viewer of either kind does with a video frame.
struct Sink {
  std::atomic<std::uint64_t> video{0};
  std::atomic<std::uint64_t> videoBytes{0};
  std::atomic<double> firstPicture{-1};
  std::unique_ptr<FirstPicture> decoder;  // set while a first picture is timed
  Stamps stamps;
  void Video(const unsigned char* d, int n) {
    ++video;
    videoBytes += std::uint64_t(n);
    stamps.Add(d, n);
    if (decoder && firstPicture < 0 && decoder->Feed(d, n)) firstPicture = Now();
  }
};

// The camera opened directly, as a pane opens it: the client's puller and a
// poll thread reading what it queued.
class DirectViewer : public IStreamPullEvents {
 public:
  explicit DirectViewer(IStreamPull& puller) : puller_(puller) { puller_.Advise(this); }
  ~DirectViewer() override {
    Close();
    puller_.Unadvise(this);
  }
  Sink sink;

  void Open(const std::string& url) { id_ = puller_.AddStream(url.c_str(), "", "", 1); }
  void Close() {
    run_ = false;
    if (poll_.joinable()) {
      puller_.StopWaiting(id_, id_);
      poll_.join();
    }
    if (id_ > 0) {
      puller_.UnregisterReader(id_, id_);
      puller_.DeleteStream(id_);
    }
    id_ = 0;
  }
  void OnStatus(int, int, const std::string&, const DEV_ALARM_INFO*) override {}
  void MediaRecv(int id, int, const media::MediaDescription&, int) override {
    if (id != id_ || poll_.joinable()) return;
    puller_.RegisterReader(id, id);
    run_ = true;
    poll_ = std::thread([this] { Poll(); });
  }

 private:
  void Poll() {
    std::vector<unsigned char> buf(media::kMaxFrameSize);
    unsigned char info[16];
    const int id = id_;
    while (run_) {
      int len = media::kMaxFrameSize, infoLen = 16;
      if (puller_.ReadVideoFrame(id, id, buf.data(), &len, info, &infoLen) == 0 && len > 0) sink.Video(buf.data(), len);
      len = media::kMaxFrameSize;
      infoLen = 16;
      puller_.ReadAudioFrame(id, id, buf.data(), &len, info, &infoLen);
      if (puller_.WaitForFrame(id, id, 50) < 0) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  }

  IStreamPull& puller_;
  int id_ = 0;
  std::atomic<bool> run_{false};
  std::thread poll_;
};

// A parent node logged in to the child.
struct Parent {
  vx::Node node;
  std::unique_ptr<platform::MessageWindow> wnd;
  VX_HANDLE h = 0;
  Sink sink;
  std::atomic<int> refused{0};

  static int OnData(int, int, int, int kind, const unsigned char* data, int size, const VX_FRAME_HEADER*,
                    void* context) {
    if (kind == 0) static_cast<Parent*>(context)->sink.Video(data, size);
    return 1;
  }

  bool Login(int port) {
    wnd = std::make_unique<platform::MessageWindow>([this](UINT msg, WPARAM w, platform::Payload&) -> LRESULT {
      if (msg == WM_VX_VIDEO_RESPONSE) {
        auto* a = reinterpret_cast<VX_VIDEO_ANSWER*>(w);
        if (a && a->video.codec[0] == '\0') ++refused;
      }
      return 0;
    });
    node.Init();
    node.SetMsgWnd(wnd->Hwnd());
    h = node.Login("127.0.0.1", port, "admin", kDigest);
    return h != 0;
  }
  void Watch() {
    node.SetRealDataCallback(&OnData, kKey, kStream, 0, this);
    node.InviteDeviceVideo(h, kKey, kStream, 0);
  }
  void Unwatch() { node.InviteCloseDeviceVideo(h, kKey, kStream, 0); }
  void Release() {
    if (h) node.LoginOut(h);
    node.Release();
    wnd.reset();
  }
};

// One receiver of the reference: NUT over TCP, read with libavformat.
class Receiver {
 public:
  Sink sink;
  int port = 0;

  void Start() {
    port = FreePort();
    stop_ = false;
    thread_ = std::thread([this] { Run(); });
  }
  void Stop() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
  }
  std::string Url() const { return "tcp://127.0.0.1:" + std::to_string(port); }

 private:
  static int FreePort() {
    const int s = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    int port = 0;
    if (bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
        getsockname(s, reinterpret_cast<sockaddr*>(&a), &len) == 0)
      port = ntohs(a.sin_port);
    close(s);
    return port;
  }
  static int Interrupt(void* self) { return static_cast<Receiver*>(self)->stop_ ? 1 : 0; }
  void Run() {
    AVFormatContext* ctx = avformat_alloc_context();
    ctx->interrupt_callback = {&Interrupt, this};
    AVDictionary* opts = nullptr;
    av_dict_set(&opts, "listen", "1", 0);
    const std::string url = Url();
    const int rc = avformat_open_input(&ctx, url.c_str(), av_find_input_format("nut"), &opts);
    av_dict_free(&opts);
    if (rc < 0) return;
    int vi = -1;
    for (unsigned i = 0; i < ctx->nb_streams; ++i)
      if (ctx->streams[i]->codecpar->codec_type == AVMEDIA_TYPE_VIDEO) vi = int(i);
    AVPacket* pkt = av_packet_alloc();
    while (!stop_ && av_read_frame(ctx, pkt) >= 0) {
      if (pkt->stream_index == vi) sink.Video(pkt->data, pkt->size);
      av_packet_unref(pkt);
    }
    av_packet_free(&pkt);
    avformat_close_input(&ctx);
  }

  std::atomic<bool> stop_{false};
  std::thread thread_;
};

// ==================================================================== figures

struct Stats {
  double median = 0, min = 0, max = 0;
  int n = 0;
};
Stats Summary(std::vector<double> v) {
  Stats s;
  if (v.empty()) return s;
  std::sort(v.begin(), v.end());
  s.median = v[v.size() / 2];
  s.min = v.front();
  s.max = v.back();
  s.n = int(v.size());
  return s;
}
double Percentile(std::vector<double> v, double p) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[std::min(v.size() - 1, size_t(p * double(v.size())))];
}

// ms each frame of `late` arrived after the same frame at `direct`.
void AddDelays(Stamps& direct, Stamps& late, std::vector<double>& out) {
  std::unordered_map<std::uint64_t, double> first;
  {
    std::lock_guard<std::mutex> lock(direct.m);
    for (auto& [h, t] : direct.seen) first.emplace(h, t);
  }
  std::lock_guard<std::mutex> lock(late.m);
  for (auto& [h, t] : late.seen)
    if (auto it = first.find(h); it != first.end()) out.push_back((t - it->second) * 1000.0);
}

// Run time (s) of each thread of a process, from the scheduler's counters.
std::map<int, double> ThreadTimes(pid_t pid) {
  std::map<int, double> out;
  for (const auto& [tid, s] : bench::ProcessSched(pid)) out[tid] = s.run;
  return out;
}

// Minor page faults of a process so far.
double MinorFaults(pid_t pid) {
  std::ifstream f("/proc/" + std::to_string(pid) + "/stat");
  std::string st((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  const size_t close = st.rfind(')');
  if (close == std::string::npos) return 0;
  std::istringstream rest(st.substr(close + 2));
  std::string field;
  for (int i = 3; i <= 10 && rest >> field; ++i)
    if (i == 10) return std::atof(field.c_str());
  return 0;
}

// The % of one core the threads used over the window, from the scheduler's
// own run times: the process's counters in /proc/PID/stat count in ticks of
// 10 ms, steps of 5 % of a figure under 1 % of a core over 20 s.
double CpuOfThreads(const std::map<int, double>& a, const std::map<int, double>& b, double wall) {
  double sum = 0;
  for (auto& [tid, t] : b) {
    auto it = a.find(tid);
    sum += t - (it == a.end() ? 0 : it->second);
  }
  return sum / wall * 100.0;
}

// "a b c" % of one core per thread over the window, busiest first.
std::string ThreadShares(const std::map<int, double>& a, const std::map<int, double>& b, double wall) {
  std::vector<double> v;
  for (auto& [tid, t] : b) {
    auto it = a.find(tid);
    v.push_back((t - (it == a.end() ? 0 : it->second)) / wall * 100.0);
  }
  std::sort(v.rbegin(), v.rend());
  std::string s;
  char one[32];
  for (double x : v)
    if (x >= 0.005) {
      std::snprintf(one, sizeof one, "%s%.2f", s.empty() ? "" : " ", x);
      s += one;
    }
  return s;
}

struct CpuRun {
  double cpu = 0;
  double minFps = 0;
  double serverRate = -1;      // pictures a second the test server put out over the window
  std::vector<double> delays;  // ms added to each matched frame
  std::string why;             // empty when it counts
};

// The camera's server, which counts the pictures it puts out.
const testsupport::RtspTestServer* gServer = nullptr;

void Check(CpuRun& r) {
  if (r.why.empty() && r.minFps < kMinFps) {
    char why[96];
    std::snprintf(why, sizeof why, "%.1f pictures/s at the slowest receiver, under %.0f", r.minFps, kMinFps);
    r.why = why;
  }
}

// Records stamps over the window on every sink, returns the window's length.
// kbit/s: the video bitrate the first sink got over the window; serverRate:
// the pictures a second the test server put out meanwhile (-1: not known).
double Window(std::vector<Sink*> sinks, std::vector<std::uint64_t>& before, double* kbps, double* serverRate) {
  const testsupport::RtspTestServer::PictureCounts served = gServer->PicturesOf(kMount, 10000);
  before.clear();
  for (Sink* s : sinks) {
    s->stamps.Clear();
    s->stamps.on = true;
    before.push_back(s->video);
  }
  const std::uint64_t bytes0 = sinks[0]->videoBytes;
  const double t0 = Now();
  Pump(gWindow);
  const double wall = Now() - t0;
  for (Sink* s : sinks) s->stamps.on = false;
  *kbps = double(sinks[0]->videoBytes - bytes0) * 8 / 1000 / wall;
  *serverRate = testsupport::RtspTestServer::Rate(served, gServer->Pictures(), kMount);
  return wall;
}

// A run over which the test server fell under its rate measured a starved
// helper, not either side: it is made again, at most bench::kServerTries
// times in all, then stays discarded for that reason.
template <class RunFn>
CpuRun UnlessServerStarved(RunFn run) {
  for (int attempt = 1;; ++attempt) {
    CpuRun r = run();
    if (!bench::ServerStarved(r.serverRate)) return r;
    if (attempt == bench::kServerTries) {
      r.why = bench::ServerStarvedWhy(r.serverRate);
      return r;
    }
    std::printf("    (the test server put out %.1f pictures/s, under its rate on the helper CPUs: this run again)\n",
                r.serverRate);
  }
}

double MinFps(const std::vector<Sink*>& sinks, const std::vector<std::uint64_t>& before, double wall) {
  double slowest = -1;
  for (size_t i = 0; i < sinks.size(); ++i) {
    const double fps = double(sinks[i]->video - before[i]) / wall;
    if (slowest < 0 || fps < slowest) slowest = fps;
  }
  return slowest;
}

// Ours: the child relaying the camera to every parent, its CPU (its
// threads' run times) over the window; the frames stamped for the delay
// against the viewer that sees the camera directly.
CpuRun RunChildRelay(pid_t child, std::vector<std::unique_ptr<Parent>>& parents, DirectViewer& dv, int rep) {
  CpuRun r;
  std::vector<Sink*> sinks;
  for (auto& p : parents) {
    p->Watch();
    sinks.push_back(&p->sink);
  }
  if (!PumpUntil([&] { return std::all_of(sinks.begin(), sinks.end(), [](Sink* s) { return s->video > 0; }); }, 30))
    r.why = "not every parent got the stream within 30 s";
  Pump(gWarmUp);
  std::vector<std::uint64_t> before;
  dv.sink.stamps.Clear();
  dv.sink.stamps.on = true;
  const auto threads0 = ThreadTimes(child);
  const double faults0 = MinorFaults(child);
  double kbps = 0;
  const double wall = Window(sinks, before, &kbps, &r.serverRate);
  const auto threads1 = ThreadTimes(child);
  r.cpu = CpuOfThreads(threads0, threads1, wall);
  const double faults = (MinorFaults(child) - faults0) / wall;
  const std::string shares = ThreadShares(threads0, threads1, wall);
  dv.sink.stamps.on = false;
  r.minFps = MinFps(sinks, before, wall);
  Check(r);
  for (Sink* s : sinks) AddDelays(dv.sink.stamps, s->stamps, r.delays);
  std::printf("    rep %d %-8s %5.2f %% CPU (threads %s, %.0f page faults/s), %.0f kbit/s, slowest parent %.1f pictures/s (server %.1f), %zu frames matched, added delay median %.2f ms, 90%% %.2f ms%s%s\n",
              rep + 1, "child", r.cpu, shares.c_str(), faults, kbps, r.minFps, r.serverRate, r.delays.size(),
              Percentile(r.delays, 0.5), Percentile(r.delays, 0.9), r.why.empty() ? "" : ": DISCARDED, ", r.why.c_str());
  for (auto& p : parents) p->Unwatch();
  Pump(1);
  return r;
}

// The reference relay on the measured CPUs: ffmpeg copying the stream to
// kParents receivers, as one process with a tee (perParent false) or as one
// process per receiver; the CPU summed over its processes. The frames are
// stamped for the delay against the viewer that sees the camera directly.
CpuRun RunReference(const std::string& url, const cpu_set_t& measured, DirectViewer& dv, bool perParent, int rep) {
  CpuRun r;
  std::vector<std::unique_ptr<Receiver>> receivers;
  std::vector<Sink*> sinks;
  std::string tee;
  // Each packet leaves at once, as the node's frames do (see the top).
  auto out = [](const Receiver& rc) { return rc.Url() + "?tcp_nodelay=1"; };
  for (int i = 0; i < kParents; ++i) {
    receivers.push_back(std::make_unique<Receiver>());
    receivers.back()->Start();
    sinks.push_back(&receivers.back()->sink);
    tee += (i ? "|" : "") + std::string("[f=nut:flush_packets=1]") + out(*receivers.back());
  }
  Pump(0.5);  // listening
  std::vector<pid_t> ff;
  if (perParent)
    for (auto& rc : receivers)
      ff.push_back(bench::SpawnFfmpeg(url, {"-map", "0", "-c", "copy", "-flush_packets", "1", "-f", "nut", out(*rc)},
                                      &measured));
  else
    ff.push_back(bench::SpawnFfmpeg(url, {"-map", "0", "-c", "copy", "-f", "tee", tee}, &measured));
  if (!PumpUntil([&] { return std::all_of(sinks.begin(), sinks.end(), [](Sink* s) { return s->video > 0; }); }, 30))
    r.why = "not every receiver got the stream within 30 s";
  Pump(gWarmUp);
  dv.sink.stamps.Clear();
  dv.sink.stamps.on = true;
  std::map<int, double> threads0;
  for (pid_t p : ff) threads0.merge(ThreadTimes(p));
  std::vector<std::uint64_t> before;
  double kbps = 0;
  const double wall = Window(sinks, before, &kbps, &r.serverRate);
  std::map<int, double> threads1;
  for (pid_t p : ff) threads1.merge(ThreadTimes(p));
  r.cpu = CpuOfThreads(threads0, threads1, wall);
  dv.sink.stamps.on = false;
  r.minFps = MinFps(sinks, before, wall);
  Check(r);
  for (Sink* s : sinks) AddDelays(dv.sink.stamps, s->stamps, r.delays);
  std::printf("    rep %d %-8s %5.2f %% CPU (threads %s), %.0f kbit/s, slowest receiver %.1f pictures/s (server %.1f), %zu frames matched, added delay median %.2f ms, 90%% %.2f ms%s%s\n",
              rep + 1, perParent ? "4ffmpeg" : "ffmpeg", r.cpu, ThreadShares(threads0, threads1, wall).c_str(), kbps,
              r.minFps, r.serverRate, r.delays.size(), Percentile(r.delays, 0.5), Percentile(r.delays, 0.9),
              r.why.empty() ? "" : ": DISCARDED, ", r.why.c_str());
  for (pid_t p : ff) EndProcess(p);
  for (auto& rc : receivers) rc->Stop();
  return r;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::strcmp(argv[1], "--child") == 0) return RunChild(argv[2]);
  setvbuf(stdout, nullptr, _IOLBF, 0);  // each run's line as it ends, also into a file
  if (std::getenv("QJ_BENCH_QUICK")) {
    gWarmUp = 1;
    gWindow = 3;
    gReps = 1;
    gFirstTries = 2;
  }
  if (const char* reps = std::getenv("QJ_BENCH_REPS")) gReps = std::max(1, std::atoi(reps));
  av_log_set_level(AV_LOG_ERROR);
  QuietLogs();

  // The measured CPUs are the ones we were started on; the helpers' are
  // given or else the rest.
  cpu_set_t measured, helpers;
  sched_getaffinity(0, sizeof measured, &measured);
  if (!bench::OtherCpus(&helpers)) {
    std::fprintf(stderr, "no helper CPUs (BENCH_HELPER_CPUS)\n");
    return 1;
  }

  QCoreApplication app(argc, argv);
  testsupport::RtspTestServer server;
  testsupport::RtspTestServer::Options so;
  so.lifetimeSec = 1800;
  so.cpus = &helpers;
  so.countPictures = true;  // a run the server starved is made again
  if (!server.Start(so)) {
    std::fprintf(stderr, "test server: %s\n", server.Error().c_str());
    return 1;
  }
  gServer = &server;
  const std::string url = server.Url(kMount);
  // Only the child is measured: it keeps our start CPUs, we move away.
  const Child child = StartChild(url);
  sched_setaffinity(0, sizeof helpers, &helpers);
  if (child.port <= 0) {
    std::fprintf(stderr, "the child node did not start\n");
    return 1;
  }
  std::printf("child node: process %d, service port %d\n", int(child.pid), child.port);
  std::fflush(stdout);
  std::vector<std::unique_ptr<Parent>> parents;
  for (int i = 0; i < kParents; ++i) {
    parents.push_back(std::make_unique<Parent>());
    if (!parents.back()->Login(child.port)) {
      std::fprintf(stderr, "parent %d: login to the child failed\n", i + 1);
      return 1;
    }
  }
  streampull::StreamPuller puller;
  std::vector<std::string> results;
  char line[256];

  if (Wanted("first")) {
    // A keeper keeps the camera's encoder running between the tries.
    const pid_t keeper = bench::SpawnFfmpeg(url, {"-c", "copy", "-f", "null", "-"}, &helpers);
    Pump(2);
    std::vector<double> direct, relay;
    std::vector<std::string> discarded;
    for (int i = 0; i < gFirstTries; ++i) {
      for (int side = 0; side < 2; ++side) {
        const bool viaChild = (side + i) % 2 == 1;  // each goes first every other time
        Sink* sink = nullptr;
        std::unique_ptr<DirectViewer> dv;
        Parent& p = *parents[0];
        double t0 = 0;
        if (viaChild) {
          sink = &p.sink;
          sink->decoder = std::make_unique<FirstPicture>();
          sink->firstPicture = -1;
          t0 = Now();
          p.Watch();
        } else {
          dv = std::make_unique<DirectViewer>(puller);
          sink = &dv->sink;
          sink->decoder = std::make_unique<FirstPicture>();
          t0 = Now();
          dv->Open(url);
        }
        const bool shown = PumpUntil([&] { return sink->firstPicture >= 0; }, 10);
        const double ms = (sink->firstPicture - t0) * 1000.0;
        if (viaChild) p.Unwatch();
        else dv->Close();
        sink->decoder.reset();
        dv.reset();
        std::printf("    try %d %-13s %s\n", i + 1, viaChild ? "via the child" : "direct",
                    shown ? (std::to_string(int(ms + 0.5)) + " ms").c_str() : "DISCARDED, no picture within 10 s");
        if (shown)
          (viaChild ? relay : direct).push_back(ms);
        else
          discarded.push_back(std::string(viaChild ? "via the child" : "direct") + " try " + std::to_string(i + 1));
        Pump(0.7);  // the child closes the camera
      }
    }
    EndProcess(keeper);
    const Stats o = Summary(relay), r = Summary(direct);
    for (auto& d : discarded) std::printf("DISCARDED first picture %s\n", d.c_str());
    std::printf("first picture via the child %.1f ms (median of %d, %.1f..%.1f), direct %.1f ms (median of %d, %.1f..%.1f)\n",
                o.median, o.n, o.min, o.max, r.median, r.n, r.min, r.max);
    if (o.n && r.n) {
      std::snprintf(line, sizeof line, "RESULT vx_relay_first_picture ours=%.1f ref=%.1f unit=ms ratio=%.2f", o.median,
                    r.median, o.median / r.median);
      results.push_back(line);
    }
  }

  if (Wanted("cpu")) {
    // The camera seen directly, for the delay, through every window.
    DirectViewer dv(puller);
    dv.Open(url);
    PumpUntil([&] { return dv.sink.video > 0; }, 20);
    std::vector<CpuRun> ours, ref, refEach;
    for (int rep = 0; rep < gReps; ++rep) {
      // Ours: the child relays to 4 parents.
      ours.push_back(UnlessServerStarved([&] { return RunChildRelay(child.pid, parents, dv, rep); }));
      // The references: one ffmpeg writing the stream to 4 receivers (the
      // same work: one read, four sends), then one ffmpeg per receiver.
      ref.push_back(UnlessServerStarved([&] { return RunReference(url, measured, dv, false, rep); }));
      refEach.push_back(UnlessServerStarved([&] { return RunReference(url, measured, dv, true, rep); }));
    }
    dv.Close();
    auto kept = [](const std::vector<CpuRun>& runs, const char* who) {
      std::vector<double> v;
      for (size_t i = 0; i < runs.size(); ++i)
        if (runs[i].why.empty())
          v.push_back(runs[i].cpu);
        else
          std::printf("DISCARDED %s rep %zu: %s\n", who, i + 1, runs[i].why.c_str());
      return Summary(v);
    };
    const Stats o = kept(ours, "child"), r = kept(ref, "ffmpeg"), e = kept(refEach, "4ffmpeg");
    // The delays of the kept runs.
    auto keptDelays = [](const std::vector<CpuRun>& runs) {
      std::vector<double> v;
      for (const CpuRun& run : runs)
        if (run.why.empty()) v.insert(v.end(), run.delays.begin(), run.delays.end());
      return v;
    };
    const std::vector<double> delays = keptDelays(ours), refDelays = keptDelays(ref);
    std::printf("child relaying D1 to %d parents %.2f %% CPU (median of %d, %.2f..%.2f); one ffmpeg -c copy to %d receivers %.2f %% (median of %d, %.2f..%.2f)",
                kParents, o.median, o.n, o.min, o.max, kParents, r.median, r.n, r.min, r.max);
    if (e.n) std::printf("; one ffmpeg per receiver %.2f %% (median of %d, %.2f..%.2f)", e.median, e.n, e.min, e.max);
    std::printf("\nadded delay of a frame through the child: median %.2f ms, 90%% %.2f ms over %zu frames; through ffmpeg: median %.2f ms, 90%% %.2f ms\n",
                Percentile(delays, 0.5), Percentile(delays, 0.9), delays.size(), Percentile(refDelays, 0.5),
                Percentile(refDelays, 0.9));
    // The ratios from the pairs: each repetition's child against the
    // references of the same repetition.
    auto cpus = [](const std::vector<CpuRun>& runs) {
      std::vector<double> v;
      for (const CpuRun& run : runs) v.push_back(run.why.empty() ? run.cpu : -1);
      return v;
    };
    if (const bench::PairFigure p = bench::FromPairs(cpus(ours), cpus(ref)); p.pairs)
      results.push_back(bench::PairResult("vx_relay_cpu_d1_4_parents", p, "%core", 2));
    if (const bench::PairFigure p = bench::FromPairs(cpus(ours), cpus(refEach)); p.pairs)
      results.push_back(bench::PairResult("vx_relay_cpu_d1_4_parents_per_parent_ffmpeg", p, "%core", 2));
    if (!delays.empty()) {
      const double ours50 = Percentile(delays, 0.5), ref50 = Percentile(refDelays, 0.5);
      std::snprintf(line, sizeof line, "RESULT vx_relay_added_delay ours=%.2f ref=%.2f unit=ms ratio=%.3f", ours50,
                    ref50, ref50 > 0 ? ours50 / ref50 : 0.0);
      results.push_back(line);
      std::snprintf(line, sizeof line, "RESULT vx_relay_added_delay_goal ours=%.2f ref=20 unit=ms ratio=%.3f", ours50,
                    ours50 / 20.0);
      results.push_back(line);
    }
  }

  for (auto& p : parents) p->Release();
  EndProcess(child.pid);
  server.Stop();
  for (auto& r : results) std::printf("%s\n", r.c_str());
  return results.empty() ? 1 : 0;
}
