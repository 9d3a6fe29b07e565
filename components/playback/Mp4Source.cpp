/*
 * Reads MP4 files through FFmpeg: Open picks one video stream and at most one sound stream and
 * fills the description blocks from them, and Next hands out their packets in reading order. H.264
 * packets pass through a bitstream filter, others move straight to out_, which holds the data of
 * the unit returned. Next also notes the time stamp of the last key picture, and the key seeks
 * step from it, so they fail until one has been read. OpenMediaFile tries the record reader first
 * and this one second.
 */
#include "components/playback/Mp4Source.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavcodec/bsf.h>
#include <libavformat/avformat.h>
}

#include "components/blocks/MediaCodecs.h"
#include "components/playback/FileSource.h"

namespace playback {

namespace {

template <std::size_t N>
void SetName(char (&field)[N], const char* name) {
  // The zeroed field and the N - 1 limit leave a terminator even when the name is cut.
  std::memset(field, 0, N);
  std::strncpy(field, name, N - 1);
}

// Negative values become 0 and large ones stop at the 32-bit limit: 3000000000 gives 2147483647.
int Clamp32(std::int64_t v) { return int(std::clamp<std::int64_t>(v, 0, std::numeric_limits<std::int32_t>::max())); }

}  // namespace

Mp4Source::Mp4Source() : packet_(av_packet_alloc()), out_(av_packet_alloc()) {}

Mp4Source::~Mp4Source() {
  Close();
  av_packet_free(&packet_);
  av_packet_free(&out_);
}

// Open calls this at its start and from failure paths at different stages. That works because the
// FFmpeg free and close calls accept a null pointer and reset the one they are given.
void Mp4Source::Close() {
  if (packet_) av_packet_unref(packet_);
  if (out_) av_packet_unref(out_);
  av_bsf_free(&annexB_);
  avformat_close_input(&ctx_);
  videoIndex_ = audioIndex_ = -1;
  media::Clear(video_);
  media::Clear(audio_);
  seconds_ = 0;
  frameRate_ = 25;
  pictures_ = 0;
  frame_ = 0;
  groupKeyTs_ = -1;
}

MediaFile::OpenResult Mp4Source::Open(const std::string& path, std::string& reason) {
  Close();
  if (!packet_ || !out_) {
    reason = "out of memory";
    return kCannotOpen;
  }
  // Only the MP4 reader: whatever else a file may be, it is not ours to play.
  const AVInputFormat* mp4 = av_find_input_format("mp4");
  if (!mp4 || avformat_open_input(&ctx_, path.c_str(), mp4, nullptr) < 0) {
    // avformat_open_input frees the context itself on failure, so no Close is needed.
    // OpenMediaFile takes the empty reason as a sign to keep the record reader's own.
    reason.clear();  // not an MP4 file at all
    return kNotRecordFile;
  }
  if (avformat_find_stream_info(ctx_, nullptr) < 0) {
    Close();
    reason = "the MP4 file's streams cannot be read";
    return kNotRecordFile;
  }
  for (unsigned i = 0; i < ctx_->nb_streams; ++i) {
    const AVCodecParameters* par = ctx_->streams[i]->codecpar;
    // The first fitting stream of each kind wins; later ones are discarded below.
    if (videoIndex_ < 0 && par->codec_type == AVMEDIA_TYPE_VIDEO &&
        (par->codec_id == AV_CODEC_ID_H264 || par->codec_id == AV_CODEC_ID_MPEG4))
      videoIndex_ = int(i);
    else if (audioIndex_ < 0 && par->codec_type == AVMEDIA_TYPE_AUDIO &&
             (par->codec_id == AV_CODEC_ID_PCM_MULAW || par->codec_id == AV_CODEC_ID_PCM_ALAW ||
              par->codec_id == AV_CODEC_ID_AAC) &&
             par->sample_rate > 0 && par->ch_layout.nb_channels > 0)
      audioIndex_ = int(i);
  }
  if (videoIndex_ < 0) {
    Close();
    reason = "the MP4 file holds no H.264 or MPEG-4 video";
    return kNotRecordFile;
  }
  for (unsigned i = 0; i < ctx_->nb_streams; ++i)
    ctx_->streams[i]->discard = int(i) == videoIndex_ || int(i) == audioIndex_ ? AVDISCARD_DEFAULT : AVDISCARD_ALL;

  AVStream* vs = ctx_->streams[videoIndex_];
  const AVCodecParameters* vp = vs->codecpar;
  const std::uint8_t* config = vp->extradata;
  int configLen = vp->extradata_size;
  if (vp->codec_id == AV_CODEC_ID_H264) {
    // The MP4's length-prefixed units become start-code units, its SPS and
    // PPS the block's codec data (and they precede every key picture).
    const AVBitStreamFilter* f = av_bsf_get_by_name("h264_mp4toannexb");
    // The order is fixed by FFmpeg: allocate the filter, set its input parameters and time base,
    // then initialise it. par_out is filled by the last step and must not be read earlier.
    if (!f || av_bsf_alloc(f, &annexB_) < 0 || avcodec_parameters_copy(annexB_->par_in, vp) < 0) {
      Close();
      reason = "no H.264 stream converter";
      return kCannotOpen;
    }
    annexB_->time_base_in = vs->time_base;
    if (av_bsf_init(annexB_) < 0) {
      Close();
      reason = "the MP4 file's H.264 description cannot be read";
      return kNotRecordFile;
    }
    // This memory belongs to the filter, so it is copied into video_ below and not kept as a
    // pointer.
    config = annexB_->par_out->extradata;
    configLen = annexB_->par_out->extradata_size;
  }
  SetName(video_.codec, vp->codec_id == AV_CODEC_ID_H264 ? media::kVideoNameH264 : media::kVideoNameMpeg4);
  video_.width = vp->width;
  video_.height = vp->height;
  const AVRational rate = vs->avg_frame_rate.num > 0 && vs->avg_frame_rate.den > 0 ? vs->avg_frame_rate : vs->r_frame_rate;
  const double fps = rate.num > 0 && rate.den > 0 ? av_q2d(rate) : 0;
  // 30000/1001 rounds to 30, and a rate outside 1 to 240 or unknown becomes 25. Next divides by it
  // for pictures without a stamp, so it must not be 0.
  frameRate_ = fps >= 1 && fps <= 240 ? int(std::lround(fps)) : 25;
  video_.frameRate = frameRate_;
  video_.bitRate = Clamp32(vp->bit_rate);
  // A description too long for the block is left out: the pictures carry it.
  if (config && configLen > 0 && configLen <= int(sizeof video_.codecData)) {
    std::memcpy(video_.codecData, config, std::size_t(configLen));
    video_.codecDataLen = configLen;
  }
  if (audioIndex_ >= 0) {
    const AVCodecParameters* ap = ctx_->streams[audioIndex_]->codecpar;
    SetName(audio_.codec, ap->codec_id == AV_CODEC_ID_PCM_MULAW  ? media::kAudioNameG711Mulaw
                          : ap->codec_id == AV_CODEC_ID_PCM_ALAW ? media::kAudioNameG711Alaw
                                                                 : media::kAudioNameAac);
    audio_.sampleRate = ap->sample_rate;
    audio_.bitsPerSample = 16;
    audio_.channels = ap->ch_layout.nb_channels;
    audio_.fifthValue = 8;
    audio_.bitRate = Clamp32(ap->bit_rate);
  }
  double length = 0;
  // The container's length is in microseconds, the stream's in its own time base, hence the two
  // conversions.
  if (ctx_->duration > 0)
    length = double(ctx_->duration) / AV_TIME_BASE;
  else if (vs->duration > 0)
    length = double(vs->duration) * av_q2d(vs->time_base);
  // At least 1, so even a clip of 0.3 seconds has a second 0 to seek to. A length of 10.4 gives
  // 10, and the last second SeekSecond accepts is then 9.
  seconds_ = std::max(1, int(std::lround(length)));
  // FFmpeg reports 0 when the number of frames is not known, so 0 here does not prove an empty
  // stream.
  pictures_ = std::uint32_t(std::clamp<std::int64_t>(vs->nb_frames, 0, std::numeric_limits<std::uint32_t>::max()));
  return kOpened;
}

// With a time base of 1/90000 and a start of 3000, a stamp of 93000 gives 1000 ms.
double Mp4Source::VideoMs(std::int64_t ts) const {
  const AVStream* st = ctx_->streams[videoIndex_];
  const std::int64_t start = st->start_time != AV_NOPTS_VALUE ? st->start_time : 0;
  return double(ts - start) * av_q2d(st->time_base) * 1000.0;
}

int Mp4Source::Next(Unit& u, bool* damaged) {
  if (damaged) *damaged = false;
  if (!ctx_) return 0;
  // Releases the previous unit's data, which is why that data is valid just until this call.
  av_packet_unref(out_);
  while (true) {
    const int r = av_read_frame(ctx_, packet_);
    if (r < 0) {
      // A read error ends the file just as its real end does; the flag is what tells them apart.
      if (r != AVERROR_EOF && damaged) *damaged = true;
      return 0;
    }
    const int index = packet_->stream_index;
    if (index != videoIndex_ && index != audioIndex_) {
      av_packet_unref(packet_);
      continue;
    }
    if (index == videoIndex_ && annexB_) {
      // On success the filter takes over the packet's reference; on failure it stays here and has
      // to be released before the next read.
      if (av_bsf_send_packet(annexB_, packet_) < 0) {
        av_packet_unref(packet_);
        continue;  // a unit the converter refuses is left out
      }
      if (av_bsf_receive_packet(annexB_, out_) < 0) continue;
    } else {
      av_packet_move_ref(out_, packet_);
    }
    if (!out_->data || out_->size <= 0) {
      av_packet_unref(out_);
      continue;
    }
    // In reading order: pictures keep the pace of the order they are decoded in.
    const std::int64_t ts = out_->dts != AV_NOPTS_VALUE ? out_->dts : out_->pts;
    u.video = index == videoIndex_;
    u.key = (out_->flags & AV_PKT_FLAG_KEY) != 0;
    u.data = out_->data;
    u.size = std::size_t(out_->size);
    if (u.video) {
      u.frame = frame_++;
      u.timeMs = ts != AV_NOPTS_VALUE ? VideoMs(ts) : u.frame * 1000.0 / frameRate_;
      // The stamp kept is the one used for timing, normally the dts, in stream ticks and without
      // the start subtracted, as SeekTo expects it.
      if (u.key && ts != AV_NOPTS_VALUE) groupKeyTs_ = ts;
    } else {
      const AVStream* st = ctx_->streams[audioIndex_];
      const std::int64_t start = st->start_time != AV_NOPTS_VALUE ? st->start_time : 0;
      u.frame = -1;
      u.timeMs = ts != AV_NOPTS_VALUE ? double(ts - start) * av_q2d(st->time_base) * 1000.0 : 0;
    }
    return 1;
  }
}

// On success the filter's state and both packets are dropped, so nothing from the old place mixes
// with the new, and the last unit's data is no longer valid. groupKeyTs_ stays as it was until
// Next reads a key picture, so a second key seek before that starts from the same picture.
bool Mp4Source::SeekTo(std::int64_t ts, bool backward) {
  // Backward: the key picture at or before ts; forward: at or after it.
  if (!ctx_ || av_seek_frame(ctx_, videoIndex_, ts, backward ? AVSEEK_FLAG_BACKWARD : 0) < 0) return false;
  if (annexB_) av_bsf_flush(annexB_);
  av_packet_unref(packet_);
  av_packet_unref(out_);
  return true;
}

bool Mp4Source::SeekSecond(int second) {
  if (!ctx_) return false;
  second = std::clamp(second, 0, std::max(0, seconds_ - 1));
  const AVStream* st = ctx_->streams[videoIndex_];
  const std::int64_t start = st->start_time != AV_NOPTS_VALUE ? st->start_time : 0;
  // Seconds become stream ticks counted from the stream's start: second 3 at 1/90000 is 270000
  // plus start.
  const std::int64_t ts = start + av_rescale_q(second, AVRational{1, 1}, st->time_base);
  return SeekTo(ts, true);
}

bool Mp4Source::SeekNextKey() {
  if (!ctx_ || groupKeyTs_ < 0) return false;
  // One tick further is the smallest step that excludes the current key picture; SeekPrevKey does
  // the same the other way.
  return SeekTo(groupKeyTs_ + 1, false);
}

bool Mp4Source::SeekPrevKey() {
  if (!ctx_ || groupKeyTs_ <= 0) return false;
  return SeekTo(groupKeyTs_ - 1, true);
}

std::unique_ptr<MediaFile> OpenMediaFile(const std::string& path, MediaFile::OpenResult& result, std::string& reason) {
  auto record = std::make_unique<FileSource>();
  result = record->Open(path, reason);
  if (result == MediaFile::kOpened) return record;
  // A file that cannot be opened at all is not tried as MP4, and the system's reason is kept.
  if (result != MediaFile::kNotRecordFile) return nullptr;
  auto mp4 = std::make_unique<Mp4Source>();
  std::string why;
  // A failure here leaves result at kNotRecordFile, whatever the MP4 reader returned; just the
  // reason may change.
  if (mp4->Open(path, why) == MediaFile::kOpened) {
    result = MediaFile::kOpened;
    reason.clear();
    return mp4;
  }
  // An MP4 file that cannot be played says why; anything else is not a
  // record file.
  if (!why.empty()) reason = why;
  return nullptr;
}

}  // namespace playback
