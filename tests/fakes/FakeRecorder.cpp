/*
 * Imitates a recorder by bookkeeping alone: starting a file enters its id and stream in files_,
 * stopping it removes the entry, and nothing is written to disk. Frames only raise counters, and
 * injected events reach the sink through the poster. The factory at the end hooks itself in so
 * that recorders created through RecorderHook are these fakes.
 */
#include "fakes/FakeRecorder.h"

namespace fakes {

int FakeRecorder::OpenFiles() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return static_cast<int>(files_.size());
}

// Adds 1 for each entry whose stream matches: with files 1 and 2 on stream 5 and file 3 on stream
// 7, stream 5 gives 2.
int FakeRecorder::OpenFilesOf(int streamId) const {
  std::lock_guard<std::mutex> lock(mutex_);
  int n = 0;
  for (auto& [file, stream] : files_) n += stream == streamId;
  return n;
}

// The id selects the callback: 1 opened, 2 closed, 3 write error; others do nothing. Injecting an
// event leaves files_ as it is, so a "closed" event does not lower OpenFiles.
void FakeRecorder::InjectEvent(int id, int a, int b) {
  poster_.Post([this, id, a, b] {
    IRecorderEvents* sink;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      sink = sink_;
    }
    // The sink was copied under the lock and is called without it, so its handler may start or
    // stop files, which lock mutex_ again.
    if (!sink) return;
    if (id == 1) sink->OnFileOpened(a, b);
    if (id == 2) sink->OnFileClosed(a, b);
    if (id == 3) sink->OnWriteError(a, b);
  });
}

void FakeRecorder::Advise(IRecorderEvents* sink) {
  log.Add("Advise", sink ? "sink" : "null");
  std::lock_guard<std::mutex> lock(mutex_);
  sink_ = sink;
}

int FakeRecorder::BeginStream(int streamId) {
  log.Add("BeginStream", streamId);
  return 0;
}

// Does not close the stream's files; they count as open until StopRecordFile.
int FakeRecorder::EndStream(int streamId) {
  log.Add("EndStream", streamId);
  return 0;
}

int FakeRecorder::SetVideoParam(int streamId, const void*, int len) {
  log.Add("SetVideoParam", streamId, Bytes{len});
  return 0;
}

int FakeRecorder::SetAudioParam(int streamId, const void*, int len) {
  log.Add("SetAudioParam", streamId, Bytes{len});
  return 0;
}

// Frames are counted, not logged: they come every few ms.
int FakeRecorder::InputVideo(int, const unsigned char*, int, const unsigned char*, int) {
  ++videoFrames_;
  return 0;
}

int FakeRecorder::InputAudio(int, const unsigned char*, int, const unsigned char*, int) {
  ++audioFrames_;
  return 0;
}

int FakeRecorder::SetPreRecord(int streamId, const char* reserved, int preRecordSeconds,
                               int reserved2, int reserved3) {
  log.Add("SetPreRecord", streamId, reserved, preRecordSeconds, reserved2, reserved3);
  return 0;
}

int FakeRecorder::StartRecordFile(int streamId, const char* folder, int preRecordSeconds,
                                  int totalSeconds, int perFileSeconds, int kind) {
  log.Add("StartRecordFile", streamId, folder, preRecordSeconds, totalSeconds, perFileSeconds,
          kind);
  // The answer only decides between success and failure. Zero or less is returned as it is and
  // opens no file; a positive value, even 5, still yields the next file id.
  long forced = log.Answer("StartRecordFile", 1);
  if (forced <= 0) return static_cast<int>(forced);
  std::lock_guard<std::mutex> lock(mutex_);
  int id = nextFileId_++;
  files_[id] = streamId;
  return id;
}

int FakeRecorder::StopRecordFile(int fileId) {
  log.Add("StopRecordFile", fileId);
  std::lock_guard<std::mutex> lock(mutex_);
  // An id that was never given out, or was already stopped, returns -1.
  return files_.erase(fileId) ? 0 : -1;
}

FakeRecorderFactory::FakeRecorderFactory() {
  // The hook keeps a pointer to this factory, so it must not run after the factory is gone; the
  // destructor resets it.
  RecorderHook::Install([this] {
    auto r = std::make_unique<FakeRecorder>();
    // Taken before the move empties r. The caller owns the recorder, so last_ is a plain observer
    // of the newest one and is usable only while that recorder lives.
    last_ = r.get();
    ++created_;
    return std::unique_ptr<IRecorder>(std::move(r));
  });
}

FakeRecorderFactory::~FakeRecorderFactory() { RecorderHook::Reset(); }

}  // namespace fakes
