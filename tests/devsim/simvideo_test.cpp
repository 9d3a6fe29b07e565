// The simulated device's live video: the paths it serves, how PTZ moves its
// view, and its streams as a client pulls them over RTSP on loopback.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/log.h>
}

#include "tools/devsim/SimScene.h"
#include "tools/devsim/SimText.h"
#include "tools/devsim/SimVideoServer.h"

using namespace std::chrono_literals;

namespace {

// ---- what a client sees -------------------------------------------------

struct Picture {
  int w = 0, h = 0;
  std::vector<std::uint8_t> luma;
  int At(int x, int y) const { return luma[static_cast<std::size_t>(y) * w + x]; }
};

// Errors the H.264 decoder reports (it conceals many without failing a call).
std::atomic<int> g_decoderErrors{0};
void CountDecoderErrors(void* avcl, int level, const char* fmt, va_list vl) {
  if (level <= AV_LOG_ERROR && avcl) {
    const AVClass* cls = *static_cast<const AVClass* const*>(avcl);
    if (cls && std::strcmp(cls->class_name, "AVCodecContext") == 0) ++g_decoderErrors;
  }
  av_log_default_callback(avcl, level, fmt, vl);
}

// Pulls one stream over RTSP (interleaved on the TCP connection), checks
// every H.264 access unit's layout and decodes the pictures.
class RtspReader {
 public:
  ~RtspReader() {
    av_frame_free(&frame_);
    av_packet_free(&pkt_);
    avcodec_free_context(&dec_);
    avformat_close_input(&fmt_);
  }

  bool Open(const std::string& url) {
    // The device's first session loads the encoder; slow under the sanitizers.
    Arm(20s);
    fmt_ = avformat_alloc_context();
    fmt_->interrupt_callback = {&RtspReader::Interrupted, this};
    AVDictionary* opts = nullptr;
    av_dict_set(&opts, "rtsp_transport", "tcp", 0);
    const int r = avformat_open_input(&fmt_, url.c_str(), nullptr, &opts);
    av_dict_free(&opts);
    if (r < 0) return false;  // fmt_ is freed on failure
    // The session description names every codec; the pictures carry their size.
    for (unsigned i = 0; i < fmt_->nb_streams; ++i) {
      const AVCodecParameters* par = fmt_->streams[i]->codecpar;
      if (par->codec_type == AVMEDIA_TYPE_AUDIO) {
        audioCodec = par->codec_id;
        audioRate = par->sample_rate;
      }
    }
    video_ = av_find_best_stream(fmt_, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    if (video_ < 0 || fmt_->streams[video_]->codecpar->codec_id != AV_CODEC_ID_H264) return false;
    dec_ = avcodec_alloc_context3(avcodec_find_decoder(AV_CODEC_ID_H264));
    avcodec_parameters_to_context(dec_, fmt_->streams[video_]->codecpar);
    dec_->thread_count = 1;
    if (avcodec_open2(dec_, nullptr, nullptr) < 0) return false;
    pkt_ = av_packet_alloc();
    frame_ = av_frame_alloc();
    return true;
  }

  // The next decoded picture; false on an error or when none came in time.
  bool Next(Picture& out) {
    Arm();
    while (true) {
      const int got = avcodec_receive_frame(dec_, frame_);
      if (got == 0) {
        if (frame_->decode_error_flags || (frame_->flags & AV_FRAME_FLAG_CORRUPT)) ++corruptFrames;
        out.w = frame_->width;
        out.h = frame_->height;
        out.luma.resize(static_cast<std::size_t>(out.w) * out.h);
        for (int y = 0; y < out.h; ++y)
          std::memcpy(&out.luma[static_cast<std::size_t>(y) * out.w], frame_->data[0] + y * frame_->linesize[0],
                      static_cast<std::size_t>(out.w));
        ++pictures;
        return true;
      }
      if (got != AVERROR(EAGAIN)) return false;
      if (av_read_frame(fmt_, pkt_) < 0) return false;
      if (pkt_->stream_index == video_) {
        CheckAccessUnit(pkt_->data, pkt_->size, pkt_->pts);
        if (avcodec_send_packet(dec_, pkt_) < 0) ++corruptFrames;
      }
      av_packet_unref(pkt_);
    }
  }

  // Access units with other than one slice, and key pictures without exactly
  // one SPS and one PPS in front.
  int badSlices = 0;
  int badKeyHeaders = 0;
  int keyPictures = 0;
  int corruptFrames = 0;
  int pictures = 0;
  AVCodecID audioCodec = AV_CODEC_ID_NONE;
  int audioRate = 0;
  std::vector<std::int64_t> unitTimes;  // time stamps of the access units so far

  // The clock the access units' time stamps count in.
  AVRational VideoTimeBase() const { return fmt_->streams[video_]->time_base; }

 private:
  static int Interrupted(void* self) {
    return std::chrono::steady_clock::now() > static_cast<RtspReader*>(self)->deadline_;
  }
  void Arm(std::chrono::seconds limit = 5s) { deadline_ = std::chrono::steady_clock::now() + limit; }

  // Packets of one access unit share a time stamp; count its NAL units.
  void CheckAccessUnit(const std::uint8_t* d, int n, std::int64_t pts) {
    if (pts != auPts_) {
      CloseAccessUnit();
      auPts_ = pts;
    }
    for (int i = 0; i + 3 < n; ++i) {
      if (d[i] == 0 && d[i + 1] == 0 && d[i + 2] == 1) {
        ++nals_[d[i + 3] & 0x1f];
        i += 3;
      }
    }
  }
  void CloseAccessUnit() {
    if (nals_.empty()) return;
    unitTimes.push_back(auPts_);
    if (nals_[1] + nals_[5] != 1) ++badSlices;
    if (nals_[5]) {
      ++keyPictures;
      if (nals_[7] != 1 || nals_[8] != 1) ++badKeyHeaders;
    }
    nals_.clear();
  }

  AVFormatContext* fmt_ = nullptr;
  AVCodecContext* dec_ = nullptr;
  AVPacket* pkt_ = nullptr;
  AVFrame* frame_ = nullptr;
  int video_ = -1;
  std::chrono::steady_clock::time_point deadline_;
  std::int64_t auPts_ = AV_NOPTS_VALUE;
  std::map<int, int> nals_;
};

struct Region {
  int x0, y0, x1, y1;
};

// Mean absolute difference of two pictures' luma over a region, the second
// read `dx`, `dy` pixels further on.
double Mad(const Picture& a, const Picture& b, Region r, int dx = 0, int dy = 0) {
  double sum = 0;
  int n = 0;
  for (int y = r.y0; y < r.y1; ++y)
    for (int x = r.x0; x < r.x1; ++x, ++n) sum += std::abs(a.At(x + dx, y + dy) - b.At(x, y));
  return n ? sum / n : 0;
}

// Pixels of a region whose luma differs clearly between two pictures.
int Changed(const Picture& a, const Picture& b, Region r) {
  int n = 0;
  for (int y = r.y0; y < r.y1; ++y)
    for (int x = r.x0; x < r.x1; ++x) n += std::abs(a.At(x, y) - b.At(x, y)) > 48;
  return n;
}

// ---- the paths ----------------------------------------------------------

TEST(SimVideoMounts, EachDeviceTypeServesTheAddressesTheClientBuilds) {
  struct Case {
    const char* type;
    int channels;
    std::vector<std::pair<std::string, std::pair<int, int>>> expect;  // path -> channel index, stream
    std::vector<std::string> absent;
  };
  const Case cases[] = {
      {"camera", 1, {{"/mpeg4", {0, 0}}, {"/mpeg4cif", {0, 1}}}, {"/h264-", "/mpeg4-1"}},
      {"nvr",
       3,
       {{"/mpeg4-1", {0, 0}}, {"/mpeg4cif-3", {2, 1}}, {"/h264-", {0, 0}}, {"/h264cif", {0, 1}}, {"/mpeg4", {0, 0}}},
       {"/mpeg4-4", "/mpeg4-0"}},
      {"dvs", 4, {{"/h264-10", {0, 0}}, {"/h264-40", {3, 0}}, {"/h264cif", {0, 1}}, {"/mpeg4cif", {0, 1}}},
       {"/h264-50"}},
      {"decoder", 1, {}, {"/mpeg4"}},
      {"nvr", 0, {}, {"/mpeg4"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.type) + " " + std::to_string(c.channels));
    std::map<std::string, std::pair<int, int>> got;
    for (const SimVideoMount& m : SimVideoMounts(c.type, c.channels)) {
      EXPECT_TRUE(got.emplace(m.path, std::make_pair(m.channel, m.stream)).second) << "twice: " << m.path;
    }
    for (const auto& [path, where] : c.expect) {
      ASSERT_TRUE(got.count(path)) << path;
      EXPECT_EQ(got[path], where) << path;
    }
    for (const auto& path : c.absent) EXPECT_FALSE(got.count(path)) << path;
  }
}

// ---- the view -----------------------------------------------------------

TEST(SimView, PanTiltAndZoomMoveAWindowOverOneScene) {
  constexpr int W = 352, H = 288;
  const double degPerPx = kSimFieldOfView / W;
  auto draw = [&](SimPtzPosition p) {
    Picture pic{W, H, std::vector<std::uint8_t>(W * H)};
    std::vector<std::uint8_t> bgrx(W * H * 4);
    DrawSimView(p, W, H, bgrx.data(), W * 4);
    for (int i = 0; i < W * H; ++i) pic.luma[i] = static_cast<std::uint8_t>((bgrx[i * 4] + 2 * bgrx[i * 4 + 1] + bgrx[i * 4 + 2]) / 4);
    return pic;
  };
  const SimPtzPosition home{10, 5, 1};
  const Picture a = draw(home);
  // Away from the markers along the bottom and right edges and the crosshair.
  auto mismatched = [&](const Picture& b, auto mapToA) {
    int bad = 0, n = 0;
    for (int y = 20; y < H - 20; ++y)
      for (int x = 20; x < W - 20; ++x) {
        if (std::abs(x - W / 2) < 12 && std::abs(y - H / 2) < 12) continue;
        auto [ax, ay] = mapToA(x, y);
        if (ax < 1 || ay < 1 || ax >= W - 12 || ay >= H - 12) continue;
        ++n;
        // Sampling may round a line to the next pixel.
        int best = 255;
        for (int dy = -1; dy <= 1; ++dy)
          for (int dx = -1; dx <= 1; ++dx) best = std::min(best, std::abs(a.At(ax + dx, ay + dy) - b.At(x, y)));
        if (best > 8) ++bad;
      }
    return n ? double(bad) / n : 1.0;
  };
  // Panning right by 40 pixels' worth shows what stood 40 pixels to the right.
  const Picture panned = draw({home.pan + 40 * degPerPx, home.tilt, 1});
  EXPECT_LT(mismatched(panned, [](int x, int y) { return std::pair{x + 40, y}; }), 0.02);
  EXPECT_GT(mismatched(panned, [](int x, int y) { return std::pair{x, y}; }), 0.10);
  // Tilting up by 30 pixels' worth shows what stood 30 pixels higher.
  const Picture tilted = draw({home.pan, home.tilt + 30 * degPerPx, 1});
  EXPECT_LT(mismatched(tilted, [](int x, int y) { return std::pair{x, y - 30}; }), 0.02);
  EXPECT_GT(mismatched(tilted, [](int x, int y) { return std::pair{x, y}; }), 0.10);
  // Zooming in twice shows the middle half of the picture twice as large.
  const Picture zoomed = draw({home.pan, home.tilt, 2});
  auto half = [&](int x, int y) {
    return std::pair{static_cast<int>(std::floor(W / 2.0 + (x + 0.5 - W / 2.0) / 2)),
                     static_cast<int>(std::floor(H / 2.0 + (y + 0.5 - H / 2.0) / 2))};
  };
  EXPECT_LT(mismatched(zoomed, half), 0.05);
  EXPECT_GT(mismatched(zoomed, [](int x, int y) { return std::pair{x, y}; }), 0.10);
  // Past either end of the pan range the scene goes round.
  EXPECT_LT(mismatched(draw({home.pan - 360, home.tilt, 1}), [](int x, int y) { return std::pair{x, y}; }), 0.001);
}

// ---- the text over the picture --------------------------------------------

// The device draws its text itself: every character of the font has a glyph
// of its own, a character it lacks (one per UTF-8 sequence) shows as '?', and
// text longer or taller than the frame is cut at its edges.
TEST(SimText, EachCharacterHasItsOwnGlyphAndTheTextStaysInsideTheFrame) {
  auto draw = [](const std::string& text, int w, int h) {
    std::vector<std::uint8_t> px(static_cast<std::size_t>(w) * h * 4, 0x80);
    DrawSimText(text, w, h, px.data(), w * 4);
    return px;
  };
  std::map<std::vector<std::uint8_t>, char> seen;
  for (char c = 0x20; c < 0x7f; ++c) {
    const auto [at, fresh] = seen.emplace(draw(std::string(1, c), 12, 12), c);
    EXPECT_TRUE(fresh) << "'" << c << "' is drawn as '" << at->second << "'";
  }
  EXPECT_EQ(draw("\xe6\x91\x84" "A\xc3\xa9", 40, 12), draw("?A?", 40, 12));

  // A 64x20 frame inside rows of 80 pixels and 24 rows: nothing drawn beyond it.
  constexpr int W = 64, H = 20, Stride = 80 * 4, Rows = 24;
  std::vector<std::uint8_t> buf(static_cast<std::size_t>(Stride) * Rows, 0x80);
  DrawSimText("NVR1  CH16 main\n2026-12-18 01:02:03\nPTZ pan +10.0 tilt -5.0 zoom 1.0x\nmore\nand more", W, H,
              buf.data(), Stride);
  int lit = 0, outside = 0;
  for (int y = 0; y < Rows; ++y)
    for (int x = 0; x < Stride; ++x) {
      const std::uint8_t v = buf[static_cast<std::size_t>(y) * Stride + x];
      if (y >= H || x >= W * 4)
        outside += v != 0x80;
      else
        lit += v == 255;
    }
  EXPECT_GT(lit, 100);
  EXPECT_EQ(outside, 0);
}

// ---- the streams --------------------------------------------------------

class SimVideoStreams : public ::testing::Test {
 protected:
  void SetUp() override {
    av_log_set_callback(CountDecoderErrors);
    g_decoderErrors = 0;
    DevSimSettings s;
    s.type = "camera";
    s.bind = "127.0.0.1";
    s.videoPort = 0;
    cam_ = std::make_shared<SimCamera>("CAM-T", 1);
    server_ = std::make_unique<SimVideoServer>(s, std::vector{cam_});
    std::string error;
    ASSERT_TRUE(server_->Start(error)) << error;
    ASSERT_NE(server_->Port(), 0);
  }
  void TearDown() override {
    server_->Stop();
    av_log_set_callback(av_log_default_callback);
  }
  std::string Url(const std::string& path) const {
    return "rtsp://127.0.0.1:" + std::to_string(server_->Port()) + path;
  }

  std::shared_ptr<SimCamera> cam_;
  std::unique_ptr<SimVideoServer> server_;
};

TEST_F(SimVideoStreams, MainAndSubStreamDecodeCleanlyAtTheSizeSetWhenTheSessionStarts) {
  // Taken at the session's start, not at the server's.
  cam_->SetStream(0, {640, 360, 25, 800});
  struct Case {
    const char* path;
    int w, h;
  };
  for (const Case c : {Case{"/mpeg4", 640, 360}, Case{"/mpeg4cif", 352, 288}}) {
    SCOPED_TRACE(c.path);
    RtspReader r;
    ASSERT_TRUE(r.Open(Url(c.path)));
    EXPECT_EQ(r.audioCodec, AV_CODEC_ID_PCM_MULAW);
    EXPECT_EQ(r.audioRate, 8000);
    Picture p;
    for (int i = 0; i < 10; ++i) ASSERT_TRUE(r.Next(p)) << "picture " << i;
    EXPECT_EQ(p.w, c.w);
    EXPECT_EQ(p.h, c.h);
    EXPECT_GE(r.keyPictures, 1);
    EXPECT_EQ(r.badSlices, 0);
    EXPECT_EQ(r.badKeyHeaders, 0);
    EXPECT_EQ(r.corruptFrames, 0);
  }
  EXPECT_EQ(g_decoderErrors, 0);

  RtspReader none;
  EXPECT_FALSE(none.Open(Url("/mpeg4-1")));
}

TEST_F(SimVideoStreams, PicturesAreStampedOnTheGridOfTheAnnouncedRate) {
  // A picture is stamped with its turn in the stream's schedule, not with the
  // moment it was handed over: a busy machine may make the camera skip
  // pictures, never send them off the grid. (How many a second leave on a
  // quiet machine is the benchmark's business.)
  cam_->SetStream(1, {352, 288, 25, 512});
  RtspReader r;
  ASSERT_TRUE(r.Open(Url("/mpeg4cif")));
  Picture p;
  const auto t0 = std::chrono::steady_clock::now();
  for (int i = 0; i < 40; ++i) ASSERT_TRUE(r.Next(p)) << "picture " << i;
  const double wallMs = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();

  std::vector<std::int64_t> t;
  for (std::int64_t u : r.unitTimes)
    if (u != AV_NOPTS_VALUE) t.push_back(u);
  ASSERT_GE(t.size(), 30u);
  const AVRational tb = r.VideoTimeBase();
  ASSERT_EQ(tb.den % (25 * tb.num), 0);
  const std::int64_t tick = tb.den / (25 * tb.num);  // one picture
  int offGrid = 0;
  for (std::size_t i = 1; i < t.size(); ++i) {
    const std::int64_t step = t[i] - t[i - 1];
    ASSERT_GT(step, 0) << "unit " << i;
    const std::int64_t rest = step % tick;
    // The receiver rebases its clock on a sender report once or twice.
    if (std::min(rest, tick - rest) > 2) ++offGrid;
  }
  EXPECT_LE(offGrid, 2);
  // The stamps keep to the wall clock: they neither stall nor run ahead.
  const double stampedMs = double(t.back() - t.front()) * 1000.0 * tb.num / tb.den;
  EXPECT_GE(stampedMs, 0.5 * wallMs - 1000.0);
  EXPECT_LE(stampedMs, wallMs + 1000.0);
}

TEST_F(SimVideoStreams, PictureFollowsTheClockAndThePtzPosition) {
  // The main stream's own size, where the clock's digits are drawn twice as large as on the sub stream.
  cam_->SetStream(0, {704, 576, 25, 2048});
  cam_->SetPosition({0, 4, 1});
  RtspReader r;
  ASSERT_TRUE(r.Open(Url("/mpeg4")));
  Picture first, p;
  for (int i = 0; i < 5; ++i) ASSERT_TRUE(r.Next(first));
  const int W = first.w, H = first.h;
  // The text sits in the top left corner; the scene below it stays still.
  const Region text{0, 0, W - 40, H / 4};
  const Region scene{8, H / 3, W - 60, H - 16};

  // The clock in the picture moves on while the view stands still.
  bool ticked = false;
  const auto until = std::chrono::steady_clock::now() + 3s;
  while (!ticked && std::chrono::steady_clock::now() < until) {
    ASSERT_TRUE(r.Next(p));
    EXPECT_LT(Mad(first, p, scene), 4.0);
    ticked = Changed(first, p, text) > 20;
  }
  EXPECT_TRUE(ticked);

  // Panning by 40 pixels' worth slides the scene 40 pixels to the left.
  const Picture before = p;
  cam_->SetPosition({40 * kSimFieldOfView / W, 4, 1});
  bool moved = false;
  for (int i = 0; i < 75 && !moved; ++i) {
    ASSERT_TRUE(r.Next(p));
    moved = Mad(before, p, scene, 40, 0) < 4.0 && Mad(before, p, scene) > 12.0;
  }
  EXPECT_TRUE(moved);
  EXPECT_EQ(r.corruptFrames, 0);
  EXPECT_EQ(g_decoderErrors, 0);
}

// A stream setting changed while a viewer watches: the same session goes on
// at the new size, starting over with a key picture and its parameter sets.
TEST_F(SimVideoStreams, ASettingChangedDuringTheSessionTakesEffectAtOnce) {
  cam_->SetStream(0, {352, 288, 25, 512});
  RtspReader r;
  ASSERT_TRUE(r.Open(Url("/mpeg4")));
  Picture p;
  for (int i = 0; i < 5; ++i) ASSERT_TRUE(r.Next(p));
  EXPECT_EQ(p.w, 352);
  cam_->SetStream(0, {640, 360, 15, 768});
  bool resized = false;
  for (int i = 0; i < 50 && !resized; ++i) {
    ASSERT_TRUE(r.Next(p)) << "picture " << i;
    resized = p.w == 640 && p.h == 360;
  }
  EXPECT_TRUE(resized);
  for (int i = 0; i < 5; ++i) ASSERT_TRUE(r.Next(p));
  EXPECT_EQ(p.w, 640);
  EXPECT_GE(r.keyPictures, 2);
  EXPECT_EQ(r.badSlices, 0);
  EXPECT_EQ(r.badKeyHeaders, 0);
  EXPECT_EQ(r.corruptFrames, 0);
}

// ---- the program --------------------------------------------------------

TEST(DevSimProgram, RecorderServesEachOfItsChannels) {
  const char* bin = std::getenv("QJ_TEST_BINARY_DIR");
  ASSERT_TRUE(bin);
  const std::string exe = std::string(bin) + "/bin/devsim";
  int fds[2];
  ASSERT_EQ(::pipe2(fds, O_CLOEXEC), 0);
  const pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    ::dup2(fds[1], STDOUT_FILENO);
    ::execl(exe.c_str(), exe.c_str(), "--type", "nvr", "--channels", "2", "--bind", "127.0.0.1", "--port", "0",
            "--ptzport", "0", "--videoport", "0", "--lifetime", "30", static_cast<char*>(nullptr));
    ::_exit(127);
  }
  ::close(fds[1]);
  std::string out;
  char buf[256];
  ssize_t n;
  while (out.find("video ") == std::string::npos || out.back() != '\n') {
    n = ::read(fds[0], buf, sizeof buf);
    if (n <= 0) break;
    out.append(buf, static_cast<std::size_t>(n));
  }
  ::close(fds[0]);
  unsigned port = 0;
  const std::size_t at = out.find("video 127.0.0.1:");
  if (at != std::string::npos) port = static_cast<unsigned>(std::atoi(out.c_str() + at + 16));
  EXPECT_NE(port, 0u) << out;

  if (port) {
    const std::string base = "rtsp://127.0.0.1:" + std::to_string(port);
    for (const auto& [path, w] : {std::pair{"/mpeg4-2", 704}, std::pair{"/mpeg4cif-2", 352}}) {
      SCOPED_TRACE(path);
      RtspReader r;
      ASSERT_TRUE(r.Open(base + path));
      Picture p;
      for (int i = 0; i < 3; ++i) ASSERT_TRUE(r.Next(p));
      EXPECT_EQ(p.w, w);
    }
    RtspReader none;
    EXPECT_FALSE(none.Open(base + "/mpeg4-3"));
  }
  ::kill(pid, SIGTERM);
  int status = 0;
  ::waitpid(pid, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

}  // namespace
