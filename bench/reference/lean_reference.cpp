// The lean peer of the media benchmarks: one process, one thread per stream,
// each pulling its RTSP stream over TCP with libavformat, decoding it with a
// one-thread decoder and, when asked, converting every picture to the pane's
// size and format (bilinear, 32-bit BGRA) into one reused buffer. Nothing
// else: no queues, no hand-over between threads.
//
//   lean_reference [--scale WxH [--paint COLUMNS [--display NAME]] | --record DIR]
//                  [--warmup S] [--window S] [--sync] URL...
//
// With --paint it also puts every converted picture on an X server (DISPLAY,
// or --display): each stream its own borderless window of the pane's size,
// the windows in rows of COLUMNS as a grid's panes, each picture written by
// the conversion straight into a shared-memory X image (a plain X image when
// the server has no shared memory) and put into the window, waiting until
// the server took it. Each stream thread has its own connection.
//
// With --record it decodes nothing: each stream's video packets are copied
// into a file of its own in DIR (AVI, libavformat's muxer), the work of a
// recorder with a record scheme's default, pictures without sound (the sound
// is still received, as the client's puller receives it, and dropped).
//
// After the warm-up it counts, over the window, its own CPU (getrusage, as a
// share of one core) and the pictures each stream decoded, and prints
//   LEAN cpu=<percent> fps=<mean per stream> min_fps=<slowest stream> streams=<n decoding> kib_s=<n>
// (kib_s: what it copied into record files a second, all streams) then ends.
// The caller pins it (it inherits the caller's CPUs).
//
// With --sync the caller sets the window, to measure it over the same seconds
// as a side of its own running beside it: once every stream decodes, it
// prints READY and then reads two lines on its input, "start" opening the
// window and "stop" closing it (the warm-up is then the caller's). It ends
// without figures when its input closes first.
#include <sys/ipc.h>
#include <sys/resource.h>
#include <sys/shm.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/mem.h>
#include <libswscale/swscale.h>
}

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>

namespace {

std::atomic<bool> g_stop{false};

double Now() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

double Cpu() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

int Interrupt(void*) { return g_stop ? 1 : 0; }

// One stream's window on the X server and the image its pictures are
// converted into.
class XPane {
 public:
  // A window of w x h at x, y on `display` (null: DISPLAY); Ok() says
  // whether it opened.
  XPane(const char* display, int x, int y, int w, int h) : w_(w), h_(h) {
    dpy_ = XOpenDisplay(display);
    if (!dpy_) return;
    const int screen = DefaultScreen(dpy_);
    Visual* visual = DefaultVisual(dpy_, screen);
    const int depth = DefaultDepth(dpy_, screen);
    XSetWindowAttributes a{};
    a.override_redirect = True;  // no frame, placed where asked
    a.background_pixel = BlackPixel(dpy_, screen);
    win_ = XCreateWindow(dpy_, RootWindow(dpy_, screen), x, y, unsigned(w), unsigned(h), 0, depth, InputOutput,
                         visual, CWOverrideRedirect | CWBackPixel, &a);
    gc_ = XCreateGC(dpy_, win_, 0, nullptr);
    XMapWindow(dpy_, win_);
    if (XShmQueryExtension(dpy_)) {
      image_ = XShmCreateImage(dpy_, visual, unsigned(depth), ZPixmap, nullptr, &shm_, unsigned(w), unsigned(h));
      if (image_) {
        shm_.shmid = shmget(IPC_PRIVATE, size_t(image_->bytes_per_line) * size_t(h), IPC_CREAT | 0600);
        shm_.shmaddr = shm_.shmid >= 0 ? static_cast<char*>(shmat(shm_.shmid, nullptr, 0)) : reinterpret_cast<char*>(-1);
        if (shm_.shmaddr != reinterpret_cast<char*>(-1)) {
          image_->data = shm_.shmaddr;
          shm_.readOnly = False;
          shared_ = XShmAttach(dpy_, &shm_);
          XSync(dpy_, False);
        }
        if (shm_.shmid >= 0) shmctl(shm_.shmid, IPC_RMID, nullptr);  // gone once both let go
        if (!shared_) {
          if (shm_.shmaddr != reinterpret_cast<char*>(-1)) shmdt(shm_.shmaddr);
          image_->data = nullptr;
          XDestroyImage(image_);
          image_ = nullptr;
        }
      }
    }
    if (!image_) {
      char* data = static_cast<char*>(std::malloc(size_t(w) * size_t(h) * 4));
      image_ = XCreateImage(dpy_, visual, unsigned(depth), ZPixmap, 0, data, unsigned(w), unsigned(h), 32, 0);
    }
    XSync(dpy_, False);
  }
  ~XPane() {
    if (!dpy_) return;
    if (image_) {
      if (shared_) {
        XShmDetach(dpy_, &shm_);
        XSync(dpy_, False);
        shmdt(shm_.shmaddr);
        image_->data = nullptr;
      }
      XDestroyImage(image_);  // frees a plain image's pixels
    }
    XFreeGC(dpy_, gc_);
    XDestroyWindow(dpy_, win_);
    XCloseDisplay(dpy_);
  }
  XPane(const XPane&) = delete;
  XPane& operator=(const XPane&) = delete;

  bool Ok() const { return dpy_ && image_ && image_->data; }
  std::uint8_t* Pixels() const { return reinterpret_cast<std::uint8_t*>(image_->data); }
  int Stride() const { return image_->bytes_per_line; }
  // Puts the image into the window and waits until the server took it (the
  // next conversion writes into the same memory).
  void Paint() {
    if (shared_)
      XShmPutImage(dpy_, win_, gc_, image_, 0, 0, 0, 0, unsigned(w_), unsigned(h_), False);
    else
      XPutImage(dpy_, win_, gc_, image_, 0, 0, 0, 0, unsigned(w_), unsigned(h_));
    XSync(dpy_, False);
  }

 private:
  const int w_, h_;
  Display* dpy_ = nullptr;
  Window win_ = 0;
  GC gc_ = nullptr;
  XImage* image_ = nullptr;
  XShmSegmentInfo shm_{};
  bool shared_ = false;
};

struct Stream {
  std::string url;
  std::string recordPath;  // set: copy into this file instead of decoding
  int scaleW = 0, scaleH = 0;
  bool paint = false;          // put each converted picture in a window
  const char* display = nullptr;
  int paneX = 0, paneY = 0;    // the window's place
  std::atomic<std::uint64_t> pictures{0};
  std::atomic<std::uint64_t> bytes{0};  // copied into the record file
  std::thread thread;
};

// Copies the stream's video packets into an AVI file; counts them.
void Record(Stream& s, AVFormatContext* ctx) {
  AVFormatContext* out = nullptr;
  if (avformat_alloc_output_context2(&out, nullptr, "avi", s.recordPath.c_str()) < 0) return;
  std::vector<int> map(ctx->nb_streams, -1);
  int vi = -1;
  for (unsigned i = 0; i < ctx->nb_streams; ++i) {
    const AVCodecParameters* par = ctx->streams[i]->codecpar;
    if (par->codec_type != AVMEDIA_TYPE_VIDEO) continue;
    AVStream* st = avformat_new_stream(out, nullptr);
    if (!st || avcodec_parameters_copy(st->codecpar, par) < 0) break;
    st->codecpar->codec_tag = 0;
    st->time_base = ctx->streams[i]->time_base;
    if (par->codec_type == AVMEDIA_TYPE_VIDEO) {
      // AVI counts pictures, not clock ticks: a 90 kHz base would fill the
      // file with empty chunks between them.
      const AVRational rate = ctx->streams[i]->avg_frame_rate.num > 0 ? ctx->streams[i]->avg_frame_rate
                                                                       : ctx->streams[i]->r_frame_rate;
      st->time_base = rate.num > 0 && rate.den > 0 ? av_inv_q(rate) : AVRational{1, 25};
    }
    map[i] = st->index;
    if (par->codec_type == AVMEDIA_TYPE_VIDEO && vi < 0) vi = int(i);
  }
  if (vi >= 0 && avio_open(&out->pb, s.recordPath.c_str(), AVIO_FLAG_WRITE) >= 0 &&
      avformat_write_header(out, nullptr) >= 0) {
    AVPacket* pkt = av_packet_alloc();
    while (!g_stop && av_read_frame(ctx, pkt) >= 0) {
      const int to = pkt->stream_index < int(map.size()) ? map[pkt->stream_index] : -1;
      if (to >= 0) {
        if (pkt->stream_index == vi) ++s.pictures;
        s.bytes += std::uint64_t(pkt->size);
        av_packet_rescale_ts(pkt, ctx->streams[pkt->stream_index]->time_base, out->streams[to]->time_base);
        pkt->stream_index = to;
        av_interleaved_write_frame(out, pkt);  // takes the packet
      }
      av_packet_unref(pkt);
    }
    av_packet_free(&pkt);
    av_write_trailer(out);
  }
  avio_closep(&out->pb);
  avformat_free_context(out);
}

void Run(Stream& s) {
  // A server that many viewers reach at once may refuse some at first: each
  // tries again for up to 60 s, as a client would.
  AVFormatContext* ctx = nullptr;
  const double giveUp = Now() + 60;
  while (!g_stop) {
    ctx = avformat_alloc_context();
    ctx->interrupt_callback.callback = &Interrupt;
    AVDictionary* opts = nullptr;
    av_dict_set(&opts, "rtsp_transport", "tcp", 0);
    const int rc = avformat_open_input(&ctx, s.url.c_str(), nullptr, &opts);
    av_dict_free(&opts);
    if (rc >= 0) break;
    ctx = nullptr;  // freed by the failed open
    if (Now() > giveUp) {
      std::fprintf(stderr, "lean_reference: cannot open %s\n", s.url.c_str());
      return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
  }
  if (!ctx) return;
  if (!s.recordPath.empty()) {
    // A record file's header needs the picture size, which a stream without
    // parameter sets in its description (a recorder's) gives only with its
    // first key picture: read until it is known, as our recorder waits for it.
    if (avformat_find_stream_info(ctx, nullptr) < 0) std::fprintf(stderr, "lean_reference: %s: no stream info\n", s.url.c_str());
    Record(s, ctx);
    avformat_close_input(&ctx);
    return;
  }
  const int vi = av_find_best_stream(ctx, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
  const AVCodec* dec = vi >= 0 ? avcodec_find_decoder(ctx->streams[vi]->codecpar->codec_id) : nullptr;
  AVCodecContext* c = dec ? avcodec_alloc_context3(dec) : nullptr;
  if (!c || avcodec_parameters_to_context(c, ctx->streams[vi]->codecpar) < 0) {
    avcodec_free_context(&c);
    avformat_close_input(&ctx);
    return;
  }
  c->thread_count = 1;
  if (avcodec_open2(c, dec, nullptr) < 0) {
    avcodec_free_context(&c);
    avformat_close_input(&ctx);
    return;
  }
  AVPacket* pkt = av_packet_alloc();
  AVFrame* frame = av_frame_alloc();
  SwsContext* sws = nullptr;
  std::unique_ptr<XPane> pane;
  if (s.paint && s.scaleW > 0) {
    pane = std::make_unique<XPane>(s.display, s.paneX, s.paneY, s.scaleW, s.scaleH);
    if (!pane->Ok()) {
      std::fprintf(stderr, "lean_reference: no window on the X server for %s\n", s.url.c_str());
      pane.reset();
    }
  }
  // Converted into the window's image when painting, else into a buffer.
  const int stride = pane ? pane->Stride() : (s.scaleW * 4 + 63) & ~63;
  std::uint8_t* own = s.scaleW > 0 && !pane ? static_cast<std::uint8_t*>(av_malloc(size_t(stride) * size_t(s.scaleH)))
                                            : nullptr;
  std::uint8_t* out = pane ? pane->Pixels() : own;
  while (!g_stop && av_read_frame(ctx, pkt) >= 0) {
    if (pkt->stream_index == vi && avcodec_send_packet(c, pkt) >= 0) {
      while (avcodec_receive_frame(c, frame) == 0) {
        if (out) {
          sws = sws_getCachedContext(sws, frame->width, frame->height, AVPixelFormat(frame->format), s.scaleW,
                                     s.scaleH, AV_PIX_FMT_BGRA, SWS_BILINEAR, nullptr, nullptr, nullptr);
          std::uint8_t* dst[4] = {out, nullptr, nullptr, nullptr};
          int dstStride[4] = {stride, 0, 0, 0};
          if (sws) sws_scale(sws, frame->data, frame->linesize, 0, frame->height, dst, dstStride);
          if (pane) pane->Paint();
        }
        ++s.pictures;
        av_frame_unref(frame);
      }
    }
    av_packet_unref(pkt);
  }
  av_free(own);
  pane.reset();
  sws_freeContext(sws);
  av_frame_free(&frame);
  av_packet_free(&pkt);
  avcodec_free_context(&c);
  avformat_close_input(&ctx);
}

}  // namespace

int main(int argc, char** argv) {
  double warmup = 4, window = 20;
  bool sync = false;
  int w = 0, h = 0, columns = 0;
  const char* display = nullptr;
  std::string recordDir;
  std::vector<std::unique_ptr<Stream>> streams;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--scale" && i + 1 < argc) {
      if (std::sscanf(argv[++i], "%dx%d", &w, &h) != 2 || w <= 0 || h <= 0) return 2;
    } else if (a == "--paint" && i + 1 < argc) {
      columns = std::atoi(argv[++i]);
      if (columns <= 0) return 2;
    } else if (a == "--display" && i + 1 < argc) {
      display = argv[++i];
    } else if (a == "--record" && i + 1 < argc) {
      recordDir = argv[++i];
    } else if (a == "--warmup" && i + 1 < argc) {
      warmup = std::atof(argv[++i]);
    } else if (a == "--window" && i + 1 < argc) {
      window = std::atof(argv[++i]);
    } else if (a == "--sync") {
      sync = true;
    } else {
      auto s = std::make_unique<Stream>();
      s->url = a;
      streams.push_back(std::move(s));
    }
  }
  if (streams.empty() || (columns > 0 && w <= 0)) {
    std::fprintf(stderr,
                 "usage: lean_reference [--scale WxH [--paint COLUMNS [--display NAME]] | --record DIR] [--warmup S] "
                 "[--window S] [--sync] URL...\n");
    return 2;
  }
  av_log_set_level(AV_LOG_ERROR);
  if (columns > 0) XInitThreads();
  for (auto& s : streams) {
    const int at = int(&s - &streams[0]);
    s->scaleW = w;
    s->scaleH = h;
    s->paint = columns > 0;
    s->display = display;
    if (columns > 0) {
      s->paneX = at % columns * w;
      s->paneY = at / columns * h;
    }
    if (!recordDir.empty()) s->recordPath = recordDir + "/stream-" + std::to_string(&s - &streams[0] + 1) + ".avi";
    Stream* raw = s.get();
    s->thread = std::thread([raw] { Run(*raw); });
  }
  // Warm-up from the first picture of every stream on, as the benchmark does
  // for its own side (at most 60 s for all to start).
  const double startBy = Now() + 60;
  auto allDecoding = [&] {
    for (auto& s : streams)
      if (s->pictures == 0) return false;
    return true;
  };
  while (!allDecoding() && Now() < startBy) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  // The caller's line, or false when its input ended first.
  auto told = [](const char* word) {
    char line[64];
    if (!std::fgets(line, sizeof line, stdin)) return false;
    return std::strncmp(line, word, std::strlen(word)) == 0;
  };
  auto end = [&](int code) {
    g_stop = true;
    for (auto& s : streams) s->thread.join();
    return code;
  };
  if (sync) {
    std::printf("READY\n");
    std::fflush(stdout);
    if (!told("start")) return end(3);
  } else {
    std::this_thread::sleep_for(std::chrono::duration<double>(warmup));
  }
  std::vector<std::uint64_t> before;
  std::uint64_t bytes0 = 0;
  for (auto& s : streams) {
    before.push_back(s->pictures);
    bytes0 += s->bytes;
  }
  const double t0 = Now(), cpu0 = Cpu();
  if (sync) {
    if (!told("stop")) return end(3);
  } else {
    std::this_thread::sleep_for(std::chrono::duration<double>(window));
  }
  const double wall = Now() - t0, cpu = Cpu() - cpu0;
  double total = 0, slowest = -1;
  int decoding = 0;
  for (size_t i = 0; i < streams.size(); ++i) {
    const double fps = double(streams[i]->pictures - before[i]) / wall;
    total += fps;
    if (slowest < 0 || fps < slowest) slowest = fps;
    if (fps > 0) ++decoding;
  }
  std::uint64_t bytes = 0;
  for (auto& s : streams) bytes += s->bytes;
  std::printf("LEAN cpu=%.2f fps=%.2f min_fps=%.2f streams=%d kib_s=%.1f\n", cpu / wall * 100,
              total / double(streams.size()), slowest, decoding, double(bytes - bytes0) / wall / 1024.0);
  std::fflush(stdout);
  return end(0);
}
