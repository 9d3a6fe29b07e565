#pragma once
// Small H.264 / MPEG-4 Part 2 / AAC bit-stream helpers of the puller: access
// unit assembly (FFmpeg may hand a picture over in several pieces), key
// frame detection, parameter-set extraction and ADTS framing.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

#include "components/blocks/MediaCodecs.h"

namespace streampull {

using media::VideoCodec;

// Position of the next 00 00 01 at or after pos, or size.
size_t FindStartCode(const std::uint8_t* d, size_t size, size_t pos);

// Calls fn(unit, size) for each start-code-delimited unit of an Annex-B
// buffer (without its start code). A template, not a std::function: the
// callers' lambdas capture more than fits in one without an allocation, and
// this runs for every packet.
template <class Fn>
void ForEachUnit(const std::uint8_t* data, size_t size, Fn&& fn) {
  if (!data || size == 0) return;
  size_t sc = FindStartCode(data, size, 0);
  if (sc == size) {  // a bare unit without start code
    fn(data, size);
    return;
  }
  if (sc > 0) {
    size_t lead = sc;
    if (data[lead - 1] == 0) --lead;  // 4-byte start code
    if (lead > 0) fn(data, lead);
  }
  while (sc < size) {
    const size_t begin = sc + 3;
    const size_t next = FindStartCode(data, size, begin);
    size_t end = next;
    if (next < size) {
      while (end > begin && data[end - 1] == 0) --end;  // trailing zeros belong to the next start code
    }
    if (end > begin) fn(data + begin, end - begin);
    sc = next;
  }
}

// The SPS and PPS (H.264) or the headers before the first VOP (MPEG-4) of a
// buffer, each with a 4-byte start code; empty when there are none.
std::vector<std::uint8_t> ExtractCodecData(VideoCodec codec, const std::uint8_t* data, size_t size);

// Collects the demuxer's packets into whole pictures. A picture begins at an
// access-unit delimiter, at a slice whose first macroblock is 0 (H.264), at a
// VOP (MPEG-4) or at a packet with another time stamp; parameter sets and
// other units seen between slices stay in the picture they precede. A picture
// is handed over at the end of its packet, as the demuxer delivers one picture
// per packet; a stream that shows otherwise (a picture continued in the next
// packet, as with parameter sets repeated between slices) is from then on
// handed over when the next picture begins.
class AccessUnitAssembler {
 public:
  struct Unit {
    std::vector<std::uint8_t> data;  // Annex-B, 4-byte start codes; empty when `packet` is set
    // The packet given to Push, when it is exactly this picture already
    // (H.264 with 4-byte start codes and nothing of another picture, the
    // demuxer's usual packet): not copied, valid during the sink's call only.
    const std::uint8_t* packet = nullptr;
    size_t packetSize = 0;
    bool key = false;
    bool hasParameterSets = false;   // SPS (H.264) or VOL (MPEG-4) inside
    double timeMs = 0;

    const std::uint8_t* Bytes() const { return packet ? packet : data.data(); }
    size_t Size() const { return packet ? packetSize : data.size(); }
  };
  using Sink = std::function<void(Unit&&)>;

  void Reset(VideoCodec codec) {
    codec_ = codec;
    current_ = Unit{};
    pending_ = Unit{};
    hasPicture_ = false;
    emitted_ = false;
    waitNext_ = false;
    dropping_ = false;
    pts_ = INT64_MIN;
  }
  // pts: the packet's time stamp or INT64_MIN when unknown.
  void Push(const std::uint8_t* data, size_t size, std::int64_t pts, double arrivalMs, const Sink& sink);
  // True once pictures are handed over only when the next one begins.
  bool WaitsForNextPicture() const { return waitNext_; }

 private:
  void Emit(const Sink& sink);
  // Hands the packet over as it stands when it is one whole picture in the
  // form Push would build; false (nothing done) otherwise.
  bool EmitWhole(const std::uint8_t* data, size_t size, double arrivalMs, const Sink& sink);
  // rest: the bytes of the packet from u on.
  static void Append(Unit& to, const std::uint8_t* u, size_t n, size_t rest);

  VideoCodec codec_ = VideoCodec::None;
  Unit current_;
  Unit pending_;            // units after the last slice: they lead the next picture
  bool hasPicture_ = false;
  bool emitted_ = false;    // a picture was handed over in this session
  bool waitNext_ = false;
  bool dropping_ = false;   // the rest of a picture already handed over
  std::int64_t pts_ = INT64_MIN;
};

// Wraps one raw AAC access unit in an ADTS header built from the stream's
// AudioSpecificConfig (or from rate and channels when there is none).
std::vector<std::uint8_t> AdtsFrame(const std::uint8_t* au, size_t size, const std::uint8_t* config,
                                    size_t configSize, int sampleRate, int channels);

}  // namespace streampull
