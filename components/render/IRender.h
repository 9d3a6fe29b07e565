#pragma once
// Render: decodes and draws one stream inside a window (one per render).
//
// The render is a child widget that fills its parent's client area (no frame,
// arrow cursor) and follows the parent's size. The digital zoom of the mouse
// modes happens inside it; the pane forwards wheel events to Widget().
//
// Threads
// - Create, destroy and call everything on the UI thread, except InputData,
//   which the client's poll thread calls while holding the stream's lock:
//   InputData queues the frame (bounded; the oldest frames are dropped when
//   the decoder falls behind), or, when nothing waits and the frame is
//   current, decodes that one picture before it returns. It never waits for
//   the UI thread or for queued frames, so a UI call that waits on the
//   stream's lock cannot deadlock against it.
// - CloseDecoder and ReleaseRender return only when the render's own decode
//   thread no longer touches that decoder; after ReleaseRender, InputData for
//   that RenderId is ignored.
// - The render raises no events.
//
// Results are ints; "ignored" results are still 0 on success, negative on
// failure.

#include <string>
#include <memory>

#include "components/blocks/FactoryHook.h"
#include "components/blocks/MediaBlocks.h"

class QWidget;

// Snapshot picture formats.
constexpr int kSnapshotYuv = 0;
constexpr int kSnapshotJpg = 1;
constexpr int kSnapshotBmp = 2;

// Mouse modes.
constexpr int kMouseModePointer = 0;
constexpr int kMouseModeZoomIn = 1;
constexpr int kMouseModeZoomOut = 2;
constexpr int kMouseModeMove = 3;

class IRender {
 public:
  virtual ~IRender() = default;

  // The render's window (owned by the render; a child of the parent given at
  // creation).
  virtual QWidget* Widget() = 0;

  // [7] Opens the render; the client always passes "TEST". Returns RenderId.
  virtual int OpenRender(const char* name) = 0;

  // [1] kind media::kKindVideo with a media::VideoParams block (536) or
  // media::kKindAudio with a media::AudioParams block (276).
  virtual int SetupDecoder(int kind, int renderId, const void* block, int blockLen) = 0;

  // [2] One frame with its 16-byte media::FrameInfo. Any thread; never blocks.
  virtual int InputData(int kind, int renderId, const unsigned char* data, int len,
                        const unsigned char* info, int infoLen) = 0;

  // [3]
  virtual int CloseDecoder(int kind, int renderId) = 0;

  // [8]
  virtual int ReleaseRender(int renderId) = 0;

  // [14] Sound on (1) or off (0). 0 = done.
  virtual int SetSound(int renderId, int on) = 0;

  // [17] kMouseMode*.
  virtual int SetMouseMode(int renderId, int mode) = 0;

  // [26] Keep showing the last picture when the stream stops (nonzero).
  virtual void SetShowLastFrame(int show) = 0;

  // [27] Saves the current picture as pathPrefix + the render's own name
  // completion (time stamp and extension). format: kSnapshot*. Returns 0 when
  // the file was written completely, negative when it was not (no picture
  // yet, wrong RenderId or no path, the file could not be written).
  virtual int Snapshot(int renderId, int format, const char* pathPrefix) = 0;
  // The file the last Snapshot wrote; empty when it wrote none.
  virtual std::string LastSnapshotPath() const { return {}; }

  // [30] Shows (1) or hides (0) the recording mark.
  virtual int SetRecordMark(int streamId, int shown) = 0;

  // [45] Fill the whole window (1) or keep the picture's aspect (0).
  virtual int SetFullDisplay(int fill) = 0;

  // [47] Releases without waiting for the picture to drain.
  virtual int ReleaseWithoutWait() = 0;

  // [50] Talk state shown on the render (1 talking, 0 not). Result returned
  // to the client's caller.
  virtual int SetTalkState(int streamId, int state) = 0;

  // [54] The client passes 2.
  virtual int Flip(int streamId, int mode) = 0;

  // [57] Jitter buffer in ms, [59] in frames.
  virtual int SetBufferTick(int tickMs) = 0;
  virtual int SetBufferCount(int count) = 0;
};

// The real render (FFmpeg), as a child of parent. UI thread.
std::unique_ptr<IRender> CreateRender(QWidget* parent);

using RenderHook = comp::FactoryHook<IRender, QWidget*>;
inline std::unique_ptr<IRender> NewRender(QWidget* parent) {
  if (RenderHook::Installed()) return RenderHook::TryCreate(parent);
  return CreateRender(parent);
}
