/*
 * Measures the text with one vsnprintf pass, then prints it into a string of that size.
 */
#include "components/blocks/TextFormat.h"

#include <cstdarg>
#include <cstdio>

namespace textfmt {

std::string Format(const char* format, ...) {
  va_list ap;
  va_start(ap, format);
  va_list again;
  // The measuring pass uses up ap, so the printing pass needs its own copy.
  va_copy(again, ap);
  const int n = std::vsnprintf(nullptr, 0, format, ap);
  va_end(ap);
  std::string out;
  if (n > 0) {
    out.resize(static_cast<std::size_t>(n) + 1);
    std::vsnprintf(out.data(), out.size(), format, again);
    out.resize(static_cast<std::size_t>(n));
  }
  va_end(again);
  return out;
}

}  // namespace textfmt
