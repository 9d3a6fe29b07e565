#pragma once
// The render's log lines go to a hook the client sets (its log file); without
// one they go to stderr. Components do not include client headers.

namespace render {

// level: the client's levels (6 information, 3 warning, -2 error).
using LogHook = void (*)(int level, const char* text);
void SetLogHook(LogHook hook);

void Log(int level, const char* format, ...) __attribute__((format(printf, 2, 3)));

constexpr int kLogInfo = 6;
constexpr int kLogWarning = 3;
constexpr int kLogError = -2;

}  // namespace render
