#pragma once
// Reads the recording time a simulated device writes on its recorded
// pictures back from a decoded picture, glyph by glyph ("?" where none fits).
extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/frame.h>
}

#include <string>

#include "SimRecordMedia.h"

namespace testsupport {

inline std::string ReadSimStamp(const AVFrame* f) {
  const int s = f->width >= 640 ? 3 : 2;
  const std::string chars = "0123456789-: ";
  std::string out;
  for (int i = 0; i < 19; ++i) {
    char best = '?';
    for (char c : chars) {
      const std::uint8_t* rows = SimStampGlyph(c);
      bool match = true;
      for (int r = 0; r < 7 && match; ++r)
        for (int col = 0; col < 5 && match; ++col) {
          const int x = 4 * s + s + (i * 6 + col) * s + s / 2, y = 4 * s + s + r * s + s / 2;
          const bool lit = f->data[0][y * f->linesize[0] + x] > 128;
          const bool want = rows && (rows[r] & (0x10 >> col));
          match = lit == want;
        }
      if (match) {
        best = c;
        break;
      }
    }
    out += best;
  }
  return out;
}

// The stamp of the picture decoded from one H.264 access unit (Annex B) that
// starts a stream (a key picture with its parameter sets); "" when it does
// not decode.
inline std::string DecodeSimStamp(const std::string& accessUnit) {
  const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_H264);
  AVCodecContext* dec = avcodec_alloc_context3(codec);
  std::string out;
  if (avcodec_open2(dec, codec, nullptr) == 0) {
    AVPacket* pkt = av_packet_alloc();
    AVFrame* picture = av_frame_alloc();
    std::string copy = accessUnit;
    copy.append(AV_INPUT_BUFFER_PADDING_SIZE, '\0');
    pkt->data = reinterpret_cast<std::uint8_t*>(copy.data());
    pkt->size = static_cast<int>(accessUnit.size());
    avcodec_send_packet(dec, pkt);
    avcodec_send_packet(dec, nullptr);
    if (avcodec_receive_frame(dec, picture) == 0) out = ReadSimStamp(picture);
    av_frame_free(&picture);
    av_packet_free(&pkt);
  }
  avcodec_free_context(&dec);
  return out;
}

}  // namespace testsupport
