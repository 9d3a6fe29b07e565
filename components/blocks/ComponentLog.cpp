/*
 * Cuts each line to 1,023 characters, then hands it to the hook or stderr.
 */
#include "components/blocks/ComponentLog.h"

#include <cstdio>

namespace complog {

void Channel::Write(int level, const char* format, va_list args) {
  char text[1024];
  std::vsnprintf(text, sizeof text, format, args);
  // Loaded once, so the pointer tested is the pointer called.
  if (LogHook hook = hook_.load()) {
    hook(level, text);
  } else {
    std::fprintf(stderr, "[%s %d] %s\n", tag_, level, text);
  }
}

}  // namespace complog
