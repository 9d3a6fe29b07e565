/*
 * Turns bytes into hexadecimal or percent-encoded text, reads hexadecimal back, and draws random
 * hexadecimal text. RandomHex fills a buffer through the process-wide g_source and passes it to
 * Hex. The source is atomic, so it can be swapped while other threads draw.
 */
#include "components/blocks/Wire.h"

#include <openssl/rand.h>

#include <atomic>
#include <climits>
#include <vector>

namespace wire {

namespace {

std::atomic<RandomSource> g_source{&SystemRandom};

int Digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

std::string PercentEncode(std::string_view text) {
  static const char hex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size());
  // Unsigned, so a byte from 0x80 up shifts to an index of 8 to 15, not a negative one.
  for (unsigned char c : text) {
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
        c == '_' || c == '~') {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += hex[c >> 4];
      out += hex[c & 15];
    }
  }
  return out;
}

std::string Hex(const void* data, std::size_t len, HexCase letters) {
  const char* digits = letters == HexCase::kUpper ? "0123456789ABCDEF" : "0123456789abcdef";
  const auto* p = static_cast<const unsigned char*>(data);
  std::string out;
  out.reserve(len * 2);
  for (std::size_t i = 0; i < len; ++i) {
    out.push_back(digits[p[i] >> 4]);
    out.push_back(digits[p[i] & 15]);
  }
  return out;
}

std::optional<std::string> FromHex(std::string_view text) {
  if (text.size() % 2) return std::nullopt;
  std::string out;
  out.reserve(text.size() / 2);
  for (std::size_t i = 0; i < text.size(); i += 2) {
    const int hi = Digit(text[i]), lo = Digit(text[i + 1]);
    if (hi < 0 || lo < 0) return std::nullopt;
    // "4f" gives 4 << 4 | 15, the byte 0x4F.
    out.push_back(static_cast<char>(hi << 4 | lo));
  }
  return out;
}

bool SystemRandom(unsigned char* out, std::size_t len) {
  // RAND_bytes takes an int length, so a longer request is refused before the cast.
  return len <= INT_MAX && RAND_bytes(out, static_cast<int>(len)) == 1;
}

// Null puts SystemRandom back, so g_source never holds null and RandomHex can call it untested.
RandomSource SetRandomSource(RandomSource source) { return g_source.exchange(source ? source : &SystemRandom); }

std::optional<std::string> RandomHex(std::size_t bytes) {
  std::vector<unsigned char> raw(bytes);
  if (!g_source.load()(raw.data(), raw.size())) return std::nullopt;
  return Hex(raw.data(), raw.size());
}

}  // namespace wire
