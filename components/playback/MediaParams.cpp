/*
 * Turns description text into a media block and checks it before use. Both parsers get the bytes
 * from DecodeBlock, copy them over the block, then check the codec name and the numbers, stopping
 * at the first failure with a reason. The block is overwritten before those checks, so a caller
 * may rely on out only when the result is true.
 */
#include "components/playback/MediaParams.h"

#include <cstring>

#include "components/blocks/Base64.h"
#include "components/blocks/FixedText.h"
#include "components/blocks/MediaCodecs.h"

namespace playback {

namespace {

// The longest text taken: a block is 536 bytes, its Base64 about 720.
constexpr std::size_t kMaxText = 64 * 1024;

// A result longer than want is accepted; the callers copy just the size of their block and ignore
// the rest.
bool DecodeBlock(const char* base64, std::size_t want, std::string& bytes, std::string& reason) {
  if (!base64) {
    reason = "no description text";
    return false;
  }
  // Looking one character past the limit separates a text of exactly 65536 characters, which is
  // taken, from a longer one, without walking the whole string.
  const std::size_t len = strnlen(base64, kMaxText + 1);
  if (len > kMaxText) {
    reason = "description text too long";
    return false;
  }
  std::optional<std::string> decoded = base64::Decode(std::string_view(base64, len), base64::Mode::kLenient);
  if (!decoded) {
    reason = "description is not Base64 text";
    return false;
  }
  bytes = std::move(*decoded);
  if (bytes.size() < want) {
    reason = "description block too short (" + std::to_string(bytes.size()) + " of " + std::to_string(want) + " bytes)";
    return false;
  }
  return true;
}

}  // namespace

bool ParseVideoParams(const char* base64, media::VideoParams& out, std::string& reason) {
  std::string bytes;
  if (!DecodeBlock(base64, sizeof out, bytes, reason)) return false;
  std::memcpy(&out, bytes.data(), sizeof out);
  if (media::VideoCodecFromName(out.codec) == media::VideoCodec::None) {
    reason = "unknown video codec \"" + fixedtext::Text(out.codec, 32) + "\"";
    return false;
  }
  if (out.width < 0 || out.height < 0 || out.width > 8192 || out.height > 8192) {
    reason = "video size out of range";
    return false;
  }
  // This bounds the length to the array, so code that reads codecData by it stays inside the
  // block.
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
    reason = "unknown audio codec \"" + fixedtext::Text(out.codec, 32) + "\"";
    return false;
  }
  // Zero is refused here, unlike the video size above, so an accepted block has a rate and channel
  // count that can be divided by.
  if (out.sampleRate <= 0 || out.sampleRate > 192000 || out.channels <= 0 || out.channels > 8) {
    reason = "audio rate or channels out of range";
    return false;
  }
  return true;
}

}  // namespace playback
