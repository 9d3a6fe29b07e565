#pragma once
// The client's playback pane is the interface itself (see IPlayBack.h).
#include "components/playback/IPlayBack.h"

using CPlayBackAtl = IPlayBack;
