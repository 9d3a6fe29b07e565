#pragma once
// Recorder: writes the AVI record files of one stream object (one recorder
// per stream object; every call names the stream by its StreamId).
//
// Threads
// - Every call may come from any thread: the UI thread, the record scheduler
//   and the client's poll thread (InputVideo / InputAudio, outside the stream
//   lock). Calls of one recorder are serialised inside it; InputVideo and
//   InputAudio must stay fast (the writing may happen on the recorder's own
//   thread).
// - StopRecordFile and EndStream return at once: the file is completed on
//   disk (index written, closed) behind the frames already queued, and
//   OnFileClosed tells when; StopRecordFile fails for a FileId that is not
//   recording. EndStream drops the stream's pre-recording and does not end
//   the files other recordings still hold
//   on the stream (a manual recording stops with StopRecordFile + EndStream
//   while a scheduled one goes on); those end by StopRecordFile or their
//   total seconds.
// - Events reach the sink on the UI thread; the client ignores them.
//
// Files
// - A stream may have several record files open at once (scheduled, alarm
//   and manual recording of the same stream), each known by its FileId.
// - StartRecordFile creates the day folder's files itself; a file's name is
//   "HHMMSS-av<k>.avi" (video and audio) or "HHMMSS-vv<k>.avi" (video only),
//   HHMMSS the local start time, k the stream kind (1 main, 2 sub). When
//   perFileSeconds passes, the file is closed and the next one opened, until
//   totalSeconds have been written.
// - The layout is the fixed one the client's record reader reads at fixed
//   offsets: avih stream count at 56, width 64, height 68, max bytes/s 36;
//   first strh handler at 112 ("XVID" for MPEG-4, else H.264) with the rate
//   at 132; two-stream files: second strh handler at 4,360 (1 = G.711, else
//   AAC), channels at 4,422, sample rate at 4,424, movi list size at 9,888
//   and 'movi' at 9,892; one-stream files: movi size at 5,664, 'movi' at
//   5,668; chunks "00dc" / "01wb", an odd chunk followed by its pad byte
//   (standard RIFF; the reader reads files with and without); "idx1" right
//   after movi with flags exactly 16 for key frames and offsets from the
//   'movi' identifier; files stay below 4 GiB (rolled over by size as well
//   as by time), chunks at most 1 MiB (the frame size the pull path reads);
//   an H.264 file starts with a key frame carrying SPS and PPS.
// - A name clash within one second gives "HHMMSS_2-av<k>.avi" and so on.
// - recorder::OpenRecordFiles() (RecordFileRegistry.h) lists the files open
//   for writing in the process, for the space recycler.
//
// Results are ints; those the client ignores are still 0 on success and
// negative on failure.

#include <memory>

#include "components/blocks/FactoryHook.h"
#include "components/blocks/MediaBlocks.h"

// Stream kinds of StartRecordFile.
constexpr int kRecordKindMain = 1;
constexpr int kRecordKindSub = 2;

class IRecorderEvents {
 public:
  virtual ~IRecorderEvents() = default;
  // [1] A record file was opened (FileId, StreamId).
  virtual void OnFileOpened(int fileId, int streamId) = 0;
  // [2] A record file was closed (FileId, StreamId).
  virtual void OnFileClosed(int fileId, int streamId) = 0;
  // [3] Writing failed (FileId, errno-style code), posted once per
  // recording before its file's [2]: the recording has ended (no new file is
  // tried), and what reached the disk is kept as a finished file (index and
  // lengths written) that plays.
  virtual void OnWriteError(int fileId, int code) = 0;
};

class IRecorder {
 public:
  virtual ~IRecorder() = default;

  // One sink; null detaches. Once Advise(nullptr) returns no event reaches
  // the old sink.
  virtual void Advise(IRecorderEvents* sink) = 0;

  // [3] / [4]
  virtual int BeginStream(int streamId) = 0;
  virtual int EndStream(int streamId) = 0;

  // [5] media::VideoParams, 536. [6] media::AudioParams, 276.
  virtual int SetVideoParam(int streamId, const void* block, int len) = 0;
  virtual int SetAudioParam(int streamId, const void* block, int len) = 0;

  // [7] / [8] One frame with its 16-byte media::FrameInfo.
  virtual int InputVideo(int streamId, const unsigned char* data, int len,
                         const unsigned char* info, int infoLen) = 0;
  virtual int InputAudio(int streamId, const unsigned char* data, int len,
                         const unsigned char* info, int infoLen) = 0;

  // [9] Keeps the last preRecordSeconds of the stream in memory; the client
  // passes "" and two zeros for the other arguments.
  virtual int SetPreRecord(int streamId, const char* reserved, int preRecordSeconds,
                           int reserved2, int reserved3) = 0;

  // [14] Opens a record file in folder (which exists or is created).
  // Returns FileId > 0 when recording, <= 0 on failure.
  virtual int StartRecordFile(int streamId, const char* folder, int preRecordSeconds,
                              int totalSeconds, int perFileSeconds, int kind) = 0;

  // [10]
  virtual int StopRecordFile(int fileId) = 0;
};

// The real recorder. Create and destroy on the UI thread.
std::unique_ptr<IRecorder> CreateRecorder();

using RecorderHook = comp::FactoryHook<IRecorder>;
inline std::unique_ptr<IRecorder> NewRecorder() {
  if (RecorderHook::Installed()) return RecorderHook::TryCreate();
  return CreateRecorder();
}
