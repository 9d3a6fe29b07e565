#pragma once
// The codec names carried in the parameter blocks, in one place for every
// side that fills or reads them: the stream puller, the recorder, the record
// file reader and the render. A name that one side writes and another does
// not know loses that stream (a recording without sound), so every side
// parses names with these functions and writes only these texts.

#include <cstddef>
#include <cstring>

namespace media {

enum class VideoCodec { None, H264, Mpeg4 };
enum class AudioCodec { None, G711Mulaw, G711Alaw, Aac };

// Names written into VideoParams::codec / AudioParams::codec.
constexpr char kVideoNameH264[] = "H264";
constexpr char kVideoNameMpeg4[] = "MP4V";
constexpr char kAudioNameG711Mulaw[] = "G711";   // mu-law, what the devices send
constexpr char kAudioNameG711Alaw[] = "G711A";
constexpr char kAudioNameAac[] = "AAC";

// AAC frames travel as raw access units preceded by a 7-byte ADTS header
// (the audio block has no room for the AudioSpecificConfig); the recorder
// strips the header again before writing.
constexpr std::size_t kAdtsHeaderSize = 7;

inline const char* VideoCodecName(VideoCodec c) {
  switch (c) {
    case VideoCodec::H264: return kVideoNameH264;
    case VideoCodec::Mpeg4: return kVideoNameMpeg4;
    case VideoCodec::None: break;
  }
  return "";
}

inline const char* AudioCodecName(AudioCodec c) {
  switch (c) {
    case AudioCodec::G711Mulaw: return kAudioNameG711Mulaw;
    case AudioCodec::G711Alaw: return kAudioNameG711Alaw;
    case AudioCodec::Aac: return kAudioNameAac;
    case AudioCodec::None: break;
  }
  return "";
}

// field: a fixed text field that may lack its terminator.
inline VideoCodec VideoCodecFromName(const char* field, std::size_t size) {
  const std::size_t n = field ? strnlen(field, size) : 0;
  const auto is = [&](const char* name) { return n == std::strlen(name) && std::memcmp(field, name, n) == 0; };
  if (is(kVideoNameH264)) return VideoCodec::H264;
  // Older writers and devices name MPEG-4 Part 2 by its other common tags.
  if (is(kVideoNameMpeg4) || is("MPEG4") || is("XVID")) return VideoCodec::Mpeg4;
  return VideoCodec::None;
}

inline AudioCodec AudioCodecFromName(const char* field, std::size_t size) {
  const std::size_t n = field ? strnlen(field, size) : 0;
  const auto is = [&](const char* name) { return n == std::strlen(name) && std::memcmp(field, name, n) == 0; };
  if (is(kAudioNameG711Mulaw) || is("G711U")) return AudioCodec::G711Mulaw;
  if (is(kAudioNameG711Alaw)) return AudioCodec::G711Alaw;
  if (is(kAudioNameAac)) return AudioCodec::Aac;
  return AudioCodec::None;
}

template <std::size_t N>
inline VideoCodec VideoCodecFromName(const char (&field)[N]) {
  return VideoCodecFromName(field, N);
}
template <std::size_t N>
inline AudioCodec AudioCodecFromName(const char (&field)[N]) {
  return AudioCodecFromName(field, N);
}

}  // namespace media
