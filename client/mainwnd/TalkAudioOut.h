// Where decoded talk-back audio goes: the sound card through Qt Multimedia,
// or nowhere when the machine has no audio output (headless runs, tests).
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>

class TalkAudioOut {
public:
  virtual ~TalkAudioOut() = default;
  // 16-bit signed samples, interleaved. False when the format cannot be played.
  virtual bool Open(int sampleRate, int channels) = 0;
  // Any thread; never blocks on the device.
  virtual void Write(const std::int16_t* samples, std::size_t count) = 0;
  virtual void Close() = 0;
};

class NullTalkAudioOut : public TalkAudioOut {
public:
  bool Open(int, int) override { return true; }
  void Write(const std::int16_t*, std::size_t) override {}
  void Close() override {}
};

// The system's default audio output, or a null output when there is none.
// A test may install its own factory (nullptr puts the default back).
std::unique_ptr<TalkAudioOut> CreateTalkAudioOut();
void SetTalkAudioOutFactory(std::function<std::unique_ptr<TalkAudioOut>()> factory);
