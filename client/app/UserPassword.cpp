/*
 * Hashes typed passwords into fixed-width fields and recognises text already in that form.
 */
#include "app/UserPassword.h"

#include "app/StrFunc.h"

#include <cstring>

bool IsPasswordDigest(const char* text) {
  if (!text || std::strlen(text) != 32) return false;
  for (const char* p = text; *p; ++p)
    if (!((*p >= '0' && *p <= '9') || (*p >= 'A' && *p <= 'F'))) return false;
  return true;
}

void SetTypedPassword(char* field, std::size_t width, const char* typed) {
  char digest[33];
  Md5HexUpper(typed ? typed : "", digest);
  // Clearing the full width also terminates the 32 copied characters.
  std::memset(field, 0, width);
  std::memcpy(field, digest, 32);
}
