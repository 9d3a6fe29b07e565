// The recorder's talk-back audio: the answer that opens the decoder, the
// packets decoded into the audio output, and the decoder's end.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include "live/AudioCodec.h"
#include "live/NvrTalkDecoder.h"
#include "components/render/AudioOut.h"

namespace {

// Shared by the outputs a test's decoders open.
struct Played {
  std::mutex lock;
  int opens = 0;
  int closes = 0;
  int rate = 0;
  int channels = 0;
  std::vector<std::int16_t> samples;
};

class RecordingOut : public render::AudioOutput {
public:
  explicit RecordingOut(Played& p) : p_(p) {}
  bool Start(int rate, int channels, int) override
  {
    std::lock_guard<std::mutex> g(p_.lock);
    ++p_.opens;
    p_.rate = rate;
    p_.channels = channels;
    return true;
  }
  void Write(const std::uint8_t* pcm, std::size_t size) override
  {
    std::lock_guard<std::mutex> g(p_.lock);
    const size_t n = size / sizeof(std::int16_t);
    const size_t at = p_.samples.size();
    p_.samples.resize(at + n);
    std::memcpy(p_.samples.data() + at, pcm, n * sizeof(std::int16_t));
  }
  void Stop() override
  {
    std::lock_guard<std::mutex> g(p_.lock);
    ++p_.closes;
  }

private:
  Played& p_;
};

class TalkDecoderTest : public ::testing::Test {
protected:
  void SetUp() override
  {
    render::SetAudioOutputFactory([this] { return std::make_unique<RecordingOut>(played); });
  }
  void TearDown() override { render::SetAudioOutputFactory(nullptr); }
  size_t SampleCount()
  {
    std::lock_guard<std::mutex> g(played.lock);
    return played.samples.size();
  }
  Played played;
  NvrTalkDecoder dec;
};

std::string Answer(const std::string& attrs)
{
  return "<MESSAGE><MESSAGE_HEADER/><MESSAGE_BODY><RA_START_RESPONSE " + attrs +
         "/></MESSAGE_BODY></MESSAGE>";
}

TEST_F(TalkDecoderTest, AnswerSetsTheFormat)
{
  struct Case {
    std::string text;
    int type, rate, bits, channels;
  } cases[] = {
      {"<MESSAGE><MESSAGE_BODY/></MESSAGE>", 0, 8000, 16, 1},
      {Answer("AudioCodec=\"G711U\" Samplerate=\"16000\" BitsPerSample=\"16\" Channels=\"2\""), 0,
       16000, 16, 2},
      {Answer("AudioCodec=\"MPEG4-AAC-LC\" Samplerate=\"44100\""), 1, 44100, 16, 1},
      // A later element replaces the numbers; AAC, once seen, stays.
      {"<M><MESSAGE_BODY><RA_START_RESPONSE AudioCodec=\"AAC\" Samplerate=\"1\"/>"
       "<RA_START_RESPONSE AudioCodec=\"PCMU\" Samplerate=\"11025\"/></MESSAGE_BODY></M>",
       1, 11025, 16, 1},
  };
  for (const Case& c : cases) {
    dec.OnNVRSpeakParam(1, c.text);
    int type, rate, bits, channels;
    ASSERT_TRUE(dec.Settings(type, rate, bits, channels)) << c.text;
    EXPECT_EQ(type, c.type) << c.text;
    EXPECT_EQ(rate, c.rate) << c.text;
    EXPECT_EQ(bits, c.bits) << c.text;
    EXPECT_EQ(channels, c.channels) << c.text;
  }
}

TEST_F(TalkDecoderTest, MuLawPacketsArePlayedAndTheDecoderEnds)
{
  // Packets before the answer are dropped: no decoder springs up.
  const unsigned char early[] = {0x00, 0x01};
  EXPECT_EQ(dec.OnNVRSpeakMediaData(1, early, 2, 0), 0);
  int t, r, b, c;
  EXPECT_FALSE(dec.Settings(t, r, b, c));

  EXPECT_EQ(dec.OnNVRSpeakParam(1, "not xml <"), -1);
  EXPECT_FALSE(dec.Settings(t, r, b, c));

  ASSERT_EQ(dec.OnNVRSpeakParam(1, Answer("AudioCodec=\"G711U\"")), 0);
  const unsigned char pcmu[] = {0xFF, 0x7F, 0x00, 0x80, 0xF0};
  dec.OnNVRSpeakMediaData(1, pcmu, sizeof(pcmu), 0);
  std::vector<unsigned char> tooBig(CAudioCodec::kMaxPacket + 1, 0xFF);
  dec.OnNVRSpeakMediaData(1, tooBig.data(), static_cast<int>(tooBig.size()), 0);
  for (int i = 0; i < 200 && SampleCount() < 5; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  {
    std::lock_guard<std::mutex> g(played.lock);
    EXPECT_EQ(played.samples, (std::vector<std::int16_t>{0, 0, -32124, 32124, 120}));
    EXPECT_EQ(played.rate, 8000);
    EXPECT_EQ(played.channels, 1);
  }

  // A second answer replaces the decoder; flag 1 leaves it, flag 0 ends it.
  ASSERT_EQ(dec.OnNVRSpeakParam(1, Answer("Samplerate=\"16000\"")), 0);
  EXPECT_EQ(played.opens, 2);
  EXPECT_EQ(played.closes, 1);
  dec.CloseNvrTalkDecoder(1);
  EXPECT_TRUE(dec.Settings(t, r, b, c));
  dec.CloseNvrTalkDecoder(0);
  EXPECT_FALSE(dec.Settings(t, r, b, c));
  EXPECT_EQ(played.closes, 2);
}

TEST_F(TalkDecoderTest, FormatsTheDecoderCannotPlayAreRefused)
{
  EXPECT_NE(dec.OnNVRSpeakParam(1, Answer("Samplerate=\"0\"")), 0);
  EXPECT_NE(dec.OnNVRSpeakParam(1, Answer("Channels=\"4096\"")), 0);
  EXPECT_NE(dec.OnNVRSpeakParam(1, Answer("AudioCodec=\"AAC\" Samplerate=\"999999\"")), 0);
  int t, r, b, c;
  EXPECT_TRUE(dec.Settings(t, r, b, c));  // the decoder stays, silent
  const unsigned char pcmu[] = {0xFF};
  EXPECT_EQ(dec.OnNVRSpeakMediaData(1, pcmu, 1, 0), 0);
  EXPECT_EQ(played.opens, 0);
}

TEST_F(TalkDecoderTest, AacFramesArePlayed)
{
  const std::string file = ::testing::TempDir() + "talk_decoder_test.aac";
  const std::string cmd = "ffmpeg -hide_banner -loglevel error -y -f lavfi "
                          "-i sine=frequency=440:sample_rate=16000 -t 0.5 -ac 1 -c:a aac -f adts " +
                          file;
  ASSERT_EQ(std::system(cmd.c_str()), 0);
  std::ifstream in(file, std::ios::binary);
  std::vector<unsigned char> adts((std::istreambuf_iterator<char>(in)), {});
  std::remove(file.c_str());

  ASSERT_EQ(dec.OnNVRSpeakParam(1, Answer("AudioCodec=\"MPEG4-AAC\" Samplerate=\"16000\"")), 0);
  size_t frames = 0;
  for (size_t at = 0; at + 7 <= adts.size();) {
    size_t len = ((adts[at + 3] & 3u) << 11) | (adts[at + 4] << 3) | (adts[at + 5] >> 5);
    ASSERT_GE(len, 7u);
    ASSERT_LE(at + len, adts.size());
    dec.OnNVRSpeakMediaData(1, adts.data() + at, static_cast<int>(len), 0);
    at += len;
    ++frames;
  }
  ASSERT_GT(frames, 4u);
  for (int i = 0; i < 400 && SampleCount() < 6000; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  std::lock_guard<std::mutex> g(played.lock);
  EXPECT_GE(played.samples.size(), 6000u);
  int peak = 0;
  for (std::int16_t v : played.samples)
    peak = std::max(peak, std::abs(static_cast<int>(v)));
  EXPECT_GT(peak, 1000);  // a tone, not silence
}

TEST(MuLaw, DecodesTheTableEnds)
{
  EXPECT_EQ(MuLawToLinear(0xFF), 0);
  EXPECT_EQ(MuLawToLinear(0x7F), 0);
  EXPECT_EQ(MuLawToLinear(0x00), -32124);
  EXPECT_EQ(MuLawToLinear(0x80), 32124);
}

}  // namespace
