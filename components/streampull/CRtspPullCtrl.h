#pragma once
// The client's driver of the stream puller is the interface itself: the
// calls keep their names, and g_pRtspPullCtrl points at the real puller or a
// test's fake.
#include "components/streampull/IStreamPull.h"

using CRtspPullCtrl = IStreamPull;
