#pragma once
// A microphone for talk and broadcast tests: a 1 kHz tone at a quarter of
// full scale, µ-law coded as the microphone hands it on, 160 bytes per take
// while running.
#include <atomic>
#include <cmath>
#include <cstdint>
#include <string>

#include "components/devctrl/DevProto.h"
#include "components/devctrl/TalkSource.h"

namespace testsupport {

class ToneTalkSource : public devctrl::ITalkSource {
 public:
  static constexpr double kHz = 1000, kAmplitude = 8192;
  void Start() override { running_ = true; }
  void Stop() override { running_ = false; }
  std::string Take() override {
    if (!running_) return {};
    std::string s(160, '\0');
    for (char& c : s) c = static_cast<char>(Sample(n_++));
    return s;
  }
  // The n-th byte the source gives.
  static unsigned char Sample(unsigned n) {
    return devproto::MuLawEncode(static_cast<std::int16_t>(kAmplitude * std::sin(2 * M_PI * kHz * n / 8000)));
  }

 private:
  std::atomic<bool> running_{false};
  unsigned n_ = 0;
};

}  // namespace testsupport
