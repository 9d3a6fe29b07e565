/*
 * Plays the stream puller from queues and injected events instead of a network. A test queues
 * frames per stream, and the tested code takes them out through the read calls, in order. Status
 * and media descriptions go through Deliver, which posts them to the advised sinks. One mutex
 * guards streams, readers, sinks and queues, because reads and UI events may come from different
 * threads; it is never held while a sink runs.
 */
#include "fakes/FakeStreamPull.h"

#include <algorithm>
#include <cstring>

namespace fakes {

void FakeStreamPull::QueueVideoFrame(int streamId, Frame f) {
  std::lock_guard<std::mutex> lock(mutex_);
  video_[streamId].push_back(std::move(f));
}

void FakeStreamPull::QueueAudioFrame(int streamId, Frame f) {
  std::lock_guard<std::mutex> lock(mutex_);
  audio_[streamId].push_back(std::move(f));
}

// Captures f and the stream id by value, since the posted call runs after the injecting function
// may have returned.
template <class F>
void FakeStreamPull::Deliver(int streamId, F f) {
  poster_.Post([this, streamId, f] {
    std::vector<IStreamPullEvents*> sinks;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (!streams_.count(streamId)) return;  // deleted while queued
      // Iterating a copy keeps the loop valid when a handler advises or unadvises, which changes
      // sinks_.
      sinks = sinks_;
    }
    for (auto* s : sinks) {
      // A sink may unadvise another one from inside its handler.
      {
        std::lock_guard<std::mutex> lock(mutex_);
        if (std::find(sinks_.begin(), sinks_.end(), s) == sinks_.end()) continue;
      }
      // Called with the mutex released: a handler may call back into this object, and std::mutex
      // cannot be locked twice by one thread.
      f(s);
    }
  });
}

void FakeStreamPull::InjectStatus(int streamId, int type, const std::string& text,
                                  const DEV_ALARM_INFO* alarm) {
  bool hasAlarm = alarm != nullptr;
  // The caller's struct may be gone when the event is delivered. The sink gets a pointer into the
  // posted closure, good only during OnStatus.
  DEV_ALARM_INFO copy{};
  if (alarm) copy = *alarm;
  Deliver(streamId, [=](IStreamPullEvents* s) {
    s->OnStatus(streamId, type, text, hasAlarm ? &copy : nullptr);
  });
}

void FakeStreamPull::InjectMediaDescription(int streamId, const media::MediaDescription& desc,
                                            int mediaType) {
  Deliver(streamId, [=](IStreamPullEvents* s) { s->MediaRecv(streamId, mediaType, desc, 0); });
}

bool FakeStreamPull::HasStream(int streamId) const {
  std::lock_guard<std::mutex> lock(mutex_);
  return streams_.count(streamId) != 0;
}

int FakeStreamPull::ReaderCount(int streamId) const {
  std::lock_guard<std::mutex> lock(mutex_);
  // Counts registrations, not distinct reader ids: registering twice on stream 3 gives 2.
  return static_cast<int>(readers_.count(streamId));
}

size_t FakeStreamPull::SinkCount() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return sinks_.size();
}

void FakeStreamPull::Advise(IStreamPullEvents* sink) {
  log.Add("Advise");
  std::lock_guard<std::mutex> lock(mutex_);
  sinks_.push_back(sink);
}

void FakeStreamPull::Unadvise(IStreamPullEvents* sink) {
  log.Add("Unadvise");
  std::lock_guard<std::mutex> lock(mutex_);
  // Removes every entry of this sink, so one Unadvise undoes repeated Advise calls.
  sinks_.erase(std::remove(sinks_.begin(), sinks_.end(), sink), sinks_.end());
}

int FakeStreamPull::NewStream() {
  std::lock_guard<std::mutex> lock(mutex_);
  int id = nextId_++;
  streams_.insert(id);
  return id;
}

int FakeStreamPull::AddStream(const char* url, const char* user, const char* password,
                              int transport) {
  log.Add("AddStream", url, user, password, transport);
  long forced = log.Answer("AddStream", 0);
  // Only a negative answer is passed on, and then no stream is made. An answer of 5 is ignored and
  // the next free id is returned.
  if (forced < 0) return static_cast<int>(forced);
  return NewStream();
}

int FakeStreamPull::AddStreamByAddr(const char* address, unsigned short port,
                                    const char* streamName, const char* user,
                                    const char* password, int transport) {
  log.Add("AddStreamByAddr", address, port, streamName, user, password, transport);
  long forced = log.Answer("AddStreamByAddr", 0);
  if (forced < 0) return static_cast<int>(forced);
  return NewStream();
}

int FakeStreamPull::DeleteStream(int streamId) {
  log.Add("DeleteStream", streamId);
  std::lock_guard<std::mutex> lock(mutex_);
  // Registrations in readers_ stay, so a reader can still unregister after its stream is deleted.
  streams_.erase(streamId);
  video_.erase(streamId);
  audio_.erase(streamId);
  return 0;
}

int FakeStreamPull::StopAll() {
  log.Add("StopAll");
  std::lock_guard<std::mutex> lock(mutex_);
  streams_.clear();
  video_.clear();
  audio_.clear();
  return 0;
}

int FakeStreamPull::RegisterReader(int streamId, int readerId) {
  log.Add("RegisterReader", streamId, readerId);
  std::lock_guard<std::mutex> lock(mutex_);
  if (!streams_.count(streamId)) return -1;
  readers_.insert(streamId);
  return 0;
}

int FakeStreamPull::UnregisterReader(int streamId, int readerId) {
  log.Add("UnregisterReader", streamId, readerId);
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = readers_.find(streamId);
  if (it == readers_.end()) return -1;
  // Erasing by iterator drops one registration; erasing by key would drop all of the stream's
  // readers.
  readers_.erase(it);
  return 0;
}

// The caller holds mutex_. On entry *len and *infoLen are capacities, on success the sizes
// written. An empty queue gives -1. A buffer that is too small gives -2 and leaves the frame
// queued: for a 10-byte frame, *len = 8 fails and a retry with 10 gets the same frame.
int FakeStreamPull::Read(std::deque<Frame>& queue, unsigned char* buffer, int* len,
                         unsigned char* info, int* infoLen) {
  if (queue.empty() || !len || !infoLen) return -1;
  Frame& f = queue.front();
  if (static_cast<int>(f.data.size()) > *len || *infoLen < media::kFrameInfoSize) return -2;
  std::memcpy(buffer, f.data.data(), f.data.size());
  *len = static_cast<int>(f.data.size());
  std::memcpy(info, &f.info, sizeof f.info);
  *infoLen = media::kFrameInfoSize;
  queue.pop_front();
  return 0;
}

// The reads are not logged: a poll thread calls them every few ms.
int FakeStreamPull::ReadVideoFrame(int streamId, int, unsigned char* buffer, int* len,
                                   unsigned char* info, int* infoLen) {
  std::lock_guard<std::mutex> lock(mutex_);
  // Checked before video_[streamId], which would otherwise create a queue for an unknown stream.
  if (!streams_.count(streamId)) return -1;
  return Read(video_[streamId], buffer, len, info, infoLen);
}

int FakeStreamPull::ReadAudioFrame(int streamId, int, unsigned char* buffer, int* len,
                                   unsigned char* info, int* infoLen) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (!streams_.count(streamId)) return -1;
  return Read(audio_[streamId], buffer, len, info, infoLen);
}

int FakeStreamPull::SendPtzCommand(int streamId, const char* command) {
  log.Add("SendPtzCommand", streamId, command);
  return static_cast<int>(log.Answer("SendPtzCommand", 0));
}

}  // namespace fakes
