#pragma once
// Recording remote configuration libraries: defines NC_* and CFG_QJ_*
// (link qj_fakes_remotecfg in place of the real libraries). CFG_QJ_Init
// hands out handles 1, 2, ...; Open() lists the handles not yet ended.

#include <vector>

#include "components/remotecfg/NvrConfig.h"
#include "components/remotecfg/RemoteConfig.h"
#include "fakes/CallLog.h"

namespace cfgfake {
fakes::CallLog& Log();
std::vector<int> Open();
bool NvrShown();
void Reset();
// While set, CFG_QJ_Init fails (returns -1) as for a window that cannot be made.
void FailInit(bool fail);
}  // namespace cfgfake
