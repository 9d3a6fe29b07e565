/*
 * Exact, case-sensitive tests on a stream text that accept null and return a literal or the
 * caller's own pointer, allocating nothing.
 */
#include "app/StreamText.h"

#include <cstring>

bool IsSubStreamText(const char* text) { return text && std::strcmp(text, "cif") == 0; }

const char* StreamSuffix(const char* text) { return IsSubStreamText(text) ? "cif" : ""; }

const char* VideoServerStreamText(const char* text) {
  if (!text || !*text) return "";
  for (const char* p = text; *p; ++p)
    if (*p < '0' || *p > '9') return "";
  return text;
}
