#pragma once
// Recording recorder: logs every call (frames by size), hands out FileIds
// 1, 2, ... and keeps which files are open, several per stream.

#include <atomic>
#include <map>
#include <mutex>

#include "components/recorder/IRecorder.h"
#include "fakes/CallLog.h"
#include "fakes/UiPoster.h"

namespace fakes {

class FakeRecorder final : public IRecorder {
 public:
  CallLog log;

  int OpenFiles() const;
  int OpenFilesOf(int streamId) const;
  int VideoFrames() const { return videoFrames_; }
  int AudioFrames() const { return audioFrames_; }
  // Posts recorder event id (1..3) to the sink on the UI thread.
  void InjectEvent(int id, int a, int b);

  void Advise(IRecorderEvents* sink) override;
  int BeginStream(int streamId) override;
  int EndStream(int streamId) override;
  int SetVideoParam(int streamId, const void* block, int len) override;
  int SetAudioParam(int streamId, const void* block, int len) override;
  int InputVideo(int streamId, const unsigned char* data, int len, const unsigned char* info,
                 int infoLen) override;
  int InputAudio(int streamId, const unsigned char* data, int len, const unsigned char* info,
                 int infoLen) override;
  int SetPreRecord(int streamId, const char* reserved, int preRecordSeconds, int reserved2,
                   int reserved3) override;
  int StartRecordFile(int streamId, const char* folder, int preRecordSeconds, int totalSeconds,
                      int perFileSeconds, int kind) override;
  int StopRecordFile(int fileId) override;

 private:
  mutable std::mutex mutex_;
  IRecorderEvents* sink_ = nullptr;
  int nextFileId_ = 1;
  std::map<int, int> files_;  // FileId -> StreamId
  std::atomic<int> videoFrames_{0}, audioFrames_{0};
  UiPoster poster_;
};

// Installs a RecorderHook that creates FakeRecorders.
class FakeRecorderFactory {
 public:
  FakeRecorderFactory();
  ~FakeRecorderFactory();
  FakeRecorder* Last() const { return last_; }
  int Created() const { return created_; }

 private:
  FakeRecorder* last_ = nullptr;
  int created_ = 0;
};

}  // namespace fakes
