// The relay of one live stream to the parent nodes through the node library:
// answers once with the stream's description, then reports every frame with
// its 20-byte header (frame numbers counted per kind from 1). The library
// hands the stream to every parent that asked for it.
#pragma once

#include <string>

#include "components/vx/VxTypes.h"
#include "live/VideoRelay.h"

class NodeVideoRelay : public CVideoRelay {
 public:
  NodeVideoRelay(const char* key, int stream, int channel, int third, int conn);
  ~NodeVideoRelay() override;

  bool Answered() const override { return m_bAnswered; }
  void Answer(const media::VideoParams& video, const media::AudioParams& audio) override;
  void SendVideo(const unsigned char* data, int len, const media::FrameInfo& info) override;
  void SendAudio(const unsigned char* data, int len, const media::FrameInfo& info) override;
  void Close() override;

  VX_HANDLE Handle() const { return m_hVideo; }

 private:
  void Send(int kind, const unsigned char* data, int len, const media::FrameInfo& info, unsigned& counter);

  std::string m_strKey;
  int m_nStream;
  int m_nChannel;
  int m_nThird;
  int m_nConn;
  VX_FRAME_HEADER m_Header{};
  unsigned m_nVideoNo = 1;
  unsigned m_nAudioNo = 1;
  bool m_bAnswered = false;
  VX_HANDLE m_hVideo = 0;
};
