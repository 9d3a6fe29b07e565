// The player in file mode, on files written by our own recorder's writer.
#include <QImage>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QToolButton>
#include <cmath>
#include <filesystem>
#include <cstring>
#include <fstream>
#include <functional>
#include <thread>

#include "components/recorder/AviFileWriter.h"
#include "player/PlayerFixture.h"

namespace fs = std::filesystem;
using namespace playertest;
using media::AudioCodec;
using media::VideoCodec;

namespace {

// Drives the player pane through whole files and checks what comes out: the pictures shown and
// their times, the sound bytes, the positions, the messages and the events sent to the page. A
// test writes a file with the recorder's writer or ffmpeg, opens it through the pane, and gives
// commands through the player, the pane or the bar's buttons. Results arrive later, so tests wait
// for a picture count, the end of the file or an event before they compare. The pane, the player,
// the event sink and the log of shown pictures come from the shared fixture, and the counts in
// them grow through a test.
struct CodecCase {
  const char* name;
  VideoCodec video;
  AudioCodec audio;
};

class EveryCodec : public PlayerTest, public ::testing::WithParamInterface<CodecCase> {};

// Offset of each whole chunk's end in a closed file's movi data, walked as
// the writer lays them out (the pad byte after an odd chunk).
struct ChunkEnd {
  // Offset just past the chunk's data, without the pad byte, so the next chunk starts at end or at
  // end + 1.
  uint64_t end;
  // True for "00dc" chunks, false for any other id.
  bool video;
};
// Steps from chunk to chunk by the size in each 8-byte header. A chunk at 9896 with 101 data bytes
// is recorded with end 10005, and the next header is read at 10006.
std::vector<ChunkEnd> Chunks(const Bytes& file, uint32_t first) {
  std::vector<ChunkEnd> out;
  uint64_t pos = first;
  // Needs a whole 8-byte header, so the reads below stay inside the file.
  while (pos + 8 <= file.size()) {
    const uint32_t id = uint32_t(file[pos]) | uint32_t(file[pos + 1]) << 8 | uint32_t(file[pos + 2]) << 16 |
                        uint32_t(file[pos + 3]) << 24;
    // The size is stored little-endian and counts the data alone, neither the header nor the pad
    // byte.
    const uint32_t size = uint32_t(file[pos + 4]) | uint32_t(file[pos + 5]) << 8 | uint32_t(file[pos + 6]) << 16 |
                          uint32_t(file[pos + 7]) << 24;
    // The index follows the movi data and has a chunk header of its own; without this stop it
    // would be listed as one more chunk.
    if (std::memcmp(&file[pos], "idx1", 4) == 0) break;
    pos += 8 + size + (size & 1);
    // The id was put together little-endian, so on a little-endian host its bytes in memory are
    // again the four characters of the file.
    out.push_back({pos - (size & 1), std::memcmp(&id, "00dc", 4) == 0});
  }
  return out;
}

}  // namespace

TEST_P(EveryCodec, PlaysEveryPictureAsWrittenToTheEnd) {
  const CodecCase c = GetParam();
  RecordPlan plan;
  plan.video = c.video;
  plan.audio = c.audio;
  plan.seconds = 3;
  const RecordFile f = WriteRecord(Dir(c.name) + "/rec.avi", plan);
  // 3 s at 25 pictures a second; the times and positions expected below rest on this count.
  ASSERT_EQ(f.pictures, 75);

  ASSERT_EQ(pane->openFile(f.path.c_str()), 0);
  EXPECT_EQ(pane->isPlaying(), 1);
  ASSERT_TRUE(WaitEnded()) << "no end of file";
  const std::vector<Shown> p = Pictures();
  ASSERT_EQ(int(p.size()), f.pictures);
  // The last of 75 pictures is at 74 * 1000 / 25 = 2960 ms: a time stamp is where a picture
  // starts, not where it ends.
  EXPECT_DOUBLE_EQ(p.back().timeMs, (f.pictures - 1) * 1000.0 / f.fps);
  for (size_t i = 0; i < p.size(); ++i) ASSERT_DOUBLE_EQ(p[i].timeMs, i * 40.0) << i;
  EXPECT_TRUE(p.front().key);
  EXPECT_EQ(player->LengthSeconds(), 3);
  EXPECT_EQ(pane->state(kPlayStateVideoReady), 1);
  EXPECT_EQ(pane->state(kPlayStateAudioReady), c.audio == AudioCodec::None ? 0 : 1);
  // Positions are whole seconds, so the last picture at 2960 ms gives 2 although the length is 3.
  EXPECT_EQ(pane->state(kPlayStatePosition), 2);
  if (c.audio != AudioCodec::None) {
    EXPECT_GT(soundBytes->load(), 8000u) << "speed 1 plays the sound";
  }
  // Positions about once a second, rising, up to the last.
  testsupport::WaitFor([&] { return !sink.Positions().empty() && sink.Positions().back() == 2; }, 3000);
  // Taken after the wait, because position events may trail the last picture. The wait's own
  // result is not checked; the comparison with 2 below reports a position that never came.
  const std::vector<int> pos = sink.Positions();
  // Ends the test here if there are too few, as back() on an empty vector is undefined.
  ASSERT_GE(pos.size(), 2u);
  EXPECT_TRUE(std::is_sorted(pos.begin(), pos.end()));
  EXPECT_EQ(pos.back(), 2);
  EXPECT_EQ(sink.Count(Event::kNotify, kPlayNotifyError), 0);
  // The pane stays on the last picture until the page stops it.
  EXPECT_EQ(pane->isPlaying(), 1);
  EXPECT_EQ(pane->stop(), 0);
  EXPECT_EQ(pane->isPlaying(), 0);
  // -1 marks a pane with no file, which keeps it apart from position 0 at the start of one.
  EXPECT_EQ(pane->state(kPlayStatePosition), -1);
}

// The case without sound takes the other branch of the audio checks. The name becomes part of the
// test's name, where googletest wants letters, digits and underscores and no duplicates, and it
// also names the case's folder.
INSTANTIATE_TEST_SUITE_P(Player, EveryCodec,
                         ::testing::Values(CodecCase{"h264_mulaw", VideoCodec::H264, AudioCodec::G711Mulaw},
                                           CodecCase{"h264_alaw", VideoCodec::H264, AudioCodec::G711Alaw},
                                           CodecCase{"h264_aac", VideoCodec::H264, AudioCodec::Aac},
                                           CodecCase{"mpeg4_alaw", VideoCodec::Mpeg4, AudioCodec::G711Alaw},
                                           CodecCase{"h264_only", VideoCodec::H264, AudioCodec::None}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(PlayerTest, PaintsEachPictureOnceAtTheFilesPace) {
  RecordPlan plan;
  plan.width = 704;
  plan.height = 576;
  plan.seconds = 3;
  const RecordFile f = WriteRecord(Dir("pace") + "/rec.avi", plan);
  ASSERT_EQ(f.pictures, 75);
  // At most 400 high, a 704x576 picture is at most 489 wide, which leaves at least 155 pixels of
  // bar on each side. The pixel read at x = 5 is therefore well inside a bar.
  pane->Widget()->setGeometry(0, 0, 800, 400);  // wider than the picture: black bars beside it
  window->resize(800, 400);

  // At every paint: the distinct pictures painted before it, against the
  // time since the player showed its first picture (one a 40 ms, two of slack).
  struct Probe : QObject {
    Probe(playback::PlayBackPane* p, std::function<std::vector<Shown>()> f) : player(p), pictures(std::move(f)) {}
    // Runs before the widget handles the paint, so the count does not yet include the paint now
    // starting. Before the first painted picture there is nothing to time against, and the event
    // is passed over.
    bool eventFilter(QObject*, QEvent* e) override {
      if (e->type() == QEvent::Paint && player->PicturesPainted() > 0) {
        const std::vector<Shown> shown = pictures();
        const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - shown.front().at).count();
        // At 200 ms after the first picture the limit is 1 + 5 + 2 = 8, so a ninth painted picture
        // counts as ahead.
        if (double(player->PicturesPainted()) > 1 + ms / 40 + 2) ++ahead;
      }
      // False lets the event go on to the widget; true would swallow the paint and nothing would
      // be drawn.
      return false;
    }
    playback::PlayBackPane* player;
    std::function<std::vector<Shown>()> pictures;
    int ahead = 0;
  } probe(player, [this] { return Pictures(); });
  // The probe lives on the stack. It is removed by hand below, and if an assertion leaves the test
  // early, Qt drops the filter when the probe is destroyed.
  player->PictureWidget()->installEventFilter(&probe);

  ASSERT_EQ(pane->openFile(f.path.c_str()), 0);
  ASSERT_TRUE(WaitEnded());
  ASSERT_TRUE(testsupport::WaitFor([&] { return player->NewestPictureConverted(); }));
  // A condition that never holds makes this a plain wait of 200 ms, in which a late or repeated
  // paint can still reach the count.
  testsupport::WaitFor([] { return false; }, 200);
  player->PictureWidget()->removeEventFilter(&probe);
  const std::uint64_t painted = player->PicturesPainted();
  EXPECT_EQ(probe.ahead, 0) << "pictures painted faster than the file's 25 a second";
  EXPECT_LE(painted, 75u) << "more pictures painted than the file holds";
  // Just over half of 75: a loaded machine may skip some pictures, but not most of them.
  EXPECT_GE(painted, 38u) << "most pictures were never painted";

  // The window repaints only the picture while it stays in place; when the
  // view moves it, the bars are repainted too.
  QImage screen = OnScreen(player->PictureWidget());
  EXPECT_EQ(screen.pixelColor(5, 150), QColor(Qt::black));
  EXPECT_NE(screen.pixelColor(screen.width() / 2, 150), QColor(Qt::black));
  pane->setFillDisplay(1);
  testsupport::WaitFor([&] { return OnScreen(player->PictureWidget()).pixelColor(5, 150) != QColor(Qt::black); });
  pane->setFillDisplay(0);
  // Gives the bars time to return; the check on the fresh screen image below decides whether they
  // did.
  testsupport::WaitFor([&] { return OnScreen(player->PictureWidget()).pixelColor(5, 150) == QColor(Qt::black); });
  screen = OnScreen(player->PictureWidget());
  EXPECT_EQ(screen.pixelColor(5, 150), QColor(Qt::black)) << "the bars came back";
  EXPECT_NE(screen.pixelColor(screen.width() / 2, 150), QColor(Qt::black));
}

TEST_F(PlayerTest, SeekShowsTheKeyPictureAtOrBeforeTheSecond) {
  RecordPlan plan;
  plan.seconds = 20;
  plan.gop = 50;  // a key picture every 2 s
  const RecordFile f = WriteRecord(Dir("seek") + "/rec.avi", plan);
  ASSERT_EQ(pane->openFile(f.path.c_str()), 0);
  // While playing, pictures would keep arriving between the seeks, and the picture at index before
  // would not surely be the one the seek asked for.
  player->Command(kPlayCmdPause, 0);
  // The length becomes known some time after openFile returns, so the seeks wait for it.
  ASSERT_TRUE(testsupport::WaitFor([&] { return player->LengthSeconds() == 20; }));
  // With key pictures every 2 s, second 13 gives 12000. The rows go backwards as well as forwards,
  // and second 40, past the end, gives the last key picture at 18000.
  const struct {
    int second;
    double keyMs;
  } table[] = {{0, 0}, {1, 0}, {2, 2000}, {3, 2000}, {7, 6000}, {13, 12000}, {19, 18000}, {4, 4000}, {40, 18000}};
  for (const auto& t : table) {
    // The count before the command is also the index of the picture the command will add.
    const size_t before = PictureCount();
    player->Command(kPlayCmdSeek, t.second);
    ASSERT_TRUE(WaitPictures(before + 1)) << "second " << t.second;
    QCoreApplication::processEvents();
    const Shown s = Pictures()[before];
    EXPECT_DOUBLE_EQ(s.timeMs, t.keyMs) << "second " << t.second;
    EXPECT_TRUE(s.key) << "second " << t.second;
    EXPECT_LE(s.timeMs, std::max(t.second, 0) * 1000.0);
  }
  // The page's way in: a position after the file was opened.
  const size_t before = PictureCount();
  // Second 9 lies between the key pictures at 8000 and 10000, so the earlier one is shown. The
  // steps below start from there.
  ASSERT_EQ(pane->setTime(kPlayTimePosition, 9), 0);
  ASSERT_TRUE(WaitPictures(before + 1));
  EXPECT_DOUBLE_EQ(Pictures()[before].timeMs, 8000);

  // Next and previous go from key picture to key picture.
  const struct {
    int command;
    double keyMs;
  } steps[] = {{kPlayCmdNext, 10000}, {kPlayCmdNext, 12000}, {kPlayCmdPrevious, 10000}, {kPlayCmdPrevious, 8000}};
  // Each step starts where the one before it ended: from 8000 up to 10000 and 12000, then back to
  // 10000 and 8000.
  for (const auto& s : steps) {
    const size_t n = PictureCount();
    player->Command(s.command, 0);
    ASSERT_TRUE(WaitPictures(n + 1));
    EXPECT_DOUBLE_EQ(Pictures()[n].timeMs, s.keyMs);
  }
  // Each command went back to the page too.
  EXPECT_EQ(sink.Count(Event::kCommand, kPlayCmdSeek), int(std::size(table)));
  EXPECT_EQ(sink.Count(Event::kCommand, kPlayCmdNext), 2);
}

TEST_F(PlayerTest, StepShowsOnePictureEachAndContinueGoesOn) {
  RecordPlan plan;
  plan.seconds = 4;
  const RecordFile f = WriteRecord(Dir("step") + "/rec.avi", plan);
  ASSERT_EQ(pane->openFile(f.path.c_str()), 0);
  // A busy UI thread between the open and the step: the file must not play
  // on its own meanwhile.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  // Given before any picture is shown, so the first step has to bring up the picture at 0 ms and
  // not the one after it.
  player->Command(kPlayCmdStep, 0);
  for (int i = 1; i <= 5; ++i) {
    // The first step was sent before the loop.
    if (i > 1) player->Command(kPlayCmdStep, 0);
    ASSERT_TRUE(WaitPictures(size_t(i)));
    // No more than the one picture a step asks for.
    testsupport::WaitFor([] { return false; }, 150);
    ASSERT_EQ(PictureCount(), size_t(i));
    // The third step, for example, shows the picture at 80 ms.
    EXPECT_DOUBLE_EQ(Pictures().back().timeMs, (i - 1) * 40.0);
  }
  EXPECT_TRUE(player->Paused());
  player->Command(kPlayCmdStep, 1);  // step-continue
  // Only five pictures were stepped to, so reaching 20 needs playing to have gone on by itself.
  ASSERT_TRUE(WaitPictures(20));
  // One step before the loop, four in it and the step-continue.
  EXPECT_EQ(sink.Count(Event::kCommand, kPlayCmdStep), 6);
}

TEST_F(PlayerTest, SpeedTwoPlaysInHalfTheTimeWithoutSound) {
  RecordPlan plan;
  plan.seconds = 6;
  plan.audio = AudioCodec::G711Mulaw;
  const RecordFile f = WriteRecord(Dir("speed") + "/rec.avi", plan);
  // With argument 2 the same command sets the speed instead of stepping. It is given before the
  // file is opened, so the speed has to outlast the open.
  player->Command(kPlayCmdStep, 2);
  EXPECT_DOUBLE_EQ(player->Speed(), 2);
  ASSERT_EQ(pane->openFile(f.path.c_str()), 0);
  ASSERT_TRUE(WaitEnded());
  const std::vector<Shown> p = Pictures();
  ASSERT_EQ(int(p.size()), f.pictures);
  const double span = std::chrono::duration<double, std::milli>(p.back().at - p.front().at).count();
  const double fileSpan = p.back().timeMs - p.front().timeMs;  // 5.96 s
  // Never ahead of its time stamps at twice the speed; well ahead of speed 1.
  // (How close it keeps to half the time is the benchmark's to show.)
  EXPECT_GE(span, fileSpan / 2 * 0.98);
  // Under 4768 ms, far enough below 5960 to rule out speed 1 even on a slow machine.
  EXPECT_LT(span, fileSpan * 0.8);
  EXPECT_EQ(soundBytes->load(), 0u) << "no sound at speeds other than 1";
  // Normal speed again: the sound plays.
  player->Command(kPlayCmdNormal, 0);
  EXPECT_DOUBLE_EQ(player->Speed(), 1);
  // The file has played to its end, so it goes back to the start to have sound left to play.
  player->Command(kPlayCmdSeek, 0);
  ASSERT_TRUE(testsupport::WaitFor([&] { return soundBytes->load() > 0; }));
  // The argument divides the speed: 4 gives a quarter.
  player->Command(kPlayCmdSlow, 4);
  EXPECT_DOUBLE_EQ(player->Speed(), 0.25);
}

// The bar's fast, slow and normal buttons in any order: each press gives the
// speed it names, and the bar shows that speed.
TEST_F(PlayerTest, SpeedButtonsInAnyOrderGiveTheSpeedTheBarShows) {
  RecordPlan plan;
  const RecordFile f = WriteRecord(Dir("speeds") + "/rec.avi", plan);
  ASSERT_EQ(pane->openFile(f.path.c_str()), 0);
  // Finds the button by the id in its playId property. FAIL leaves only this lambda, so the test
  // goes on to the speed checks after a missing button.
  auto press = [&](int id) {
    for (QToolButton* b : pane->Widget()->findChildren<QToolButton*>())
      if (b->property("playId").toInt() == id) return b->click();
    FAIL() << "no button " << id;
  };
  auto barShows = [&](const QString& text) {
    for (QLabel* l : pane->Widget()->findChildren<QLabel*>())
      if (l->text() == text) return true;
    return false;
  };
  // The fast button has an id of its own, 1000 above the step command, so the two can be told
  // apart.
  constexpr int kFast = kPlayCmdStep + 1000;
  // Each press acts on the speed left by the one before. A press against the current direction
  // starts afresh at the first notch: slow after x4 gives 1/2, not 2, and fast after 1/4 gives 2,
  // not 1/2.
  const struct {
    int button;
    double speed;
    const char* text;
  } presses[] = {
      {kFast, 2, "x2"},         {kFast, 4, "x4"},          {kPlayCmdSlow, 0.5, "1/2x"},
      {kPlayCmdSlow, 0.25, "1/4x"}, {kFast, 2, "x2"},      {kPlayCmdNormal, 1, ""},
      {kPlayCmdSlow, 0.5, "1/2x"}, {kPlayCmdNormal, 1, ""},
  };
  for (const auto& p : presses) {
    SCOPED_TRACE(p.text);
    press(p.button);
    EXPECT_DOUBLE_EQ(player->Speed(), p.speed);
    if (*p.text) {
      EXPECT_TRUE(barShows(p.text));
    }
    // No other speed may be on show, which catches a label left over from the press before.
    for (const char* other : {"x2", "x4", "1/2x", "1/4x"}) {
      if (std::strcmp(other, p.text) != 0) {
        EXPECT_FALSE(barShows(other)) << other;
      }
    }
  }
}

TEST_F(PlayerTest, CutRecordingPlaysToItsLastWholePicture) {
  RecordPlan plan;
  plan.seconds = 4;
  plan.audio = AudioCodec::G711Mulaw;
  const std::string dir = Dir("cut");
  const RecordFile f = WriteRecord(dir + "/whole.avi", plan);
  // What a crash leaves: the header as written at the start, the chunks that
  // reached the disk, the last one cut in the middle, no index.
  Bytes data = avitest::ReadFile(f.path);
  const std::vector<ChunkEnd> chunks = Chunks(data, 9896);
  // The cut needs 130 whole chunks and one more to fall into.
  ASSERT_GT(chunks.size(), 150u);
  const size_t keep = 130;  // whole chunks kept
  // The 8 covers the next chunk's header, so its id and size are on disk and only its data is
  // short.
  const uint64_t cut = chunks[keep - 1].end + 8 + 100;  // 100 bytes into the next chunk
  int wholePictures = 0;
  // A bool adds 0 or 1, so this counts the video chunks among those kept; sound chunks in between
  // add nothing.
  for (size_t i = 0; i < keep; ++i) wholePictures += chunks[i].video;
  {
    // The formats have to describe the streams in the chunks that stay behind the new header, or
    // the player would set up the wrong decoders.
    recorder::AviVideoFormat vf;
    vf.width = 352;
    vf.height = 288;
    recorder::AviAudioFormat af;
    af.codec = AudioCodec::G711Mulaw;
    af.sampleRate = 8000;
    af.channels = 1;
    const std::vector<uint8_t> head = recorder::AviFileWriter::BuildHeader(vf, af, 4, 9896 - 8, 0, 0, 0, 0);
    // Must match exactly: a longer header would overwrite the first chunk, and a shorter one would
    // leave bytes of the finished header behind.
    ASSERT_EQ(head.size(), 9896u);
    std::copy(head.begin(), head.end(), data.begin());
  }
  data.resize(cut);
  avitest::WriteFile(dir + "/cut.avi", data);

  ASSERT_EQ(pane->openFile((dir + "/cut.avi").c_str()), 0);
  ASSERT_TRUE(WaitEnded());
  const std::vector<Shown> p = Pictures();
  ASSERT_EQ(int(p.size()), wholePictures);
  EXPECT_DOUBLE_EQ(p.back().timeMs, (wholePictures - 1) * 40.0);
  // Integer division to whole seconds, so 65 pictures would give 2. The length follows the
  // pictures that are there, not the 4 s of the whole recording.
  EXPECT_EQ(player->LengthSeconds(), wholePictures / 25);
  EXPECT_EQ(sink.Count(Event::kNotify, kPlayNotifyError), 0);
}

TEST_F(PlayerTest, FilesThatAreNotRecordingsAreRefusedWithAReason) {
  const std::string dir = Dir("bad");
  avitest::WriteFile(dir + "/empty.avi", {});
  avitest::WriteFile(dir + "/text.avi", Bytes{'h', 'e', 'l', 'l', 'o', '\n'});
  Bytes noise(200000);
  // Scrambled by a fixed formula instead of a random source, so each run tests the same bytes.
  for (size_t i = 0; i < noise.size(); ++i) noise[i] = uint8_t(i * 2654435761u >> 13);
  avitest::WriteFile(dir + "/noise.avi", noise);
  // A record file's header with nothing after it.
  RecordPlan plan;
  plan.seconds = 1;
  Bytes head = avitest::ReadFile(WriteRecord(dir + "/rec.avi", plan).path);
  // The 3 bytes left after the header are fewer than the 8 of a chunk header, so there is no chunk
  // to find.
  head.resize(9896 + 3);
  avitest::WriteFile(dir + "/header.avi", head);
  const struct {
    const char* file;
    const char* zh;
  } cases[] = {{"missing.avi", "无法打开录像文件"},
               {"empty.avi", "不是录像文件"},
               {"text.avi", "不是录像文件"},
               {"noise.avi", "不是录像文件"},
               {"header.avi", "不是录像文件"}};
  for (const auto& c : cases) {
    // Events pile up over the cases, so each one waits for the count to rise above its own start.
    const int errors = sink.Count(Event::kNotify, kPlayNotifyError);
    pane->openFile((dir + "/" + c.file).c_str());
    ASSERT_TRUE(testsupport::WaitFor([&] { return sink.Count(Event::kNotify, kPlayNotifyError) > errors; }))
        << c.file;
    EXPECT_EQ(pane->isPlaying(), 0) << c.file << ": the pane is free again";
    EXPECT_EQ(player->ErrorText(), QString::fromUtf8(c.zh)) << c.file;
  }
  EXPECT_EQ(PictureCount(), 0u);
  // The error is already on show; the change of language has to translate it without another open.
  pane->setLanguage(1);
  EXPECT_EQ(player->ErrorText(), QString("Not a record file"));
  // A good file afterwards plays and clears the message.
  ASSERT_EQ(pane->openFile((dir + "/rec.avi").c_str()), 0);
  ASSERT_TRUE(WaitPictures(1));
  EXPECT_TRUE(player->ErrorText().isEmpty());
}

// The copies that downloads and exports write are MP4 files: the player
// opens them as well, plays every picture in its time, seeks by their key
// pictures, and refuses an MP4 without a video it decodes with a reason.
TEST_F(PlayerTest, Mp4CopiesPlayAndSeekAsRecordFilesDo) {
  const std::string dir = Dir("mp4");
  // Runs ffmpeg with -nostdin so it cannot wait on a terminal, and sends its errors into out,
  // which the assertion prints. A failed assertion leaves only this lambda.
  auto make = [&](const std::string& name, const std::string& args) {
    std::string out;
    const std::string cmd = "ffmpeg -nostdin -v error -y " + args + " '" + dir + "/" + name + "' 2>&1";
    ASSERT_EQ(avitest::Run(cmd, &out), 0) << out;
  };
  // 4 s at 25 pictures a second, a key picture every second, AAC sound.
  make("copy.mp4",
       "-f lavfi -i testsrc=size=352x288:rate=25 -f lavfi -i sine=frequency=440:sample_rate=8000 -t 4 "
       "-pix_fmt yuv420p -c:v libx264 -preset ultrafast -bf 0 -g 25 -c:a aac -ac 1 -b:a 32k");
  // One file without any video and one with a video codec the player does not take; both must be
  // refused for the same reason.
  make("sound.mp4", "-f lavfi -i sine=frequency=440:sample_rate=8000 -t 1 -c:a aac");
  make("mjpeg.mp4", "-f lavfi -i testsrc=size=160x120:rate=5 -t 1 -c:v mjpeg");

  ASSERT_EQ(pane->openFile((dir + "/copy.mp4").c_str()), 0);
  ASSERT_TRUE(WaitEnded()) << "no end of file";
  const std::vector<Shown> p = Pictures();
  ASSERT_EQ(p.size(), 100u);
  // Allows half a millisecond, where the AVI test asks for exact times.
  for (size_t i = 0; i < p.size(); ++i) ASSERT_NEAR(p[i].timeMs, i * 40.0, 0.5) << i;
  EXPECT_TRUE(p.front().key);
  EXPECT_EQ(player->LengthSeconds(), 4);
  EXPECT_EQ(pane->state(kPlayStateAudioReady), 1);
  EXPECT_GT(soundBytes->load(), 8000u) << "its sound plays";
  EXPECT_EQ(sink.Count(Event::kNotify, kPlayNotifyError), 0);

  // Paused, a seek shows the key picture at or before the second, and next
  // and previous go from key picture to key picture.
  player->Command(kPlayCmdPause, 0);
  // Key pictures are at 0, 1000, 2000 and 3000 ms. Next and previous go on from the row before,
  // and second 40 is past the end and gives the last of them.
  const struct {
    int command, argument;
    double keyMs;
  } moves[] = {{kPlayCmdSeek, 2, 2000},    {kPlayCmdSeek, 3, 3000}, {kPlayCmdSeek, 1, 1000},
               {kPlayCmdNext, 0, 2000},    {kPlayCmdNext, 0, 3000}, {kPlayCmdPrevious, 0, 2000},
               {kPlayCmdSeek, 40, 3000}};
  for (const auto& m : moves) {
    const size_t before = PictureCount();
    player->Command(m.command, m.argument);
    ASSERT_TRUE(WaitPictures(before + 1)) << m.command << " " << m.argument;
    const Shown s = Pictures()[before];
    EXPECT_NEAR(s.timeMs, m.keyMs, 0.5) << m.command << " " << m.argument;
    EXPECT_TRUE(s.key);
  }
  // A step shows the picture after it.
  const size_t before = PictureCount();
  player->Command(kPlayCmdStep, 0);
  ASSERT_TRUE(WaitPictures(before + 1));
  // One 40 ms picture after the key picture at 3000, where the last move ended.
  EXPECT_NEAR(Pictures()[before].timeMs, 3040, 0.5);

  const struct {
    const char* file;
    const char* reason;
  } refused[] = {{"sound.mp4", "no H.264 or MPEG-4 video"}, {"mjpeg.mp4", "no H.264 or MPEG-4 video"}};
  for (const auto& r : refused) {
    const int errors = sink.Count(Event::kNotify, kPlayNotifyError);
    pane->openFile((dir + "/" + r.file).c_str());
    ASSERT_TRUE(testsupport::WaitFor([&] { return sink.Count(Event::kNotify, kPlayNotifyError) > errors; })) << r.file;
    EXPECT_EQ(pane->isPlaying(), 0) << r.file;
    EXPECT_EQ(player->ErrorText(), QString::fromUtf8("不是录像文件")) << r.file;
    // The pane shows a general message in its language, while the event carries the exact reason
    // in English.
    EXPECT_NE(sink.events.back().text.find(r.reason), std::string::npos) << sink.events.back().text;
  }
}

TEST_F(PlayerTest, ControlBarStopFreesThePaneAndTellsThePage) {
  RecordPlan plan;
  const RecordFile f = WriteRecord(Dir("bar") + "/rec.avi", plan);
  ASSERT_EQ(pane->openFile(f.path.c_str()), 0);
  // Makes sure the stop meets a file that is really playing.
  ASSERT_TRUE(WaitPictures(1));
  QToolButton* stopButton = nullptr;
  for (QToolButton* b : pane->Widget()->findChildren<QToolButton*>())
    if (b->property("playId").toInt() == kPlayCmdStop) stopButton = b;
  ASSERT_NE(stopButton, nullptr);
  stopButton->click();
  EXPECT_EQ(sink.Count(Event::kCommand, kPlayCmdStop), 1);
  EXPECT_EQ(pane->isPlaying(), 0);
  const size_t n = PictureCount();
  // At 25 pictures a second, about five more would appear in this time if playing went on.
  testsupport::WaitFor([] { return false; }, 200);
  EXPECT_EQ(PictureCount(), n) << "nothing plays after the stop";
}

TEST_F(PlayerTest, SnapshotIsAJpegOfThePictureInTheConfiguredFolder) {
  RecordPlan plan;
  const std::string dir = Dir("snap");
  const RecordFile f = WriteRecord(dir + "/rec.avi", plan);
  // Two levels that the test does not create itself, so the player has to make them.
  const std::string folder = dir + "/Picture/sub";
  pane->setLanguage(1, folder.c_str());
  ASSERT_EQ(pane->openFile(f.path.c_str()), 0);
  ASSERT_TRUE(WaitPictures(3));
  player->Snapshot();
  // Snapshot returns before the file is there; a path that is no longer empty tells that it was
  // saved.
  ASSERT_TRUE(testsupport::WaitFor([&] { return !player->LastSnapshotPath().empty(); }));
  const std::string path = player->LastSnapshotPath();
  // rfind from position 0 can match only at the start, so this is a test for the prefix.
  EXPECT_EQ(path.rfind(folder + "/Playback_", 0), 0u) << path;
  EXPECT_EQ(path.substr(path.size() - 4), ".jpg");
  QImage image;
  ASSERT_TRUE(image.load(QString::fromStdString(path), "JPG"));
  // The size of the recorded picture, not of the widget that shows it.
  EXPECT_EQ(image.size(), QSize(352, 288));
}

TEST_F(PlayerTest, ScreenshotsOfAMovingPictureKeptAndFilled) {
  RecordPlan plan;
  plan.width = 704;
  plan.height = 576;
  plan.seconds = 4;
  plan.audio = AudioCodec::G711Mulaw;
  const RecordFile f = WriteRecord(Dir("shots") + "/rec.avi", plan);
  pane->Widget()->setGeometry(0, 0, 800, 400);  // wider than the picture
  window->resize(800, 400);
  pane->setLanguage(1, "");
  ASSERT_EQ(pane->openFile(f.path.c_str()), 0);
  ASSERT_TRUE(WaitPictures(10));
  testsupport::WaitFor([] { return false; }, 300);
  const QImage first = pane->Widget()->grab().toImage();
  Shot("player_keep_proportions.png");
  ASSERT_TRUE(WaitPictures(40));
  testsupport::WaitFor([] { return false; }, 300);
  const QImage later = pane->Widget()->grab().toImage();
  Shot("player_moving.png");
  // Both images are taken from the whole pane at the same size, so they differ only if its content
  // has changed.
  EXPECT_NE(first, later) << "the picture moves";
  // Kept proportions: black bars left and right of a 704x576 picture.
  EXPECT_EQ(first.pixelColor(5, 150), QColor(Qt::black));
  pane->setFillDisplay(1);
  testsupport::WaitFor([] { return false; }, 400);
  const QImage filled = pane->Widget()->grab().toImage();
  Shot("player_fill.png");
  EXPECT_NE(filled.pixelColor(5, 150), QColor(Qt::black));
  // Sets speed 8, as argument 2 sets speed 2.
  player->Command(kPlayCmdStep, 8);
  pane->setLanguage(0);
  testsupport::WaitFor([] { return false; }, 300);
  Shot("player_fast_x8_chinese.png");
  // The sizes a pane has in the page's four-pane layout at 1366x768 and
  // before the page's first layout.
  for (const QSize size : {QSize(680, 200), QSize(350, 139)}) {
    pane->Widget()->resize(size);
    testsupport::WaitFor([] { return false; }, 300);
    Shot(QString("player_%1x%2.png").arg(size.width()).arg(size.height()).toUtf8().constData());
  }
  pane->Widget()->resize(800, 400);
  pane->openFile("/nonexistent/rec.avi");
  testsupport::WaitFor([&] { return !player->ErrorText().isEmpty(); });
  Shot("player_error.png");
}

TEST_F(PlayerTest, MouseSelectsThePaneAndFullScreenIsLeftByDoubleClickOrEsc) {
  QWidget* picture = player->PictureWidget();
  ASSERT_NE(picture, nullptr);
  const QPointF at(40, 30);
  // The buttons argument is NoButton because a release reports the buttons still held, and the
  // left one no longer is.
  QMouseEvent release(QEvent::MouseButtonRelease, at, picture->mapToGlobal(at), Qt::LeftButton, Qt::NoButton,
                      Qt::NoModifier);
  // sendEvent delivers before it returns, so the event can be checked at once without a wait.
  QCoreApplication::sendEvent(picture, &release);
  ASSERT_EQ(sink.Count(Event::kMouse, kPlayMouseLeftUp), 1);
  // x is 40 and y is 30, so swapped coordinates would be noticed.
  EXPECT_EQ(sink.events.back().b, 40);

  pane->setOwnFullScreen(1);
  EXPECT_TRUE(pane->Widget()->isWindow());
  EXPECT_TRUE(player->OwnFullScreen());
  QMouseEvent dbl(QEvent::MouseButtonDblClick, at, picture->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton,
                  Qt::NoModifier);
  QCoreApplication::sendEvent(picture, &dbl);
  EXPECT_EQ(sink.Count(Event::kMouse, kPlayMouseDoubleClick), 1);
  EXPECT_FALSE(player->OwnFullScreen());
  // Leaving full screen has to put the widget back under its old parent and at its old place, or
  // it would stay a window of its own.
  EXPECT_EQ(pane->Widget()->parentWidget(), window.get());
  EXPECT_EQ(pane->Widget()->geometry(), QRect(0, 0, 640, 420));

  pane->setOwnFullScreen(1);
  QKeyEvent esc(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
  QCoreApplication::sendEvent(pane->Widget(), &esc);
  EXPECT_FALSE(player->OwnFullScreen());
  // Esc reaches the page as a second double click, so the page sees the same event for both ways
  // out.
  EXPECT_EQ(sink.Count(Event::kMouse, kPlayMouseDoubleClick), 2);
}
