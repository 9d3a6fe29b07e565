#pragma once
// The client's talk and broadcast audio part: the default microphone and
// libavcodec's AAC encoder, handed to the device control (see
// components/devctrl/TalkAudio.h).

#include <memory>

#include "components/devctrl/TalkAudio.h"

namespace talkaudio {

std::unique_ptr<devctrl::ITalkAudio> CreateTalkAudio();

}  // namespace talkaudio
