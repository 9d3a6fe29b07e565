#pragma once
// Decoding of one played stream pair, without any window: the video decoder
// hands out pictures with the time stamp of their frame, the audio decoder
// 16-bit interleaved PCM. Both are the media layer's decoders. Used by the
// player's decode thread only.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "components/blocks/MediaBlocks.h"
#include "components/media/Decoder.h"

struct AVFrame;

namespace playback {

class MediaDecoder {
 public:
  MediaDecoder();
  ~MediaDecoder();
  MediaDecoder(const MediaDecoder&) = delete;
  MediaDecoder& operator=(const MediaDecoder&) = delete;

  // False with a reason when the block names no codec we decode or the
  // decoder does not open; the old decoder of that kind is closed either way.
  bool OpenVideo(const media::VideoParams& params, std::string& reason);
  bool OpenAudio(const media::AudioParams& params, std::string& reason);
  void Close();
  bool HasVideo() const { return video_.IsOpen(); }
  bool HasAudio() const { return audio_.IsOpen(); }
  int AudioRate() const { return audioRate_; }
  int AudioChannels() const { return audioChannels_; }

  // One frame in; every picture it completes goes to onPicture with its
  // frame's time stamp (the frame is the decoder's, valid during the call).
  // False when the decoder refused the frame or failed on it.
  using PictureFn = std::function<void(AVFrame* picture, double timeMs)>;
  bool DecodeVideo(const std::uint8_t* data, std::size_t size, bool key, double timeMs, const PictureFn& onPicture);
  // Pictures still held by the decoder at the end of the stream.
  void DrainVideo(const PictureFn& onPicture);
  // Appends the sound of one frame to pcm. False when refused or failed.
  bool DecodeAudio(const std::uint8_t* data, std::size_t size, std::vector<std::uint8_t>& pcm);
  // Forgets what the decoders hold (a seek).
  void Flush();

 private:
  media::Decoder video_;
  media::Decoder audio_;
  AVFrame* frame_ = nullptr;
  int audioRate_ = 0, audioChannels_ = 0;
};

}  // namespace playback
