#pragma once
// Blocks that travel whole between the stream puller, the renders, the
// recorder, the platform relay and the record file reader. All are packed,
// little-endian, and compared byte for byte by their users, so whoever fills
// one must zero it first (Clear) and then set the fields.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>

namespace media {

static_assert(sizeof(float) == 4 && sizeof(double) == 8, "IEEE sizes expected");

// Media type of the media description event, and the only codec tag the
// client accepts in it.
constexpr int kMediaTypeDescription = 17;
constexpr char kCodecTag[] = "KeldarH264";

// Kinds used by the render calls (SetupDecoder, InputData, CloseDecoder).
constexpr int kKindAudio = 0;
constexpr int kKindVideo = 1;

#pragma pack(push, 1)

// Per-frame information (16 bytes). The client only copies it; the puller
// fills the key flag and a monotonic time in milliseconds.
struct FrameInfo {
  std::uint32_t keyFrame;  // 0: key-frame flag (nonzero = key frame)
  std::uint32_t reserved;  // 4: zero
  double timeMs;           // 8: monotonic time of the frame in ms
};

// Video parameter block (536 bytes).
struct VideoParams {
  char codec[256];              // 0: "H264" or "MP4V", NUL-terminated
  std::int32_t width;           // 256: nonzero = the block describes a stream
  std::int32_t height;          // 260
  std::int32_t reserved;        // 264: zero
  std::int32_t frameRate;       // 268
  std::int32_t bitRate;         // 272
  std::uint8_t codecData[256];  // 276: H.264 SPS+PPS (Annex-B) or MPEG-4 VOL
  std::int32_t codecDataLen;    // 532
};

// Audio parameter block (276 bytes).
struct AudioParams {
  char codec[256];              // 0: "G711" or "AAC"
  std::int32_t sampleRate;      // 256: nonzero = the block describes a stream
  std::int32_t bitsPerSample;   // 260
  std::int32_t channels;        // 264
  std::int32_t fifthValue;      // 268: 8 in every writer
  std::int32_t bitRate;         // 272: e.g. 64,000 for G.711
};

// Media description (848 bytes) of the puller's media description event.
struct MediaDescription {
  char codecTag[32];            // 0: exactly kCodecTag or the event is ignored
  std::int16_t videoPresent;    // 32
  std::int16_t audioPresent;    // 34
  VideoParams video;            // 36
  AudioParams audio;            // 572
};

#pragma pack(pop)

static_assert(sizeof(FrameInfo) == 16);
static_assert(offsetof(FrameInfo, keyFrame) == 0);
static_assert(offsetof(FrameInfo, reserved) == 4);
static_assert(offsetof(FrameInfo, timeMs) == 8);

static_assert(sizeof(VideoParams) == 536);
static_assert(offsetof(VideoParams, codec) == 0);
static_assert(offsetof(VideoParams, width) == 256);
static_assert(offsetof(VideoParams, height) == 260);
static_assert(offsetof(VideoParams, reserved) == 264);
static_assert(offsetof(VideoParams, frameRate) == 268);
static_assert(offsetof(VideoParams, bitRate) == 272);
static_assert(offsetof(VideoParams, codecData) == 276);
static_assert(offsetof(VideoParams, codecDataLen) == 532);

static_assert(sizeof(AudioParams) == 276);
static_assert(offsetof(AudioParams, sampleRate) == 256);
static_assert(offsetof(AudioParams, bitsPerSample) == 260);
static_assert(offsetof(AudioParams, channels) == 264);
static_assert(offsetof(AudioParams, fifthValue) == 268);
static_assert(offsetof(AudioParams, bitRate) == 272);

static_assert(sizeof(MediaDescription) == 848);
static_assert(offsetof(MediaDescription, codecTag) == 0);
static_assert(offsetof(MediaDescription, videoPresent) == 32);
static_assert(offsetof(MediaDescription, audioPresent) == 34);
static_assert(offsetof(MediaDescription, video) == 36);
static_assert(offsetof(MediaDescription, audio) == 572);

static_assert(std::is_trivially_copyable_v<MediaDescription>);

constexpr int kFrameInfoSize = sizeof(FrameInfo);
constexpr int kVideoParamsSize = sizeof(VideoParams);
constexpr int kAudioParamsSize = sizeof(AudioParams);
constexpr int kMediaDescriptionSize = sizeof(MediaDescription);
// Buffer size the client hands to the frame reads.
constexpr int kMaxFrameSize = 1048576;

// Zero a block before filling it, so that equal streams give equal bytes.
template <class T>
inline void Clear(T& block) {
  static_assert(std::is_trivially_copyable_v<T>);
  std::memset(&block, 0, sizeof block);
}

// Copy an ASCII text (codec names, tags) into a fixed field, always
// NUL-terminated, rest zero.
template <std::size_t N>
inline void SetText(char (&field)[N], const char* text) {
  std::memset(field, 0, N);
  if (text) {
    std::size_t n = std::strlen(text);
    if (n > N - 1) n = N - 1;
    std::memcpy(field, text, n);
  }
}

inline bool HasCodecTag(const MediaDescription& d) {
  return std::memcmp(d.codecTag, kCodecTag, sizeof kCodecTag) == 0;
}

}  // namespace media
