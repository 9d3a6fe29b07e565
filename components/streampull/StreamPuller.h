#pragma once
// The FFmpeg stream puller behind IStreamPull: one PullStream (with its own
// thread) per StreamId; events travel to the UI thread as Qt queued calls.

#include <memory>
#include <mutex>
#include <shared_mutex>
#include <utility>
#include <vector>

#include "components/streampull/IStreamPull.h"
#include "components/streampull/PullStream.h"

class QObject;

namespace streampull {

class StreamPuller : public IStreamPull {
 public:
  explicit StreamPuller(PullTimings timings = {});
  ~StreamPuller() override;

  void Advise(IStreamPullEvents* sink) override;
  void Unadvise(IStreamPullEvents* sink) override;
  int AddStream(const char* url, const char* user, const char* password, int transport) override;
  int AddStreamByAddr(const char* address, unsigned short port, const char* streamName, const char* user,
                      const char* password, int transport) override;
  int DeleteStream(int streamId) override;
  int StopAll() override;
  int RegisterReader(int streamId, int readerId) override;
  int UnregisterReader(int streamId, int readerId) override;
  int WaitForFrame(int streamId, int readerId, int timeoutMs) override;
  int StopWaiting(int streamId, int readerId) override;
  int ReadVideoFrame(int streamId, int readerId, unsigned char* buffer, int* len, unsigned char* info,
                     int* infoLen) override;
  int ReadAudioFrame(int streamId, int readerId, unsigned char* buffer, int* len, unsigned char* info,
                     int* infoLen) override;
  int SendPtzCommand(int streamId, const char* command) override;

 private:
  // Lets stream threads post to the UI thread only while the puller lives.
  struct Relay {
    std::mutex mutex;
    QObject* target = nullptr;
  };

  int Add(StreamTarget target, int transport);
  std::shared_ptr<PullStream> Find(int streamId);
  int Read(bool video, int streamId, int readerId, unsigned char* buffer, int* len, unsigned char* info,
           int* infoLen);
  void Deliver(int streamId, PullStream::EventKind kind, int status, const media::MediaDescription& desc,
               const std::string& text);

  const PullTimings timings_;
  std::unique_ptr<QObject> context_;
  std::shared_ptr<Relay> relay_;
  // Every poll thread looks its stream up several times a picture: they
  // share the lock; only adding and deleting a stream take it alone. Kept
  // sorted by id (ids only grow, so a new stream goes at the end) in one
  // block, which a look-up reads in a few cache lines rather than a walk
  // over a tree's nodes.
  using Entry = std::pair<int, std::shared_ptr<PullStream>>;
  std::shared_mutex mutex_;
  std::vector<Entry> streams_;
  int nextId_ = 1;
  std::vector<IStreamPullEvents*> sinks_;  // UI thread only
};

}  // namespace streampull
