// Every codec the puller delivers, pulled from the test RTSP server, recorded
// by the recorder and read back by our reader and by ffprobe.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "RtspTestServer.h"
#include "components/blocks/MediaCodecs.h"
#include "components/recorder/IRecorder.h"
#include "components/streampull/StreamPuller.h"
#include "components/recorder/AviRecordReader.h"
#include "record/avi_test_media.h"
#include "support/DecodeCheck.h"
#include "support/WaitFor.h"

namespace fs = std::filesystem;
using streampull::StreamPuller;
using testsupport::RtspTestServer;

namespace {

// Keeps each description under its stream id in order of arrival. Of() returns the first one for
// an id, or null while none has come, which is what the test polls on.
struct Descriptions : IStreamPullEvents {
  void OnStatus(int, int, const std::string&, const DEV_ALARM_INFO*) override {}
  void MediaRecv(int id, int, const media::MediaDescription& d, int) override { got.push_back({id, d}); }
  const media::MediaDescription* Of(int id) const {
    for (const auto& [i, d] : got)
      if (i == id) return &d;
    return nullptr;
  }
  std::vector<std::pair<int, media::MediaDescription>> got;
};

// Collects the ids of closed files and the codes of write errors. The test compares the number of
// closed files with the number of legs to know when reading back may start.
struct Closed : IRecorderEvents {
  void OnFileOpened(int, int) override {}
  void OnFileClosed(int fileId, int) override { closed.push_back(fileId); }
  void OnWriteError(int, int code) override { errors.push_back(code); }
  std::vector<int> closed, errors;
};

struct Case {
  const char* mount;
  const char* video;       // our codec name
  const char* audio;
  const char* ffVideo;     // ffprobe's codec name
  const char* ffAudio;
  int sampleRate;
};

// One pulled stream, fed to the recorder and to a decoder as the poll thread would.
struct Leg {
  // Points into the test's own case table, which is declared before the legs and so outlives them.
  const Case* c = nullptr;
  int streamId = 0;
  int fileId = 0;
  std::string folder;
  std::unique_ptr<testsupport::DecodeCheck> decode;
  int video = 0, keys = 0, audio = 0;
};

}  // namespace

// All streams run side by side through one puller and one recorder, so a mix-up of ids between
// them would show as a wrong codec or sample rate in a file. The phases depend on each other:
// describe, set up, pump frames, stop, wait for the close, then read back.
TEST(MediaRoundTrip, EveryCodecIsRecordedAndReadBack) {
  const Case cases[] = {
      {"cif", media::kVideoNameH264, media::kAudioNameG711Mulaw, "h264", "pcm_mulaw", 8000},
      {"cif-alaw", media::kVideoNameH264, media::kAudioNameG711Alaw, "h264", "pcm_alaw", 8000},
      {"cif-aac", media::kVideoNameH264, media::kAudioNameAac, "h264", "aac", 16000},
      {"cif-mpeg4", media::kVideoNameMpeg4, media::kAudioNameG711Alaw, "mpeg4", "pcm_alaw", 8000},
  };
  RtspTestServer server;
  RtspTestServer::Options o;
  o.gop = 25;
  o.lifetimeSec = 120;
  ASSERT_TRUE(server.Start(o)) << server.Error();

  StreamPuller puller;
  Descriptions sink;
  puller.Advise(&sink);
  std::unique_ptr<IRecorder> recorder = CreateRecorder();
  Closed events;
  recorder->Advise(&events);

  std::vector<Leg> legs(std::size(cases));
  for (size_t i = 0; i < legs.size(); ++i) {
    legs[i].c = &cases[i];
    legs[i].streamId = puller.AddStream(server.Url(cases[i].mount).c_str(), "", "", 1);
    ASSERT_GT(legs[i].streamId, 0);
  }
  // The decoder and the recorder are both set up from the description, so nothing goes on until
  // each stream has one.
  ASSERT_TRUE(testsupport::WaitFor([&] {
    for (const Leg& l : legs)
      if (!sink.Of(l.streamId)) return false;
    return true;
  }, 60000)) << "not every stream was described";

  for (Leg& l : legs) {
    const media::MediaDescription& d = *sink.Of(l.streamId);
    SCOPED_TRACE(l.c->mount);
    EXPECT_STREQ(d.video.codec, l.c->video);
    ASSERT_EQ(d.audioPresent, 1);
    EXPECT_STREQ(d.audio.codec, l.c->audio);
    l.decode = std::make_unique<testsupport::DecodeCheck>(d.video);
    ASSERT_TRUE(l.decode->Ok());
    l.folder = avitest::TempDir(std::string("media_roundtrip_") + l.c->mount);
    // The stream id doubles as the reader id. The read calls below must pass the same pair.
    ASSERT_EQ(puller.RegisterReader(l.streamId, l.streamId), 0);
    // The recorder is told of the stream and both its formats before the file is started, and gets
    // frames only after that.
    recorder->BeginStream(l.streamId);
    recorder->SetVideoParam(l.streamId, &d.video, media::kVideoParamsSize);
    recorder->SetAudioParam(l.streamId, &d.audio, media::kAudioParamsSize);
    l.fileId = recorder->StartRecordFile(l.streamId, l.folder.c_str(), 0, 3600, 1800, 1);
    ASSERT_GT(l.fileId, 0);
  }

  // About three seconds of each stream: at least two key frames and sound.
  std::vector<unsigned char> buf(media::kMaxFrameSize);
  // The frame info arrives as raw bytes. They are copied into a FrameInfo for the key flag, while
  // the recorder is given the bytes unchanged.
  unsigned char info[media::kFrameInfoSize];
  ASSERT_TRUE(testsupport::WaitFor([&] {
    bool all = true;
    for (Leg& l : legs) {
      // Drains all the video waiting before turning to the sound. The lengths go in as buffer
      // sizes and come back as the sizes read, so they are set anew on each pass; a non-zero
      // result or an empty frame ends the loop.
      for (;;) {
        int len = media::kMaxFrameSize, infoLen = media::kFrameInfoSize;
        if (puller.ReadVideoFrame(l.streamId, l.streamId, buf.data(), &len, info, &infoLen) != 0 || len <= 0) break;
        media::FrameInfo fi;
        std::memcpy(&fi, info, sizeof fi);
        ++l.video;
        l.keys += fi.keyFrame != 0;
        // The same bytes go to the decoder and to the recorder before the next read overwrites the
        // shared buffer.
        l.decode->Decode(buf.data(), len, fi.keyFrame != 0);
        recorder->InputVideo(l.streamId, buf.data(), len, info, infoLen);
      }
      for (;;) {
        int len = media::kMaxFrameSize, infoLen = media::kFrameInfoSize;
        if (puller.ReadAudioFrame(l.streamId, l.streamId, buf.data(), &len, info, &infoLen) != 0 || len <= 0) break;
        ++l.audio;
        recorder->InputAudio(l.streamId, buf.data(), len, info, infoLen);
      }
      // Tested after both loops, so a leg that has enough is still drained and recorded while
      // others catch up. With 74 pictures, 3 key frames and 40 sound frames a leg still holds the
      // wait open.
      all = all && l.video >= 75 && l.keys >= 2 && l.audio >= 20;
    }
    return all;
  }, 60000));

  for (Leg& l : legs) recorder->StopRecordFile(l.fileId);
  // Stopping is only a request as far as the test is concerned: the files are read once a close
  // has been reported for each leg. The streams are ended after that.
  ASSERT_TRUE(testsupport::WaitFor([&] { return events.closed.size() == legs.size(); }, 30000));
  EXPECT_TRUE(events.errors.empty());
  for (Leg& l : legs) {
    recorder->EndStream(l.streamId);
    puller.DeleteStream(l.streamId);
  }

  for (Leg& l : legs) {
    SCOPED_TRACE(l.c->mount);
    EXPECT_EQ(l.decode->Errors(), 0) << "pictures pulled whole decode without errors";
    // Up to two pictures may be missing from the decoder's count: 75 frames pulled need at least
    // 73 pictures.
    EXPECT_GE(l.decode->Pictures(), l.video - 2);
    std::vector<fs::path> files;
    for (const auto& e : fs::directory_iterator(l.folder)) files.push_back(e.path());
    // The recording must not have been split, and the folder must hold nothing else.
    ASSERT_EQ(files.size(), 1u);
    const std::string path = files[0].string();
    EXPECT_NE(path.find("-av1.avi"), std::string::npos) << path << ": a file with sound";

    AviRecordReader r;
    ASSERT_EQ(r.Open(path.c_str()), 1);
    uint8_t kind = 0;
    media::VideoParams vp;
    media::AudioParams ap;
    EXPECT_EQ(r.GetStreamInfo(&kind, &vp, &ap), 0);
    EXPECT_EQ(kind, AviRecordReader::kKindVideoAudio);
    EXPECT_STREQ(vp.codec, l.c->video);
    EXPECT_EQ(vp.width, 352);
    EXPECT_GT(vp.codecDataLen, 4);
    EXPECT_STREQ(ap.codec, l.c->audio);
    EXPECT_EQ(ap.sampleRate, l.c->sampleRate);
    // firstKey starts at -1, so a file without any video frame fails the check for 1 just as one
    // opening on a non-key frame does.
    int video = 0, audio = 0, isVideo = 0, isKey = 0, firstKey = -1;
    std::vector<uint8_t> frame(2097152);
    // -2 is the end of the file. Any other result that is not positive stops the test at once, so
    // a read error cannot loop here.
    for (int n; (n = r.ReadFrame(frame.data(), int(frame.size()), &isVideo, &isKey)) != -2;) {
      ASSERT_GT(n, 0);
      if (isVideo && firstKey < 0) firstKey = isKey;
      (isVideo ? video : audio)++;
      if (!isVideo && std::string(l.c->audio) == media::kAudioNameAac) {
        // An ADTS header starts with twelve set bits: 0xFF, then a byte whose high half is 0xF, as
        // in FF F1. The length test keeps a one-byte frame from being judged by an old second
        // byte.
        EXPECT_FALSE(n > 1 && frame[0] == 0xFF && (frame[1] & 0xF0) == 0xF0) << "AAC is stored without ADTS headers";
      }
    }
    EXPECT_EQ(firstKey, 1);
    // Looser than the 75 pictures and 20 sound frames pulled, so the file need not hold every
    // frame that was fed in.
    EXPECT_GT(video, 50);
    EXPECT_GT(audio, 10);

    // ffprobe gives a second opinion that does not rest on our own reader. Its values are text, so
    // the rate is compared as a string and the frame counts are converted first.
    auto probe = avitest::Probe(path);
    EXPECT_EQ(probe["v.codec_name"], l.c->ffVideo);
    EXPECT_EQ(probe["a.codec_name"], l.c->ffAudio);
    EXPECT_EQ(probe["a.sample_rate"], std::to_string(l.c->sampleRate));
    EXPECT_GT(std::atoi(probe["a.nb_read_frames"].c_str()), 0);
    EXPECT_GT(std::atoi(probe["v.nb_read_frames"].c_str()), 50);
  }
  // Both sinks are declared after the objects that call them and are destroyed first, so they are
  // detached here while they still exist.
  recorder->Advise(nullptr);
  puller.Unadvise(&sink);
  puller.StopAll();
}
