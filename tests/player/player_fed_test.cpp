// The player in fed mode: descriptions and frames handed over as the page
// does for a device's or the platform's replay.
#include <QByteArray>
#include <QToolButton>
#include <cmath>
#include <map>
#include <thread>

#include "components/recorder/AviRecordReader.h"
#include "player/PlayerFixture.h"

using namespace playertest;
using media::AudioCodec;
using media::VideoCodec;

namespace {

std::string Base64(const void* block, size_t size) {
  return QByteArray(static_cast<const char*>(block), qsizetype(size)).toBase64().toStdString();
}

media::FrameInfo Info(bool key, double timeMs) {
  media::FrameInfo fi;
  media::Clear(fi);
  fi.keyFrame = key ? 1 : 0;
  fi.timeMs = timeMs;
  return fi;
}

// The descriptions of a record file, as a device would send them.
struct Fed {
  media::VideoParams video;
  media::AudioParams audio;
  RecordFile file;
};
Fed Describe(const RecordFile& f) {
  Fed out;
  out.file = f;
  AviRecordReader r;
  EXPECT_EQ(r.Open(f.path.c_str()), 1);
  uint8_t kind = 0;
  r.GetStreamInfo(&kind, &out.video, &out.audio);
  return out;
}

void Feed(IPlayBack* pane, const Bytes& frame, bool key, double timeMs) {
  const media::FrameInfo fi = Info(key, timeMs);
  pane->inputVideo(frame.data(), int(frame.size()), reinterpret_cast<const unsigned char*>(&fi), sizeof fi);
}

}  // namespace

TEST_F(PlayerTest, FedFramesPlayAtThePaceOfTheirTimeStamps) {
  RecordPlan plan;
  plan.seconds = 3;
  const Fed d = Describe(WriteRecord(Dir("fed") + "/rec.avi", plan));
  pane->stop();
  const std::string v = Base64(&d.video, sizeof d.video);
  ASSERT_EQ(pane->setMediaParams(v.c_str(), int(sizeof d.video), kPlayParamsVideo), 0);
  ASSERT_EQ(pane->setTime(kPlayTimeLength, 600), 0);
  ASSERT_EQ(pane->setTime(kPlayTimePosition, 0), 0);
  ASSERT_EQ(pane->play(), 0);
  ASSERT_EQ(pane->markFedStart(1), 0);
  EXPECT_EQ(pane->isPlaying(), 1);
  EXPECT_EQ(pane->state(kPlayStateVideoReady), 1);
  EXPECT_EQ(pane->state(kPlayStateAudioReady), 0);

  // Everything at once from another thread, stamped as a recorder's segment
  // 100 s in: the pane keeps the pace of the stamps.
  const auto fedFrom = std::chrono::steady_clock::now();
  std::thread feeder([&] {
    for (int i = 0; i < d.file.pictures; ++i) Feed(pane.get(), d.file.frames[size_t(i)], d.file.keys[size_t(i)], 100000 + i * 40.0);
  });
  feeder.join();
  ASSERT_TRUE(WaitPictures(size_t(d.file.pictures)));
  const std::vector<Shown> p = Pictures();
  EXPECT_DOUBLE_EQ(p.front().timeMs, 100000);
  EXPECT_DOUBLE_EQ(p.back().timeMs, 100000 + (d.file.pictures - 1) * 40.0);
  // No picture before its time: the last comes the stamps' span after the
  // feeding began. (Measured from the first shown picture it is not bound:
  // a first picture held back by a busy machine shortens it.)
  const double span = std::chrono::duration<double, std::milli>(p.back().at - fedFrom).count();
  EXPECT_GE(span, (d.file.pictures - 1) * 40.0 * 0.98);
  // Position: the page gave 0 for the first frame.
  testsupport::WaitFor([&] { return !sink.Positions().empty() && sink.Positions().back() == 2; }, 3000);
  EXPECT_EQ(pane->state(kPlayStatePosition), 2);
  EXPECT_EQ(sink.Positions().back(), 2);
  const playback::FedCounts c = player->FedDropped();
  EXPECT_EQ(c.queued, uint64_t(d.file.pictures));
  EXPECT_EQ(c.broken + c.outOfOrder + c.overflow, 0u);
  // Frames after the stop are dropped.
  pane->stop();
  EXPECT_EQ(pane->isPlaying(), 0);
  EXPECT_EQ(pane->state(kPlayStatePosition), -1);
  const media::FrameInfo fi = Info(true, 0);
  EXPECT_EQ(pane->inputVideo(d.file.frames[0].data(), int(d.file.frames[0].size()),
                             reinterpret_cast<const unsigned char*>(&fi), sizeof fi),
            -1);
}

// A device's stream that changes its picture size while it plays: the
// narrower picture's window has black bars again where the wider one was.
TEST_F(PlayerTest, FedPictureOfAnotherSizeRepaintsTheBars) {
  RecordPlan wide;
  wide.width = 1280;
  wide.height = 720;
  wide.seconds = 1;
  RecordPlan narrow = wide;
  narrow.width = 704;
  narrow.height = 576;
  const Fed w = Describe(WriteRecord(Dir("fed_wide") + "/rec.avi", wide));
  const Fed n = Describe(WriteRecord(Dir("fed_narrow") + "/rec.avi", narrow));
  pane->Widget()->setGeometry(0, 0, 800, 400);
  window->resize(800, 400);
  pane->stop();
  const std::string wv = Base64(&w.video, sizeof w.video), nv = Base64(&n.video, sizeof n.video);
  ASSERT_EQ(pane->setMediaParams(wv.c_str(), int(sizeof w.video), kPlayParamsVideo), 0);
  ASSERT_EQ(pane->play(), 0);
  for (int i = 0; i < w.file.pictures; ++i) Feed(pane.get(), w.file.frames[size_t(i)], w.file.keys[size_t(i)], i * 40.0);
  ASSERT_TRUE(WaitPictures(size_t(w.file.pictures)));
  QWidget* picture = player->PictureWidget();
  const int x = picture->width() / 2 - 270;  // inside the wide picture, beside the narrow one
  const int y = picture->height() * 4 / 5;  // the test picture's colour band
  ASSERT_TRUE(testsupport::WaitFor([&] { return OnScreen(picture).pixelColor(x, y) != QColor(Qt::black); }));

  ASSERT_EQ(pane->setMediaParams(nv.c_str(), int(sizeof n.video), kPlayParamsVideo), 0);
  for (int i = 0; i < n.file.pictures; ++i)
    Feed(pane.get(), n.file.frames[size_t(i)], n.file.keys[size_t(i)], 1000 + i * 40.0);
  ASSERT_TRUE(WaitPictures(size_t(w.file.pictures + n.file.pictures)));
  ASSERT_TRUE(testsupport::WaitFor([&] { return player->NewestPictureConverted(); }));
  testsupport::WaitFor([] { return false; }, 200);
  const QImage screen = OnScreen(picture);
  EXPECT_EQ(screen.pixelColor(x, y), QColor(Qt::black)) << "the wide picture's edge stayed on screen";
  EXPECT_NE(screen.pixelColor(picture->width() / 2, y), QColor(Qt::black));
}

TEST_F(PlayerTest, FedFramesOutOfOrderOrBrokenAreDroppedAndCounted) {
  RecordPlan plan;
  plan.seconds = 2;
  plan.audio = AudioCodec::G711Mulaw;
  const Fed d = Describe(WriteRecord(Dir("fedbad") + "/rec.avi", plan));
  const std::string v = Base64(&d.video, sizeof d.video), a = Base64(&d.audio, sizeof d.audio);
  ASSERT_EQ(pane->setMediaParams(v.c_str(), int(sizeof d.video), kPlayParamsVideo), 0);
  ASSERT_EQ(pane->play(), 0);
  ASSERT_EQ(pane->setMediaParams(a.c_str(), int(sizeof d.audio), kPlayParamsAudio), 0);
  EXPECT_EQ(pane->state(kPlayStateAudioReady), 1);
  const Bytes& any = d.file.frames[1];
  int outOfOrder = 0, broken = 0;
  for (int i = 0; i < d.file.pictures; ++i) {
    const double t = i * 40.0;
    Feed(pane.get(), d.file.frames[size_t(i)], d.file.keys[size_t(i)], t);
    const Bytes sound(320, 0xFF);
    const media::FrameInfo si = Info(true, t);
    pane->inputAudio(sound.data(), int(sound.size()), reinterpret_cast<const unsigned char*>(&si), sizeof si);
    if (i % 10 == 5) {
      Feed(pane.get(), any, false, t - 80);  // late: out of order
      ++outOfOrder;
      const media::FrameInfo fi = Info(false, t);
      pane->inputVideo(any.data(), int(any.size()), reinterpret_cast<const unsigned char*>(&fi), 8);  // short info
      pane->inputVideo(any.data(), 0, reinterpret_cast<const unsigned char*>(&fi), sizeof fi);       // empty
      pane->inputVideo(nullptr, 100, reinterpret_cast<const unsigned char*>(&fi), sizeof fi);        // no data
      Feed(pane.get(), any, false, std::nan(""));                                                   // no time
      broken += 4;
    }
  }
  ASSERT_TRUE(WaitPictures(size_t(d.file.pictures)));
  const playback::FedCounts c = player->FedDropped();
  EXPECT_EQ(c.outOfOrder, uint64_t(outOfOrder));
  EXPECT_EQ(c.broken, uint64_t(broken));
  EXPECT_EQ(c.queued, uint64_t(d.file.pictures * 2));
  testsupport::WaitFor([] { return false; }, 200);
  EXPECT_EQ(PictureCount(), size_t(d.file.pictures)) << "only the good pictures are shown";
  EXPECT_GT(soundBytes->load(), 0u);
}

TEST_F(PlayerTest, NewSegmentTimeLineIsNotOutOfOrder) {
  RecordPlan plan;
  plan.seconds = 2;
  const Fed d = Describe(WriteRecord(Dir("segment") + "/rec.avi", plan));
  const std::string v = Base64(&d.video, sizeof d.video);
  ASSERT_EQ(pane->setMediaParams(v.c_str(), int(sizeof d.video), kPlayParamsVideo), 0);
  ASSERT_EQ(pane->play(), 0);
  // The end of one 600-second segment, then the start of the next at 0.
  for (int i = 0; i < 25; ++i) Feed(pane.get(), d.file.frames[size_t(i)], d.file.keys[size_t(i)], 599000 + i * 40.0);
  for (int i = 25; i < 50; ++i) Feed(pane.get(), d.file.frames[size_t(i - 25)], d.file.keys[size_t(i - 25)], (i - 25) * 40.0);
  ASSERT_TRUE(WaitPictures(50));
  EXPECT_EQ(player->FedDropped().outOfOrder, 0u);
  EXPECT_DOUBLE_EQ(Pictures().back().timeMs, 24 * 40.0);
}

// The source jumped (a recorder's 600 s step): what was fed before the jump
// and still waits is never shown; the new place plays from its first picture.
TEST_F(PlayerTest, PicturesWaitingAtAJumpAreNotShown) {
  RecordPlan plan;
  plan.seconds = 3;
  const Fed d = Describe(WriteRecord(Dir("jump") + "/rec.avi", plan));
  const std::string v = Base64(&d.video, sizeof d.video);
  ASSERT_EQ(pane->setMediaParams(v.c_str(), int(sizeof d.video), kPlayParamsVideo), 0);
  ASSERT_EQ(pane->play(), 0);
  // Three seconds at once, 300 s into a segment: they wait their turn.
  for (int i = 0; i < d.file.pictures; ++i) Feed(pane.get(), d.file.frames[size_t(i)], d.file.keys[size_t(i)], 300000 + i * 40.0);
  ASSERT_TRUE(WaitPictures(5));
  ASSERT_EQ(pane->sourceJumped(), 0);
  const size_t before = PictureCount();
  for (int i = 0; i < 25; ++i) Feed(pane.get(), d.file.frames[size_t(i)], d.file.keys[size_t(i)], i * 40.0);
  ASSERT_TRUE(WaitPictures(before + 25));
  testsupport::WaitFor([] { return false; }, 300);
  const std::vector<Shown> p = Pictures();
  // One picture may have been on its way to the window at the jump.
  size_t old = 0;
  for (size_t i = before; i < p.size(); ++i) old += p[i].timeMs >= 300000 ? 1 : 0;
  EXPECT_LE(old, 1u) << "pictures fed before the jump shown after it";
  EXPECT_DOUBLE_EQ(p.back().timeMs, 24 * 40.0);
}

TEST_F(PlayerTest, FedControlBarCommandsGoBackToThePage) {
  RecordPlan plan;
  const Fed d = Describe(WriteRecord(Dir("fedbar") + "/rec.avi", plan));
  const std::string v = Base64(&d.video, sizeof d.video);
  ASSERT_EQ(pane->setMediaParams(v.c_str(), int(sizeof d.video), kPlayParamsVideo), 0);
  ASSERT_EQ(pane->play(), 0);
  pane->Widget()->resize(900, 400);
  std::map<int, QToolButton*> buttons;
  for (QToolButton* b : pane->Widget()->findChildren<QToolButton*>()) buttons[b->property("playId").toInt()] = b;
  const struct {
    int button;
    int command, argument;
  } clicks[] = {{kPlayCmdPause, kPlayCmdPause, 0},       {kPlayCmdContinue, kPlayCmdContinue, 0},
                {kPlayCmdStep, kPlayCmdStep, 0},         {kPlayCmdContinue, kPlayCmdStep, 1},
                {kPlayCmdStep + 1000, kPlayCmdStep, 2},  {kPlayCmdStep + 1000, kPlayCmdStep, 4},
                {kPlayCmdSlow, kPlayCmdSlow, 2},         {kPlayCmdNormal, kPlayCmdNormal, 0},
                {kPlayCmdPrevious, kPlayCmdPrevious, 0}, {kPlayCmdNext, kPlayCmdNext, 0},
                {kPlayCmdStop, kPlayCmdStop, 0}};
  for (const auto& c : clicks) {
    ASSERT_TRUE(buttons.count(c.button)) << c.button;
    sink.events.clear();
    buttons[c.button]->click();
    ASSERT_EQ(sink.events.size(), 1u) << c.button;
    EXPECT_EQ(sink.events[0].kind, Event::kCommand);
    EXPECT_EQ(sink.events[0].a, c.command);
    EXPECT_EQ(sink.events[0].b, c.argument);
  }
  // Fed: stop is the page's to do.
  EXPECT_EQ(pane->isPlaying(), 1);
}

TEST_F(PlayerTest, BadDescriptionsAndGarbageAreToldAndNeverHang) {
  RecordPlan plan;
  plan.seconds = 2;
  const Fed d = Describe(WriteRecord(Dir("garbage") + "/rec.avi", plan));
  media::VideoParams unknown = d.video;
  media::SetText(unknown.codec, "VP99");
  const std::string bad[] = {"", "not base64 at all!", Base64(&d.video, 100), Base64(&unknown, sizeof unknown)};
  for (const std::string& b : bad) {
    const int errors = sink.Count(Event::kNotify, kPlayNotifyError);
    EXPECT_EQ(pane->setMediaParams(b.c_str(), int(sizeof d.video), kPlayParamsVideo), -1) << b;
    EXPECT_EQ(sink.Count(Event::kNotify, kPlayNotifyError), errors + 1) << b;
  }
  EXPECT_EQ(pane->setMediaParams(nullptr, 536, kPlayParamsVideo), -1);
  EXPECT_EQ(pane->play(), -1) << "nothing to play without a description";
  EXPECT_EQ(pane->isPlaying(), 0);

  // A description that does not match the frames: MPEG-4 said, noise sent.
  media::VideoParams mpeg4 = d.video;
  media::SetText(mpeg4.codec, media::kVideoNameMpeg4);
  mpeg4.codecDataLen = 0;
  const std::string m = Base64(&mpeg4, sizeof mpeg4);
  ASSERT_EQ(pane->setMediaParams(m.c_str(), int(sizeof mpeg4), kPlayParamsVideo), 0);
  ASSERT_EQ(pane->play(), 0);
  uint32_t seed = 12345;
  for (int i = 0; i < 200; ++i) {
    Bytes noise(size_t(50 + i * 37 % 3000));
    for (uint8_t& b : noise) b = uint8_t((seed = seed * 1103515245 + 12345) >> 16);
    Feed(pane.get(), noise, i % 25 == 0, i * 5.0);
  }
  ASSERT_TRUE(testsupport::WaitFor([&] { return player->Engine().BrokenFrames() >= 25; }, 10000));
  EXPECT_TRUE(testsupport::WaitFor([&] { return sink.Count(Event::kNotify, kPlayNotifyError) >= 6; }))
      << "the player says the frames cannot be decoded";
  // The right description afterwards plays the real frames.
  pane->stop();
  const std::string v = Base64(&d.video, sizeof d.video);
  ASSERT_EQ(pane->setMediaParams(v.c_str(), int(sizeof d.video), kPlayParamsVideo), 0);
  ASSERT_EQ(pane->play(), 0);
  ClearPictures();
  for (int i = 0; i < 10; ++i) Feed(pane.get(), d.file.frames[size_t(i)], d.file.keys[size_t(i)], i * 40.0);
  ASSERT_TRUE(WaitPictures(10));
}
