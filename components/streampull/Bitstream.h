#pragma once
// Small H.264 / MPEG-4 Part 2 / AAC bit-stream helpers of the puller: access
// unit assembly (FFmpeg may hand a picture over in several pieces), key
// frame detection, parameter-set extraction and ADTS framing.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

namespace streampull {

enum class VideoCodec { None, H264, Mpeg4 };

// Calls fn(unit, size) for each start-code-delimited unit of an Annex-B
// buffer (without its start code).
void ForEachUnit(const std::uint8_t* data, size_t size,
                 const std::function<void(const std::uint8_t*, size_t)>& fn);

// The SPS and PPS (H.264) or the headers before the first VOP (MPEG-4) of a
// buffer, each with a 4-byte start code; empty when there are none.
std::vector<std::uint8_t> ExtractCodecData(VideoCodec codec, const std::uint8_t* data, size_t size);

// Collects pieces into whole pictures. Emits the previous picture when the
// next one begins.
class AccessUnitAssembler {
 public:
  struct Unit {
    std::vector<std::uint8_t> data;  // Annex-B, 4-byte start codes
    bool key = false;
    bool hasParameterSets = false;   // SPS (H.264) or VOL (MPEG-4) inside
    double timeMs = 0;
  };
  using Sink = std::function<void(Unit&&)>;

  void Reset(VideoCodec codec) {
    codec_ = codec;
    current_ = Unit{};
    hasPicture_ = false;
    pts_ = INT64_MIN;
  }
  // pts: the piece's time stamp or INT64_MIN when unknown.
  void Push(const std::uint8_t* data, size_t size, std::int64_t pts, double arrivalMs, const Sink& sink);

 private:
  void Emit(const Sink& sink);

  VideoCodec codec_ = VideoCodec::None;
  Unit current_;
  bool hasPicture_ = false;
  std::int64_t pts_ = INT64_MIN;
};

// Wraps one raw AAC access unit in an ADTS header built from the stream's
// AudioSpecificConfig (or from rate and channels when there is none).
std::vector<std::uint8_t> AdtsFrame(const std::uint8_t* au, size_t size, const std::uint8_t* config,
                                    size_t configSize, int sampleRate, int channels);

}  // namespace streampull
