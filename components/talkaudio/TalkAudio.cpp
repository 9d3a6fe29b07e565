/*
 * Bundles the microphone source and the AAC encoder behind one factory object, so the device
 * control gets both through its own interfaces; an encoder request for an unsupported format gives
 * nullptr.
 */
#include "components/talkaudio/TalkAudio.h"

#include "components/talkaudio/AacEncoder.h"
#include "components/talkaudio/MicrophoneSource.h"

namespace talkaudio {

namespace {

class TalkAudio final : public devctrl::ITalkAudio {
 public:
  std::unique_ptr<devctrl::ITalkSource> CreateSource() override { return CreateMicrophoneSource(); }
  std::unique_ptr<devctrl::ITalkEncoder> CreateAacEncoder(int sampleRate, int channels) override {
    return AacEncoder::Create(sampleRate, channels);
  }
};

}  // namespace

std::unique_ptr<devctrl::ITalkAudio> CreateTalkAudio() { return std::make_unique<TalkAudio>(); }

}  // namespace talkaudio
