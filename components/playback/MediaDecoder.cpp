#include "components/playback/MediaDecoder.h"

#include <algorithm>
#include <cmath>
#include <cstring>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/channel_layout.h>
#include <libavutil/mem.h>
#include <libswresample/swresample.h>
}

#include "components/blocks/MediaCodecs.h"

namespace playback {

namespace {

// AAC-LC AudioSpecificConfig for the rate and channels: the record files and
// the audio block carry no configuration of their own.
bool AacConfig(int rate, int channels, std::uint8_t out[2]) {
  static const int kRates[] = {96000, 88200, 64000, 48000, 44100, 32000, 24000, 22050, 16000, 12000, 11025, 8000, 7350};
  int index = -1;
  for (int i = 0; i < 13; ++i)
    if (kRates[i] == rate) index = i;
  if (index < 0 || channels < 1 || channels > 7) return false;
  const unsigned v = (2u << 11) | (unsigned(index) << 7) | (unsigned(channels) << 3);
  out[0] = std::uint8_t(v >> 8);
  out[1] = std::uint8_t(v);
  return true;
}

void SetExtradata(AVCodecContext* c, const std::uint8_t* data, int size) {
  if (size <= 0) return;
  c->extradata = static_cast<std::uint8_t*>(av_mallocz(size_t(size) + AV_INPUT_BUFFER_PADDING_SIZE));
  if (!c->extradata) return;
  std::memcpy(c->extradata, data, size_t(size));
  c->extradata_size = size;
}

}  // namespace

MediaDecoder::MediaDecoder() : frame_(av_frame_alloc()), packet_(av_packet_alloc()) {}

MediaDecoder::~MediaDecoder() {
  Close();
  av_frame_free(&frame_);
  av_packet_free(&packet_);
}

void MediaDecoder::Close() {
  avcodec_free_context(&video_);
  avcodec_free_context(&audio_);
  swr_free(&swr_);
  audioRate_ = audioChannels_ = 0;
}

bool MediaDecoder::OpenVideo(const media::VideoParams& p, std::string& reason) {
  avcodec_free_context(&video_);
  const media::VideoCodec codec = media::VideoCodecFromName(p.codec);
  const AVCodecID id = codec == media::VideoCodec::H264    ? AV_CODEC_ID_H264
                       : codec == media::VideoCodec::Mpeg4 ? AV_CODEC_ID_MPEG4
                                                           : AV_CODEC_ID_NONE;
  const AVCodec* dec = id == AV_CODEC_ID_NONE ? nullptr : avcodec_find_decoder(id);
  if (!dec) {
    reason = "no decoder for video \"" + std::string(p.codec, strnlen(p.codec, 32)) + "\"";
    return false;
  }
  AVCodecContext* c = avcodec_alloc_context3(dec);
  if (!c) {
    reason = "out of memory";
    return false;
  }
  c->thread_count = 1;  // one decode thread per player is the parallelism
  const int extraLen = p.codecDataLen;  // a packed field: read by value
  SetExtradata(c, p.codecData, std::clamp(extraLen, 0, int(sizeof p.codecData)));
  if (avcodec_open2(c, dec, nullptr) < 0) {
    avcodec_free_context(&c);
    reason = "cannot open the video decoder";
    return false;
  }
  video_ = c;
  return true;
}

bool MediaDecoder::OpenAudio(const media::AudioParams& p, std::string& reason) {
  avcodec_free_context(&audio_);
  swr_free(&swr_);
  audioRate_ = audioChannels_ = 0;
  const media::AudioCodec codec = media::AudioCodecFromName(p.codec);
  const AVCodecID id = codec == media::AudioCodec::G711Mulaw  ? AV_CODEC_ID_PCM_MULAW
                       : codec == media::AudioCodec::G711Alaw ? AV_CODEC_ID_PCM_ALAW
                       : codec == media::AudioCodec::Aac      ? AV_CODEC_ID_AAC
                                                              : AV_CODEC_ID_NONE;
  const AVCodec* dec = id == AV_CODEC_ID_NONE ? nullptr : avcodec_find_decoder(id);
  if (!dec || p.sampleRate <= 0 || p.sampleRate > 192000 || p.channels <= 0 || p.channels > 8) {
    reason = "no decoder for audio \"" + std::string(p.codec, strnlen(p.codec, 32)) + "\" " +
             std::to_string(p.sampleRate) + " Hz " + std::to_string(p.channels) + " channels";
    return false;
  }
  AVCodecContext* c = avcodec_alloc_context3(dec);
  if (!c) {
    reason = "out of memory";
    return false;
  }
  c->sample_rate = p.sampleRate;
  av_channel_layout_default(&c->ch_layout, p.channels);
  std::uint8_t asc[2];
  if (id == AV_CODEC_ID_AAC && AacConfig(p.sampleRate, p.channels, asc)) SetExtradata(c, asc, 2);
  if (avcodec_open2(c, dec, nullptr) < 0) {
    avcodec_free_context(&c);
    reason = "cannot open the audio decoder";
    return false;
  }
  audio_ = c;
  audioRate_ = p.sampleRate;
  audioChannels_ = p.channels;
  return true;
}

bool MediaDecoder::Send(AVCodecContext* c, const std::uint8_t* data, std::size_t size, bool key, double timeMs) {
  if (!c || !packet_ || !data || size == 0 || size > std::size_t(media::kMaxFrameSize)) return false;
  buffer_.resize(size + AV_INPUT_BUFFER_PADDING_SIZE);
  std::memcpy(buffer_.data(), data, size);
  std::memset(buffer_.data() + size, 0, AV_INPUT_BUFFER_PADDING_SIZE);
  av_packet_unref(packet_);
  packet_->data = buffer_.data();
  packet_->size = int(size);
  packet_->pts = std::isfinite(timeMs) ? std::int64_t(std::llround(timeMs)) : AV_NOPTS_VALUE;
  if (key) packet_->flags |= AV_PKT_FLAG_KEY;
  const int r = avcodec_send_packet(c, packet_);
  packet_->data = nullptr;
  packet_->size = 0;
  return r >= 0 || r == AVERROR(EAGAIN);
}

bool MediaDecoder::DecodeVideo(const std::uint8_t* data, std::size_t size, bool key, double timeMs,
                               const PictureFn& onPicture) {
  if (!video_ || !frame_) return false;
  bool ok = Send(video_, data, size, key, timeMs);
  while (true) {
    const int r = avcodec_receive_frame(video_, frame_);
    if (r == AVERROR(EAGAIN) || r == AVERROR_EOF) break;
    if (r < 0) {
      ok = false;
      break;
    }
    const double t = frame_->best_effort_timestamp != AV_NOPTS_VALUE ? double(frame_->best_effort_timestamp) : timeMs;
    if (frame_->width > 0 && frame_->height > 0) onPicture(frame_, t);
    av_frame_unref(frame_);
  }
  return ok;
}

void MediaDecoder::DrainVideo(const PictureFn& onPicture) {
  if (!video_ || !frame_) return;
  if (avcodec_send_packet(video_, nullptr) < 0) return;
  while (avcodec_receive_frame(video_, frame_) == 0) {
    if (frame_->width > 0 && frame_->height > 0) onPicture(frame_, double(frame_->best_effort_timestamp));
    av_frame_unref(frame_);
  }
  avcodec_flush_buffers(video_);
}

bool MediaDecoder::DecodeAudio(const std::uint8_t* data, std::size_t size, std::vector<std::uint8_t>& pcm) {
  if (!audio_ || !frame_) return false;
  bool ok = Send(audio_, data, size, true, NAN);
  while (true) {
    const int r = avcodec_receive_frame(audio_, frame_);
    if (r == AVERROR(EAGAIN) || r == AVERROR_EOF) break;
    if (r < 0) {
      ok = false;
      break;
    }
    const int channels = frame_->ch_layout.nb_channels;
    if (!swr_ && channels > 0) {
      if (swr_alloc_set_opts2(&swr_, &frame_->ch_layout, AV_SAMPLE_FMT_S16, frame_->sample_rate, &frame_->ch_layout,
                              static_cast<AVSampleFormat>(frame_->format), frame_->sample_rate, 0, nullptr) < 0 ||
          swr_init(swr_) < 0) {
        swr_free(&swr_);
      }
    }
    if (swr_ && channels > 0 && frame_->nb_samples > 0) {
      const std::size_t at = pcm.size();
      pcm.resize(at + std::size_t(frame_->nb_samples) * std::size_t(channels) * 2 + 64);
      std::uint8_t* out[1] = {pcm.data() + at};
      const int n = swr_convert(swr_, out, frame_->nb_samples,
                                const_cast<const std::uint8_t**>(frame_->extended_data), frame_->nb_samples);
      pcm.resize(at + std::size_t(std::max(n, 0)) * std::size_t(channels) * 2);
    }
    av_frame_unref(frame_);
  }
  return ok;
}

void MediaDecoder::Flush() {
  if (video_) avcodec_flush_buffers(video_);
  if (audio_) avcodec_flush_buffers(audio_);
}

}  // namespace playback
