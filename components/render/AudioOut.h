#pragma once
// The client's one sound output: a render's sound and the talk-back audio
// both play through it. A decode thread writes 16-bit PCM into a bounded
// buffer; the audio device pulls from it. Without an audio device the output
// is a null one: the sound "plays" into nothing.

#include <QIODevice>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

class QAudioSink;

namespace render {

class PcmBuffer {
 public:
  void SetCapacity(size_t bytes);
  void Write(const std::uint8_t* data, size_t size);  // drops the oldest on overflow
  size_t Read(std::uint8_t* out, size_t max);
  void Clear();

 private:
  std::mutex mutex_;
  std::vector<std::uint8_t> ring_;
  size_t head_ = 0, size_ = 0;
};

// What plays 16-bit interleaved PCM. Tests put their own in place through
// SetAudioOutputFactory.
class AudioOutput {
 public:
  virtual ~AudioOutput() = default;
  // UI thread. Starts the sound; bufferMs bounds the delay. False when the
  // format is not one the output can play (the sound then goes nowhere).
  virtual bool Start(int sampleRate, int channels, int bufferMs) = 0;
  virtual void Stop() = 0;
  // Any thread; never blocks on the device.
  virtual void Write(const std::uint8_t* pcm, size_t size) = 0;
};

// The system's default output, or the null output without one.
class AudioOut : public AudioOutput {
 public:
  AudioOut();
  ~AudioOut() override;
  bool Start(int sampleRate, int channels, int bufferMs) override;
  void Stop() override;
  bool Running() const { return running_; }
  bool NullOutput() const { return !sink_; }
  void Write(const std::uint8_t* pcm, size_t size) override {
    if (running_) buffer_->Write(pcm, size);
  }

 private:
  std::shared_ptr<PcmBuffer> buffer_;
  std::unique_ptr<QIODevice> device_;
  std::unique_ptr<QAudioSink> sink_;
  std::atomic<bool> running_{false};
};

// A new output: the default one, or what a test installed.
std::unique_ptr<AudioOutput> CreateAudioOutput();
// nullptr puts the default back.
void SetAudioOutputFactory(std::function<std::unique_ptr<AudioOutput>()> factory);

}  // namespace render
