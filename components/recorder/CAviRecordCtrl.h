#pragma once
// The client's recorder driver is the interface itself (see IRecorder.h).
#include "components/recorder/IRecorder.h"

using CAviRecordCtrl = IRecorder;
