/*
 * Passes the player's log lines and the log hook to one channel named "playback", held in this
 * file.
 */
#include "components/playback/PlayBackLog.h"

namespace playback {

namespace {
complog::Channel g_log("playback");
}

void SetLogHook(LogHook hook) { g_log.SetHook(hook); }

void Log(int level, const char* format, ...) {
  va_list args;
  va_start(args, format);
  g_log.Write(level, format, args);
  va_end(args);
}

}  // namespace playback
