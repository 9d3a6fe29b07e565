/*
 * Runs a video and an audio decoder side by side, with one AVFrame reused for the pictures
 * received. DecodeVideo sends one frame and then takes out whatever is ready. A picture is
 * unreferenced as soon as the callback returns, so a callback that keeps it must take its own
 * reference.
 */
#include "components/playback/MediaDecoder.h"

#include <cmath>

extern "C" {
#include <libavutil/avutil.h>
#include <libavutil/frame.h>
}

namespace playback {

MediaDecoder::MediaDecoder() : frame_(av_frame_alloc()) {}

MediaDecoder::~MediaDecoder() {
  Close();
  av_frame_free(&frame_);
}

void MediaDecoder::Close() {
  video_.Close();
  audio_.Close();
  audioRate_ = audioChannels_ = 0;
}

bool MediaDecoder::OpenVideo(const media::VideoParams& p, std::string& reason) {
  return video_.OpenVideo(p, reason) == media::Decoder::Open::Ok;
}

bool MediaDecoder::OpenAudio(const media::AudioParams& p, std::string& reason) {
  // Cleared first, so that a failed open leaves 0 instead of the previous stream's values.
  audioRate_ = audioChannels_ = 0;
  if (audio_.OpenAudio(p, reason) != media::Decoder::Open::Ok) return false;
  audioRate_ = p.sampleRate;
  audioChannels_ = p.channels;
  return true;
}

bool MediaDecoder::DecodeVideo(const std::uint8_t* data, std::size_t size, bool key, double timeMs,
                               const PictureFn& onPicture) {
  if (!video_.IsOpen() || !frame_) return false;
  // Stamps travel through the decoder as whole milliseconds, so 33.37 comes back as 33. A time
  // that is not finite goes in as no stamp.
  const std::int64_t pts = std::isfinite(timeMs) ? std::int64_t(std::llround(timeMs)) : AV_NOPTS_VALUE;
  // A refused frame does not end the call: the loop still collects pictures from earlier frames,
  // and the result stays false.
  bool ok = size <= std::size_t(media::kMaxFrameSize) && video_.Send(data, size, key, pts);
  while (true) {
    const int r = video_.Receive(frame_);
    if (r == 0) break;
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
  if (!video_.IsOpen() || !frame_) return;
  if (!video_.SendEnd()) return;
  while (video_.Receive(frame_) > 0) {
    if (frame_->width > 0 && frame_->height > 0) onPicture(frame_, double(frame_->best_effort_timestamp));
    av_frame_unref(frame_);
  }
  // After the end mark an FFmpeg decoder takes no new frames until it is flushed.
  video_.Flush();
}

bool MediaDecoder::DecodeAudio(const std::uint8_t* data, std::size_t size, std::vector<std::uint8_t>& pcm) {
  if (size > std::size_t(media::kMaxFrameSize)) {
    audio_.ReceivePcm(pcm);
    return false;
  }
  return audio_.DecodeAudio(data, size, pcm);
}

void MediaDecoder::Flush() {
  video_.Flush();
  audio_.Flush();
}

}  // namespace playback
