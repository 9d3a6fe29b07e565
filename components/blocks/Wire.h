#pragma once
// Integers in a byte string, in network (big-endian) or little-endian
// order, hexadecimal text, and random hexadecimal text for nonces and ids:
// what every protocol of ours writes and reads the same way.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>

namespace wire {

template <class T>
concept WireInt = std::is_integral_v<T> && !std::is_same_v<T, bool>;

// Appends v in big-endian order (network byte order).
template <WireInt T>
void PutBe(std::string& s, T v) {
  using U = std::make_unsigned_t<T>;
  for (int shift = 8 * (int(sizeof(T)) - 1); shift >= 0; shift -= 8)
    s.push_back(static_cast<char>(static_cast<U>(v) >> shift & 0xFF));
}

// Appends v in little-endian order.
template <WireInt T>
void PutLe(std::string& s, T v) {
  using U = std::make_unsigned_t<T>;
  for (std::size_t i = 0; i < sizeof(T); ++i) s.push_back(static_cast<char>(static_cast<U>(v) >> (8 * i) & 0xFF));
}

// Writes v in little-endian order into the sizeof(T) bytes at at, for a header laid
// out in place.
template <WireInt T>
void StoreLe(void* at, T v) {
  using U = std::make_unsigned_t<T>;
  auto* p = static_cast<unsigned char*>(at);
  for (std::size_t i = 0; i < sizeof(T); ++i) p[i] = static_cast<unsigned char>(static_cast<U>(v) >> (8 * i) & 0xFF);
}

// Reads the sizeof(T) bytes at at; the caller has checked that they are there.
template <WireInt T>
T GetBe(const void* at) {
  const auto* p = static_cast<const unsigned char*>(at);
  std::make_unsigned_t<T> v = 0;
  for (std::size_t i = 0; i < sizeof(T); ++i) v = static_cast<decltype(v)>(v << 8 | p[i]);
  return static_cast<T>(v);
}

template <WireInt T>
T GetLe(const void* at) {
  const auto* p = static_cast<const unsigned char*>(at);
  std::make_unsigned_t<T> v = 0;
  for (std::size_t i = sizeof(T); i-- > 0;) v = static_cast<decltype(v)>(v << 8 | p[i]);
  return static_cast<T>(v);
}

enum class HexCase { kLower, kUpper };

// Two hexadecimal digits a byte.
std::string Hex(const void* data, std::size_t len, HexCase letters = HexCase::kLower);
inline std::string Hex(std::string_view bytes, HexCase letters = HexCase::kLower) {
  return Hex(bytes.data(), bytes.size(), letters);
}
// The bytes of hexadecimal text (either case); nullopt for an odd length or
// a character that is no hexadecimal digit.
std::optional<std::string> FromHex(std::string_view text);

// Every byte but the unreserved ones (letters, digits, "-._~") as %XX, for a
// URL's parts and form values.
std::string PercentEncode(std::string_view text);

// Fills len bytes from a cryptographic random source; false when it fails.
using RandomSource = bool (*)(unsigned char* out, std::size_t len);
// The system's source (OpenSSL's generator).
bool SystemRandom(unsigned char* out, std::size_t len);
// Puts another source in place for the whole process (a test's failing
// one); returns the one it replaces.
RandomSource SetRandomSource(RandomSource source);

// bytes random bytes as 2 * bytes lower-case hexadecimal digits. nullopt when
// the random source fails: the caller refuses what needed the value, since a
// fixed or empty stand-in (a nonce, an id) could be guessed or replayed.
std::optional<std::string> RandomHex(std::size_t bytes);

}  // namespace wire
