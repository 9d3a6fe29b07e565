#pragma once
// Where the talk and broadcast audio comes from: the audio part's microphone
// (components/talkaudio), or silence. Start and Stop run on the UI thread (an
// audio input needs its event loop); Take may be called from any thread.

#include <chrono>
#include <memory>
#include <mutex>
#include <string>

namespace devctrl {

class ITalkSource {
 public:
  virtual ~ITalkSource() = default;
  virtual void Start() = 0;
  virtual void Stop() = 0;
  // G.711 µ-law bytes (8 kHz mono) captured since the last call.
  virtual std::string Take() = 0;
};

// 8,000 bytes of µ-law silence per second of running time.
class SilentTalkSource : public ITalkSource {
 public:
  void Start() override;
  void Stop() override;
  std::string Take() override;

 private:
  std::mutex mu_;
  bool running_ = false;
  std::chrono::steady_clock::time_point last_{};
};

}  // namespace devctrl
