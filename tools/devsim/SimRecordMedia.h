#pragma once
// The pictures of a simulated recording, made when asked for: the channel's
// view of the scene with the recording's own date and time written on it,
// coded as H.264 (or JPEG for a snapshot), and MP4 files of a stretch of
// recording written with FFmpeg's muxer.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

struct SimRecordFormat {
  int width = 352;
  int height = 288;
  int fps = 10;
  int bitrateKbps = 256;
};

// Key pictures come every this many seconds of recording (and at every start
// or seek).
constexpr int kSimKeySeconds = 2;

class SimPictureCoder {
 public:
  SimPictureCoder(int channel, SimRecordFormat format);
  ~SimPictureCoder();
  SimPictureCoder(const SimPictureCoder&) = delete;
  SimPictureCoder& operator=(const SimPictureCoder&) = delete;

  bool Ok() const { return ok_; }
  const SimRecordFormat& Format() const { return format_; }
  // One access unit (Annex B) of the picture recorded at `timeMs` (local
  // time in ms); a key picture carries SPS and PPS in front.
  std::string Encode(long long timeMs, bool key);
  // SPS and PPS (Annex B), known after the first key picture.
  const std::string& CodecData() const { return codecData_; }
  // The 536-byte video block of this stream.
  std::string VideoBlock();

 private:
  void Draw(long long timeMs);
  struct Impl;
  std::unique_ptr<Impl> impl_;
  const int channel_;
  const SimRecordFormat format_;
  bool ok_ = false;
  std::string codecData_;
  long long drawnSecond_ = -1;
};

// SPS and PPS (Annex B) of a key picture.
std::string SimParameterSets(const std::string& accessUnit);
// The 536-byte video block of a stream of this format and parameter sets.
std::string SimVideoBlock(const SimRecordFormat& format, const std::string& codecData);

// The 7 rows (5 bits each, the leftmost in bit 4) of a character of the time
// stamp, or null; the stamp is drawn at (4 s, 4 s) for scale s (2 below 640
// pixels of width, 3 from there), each character 6 s wide after a margin of s.
const std::uint8_t* SimStampGlyph(char c);

// A JPEG of the picture recorded at `t` (seconds).
std::string SimSnapshotJpeg(int channel, long long t);

// Writes an MP4 of the recording from `from` to `to` (seconds; the seconds
// for which `recorded` is false are left out). `progress` gets 0..100 and
// returns false to stop. False with a reason on failure.
bool SimWriteMp4(const std::string& path, int channel, SimRecordFormat format, long long from, long long to,
                 const std::function<bool(long long)>& recorded, const std::function<bool(int)>& progress,
                 std::string& error);
