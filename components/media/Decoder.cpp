/*
 * Opens one FFmpeg codec context, feeds it compressed frames and takes pictures or 16-bit sound
 * out. The public opens differ only in how they gather codec, configuration and format; all that
 * reach a codec end in OpenCodec, which sets ctx_. Data then goes in through Send and out through
 * Receive, which Skip and ReceivePcm call in a loop. The resampler is created by the first sound
 * frame and lives until Close, while the scratch frame, packet and buffer are kept across opens.
 */
#include "components/media/Decoder.h"

#include <algorithm>
#include <cstring>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/channel_layout.h>
#include <libavutil/mem.h>
#include <libswresample/swresample.h>
}

namespace media {

namespace {

AVCodecID VideoId(VideoCodec c) {
  switch (c) {
    case VideoCodec::H264: return AV_CODEC_ID_H264;
    case VideoCodec::Mpeg4: return AV_CODEC_ID_MPEG4;
    case VideoCodec::None: break;
  }
  return AV_CODEC_ID_NONE;
}

AVCodecID AudioId(AudioCodec c) {
  switch (c) {
    case AudioCodec::G711Mulaw: return AV_CODEC_ID_PCM_MULAW;
    case AudioCodec::G711Alaw: return AV_CODEC_ID_PCM_ALAW;
    case AudioCodec::Aac: return AV_CODEC_ID_AAC;
    case AudioCodec::None: break;
  }
  return AV_CODEC_ID_NONE;
}

// A field filled to its full width has no terminator, so the length is bounded by size.
std::string Field(const char* field, std::size_t size) { return std::string(field, strnlen(field, size)); }

}  // namespace

// Packs 5 bits of object type, 4 of rate index and 4 of channels from the top of 16 bits. For
// 16000 Hz mono the index is 8, so v = 0x1000 + 0x400 + 0x8 = 0x1408 and out is 14 08 in hex.
bool AacConfig(int sampleRate, int channels, std::uint8_t out[2]) {
  static const int kRates[] = {96000, 88200, 64000, 48000, 44100, 32000, 24000, 22050, 16000, 12000, 11025, 8000, 7350};
  int index = -1;
  for (int i = 0; i < 13; ++i)
    if (kRates[i] == sampleRate) index = i;
  if (index < 0 || channels < 1 || channels > 7) return false;
  const unsigned v = (2u << 11) | (unsigned(index) << 7) | (unsigned(channels) << 3);  // object type 2: LC
  out[0] = std::uint8_t(v >> 8);
  out[1] = std::uint8_t(v);
  return true;
}

Decoder::Decoder() = default;

Decoder::~Decoder() {
  Close();
  av_frame_free(&frame_);
  av_packet_free(&packet_);
}

// Both free calls accept null and reset the pointer, so closing twice is harmless and IsOpen turns
// false. The resampler goes too, because the next stream may have another sample format.
void Decoder::Close() {
  avcodec_free_context(&ctx_);
  swr_free(&swr_);
  pcmChannels_ = 0;
}

Decoder::Open Decoder::OpenCodec(int codecId, const std::uint8_t* config, int configLen, int sampleRate,
                                 int channels, const std::string& what, std::string& reason) {
  // Closing first means that a failed open leaves the decoder closed, not still running the former
  // codec.
  Close();
  const AVCodec* dec =
      codecId == AV_CODEC_ID_NONE ? nullptr : avcodec_find_decoder(static_cast<AVCodecID>(codecId));
  if (!dec) {
    reason = "no decoder for " + what;
    return Open::Unsupported;
  }
  AVCodecContext* c = avcodec_alloc_context3(dec);
  if (!c) {
    reason = "out of memory";
    return Open::Failed;
  }
  c->thread_count = 1;  // one decode thread per decoder: the callers' threads are the parallelism
  // A positive rate marks a sound decoder; the video opens pass 0. Raw G.711 data carries no
  // header, so its rate and channels must be set here.
  if (sampleRate > 0) {
    c->sample_rate = sampleRate;
    av_channel_layout_default(&c->ch_layout, channels);
  }
  if (configLen > 0) {
    // FFmpeg may read past the end of the configuration, hence the zeroed padding. The context
    // owns this memory and frees it, so it must come from FFmpeg's allocator.
    c->extradata = static_cast<std::uint8_t*>(av_mallocz(std::size_t(configLen) + AV_INPUT_BUFFER_PADDING_SIZE));
    if (c->extradata) {
      std::memcpy(c->extradata, config, std::size_t(configLen));
      c->extradata_size = configLen;
    }
  }
  // ctx_ is set only after this succeeds, so an existing ctx_ is an opened one.
  if (avcodec_open2(c, dec, nullptr) < 0) {
    avcodec_free_context(&c);
    reason = std::string("cannot open the ") + (sampleRate > 0 ? "audio" : "video") + " decoder";
    return Open::Failed;
  }
  ctx_ = c;
  return Open::Ok;
}

Decoder::Open Decoder::OpenVideo(const VideoParams& p, std::string& reason) {
  const int extraLen = p.codecDataLen;  // a packed field: read by value
  // The length comes from the block, so it is held between 0 and the size of the array before
  // anything is copied.
  return OpenCodec(VideoId(VideoCodecFromName(p.codec)), p.codecData, std::clamp(extraLen, 0, int(sizeof p.codecData)),
                   0, 0, "video \"" + Field(p.codec, sizeof p.codec) + "\"", reason);
}

Decoder::Open Decoder::OpenVideo(VideoCodec codec, std::string& reason) {
  return OpenCodec(VideoId(codec), nullptr, 0, 0, 0, std::string("video \"") + VideoCodecName(codec) + "\"", reason);
}

Decoder::Open Decoder::OpenAudio(const AudioParams& p, std::string& reason) {
  const AudioCodec codec = AudioCodecFromName(p.codec);
  const int rate = p.sampleRate, channels = p.channels;  // packed fields
  // Handled here and not in the other overload because only the block still has the unknown codec
  // name for the message.
  if (codec == AudioCodec::None) {
    Close();
    reason = "no decoder for audio \"" + Field(p.codec, sizeof p.codec) + "\" " + std::to_string(rate) + " Hz " +
             std::to_string(channels) + " channels";
    return Open::Unsupported;
  }
  return OpenAudio(codec, rate, channels, reason);
}

Decoder::Open Decoder::OpenAudio(AudioCodec codec, int sampleRate, int channels, std::string& reason) {
  const std::string what = std::string("audio \"") + AudioCodecName(codec) + "\" " + std::to_string(sampleRate) +
                           " Hz " + std::to_string(channels) + " channels";
  // Checked before OpenCodec, where a rate of 0 would mean video.
  if (sampleRate <= 0 || sampleRate > 192000 || channels <= 0 || channels > 8) {
    Close();
    reason = "no decoder for " + what;
    return Open::Unsupported;
  }
  std::uint8_t asc[2];
  // Without a configuration the length passed below is 0 and asc is not read. G.711 takes this
  // path, as does AAC at a rate outside the table.
  const bool config = codec == AudioCodec::Aac && AacConfig(sampleRate, channels, asc);
  return OpenCodec(AudioId(codec), asc, config ? 2 : 0, sampleRate, channels, what, reason);
}

bool Decoder::Send(const AVPacket* packet) {
  if (!ctx_) return false;
  const int r = avcodec_send_packet(ctx_, packet);
  return r >= 0 || r == AVERROR(EAGAIN);
}

// The size limit leaves room for the padding and keeps the packet's int size from overflowing.
bool Decoder::Send(const std::uint8_t* data, std::size_t size, bool key, std::int64_t pts) {
  if (!ctx_ || !data || size == 0 || size > std::size_t(INT32_MAX) - AV_INPUT_BUFFER_PADDING_SIZE) return false;
  if (!packet_ && !(packet_ = av_packet_alloc())) return false;
  buffer_.resize(size + AV_INPUT_BUFFER_PADDING_SIZE);
  std::memcpy(buffer_.data(), data, size);
  // Decoders may read beyond the frame's last byte, so the padding must exist and be zero.
  std::memset(buffer_.data() + size, 0, AV_INPUT_BUFFER_PADDING_SIZE);
  // Also resets flags and timestamps, so a key flag from the previous frame does not stick to this
  // one.
  av_packet_unref(packet_);
  packet_->data = buffer_.data();
  packet_->size = int(size);
  packet_->pts = pts;
  if (key) packet_->flags |= AV_PKT_FLAG_KEY;
  const bool ok = Send(packet_);
  // The packet only borrowed buffer_, whose storage may move at the next resize, so no pointer to
  // it is kept.
  packet_->data = nullptr;
  packet_->size = 0;
  return ok;
}

// A null packet tells FFmpeg to drain. Afterwards the decoder takes no new frames until Flush or a
// new open.
bool Decoder::SendEnd() { return ctx_ && avcodec_send_packet(ctx_, nullptr) >= 0; }

int Decoder::Receive(AVFrame* into) {
  if (!ctx_ || !into) return 0;
  const int r = avcodec_receive_frame(ctx_, into);
  if (r == 0) return 1;
  // Needing more input and having reached the end both mean that no frame is waiting, so neither
  // counts as a failure.
  return r == AVERROR(EAGAIN) || r == AVERROR_EOF ? 0 : -1;
}

void Decoder::Skip() {
  if (!frame_ && !(frame_ = av_frame_alloc())) return;
  while (Receive(frame_) > 0) av_frame_unref(frame_);
}

void Decoder::Flush() {
  if (ctx_) avcodec_flush_buffers(ctx_);
}

// Samples taken before a failure stay in pcm. Without an open codec Receive gives 0, so the result
// is true and nothing is added.
bool Decoder::ReceivePcm(std::vector<std::uint8_t>& pcm) {
  if (!frame_ && !(frame_ = av_frame_alloc())) return false;
  while (true) {
    const int r = Receive(frame_);
    if (r == 0) return true;
    if (r < 0) return false;
    const int channels = frame_->ch_layout.nb_channels;
    // The decoder's sample format is known only once a frame arrives. Input and output share rate
    // and layout, so only the sample format changes and planar channels become interleaved.
    if (!swr_ && channels > 0) {
      if (swr_alloc_set_opts2(&swr_, &frame_->ch_layout, AV_SAMPLE_FMT_S16, frame_->sample_rate, &frame_->ch_layout,
                              static_cast<AVSampleFormat>(frame_->format), frame_->sample_rate, 0, nullptr) < 0 ||
          swr_init(swr_) < 0) {
        // Back to null, so the next frame tries again; this frame's samples are dropped.
        swr_free(&swr_);
      }
    }
    if (swr_ && channels > 0 && frame_->nb_samples > 0) {
      const std::size_t at = pcm.size();
      // Room for 2 bytes per sample and channel plus 64 spare: 1024 stereo samples need 4096
      // bytes. The resize after the conversion trims to what was written, or back to the old end
      // when it failed.
      pcm.resize(at + std::size_t(frame_->nb_samples) * std::size_t(channels) * 2 + 64);
      std::uint8_t* out[1] = {pcm.data() + at};
      const int n = swr_convert(swr_, out, frame_->nb_samples,
                                const_cast<const std::uint8_t**>(frame_->extended_data), frame_->nb_samples);
      pcm.resize(at + std::size_t(std::max(n, 0)) * std::size_t(channels) * 2);
      pcmChannels_ = channels;
    }
    av_frame_unref(frame_);
  }
}

// Waiting frames are taken even when Send refused the data, so sound from earlier input still
// reaches pcm although the result is false.
bool Decoder::DecodeAudio(const std::uint8_t* data, std::size_t size, std::vector<std::uint8_t>& pcm) {
  if (!ctx_) return false;
  const bool sent = Send(data, size, true, AV_NOPTS_VALUE);
  return ReceivePcm(pcm) && sent;
}

int Decoder::Width() const { return ctx_ ? ctx_->width : 0; }
int Decoder::Height() const { return ctx_ ? ctx_->height : 0; }
double Decoder::FrameRate() const {
  // An unknown rate has a zero part, and a zero denominator must not reach the division. A rate of
  // 30000/1001 gives about 29.97.
  if (!ctx_ || ctx_->framerate.num <= 0 || ctx_->framerate.den <= 0) return 0;
  return av_q2d(ctx_->framerate);
}

}  // namespace media
