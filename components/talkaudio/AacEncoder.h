#pragma once
// The AAC side of a broadcast: the microphone's 8 kHz mono samples (as the
// talk source hands them, µ-law coded) raised to the broadcast's rate and
// channel count, coded by libavcodec's AAC-LC encoder and framed as ADTS, one
// frame per audio packet. Not thread-safe: the I/O thread owns it.

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "components/devctrl/TalkAudio.h"

namespace talkaudio {

class AacEncoder final : public devctrl::ITalkEncoder {
 public:
  ~AacEncoder() override;
  // sampleRate: 8000, 16000 or 48000; channels 1 or 2. nullptr when the
  // format is outside those or the encoder cannot be opened.
  static std::unique_ptr<AacEncoder> Create(int sampleRate, int channels);

  // Takes more µ-law bytes; returns the ADTS frames completed by them.
  std::vector<std::string> Encode(std::string_view muLaw) override;

 private:
  struct Impl;
  explicit AacEncoder(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace talkaudio
