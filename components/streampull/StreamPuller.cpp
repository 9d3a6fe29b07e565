/*
 * Keeps a table of pull streams by id and passes each reader call to the stream it names. Adding a
 * stream turns the address into a target, enters the stream in the table and then starts it.
 * Events go the other way: a stream's callback queues a call on a QObject owned by the puller, and
 * Deliver hands it to the advised sinks on that object's thread. The Relay, shared with the
 * callbacks, is what lets them find out that the puller is gone.
 */
#include "components/streampull/StreamPuller.h"

#include <QObject>
#include <QMetaObject>
#include <algorithm>
#include <cstring>
#include <mutex>

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/log.h>
#include <libavutil/time.h>
}

#include "components/streampull/StreamPullLog.h"

namespace streampull {

namespace {

// The limit passed to each stream's Join when it is deleted or stopped.
constexpr int kJoinTimeoutMs = 3000;

// FFmpeg's own error lines go to our log, without credentials, and at most a
// few per second so a broken stream cannot flood the log.
void FfmpegLog(void* avcl, int level, const char* fmt, va_list args) {
  // FFmpeg's levels grow as messages get less severe, so this keeps errors and anything worse.
  if (level > AV_LOG_ERROR) return;
  static std::mutex mutex;
  static std::int64_t windowStart = 0;
  static int inWindow = 0;
  char line[1024];
  int prefix = 1;
  av_log_format_line2(avcl, level, fmt, args, line, sizeof line, &prefix);
  std::string text = RedactCredentials(line);
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  if (text.empty()) return;
  // FFmpeg may log from several threads at once; the lock covers only the shared window counters,
  // as the text is already formatted in locals.
  std::lock_guard<std::mutex> lock(mutex);
  const std::int64_t now = av_gettime_relative() / 1000;
  // Times are in milliseconds: a window lasts 10 seconds and lets 20 lines through, and the 21st
  // and later are dropped until a new one starts.
  if (now - windowStart > 10000) {
    windowStart = now;
    inWindow = 0;
  }
  if (++inWindow <= 20) Log(kLogWarning, "FFmpeg: %s", text.c_str());
}

void InitFfmpeg() {
  // The log callback is global to the process, so it is set once however many pullers are made.
  static std::once_flag once;
  std::call_once(once, [] {
    avformat_network_init();
    av_log_set_callback(&FfmpegLog);
  });
}

std::string Text(const char* s) { return s ? std::string(s) : std::string(); }

}  // namespace

// The context object belongs to the thread that constructs the puller, and queued events run
// there; construct it on the UI thread.
StreamPuller::StreamPuller(PullTimings timings)
    : timings_(timings), context_(std::make_unique<QObject>()), relay_(std::make_shared<Relay>()) {
  InitFfmpeg();
  relay_->target = context_.get();
}

// The order matters: streams are stopped first, then the target is cleared under the lock so that
// a late callback cannot post to it, and only then is the context destroyed.
StreamPuller::~StreamPuller() {
  StopAll();
  {
    std::lock_guard<std::mutex> lock(relay_->mutex);
    relay_->target = nullptr;
  }
  context_.reset();  // drops the calls still queued for it
}

// Null and already advised sinks are ignored, so a sink gets each event once.
void StreamPuller::Advise(IStreamPullEvents* sink) {
  if (sink && std::find(sinks_.begin(), sinks_.end(), sink) == sinks_.end()) sinks_.push_back(sink);
}

void StreamPuller::Unadvise(IStreamPullEvents* sink) {
  sinks_.erase(std::remove(sinks_.begin(), sinks_.end(), sink), sinks_.end());
}

int StreamPuller::AddStream(const char* url, const char* user, const char* password, int transport) {
  return Add(TargetFromUrl(Text(url), Text(user), Text(password)), transport);
}

int StreamPuller::AddStreamByAddr(const char* address, unsigned short port, const char* streamName,
                                  const char* user, const char* password, int transport) {
  return Add(TargetFromAddr(Text(address), port, Text(streamName), Text(user), Text(password)), transport);
}

int StreamPuller::Add(StreamTarget target, int transport) {
  std::shared_ptr<PullStream> stream;
  int id;
  {
    std::lock_guard<std::shared_mutex> lock(mutex_);
    id = nextId_++;
    // A weak reference, so a stream that outlives the puller does not keep the relay alive.
    std::weak_ptr<Relay> weakRelay = relay_;
    StreamPuller* self = this;
    auto events = [weakRelay, self](int streamId, PullStream::EventKind kind, int status,
                                    const media::MediaDescription& desc, const std::string& text) {
      auto relay = weakRelay.lock();
      if (!relay) return;
      // Held across the post, so the destructor cannot clear and destroy the target between the
      // check and the call.
      std::lock_guard<std::mutex> lock(relay->mutex);
      if (!relay->target) return;
      // The call runs on the UI thread only while the context object (owned
      // by the puller) lives, so self is valid there.
      QMetaObject::invokeMethod(
          relay->target, [self, streamId, kind, status, desc, text] { self->Deliver(streamId, kind, status, desc, text); },
          Qt::QueuedConnection);
    };
    stream = std::make_shared<PullStream>(id, std::move(target), transport, timings_, std::move(events));
    // Ids only grow and are given out under this same lock, which keeps the table sorted for the
    // binary search.
    streams_.emplace_back(id, stream);
  }
  // Started after it is in the table, because Deliver drops events whose id it cannot find, and
  // outside the lock so that look-ups need not wait for it.
  stream->Start();
  return id;
}

void StreamPuller::Deliver(int streamId, PullStream::EventKind kind, int status,
                           const media::MediaDescription& desc, const std::string& text) {
  if (!Find(streamId)) return;  // deleted while the event was queued
  // A sink may advise or unadvise from inside its callback; walking a copy keeps the iteration
  // valid, and the check below skips sinks removed on the way.
  const auto sinks = sinks_;
  for (IStreamPullEvents* sink : sinks) {
    if (std::find(sinks_.begin(), sinks_.end(), sink) == sinks_.end()) continue;  // unadvised meanwhile
    if (kind == PullStream::EventKind::Status)
      sink->OnStatus(streamId, status, text, nullptr);
    else
      sink->MediaRecv(streamId, media::kMediaTypeDescription, desc, 0);
  }
}

namespace {
bool IdBefore(const std::pair<int, std::shared_ptr<PullStream>>& e, int id) { return e.first < id; }
}  // namespace

// Returns a shared owner, or null for an unknown id. The stream object therefore stays alive
// through the caller's use even if another thread deletes it meanwhile.
std::shared_ptr<PullStream> StreamPuller::Find(int streamId) {
  std::shared_lock<std::shared_mutex> lock(mutex_);
  auto it = std::lower_bound(streams_.begin(), streams_.end(), streamId, IdBefore);
  return it == streams_.end() || it->first != streamId ? nullptr : it->second;
}

// The entry leaves the table under the lock, so new look-ups fail at once, while the possibly long
// join runs unlocked and does not hold up other streams. An unknown or already deleted id gives
// -1.
int StreamPuller::DeleteStream(int streamId) {
  std::shared_ptr<PullStream> stream;
  {
    std::lock_guard<std::shared_mutex> lock(mutex_);
    auto it = std::lower_bound(streams_.begin(), streams_.end(), streamId, IdBefore);
    if (it == streams_.end() || it->first != streamId) return -1;
    stream = std::move(it->second);
    streams_.erase(it);
  }
  stream->RequestStop();
  stream->Join(kJoinTimeoutMs);
  return 0;
}

int StreamPuller::StopAll() {
  std::vector<Entry> streams;
  {
    std::lock_guard<std::shared_mutex> lock(mutex_);
    streams.swap(streams_);
  }
  // All streams are asked to stop before the first join, so they wind down side by side rather
  // than one after another.
  for (auto& [id, s] : streams) s->RequestStop();
  for (auto& [id, s] : streams) s->Join(kJoinTimeoutMs);
  return 0;
}

int StreamPuller::RegisterReader(int streamId, int readerId) {
  auto s = Find(streamId);
  return s ? s->RegisterReader(readerId) : -1;
}

int StreamPuller::UnregisterReader(int streamId, int readerId) {
  auto s = Find(streamId);
  return s ? s->UnregisterReader(readerId) : -1;
}

int StreamPuller::WaitForFrame(int streamId, int readerId, int timeoutMs) {
  auto s = Find(streamId);  // held while waiting: a deletion wakes the wait
  return s ? s->WaitForFrame(readerId, timeoutMs) : -1;
}

int StreamPuller::StopWaiting(int streamId, int readerId) {
  auto s = Find(streamId);
  return s ? s->StopWaiting(readerId) : -1;
}

int StreamPuller::Read(bool video, int streamId, int readerId, unsigned char* buffer, int* len,
                       unsigned char* info, int* infoLen) {
  // Both lengths are read as well as passed by pointer: the caller sets them to its buffer sizes
  // first, and the info buffer must hold at least kFrameInfoSize bytes.
  if (!buffer || !len || *len <= 0 || !info || !infoLen || *infoLen < media::kFrameInfoSize) return -1;
  auto s = Find(streamId);
  if (!s) return -1;
  return s->Read(video, readerId, buffer, len, info, infoLen);
}

int StreamPuller::ReadVideoFrame(int streamId, int readerId, unsigned char* buffer, int* len, unsigned char* info,
                                 int* infoLen) {
  return Read(true, streamId, readerId, buffer, len, info, infoLen);
}

int StreamPuller::ReadAudioFrame(int streamId, int readerId, unsigned char* buffer, int* len, unsigned char* info,
                                 int* infoLen) {
  return Read(false, streamId, readerId, buffer, len, info, infoLen);
}

int StreamPuller::SendPtzCommand(int streamId, const char* command) {
  // PTZ over the stream exists for relayed (P2P) streams only, while connected.
  auto s = Find(streamId);
  // An unknown stream and a null command both count as not sent and give -1.
  const int r = s && command ? s->SendPtz(command) : -1;
  if (r != 0) Log(kLogWarning, "Stream %d: the PTZ command was not sent (not a connected P2P stream).", streamId);
  return r;
}

}  // namespace streampull

std::unique_ptr<IStreamPull> CreateStreamPull() { return std::make_unique<streampull::StreamPuller>(); }
