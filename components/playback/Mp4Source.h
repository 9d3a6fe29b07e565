#pragma once
// An MP4 file as the player reads it (a camera's or the platform's file
// downloaded, a recorder's range exported): read with FFmpeg's MP4 reader,
// H.264 handed on as start-code units with its SPS and PPS in the video
// block, as the record files carry it. Time stamps are the file's own;
// seeks go through its index of key pictures.

#include <cstdint>
#include <string>

#include "components/playback/MediaFile.h"

struct AVBSFContext;
struct AVFormatContext;
struct AVPacket;

namespace playback {

class Mp4Source final : public MediaFile {
 public:
  Mp4Source();
  ~Mp4Source() override;
  Mp4Source(const Mp4Source&) = delete;
  Mp4Source& operator=(const Mp4Source&) = delete;

  OpenResult Open(const std::string& path, std::string& reason) override;
  void Close() override;

  const media::VideoParams& Video() const override { return video_; }
  const media::AudioParams& Audio() const override { return audio_; }
  int Seconds() const override { return seconds_; }
  int FrameRate() const override { return frameRate_; }
  std::uint32_t Pictures() const override { return pictures_; }

  int Next(Unit& unit, bool* damaged = nullptr) override;
  bool SeekSecond(int second) override;
  bool SeekNextKey() override;
  bool SeekPrevKey() override;

 private:
  bool SeekTo(std::int64_t ts, bool backward);
  double VideoMs(std::int64_t ts) const;

  AVFormatContext* ctx_ = nullptr;
  AVBSFContext* annexB_ = nullptr;  // H.264 only
  AVPacket* packet_ = nullptr;
  AVPacket* out_ = nullptr;
  int videoIndex_ = -1, audioIndex_ = -1;
  media::VideoParams video_{};
  media::AudioParams audio_{};
  int seconds_ = 0;
  int frameRate_ = 25;
  std::uint32_t pictures_ = 0;
  std::int64_t frame_ = 0;         // number of the next picture read
  std::int64_t groupKeyTs_ = -1;   // the last key picture read, in the stream's time base
};

}  // namespace playback
