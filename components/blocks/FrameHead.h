#pragma once
// The 16-byte frame header that the device protocol and the cascade
// protocol share (network byte order): magic u16, version u8, type u8, a
// u16 of the protocol's own (the device protocol's channel; 0 elsewhere),
// reserved u16 = 0, sequence u32, body length u32.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace wire {

struct FrameHead {
  std::uint16_t magic = 0;
  std::uint8_t version = 0;
  std::uint8_t type = 0;
  std::uint16_t word = 0;
  std::uint32_t seq = 0;
  std::uint32_t length = 0;
};
constexpr std::size_t kFrameHeadSize = 16;

// The header (with the body's length) followed by the body.
std::string EncodeFrame(std::uint16_t magic, std::uint8_t version, std::uint8_t type, std::uint16_t word,
                        std::uint32_t seq, std::string_view body);
// The same, appended to out (a connection's queue of bytes to send).
void AppendFrame(std::string& out, std::uint16_t magic, std::uint8_t version, std::uint8_t type, std::uint16_t word,
                 std::uint32_t seq, std::string_view body);
// The fields of a header of kFrameHeadSize bytes, as they stand.
FrameHead ParseFrameHead(const char* header);
// The same, checked: nullopt, with why, for another magic or version.
std::optional<FrameHead> ReadFrameHead(const char* header, std::uint16_t magic, std::uint8_t version,
                                       std::string& error);

}  // namespace wire
