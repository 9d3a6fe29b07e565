#pragma once
// The talk and broadcast microphone: the default audio input through Qt
// Multimedia, recorded at 8 kHz mono and kept as µ-law; silent when the
// machine has no input that records that format.

#include <memory>

#include "components/devctrl/TalkSource.h"

namespace talkaudio {

std::unique_ptr<devctrl::ITalkSource> CreateMicrophoneSource();

}  // namespace talkaudio
