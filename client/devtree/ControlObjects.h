// The one device-control driver, its event sink and the one stream-pull
// driver, and the stream objects every channel record owns.
#pragma once

#include "app/ConfigRecords.h"
#include "components/devctrl/CAuxPTZ.h"
#include "components/streampull/CRtspPullCtrl.h"

extern CAuxPTZ* g_pAuxPTZ;
extern CAuxPTZEvents* g_pAuxPTZEvents;
extern CRtspPullCtrl* g_pRtspPullCtrl;

// Gives a record its two stream objects (advised on the pull driver) and the
// device-control pointers.
void GiveStreamObjects(DEV_INFO& dev);
// Every path that erases a channel record calls this first: stops and frees
// both stream objects and unregisters the channel from the device control.
void ReleaseChannelObjects(DEV_INFO& dev);
// At exit: every device off the device control, which is then deleted (its
// I/O thread ends) and forgotten by every record.
void ReleaseDeviceControl();
