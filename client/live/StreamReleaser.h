// Deletes pulled streams off the UI thread. Deleting a stream joins its
// thread (seconds when the peer hangs), so a record that goes hands its
// stream ids here and its stream objects are freed at once; the worker asks
// the stream puller to delete them one after another.
//
// The worker uses the puller: it is stopped (StopStreamReleaser) before the
// puller is deleted, and a worker that does not stop in time keeps the
// puller alive.
#pragma once

#include "platform/WinTypes.h"

class IStreamPull;

// Queues one stream for deletion on pull (the worker starts with the first).
void ReleaseStreamLater(IStreamPull* pull, int streamId);
// Ends the worker, waiting at most boundMs; streams still queued are left to
// the puller's StopAll. True when no worker runs any more.
bool StopStreamReleaser(DWORD boundMs);
// Streams queued or being deleted right now (tests).
int StreamsAwaitingRelease();
