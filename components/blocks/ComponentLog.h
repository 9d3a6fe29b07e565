#pragma once
// A component's log: its lines go to a hook the client sets (the client's
// log file); without one they go to stderr. Components do not include client
// headers, so this is the only way their lines reach the client's log.

#include <atomic>
#include <cstdarg>

namespace complog {

// level: the client's levels (6 information, 3 warning, -2 error).
using LogHook = void (*)(int level, const char* text);

constexpr int kLogInfo = 6;
constexpr int kLogWarning = 3;
constexpr int kLogError = -2;

class Channel {
 public:
  explicit Channel(const char* tag) : tag_(tag) {}
  void SetHook(LogHook hook) { hook_.store(hook); }
  void Write(int level, const char* format, va_list args) __attribute__((format(printf, 3, 0)));

 private:
  const char* tag_;
  std::atomic<LogHook> hook_{nullptr};
};

}  // namespace complog
