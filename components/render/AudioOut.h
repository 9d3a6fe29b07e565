#pragma once
// Sound of one render through Qt Multimedia. The decode thread writes 16-bit
// PCM into a bounded buffer; the audio device pulls from it. Without an audio
// device the output is a null one: the sound "plays" into nothing.

#include <QIODevice>
#include <atomic>
#include <cstdint>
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

class AudioOut {
 public:
  AudioOut();
  ~AudioOut();
  // UI thread. Starts the sound for 16-bit PCM; bufferMs bounds the delay.
  void Start(int sampleRate, int channels, int bufferMs);
  void Stop();
  bool Running() const { return running_; }
  bool NullOutput() const { return !sink_; }
  // Decode thread.
  void Write(const std::uint8_t* pcm, size_t size) {
    if (running_) buffer_->Write(pcm, size);
  }

 private:
  std::shared_ptr<PcmBuffer> buffer_;
  std::unique_ptr<QIODevice> device_;
  std::unique_ptr<QAudioSink> sink_;
  std::atomic<bool> running_{false};
};

}  // namespace render
