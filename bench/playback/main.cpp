// The playback player against plain FFmpeg doing the same work in the same
// run, on record files written by our own recorder's writer:
// - open: a one-hour record file opened to its first painted picture,
//   against libavformat opening it (its index read), decoding the first
//   picture and converting it to the painted size; median of 7, alternating;
// - seek: 20 seeks of a paused player to a picture on screen, against
//   libavformat's seek, the decode of the picture there and its conversion
//   to the painted size; medians;
// - cpu4: four players at speed 1 with D1 files, the CPU over 20 s, against
//   four `ffmpeg -threads 1 -re -i FILE -an -t 20 -vf scale=W:H:flags=bilinear,
//   format=bgra -f null -` decoding and scaling the same 20 s to the size
//   the panes paint, at the file's own rate as the players do; each side's
//   CPU a picture, as % of a core at 4 x 25 pictures a second, and the
//   pictures shown and painted in the window;
// - fast16: the hour at 16 times for 20 s: seconds of the file shown per
//   second from 5 s to 20 s, against 16 (no growing delay: ratio 1), and how
//   far it lags behind 16 times the clock at 5 s and at 20 s;
// - speed2: a 20-second file at twice the speed, its wall time against
//   half the file's length (goal within 10 %).
// QJ_BENCH_CASES (for example "open,seek") runs only the named parts.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QApplication>
#include <QEvent>
#include <QTimer>
#include <QWidget>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libswscale/swscale.h>
}

#include "bench/BenchData.h"
#include "components/playback/widgets/PlayBackPane.h"
#include "components/recorder/AviFileWriter.h"
#include "components/render/AudioOut.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

double Ms(Clock::time_point a, Clock::time_point b) { return std::chrono::duration<double, std::milli>(b - a).count(); }

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

void Result(const char* name, double ours, double ref, const char* unit) {
  std::printf("RESULT %s ours=%.2f ref=%.2f unit=%s ratio=%.3f\n", name, ours, ref, unit, ref > 0 ? ours / ref : 0.0);
  std::fflush(stdout);
}

bool Wanted(const char* name) {
  const char* cases = std::getenv("QJ_BENCH_CASES");
  if (!cases || !*cases) return true;
  const std::string list = std::string(",") + cases + ",";
  return list.find(std::string(",") + name + ",") != std::string::npos;
}

int Run(const std::string& cmd) {
  const int rc = std::system(cmd.c_str());
  return WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
}

std::vector<std::vector<uint8_t>> SplitH264(const std::vector<uint8_t>& es) {
  std::vector<size_t> starts;
  for (size_t i = 0; i + 3 < es.size(); ++i)
    if (es[i] == 0 && es[i + 1] == 0 && es[i + 2] == 1) {
      starts.push_back(i > 0 && es[i - 1] == 0 ? i - 1 : i);
      i += 2;
    }
  std::vector<std::vector<uint8_t>> frames;
  std::vector<uint8_t> cur;
  bool slice = false;
  for (size_t k = 0; k < starts.size(); ++k) {
    const size_t b = starts[k], e = k + 1 < starts.size() ? starts[k + 1] : es.size();
    const size_t h = es[b + 2] == 1 ? b + 3 : b + 4;
    const int t = es[h] & 31;
    const bool isSlice = t == 1 || t == 5;
    if (slice && ((isSlice && (es[h + 1] & 0x80)) || t == 6 || t == 7 || t == 8 || t == 9)) {
      frames.push_back(std::move(cur));
      cur.clear();
      slice = false;
    }
    cur.insert(cur.end(), es.begin() + long(b), es.begin() + long(e));
    slice = slice || isSlice;
  }
  if (slice) frames.push_back(std::move(cur));
  return frames;
}

// A record file of `seconds` one-second groups of a moving test picture
// (the same second repeated), with G.711 sound, through the recorder's writer.
bool MakeFile(const std::string& path, int width, int height, int seconds) {
  if (fs::exists(path)) return true;
  const std::string es = path + ".h264";
  if (Run("ffmpeg -nostdin -v error -y -f lavfi -i testsrc=size=" + std::to_string(width) + "x" +
          std::to_string(height) + ":rate=25 -t 1 -pix_fmt yuv420p -c:v libx264 -preset veryfast -g 25 -bf 0 "
          "-bsf:v h264_mp4toannexb -f h264 '" + es + "'") != 0)
    return false;
  std::ifstream in(es, std::ios::binary);
  const std::vector<uint8_t> data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const auto frames = SplitH264(data);
  fs::remove(es);
  if (frames.size() != 25) return false;
  recorder::AviVideoFormat vf;
  vf.width = uint32_t(width);
  vf.height = uint32_t(height);
  vf.frameRate = 25;
  recorder::AviAudioFormat af;
  af.codec = media::AudioCodec::G711Mulaw;
  af.sampleRate = 8000;
  af.channels = 1;
  const std::string tmp = path + ".part";
  fs::remove(tmp);
  recorder::AviFileWriter w;
  if (!w.Open(tmp, vf, af)) return false;
  const std::vector<uint8_t> pcm(320, 0xFF);
  for (int s = 0; s < seconds; ++s)
    for (size_t i = 0; i < frames.size(); ++i)
      if (!w.WriteVideo(frames[i].data(), frames[i].size(), i == 0) || !w.WriteAudio(pcm.data(), pcm.size()))
        return false;
  if (!w.Close()) return false;
  fs::rename(tmp, path);
  return true;
}

// Counts the paint events of a player's picture window, with the pictures
// the player had shown when each came.
struct PaintProbe : QObject {
  explicit PaintProbe(playback::PlayBackPane& p) : pane(p) {}
  bool eventFilter(QObject*, QEvent* e) override {
    // Only a paint that shows the newest picture decoded counts.
    if (e->type() == QEvent::Paint) {
      ++paints;
      const std::uint64_t shown = pane.Engine().PicturesShown();
      if (pane.NewestPictureConverted()) shownAtPaint = shown;
    }
    return false;
  }
  playback::PlayBackPane& pane;
  int paints = 0;
  std::uint64_t shownAtPaint = 0;
};

struct NullSound : render::AudioOutput {
  bool Start(int, int, int) override { return true; }
  void Stop() override {}
  void Write(const std::uint8_t*, size_t) override {}
};

// Runs the event loop, waiting for its events as the client does (a 1 ms
// tick looks at pred), until pred holds; false after ms.
template <class P>
bool Pump(P pred, int ms = 20000) {
  const auto end = Clock::now() + std::chrono::milliseconds(ms);
  QTimer tick;
  tick.start(1);
  while (!pred()) {
    if (Clock::now() > end) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
  }
  return true;
}

// Runs the event loop as the client does, with nothing else to do, for ms.
void Idle(int ms) {
  QEventLoop loop;
  QTimer::singleShot(ms, Qt::PreciseTimer, &loop, &QEventLoop::quit);
  loop.exec();
}

// A picture painted after the call: the player showed a new one and the
// window painted it.
bool WaitPainted(PaintProbe& probe, std::uint64_t shownBefore) {
  return Pump([&] { return probe.shownAtPaint > shownBefore; });
}

struct Reference {
  AVFormatContext* fmt = nullptr;
  AVCodecContext* dec = nullptr;
  int stream = -1;
  AVPacket* pkt = av_packet_alloc();
  AVFrame* frame = av_frame_alloc();
  SwsContext* sws = nullptr;
  std::vector<uint8_t> bgra;
  ~Reference() {
    sws_freeContext(sws);
    avcodec_free_context(&dec);
    avformat_close_input(&fmt);
    av_packet_free(&pkt);
    av_frame_free(&frame);
  }
  bool Open(const std::string& path) {
    if (avformat_open_input(&fmt, path.c_str(), nullptr, nullptr) < 0) return false;
    stream = av_find_best_stream(fmt, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    if (stream < 0) return false;
    const AVCodec* c = avcodec_find_decoder(fmt->streams[stream]->codecpar->codec_id);
    dec = avcodec_alloc_context3(c);
    avcodec_parameters_to_context(dec, fmt->streams[stream]->codecpar);
    dec->thread_count = 1;
    return avcodec_open2(dec, c, nullptr) >= 0;
  }
  bool FirstPicture() {
    while (av_read_frame(fmt, pkt) >= 0) {
      const bool mine = pkt->stream_index == stream;
      if (mine) avcodec_send_packet(dec, pkt);
      av_packet_unref(pkt);
      if (mine && avcodec_receive_frame(dec, frame) == 0) return Convert();
    }
    return false;
  }
  // To what the pane paints: 408x334 BGRA.
  bool Convert() {
    sws = sws_getCachedContext(sws, frame->width, frame->height, AVPixelFormat(frame->format), 408, 334,
                               AV_PIX_FMT_BGRA, SWS_BILINEAR, nullptr, nullptr, nullptr);
    if (!sws) return false;
    bgra.resize(408 * 334 * 4);
    uint8_t* dst[4] = {bgra.data(), nullptr, nullptr, nullptr};
    const int stride[4] = {408 * 4, 0, 0, 0};
    sws_scale(sws, frame->data, frame->linesize, 0, frame->height, dst, stride);
    av_frame_unref(frame);
    return true;
  }
  bool Seek(int second) {
    const AVStream* s = fmt->streams[stream];
    const int64_t ts = av_rescale_q(int64_t(second), AVRational{1, 1}, s->time_base);
    if (av_seek_frame(fmt, stream, ts, AVSEEK_FLAG_BACKWARD) < 0) return false;
    avcodec_flush_buffers(dec);
    return FirstPicture();
  }
};

double ChildrenCpu() {
  rusage u{};
  getrusage(RUSAGE_CHILDREN, &u);
  return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

double SelfCpu() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

}  // namespace

int main(int argc, char** argv) {
  if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
  QApplication app(argc, argv);
  render::SetAudioOutputFactory([] { return std::make_unique<NullSound>(); });
  av_log_set_level(AV_LOG_QUIET);
  // Its record files are kept between runs in the user's benchmark data
  // folder, never in the build tree.
  const fs::path dir = bench::BenchDataDir();
  if (dir.empty()) return 1;
  const std::string hour = (dir / "playback-1h-cif.avi").string();
  const std::string d1 = (dir / "playback-60s-d1.avi").string();
  const std::string twenty = (dir / "playback-20s-cif.avi").string();
  if (!MakeFile(hour, 352, 288, 3600) || !MakeFile(d1, 704, 576, 60) || !MakeFile(twenty, 352, 288, 20)) {
    std::fprintf(stderr, "bench_playback: could not make the record files\n");
    return 1;
  }
  std::printf("files: %s %.0f MB, %s %.0f MB\n", hour.c_str(), double(fs::file_size(hour)) / 1e6, d1.c_str(),
              double(fs::file_size(d1)) / 1e6);

  QWidget window;
  window.resize(1280, 720);
  window.show();
  auto make = [&](int x, int y) {
    auto p = std::make_unique<playback::PlayBackPane>(&window);
    p->Widget()->setGeometry(x, y, 640, 360);
    return p;
  };

  if (Wanted("open") || Wanted("seek")) {
    auto pane = make(0, 0);
    PaintProbe probe(*pane);
    pane->PictureWidget()->installEventFilter(&probe);
    std::vector<double> ours, ref;
    for (int run = 0; run < 7 && Wanted("open"); ++run) {
      probe.shownAtPaint = 0;
      auto t0 = Clock::now();
      pane->openFile(hour.c_str());
      if (!WaitPainted(probe, 0)) return 1;
      ours.push_back(Ms(t0, Clock::now()));
      pane->stop();
      t0 = Clock::now();
      Reference r;
      if (!r.Open(hour) || !r.FirstPicture()) return 1;
      ref.push_back(Ms(t0, Clock::now()));
    }
    if (Wanted("open")) Result("playback_open_first_picture", Median(ours), Median(ref), "ms");

    if (Wanted("seek")) {
      pane->openFile(hour.c_str());
      pane->Command(kPlayCmdPause, 0);
      Pump([&] { return pane->LengthSeconds() > 0; });
      Reference r;
      if (!r.Open(hour)) return 1;
      std::mt19937 rng(7);
      ours.clear();
      ref.clear();
      for (int k = 0; k < 20; ++k) {
        const int s = int(rng() % 3590);
        const std::uint64_t before = pane->Engine().PicturesShown();
        auto t0 = Clock::now();
        pane->Command(kPlayCmdSeek, s);
        if (!WaitPainted(probe, before)) {
          std::fprintf(stderr, "bench_playback: no picture after the seek to %d s (%llu shown, %d paints)\n", s, static_cast<unsigned long long>(pane->Engine().PicturesShown()), probe.paints);
          return 1;
        }
        ours.push_back(Ms(t0, Clock::now()));
        t0 = Clock::now();
        if (!r.Seek(s)) {
          std::fprintf(stderr, "bench_playback: libavformat's seek to %d s failed\n", s);
          return 1;
        }
        ref.push_back(Ms(t0, Clock::now()));
      }
      Result("playback_seek_picture", Median(ours), Median(ref), "ms");
    }
    pane->stop();
  }

  if (Wanted("cpu4")) {
    std::vector<std::unique_ptr<playback::PlayBackPane>> panes;
    for (int i = 0; i < 4; ++i) panes.push_back(make((i % 2) * 640, (i / 2) * 360));
    for (auto& p : panes) p->openFile(d1.c_str());
    Idle(3000);  // warm-up
    std::uint64_t shown0 = 0, painted0 = 0;
    for (auto& p : panes) {
      shown0 += p->Engine().PicturesShown();
      painted0 += p->PicturesPainted();
    }
    const double c0 = SelfCpu();
    const auto t0 = Clock::now();
    Idle(20000);
    const double wall = Ms(t0, Clock::now()) / 1000;
    const double oursCpu = SelfCpu() - c0;
    std::uint64_t shown = 0, painted = 0;
    for (auto& p : panes) {
      shown += p->Engine().PicturesShown();
      painted += p->PicturesPainted();
    }
    shown -= shown0;
    painted -= painted0;
    for (auto& p : panes) p->stop();
    // The same 20 s of the file at its own rate (-re), as the players pace
    // it. The panes paint 640x334 (360 less the bar): a 704x576 picture kept
    // in proportion is 408x334 of it.
    const double r0 = ChildrenCpu();
    const auto f0 = Clock::now();
    std::vector<pid_t> kids;
    for (int i = 0; i < 4; ++i) {
      const pid_t pid = fork();
      if (pid == 0) {
        execlp("ffmpeg", "ffmpeg", "-nostdin", "-v", "quiet", "-threads", "1", "-re", "-i", d1.c_str(), "-an", "-t",
               "20", "-vf", "scale=408:334:flags=bilinear,format=bgra", "-f", "null", "-", static_cast<char*>(nullptr));
        _exit(127);
      }
      kids.push_back(pid);
    }
    for (pid_t k : kids) waitpid(k, nullptr, 0);
    const double refWall = Ms(f0, Clock::now()) / 1000;
    const double refCpu = ChildrenCpu() - r0;
    // Both sides per picture (ours may fall behind on a busy host and show
    // fewer), given as % of a core for 4 x 25 pictures a second; the
    // reference's four decode 4 x 20 s at 25 a second.
    const double oursMs = oursCpu * 1000 / double(std::max<std::uint64_t>(shown, 1));
    const double refMs = refCpu * 1000 / (4 * 20 * 25);
    std::printf("cpu4: %llu pictures shown, %llu painted in %.1f s (%.1f a second per player, files of 25), "
                "%.1f %% of a core; the reference %.1f %% over its %.1f s; %.2f ms of CPU a picture against %.2f\n",
                static_cast<unsigned long long>(shown), static_cast<unsigned long long>(painted), wall,
                double(painted) / wall / 4, oursCpu / wall * 100, refCpu / refWall * 100, refWall, oursMs, refMs);
    Result("playback_cpu_4xD1", oursMs * 10, refMs * 10, "%core");
  }

  if (Wanted("fast16")) {
    auto pane = make(0, 0);
    pane->Command(kPlayCmdStep, 16);
    pane->openFile(hour.c_str());
    Pump([&] { return pane->Engine().PicturesShown() > 0; });
    const auto t0 = Clock::now();
    const double m0 = pane->Engine().LastPictureMs();
    auto lagAt = [&](int seconds) {
      Pump([] { return false; }, int(seconds * 1000 - Ms(t0, Clock::now())));
      const double wall = Ms(t0, Clock::now());
      return wall * 16 - (pane->Engine().LastPictureMs() - m0);  // media ms behind
    };
    const double lag5 = lagAt(5);
    const double m5 = pane->Engine().LastPictureMs();
    const auto t5 = Clock::now();
    const double lag20 = lagAt(20);
    const double rate = (pane->Engine().LastPictureMs() - m5) / Ms(t5, Clock::now());
    std::printf("fast16: %llu pictures shown, %llu skipped to keep up; behind 16 times the clock by %.0f ms of the "
                "file at 5 s, %.0f ms at 20 s\n",
                static_cast<unsigned long long>(pane->Engine().PicturesShown()),
                static_cast<unsigned long long>(pane->Engine().SkippedPictures()), lag5, lag20);
    // Seconds of the file shown per second from 5 s to 20 s, against 16.
    Result("playback_fast16_rate", rate, 16, "x");
    pane->stop();
  }

  if (Wanted("speed2")) {
    auto pane = make(0, 0);
    pane->Command(kPlayCmdStep, 2);
    bool ended = false;
    struct EndSink : IPlayBackEvents {
      bool* ended;
      void OnPlayerMouse(int, int, int) override {}
      void OnPlayerCommand(int, int) override {}
      void OnPlayerNotify(int kind, const std::string&) override {
        if (kind == kPlayNotifyFileEnded) *ended = true;
      }
    } sink;
    sink.ended = &ended;
    pane->Advise(&sink);
    pane->openFile(twenty.c_str());
    Pump([&] { return pane->Engine().PicturesShown() > 0; });
    const auto t0 = Clock::now();
    const double m0 = pane->Engine().LastPictureMs();
    if (!Pump([&] { return ended; }, 60000)) return 1;
    const double wall = Ms(t0, Clock::now());
    Result("playback_speed2", wall / 1000, (pane->Engine().LastPictureMs() - m0) / 2 / 1000, "s");
    pane->Advise(nullptr);
    pane->stop();
  }
  return 0;
}
