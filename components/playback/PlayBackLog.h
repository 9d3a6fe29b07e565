#pragma once
// The playback player's log (see components/blocks/ComponentLog.h).

#include "components/blocks/ComponentLog.h"

namespace playback {

using complog::LogHook;
using complog::kLogError;
using complog::kLogInfo;
using complog::kLogWarning;

void SetLogHook(LogHook hook);
void Log(int level, const char* format, ...) __attribute__((format(printf, 2, 3)));

}  // namespace playback
