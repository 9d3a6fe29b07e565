/*
 * Plays talk-back samples through Qt's audio sink and chooses which output a caller gets.
 * CreateTalkAudioOut() prefers an installed factory, then the default sound device, then the null
 * output. The Qt output runs its sink on a private thread: Open() starts the thread and the sink,
 * Write() posts samples to it, and Close() takes both down again.
 */
#include "mainwnd/TalkAudioOut.h"

#include <QAudioDevice>
#include <QAudioFormat>
#include <QAudioSink>
#include <QByteArray>
#include <QCoreApplication>
#include <QIODevice>
#include <QMediaDevices>
#include <QObject>
#include <QThread>

#include <mutex>

namespace {

std::mutex g_factoryLock;
std::function<std::unique_ptr<TalkAudioOut>()> g_factory;

// The sink lives on a thread of its own with an event loop, as Qt's audio
// objects need one; callers on any other thread queue their samples to it.
class QtTalkAudioOut : public TalkAudioOut {
public:
  explicit QtTalkAudioOut(QAudioDevice device) : device_(std::move(device)) {}
  ~QtTalkAudioOut() override { Close(); }

  bool Open(int sampleRate, int channels) override
  {
    // Opening again first ends the earlier thread and sink.
    Close();
    QAudioFormat fmt;
    fmt.setSampleRate(sampleRate);
    fmt.setChannelCount(channels);
    fmt.setSampleFormat(QAudioFormat::Int16);
    if (!device_.isFormatSupported(fmt))
      return false;
    thread_ = new QThread;
    ctx_ = new QObject;
    ctx_->moveToThread(thread_);
    thread_->start();
    bool ok = false;
    // Blocking until the sink has started is what allows ok to be captured by reference. After a
    // failed start the thread stays up until Close().
    QMetaObject::invokeMethod(
        ctx_,
        [this, fmt, &ok] {
          sink_ = new QAudioSink(device_, fmt);
          io_ = sink_->start();
          ok = io_ != nullptr;
        },
        Qt::BlockingQueuedConnection);
    return ok;
  }

  void Write(const std::int16_t* samples, std::size_t count) override
  {
    if (!ctx_)
      return;
    // This constructor copies the samples, so the caller may reuse its buffer before the queued
    // write runs.
    QByteArray data(reinterpret_cast<const char*>(samples),
                    static_cast<qsizetype>(count * sizeof(std::int16_t)));
    QMetaObject::invokeMethod(ctx_, [this, data] {
      if (io_)
        io_->write(data);
    });
  }

  void Close() override
  {
    if (!thread_)
      return;
    // The sink has to be deleted on the thread that uses it. Writes queued earlier run first.
    // Calling Close() from that same thread would deadlock.
    QMetaObject::invokeMethod(
        ctx_,
        [this] {
          if (sink_) {
            sink_->stop();
            delete sink_;
          }
          sink_ = nullptr;
          io_ = nullptr;
        },
        Qt::BlockingQueuedConnection);
    thread_->quit();
    thread_->wait();
    // Deleted only after wait(), when its thread no longer runs.
    delete ctx_;
    delete thread_;
    ctx_ = nullptr;
    thread_ = nullptr;
  }

private:
  QAudioDevice device_;
  QThread* thread_ = nullptr;
  QObject* ctx_ = nullptr;
  QAudioSink* sink_ = nullptr;  // on thread_ only
  QIODevice* io_ = nullptr;     // on thread_ only
};

}  // namespace

std::unique_ptr<TalkAudioOut> CreateTalkAudioOut()
{
  {
    std::lock_guard<std::mutex> g(g_factoryLock);
    // The factory runs with the lock held, so it must not call CreateTalkAudioOut() or
    // SetTalkAudioOutFactory() itself.
    if (g_factory)
      return g_factory();
  }
  if (QCoreApplication::instance()) {
    QAudioDevice dev = QMediaDevices::defaultAudioOutput();
    if (!dev.isNull())
      return std::make_unique<QtTalkAudioOut>(dev);
  }
  return std::make_unique<NullTalkAudioOut>();
}

void SetTalkAudioOutFactory(std::function<std::unique_ptr<TalkAudioOut>()> factory)
{
  std::lock_guard<std::mutex> g(g_factoryLock);
  g_factory = std::move(factory);
}
