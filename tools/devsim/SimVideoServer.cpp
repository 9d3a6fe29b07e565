#include "SimVideoServer.h"

#include <gst/app/gstappsrc.h>
#include <gst/gst.h>
#include <gst/rtsp-server/rtsp-server.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <future>
#include <mutex>

#include "SimScene.h"
#include "SimText.h"
#include "components/p2p/P2pWire.h"

std::vector<SimVideoMount> SimVideoMounts(const std::string& type, int channelCount) {
  std::vector<SimVideoMount> m;
  if (channelCount <= 0) return m;
  if (type == "camera") {
    m.push_back({"/mpeg4", 0, 0});
    m.push_back({"/mpeg4cif", 0, 1});
    return m;
  }
  if (type != "nvr" && type != "dvs") return m;
  // Addresses built without a channel number reach the first channel.
  m.push_back({"/mpeg4", 0, 0});
  m.push_back({"/mpeg4cif", 0, 1});
  m.push_back({"/h264-", 0, 0});
  m.push_back({"/h264cif", 0, 1});
  for (int ch = 1; ch <= channelCount; ++ch) {
    const std::string n = std::to_string(ch);
    if (type == "nvr") {
      m.push_back({"/mpeg4-" + n, ch - 1, 0});
      m.push_back({"/mpeg4cif-" + n, ch - 1, 1});
    } else {
      // A video server's channel records carry "10", "20", ... as their stream text.
      m.push_back({"/h264-" + n + "0", ch - 1, 0});
    }
  }
  return m;
}

int SimVideoChannelCount(const DevSimSettings& settings) {
  if (settings.type == "camera") return 1;
  if (settings.type == "nvr" || settings.type == "dvs") return settings.channels;
  return 0;
}

// The server's paths, also under "/p2p/SESSION": a stream asked through a
// P2P relay names its session in front of the device's own path.
struct SimMountPoints {
  GstRTSPMountPoints parent;
};
struct SimMountPointsClass {
  GstRTSPMountPointsClass parent_class;
};
G_DEFINE_TYPE(SimMountPoints, sim_mount_points, GST_TYPE_RTSP_MOUNT_POINTS)

static gchar* SimMakePath(GstRTSPMountPoints* mounts, const GstRTSPUrl* url) {
  gchar* path = GST_RTSP_MOUNT_POINTS_CLASS(sim_mount_points_parent_class)->make_path(mounts, url);
  if (!path) return path;
  const std::string device = p2p::DevicePath(path);
  g_free(path);
  return g_strdup(device.c_str());
}

static void sim_mount_points_class_init(SimMountPointsClass* klass) {
  GST_RTSP_MOUNT_POINTS_CLASS(klass)->make_path = SimMakePath;
}

static void sim_mount_points_init(SimMountPoints*) {}

namespace {

// Bounds that keep a stream setting from another component from making the
// encoder fail or the device spin.
SimStreamSettings Bounded(SimStreamSettings s) {
  s.width = std::clamp(s.width, 16, 1920) & ~1;
  s.height = std::clamp(s.height, 16, 1088) & ~1;
  s.fps = std::clamp(s.fps, 1, 30);
  s.bitrateKbps = std::clamp(s.bitrateKbps, 32, 8192);
  return s;
}

// One viewer's picture source: lives as long as the appsrc that calls it.
struct Feed {
  std::shared_ptr<SimCamera> cam;
  int stream = 0;
  SimStreamSettings st;
  GstElement* enc = nullptr;  // the encoder (a reference)
  // The last picture drawn and where it looked: a still camera only copies it.
  std::vector<std::uint8_t> picture;
  SimPtzPosition picturePos;
  bool started = false;
  std::chrono::steady_clock::time_point next{};
  // The pictures' time stamps follow their schedule, not the moment they were
  // handed over: the pipeline's running time at the first picture plus the
  // scheduled time since then, so every stamp lies on the stream's grid.
  std::chrono::steady_clock::time_point gridStart{};
  GstClockTime gridBase = 0;
  // Set by a seek (a viewer's PLAY), which starts the running time anew: the
  // grid then starts again from the next picture.
  std::atomic<bool> rebase{false};
  std::shared_ptr<std::atomic<int>> live;  // the server's count of running feeds

  ~Feed() {
    if (enc) gst_object_unref(enc);
    if (live) --*live;
  }
};

// Sizes the pipeline from a stream's settings: the picture caps and the
// encoder's rate and group length.
void Configure(GstElement* src, GstElement* enc, const SimStreamSettings& st) {
  GstCaps* caps = gst_caps_new_simple("video/x-raw", "format", G_TYPE_STRING, "BGRx", "width", G_TYPE_INT, st.width,
                                      "height", G_TYPE_INT, st.height, "framerate", GST_TYPE_FRACTION, st.fps, 1,
                                      nullptr);
  g_object_set(src, "caps", caps, nullptr);
  gst_caps_unref(caps);
  // A key picture every second, so a new decoder starts quickly.
  g_object_set(enc, "bitrate", static_cast<guint>(st.bitrateKbps), "key-int-max", static_cast<guint>(st.fps),
               nullptr);
}

void OnNeedData(GstAppSrc* src, guint, gpointer data) {
  auto* f = static_cast<Feed*>(data);
  // A stream setting changed while the session runs: the next picture has
  // the new size (the encoder starts over with a key picture).
  if (const SimStreamSettings now = Bounded(f->cam->Stream(f->stream)); !(now == f->st) && f->enc) {
    Configure(GST_ELEMENT(src), f->enc, now);
    f->st = now;
    f->picture.clear();
    // A new rate starts a new grid where the old one stood.
    if (f->started) {
      f->gridBase += static_cast<GstClockTime>(
          std::chrono::duration_cast<std::chrono::nanoseconds>(f->next - f->gridStart).count());
      f->gridStart = f->next;
    }
  }
  // Pictures leave at the stream's rate: wait for this one's turn (at most one
  // frame time, so a stopping pipeline is never held up for long).
  const auto period = std::chrono::duration_cast<std::chrono::steady_clock::duration>(
      std::chrono::duration<double>(1.0 / f->st.fps));
  auto now = std::chrono::steady_clock::now();
  if (f->rebase.exchange(false)) f->started = false;
  if (!f->started) {
    f->started = true;
    f->next = now;
    f->gridStart = now;
    const GstClockTime running = gst_element_get_current_running_time(GST_ELEMENT(src));
    f->gridBase = GST_CLOCK_TIME_IS_VALID(running) ? running : 0;
  } else {
    f->next += period;
    // Fell behind (a busy machine): skip the pictures whose time has passed
    // rather than send a burst, and stay on the grid.
    if (f->next < now - period) f->next += ((now - f->next) / period) * period;
    if (f->next > now) std::this_thread::sleep_until(f->next);
  }

  const SimPtzPosition pos = f->cam->Position();
  const std::string text = SimOverlayText(f->cam->DeviceName(), f->cam->Channel(), f->stream, f->cam->Now(), pos);

  const int stride = f->st.width * 4;
  GstBuffer* buf = gst_buffer_new_allocate(nullptr, static_cast<gsize>(stride) * f->st.height, nullptr);
  GstMapInfo map;
  if (gst_buffer_map(buf, &map, GST_MAP_WRITE)) {
    if (f->picture.size() != map.size || !(pos == f->picturePos)) {
      f->picture.resize(map.size);
      DrawSimView(pos, f->st.width, f->st.height, f->picture.data(), stride);
      f->picturePos = pos;
    }
    std::memcpy(map.data, f->picture.data(), map.size);
    DrawSimText(text, f->st.width, f->st.height, map.data, stride);
    gst_buffer_unmap(buf, &map);
  }
  GST_BUFFER_PTS(buf) = GST_BUFFER_DTS(buf) =
      f->gridBase +
      static_cast<GstClockTime>(std::chrono::duration_cast<std::chrono::nanoseconds>(f->next - f->gridStart).count());
  GST_BUFFER_DURATION(buf) = gst_util_uint64_scale_int(GST_SECOND, 1, f->st.fps);
  gst_app_src_push_buffer(src, buf);  // takes the buffer; fails only while the pipeline stops
}

struct MountData {
  std::shared_ptr<SimCamera> cam;
  int stream;
  std::shared_ptr<std::atomic<int>> live;
};

GstElement* ByName(GstElement* bin, const char* name) { return gst_bin_get_by_name(GST_BIN(bin), name); }

// A new viewer's pipeline is built: size it from the channel's stream
// settings as they are now, and hook the picture source to it.
void OnMediaConfigure(GstRTSPMediaFactory*, GstRTSPMedia* media, gpointer data) {
  const auto* m = static_cast<const MountData*>(data);
  m->cam->CountViewer();
  GstElement* bin = gst_rtsp_media_get_element(media);
  GstElement* src = ByName(bin, "src");
  GstElement* enc = ByName(bin, "enc");
  if (src && enc) {
    const SimStreamSettings st = Bounded(m->cam->Stream(m->stream));
    Configure(src, enc, st);

    auto* feed = new Feed;
    feed->cam = m->cam;
    feed->stream = m->stream;
    feed->st = st;
    feed->enc = enc;
    enc = nullptr;
    feed->live = m->live;
    ++*feed->live;
    GstAppSrcCallbacks cbs{};
    cbs.need_data = OnNeedData;
    // A viewer's PLAY with a range seeks the pipeline; a live picture has no
    // past to go to, so a seek just goes on from now.
    cbs.seek_data = [](GstAppSrc*, guint64, gpointer data) -> gboolean {
      static_cast<Feed*>(data)->rebase = true;
      return TRUE;
    };
    gst_app_src_set_callbacks(GST_APP_SRC(src), &cbs, feed, [](gpointer p) { delete static_cast<Feed*>(p); });
  }
  for (GstElement* e : {src, enc})
    if (e) gst_object_unref(e);
  gst_object_unref(bin);
}

std::string LaunchLine(int channel) {
  // One slice per picture (no sliced threads, one encoder thread), no
  // B pictures, a byte stream in which the encoder writes the parameter sets
  // once before every key picture (so the payloader must not add its own).
  const std::string video =
      "appsrc name=src is-live=true do-timestamp=false format=time stream-type=seekable ! "
      // The picture source hands over and returns: without the queue it waited
      // for each picture to pass the whole pipeline (the sink holds it for the
      // pipeline's latency) and sent about 16 pictures a second, not 25. A
      // queue that drops its oldest picture keeps a lagging encoder live.
      "queue max-size-buffers=3 max-size-bytes=0 max-size-time=0 leaky=downstream ! "
      "videoconvert ! video/x-raw,format=I420 ! "
      "x264enc name=enc speed-preset=ultrafast tune=zerolatency sliced-threads=false threads=1 bframes=0 "
      "byte-stream=true ! video/x-h264,profile=constrained-baseline,stream-format=byte-stream ! "
      "rtph264pay name=pay0 pt=96 config-interval=0";
  // A quiet tone, a little different on each channel, in 40 ms packets.
  const std::string audio = "audiotestsrc is-live=true wave=sine volume=0.2 samplesperbuffer=320 freq=" +
                            std::to_string(400 + 100 * (channel % 8)) +
                            " ! audio/x-raw,rate=8000,channels=1 ! mulawenc ! rtppcmupay name=pay1 pt=0";
  return "( " + video + " " + audio + " )";
}

}  // namespace

struct SimVideoServerImpl {
  GMainContext* ctx = nullptr;
  GMainLoop* loop = nullptr;
  GstRTSPServer* server = nullptr;
  guint listenId = 0;
  guint cleanupId = 0;
  std::shared_ptr<std::atomic<int>> live = std::make_shared<std::atomic<int>>(0);

  ~SimVideoServerImpl() {
    if (server) g_object_unref(server);
    if (loop) g_main_loop_unref(loop);
    if (ctx) g_main_context_unref(ctx);
  }
};

SimVideoServer::SimVideoServer(const DevSimSettings& settings, std::vector<std::shared_ptr<SimCamera>> channels)
    : bind_(settings.bind),
      videoPort_(settings.videoPort),
      channels_(std::move(channels)),
      mounts_(SimVideoMounts(settings.type, static_cast<int>(channels_.size()))) {}

SimVideoServer::~SimVideoServer() { Stop(); }

bool SimVideoServer::Start(std::string& error) {
  Stop();
  static std::once_flag gstOnce;
  std::call_once(gstOnce, [] { gst_init(nullptr, nullptr); });

  auto impl = std::make_unique<SimVideoServerImpl>();
  impl->ctx = g_main_context_new();
  impl->loop = g_main_loop_new(impl->ctx, FALSE);
  impl->server = gst_rtsp_server_new();
  gst_rtsp_server_set_address(impl->server, bind_.c_str());
  gst_rtsp_server_set_service(impl->server, std::to_string(videoPort_).c_str());
  gst_rtsp_server_set_backlog(impl->server, 128);  // a client may open many streams at once
  // Each viewer's connection on a thread of its own: one slow viewer cannot
  // hold up the others, and a closing connection never races with the data
  // the pipelines send on it (handling them all on the server thread does).
  GstRTSPThreadPool* threads = gst_rtsp_server_get_thread_pool(impl->server);
  gst_rtsp_thread_pool_set_max_threads(threads, -1);
  g_object_unref(threads);

  GstRTSPMountPoints* mounts = GST_RTSP_MOUNT_POINTS(g_object_new(sim_mount_points_get_type(), nullptr));
  gst_rtsp_server_set_mount_points(impl->server, mounts);
  for (const SimVideoMount& mount : mounts_) {
    const auto& cam = channels_[static_cast<std::size_t>(mount.channel)];
    GstRTSPMediaFactory* factory = gst_rtsp_media_factory_new();
    gst_rtsp_media_factory_set_launch(factory, LaunchLine(cam->Channel()).c_str());
    gst_rtsp_media_factory_set_shared(factory, FALSE);  // each viewer its own session settings
    g_signal_connect_data(factory, "media-configure", G_CALLBACK(OnMediaConfigure),
                          new MountData{cam, mount.stream, impl->live},
                          [](gpointer p, GClosure*) { delete static_cast<MountData*>(p); }, GConnectFlags(0));
    gst_rtsp_mount_points_add_factory(mounts, mount.path.c_str(), factory);  // takes the factory
  }
  g_object_unref(mounts);

  impl->listenId = gst_rtsp_server_attach(impl->server, impl->ctx);
  if (impl->listenId == 0) {
    error = "cannot listen for video on " + bind_ + ":" + std::to_string(videoPort_);
    return false;
  }
  port_ = static_cast<std::uint16_t>(gst_rtsp_server_get_bound_port(impl->server));

  // Sessions whose viewer vanished without a word end when they time out.
  GSource* cleanup = g_timeout_source_new_seconds(2);
  g_source_set_callback(
      cleanup,
      [](gpointer p) -> gboolean {
        GstRTSPSessionPool* pool = gst_rtsp_server_get_session_pool(static_cast<GstRTSPServer*>(p));
        gst_rtsp_session_pool_cleanup(pool);
        g_object_unref(pool);
        return G_SOURCE_CONTINUE;
      },
      impl->server, nullptr);
  impl->cleanupId = g_source_attach(cleanup, impl->ctx);
  g_source_unref(cleanup);

  impl_ = std::move(impl);
  SimVideoServerImpl* raw = impl_.get();
  thread_ = std::thread([raw] {
    g_main_context_push_thread_default(raw->ctx);
    g_main_loop_run(raw->loop);
    g_main_context_pop_thread_default(raw->ctx);
  });
  return true;
}

void SimVideoServer::Stop() {
  if (!impl_) return;
  SimVideoServerImpl* impl = impl_.get();
  // No new viewers; close every viewer and end every session, which stops
  // their pipelines. Done on the server thread, where the listening socket
  // and the session clean-up run.
  struct Closing {
    SimVideoServerImpl* impl;
    std::promise<void> done;
  };
  auto* closing = new Closing{impl, {}};
  std::future<void> closed = closing->done.get_future();
  // Runs only while the loop runs, which ends after this function has waited.
  g_main_context_invoke_full(
      impl->ctx, G_PRIORITY_DEFAULT,
      [](gpointer p) -> gboolean {
        auto* c = static_cast<Closing*>(p);
        for (guint id : {c->impl->listenId, c->impl->cleanupId})
          if (GSource* s = g_main_context_find_source_by_id(c->impl->ctx, id)) g_source_destroy(s);
        gst_rtsp_server_client_filter(
            c->impl->server, [](GstRTSPServer*, GstRTSPClient*, gpointer) { return GST_RTSP_FILTER_REMOVE; },
            nullptr);
        GstRTSPSessionPool* pool = gst_rtsp_server_get_session_pool(c->impl->server);
        gst_rtsp_session_pool_filter(
            pool, [](GstRTSPSessionPool*, GstRTSPSession*, gpointer) { return GST_RTSP_FILTER_REMOVE; }, nullptr);
        g_object_unref(pool);
        c->done.set_value();
        return G_SOURCE_REMOVE;
      },
      closing, [](gpointer p) { delete static_cast<Closing*>(p); });
  if (closed.wait_for(std::chrono::seconds(3)) != std::future_status::ready)
    std::fprintf(stderr, "devsim: the video server did not close its viewers in time\n");
  // Wait, bounded, for the pipelines to let go of their picture sources.
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(3);
  while (*impl->live > 0 && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  if (*impl->live > 0) std::fprintf(stderr, "devsim: %d video pipelines still stopping\n", impl->live->load());

  g_main_loop_quit(impl->loop);
  if (thread_.joinable()) thread_.join();
  impl_.reset();
  port_ = 0;
}
