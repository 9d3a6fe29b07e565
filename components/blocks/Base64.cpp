/*
 * Converts bytes to padded Base64 text and back. Encoding turns three bytes into four characters;
 * decoding collects six bits per character and emits a byte once eight are there. Strict mode
 * wants a length divisible by four and fails on blanks, while the other mode skips blanks and
 * accepts missing padding. A failed decode returns no partial output.
 */
#include "components/blocks/Base64.h"

#include <cstdint>

namespace base64 {

namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

int Sextet(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

bool Blank(char c) { return c == ' ' || c == '\r' || c == '\n' || c == '\t'; }

}  // namespace

std::string Encode(std::string_view in) {
  std::string out;
  // Rounds up to whole groups: 4 bytes give (4 + 2) / 3 * 4 = 8 characters.
  out.reserve((in.size() + 2) / 3 * 4);
  std::size_t i = 0;
  for (; i + 2 < in.size(); i += 3) {
    // Without the uint8_t casts a byte from 0x80 up could sign-extend and spoil its neighbours'
    // bits.
    const std::uint32_t v = static_cast<std::uint8_t>(in[i]) << 16 | static_cast<std::uint8_t>(in[i + 1]) << 8 |
                            static_cast<std::uint8_t>(in[i + 2]);
    out += kAlphabet[v >> 18];
    out += kAlphabet[(v >> 12) & 63];
    out += kAlphabet[(v >> 6) & 63];
    out += kAlphabet[v & 63];
  }
  // One or two bytes remain, filled with zero bits. A lone "A" (0x41) gives v = 0x410000, two
  // sextets of 16, and so "QQ==".
  if (i < in.size()) {
    std::uint32_t v = static_cast<std::uint32_t>(static_cast<std::uint8_t>(in[i])) << 16;
    if (i + 1 < in.size()) v |= static_cast<std::uint32_t>(static_cast<std::uint8_t>(in[i + 1])) << 8;
    out += kAlphabet[v >> 18];
    out += kAlphabet[(v >> 12) & 63];
    out += i + 1 < in.size() ? kAlphabet[(v >> 6) & 63] : '=';
    out += '=';
  }
  return out;
}

std::optional<std::string> Decode(std::string_view text, Mode mode) {
  const bool strict = mode == Mode::kStrict;
  if (strict && text.size() % 4 != 0) return std::nullopt;
  std::string out;
  out.reserve(text.size() / 4 * 3);
  std::uint32_t acc = 0;
  int bits = 0, pad = 0;
  std::size_t group = 0;
  for (char c : text) {
    if (!strict && Blank(c)) continue;
    if (c == '=') {
      ++pad;
      ++group;
      continue;
    }
    if (pad) return std::nullopt;  // data after padding
    const int v = Sextet(c);
    if (v < 0) return std::nullopt;
    // At most 12 bits are pending here, so the 24-bit mask drops only bits already emitted.
    acc = (acc << 6 | static_cast<std::uint32_t>(v)) & 0xFFFFFF;
    bits += 6;
    ++group;
    if (bits >= 8) {
      bits -= 8;
      out.push_back(static_cast<char>((acc >> bits) & 0xFF));
    }
  }
  if (pad > 2) return std::nullopt;
  // A group of one character cannot carry a byte.
  if (group % 4 == 1) return std::nullopt;
  return out;
}

}  // namespace base64
