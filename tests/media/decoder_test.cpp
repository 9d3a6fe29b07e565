// The media layer's decoder: what it opens and refuses, and the AAC
// configuration it gives a decoder whose block carries none.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "components/media/Decoder.h"

namespace {

using media::AudioCodec;
using media::Decoder;

// Each row is opened on a fresh decoder, so no case inherits state from the one before. The
// refused rows change one value at a time: an unknown codec name, a rate of 0 or 192001, a channel
// count of 0 or 9.
TEST(MediaDecoder, OpensWhatTheBlocksNameAndRefusesTheRest) {
  struct Case {
    const char* codec;
    int rate, channels;
    Decoder::Open want;
  } const cases[] = {
      {"G711", 8000, 1, Decoder::Open::Ok},          {"G711U", 8000, 1, Decoder::Open::Ok},
      {"G711A", 8000, 2, Decoder::Open::Ok},         {"AAC", 16000, 2, Decoder::Open::Ok},
      {"AAC", 44100, 1, Decoder::Open::Ok},          {"MP3", 8000, 1, Decoder::Open::Unsupported},
      {"G711", 0, 1, Decoder::Open::Unsupported},    {"G711", 192001, 1, Decoder::Open::Unsupported},
      {"G711", 8000, 0, Decoder::Open::Unsupported}, {"AAC", 16000, 9, Decoder::Open::Unsupported},
  };
  for (const Case& c : cases) {
    media::AudioParams p;
    media::Clear(p);
    media::SetText(p.codec, c.codec);
    p.sampleRate = c.rate;
    p.channels = c.channels;
    Decoder d;
    std::string reason;
    EXPECT_EQ(d.OpenAudio(p, reason), c.want) << c.codec << " " << c.rate << " " << c.channels << ": " << reason;
    // The open state has to agree with the result, so a refused open leaves the decoder closed.
    EXPECT_EQ(d.IsOpen(), c.want == Decoder::Open::Ok) << c.codec;
    if (c.want != Decoder::Open::Ok) {
      // The refusal text must name the codec that was asked for.
      EXPECT_NE(reason.find(c.codec), std::string::npos) << reason;
    }
  }
  // H265 is the one name here that must be refused.
  for (const char* name : {"H264", "MP4V", "MPEG4", "XVID", "H265"}) {
    media::VideoParams v;
    media::Clear(v);
    media::SetText(v.codec, name);
    Decoder d;
    std::string reason;
    const bool known = std::string(name) != "H265";
    EXPECT_EQ(d.OpenVideo(v, reason) == Decoder::Open::Ok, known) << name << ": " << reason;
  }
}

TEST(MediaDecoder, AacConfigurationOfRateAndChannels) {
  std::uint8_t asc[2];
  ASSERT_TRUE(media::AacConfig(16000, 1, asc));
  // The bits run: five for the object type, four for the rate index, four for the channels, three
  // zeros. Type 2, index 8 and one channel give 00010 1000 0001 000, which is 0x14 0x08.
  EXPECT_EQ(asc[0], 0x14);  // LC, index 8 (16 kHz)
  EXPECT_EQ(asc[1], 0x08);  // one channel
  ASSERT_TRUE(media::AacConfig(48000, 2, asc));
  // 48 kHz is index 3, so its low bit opens the second byte: 00010 0011 0010 000 is 0x11 0x90.
  EXPECT_EQ(asc[0], 0x11);
  EXPECT_EQ(asc[1], 0x90);
  // 12345 Hz has no index in the AAC rate table.
  EXPECT_FALSE(media::AacConfig(12345, 1, asc));
  EXPECT_FALSE(media::AacConfig(16000, 8, asc));
}

TEST(MediaDecoder, G711GivesOneSamplePerByte) {
  Decoder d;
  std::string reason;
  ASSERT_EQ(d.OpenAudio(AudioCodec::G711Mulaw, 8000, 1, reason), Decoder::Open::Ok) << reason;
  // 0xFF is zero level in mu-law. The 160 bytes become 160 samples of 16 bits, hence the 320 bytes
  // expected below.
  const std::vector<std::uint8_t> silence(160, 0xFF);
  std::vector<std::uint8_t> pcm;
  ASSERT_TRUE(d.DecodeAudio(silence.data(), silence.size(), pcm));
  EXPECT_EQ(pcm.size(), 320u);
  EXPECT_EQ(d.PcmChannels(), 1);
  EXPECT_FALSE(d.DecodeAudio(nullptr, 0, pcm)) << "an empty frame is refused, not taken as the end";
}

}  // namespace
