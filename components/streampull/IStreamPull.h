#pragma once
// Stream puller: pulls every live stream of the process (one instance).
//
// Threads
// - Create the puller on the UI thread (it posts its events through a window
//   it owns) and destroy it there, after StopAll.
// - Every call may be made from any thread: the UI thread, the record
//   scheduler, the node's video worker and the client's poll threads.
// - ReadVideoFrame / ReadAudioFrame never block: they return at once when no
//   frame is waiting (the caller sleeps and retries).
// - Events (status, media description) reach the sinks on the UI thread, in
//   the order the streams produced them. Frames are NOT raised as events:
//   the client reads them with ReadVideoFrame / ReadAudioFrame on its own
//   poll thread (one reader per stream, ReaderId = StreamId).
// - Unadvise and DeleteStream are called on the UI thread; once Unadvise
//   returns, that sink receives nothing more. DeleteStream drops events of the
//   stream that are still queued, and a pending read of it returns "none".
//
// Results are ints as the client relies on them (0 = success, nonzero or
// negative = failure unless a call says otherwise). Texts in both directions
// are 8-bit GBK (the PTZ answer arrives already converted).

#include <memory>
#include <string>

#include "components/blocks/DevAlarmInfo.h"
#include "components/blocks/FactoryHook.h"
#include "components/blocks/MediaBlocks.h"

// Status event types.
constexpr int kStreamStatusOnline = 5;
constexpr int kStreamStatusOffline = 6;
constexpr int kStreamStatusAlarm = 7;
// The device answered but has no stream at the address (RTSP 404); retried.
constexpr int kStreamStatusNotFound = 8;
constexpr int kStreamStatusPtzAnswer = 10;

class IStreamPullEvents {
 public:
  virtual ~IStreamPullEvents() = default;

  // [1] Status of a stream. text: the PTZ answer for type 10, else empty.
  // alarm: the alarm record for type 7, else null; valid during the call only.
  virtual void OnStatus(int streamId, int type, const std::string& text,
                        const DEV_ALARM_INFO* alarm) = 0;

  // [2] Media description; mediaType is media::kMediaTypeDescription for a
  // stream the puller could describe. The last argument carries nothing the
  // client uses. desc is valid during the call only.
  virtual void MediaRecv(int streamId, int mediaType,
                         const media::MediaDescription& desc, int reserved) = 0;

  // [3] and [4] (video and audio frame events) are not raised.
};

class IStreamPull {
 public:
  virtual ~IStreamPull() = default;

  // Sinks: every sink receives the events of every stream and keeps its own.
  virtual void Advise(IStreamPullEvents* sink) = 0;
  virtual void Unadvise(IStreamPullEvents* sink) = 0;

  // [3] Adds a stream by address ("rtsp://...", "kdr://...", "p2p://...").
  // transport: 1 = RTP over the RTSP connection (TCP), 0 = UDP.
  // Returns the StreamId (> 0), or <= 0 when the address cannot be used.
  virtual int AddStream(const char* url, const char* user, const char* password,
                        int transport) = 0;

  // [5] Adds a stream by address (an IP address) or device serial (DevSN),
  // port and stream name; a serial is looked up when the stream opens
  // (SetSerialLookup in StreamAddress.h), and stays off line without one.
  virtual int AddStreamByAddr(const char* address, unsigned short port,
                              const char* streamName, const char* user,
                              const char* password, int transport) = 0;

  // [2]
  virtual int DeleteStream(int streamId) = 0;

  // [6] Stops and deletes every stream (exit).
  virtual int StopAll() = 0;

  // [10] / [11] Attach and detach the reader of a stream.
  virtual int RegisterReader(int streamId, int readerId) = 0;
  virtual int UnregisterReader(int streamId, int readerId) = 0;

  // [12] Reads one video frame into buffer. *len: in the buffer size, out the
  // frame size. info: 16-byte media::FrameInfo, *infoLen in/out 16.
  // Returns 0 with *len > 0 when a frame was read; anything else = none.
  virtual int ReadVideoFrame(int streamId, int readerId, unsigned char* buffer,
                             int* len, unsigned char* info, int* infoLen) = 0;

  // [13] As ReadVideoFrame, for audio.
  virtual int ReadAudioFrame(int streamId, int readerId, unsigned char* buffer,
                             int* len, unsigned char* info, int* infoLen) = 0;

  // Waits until a video or audio frame waits for the reader, so that a poll
  // thread need not wake on a timer to find nothing. While pictures flow, a
  // sound frame ends the wait only with the next picture (or when several
  // wait); sound alone ends it after 100 ms without pictures. A caller reads
  // both kinds after each wait.
  // The waiting reader may read the stream's connection itself: a frame it
  // reads then waits for it on return, with no other thread woken for it. A
  // read once begun ends with its packet, so the wait may outlast timeoutMs
  // by a packet's gap (at most the stream's read time-out, when the device
  // goes silent); StopWaiting and DeleteStream end it at once.
  // 0: a frame waits; 1: none came in time (or the stream is being stopped,
  // or StopWaiting was called); negative: no such stream or reader (the
  // caller must not rely on waiting).
  virtual int WaitForFrame(int streamId, int readerId, int timeoutMs) = 0;

  // Ends the reader's WaitForFrame at once and makes its later waits return
  // at once, before its thread is joined. A read of the connection it was
  // making is cut, which may leave a packet half read: the stream then
  // reconnects. So it is called when the reader is going away, and as a rule
  // the stream with it. 0, or negative when there is no such stream or reader.
  virtual int StopWaiting(int streamId, int readerId) = 0;

  // [15] Sends PTZ text on a stream (P2P devices: through the relay, while
  // the stream is connected). 0 = sent. The device's answer to a preset-list
  // request comes back as status kStreamStatusPtzAnswer with the list.
  virtual int SendPtzCommand(int streamId, const char* command) = 0;
};

// The real puller (FFmpeg). Call on the UI thread.
std::unique_ptr<IStreamPull> CreateStreamPull();

// Tests install a creator here; NewStreamPull() uses it when installed.
using StreamPullHook = comp::FactoryHook<IStreamPull>;
inline std::unique_ptr<IStreamPull> NewStreamPull() {
  if (StreamPullHook::Installed()) return StreamPullHook::TryCreate();
  return CreateStreamPull();
}
