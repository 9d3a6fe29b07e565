/*
 * Records the default input at 8 kHz mono and hands the audio out as µ-law bytes. Qt writes 16-bit
 * samples into MuLawSink, which codes and buffers them until Take empties the buffer. If no
 * suitable input exists, Start switches Take over to a silent source instead.
 */
#include "components/talkaudio/MicrophoneSource.h"

#include <QAudioDevice>
#include <QAudioFormat>
#include <QAudioSource>
#include <QIODevice>
#include <QMediaDevices>
#include <atomic>
#include <cstring>
#include <mutex>
#include <string>

#include "components/devctrl/DevCtrlLog.h"
#include "components/devctrl/DevProto.h"

namespace talkaudio {

using devctrl::ITalkSource;
using devctrl::kLogInfo;
using devctrl::Log;
using devctrl::SilentTalkSource;

namespace {

constexpr std::size_t kMaxBuffered = 8000;  // one second; older audio is dropped

// Receives the microphone's 16-bit samples and keeps them as µ-law.
class MuLawSink : public QIODevice {
 public:
  std::string Take() {
    std::lock_guard lk(mu_);
    std::string out;
    out.swap(buf_);
    return out;
  }

 protected:
  qint64 readData(char*, qint64) override { return 0; }
  // Reports the full length as taken, though an odd last byte is ignored.
  qint64 writeData(const char* data, qint64 len) override {
    std::lock_guard lk(mu_);
    for (qint64 i = 0; i + 1 < len; i += 2) {
      std::int16_t s;
      // Copied because the bytes need not be aligned for a 16-bit read.
      std::memcpy(&s, data + i, 2);
      buf_.push_back(static_cast<char>(devproto::MuLawEncode(s)));
    }
    // Drops from the front: with 8300 bytes held, the oldest 300 go.
    if (buf_.size() > kMaxBuffered) buf_.erase(0, buf_.size() - kMaxBuffered);
    return len;
  }

 private:
  std::mutex mu_;
  std::string buf_;
};

class MicrophoneSource : public ITalkSource {
 public:
  void Start() override {
    // A second Start while recording changes nothing.
    if (audio_) return;
    const QAudioDevice dev = QMediaDevices::defaultAudioInput();
    QAudioFormat fmt;
    fmt.setSampleRate(8000);
    fmt.setChannelCount(1);
    fmt.setSampleFormat(QAudioFormat::Int16);
    if (dev.isNull() || !dev.isFormatSupported(fmt)) {
      Log(kLogInfo, "No microphone that records 8 kHz mono; talk and broadcast send silence.");
      silent_.Start();
      useSilent_ = true;
      return;
    }
    useSilent_ = false;
    sink_.open(QIODevice::WriteOnly);
    audio_ = std::make_unique<QAudioSource>(dev, fmt);
    audio_->start(&sink_);
  }
  void Stop() override {
    silent_.Stop();
    if (audio_) {
      // Recording ends before the sink it writes to is closed.
      audio_->stop();
      audio_.reset();
      sink_.close();
      // Throws away unread audio so the next Start does not begin with old sound.
      sink_.Take();
    }
  }
  std::string Take() override { return useSilent_ ? silent_.Take() : sink_.Take(); }

 private:
  SilentTalkSource silent_;
  MuLawSink sink_;
  // Declared after sink_, so it is destroyed first and never outlives the device it writes to.
  std::unique_ptr<QAudioSource> audio_;
  std::atomic<bool> useSilent_{true};
};

}  // namespace

std::unique_ptr<ITalkSource> CreateMicrophoneSource() { return std::make_unique<MicrophoneSource>(); }

}  // namespace talkaudio
