#pragma once
// One FFmpeg decoder, video or sound, opened from a parameter block or a
// codec. Every component that decodes opens its decoders here, so that each
// codec gets the same set-up everywhere: one decode thread per decoder (the
// callers' own threads are the parallelism), the video block's codec data as
// the decoder's configuration, and for AAC the configuration its rate and
// channels give (the blocks and the record files carry none of their own; an
// ADTS header in the frames still takes precedence).
//
// Not thread-safe: one owner thread at a time.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "components/blocks/MediaBlocks.h"
#include "components/blocks/MediaCodecs.h"

struct AVCodecContext;
struct AVFrame;
struct AVPacket;
struct SwrContext;

namespace media {

class Decoder {
 public:
  enum class Open { Ok, Unsupported, Failed };

  Decoder();
  ~Decoder();
  Decoder(const Decoder&) = delete;
  Decoder& operator=(const Decoder&) = delete;

  // Each open closes what was open first. Unsupported: no decoder for the
  // codec (or a sound format out of bounds); Failed: it did not open. reason
  // says which, for a log line or the operator.
  Open OpenVideo(const VideoParams& params, std::string& reason);
  // A video decoder with no configuration: the first key frame brings it.
  Open OpenVideo(VideoCodec codec, std::string& reason);
  Open OpenAudio(const AudioParams& params, std::string& reason);
  Open OpenAudio(AudioCodec codec, int sampleRate, int channels, std::string& reason);
  void Close();
  bool IsOpen() const { return ctx_ != nullptr; }

  // One frame in. The packet form takes the caller's packet as it is (its
  // buffer padded for the decoder); the data form copies it into a padded
  // buffer of the decoder's own (pts: AV_NOPTS_VALUE when none). False when
  // the decoder refused it; a full decoder (frames to take first) is no
  // refusal.
  bool Send(const AVPacket* packet);
  bool Send(const std::uint8_t* data, std::size_t size, bool key, std::int64_t pts);
  // The end of the stream: what the decoder holds comes out.
  bool SendEnd();
  // 1: a frame was put into into (the caller unrefs it); 0: none waits; -1:
  // the decoder failed.
  int Receive(AVFrame* into);
  // Takes and drops every waiting frame.
  void Skip();
  // Forgets what the decoder holds (a seek, a restart after the end).
  void Flush();

  // Sound: every waiting frame as 16-bit interleaved samples of the frame's
  // own rate and channels, appended to pcm. False when the decoder failed.
  bool ReceivePcm(std::vector<std::uint8_t>& pcm);
  // Send and ReceivePcm of one frame of sound.
  bool DecodeAudio(const std::uint8_t* data, std::size_t size, std::vector<std::uint8_t>& pcm);
  // The channels of the last samples ReceivePcm gave (0 before any).
  int PcmChannels() const { return pcmChannels_; }

  // What the decoder learnt from the stream so far (video): the picture
  // size and the frame rate the stream announces (0 when unknown).
  int Width() const;
  int Height() const;
  double FrameRate() const;

 private:
  Open OpenCodec(int codecId, const std::uint8_t* config, int configLen, int sampleRate, int channels,
                 const std::string& what, std::string& reason);

  AVCodecContext* ctx_ = nullptr;
  SwrContext* swr_ = nullptr;
  AVFrame* frame_ = nullptr;    // ReceivePcm and Skip
  AVPacket* packet_ = nullptr;  // the data form of Send
  std::vector<std::uint8_t> buffer_;
  int pcmChannels_ = 0;
};

// The AAC-LC configuration (AudioSpecificConfig) of a rate and channel
// count; false when AAC has no index for them.
bool AacConfig(int sampleRate, int channels, std::uint8_t out[2]);

}  // namespace media
