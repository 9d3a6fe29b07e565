#pragma once
// Recording stream puller. Streams get ids 1, 2, ...; frames a test queues
// are handed out by the reads; injected events reach the advised sinks on
// the UI thread, unless their stream was deleted meanwhile.

#include <deque>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "components/streampull/IStreamPull.h"
#include "fakes/CallLog.h"
#include "fakes/UiPoster.h"

namespace fakes {

class FakeStreamPull final : public IStreamPull {
 public:
  struct Frame {
    std::vector<unsigned char> data;
    media::FrameInfo info{};
  };

  CallLog log;

  // Test side.
  void QueueVideoFrame(int streamId, Frame f);
  void QueueAudioFrame(int streamId, Frame f);
  void InjectStatus(int streamId, int type, const std::string& text = {},
                    const DEV_ALARM_INFO* alarm = nullptr);
  void InjectMediaDescription(int streamId, const media::MediaDescription& desc,
                              int mediaType = media::kMediaTypeDescription);
  bool HasStream(int streamId) const;
  int ReaderCount(int streamId) const;
  size_t SinkCount() const;

  // IStreamPull
  void Advise(IStreamPullEvents* sink) override;
  void Unadvise(IStreamPullEvents* sink) override;
  int AddStream(const char* url, const char* user, const char* password, int transport) override;
  int AddStreamByAddr(const char* address, unsigned short port, const char* streamName,
                      const char* user, const char* password, int transport) override;
  int DeleteStream(int streamId) override;
  int StopAll() override;
  int RegisterReader(int streamId, int readerId) override;
  int UnregisterReader(int streamId, int readerId) override;
  int ReadVideoFrame(int streamId, int readerId, unsigned char* buffer, int* len,
                     unsigned char* info, int* infoLen) override;
  int ReadAudioFrame(int streamId, int readerId, unsigned char* buffer, int* len,
                     unsigned char* info, int* infoLen) override;
  // Frames are queued by the test between reads: callers poll as without a wait.
  int WaitForFrame(int, int, int) override { return -1; }
  int StopWaiting(int, int) override { return -1; }
  int SendPtzCommand(int streamId, const char* command) override;

 private:
  int NewStream();
  int Read(std::deque<Frame>& queue, unsigned char* buffer, int* len, unsigned char* info,
           int* infoLen);
  template <class F>
  void Deliver(int streamId, F f);

  mutable std::mutex mutex_;
  int nextId_ = 1;
  std::set<int> streams_;
  std::multiset<int> readers_;
  std::vector<IStreamPullEvents*> sinks_;
  std::map<int, std::deque<Frame>> video_, audio_;
  UiPoster poster_;
};

}  // namespace fakes
