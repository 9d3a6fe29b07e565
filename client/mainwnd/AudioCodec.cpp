/*
 * Plays mu-law talk audio on a thread of its own. InputPacket copies packets into a bounded queue,
 * DecodeLoop takes them out, expands each byte to one 16-bit sample and writes to m_out; m_lock
 * guards the queue and the stop flag.
 */
#include "mainwnd/AudioCodec.h"

#include "mainwnd/TalkAudioOut.h"

// Mu-law bytes travel inverted, so the bits are flipped first. 0xFF becomes 0x00 and gives 0x84 -
// 0x84 = 0; 0x00 becomes 0xFF and gives 0x84 - (252 << 7) = -32124.
std::int16_t MuLawToLinear(unsigned char u)
{
  u = static_cast<unsigned char>(~u);
  int t = ((u & 0x0F) << 3) + 0x84;
  t <<= (u & 0x70) >> 4;
  return static_cast<std::int16_t>((u & 0x80) ? (0x84 - t) : (t - 0x84));
}

CAudioCodec::CAudioCodec() = default;

CAudioCodec::~CAudioCodec()
{
  CloseDec();
}

int CAudioCodec::OpenDecoder(platform::HWND)
{
  CloseDec();
  // Only what the decoder can play is opened: mu-law, a sane format.
  if (m_nAudioType != 0 || m_nSampleRate < 1000 || m_nSampleRate > 96000 || m_nChannels < 1 ||
      m_nChannels > 2)
    return -1;
  m_out = CreateTalkAudioOut();
  if (!m_out || !m_out->Open(m_nSampleRate, m_nChannels)) {
    m_out.reset();
    return -2;
  }
  {
    std::lock_guard<std::mutex> g(m_lock);
    m_bStop = false;
    m_queue.clear();
  }
  m_thread = std::thread([this] { DecodeLoop(); });
  return 0;
}

int CAudioCodec::InputPacket(const unsigned char* data, int len)
{
  if (!data || len <= 0 || len > kMaxPacket)
    return -1;
  std::lock_guard<std::mutex> g(m_lock);
  if (!m_thread.joinable() || m_bStop)
    return -1;
  if (m_queue.size() >= kMaxQueued)
    m_queue.pop_front();
  m_queue.emplace_back(data, data + len);
  m_cv.notify_one();
  return 0;
}

// The lock must be released before the join, because DecodeLoop needs it to see the stop flag. The
// output goes last, as the thread may still be writing to it.
void CAudioCodec::CloseDec()
{
  {
    std::lock_guard<std::mutex> g(m_lock);
    m_bStop = true;
    m_cv.notify_all();
  }
  if (m_thread.joinable())
    m_thread.join();
  if (m_out) {
    m_out->Close();
    m_out.reset();
  }
}

void CAudioCodec::DecodeLoop()
{
  std::vector<std::int16_t> pcm;
  for (;;) {
    std::vector<unsigned char> packet;
    {
      std::unique_lock<std::mutex> g(m_lock);
      m_cv.wait(g, [this] { return m_bStop || !m_queue.empty(); });
      if (m_bStop)
        return;
      packet = std::move(m_queue.front());
      m_queue.pop_front();
    }
    pcm.resize(packet.size());
    for (size_t i = 0; i < packet.size(); ++i)
      pcm[i] = MuLawToLinear(packet[i]);
    m_out->Write(pcm.data(), pcm.size());
  }
}
