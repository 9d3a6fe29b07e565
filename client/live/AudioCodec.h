// Decoder of the talk-back audio a device sends while the operator talks
// with it: packets are kept in the order of their keys and decoded and played
// on the decoder's own thread. Playback starts once kPreBuffer packets wait
// (and again after the queue ran empty), and the decoder writes only while
// the output has room, so the delay stays bounded. Nothing is written while
// it waits: the output is silent then.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/MessageWindow.h"

namespace render {
class AudioOutput;
}

// Orders talk packets by their 32-bit key, which wraps round: a key is read
// as the one nearest to the last key seen, so 0xFFFFFFFF comes before 0.
class TalkPacketOrder {
public:
  std::int64_t Unwrap(std::uint32_t key);

private:
  bool m_bHave = false;
  std::int64_t m_nLast = 0;
};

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
  // Copies one packet (the 20-byte talk header and its payload, at most
  // kMaxPacket bytes) into the ordered queue; 0 queued, -1 refused. A packet
  // shorter than its header, or whose header announces more payload than
  // arrived, is refused. Any thread.
  int InputPacket(const unsigned char* data, int len);
  void CloseDec();

  // Output ring: bytes of PCM the output may hold at most.
  int RingBytes() const { return m_nAudioType == 1 ? 20480 : 10240; }
  // Packets kept back at the start and after the queue ran empty.
  static constexpr std::size_t kPreBuffer = 10;
  // After the output ran dry: wait up to this long for packets to gather,
  // unless kDryWaitPackets are there already.
  static constexpr int kDryWaitMs = 125;
  static constexpr std::size_t kDryWaitPackets = 8;
  // Room the output must have before a packet is decoded.
  static constexpr int kWriteRoom = 8192;
  static constexpr int kMaxPacket = 1600;
  static constexpr int kMaxPayload = 1360;
  static constexpr int kHeaderSize = 20;
  static constexpr int kOutputBufferMs = 400;   // what the sound output may hold
  static constexpr std::size_t kMaxQueued = 64;  // the lowest keys go when the output falls behind

  class AacDecoder;

private:
  void DecodeLoop();
  // What the output still holds (bytes), from what was written and the time
  // the output has played since: 0 when it ran dry.
  std::int64_t QueuedBytes() const;
  void WritePcm(const std::vector<std::int16_t>& pcm);

  int m_nAudioType = 0;
  int m_nSampleRate = 8000;
  int m_nBitsPerSample = 16;
  int m_nChannels = 1;

  std::unique_ptr<render::AudioOutput> m_out;
  std::unique_ptr<AacDecoder> m_aac;  // audio type 1 only
  std::mutex m_lock;
  std::condition_variable m_cv;
  TalkPacketOrder m_order;
  std::map<std::int64_t, std::vector<unsigned char>> m_packets;
  bool m_bStop = false;
  std::thread m_thread;

  // Decode thread only.
  std::chrono::steady_clock::time_point m_tPlayStart{};
  std::int64_t m_nWritten = 0;   // bytes written since m_tPlayStart
  std::chrono::steady_clock::time_point m_tLastDecode{};
};

// G.711 mu-law to 16-bit linear.
std::int16_t MuLawToLinear(unsigned char u);
