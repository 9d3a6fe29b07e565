/*
 * Turns 8 kHz µ-law bytes into AAC frames with ADTS headers. Create opens the codec and fixes the
 * output rate and channel count; Encode then raises the samples to that rate, collects them in pcm
 * and codes each full codec frame. Leftover samples and the last input sample stay in Impl between
 * calls, so one encoder must be fed one continuous stream in order.
 */
#include "components/talkaudio/AacEncoder.h"

#include <algorithm>

#include "components/devctrl/DevProto.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/channel_layout.h>
#include <libavutil/frame.h>
}

namespace talkaudio {

namespace {

constexpr int kInputRate = 8000;
constexpr int kBitRate = 64000;

// Gives the ADTS index of a rate. The accepted rates are whole multiples of 8000, which the
// integer upsampling factor relies on.
int AdtsRateIndex(int rate) {
  switch (rate) {
    case 48000: return 3;
    case 16000: return 8;
    case 8000: return 11;
    default: return -1;
  }
}

// 7-byte ADTS header without CRC, AAC-LC.
std::string Adts(int rateIndex, int channels, std::size_t payload) {
  // The length field counts the header too. It has 13 bits spread over h[3] to h[5]: a 200-byte
  // payload gives 207, stored as 0, 0x19 and 7 in the top bits of h[5].
  const std::size_t len = payload + 7;
  std::string h(7, '\0');
  h[0] = static_cast<char>(0xFF);
  h[1] = static_cast<char>(0xF1);  // MPEG-4, layer 0, no CRC
  // The profile field holds the object type less one, so AAC-LC is 1. For 16000 Hz mono the byte
  // is 0x40 | 0x20 = 0x60.
  h[2] = static_cast<char>((1 << 6) | (rateIndex << 2) | ((channels >> 2) & 1));
  h[3] = static_cast<char>(((channels & 3) << 6) | ((len >> 11) & 3));
  h[4] = static_cast<char>((len >> 3) & 0xFF);
  h[5] = static_cast<char>(((len & 7) << 5) | 0x1F);
  h[6] = static_cast<char>(0xFC);
  return h;
}

}  // namespace

struct AacEncoder::Impl {
  AVCodecContext* ctx = nullptr;
  AVFrame* frame = nullptr;
  AVPacket* packet = nullptr;
  int rateIndex = 0;
  int factor = 1;          // output samples per input sample
  float last = 0.0f;       // previous input sample, for the interpolation
  std::vector<float> pcm;  // mono, at the output rate, not yet coded

  // The free functions accept null pointers, so a partly built Impl can be dropped from any early
  // return in Create.
  ~Impl() {
    av_packet_free(&packet);
    av_frame_free(&frame);
    avcodec_free_context(&ctx);
  }
};

AacEncoder::AacEncoder(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
AacEncoder::~AacEncoder() = default;

std::unique_ptr<AacEncoder> AacEncoder::Create(int sampleRate, int channels) {
  const int rateIndex = AdtsRateIndex(sampleRate);
  if (rateIndex < 0 || channels < 1 || channels > 2) return nullptr;
  const AVCodec* codec = avcodec_find_encoder(AV_CODEC_ID_AAC);
  if (!codec) return nullptr;
  auto impl = std::make_unique<Impl>();
  impl->rateIndex = rateIndex;
  // The factor is 1, 2 or 6.
  impl->factor = sampleRate / kInputRate;
  impl->ctx = avcodec_alloc_context3(codec);
  impl->frame = av_frame_alloc();
  impl->packet = av_packet_alloc();
  if (!impl->ctx || !impl->frame || !impl->packet) return nullptr;
  AVCodecContext* c = impl->ctx;
  c->sample_fmt = AV_SAMPLE_FMT_FLTP;
  c->sample_rate = sampleRate;
  av_channel_layout_default(&c->ch_layout, channels);
  c->bit_rate = kBitRate;
  c->profile = FF_PROFILE_AAC_LOW;
  // Encode cuts its input by frame_size, so an encoder that reports none cannot be used.
  if (avcodec_open2(c, codec, nullptr) < 0 || c->frame_size <= 0) return nullptr;
  impl->frame->format = c->sample_fmt;
  impl->frame->sample_rate = sampleRate;
  impl->frame->nb_samples = c->frame_size;
  if (av_channel_layout_copy(&impl->frame->ch_layout, &c->ch_layout) < 0 ||
      av_frame_get_buffer(impl->frame, 0) < 0)
    return nullptr;
  return std::unique_ptr<AacEncoder>(new AacEncoder(std::move(impl)));
}

std::vector<std::string> AacEncoder::Encode(std::string_view muLaw) {
  Impl& m = *impl_;
  for (char b : muLaw) {
    const float s = devproto::MuLawDecode(static_cast<std::uint8_t>(b)) / 32768.0f;
    // Draws a line from the previous sample to this one: with factor 2, last 0 and s 0.5 it adds
    // 0.25 and 0.5.
    for (int k = 1; k <= m.factor; ++k) m.pcm.push_back(m.last + (s - m.last) * k / m.factor);
    m.last = s;
  }
  std::vector<std::string> out;
  const int n = m.ctx->frame_size;
  std::size_t used = 0;
  while (m.pcm.size() - used >= static_cast<std::size_t>(n)) {
    // The encoder may still hold a reference to the buffer of the previous frame, so it must not
    // be overwritten in place.
    if (av_frame_make_writable(m.frame) < 0) break;
    // The format is planar, one buffer per channel; stereo gets the same mono samples twice.
    for (int ch = 0; ch < m.ctx->ch_layout.nb_channels; ++ch) {
      auto* dst = reinterpret_cast<float*>(m.frame->data[ch]);
      std::copy_n(m.pcm.begin() + static_cast<std::ptrdiff_t>(used), n, dst);
    }
    // Counted before the send, so a frame the encoder refuses is dropped and not tried again.
    used += static_cast<std::size_t>(n);
    if (avcodec_send_frame(m.ctx, m.frame) < 0) break;
    // One frame sent may yield no packet yet, so the encoder is drained until it has nothing more.
    while (avcodec_receive_packet(m.ctx, m.packet) == 0) {
      const auto size = static_cast<std::size_t>(m.packet->size);
      // A frame that would not fit one audio packet with its header is left out.
      if (size + 7 <= devproto::kAudioMaxPayload) {
        std::string f = Adts(m.rateIndex, m.ctx->ch_layout.nb_channels, size);
        f.append(reinterpret_cast<const char*>(m.packet->data), size);
        out.push_back(std::move(f));
      }
      av_packet_unref(m.packet);
    }
  }
  m.pcm.erase(m.pcm.begin(), m.pcm.begin() + static_cast<std::ptrdiff_t>(used));
  return out;
}

}  // namespace talkaudio
