/*
 * Plays talk-back audio through a queue between the thread that delivers packets and a decode
 * thread. InputPacket checks a packet and files it under its unwrapped key; DecodeLoop takes the
 * lowest key, decodes it without the lock and writes the samples to the output. How full the
 * output is gets computed from the bytes written and the time passed, not asked from the device.
 * OpenDecoder sets up decoder and output before it starts the thread, and CloseDec ends the thread
 * before it releases them.
 */
#include "live/AudioCodec.h"

#include <algorithm>
#include <cstring>

#include "app/Log.h"
#include "components/media/Decoder.h"
#include "components/render/AudioOut.h"

// AAC frames through the media layer's decoder into 16-bit interleaved
// samples with the channel count the output was opened with.
class CAudioCodec::AacDecoder {
public:
  AacDecoder(int rate, int outChannels) : rate_(rate), outChannels_(outChannels) {}

  bool Open()
  {
    std::string reason;
    if (dec_.OpenAudio(media::AudioCodec::Aac, rate_, outChannels_, reason) == media::Decoder::Open::Ok)
      return true;
    WriteLog(6, "CAudioCodec: %s.", reason.c_str());
    return false;
  }

  // Decodes one packet; the samples go to out (replaced).
  void Decode(const std::vector<unsigned char>& in, std::vector<std::int16_t>& out)
  {
    // Cleared first, so a packet that yields no samples leaves out empty, which WritePcm then
    // ignores.
    out.clear();
    pcm_.clear();
    dec_.DecodeAudio(in.data(), in.size(), pcm_);
    const int n = dec_.PcmChannels();
    if (n <= 0 || pcm_.empty())
      return;
    // Two bytes per sample and n channels: 4096 bytes of stereo are 1024 frames. An incomplete
    // frame at the end is dropped by the division.
    const size_t frames = pcm_.size() / (2 * size_t(n));
    out.resize(frames * size_t(outChannels_));
    // Fits the decoded channels to the output's: mono is copied to both channels of a stereo
    // output, and a mono output gets the first channel of a stereo stream.
    for (size_t i = 0; i < frames; ++i)
      for (int c = 0; c < outChannels_; ++c)
        std::memcpy(&out[i * size_t(outChannels_) + size_t(c)], &pcm_[(i * size_t(n) + size_t(std::min(c, n - 1))) * 2],
                    2);
  }

private:
  int rate_;
  int outChannels_;
  media::Decoder dec_;
  std::vector<std::uint8_t> pcm_;
};

// The byte is stored inverted: bit 7 is the sign, bits 4 to 6 the shift, bits 0 to 3 the step.
// 0xFF becomes 0x00, giving 0x84 - 0x84 = 0; 0x00 becomes 0xFF, giving 252 << 7 = 32256 and the
// result 132 - 32256 = -32124.
std::int16_t MuLawToLinear(unsigned char u)
{
  u = static_cast<unsigned char>(~u);
  int t = ((u & 0x0F) << 3) + 0x84;
  t <<= (u & 0x70) >> 4;
  return static_cast<std::int16_t>((u & 0x80) ? (0x84 - t) : (t - 0x84));
}

// Keeps state without a lock of its own; InputPacket calls it under m_lock.
std::int64_t TalkPacketOrder::Unwrap(std::uint32_t key)
{
  if (!m_bHave) {
    m_bHave = true;
    m_nLast = key;
    return m_nLast;
  }
  // The nearest reading of key around the last one: differences up to half
  // the range either way.
  const auto diff = static_cast<std::int32_t>(key - static_cast<std::uint32_t>(m_nLast));
  // After 0xFFFFFFFF, key 0 differs by 1 and becomes 4294967296. A late 0xFFFFFFFE then differs by
  // -2 and becomes 4294967294, so it sorts before both, and m_nLast does not move back.
  const std::int64_t v = m_nLast + diff;
  if (v > m_nLast)
    m_nLast = v;
  return v;
}

CAudioCodec::CAudioCodec() = default;

CAudioCodec::~CAudioCodec()
{
  // Destroying a std::thread that is still joinable would end the program.
  CloseDec();
}

// Returns 0 also when already open, keeping the running settings; -1 for a format it does not
// take, -3 when the AAC decoder fails, -2 when the output fails. After a failure nothing stays
// open.
int CAudioCodec::OpenDecoder(platform::HWND)
{
  if (m_thread.joinable()) {
    WriteLog(6, "CAudioCodec: decode have opened.");
    return 0;
  }
  // Only what the decoder can play is opened: mu-law or AAC, a sane format.
  if ((m_nAudioType != 0 && m_nAudioType != 1) || m_nSampleRate < 1000 || m_nSampleRate > 96000 || m_nChannels < 1 ||
      m_nChannels > 2)
    return -1;
  if (m_nAudioType == 1) {
    m_aac = std::make_unique<AacDecoder>(m_nSampleRate, m_nChannels);
    if (!m_aac->Open()) {
      m_aac.reset();
      return -3;
    }
  }
  m_out = render::CreateAudioOutput();
  if (!m_out || !m_out->Start(m_nSampleRate, m_nChannels, kOutputBufferMs)) {
    WriteLog(6, "CAudioCodec: alloc dsound buffer failed.");
    m_out.reset();
    m_aac.reset();
    return -2;
  }
  {
    // CloseDec leaves m_bStop set, so it must be cleared before the thread starts, or the loop
    // would end at once.
    std::lock_guard<std::mutex> g(m_lock);
    m_bStop = false;
    m_packets.clear();
  }
  m_thread = std::thread([this] { DecodeLoop(); });
  return 0;
}

int CAudioCodec::InputPacket(const unsigned char* data, int len)
{
  if (!data || len <= 0 || len > kMaxPacket)
    return -1;
  std::lock_guard<std::mutex> g(m_lock);
  if (!m_thread.joinable() || m_bStop) {
    WriteLog(6, "CAudioCodec: decode hav't open,decode refuse.");
    return -1;
  }
  // The header must be whole and the payload it announces must be there.
  if (len < kHeaderSize) {
    WriteLog(6, "CAudioCodec: talk packet of %d bytes is shorter than its header; dropped.", len);
    return -1;
  }
  // Copied bytewise because the fields may be unaligned in the buffer. The sequence number is only
  // logged; the key at offset 16 decides the order.
  std::uint16_t seq = 0, payload = 0;
  std::uint32_t key = 0;
  std::memcpy(&seq, data + 8, 2);
  std::memcpy(&payload, data + 10, 2);
  std::memcpy(&key, data + 16, 4);
  if (kHeaderSize + payload > len) {
    WriteLog(6, "CAudioCodec: talk packet announces %d payload bytes, %d arrived; dropped.", payload,
             len - kHeaderSize);
    return -1;
  }
  WriteLog(kLogDebug, "CAudioCodec: pPacketHead->pack_seq = %d", seq);
  // Bytes after the announced payload are left out, and a second packet with the same key replaces
  // the first.
  m_packets[m_order.Unwrap(key)].assign(data, data + kHeaderSize + payload);
  while (m_packets.size() > kMaxQueued)
    m_packets.erase(m_packets.begin());
  m_cv.notify_one();
  return 0;
}

// The order matters: set the stop flag, release the lock so the loop can see it, join, and only
// then drop the output and the AAC decoder, which the thread uses without a lock. Calling it when
// nothing is open does no harm.
void CAudioCodec::CloseDec()
{
  {
    std::lock_guard<std::mutex> g(m_lock);
    m_bStop = true;
    m_cv.notify_all();
  }
  const bool wasOpen = m_thread.joinable();
  if (wasOpen)
    m_thread.join();
  if (m_out) {
    m_out->Stop();
    m_out.reset();
  }
  m_aac.reset();
  {
    std::lock_guard<std::mutex> g(m_lock);
    m_packets.clear();
  }
  if (wasOpen)
    WriteLog(6, "CAudioCodec: close decoder.");
}

// At 8000 Hz mono one second is 16000 bytes: 8000 bytes written 200 ms ago leave 8000 - 3200 =
// 4800.
std::int64_t CAudioCodec::QueuedBytes() const
{
  const std::int64_t bytesPerSecond = static_cast<std::int64_t>(m_nSampleRate) * m_nChannels * 2;
  const auto played = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                                            m_tPlayStart)
                          .count() *
                      bytesPerSecond / 1000;
  return std::max<std::int64_t>(0, m_nWritten - played);
}

void CAudioCodec::WritePcm(const std::vector<std::int16_t>& pcm)
{
  if (pcm.empty())
    return;
  // The output restarts its clock once it has run dry.
  if (QueuedBytes() == 0) {
    // Without a new start, the silent time would count as played and fresh samples would seem to
    // be gone already.
    m_tPlayStart = std::chrono::steady_clock::now();
    m_nWritten = 0;
  }
  const size_t bytes = pcm.size() * sizeof(std::int16_t);
  m_out->Write(reinterpret_cast<const std::uint8_t*>(pcm.data()), bytes);
  m_nWritten += static_cast<std::int64_t>(bytes);
}

// Holds m_lock except while it decodes and writes, so InputPacket is not held up by that work.
void CAudioCodec::DecodeLoop()
{
  WriteLog(6, "begin decode audio data.");
  bool preBuffering = true;
  std::vector<std::int16_t> pcm;
  std::unique_lock<std::mutex> g(m_lock);
  // Releases the lock for up to 5 ms. Only a stop ends the wait early; a new packet is noticed on
  // the next turn.
  auto idle = [&] { m_cv.wait_for(g, std::chrono::milliseconds(5), [this] { return m_bStop; }); };
  while (!m_bStop) {
    // Gather kPreBuffer packets at the start and whenever the queue ran
    // empty; nothing plays meanwhile.
    if (m_packets.empty() || (preBuffering && m_packets.size() < kPreBuffer)) {
      preBuffering = true;
      idle();
      continue;
    }
    preBuffering = false;
    const std::int64_t queued = QueuedBytes();
    // For mu-law 10240 - 8192 leaves 2048: decoding goes on only while fewer bytes than that are
    // queued, about 128 ms at 8000 Hz mono.
    if (queued + kWriteRoom >= RingBytes()) {
      idle();   // the output is full
      continue;
    }
    const auto now = std::chrono::steady_clock::now();
    if (queued == 0) {
      // The output ran dry: give the packets a moment to gather.
      if (now - m_tLastDecode < std::chrono::milliseconds(kDryWaitMs) && m_packets.size() < kDryWaitPackets) {
        WriteLog(kLogDebug, "pAudioCodec->audiopack.size() == %d", static_cast<int>(m_packets.size()));
        idle();
        continue;
      }
    }
    m_tLastDecode = now;
    // Moved out under the lock, so the packet belongs to this thread alone once the lock is
    // released.
    std::vector<unsigned char> packet = std::move(m_packets.begin()->second);
    m_packets.erase(m_packets.begin());
    g.unlock();

    std::uint16_t payload = 0;
    std::memcpy(&payload, packet.data() + 10, 2);
    const int streamType = packet[14];
    // InputPacket has ensured a whole header, so these offsets exist. This payload limit is
    // tighter than its own, which allows up to 1580 bytes.
    if (payload > kMaxPayload || streamType == 0) {
      WriteLog(3, "Decode audio data failed. payload_size=%d, streamtype=%d", payload, streamType);
      g.lock();
      idle();
      continue;
    }
    const unsigned char* p = packet.data() + kHeaderSize;
    if (m_aac) {
      m_aac->Decode(std::vector<unsigned char>(p, p + payload), pcm);
    } else {
      // Mu-law gives one sample per byte, already in the output's channel order.
      pcm.resize(payload);
      for (size_t i = 0; i < payload; ++i)
        pcm[i] = MuLawToLinear(p[i]);
    }
    WritePcm(pcm);
    g.lock();
  }
}
