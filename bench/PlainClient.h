// The plain libavformat client the first-picture benchmarks are measured
// against, in their own process: open the RTSP stream over TCP (no probing
// beyond what opening does, as our puller), open a one-thread decoder from
// the stream's parameters (as our render), read and decode until the first
// whole picture.
#pragma once

#include <string>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include "bench/BenchProc.h"

namespace bench {

// Seconds from opening the stream to its first decoded key frame (the first
// whole picture, as the render shows it); -1 when none came within 30 s.
inline double PlainClientFirstFrame(const std::string& url) {
  const double t0 = Now();
  AVFormatContext* ctx = nullptr;
  AVDictionary* opts = nullptr;
  av_dict_set(&opts, "rtsp_transport", "tcp", 0);
  const int rc = avformat_open_input(&ctx, url.c_str(), nullptr, &opts);
  av_dict_free(&opts);
  if (rc < 0) return -1;
  double result = -1;
  const int vi = av_find_best_stream(ctx, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
  const AVCodec* dec = vi >= 0 ? avcodec_find_decoder(ctx->streams[vi]->codecpar->codec_id) : nullptr;
  AVCodecContext* c = dec ? avcodec_alloc_context3(dec) : nullptr;
  if (c && avcodec_parameters_to_context(c, ctx->streams[vi]->codecpar) >= 0) {
    c->thread_count = 1;
    if (avcodec_open2(c, dec, nullptr) >= 0) {
      AVPacket* pkt = av_packet_alloc();
      AVFrame* frame = av_frame_alloc();
      while (result < 0 && Now() - t0 < 30 && av_read_frame(ctx, pkt) >= 0) {
        // The first whole picture: the decoder also puts out pictures made
        // from the frames before the first key frame, with nothing to refer to.
        if (pkt->stream_index == vi && avcodec_send_packet(c, pkt) >= 0) {
          while (result < 0 && avcodec_receive_frame(c, frame) == 0) {
            if (frame->key_frame) result = Now() - t0;
            av_frame_unref(frame);
          }
        }
        av_packet_unref(pkt);
      }
      av_frame_free(&frame);
      av_packet_free(&pkt);
    }
  }
  avcodec_free_context(&c);
  avformat_close_input(&ctx);
  return result;
}

}  // namespace bench
