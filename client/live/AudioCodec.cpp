#include "live/AudioCodec.h"

#include "components/render/AudioOut.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/channel_layout.h>
#include <libavutil/frame.h>
}

#include <algorithm>
#include <cmath>

// AAC frames through FFmpeg's decoder into 16-bit interleaved samples with
// the channel count the output was opened with.
class CAudioCodec::AacDecoder {
public:
  explicit AacDecoder(int outChannels) : outChannels_(outChannels) {}
  ~AacDecoder()
  {
    av_frame_free(&frame_);
    av_packet_free(&packet_);
    avcodec_free_context(&ctx_);
  }

  bool Open()
  {
    const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_AAC);
    if (!codec)
      return false;
    ctx_ = avcodec_alloc_context3(codec);
    packet_ = av_packet_alloc();
    frame_ = av_frame_alloc();
    return ctx_ && packet_ && frame_ && avcodec_open2(ctx_, codec, nullptr) == 0;
  }

  // Decodes one packet; the samples go to out (replaced).
  void Decode(const std::vector<unsigned char>& in, std::vector<std::int16_t>& out)
  {
    out.clear();
    if (av_new_packet(packet_, static_cast<int>(in.size())) < 0)
      return;
    std::copy(in.begin(), in.end(), packet_->data);
    int r = avcodec_send_packet(ctx_, packet_);
    av_packet_unref(packet_);
    if (r < 0)
      return;
    while (avcodec_receive_frame(ctx_, frame_) == 0) {
      Append(out);
      av_frame_unref(frame_);
    }
  }

private:
  static std::int16_t FromFloat(float v)
  {
    v = std::clamp(v, -1.0f, 1.0f);
    return static_cast<std::int16_t>(std::lrintf(v * 32767.0f));
  }

  float Sample(int ch, int i) const
  {
    const int n = frame_->ch_layout.nb_channels;
    switch (frame_->format) {
      case AV_SAMPLE_FMT_FLTP: return reinterpret_cast<const float*>(frame_->extended_data[ch])[i];
      case AV_SAMPLE_FMT_FLT: return reinterpret_cast<const float*>(frame_->data[0])[i * n + ch];
      case AV_SAMPLE_FMT_S16P:
        return reinterpret_cast<const std::int16_t*>(frame_->extended_data[ch])[i] / 32768.0f;
      case AV_SAMPLE_FMT_S16:
        return reinterpret_cast<const std::int16_t*>(frame_->data[0])[i * n + ch] / 32768.0f;
      default: return 0.0f;
    }
  }

  void Append(std::vector<std::int16_t>& out) const
  {
    const int n = frame_->ch_layout.nb_channels;
    if (n <= 0)
      return;
    for (int i = 0; i < frame_->nb_samples; ++i)
      for (int c = 0; c < outChannels_; ++c)
        out.push_back(FromFloat(Sample(std::min(c, n - 1), i)));
  }

  int outChannels_;
  AVCodecContext* ctx_ = nullptr;
  AVPacket* packet_ = nullptr;
  AVFrame* frame_ = nullptr;
};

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
  // Only what the decoder can play is opened: mu-law or AAC, a sane format.
  if ((m_nAudioType != 0 && m_nAudioType != 1) || m_nSampleRate < 1000 || m_nSampleRate > 96000 || m_nChannels < 1 ||
      m_nChannels > 2)
    return -1;
  if (m_nAudioType == 1) {
    m_aac = std::make_unique<AacDecoder>(m_nChannels);
    if (!m_aac->Open()) {
      m_aac.reset();
      return -3;
    }
  }
  m_out = render::CreateAudioOutput();
  if (!m_out || !m_out->Start(m_nSampleRate, m_nChannels, kOutputBufferMs)) {
    m_out.reset();
    m_aac.reset();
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
    m_out->Stop();
    m_out.reset();
  }
  m_aac.reset();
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
    if (m_aac) {
      m_aac->Decode(packet, pcm);
    } else {
      pcm.resize(packet.size());
      for (size_t i = 0; i < packet.size(); ++i)
        pcm[i] = MuLawToLinear(packet[i]);
    }
    if (!pcm.empty())
      m_out->Write(reinterpret_cast<const std::uint8_t*>(pcm.data()), pcm.size() * sizeof(std::int16_t));
  }
}
