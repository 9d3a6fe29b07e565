/*
 * Answer opens the library handle that Send then reports each frame on, and Close puts the relay
 * back to its starting state so it can answer again. Video and audio share one header, which Send
 * refills before each report.
 */
#include "live/NodeVideoRelay.h"

#include <cstring>

#include "components/vx/VxApi.h"

NodeVideoRelay::NodeVideoRelay(const char* key, int stream, int channel, int third, int conn)
    : m_strKey(key ? key : ""), m_nStream(stream), m_nChannel(channel), m_nThird(third), m_nConn(conn) {}

NodeVideoRelay::~NodeVideoRelay() { Close(); }

void NodeVideoRelay::Answer(const media::VideoParams& video, const media::AudioParams& audio) {
  if (m_bAnswered) return;
  const bool hasVideo = video.codec[0] != '\0';
  const bool hasAudio = audio.codec[0] != '\0';
  // Set before the codec test: a stream with neither codec counts as answered, opens no handle and
  // is not tried again until Close.
  m_bAnswered = true;
  if (!hasVideo && !hasAudio) return;
  m_hVideo = VX_RspDeviceVideo(0, m_strKey.c_str(), m_nStream, m_nChannel, m_nThird, m_nConn,
                               hasVideo ? &video : nullptr, hasAudio ? &audio : nullptr);
}

void NodeVideoRelay::Send(int kind, const unsigned char* data, int len, const media::FrameInfo& info,
                          unsigned& counter) {
  m_Header.nKeyFrame = info.keyFrame;
  m_Header.dTime = info.timeMs;
  m_Header.nFrameNo = counter++;
  VX_ReportAVData(m_hVideo, m_strKey.c_str(), m_nStream, m_nChannel, kind, data, len, &m_Header);
}

void NodeVideoRelay::SendVideo(const unsigned char* data, int len, const media::FrameInfo& info) {
  Send(0, data, len, info, m_nVideoNo);
}

void NodeVideoRelay::SendAudio(const unsigned char* data, int len, const media::FrameInfo& info) {
  Send(1, data, len, info, m_nAudioNo);
}

void NodeVideoRelay::Close() {
  if (m_hVideo) VX_CloseDeviceVideo(m_hVideo);
  // Zeroing the handle lets the destructor call Close again without closing it twice.
  m_hVideo = 0;
  m_bAnswered = false;
  m_nVideoNo = m_nAudioNo = 1;
}
