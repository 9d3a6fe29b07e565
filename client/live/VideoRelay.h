// The relay of one live stream to a parent node. The node services attach
// one to a stream object; the stream object feeds it from its poll thread
// under the stream lock, and closes and deletes it on StopRelay.
#pragma once

#include "components/blocks/MediaBlocks.h"

class CVideoRelay {
 public:
  virtual ~CVideoRelay() = default;
  // The parent is answered once, with the stream's two parameter blocks.
  virtual bool Answered() const = 0;
  virtual void Answer(const media::VideoParams& video, const media::AudioParams& audio) = 0;
  // One frame with its 16-byte frame information.
  virtual void SendVideo(const unsigned char* data, int len, const media::FrameInfo& info) = 0;
  virtual void SendAudio(const unsigned char* data, int len, const media::FrameInfo& info) = 0;
  virtual void Close() = 0;
};
