/*
 * Opens one FFmpeg decoder from the stream's parameters, feeds it a packet per Decode call and
 * tallies pictures and errors. Errors come from two places: what Decode sees on packets and
 * frames, and the error lines a process-wide log callback credits to the decoder's context through
 * a shared registry. Ok() must hold before Decode is called, since a failed open leaves no
 * context.
 */
#pragma once
// Decodes pulled video frames as a render would and counts what went wrong:
// a picture handed over in pieces, or without what precedes it, shows up as
// decoder errors. Header-only; the test links libavcodec through the puller.

#include <atomic>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <set>
#include <string>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/log.h>
}

#include "components/blocks/MediaBlocks.h"
#include "components/blocks/MediaCodecs.h"

namespace testsupport {

class DecodeCheck {
 public:
  explicit DecodeCheck(const media::VideoParams& p) {
    const media::VideoCodec codec = media::VideoCodecFromName(p.codec);
    const AVCodec* dec = avcodec_find_decoder(codec == media::VideoCodec::Mpeg4 ? AV_CODEC_ID_MPEG4 : AV_CODEC_ID_H264);
    ctx_ = dec ? avcodec_alloc_context3(dec) : nullptr;
    if (!ctx_) return;
    // With frame threads FFmpeg logs through per-thread copies of the context, whose addresses the
    // registry would not match.
    ctx_->thread_count = 1;
    if (p.codecDataLen > 0 && p.codecDataLen <= int(sizeof p.codecData)) {
      // The context owns this buffer and avcodec_free_context releases it, so it must come from
      // FFmpeg's allocator, with zeroed padding for bitstream readers that run past the end.
      ctx_->extradata = static_cast<std::uint8_t*>(av_mallocz(size_t(p.codecDataLen) + AV_INPUT_BUFFER_PADDING_SIZE));
      std::memcpy(ctx_->extradata, p.codecData, size_t(p.codecDataLen));
      ctx_->extradata_size = p.codecDataLen;
    }
    if (avcodec_open2(ctx_, dec, nullptr) < 0) avcodec_free_context(&ctx_);
    // Registered after the open, so lines logged while opening are not counted; a failed open has
    // set ctx_ to null and adds no entry.
    Registry().Add(ctx_);
  }
  ~DecodeCheck() {
    // Comes before the free: a later decoder may get the same address and must not meet this one's
    // count.
    Registry().Remove(ctx_);
    avcodec_free_context(&ctx_);
  }
  DecodeCheck(const DecodeCheck&) = delete;
  DecodeCheck& operator=(const DecodeCheck&) = delete;

  bool Ok() const { return ctx_ != nullptr; }

  void Decode(const unsigned char* data, int len, bool key) {
    AVPacket* pkt = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();
    if (pkt && frame && av_new_packet(pkt, len) == 0) {
      std::memcpy(pkt->data, data, size_t(len));
      if (key) pkt->flags |= AV_PKT_FLAG_KEY;
      if (avcodec_send_packet(ctx_, pkt) < 0) ++errors_;
      // Takes out every picture that is ready, which makes room for the next packet. Nothing
      // flushes the decoder, so pictures it still holds back stay uncounted.
      while (avcodec_receive_frame(ctx_, frame) == 0) {
        ++pictures_;
        if (frame->decode_error_flags || (frame->flags & AV_FRAME_FLAG_CORRUPT)) ++errors_;
        av_frame_unref(frame);
      }
    }
    av_frame_free(&frame);
    av_packet_free(&pkt);
  }

  int Pictures() const { return pictures_; }
  // Failed sends, damaged pictures and the decoder's own error lines.
  int Errors() const { return errors_ + Registry().Logged(ctx_); }

 private:
  // The decoders' error lines, counted per decoder through FFmpeg's log.
  class LogRegistry {
   public:
    void Add(AVCodecContext* c) {
      std::lock_guard<std::mutex> lock(mutex_);
      if (!installed_) {
        installed_ = true;
        av_log_set_callback(&LogRegistry::Callback);
      }
      if (c) counts_.push_back({c, 0});
    }
    void Remove(AVCodecContext* c) {
      std::lock_guard<std::mutex> lock(mutex_);
      for (auto it = counts_.begin(); it != counts_.end(); ++it)
        if (it->first == c) {
          counts_.erase(it);
          break;
        }
    }
    int Logged(AVCodecContext* c) {
      std::lock_guard<std::mutex> lock(mutex_);
      for (auto& [ctx, n] : counts_)
        if (ctx == c) return n;
      return 0;
    }
    static void Callback(void* avcl, int level, const char* fmt, va_list args) {
      // Graver messages have lower levels. The lock is released before the default callback
      // prints.
      if (level <= AV_LOG_ERROR) {
        LogRegistry& r = Registry();
        std::lock_guard<std::mutex> lock(r.mutex_);
        for (auto& [ctx, n] : r.counts_)
          if (ctx == avcl) ++n;
      }
      if (level <= AV_LOG_WARNING) av_log_default_callback(avcl, level, fmt, args);
    }

   private:
    std::mutex mutex_;
    bool installed_ = false;
    std::vector<std::pair<AVCodecContext*, int>> counts_;
  };
  static LogRegistry& Registry() {
    static LogRegistry r;
    return r;
  }

  AVCodecContext* ctx_ = nullptr;
  int pictures_ = 0;
  int errors_ = 0;
};

}  // namespace testsupport
