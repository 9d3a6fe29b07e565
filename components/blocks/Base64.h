#pragma once
// Standard Base64 (RFC 4648 alphabet, '=' padding, no line breaks).

#include <optional>
#include <string>
#include <string_view>

namespace base64 {

std::string Encode(std::string_view bytes);
inline std::string Encode(const void* data, std::size_t len) {
  return Encode(std::string_view(static_cast<const char*>(data), len));
}

enum class Mode {
  kStrict,   // groups of four, padded; nothing else
  kLenient,  // padding optional, blanks and line breaks skipped
};
// The bytes of text; nullopt on any other character, data after the
// padding, more than two pad characters, or a group cut after one character
// (and, strictly, a blank or a length that is no multiple of four).
std::optional<std::string> Decode(std::string_view text, Mode mode = Mode::kStrict);

}  // namespace base64
