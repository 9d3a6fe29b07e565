// What a device or the platform may feed a player: a description (Base64
// text, codec data included) and frames of any size, time and key flag,
// through the player's queue checks and its decoders. The first byte picks
// the codecs and whether the description comes from the input.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "components/blocks/MediaCodecs.h"
#include "components/playback/FedInput.h"
#include "components/playback/MediaDecoder.h"
#include "components/playback/MediaParams.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  const std::uint8_t mode = data[0];
  data += 1;
  size -= 1;
  playback::MediaDecoder decoder;
  std::string reason;
  media::VideoParams v;
  media::Clear(v);
  media::SetText(v.codec, (mode & 1) ? media::kVideoNameMpeg4 : media::kVideoNameH264);
  v.width = 352;
  v.height = 288;
  if (mode & 0x80) {
    // A description text from the input, up to its first NUL.
    const std::size_t n = strnlen(reinterpret_cast<const char*>(data), std::min<std::size_t>(size, 2048));
    const std::string text(reinterpret_cast<const char*>(data), n);
    media::VideoParams parsed;
    if (playback::ParseVideoParams(text.c_str(), parsed, reason)) v = parsed;
    data += std::min(size, n + 1);
    size -= std::min(size, n + 1);
  }
  decoder.OpenVideo(v, reason);
  media::AudioParams a;
  media::Clear(a);
  static const char* const kAudio[] = {media::kAudioNameG711Mulaw, media::kAudioNameG711Alaw, media::kAudioNameAac};
  media::SetText(a.codec, kAudio[(mode >> 1) % 3]);
  a.sampleRate = (mode & 8) ? 16000 : 8000;
  a.channels = 1;
  decoder.OpenAudio(a, reason);

  playback::FedInput fed;
  fed.SetOpen(true);
  // Frames: 2 bytes length, 1 byte flags (key, audio, info length short),
  // 2 bytes time step, then the data.
  double t = 0;
  std::vector<std::uint8_t> pcm;
  while (size >= 5) {
    const std::size_t len = std::size_t(data[0]) | std::size_t(data[1]) << 8;
    const std::uint8_t flags = data[2];
    const int step = int(std::int16_t(std::uint16_t(data[3] | data[4] << 8)));
    data += 5;
    size -= 5;
    const std::size_t take = std::min(len, size);
    t += step;
    media::FrameInfo fi;
    media::Clear(fi);
    fi.keyFrame = flags & 1;
    fi.timeMs = t;
    fed.Push(!(flags & 2), data, int(take), reinterpret_cast<const std::uint8_t*>(&fi), (flags & 4) ? 8 : 16);
    data += take;
    size -= take;
    playback::FedFrame f;
    while (fed.Pop(f)) {
      if (f.video) {
        decoder.DecodeVideo(f.data.data(), f.data.size(), f.key, f.timeMs, [](AVFrame*, double) {});
      } else {
        pcm.clear();
        decoder.DecodeAudio(f.data.data(), f.data.size(), pcm);
      }
    }
  }
  decoder.DrainVideo([](AVFrame*, double) {});
  const playback::FedCounts c = fed.Counts();
  if (c.queued > 1 << 20) __builtin_trap();
  return 0;
}
