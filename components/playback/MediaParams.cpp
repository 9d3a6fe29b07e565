#include "components/playback/MediaParams.h"

#include <cstring>

#include "components/blocks/MediaCodecs.h"

namespace playback {

namespace {

int Sextet(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

// The longest text taken: a block is 536 bytes, its Base64 about 720.
constexpr std::size_t kMaxText = 64 * 1024;

bool DecodeBlock(const char* base64, std::size_t want, std::string& bytes, std::string& reason) {
  if (!base64) {
    reason = "no description text";
    return false;
  }
  const std::size_t len = strnlen(base64, kMaxText + 1);
  if (len > kMaxText) {
    reason = "description text too long";
    return false;
  }
  if (!DecodeBase64(base64, len, bytes)) {
    reason = "description is not Base64 text";
    return false;
  }
  if (bytes.size() < want) {
    reason = "description block too short (" + std::to_string(bytes.size()) + " of " + std::to_string(want) + " bytes)";
    return false;
  }
  return true;
}

}  // namespace

bool DecodeBase64(const char* text, std::size_t len, std::string& out) {
  out.clear();
  unsigned acc = 0;
  int bits = 0, pad = 0, group = 0;
  for (std::size_t i = 0; i < len; ++i) {
    const char c = text[i];
    if (c == ' ' || c == '\r' || c == '\n' || c == '\t') continue;
    if (c == '=') {
      ++pad;
      ++group;
      continue;
    }
    if (pad) return false;  // data after padding
    const int v = Sextet(c);
    if (v < 0) return false;
    acc = (acc << 6) | unsigned(v);
    bits += 6;
    ++group;
    if (bits >= 8) {
      bits -= 8;
      out.push_back(char((acc >> bits) & 0xFF));
    }
  }
  if (pad > 2) return false;
  // A group of one character cannot carry a byte.
  return group % 4 != 1;
}

bool ParseVideoParams(const char* base64, media::VideoParams& out, std::string& reason) {
  std::string bytes;
  if (!DecodeBlock(base64, sizeof out, bytes, reason)) return false;
  std::memcpy(&out, bytes.data(), sizeof out);
  if (media::VideoCodecFromName(out.codec) == media::VideoCodec::None) {
    reason = "unknown video codec \"" + std::string(out.codec, strnlen(out.codec, 32)) + "\"";
    return false;
  }
  if (out.width < 0 || out.height < 0 || out.width > 8192 || out.height > 8192) {
    reason = "video size out of range";
    return false;
  }
  if (out.codecDataLen < 0 || out.codecDataLen > int(sizeof out.codecData)) {
    reason = "codec data length out of range";
    return false;
  }
  return true;
}

bool ParseAudioParams(const char* base64, media::AudioParams& out, std::string& reason) {
  std::string bytes;
  if (!DecodeBlock(base64, sizeof out, bytes, reason)) return false;
  std::memcpy(&out, bytes.data(), sizeof out);
  if (media::AudioCodecFromName(out.codec) == media::AudioCodec::None) {
    reason = "unknown audio codec \"" + std::string(out.codec, strnlen(out.codec, 32)) + "\"";
    return false;
  }
  if (out.sampleRate <= 0 || out.sampleRate > 192000 || out.channels <= 0 || out.channels > 8) {
    reason = "audio rate or channels out of range";
    return false;
  }
  return true;
}

}  // namespace playback
