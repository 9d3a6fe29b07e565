// The record file reader lives with the recorder's writer, so that the
// playback player (a component) can read the files too.
#pragma once
#include "components/recorder/AviRecordReader.h"
