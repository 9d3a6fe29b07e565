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
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "app/Log.h"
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

// The answer as the device control's sink hands it on: read, then applied;
// -1 when it cannot be read.
int Open(NvrTalkDecoder& dec, const std::string& text)
{
  const std::optional<TalkAudioFormat> f = NvrTalkDecoder::ParseSpeakParam(text);
  return f ? dec.OnNVRSpeakParam(1, *f) : -1;
}

// The largest body a device frame carries, nested about 22,000 levels deep:
// the XML library would take many seconds over it.
std::string Nested()
{
  std::string nested;
  while (nested.size() + 3 <= 64 * 1024)
    nested += "<a>";
  return nested;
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
      // The device protocol's answer: the element alone.
      {"<RA_START_RESPONSE Result=\"0\" AudioCodec=\"G711U\" Samplerate=\"16000\" BitsPerSample=\"16\" "
       "Channels=\"2\"/>",
       0, 16000, 16, 2},
  };
  for (const Case& c : cases) {
    ASSERT_EQ(Open(dec, c.text), 0) << c.text;
    int type, rate, bits, channels;
    ASSERT_TRUE(dec.Settings(type, rate, bits, channels)) << c.text;
    EXPECT_EQ(type, c.type) << c.text;
    EXPECT_EQ(rate, c.rate) << c.text;
    EXPECT_EQ(bits, c.bits) << c.text;
    EXPECT_EQ(channels, c.channels) << c.text;
  }
}

TEST(TalkAnswer, OneThatCannotBeReadIsRefused)
{
  for (const std::string& text : {std::string("not xml <"), Nested()})
    EXPECT_FALSE(NvrTalkDecoder::ParseSpeakParam(text)) << text.substr(0, 20);
}

// One talk packet as the device control delivers it: the 20-byte header
// (sequence, payload size, stream type, ordering key) and the payload.
std::vector<unsigned char> Packet(std::uint32_t key, const std::vector<unsigned char>& payload, int streamType = 1,
                                  int announced = -1)
{
  std::vector<unsigned char> p(20 + payload.size(), 0);
  const auto size = static_cast<std::uint16_t>(announced >= 0 ? announced : static_cast<int>(payload.size()));
  const auto seq = static_cast<std::uint16_t>(key);
  std::memcpy(p.data() + 8, &seq, 2);
  std::memcpy(p.data() + 10, &size, 2);
  p[14] = static_cast<unsigned char>(streamType);
  std::memcpy(p.data() + 16, &key, 4);
  std::copy(payload.begin(), payload.end(), p.begin() + 20);
  return p;
}

// A payload whose one byte says which packet it was: 0x80 + n decodes to a
// distinct level per n.
std::vector<unsigned char> Marked(int n, size_t len = 160) { return std::vector<unsigned char>(len, 0x80 + n); }

void Feed(NvrTalkDecoder& dec, const std::vector<unsigned char>& packet)
{
  dec.OnNVRSpeakMediaData(1, packet.data(), static_cast<int>(packet.size()), 0);
}

// The packet marks of the samples played, one per run of equal samples.
std::vector<int> PlayedMarks(Played& played)
{
  std::lock_guard<std::mutex> g(played.lock);
  std::vector<int> marks;
  for (size_t i = 0; i < played.samples.size(); ++i) {
    if (i > 0 && played.samples[i] == played.samples[i - 1])
      continue;
    for (int n = 0; n < 0x7F; ++n)
      if (MuLawToLinear(static_cast<unsigned char>(0x80 + n)) == played.samples[i]) {
        marks.push_back(n);
        break;
      }
  }
  return marks;
}

bool WaitSamples(Played& played, size_t n, int ms = 2000)
{
  for (int i = 0; i < ms / 5; ++i) {
    {
      std::lock_guard<std::mutex> g(played.lock);
      if (played.samples.size() >= n)
        return true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return false;
}

TEST_F(TalkDecoderTest, PacketsPlayInKeyOrderOnceTenWait)
{
  // Packets before the answer are dropped: no decoder springs up.
  const auto early = Packet(1, Marked(1));
  Feed(dec, early);
  int t, r, b, c;
  EXPECT_FALSE(dec.Settings(t, r, b, c));
  EXPECT_EQ(Open(dec, "not xml <"), -1);
  EXPECT_FALSE(dec.Settings(t, r, b, c));

  ASSERT_EQ(Open(dec, Answer("AudioCodec=\"G711U\"")), 0);
  // Keys 5, 3, 4 first; nine packets wait without a sound.
  for (std::uint32_t key : {5u, 3u, 4u, 6u, 7u, 8u, 9u, 10u, 11u})
    Feed(dec, Packet(key, Marked(static_cast<int>(key))));
  std::this_thread::sleep_for(std::chrono::milliseconds(150));
  EXPECT_EQ(SampleCount(), 0u) << "nine packets never start playback";
  Feed(dec, Packet(12, Marked(12)));
  ASSERT_TRUE(WaitSamples(played, 1600));
  EXPECT_EQ(PlayedMarks(played), (std::vector<int>{3, 4, 5, 6, 7, 8, 9, 10, 11, 12}));
  EXPECT_EQ(played.rate, 8000);
  EXPECT_EQ(played.channels, 1);

  // A second answer replaces the decoder; flag 1 leaves it, flag 0 ends it.
  ASSERT_EQ(Open(dec, Answer("Samplerate=\"16000\"")), 0);
  EXPECT_EQ(played.opens, 2);
  EXPECT_EQ(played.closes, 1);
  dec.CloseNvrTalkDecoder(1);
  EXPECT_TRUE(dec.Settings(t, r, b, c));
  dec.CloseNvrTalkDecoder(0);
  EXPECT_FALSE(dec.Settings(t, r, b, c));
  EXPECT_EQ(played.closes, 2);
}

TEST_F(TalkDecoderTest, KeysWrapRoundTheirRange)
{
  ASSERT_EQ(Open(dec, Answer("AudioCodec=\"G711U\"")), 0);
  // Ten keys across the top of the range, given out of order.
  const std::uint32_t keys[] = {0xFFFFFFFDu, 0u, 0xFFFFFFFBu, 0xFFFFFFFFu, 2u, 0xFFFFFFFCu, 1u, 0xFFFFFFFEu, 4u, 3u};
  int mark[10];
  for (int i = 0; i < 10; ++i)
    mark[i] = static_cast<int>(keys[i] + 5u) % 16;   // 0xFFFFFFFB -> 0, ..., 4 -> 9
  for (int i = 0; i < 10; ++i)
    Feed(dec, Packet(keys[i], Marked(mark[i])));
  ASSERT_TRUE(WaitSamples(played, 1600));
  EXPECT_EQ(PlayedMarks(played), (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9}));
}

TEST_F(TalkDecoderTest, BrokenAndUndecodablePacketsAreDropped)
{
  ASSERT_EQ(Open(dec, Answer("AudioCodec=\"G711U\"")), 0);
  struct Case {
    const char* what;
    std::vector<unsigned char> packet;
    bool plays;
  } cases[] = {
      {"shorter than its header", std::vector<unsigned char>(19, 0x81), false},
      {"payload announced beyond what arrived", Packet(1, Marked(1, 4), 1, 5), false},
      {"stream type 0", Packet(2, Marked(2), 0), false},
      {"payload of 1,361 bytes", Packet(3, Marked(3, 1361)), false},
      {"payload of 1,360 bytes", Packet(4, Marked(4, 1360)), true},
      {"empty payload", Packet(5, {}), true},
  };
  for (const Case& c : cases)
    Feed(dec, c.packet);
  for (std::uint32_t key = 10; key < 20; ++key)
    Feed(dec, Packet(key, Marked(10)));
  ASSERT_TRUE(WaitSamples(played, 1360 + 1600));
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(PlayedMarks(played), (std::vector<int>{4, 10}));
  std::lock_guard<std::mutex> g(played.lock);
  EXPECT_EQ(played.samples.size(), 1360u + 1600u);
}

TEST_F(TalkDecoderTest, FormatsTheDecoderCannotPlayAreRefused)
{
  EXPECT_NE(Open(dec, Answer("Samplerate=\"0\"")), 0);
  EXPECT_NE(Open(dec, Answer("Channels=\"4096\"")), 0);
  EXPECT_NE(Open(dec, Answer("AudioCodec=\"AAC\" Samplerate=\"999999\"")), 0);
  int t, r, b, c;
  EXPECT_TRUE(dec.Settings(t, r, b, c));  // the decoder stays, silent
  Feed(dec, Packet(1, {0xFF}));
  EXPECT_EQ(played.opens, 0);
}

TEST_F(TalkDecoderTest, AacFramesArePlayed)
{
  const std::string file = ::testing::TempDir() + "talk_decoder_test.aac";
  const std::string cmd = "ffmpeg -hide_banner -loglevel error -y -f lavfi "
                          "-i sine=frequency=440:sample_rate=16000 -t 1 -ac 1 -c:a aac -f adts " +
                          file;
  ASSERT_EQ(std::system(cmd.c_str()), 0);
  std::ifstream in(file, std::ios::binary);
  std::vector<unsigned char> adts((std::istreambuf_iterator<char>(in)), {});
  std::remove(file.c_str());

  ASSERT_EQ(Open(dec, Answer("AudioCodec=\"MPEG4-AAC\" Samplerate=\"16000\"")), 0);
  size_t frames = 0;
  for (size_t at = 0; at + 7 <= adts.size();) {
    size_t len = ((adts[at + 3] & 3u) << 11) | (adts[at + 4] << 3) | (adts[at + 5] >> 5);
    ASSERT_GE(len, 7u);
    ASSERT_LE(at + len, adts.size());
    Feed(dec, Packet(static_cast<std::uint32_t>(frames), std::vector<unsigned char>(adts.begin() + at, adts.begin() + at + len), 2));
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

// A talk of 30 s (1,500 packets of 20 ms) leaves the log as it found it at
// the default level: its per-packet lines are debug lines.
TEST_F(TalkDecoderTest, ATalkWritesNoLinePerPacketAtTheDefaultLevel)
{
  char dir[] = "/tmp/qj_talk_log_XXXXXX";
  ASSERT_NE(::mkdtemp(dir), nullptr);
  const std::string path = std::string(dir) + "/clientlog.txt";
  const auto talk = [&](bool debug) {
    SetLogDebug(debug);
    EXPECT_EQ(OpenLog(path.c_str()), 0);
    EXPECT_EQ(Open(dec, Answer("AudioCodec=\"G711U\"")), 0);
    for (std::uint32_t key = 0; key < 1500; ++key)
      Feed(dec, Packet(key, Marked(static_cast<int>(key % 16))));
    dec.CloseNvrTalkDecoder(0);
    CloseLog();
    SetLogDebug(false);
    std::ifstream in(path);
    std::string log((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::filesystem::remove(path);
    size_t lines = 0;
    for (size_t at = log.find("pack_seq"); at != std::string::npos; at = log.find("pack_seq", at + 1))
      ++lines;
    return lines;
  };
  EXPECT_EQ(talk(false), 0u);
  EXPECT_EQ(talk(true), 1500u);  // the same talk with the debug lines asked for
  std::filesystem::remove_all(dir);
}
