/*
 * Formats a printf-style line on the stack, cut at 1023 characters, before handing it on.
 */
#include "components/render/RenderLog.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>

namespace render {

namespace {
std::atomic<LogHook> g_hook{nullptr};
}

void SetLogHook(LogHook hook) { g_hook.store(hook); }

void Log(int level, const char* format, ...) {
  char text[1024];
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  // Loaded once, so the pointer tested is the one called even if SetLogHook swaps it meanwhile.
  if (LogHook hook = g_hook.load()) {
    hook(level, text);
  } else {
    std::fprintf(stderr, "[render %d] %s\n", level, text);
  }
}

}  // namespace render
