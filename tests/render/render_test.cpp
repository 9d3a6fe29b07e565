// The render fed from the puller and the test RTSP server: pictures in the
// offscreen window, snapshots, zoom and release. No timing checks.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QPaintEvent>
#include <QRegion>
#include <QScreen>
#include <QTemporaryDir>
#include <QWheelEvent>
#include <QWidget>
#include <algorithm>
#include <cmath>
#include <chrono>
#include <functional>
#include <thread>
#include <cstring>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
}

#include "RtspTestServer.h"
#include "support/WaitFor.h"
#include "components/render/widgets/FfmpegRender.h"
#include "components/render/widgets/PaintClock.h"
#include "components/streampull/StreamPuller.h"

using namespace std::chrono_literals;
using testsupport::RtspTestServer;

namespace {

// Streams take their time to open on a loaded machine.
bool WaitFor(const std::function<bool()>& pred, int timeoutMs = 30000) {
  return testsupport::WaitFor(pred, timeoutMs);
}

// Fraction of pixels of an area that are not (nearly) black.
double Lit(const QImage& img, const QRect& area) {
  int lit = 0, all = 0;
  for (int y = area.top(); y <= area.bottom(); y += 2)
    for (int x = area.left(); x <= area.right(); x += 2) {
      const QRgb c = img.pixel(x, y);
      lit += qRed(c) + qGreen(c) + qBlue(c) > 60;
      ++all;
    }
  return all ? double(lit) / all : 0;
}

// A one-thread H.264 decoder beside the render's, keeping its last picture.
struct PlainDecoder {
  AVCodecContext* ctx = nullptr;
  AVPacket* pkt = av_packet_alloc();
  AVFrame* last = av_frame_alloc();
  PlainDecoder() {
    const AVCodec* dec = avcodec_find_decoder(AV_CODEC_ID_H264);
    ctx = avcodec_alloc_context3(dec);
    if (!ctx) return;
    ctx->thread_count = 1;
    if (avcodec_open2(ctx, dec, nullptr) != 0) avcodec_free_context(&ctx);
  }
  ~PlainDecoder() {
    av_frame_free(&last);
    av_packet_free(&pkt);
    avcodec_free_context(&ctx);
  }
  // One frame in, its picture out into `last`.
  bool Decode(const unsigned char* data, std::size_t size) {
    if (av_new_packet(pkt, int(size)) != 0) return false;
    std::memcpy(pkt->data, data, size);
    const bool sent = avcodec_send_packet(ctx, pkt) == 0;
    av_packet_unref(pkt);
    return sent && avcodec_receive_frame(ctx, last) == 0;
  }
  // The last picture as planar 4:2:0 bytes, the layout of a YUV snapshot.
  QByteArray LastPlanar() const {
    QByteArray out;
    for (int plane = 0; plane < 3; ++plane) {
      const int w = plane ? (last->width + 1) / 2 : last->width, h = plane ? (last->height + 1) / 2 : last->height;
      for (int y = 0; y < h; ++y) out.append(reinterpret_cast<const char*>(last->data[plane] + y * last->linesize[plane]), w);
    }
    return out;
  }
};

}  // namespace

// The status text's type does not matter here; any sink needs both handlers.
template <class F>
struct ThirdArg;
template <class C, class A, class B, class T, class D>
struct ThirdArg<void (C::*)(A, B, T, D)> {
  using type = T;
};
using StatusText = ThirdArg<decltype(&IStreamPullEvents::OnStatus)>::type;

class Sink : public IStreamPullEvents {
 public:
  void OnStatus(int, int, StatusText, const DEV_ALARM_INFO*) override {}
  void MediaRecv(int id, int, const media::MediaDescription& d, int) override {
    if (id == streamId) {
      desc = d;
      described = true;
    }
  }
  int streamId = 0;
  bool described = false;
  media::MediaDescription desc{};
};

class RenderTest : public ::testing::TestWithParam<const char*> {
 protected:
  void SetUp() override {
    RtspTestServer::Options o;
    o.gop = 25;
    o.lifetimeSec = 240;
    ASSERT_TRUE(server.Start(o)) << server.Error();
    puller.Advise(&sink);
    sink.streamId = puller.AddStream(server.Url(Mount()).c_str(), "", "", 1);
    ASSERT_TRUE(WaitFor([&] { return sink.described; }));
    ASSERT_EQ(puller.RegisterReader(sink.streamId, sink.streamId), 0);
    parent.resize(400, 300);
    parent.show();
    render = std::make_unique<render::FfmpegRender>(&parent);
    id = render->OpenRender("TEST");
    ASSERT_GT(id, 0);
    ASSERT_EQ(render->SetupDecoder(media::kKindVideo, id, &sink.desc.video, media::kVideoParamsSize), 0);
    ASSERT_EQ(render->SetupDecoder(media::kKindAudio, id, &sink.desc.audio, media::kAudioParamsSize), 0);
  }
  virtual const char* Mount() const { return "cif"; }
  void TearDown() override {
    render.reset();
    puller.StopAll();
  }

  // Moves what the puller has to the render, as the client's poll thread does.
  void Pump() {
    std::vector<unsigned char> buf(media::kMaxFrameSize);
    unsigned char info[16];
    for (bool video : {true, false}) {
      while (true) {
        int len = media::kMaxFrameSize, infoLen = 16;
        const int rc = video ? puller.ReadVideoFrame(sink.streamId, sink.streamId, buf.data(), &len, info, &infoLen)
                             : puller.ReadAudioFrame(sink.streamId, sink.streamId, buf.data(), &len, info, &infoLen);
        if (rc != 0) break;
        render->InputData(video ? media::kKindVideo : media::kKindAudio, id, buf.data(), len, info, infoLen);
      }
    }
  }
  // n video frames as the puller gives them, from a key frame on.
  std::vector<std::vector<unsigned char>> ReadFrames(std::size_t n) {
    std::vector<std::vector<unsigned char>> frames;
    std::vector<unsigned char> buf(media::kMaxFrameSize);
    EXPECT_TRUE(WaitFor([&] {
      int len = media::kMaxFrameSize, infoLen = 16;
      unsigned char info[16];
      while (frames.size() < n &&
             puller.ReadVideoFrame(sink.streamId, sink.streamId, buf.data(), &len, info, &infoLen) == 0) {
        frames.emplace_back(buf.begin(), buf.begin() + len);
        if (frames.size() == 1 && !reinterpret_cast<media::FrameInfo*>(info)->keyFrame) frames.clear();
        len = media::kMaxFrameSize;
        infoLen = 16;
      }
      return frames.size() >= n;
    }));
    return frames;
  }
  // A frame as it arrives now, ageMs late.
  int Feed(const std::vector<unsigned char>& frame, bool key, double ageMs = 0) {
    media::FrameInfo fi{};
    fi.keyFrame = key ? 1 : 0;
    fi.timeMs = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now().time_since_epoch()).count() -
                ageMs;
    return render->InputData(media::kKindVideo, id, frame.data(), int(frame.size()),
                             reinterpret_cast<const unsigned char*>(&fi), int(sizeof fi));
  }
  bool WaitPictures(std::uint64_t n) {
    const std::uint64_t target = render->DecodedPictures() + n;
    return WaitFor([&] {
      Pump();
      return render->DecodedPictures() >= target;
    });
  }

  RtspTestServer server;
  streampull::StreamPuller puller;
  Sink sink;
  QWidget parent;
  std::unique_ptr<render::FfmpegRender> render;
  int id = 0;
};

TEST_F(RenderTest, DrawsDecodedPicturesFillingOrKeepingAspect) {
  ASSERT_TRUE(WaitPictures(10));
  ASSERT_TRUE(render->Widget());
  EXPECT_EQ(render->Widget()->size(), parent.size()) << "the render fills its parent";
  QApplication::processEvents();
  QImage shot = parent.grab().toImage();
  if (qEnvironmentVariableIsSet("QJ_RENDER_SHOT")) shot.save(qEnvironmentVariable("QJ_RENDER_SHOT"));
  ASSERT_EQ(shot.size(), QSize(400, 300));
  // Keep aspect: 352x288 in 400x300 leaves bars left and right.
  EXPECT_GT(Lit(shot, QRect(40, 20, 320, 260)), 0.6);  // the test pattern has dark bars of its own
  EXPECT_LT(Lit(shot, QRect(0, 0, 10, 300)), 0.05);
  auto* widget = static_cast<render::RenderWidget*>(render->Widget());
  EXPECT_EQ(widget->LastTarget().height(), 300);
  EXPECT_NEAR(widget->LastTarget().width(), 367, 1);

  render->SetFullDisplay(1);
  ASSERT_TRUE(WaitPictures(2));
  QApplication::processEvents();
  parent.grab();
  EXPECT_EQ(widget->LastTarget(), QRect(0, 0, 400, 300)) << "filled to the edges";

  parent.resize(640, 480);
  QApplication::processEvents();
  EXPECT_EQ(render->Widget()->size(), QSize(640, 480)) << "the render follows its parent's size";

  // The marks and sound toggles answer 0 (sound goes to a null output without a device).
  EXPECT_EQ(render->SetRecordMark(sink.streamId, 1), 0);
  EXPECT_EQ(render->SetTalkState(sink.streamId, 1), 0);
  EXPECT_EQ(render->SetSound(id, 1), 0);
  ASSERT_TRUE(WaitPictures(5));
  EXPECT_EQ(render->SetSound(id, 0), 0);
  EXPECT_NE(render->SetSound(id + 1000, 1), 0);
}

// A new picture where the last one was repaints only its rectangle (the
// black bars are left as they are); a picture of another shape repaints the
// whole window, so no edge of the wider picture stays where the bars are now.
TEST_F(RenderTest, NewPicturesRepaintTheirRectangleAnotherShapeTheBars) {
  QWidget* window = render->Widget();
  auto* widget = static_cast<render::RenderWidget*>(window);
  struct PaintRegions : QObject {
    std::vector<QRegion> regions;
    bool eventFilter(QObject*, QEvent* e) override {
      if (e->type() == QEvent::Paint) regions.push_back(static_cast<QPaintEvent*>(e)->region());
      return false;
    }
  } paints;
  const auto onScreen = [&] {
    QApplication::processEvents();
    return window->screen()->grabWindow(parent.winId(), 0, 0, parent.width(), parent.height()).toImage();
  };
  const auto wait = [&](std::uint64_t n) {
    const std::uint64_t target = render->ShownPictures() + n;
    return WaitFor([&] {
      Pump();
      QApplication::processEvents();
      return render->ShownPictures() >= target;
    });
  };
  ASSERT_TRUE(wait(5));
  const QRect picture = widget->LastTarget();
  ASSERT_EQ(picture.height(), 300);
  ASSERT_LT(picture.width(), 400);
  window->installEventFilter(&paints);
  ASSERT_TRUE(wait(5));
  window->removeEventFilter(&paints);
  ASSERT_FALSE(paints.regions.empty());
  for (const QRegion& r : paints.regions) EXPECT_EQ(r, QRegion(picture)) << "a repaint wider than the picture";

  // The same render fed a wide stream (1280x720: bars above and below), then
  // the narrower one again (bars left and right).
  Sink wide;
  puller.Advise(&wide);
  wide.streamId = puller.AddStream(server.Url("720p").c_str(), "", "", 1);
  ASSERT_TRUE(WaitFor([&] { return wide.described; }));
  ASSERT_EQ(puller.RegisterReader(wide.streamId, wide.streamId), 0);
  const auto feedFrom = [&](int stream, const media::MediaDescription& desc, int width) {
    EXPECT_EQ(render->SetupDecoder(media::kKindVideo, id, &desc.video, media::kVideoParamsSize), 0);
    std::vector<unsigned char> buf(media::kMaxFrameSize);
    return WaitFor([&] {
      int len = media::kMaxFrameSize, infoLen = 16;
      unsigned char info[16];
      while (puller.ReadVideoFrame(stream, stream, buf.data(), &len, info, &infoLen) == 0) {
        render->InputData(media::kKindVideo, id, buf.data(), len, info, infoLen);
        len = media::kMaxFrameSize;
        infoLen = 16;
      }
      const int other = stream == sink.streamId ? wide.streamId : sink.streamId;
      while (puller.ReadVideoFrame(other, other, buf.data(), &len, info, &infoLen) == 0) {  // not shown
        len = media::kMaxFrameSize;
        infoLen = 16;
      }
      QApplication::processEvents();
      return widget->LastTarget().width() == width && render->ConvertedSize().width() == width;
    });
  };
  const QRect leftBar(0, 40, picture.left() - 2, 220);
  ASSERT_TRUE(feedFrom(wide.streamId, wide.desc, 400));
  ASSERT_TRUE(WaitFor([&] { return Lit(onScreen(), leftBar) > 0.5; })) << "the wide picture reaches the edge";
  ASSERT_TRUE(feedFrom(sink.streamId, sink.desc, picture.width()));
  ASSERT_TRUE(wait(3));
  const QImage shot = onScreen();
  EXPECT_LT(Lit(shot, leftBar), 0.05) << "the wide picture's edge stayed where the bar is";
  EXPECT_GT(Lit(shot, picture.adjusted(40, 20, -40, -20)), 0.6);
  puller.DeleteStream(wide.streamId);
  puller.Unadvise(&wide);
}

TEST_F(RenderTest, ConvertsOnlyThePicturesItShowsAtThePaintedSize) {
  parent.hide();
  QApplication::processEvents();
  const std::uint64_t before = render->ConvertedPictures();
  ASSERT_TRUE(WaitPictures(20));
  EXPECT_LE(render->ConvertedPictures(), before + 1) << "a hidden window gets no conversions";

  parent.show();
  render->SetFullDisplay(1);
  const std::uint64_t converted = render->ConvertedPictures(), shown = render->ShownPictures();
  ASSERT_TRUE(WaitPictures(20));
  QApplication::processEvents();
  EXPECT_GT(render->ConvertedPictures(), converted);
  // Every picture converted is painted (the last may be on its way).
  EXPECT_LE(render->ConvertedPictures() - converted, render->ShownPictures() - shown + 1);
  ASSERT_TRUE(WaitFor([&] {
    QApplication::processEvents();
    return render->ConvertedSize() == QSize(400, 300);
  })) << "converted straight to the painted size";

  parent.resize(320, 200);
  ASSERT_TRUE(WaitFor([&] {
    Pump();
    QApplication::processEvents();
    return render->ConvertedSize() == QSize(320, 200);
  })) << "a new size is converted to at once";
}

TEST_F(RenderTest, PicturesFasterThanTheScreenNeverReachTheWindow) {
  // A slow screen (4 refreshes a second) against 25 pictures a second.
  render::PaintClock& clock = render::PaintClock::Instance();
  clock.SetIntervalMs(250);
  ASSERT_TRUE(WaitPictures(5));
  const std::uint64_t ticks = clock.Ticks(), shown = render->ShownPictures(), converted = render->ConvertedPictures();
  ASSERT_TRUE(WaitPictures(40));
  const std::uint64_t newTicks = clock.Ticks() - ticks, newShown = render->ShownPictures() - shown;
  clock.SetIntervalMs(0);
  EXPECT_GT(newShown, 0u);
  EXPECT_LE(newShown, newTicks + 1) << "at most one new picture per refresh";
  EXPECT_LE(render->ConvertedPictures() - converted, newShown + 1) << "only pictures the window shows are converted";
}

// The render copies each frame into a packet whose buffer it reuses once the
// frame is decoded (a key frame, smaller pictures after it, the next key
// frame): every picture must still be the one a plain decoder makes of the
// same frames.
TEST_F(RenderTest, PicturesFromReusedPacketsMatchAPlainDecoder) {
  struct Input {
    std::vector<unsigned char> data;
    std::vector<unsigned char> info;
  };
  std::vector<Input> frames;  // from the last key frame on; 60 frames cross two groups
  std::vector<unsigned char> buf(media::kMaxFrameSize);
  ASSERT_TRUE(WaitFor([&] {
    int len = media::kMaxFrameSize, infoLen = 16;
    unsigned char info[16];
    while (frames.size() < 60 &&
           puller.ReadVideoFrame(sink.streamId, sink.streamId, buf.data(), &len, info, &infoLen) == 0) {
      frames.push_back({{buf.begin(), buf.begin() + len}, {info, info + infoLen}});
      len = media::kMaxFrameSize;
      infoLen = 16;
    }
    return frames.size() >= 60;
  }));

  PlainDecoder plain;
  ASSERT_NE(plain.ctx, nullptr);
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  for (size_t i = 0; i < frames.size(); ++i) {
    SCOPED_TRACE(i);
    // One frame at a time, so that each packet's buffer is free again for
    // the next.
    const std::uint64_t before = render->DecodedPictures();
    ASSERT_EQ(render->InputData(media::kKindVideo, id, frames[i].data.data(), int(frames[i].data.size()),
                                frames[i].info.data(), int(frames[i].info.size())),
              0);
    ASSERT_TRUE(WaitFor([&] { return render->DecodedPictures() > before; }));
    ASSERT_TRUE(plain.Decode(frames[i].data.data(), frames[i].data.size()));
    if (i % 10 != 9) continue;
    // The render's picture, written as planar 4:2:0, against the plain one.
    const std::string prefix = dir.filePath("check").toStdString();
    ASSERT_EQ(render->Snapshot(id, kSnapshotYuv, prefix.c_str()), 0);
    QFile file(QString::fromStdString(render->LastSnapshotPath()));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray shot = file.readAll();
    ASSERT_EQ(plain.last->format, AV_PIX_FMT_YUV420P);
    const QByteArray expected = plain.LastPlanar();
    ASSERT_EQ(shot.size(), expected.size());
    EXPECT_TRUE(shot == expected) << "picture " << i << " differs from the plain decoder's";
  }
}

// A frame handed over as it arrives finds the decoder idle and is decoded
// before InputData returns; a late one (a caller that fell behind) goes
// through the queue and the decode thread. Either way every picture is
// decoded in order: the last one is the plain decoder's last picture.
TEST_F(RenderTest, CurrentFramesAreDecodedAtOnceLateOnesThroughTheQueueInOrder) {
  render->SetBufferCount(300);  // no skip to a later key frame: every picture counts
  const std::vector<std::vector<unsigned char>> frames = ReadFrames(40);
  ASSERT_EQ(frames.size(), 40u);
  for (size_t i = 0; i < frames.size(); ++i) {
    SCOPED_TRACE(i);
    const bool current = i < 20;
    const std::uint64_t before = render->DecodedPictures();
    ASSERT_EQ(Feed(frames[i], i == 0, current ? 0 : 1000), 0);
    if (current) {
      ASSERT_EQ(render->DecodedPictures(), before + 1) << "a current frame was not decoded at once";
    }
  }
  ASSERT_TRUE(WaitFor([&] { return render->DecodedPictures() >= frames.size(); }));

  PlainDecoder plain;
  ASSERT_NE(plain.ctx, nullptr);
  for (const auto& f : frames) ASSERT_TRUE(plain.Decode(f.data(), f.size()));
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const std::string prefix = dir.filePath("last").toStdString();
  ASSERT_EQ(render->Snapshot(id, kSnapshotYuv, prefix.c_str()), 0);
  QFile file(QString::fromStdString(render->LastSnapshotPath()));
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  const QByteArray shot = file.readAll();
  EXPECT_TRUE(shot == plain.LastPlanar()) << "the last picture is not the plain decoder's last";
}

// Pictures that come faster than the window paints for a moment (a burst
// after the network or a busy host held them back) each wait for their
// paint and are all painted, in order. Only more than the screen refreshes
// of one picture period paint are too many: the older ones go unconverted
// and the stream stays live.
TEST_F(RenderTest, PicturesWaitForTheirPaintUnlessMoreThanAPeriodsRefreshes) {
  render::PaintClock& clock = render::PaintClock::Instance();
  clock.SetIntervalMs(20);
  media::VideoParams video = sink.desc.video;
  video.frameRate = 25;  // two refreshes a picture: the newest and two before it may wait
  ASSERT_EQ(render->SetupDecoder(media::kKindVideo, id, &video, media::kVideoParamsSize), 0);
  render->SetBufferCount(300);
  const std::vector<std::vector<unsigned char>> frames = ReadFrames(48);
  ASSERT_EQ(frames.size(), 48u);
  const auto paintAll = [&] {
    return WaitFor([&] {
      QApplication::processEvents();
      return render->ShownPictures() == render->DecodedPictures() - render->SupersededPictures();
    }, 5000);
  };
  ASSERT_TRUE(WaitFor([&] {
    QApplication::processEvents();
    return render->Widget()->isVisible();
  }));
  // Each burst is decoded while the UI thread is held back (no events run
  // here until all of it is decoded), then painted.
  const auto burst = [&](size_t first, size_t n) {
    for (size_t k = first; k < first + n; ++k)
      if (Feed(frames[k], k == 0) != 0) return false;
    return WaitFor([&] { return render->DecodedPictures() == first + n; }) && paintAll();
  };
  size_t i = 0;
  for (; i < 24; i += 3) {
    SCOPED_TRACE(i);
    ASSERT_TRUE(burst(i, 3)) << render->ShownPictures() << " of " << render->DecodedPictures() << " painted";
    EXPECT_EQ(render->ShownPictures(), i + 3) << "a picture of a burst of three was not painted";
  }
  EXPECT_EQ(render->SupersededPictures(), 0u);

  // Six at once: the first is converted at once, the next two are too many.
  for (; i < frames.size(); i += 6) {
    SCOPED_TRACE(i);
    const std::uint64_t shown = render->ShownPictures(), converted = render->ConvertedPictures(),
                        dropped = render->SupersededPictures();
    ASSERT_TRUE(burst(i, 6));
    EXPECT_EQ(render->ShownPictures(), shown + 4);
    EXPECT_EQ(render->SupersededPictures(), dropped + 2);
    EXPECT_EQ(render->ConvertedPictures(), converted + 4) << "a dropped picture was converted";
  }
  clock.SetIntervalMs(0);
}

TEST_F(RenderTest, SnapshotsInEachFormat) {
  ASSERT_TRUE(WaitPictures(3));
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  struct Case {
    int format;
    const char* suffix;
  };
  for (const Case& c : {Case{kSnapshotYuv, "yuv"}, Case{kSnapshotJpg, "jpg"}, Case{kSnapshotBmp, "bmp"}}) {
    SCOPED_TRACE(c.suffix);
    const std::string prefix = dir.filePath("Camera 1").toStdString();
    ASSERT_EQ(render->Snapshot(id, c.format, prefix.c_str()), 0);
    const QFileInfo file(QString::fromStdString(render->LastSnapshotPath()));
    ASSERT_TRUE(file.exists());
    EXPECT_TRUE(file.fileName().startsWith("Camera 1_"));
    EXPECT_EQ(file.suffix(), c.suffix);
    if (c.format == kSnapshotYuv) {
      EXPECT_EQ(file.size(), 352 * 288 * 3 / 2);
    } else {
      const QImage img(file.filePath());
      EXPECT_EQ(img.size(), QSize(352, 288));
      EXPECT_GT(Lit(img, img.rect().adjusted(0, 0, -1, -1)), 0.6);
    }
  }
  // A folder that does not exist: reported as a failure, nothing written.
  const std::string bad = dir.filePath("missing/Camera 1").toStdString();
  EXPECT_LT(render->Snapshot(id, kSnapshotJpg, bad.c_str()), 0);
  EXPECT_TRUE(render->LastSnapshotPath().empty());
  EXPECT_FALSE(QDir(dir.filePath("missing")).exists());
}

TEST_F(RenderTest, ZoomModesAndTheWheel) {
  ASSERT_TRUE(WaitPictures(3));
  auto* w = static_cast<render::RenderWidget*>(render->Widget());
  QApplication::processEvents();
  const QPointF center(200, 150);
  QWheelEvent wheel(center, w->mapToGlobal(center), QPoint(), QPoint(0, 240), Qt::NoButton, Qt::NoModifier,
                    Qt::NoScrollPhase, false);
  QApplication::sendEvent(w, &wheel);
  EXPECT_LT(w->Zoom().width(), 0.7) << "the wheel zooms in";
  EXPECT_TRUE(QRectF(0, 0, 1, 1).contains(w->Zoom()));

  ASSERT_EQ(render->SetMouseMode(id, kMouseModeMove), 0);
  const QRectF before = w->Zoom();
  QMouseEvent press(QEvent::MouseButtonPress, center, w->mapToGlobal(center), Qt::LeftButton, Qt::LeftButton,
                    Qt::NoModifier);
  QApplication::sendEvent(w, &press);
  const QPointF moved = center + QPointF(60, 0);
  QMouseEvent move(QEvent::MouseMove, moved, w->mapToGlobal(moved), Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(w, &move);
  QMouseEvent release(QEvent::MouseButtonRelease, moved, w->mapToGlobal(moved), Qt::LeftButton, Qt::NoButton,
                      Qt::NoModifier);
  QApplication::sendEvent(w, &release);
  EXPECT_LT(w->Zoom().x(), before.x()) << "dragging right shows more of the left";

  ASSERT_EQ(render->SetMouseMode(id, kMouseModeZoomOut), 0);
  QMouseEvent click(QEvent::MouseButtonPress, center, w->mapToGlobal(center), Qt::LeftButton, Qt::LeftButton,
                    Qt::NoModifier);
  QApplication::sendEvent(w, &click);
  QApplication::sendEvent(w, &release);
  EXPECT_GT(w->Zoom().width(), before.width());

  ASSERT_EQ(render->SetMouseMode(id, kMouseModePointer), 0);
  EXPECT_EQ(w->Zoom(), QRectF(0, 0, 1, 1));
  EXPECT_NE(render->SetMouseMode(id, 9), 0);
}

TEST_F(RenderTest, CloseAndReleaseStopDecodingAndDropInput) {
  ASSERT_TRUE(WaitPictures(3));
  render->SetShowLastFrame(0);
  EXPECT_EQ(render->CloseDecoder(media::kKindVideo, id), 0);
  EXPECT_EQ(render->CloseDecoder(media::kKindAudio, id), 0);
  QApplication::processEvents();
  const QImage shot = parent.grab().toImage();
  EXPECT_LT(Lit(shot, shot.rect().adjusted(0, 0, -1, -1)), 0.05) << "no last frame when it is not wanted";
  // Frames pile up in the queue while no decoder runs; release drops them.
  std::this_thread::sleep_for(200ms);
  Pump();
  EXPECT_EQ(render->ReleaseRender(id), 0);
  const unsigned char data[8] = {0, 0, 0, 1, 0x65, 0, 0, 0};
  EXPECT_NE(render->InputData(media::kKindVideo, id, data, sizeof data, nullptr, 0), 0);
  EXPECT_NE(render->SetupDecoder(media::kKindVideo, id, &sink.desc.video, media::kVideoParamsSize), 0);
}

// Other sound codecs: A-law and AAC (to a null output here).
class RenderCodecTest : public RenderTest {
 protected:
  const char* Mount() const override { return GetParam(); }
};

TEST_P(RenderCodecTest, DecodesPicturesAndSound) {
  ASSERT_EQ(render->SetSound(id, 1), 0);
  ASSERT_TRUE(WaitPictures(5));
  EXPECT_TRUE(WaitFor([&] {
    Pump();
    return render->DecodedSamples() > 4000;
  }));
}

INSTANTIATE_TEST_SUITE_P(Codecs, RenderCodecTest, ::testing::Values("cif-alaw", "cif-aac"),
                         [](const auto& info) {
                           std::string name = info.param;
                           name.erase(std::remove(name.begin(), name.end(), '-'), name.end());
                           return name;
                         });

TEST(RenderSetup, RefusesUnknownCodecsAndBadBlocks) {
  QWidget parent;
  render::FfmpegRender r(&parent);
  const int id = r.OpenRender("TEST");
  media::VideoParams v;
  media::Clear(v);
  media::SetText(v.codec, "H265");
  v.width = 352;
  v.height = 288;
  EXPECT_NE(r.SetupDecoder(media::kKindVideo, id, &v, sizeof v), 0);
  media::SetText(v.codec, "MP4V");
  EXPECT_NE(r.SetupDecoder(media::kKindVideo, id, &v, 100), 0) << "short block";
  EXPECT_NE(r.SetupDecoder(media::kKindVideo, id + 1, &v, sizeof v), 0) << "other render";
  EXPECT_EQ(r.SetupDecoder(media::kKindVideo, id, &v, sizeof v), 0);
  media::AudioParams a;
  media::Clear(a);
  media::SetText(a.codec, "G711A");
  a.sampleRate = 8000;
  a.channels = 1;
  EXPECT_EQ(r.SetupDecoder(media::kKindAudio, id, &a, sizeof a), 0);
  a.channels = 0;
  EXPECT_NE(r.SetupDecoder(media::kKindAudio, id, &a, sizeof a), 0);
  media::SetText(a.codec, "MP3");
  a.channels = 1;
  EXPECT_NE(r.SetupDecoder(media::kKindAudio, id, &a, sizeof a), 0);
  EXPECT_NE(r.Flip(0, 7), 0);
  EXPECT_EQ(r.Flip(0, 2), 0);
}

namespace {

// One second of a 440 Hz tone coded by FFmpeg's AAC-LC encoder: raw access
// units with no ADTS header (as a record file or a device without one
// carries them), so the decoder needs the stream's configuration.
std::vector<std::vector<std::uint8_t>> RawAacTone(int rate, int channels) {
  std::vector<std::vector<std::uint8_t>> out;
  const AVCodec* enc = avcodec_find_encoder(AV_CODEC_ID_AAC);
  AVCodecContext* c = enc ? avcodec_alloc_context3(enc) : nullptr;
  if (!c) return out;
  c->sample_rate = rate;
  c->sample_fmt = AV_SAMPLE_FMT_FLTP;
  c->bit_rate = 32000;
  av_channel_layout_default(&c->ch_layout, channels);
  AVFrame* f = av_frame_alloc();
  AVPacket* p = av_packet_alloc();
  if (avcodec_open2(c, enc, nullptr) == 0) {
    f->nb_samples = c->frame_size;
    f->format = c->sample_fmt;
    av_channel_layout_copy(&f->ch_layout, &c->ch_layout);
    f->sample_rate = rate;
    av_frame_get_buffer(f, 0);
    std::int64_t t = 0;
    auto drain = [&] {
      while (avcodec_receive_packet(c, p) == 0) {
        out.emplace_back(p->data, p->data + p->size);
        av_packet_unref(p);
      }
    };
    for (; t < rate; t += c->frame_size) {
      av_frame_make_writable(f);
      for (int ch = 0; ch < channels; ++ch)
        for (int i = 0; i < f->nb_samples; ++i)
          reinterpret_cast<float*>(f->data[ch])[i] = 0.5f * float(std::sin(2 * M_PI * 440 * double(t + i) / rate));
      f->pts = t;
      avcodec_send_frame(c, f);
      drain();
    }
    avcodec_send_frame(c, nullptr);
    drain();
  }
  av_packet_free(&p);
  av_frame_free(&f);
  avcodec_free_context(&c);
  return out;
}

}  // namespace

// The sound block names AAC with its rate and channels only; the live render
// still decodes frames that carry no header of their own.
TEST(RenderSetup, AacWithoutHeadersDecodesFromTheBlocksConfiguration) {
  QWidget parent;
  render::FfmpegRender r(&parent);
  const int id = r.OpenRender("TEST");
  media::AudioParams a;
  media::Clear(a);
  media::SetText(a.codec, media::kAudioNameAac);
  a.sampleRate = 16000;
  a.channels = 1;
  ASSERT_EQ(r.SetupDecoder(media::kKindAudio, id, &a, sizeof a), 0);
  ASSERT_EQ(r.SetSound(id, 1), 0);
  const auto frames = RawAacTone(16000, 1);
  ASSERT_GT(frames.size(), 10u);
  for (const auto& f : frames) {
    ASSERT_EQ(r.InputData(media::kKindAudio, id, f.data(), int(f.size()), nullptr, 0), 0);
    std::this_thread::sleep_for(2ms);  // the render keeps a bounded queue of sound
  }
  EXPECT_TRUE(WaitFor([&] { return r.DecodedSamples() >= 12000; }, 10000)) << r.DecodedSamples();
  r.ReleaseRender(id);
}
