/*
 * Draws a simulated channel's view, writes the recording time on it and codes the result as H.264
 * pictures, a JPEG or an MP4 file. The view is drawn once for each coder or file; a working frame
 * then gets a fresh copy of it and a new stamp when the shown second changes. In SimPictureCoder,
 * Encode draws, hands the frame to the encoder and collects the packets, and the first key picture
 * leaves the parameter sets that VideoBlock needs, so a key picture must be coded first. The MP4
 * writer runs the same steps with an encoder of its own.
 */
#include "SimRecordMedia.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/opt.h>
#include <libswscale/swscale.h>
}

#include <cstring>
#include <ctime>

#include "SimScene.h"
#include "components/blocks/MediaBlocks.h"

namespace {

// 5 x 7 pictures of the characters a time stamp needs.
struct Glyph {
  char c;
  std::uint8_t rows[7];
};
// A character without a picture here, such as the space between date and time, stays an empty cell
// of the band.
constexpr Glyph kGlyphs[] = {
    {'0', {0x0E, 0x11, 0x13, 0x15, 0x19, 0x11, 0x0E}}, {'1', {0x04, 0x0C, 0x04, 0x04, 0x04, 0x04, 0x0E}},
    {'2', {0x0E, 0x11, 0x01, 0x02, 0x04, 0x08, 0x1F}}, {'3', {0x1E, 0x01, 0x01, 0x0E, 0x01, 0x01, 0x1E}},
    {'4', {0x02, 0x06, 0x0A, 0x12, 0x1F, 0x02, 0x02}}, {'5', {0x1F, 0x10, 0x1E, 0x01, 0x01, 0x11, 0x0E}},
    {'6', {0x06, 0x08, 0x10, 0x1E, 0x11, 0x11, 0x0E}}, {'7', {0x1F, 0x01, 0x02, 0x04, 0x08, 0x08, 0x08}},
    {'8', {0x0E, 0x11, 0x11, 0x0E, 0x11, 0x11, 0x0E}}, {'9', {0x0E, 0x11, 0x11, 0x0F, 0x01, 0x02, 0x0C}},
    {'-', {0x00, 0x00, 0x00, 0x1F, 0x00, 0x00, 0x00}}, {':', {0x00, 0x0C, 0x0C, 0x00, 0x0C, 0x0C, 0x00}},
    {'C', {0x0E, 0x11, 0x10, 0x10, 0x10, 0x11, 0x0E}}, {'H', {0x11, 0x11, 0x11, 0x1F, 0x11, 0x11, 0x11}},
    {'R', {0x1E, 0x11, 0x11, 0x1E, 0x14, 0x12, 0x11}}, {'E', {0x1F, 0x10, 0x10, 0x1E, 0x10, 0x10, 0x1F}},
};

const Glyph* Find(char c) {
  for (const Glyph& g : kGlyphs)
    if (g.c == c) return &g;
  return nullptr;
}

}  // namespace

const std::uint8_t* SimStampGlyph(char c) {
  const Glyph* g = Find(c);
  return g ? g->rows : nullptr;
}

namespace {

// Writes text in white on a black band into the planes of a YUV 4:2:0 frame.
void Stamp(AVFrame* f, int x0, int y0, const std::string& text, int scale) {
  // A character takes 6 columns (5 of picture, 1 of gap), and the 9 rows hold 7 of picture with a
  // margin above and below. The 19 characters of a time at scale 2 give 19 * 6 * 2 + 4 = 232 by 18
  // pixels.
  const int w = static_cast<int>(text.size()) * 6 * scale + 2 * scale, h = 9 * scale;
  for (int y = y0; y < y0 + h && y < f->height; ++y)
    for (int x = x0; x < x0 + w && x < f->width; ++x) {
      // 16 is black in limited-range video, and 128 in both chroma planes means no colour. Chroma
      // has half the size each way, so up to four pixels write the same sample.
      f->data[0][y * f->linesize[0] + x] = 16;
      f->data[1][(y / 2) * f->linesize[1] + x / 2] = 128;
      f->data[2][(y / 2) * f->linesize[2] + x / 2] = 128;
    }
  for (std::size_t i = 0; i < text.size(); ++i) {
    const Glyph* g = Find(text[i]);
    if (!g) continue;
    for (int r = 0; r < 7; ++r)
      for (int c = 0; c < 5; ++c) {
        if (!(g->rows[r] & (0x10 >> c))) continue;
        for (int dy = 0; dy < scale; ++dy)
          for (int dx = 0; dx < scale; ++dx) {
            // The second character (i = 1) at scale 2 and x0 = 8 begins at 8 + 2 + 12 = 22. Pixels
            // past the right or bottom edge are dropped; x0 and y0 themselves must not be
            // negative.
            const int x = x0 + scale + (static_cast<int>(i) * 6 + c) * scale + dx, y = y0 + scale + r * scale + dy;
            if (x < f->width && y < f->height) f->data[0][y * f->linesize[0] + x] = 235;
          }
      }
  }
}

std::string StampText(long long timeMs) {
  const std::time_t t = static_cast<std::time_t>(timeMs / 1000);
  // The time already counts local seconds, so gmtime_r splits it without adding the host's time
  // zone.
  std::tm f{};
  gmtime_r(&t, &f);
  char b[40];
  std::snprintf(b, sizeof b, "%04d-%02d-%02d %02d:%02d:%02d", f.tm_year + 1900, f.tm_mon + 1, f.tm_mday, f.tm_hour,
                f.tm_min, f.tm_sec);
  return b;
}

// The NAL units of types 7 and 8 of an Annex-B access unit, with start codes.
std::string ParameterSets(const std::string& au) {
  std::string out;
  std::size_t i = 0;
  auto next = [&](std::size_t from) {
    for (std::size_t k = from; k + 3 <= au.size(); ++k)
      if (au[k] == 0 && au[k + 1] == 0 && au[k + 2] == 1) return k;
    return au.size();
  };
  i = next(0);
  while (i < au.size()) {
    const std::size_t body = i + 3;
    std::size_t end = next(body);
    std::size_t cut = end;
    if (cut < au.size() && cut > body && au[cut - 1] == 0) --cut;  // 4-byte start code of the next
    // The low five bits of the first byte are the type: 0x67 gives 7 (SPS), 0x68 gives 8 (PPS).
    // Each one found is written back with a four-byte start code, whichever length it had.
    const int type = body < au.size() ? (au[body] & 0x1F) : 0;
    if (type == 7 || type == 8) out += std::string("\0\0\0\1", 4) + au.substr(body, cut - body);
    i = end;
  }
  return out;
}

// A channel's view of the scene: each channel looks somewhere else.
SimPtzPosition ViewOf(int channel) { return {-150.0 + 47.0 * ((channel - 1) % 7), -5.0 + 3.0 * (channel % 3), 1.0}; }

}  // namespace

struct SimPictureCoder::Impl {
  AVCodecContext* ctx = nullptr;
  AVFrame* base = nullptr;   // the view without the stamp
  AVFrame* frame = nullptr;  // what is coded
  AVPacket* pkt = nullptr;
  // Counts coded pictures in units of 1 / fps; it is not the recording time, so it keeps rising
  // when the caller jumps back.
  long long pts = 0;
  ~Impl() {
    avcodec_free_context(&ctx);
    av_frame_free(&base);
    av_frame_free(&frame);
    av_packet_free(&pkt);
  }
};

namespace {

// Null when no picture buffer can be had, as av_frame_free clears the pointer. FFmpeg picks the
// row length, which may exceed the width, so rows must be stepped by linesize.
AVFrame* NewFrame(int w, int h, AVPixelFormat fmt) {
  AVFrame* f = av_frame_alloc();
  f->width = w;
  f->height = h;
  f->format = fmt;
  if (av_frame_get_buffer(f, 0) < 0) av_frame_free(&f);
  return f;
}

// The channel's view drawn and converted to YUV 4:2:0.
AVFrame* DrawBase(int channel, int w, int h, AVPixelFormat fmt) {
  AVFrame* f = NewFrame(w, h, fmt);
  if (!f) return nullptr;
  std::vector<std::uint8_t> bgrx(static_cast<std::size_t>(w) * h * 4);
  DrawSimView(ViewOf(channel), w, h, bgrx.data(), w * 4);
  SwsContext* sws = sws_getContext(w, h, AV_PIX_FMT_BGR0, w, h, fmt, SWS_BILINEAR, nullptr, nullptr, nullptr);
  const std::uint8_t* src[1] = {bgrx.data()};
  const int stride[1] = {w * 4};
  sws_scale(sws, src, stride, 0, h, f->data, f->linesize);
  sws_freeContext(sws);
  return f;
}

// Gives an opened encoder, or null when libx264 is missing or refuses the settings. The caller
// frees it.
AVCodecContext* OpenH264(const SimRecordFormat& fm, bool globalHeader) {
  av_log_set_level(AV_LOG_ERROR);
  const AVCodec* codec = avcodec_find_encoder_by_name("libx264");
  if (!codec) return nullptr;
  AVCodecContext* c = avcodec_alloc_context3(codec);
  c->width = fm.width;
  c->height = fm.height;
  c->time_base = {1, fm.fps};
  c->framerate = {fm.fps, 1};
  c->pix_fmt = AV_PIX_FMT_YUV420P;
  c->gop_size = fm.fps * kSimKeySeconds;
  // Without B-pictures, and with the zerolatency tuning below, each picture's packet comes out
  // right after it is sent and in the same order, which Encode relies on to return the picture it
  // was given.
  c->max_b_frames = 0;
  // Constant quality, capped at the stream's bit rate: a still scene costs little.
  c->rc_max_rate = static_cast<std::int64_t>(fm.bitrateKbps) * 1000;
  c->rc_buffer_size = static_cast<int>(c->rc_max_rate);
  c->thread_count = 1;
  // For MP4 the parameter sets go to extradata; otherwise they stay in the stream ahead of key
  // pictures, where ParameterSets looks for them.
  if (globalHeader) c->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
  av_opt_set(c->priv_data, "preset", "ultrafast", 0);
  av_opt_set(c->priv_data, "tune", "zerolatency", 0);
  av_opt_set(c->priv_data, "crf", "26", 0);
  av_opt_set(c->priv_data, "profile", "baseline", 0);
  // Makes a requested I-picture an IDR picture, so that a decoder can start there after a seek or
  // a gap.
  av_opt_set_int(c->priv_data, "forced-idr", 1, 0);
  if (avcodec_open2(c, codec, nullptr) < 0) avcodec_free_context(&c);
  return c;
}

}  // namespace

SimPictureCoder::SimPictureCoder(int channel, SimRecordFormat format)
    : impl_(std::make_unique<Impl>()), channel_(channel), format_(format) {
  impl_->ctx = OpenH264(format_, false);
  impl_->base = DrawBase(channel_, format_.width, format_.height, AV_PIX_FMT_YUV420P);
  impl_->frame = NewFrame(format_.width, format_.height, AV_PIX_FMT_YUV420P);
  impl_->pkt = av_packet_alloc();
  ok_ = impl_->ctx && impl_->base && impl_->frame && impl_->pkt;
}

SimPictureCoder::~SimPictureCoder() = default;

void SimPictureCoder::Draw(long long timeMs) {
  const long long second = timeMs / 1000;
  if (second == drawnSecond_) return;
  drawnSecond_ = second;
  // The encoder may still hold a reference to the last picture's buffer; this gives the frame one
  // of its own before it is overwritten.
  av_frame_make_writable(impl_->frame);
  av_frame_copy(impl_->frame, impl_->base);
  const int scale = format_.width >= 640 ? 3 : 2;
  Stamp(impl_->frame, 4 * scale, 4 * scale, StampText(timeMs), scale);
  Stamp(impl_->frame, 4 * scale, format_.height - 14 * scale, "CH" + std::to_string(channel_) + " REC", scale);
}

std::string SimPictureCoder::Encode(long long timeMs, bool key) {
  if (!ok_) return {};
  Draw(timeMs);
  AVFrame* f = impl_->frame;
  f->pts = impl_->pts++;
  f->pict_type = key ? AV_PICTURE_TYPE_I : AV_PICTURE_TYPE_NONE;
  std::string out;
  if (avcodec_send_frame(impl_->ctx, f) < 0) return out;
  while (avcodec_receive_packet(impl_->ctx, impl_->pkt) == 0) {
    out.append(reinterpret_cast<const char*>(impl_->pkt->data), static_cast<std::size_t>(impl_->pkt->size));
    av_packet_unref(impl_->pkt);
  }
  if (key && codecData_.empty()) codecData_ = ParameterSets(out);
  return out;
}

std::string SimPictureCoder::VideoBlock() { return SimVideoBlock(format_, codecData_); }

std::string SimParameterSets(const std::string& accessUnit) { return ParameterSets(accessUnit); }

std::string SimVideoBlock(const SimRecordFormat& format, const std::string& codecData) {
  media::VideoParams v;
  media::Clear(v);
  media::SetText(v.codec, "H264");
  v.width = format.width;
  v.height = format.height;
  v.frameRate = format.fps;
  v.bitRate = format.bitrateKbps * 1000;
  const std::size_t n = std::min(codecData.size(), sizeof v.codecData);
  std::memcpy(v.codecData, codecData.data(), n);
  v.codecDataLen = static_cast<std::int32_t>(n);
  return std::string(reinterpret_cast<const char*>(&v), sizeof v);
}

std::string SimSnapshotJpeg(int channel, long long t) {
  const int w = 352, h = 288;
  std::string out;
  const AVCodec* codec = avcodec_find_encoder(AV_CODEC_ID_MJPEG);
  if (!codec) return out;
  AVCodecContext* c = avcodec_alloc_context3(codec);
  c->width = w;
  c->height = h;
  c->time_base = {1, 1};
  c->pix_fmt = AV_PIX_FMT_YUVJ420P;
  AVFrame* f = DrawBase(channel, w, h, AV_PIX_FMT_YUVJ420P);
  AVPacket* pkt = av_packet_alloc();
  if (f && avcodec_open2(c, codec, nullptr) == 0) {
    Stamp(f, 8, 8, StampText(t * 1000), 2);
    f->pts = 0;
    // The null frame marks the end of input, so the encoder hands out the one picture it has.
    if (avcodec_send_frame(c, f) == 0 && avcodec_send_frame(c, nullptr) == 0)
      while (avcodec_receive_packet(c, pkt) == 0) {
        out.append(reinterpret_cast<const char*>(pkt->data), static_cast<std::size_t>(pkt->size));
        av_packet_unref(pkt);
      }
  }
  av_packet_free(&pkt);
  av_frame_free(&f);
  avcodec_free_context(&c);
  return out;
}

// The work runs inside a lambda so that each failure can return at once and still reach the single
// cleanup at the end. A failed or stopped run may leave a partial file at path, which the caller
// has to remove.
bool SimWriteMp4(const std::string& path, int channel, SimRecordFormat fm, long long from, long long to,
                 const std::function<bool(long long)>& recorded, const std::function<bool(int)>& progress,
                 std::string& error) {
  AVCodecContext* enc = OpenH264(fm, true);
  AVFrame* base = DrawBase(channel, fm.width, fm.height, AV_PIX_FMT_YUV420P);
  AVFrame* frame = NewFrame(fm.width, fm.height, AV_PIX_FMT_YUV420P);
  AVPacket* pkt = av_packet_alloc();
  AVFormatContext* oc = nullptr;
  bool ok = false;
  long long index = 0;
  auto fail = [&](const char* why) {
    error = why;
    return false;
  };
  auto drain = [&](AVStream* st) {
    while (avcodec_receive_packet(enc, pkt) == 0) {
      // The muxer may replace the stream's time base when it writes the header, so the packet's
      // times are converted from the encoder's.
      av_packet_rescale_ts(pkt, enc->time_base, st->time_base);
      pkt->stream_index = st->index;
      if (av_interleaved_write_frame(oc, pkt) < 0) return false;
    }
    return true;
  };
  ok = [&]() {
    if (!enc || !base || !frame || !pkt) return fail("no H.264 encoder");
    if (avformat_alloc_output_context2(&oc, nullptr, "mp4", path.c_str()) < 0 || !oc) return fail("no MP4 muxer");
    AVStream* st = avformat_new_stream(oc, nullptr);
    avcodec_parameters_from_context(st->codecpar, enc);
    st->time_base = enc->time_base;
    if (avio_open(&oc->pb, path.c_str(), AVIO_FLAG_WRITE) < 0) return fail("cannot write the file");
    if (avformat_write_header(oc, nullptr) < 0) return fail("cannot write the MP4 header");
    bool gap = true;
    for (long long s = from; s < to; ++s) {
      const int percent = static_cast<int>((s - from) * 100 / std::max(1LL, to - from));
      if (progress && !progress(percent)) return fail("stopped");
      if (recorded && !recorded(s)) {
        gap = true;
        continue;
      }
      av_frame_make_writable(frame);
      av_frame_copy(frame, base);
      const int scale = fm.width >= 640 ? 3 : 2;
      Stamp(frame, 4 * scale, 4 * scale, StampText(s * 1000), scale);
      Stamp(frame, 4 * scale, fm.height - 14 * scale, "CH" + std::to_string(channel) + " REC", scale);
      for (int k = 0; k < fm.fps; ++k) {
        // Key pictures fall on even seconds counted from the start and on the first picture after
        // a gap: with 101 and 102 missing from a range that begins at 100, second 103 opens with
        // one.
        const bool key = k == 0 && (gap || (s - from) % kSimKeySeconds == 0);
        gap = false;
        // Counts only coded pictures, so gaps close up: 5 recorded seconds out of 8 play for 5
        // seconds.
        frame->pts = index++;
        frame->pict_type = key ? AV_PICTURE_TYPE_I : AV_PICTURE_TYPE_NONE;
        if (avcodec_send_frame(enc, frame) < 0 || !drain(st)) return fail("coding failed");
      }
    }
    if (index == 0) return fail("nothing recorded in the range");
    avcodec_send_frame(enc, nullptr);
    if (!drain(st)) return fail("coding failed");
    if (av_write_trailer(oc) < 0) return fail("cannot finish the MP4 file");
    if (progress) progress(100);
    return true;
  }();
  if (oc) {
    // Freeing the context does not close the file opened by avio_open.
    if (oc->pb) avio_closep(&oc->pb);
    avformat_free_context(oc);
  }
  av_packet_free(&pkt);
  av_frame_free(&frame);
  av_frame_free(&base);
  avcodec_free_context(&enc);
  return ok;
}
