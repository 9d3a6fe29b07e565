/*
 * Writes and reads the 16-byte header in front of a frame's body. EncodeFrame wraps AppendFrame,
 * and ReadFrameHead checks what ParseFrameHead extracts. The offsets read must match the order of
 * the writes.
 */
#include "components/blocks/FrameHead.h"

#include "components/blocks/Wire.h"

namespace wire {

void AppendFrame(std::string& out, std::uint16_t magic, std::uint8_t version, std::uint8_t type, std::uint16_t word,
                 std::uint32_t seq, std::string_view body) {
  out.reserve(out.size() + kFrameHeadSize + body.size());
  PutBe(out, magic);
  PutBe(out, version);
  PutBe(out, type);
  PutBe(out, word);
  PutBe(out, std::uint16_t{0});  // reserved
  PutBe(out, seq);
  PutBe(out, static_cast<std::uint32_t>(body.size()));
  out.append(body);
}

std::string EncodeFrame(std::uint16_t magic, std::uint8_t version, std::uint8_t type, std::uint16_t word,
                        std::uint32_t seq, std::string_view body) {
  std::string s;
  AppendFrame(s, magic, version, type, word, seq, body);
  return s;
}

FrameHead ParseFrameHead(const char* h) {
  FrameHead f;
  f.magic = GetBe<std::uint16_t>(h);
  f.version = GetBe<std::uint8_t>(h + 2);
  f.type = GetBe<std::uint8_t>(h + 3);
  f.word = GetBe<std::uint16_t>(h + 4);
  // Bytes 6 and 7 hold the reserved word, which is not read, so seq starts at 8.
  f.seq = GetBe<std::uint32_t>(h + 8);
  f.length = GetBe<std::uint32_t>(h + 12);
  return f;
}

// The length is passed on as received, so the caller must bound it before relying on it.
std::optional<FrameHead> ReadFrameHead(const char* h, std::uint16_t magic, std::uint8_t version, std::string& error) {
  const FrameHead f = ParseFrameHead(h);
  if (f.magic != magic) {
    error = "bad magic";
    return std::nullopt;
  }
  if (f.version != version) {
    error = "unsupported version " + std::to_string(f.version);
    return std::nullopt;
  }
  return f;
}

}  // namespace wire
