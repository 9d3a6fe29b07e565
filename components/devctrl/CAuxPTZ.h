#pragma once
// The client's device-control driver is the interface itself; g_pAuxPTZ
// points at the real control or a test's fake.
#include "components/devctrl/IDeviceControl.h"

using CAuxPTZ = IDeviceControl;
