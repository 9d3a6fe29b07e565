// User passwords are kept only as 32 upper-case hexadecimal MD5 characters.
#pragma once

#include <cstddef>

// True when the text has the stored form of a password digest.
bool IsPasswordDigest(const char* text);

// Stores the digest of a password a person typed. A typed text is always
// hashed, whatever its length: a 32-character entry is not taken as a digest.
void SetTypedPassword(char* field, std::size_t width, const char* typed);
template <std::size_t N>
void SetTypedPassword(char (&field)[N], const char* typed) {
  static_assert(N >= 33);
  SetTypedPassword(field, N, typed);
}
