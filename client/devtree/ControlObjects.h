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
// Registers a record on the device-control driver (AddDeviceEx for
// VisitMod 2, else AddDevice) with its time synchronisation; returns the id
// for AuxPtzId, 0 while no driver exists.
int RegisterChannel(const DEV_INFO& dev);
// Every path that erases a channel record calls this first: stops and frees
// both stream objects and unregisters the channel from the device control.
// Never waits on a stream: the pulled streams are deleted by a worker.
void ReleaseChannelObjects(DEV_INFO& dev);
// At exit: every device off the device control, which is then deleted (its
// I/O thread ends) and forgotten by every record.
void ReleaseDeviceControl();
// The close of the main window: detaches and releases the device-control
// driver and its sink, stops every stream, frees every record's stream
// objects and then the stream-pull driver, in this order. Waits at most
// boundMs for the worker that deletes streams (and each stream's stop is
// bounded by the puller); false when something had to be kept running.
bool ReleaseControlObjects(DWORD boundMs);
