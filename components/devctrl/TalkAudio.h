#pragma once
// The audio part of talk and broadcast: where the operator's voice comes
// from and how a broadcast is coded as AAC. The device control only moves
// the bytes; the part that records and codes them (Qt Multimedia, libavcodec)
// lives in components/talkaudio and is handed in by whoever makes the
// control.

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "components/blocks/FactoryHook.h"
#include "components/devctrl/TalkSource.h"

namespace devctrl {

// Codes the talk source's sound for a broadcast. Not thread-safe: the
// control's I/O thread owns it.
class ITalkEncoder {
 public:
  virtual ~ITalkEncoder() = default;
  // Takes more µ-law bytes (8 kHz mono, as the source hands them); returns
  // the frames completed by them, each one audio packet's payload.
  virtual std::vector<std::string> Encode(std::string_view muLaw) = 0;
};

class ITalkAudio {
 public:
  virtual ~ITalkAudio() = default;
  // The microphone (started and stopped on the UI thread).
  virtual std::unique_ptr<ITalkSource> CreateSource() = 0;
  // An AAC coder for a broadcast of that format; nullptr when it cannot be
  // coded.
  virtual std::unique_ptr<ITalkEncoder> CreateAacEncoder(int sampleRate, int channels) = 0;
};

// The audio part a control gets when its options name none (what
// CreateDeviceControl() makes): the executable installs the real one at
// start. With none, talk and broadcast send silence and an AAC broadcast is
// refused.
using TalkAudioHook = comp::FactoryHook<ITalkAudio>;

}  // namespace devctrl
