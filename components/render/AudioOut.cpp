/*
 * Plays 16-bit PCM by letting the system's audio sink pull from a ring buffer. AudioOut::Write
 * fills the PcmBuffer; the sink reads through PcmDevice, which drains it and pads with silence.
 * Both sides meet only in that buffer, under its mutex. Start calls Stop first, so a restart drops
 * the old sound.
 */
#include "components/render/AudioOut.h"

#include <QAudioDevice>
#include <QAudioFormat>
#include <QAudioSink>
#include <QMediaDevices>
#include <algorithm>
#include <cstring>

namespace render {

void PcmBuffer::SetCapacity(size_t bytes) {
  std::lock_guard<std::mutex> lock(mutex_);
  // Discards what was buffered and keeps at least 1024 bytes.
  ring_.assign(std::max<size_t>(bytes, 1024), 0);
  head_ = size_ = 0;
}

void PcmBuffer::Write(const std::uint8_t* data, size_t n) {
  std::lock_guard<std::mutex> lock(mutex_);
  const size_t cap = ring_.size();
  if (cap == 0) return;
  // A block larger than the ring keeps only its last cap bytes.
  if (n > cap) {
    data += n - cap;
    n = cap;
  }
  // With a capacity of 1024, 1000 bytes held and 100 arriving, the oldest 76 are skipped and the
  // ring ends up full.
  if (size_ + n > cap) {  // keep the newest sound
    const size_t drop = size_ + n - cap;
    head_ = (head_ + drop) % cap;
    size_ -= drop;
  }
  size_t tail = (head_ + size_) % cap;
  // Runs at most twice: up to the end of the ring, then from its start.
  for (size_t done = 0; done < n;) {
    const size_t chunk = std::min(n - done, cap - tail);
    std::memcpy(ring_.data() + tail, data + done, chunk);
    done += chunk;
    tail = (tail + chunk) % cap;
  }
  size_ += n;
}

size_t PcmBuffer::Read(std::uint8_t* out, size_t max) {
  std::lock_guard<std::mutex> lock(mutex_);
  const size_t cap = ring_.size();
  // May return fewer bytes than asked; with no capacity set, size_ is 0 and the loop is skipped.
  const size_t n = std::min(max, size_);
  for (size_t done = 0; done < n;) {
    const size_t chunk = std::min(n - done, cap - head_);
    std::memcpy(out + done, ring_.data() + head_, chunk);
    done += chunk;
    head_ = (head_ + chunk) % cap;
  }
  size_ -= n;
  return n;
}

void PcmBuffer::Clear() {
  std::lock_guard<std::mutex> lock(mutex_);
  head_ = size_ = 0;
}

namespace {

// Pull-mode device: gives what is buffered, silence when nothing is, so the
// sink never stops on an underrun.
class PcmDevice : public QIODevice {
 public:
  explicit PcmDevice(std::shared_ptr<PcmBuffer> buffer) : buffer_(std::move(buffer)) {}
  bool isSequential() const override { return true; }
  // Reports data even when the buffer is empty, since readData can fill any request.
  qint64 bytesAvailable() const override { return 4096 + QIODevice::bytesAvailable(); }

 protected:
  qint64 readData(char* data, qint64 maxSize) override {
    if (maxSize <= 0) return 0;
    const size_t n = buffer_->Read(reinterpret_cast<std::uint8_t*>(data), size_t(maxSize));
    // Zero is silence in signed 16-bit samples.
    std::memset(data + n, 0, size_t(maxSize) - n);
    return maxSize;
  }
  qint64 writeData(const char*, qint64) override { return -1; }

 private:
  std::shared_ptr<PcmBuffer> buffer_;
};

}  // namespace

AudioOut::AudioOut() : buffer_(std::make_shared<PcmBuffer>()) {}

AudioOut::~AudioOut() { Stop(); }

bool AudioOut::Start(int sampleRate, int channels, int bufferMs) {
  Stop();
  if (sampleRate <= 0 || channels <= 0) return false;
  // 8000 Hz mono gives 16 bytes per ms, so the 100 ms minimum makes a 1600-byte buffer.
  const int bytesPerMs = sampleRate * channels * 2 / 1000;
  buffer_->SetCapacity(size_t(std::max(bufferMs, 100)) * size_t(std::max(bytesPerMs, 1)));
  // Set before the device check so that the null output accepts writes too.
  running_ = true;
  const QAudioDevice dev = QMediaDevices::defaultAudioOutput();
  if (dev.isNull()) return true;  // null output
  QAudioFormat format;
  format.setSampleRate(sampleRate);
  format.setChannelCount(channels);
  format.setSampleFormat(QAudioFormat::Int16);
  if (!dev.isFormatSupported(format)) return false;
  device_ = std::make_unique<PcmDevice>(buffer_);
  device_->open(QIODevice::ReadOnly);
  sink_ = std::make_unique<QAudioSink>(dev, format);
  sink_->setBufferSize(std::max(bufferMs, 100) * bytesPerMs);
  sink_->start(device_.get());
  return true;
}

void AudioOut::Stop() {
  running_ = false;
  // The sink pulls from device_, so it is stopped and destroyed first.
  if (sink_) sink_->stop();
  sink_.reset();
  device_.reset();
  buffer_->Clear();
}

namespace {
std::mutex g_factoryLock;
std::function<std::unique_ptr<AudioOutput>()> g_factory;
}  // namespace

std::unique_ptr<AudioOutput> CreateAudioOutput() {
  {
    std::lock_guard<std::mutex> g(g_factoryLock);
    // The factory runs with the lock held, so it must not call either of these two functions.
    if (g_factory) return g_factory();
  }
  return std::make_unique<AudioOut>();
}

void SetAudioOutputFactory(std::function<std::unique_ptr<AudioOutput>()> factory) {
  std::lock_guard<std::mutex> g(g_factoryLock);
  g_factory = std::move(factory);
}

}  // namespace render
