// Decoder of the talk-back audio a recorder sends while the operator talks
// with one of its channels: packets are queued by the caller and decoded and
// played on the decoder's own thread.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/MessageWindow.h"

namespace render {
class AudioOutput;
}

class CAudioCodec {
public:
  CAudioCodec();
  // Closes the output and ends the decode thread (CloseDec).
  ~CAudioCodec();
  CAudioCodec(const CAudioCodec&) = delete;
  CAudioCodec& operator=(const CAudioCodec&) = delete;

  // Settings, written before OpenDecoder. Audio type 0: G.711 mu-law;
  // 1: AAC (ADTS frames).
  void SetAudioType(int type) { m_nAudioType = type; }
  void SetSampleRate(int rate) { m_nSampleRate = rate; }
  void SetBitsPerSample(int bits) { m_nBitsPerSample = bits; }
  void SetChannels(int channels) { m_nChannels = channels; }
  int AudioType() const { return m_nAudioType; }
  int SampleRate() const { return m_nSampleRate; }
  int BitsPerSample() const { return m_nBitsPerSample; }
  int Channels() const { return m_nChannels; }

  // UI thread (the output's device lives there). 0 when the output and the
  // decode thread run; the window is the owner the output plays for.
  int OpenDecoder(platform::HWND hwnd);
  // Copies one packet (at most kMaxPacket bytes) into the queue; 0 queued,
  // -1 refused. Any thread.
  int InputPacket(const unsigned char* data, int len);
  void CloseDec();

  static constexpr int kMaxPacket = 1600;
  static constexpr int kOutputBufferMs = 400;  // bounds the talk-back delay
  static constexpr std::size_t kMaxQueued = 64;  // the oldest go when the output falls behind

  class AacDecoder;

private:
  void DecodeLoop();

  int m_nAudioType = 0;
  int m_nSampleRate = 8000;
  int m_nBitsPerSample = 16;
  int m_nChannels = 1;

  std::unique_ptr<render::AudioOutput> m_out;
  std::unique_ptr<AacDecoder> m_aac;  // audio type 1 only
  std::mutex m_lock;
  std::condition_variable m_cv;
  std::deque<std::vector<unsigned char>> m_queue;
  bool m_bStop = false;
  std::thread m_thread;
};

// G.711 mu-law to 16-bit linear.
std::int16_t MuLawToLinear(unsigned char u);
