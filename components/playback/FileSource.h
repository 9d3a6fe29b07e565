#pragma once
// A record file as the player reads it: the streams' description blocks,
// then one chunk at a time with its time stamp. Record files carry no time
// stamps: picture n is at n * 1000 / frame rate ms (the rate of the file's
// header, which the recorder corrects to what was really recorded), and the
// sound follows its own sample count from the picture it was read after.
// Seeks go through the file's table of one key picture per second.

#include <cstdint>
#include <string>
#include <vector>

#include "components/blocks/MediaBlocks.h"
#include "components/playback/MediaFile.h"
#include "components/recorder/AviRecordReader.h"

namespace playback {

class FileSource final : public MediaFile {
 public:
  OpenResult Open(const std::string& path, std::string& reason) override;
  void Close() override;

  const media::VideoParams& Video() const override { return video_; }
  const media::AudioParams& Audio() const override { return audio_; }
  int Seconds() const override { return reader_.GetSeconds(); }
  int FrameRate() const override { return frameRate_; }
  std::uint32_t Pictures() const override { return reader_.GetVideoCount(); }
  bool IndexRebuilt() const override { return reader_.IndexRebuilt(); }
  double PictureTimeMs(std::int64_t frame) const { return double(frame) * 1000.0 / frameRate_; }

  int Next(Unit& unit, bool* damaged = nullptr) override;
  bool SeekSecond(int second) override;
  bool SeekNextKey() override;
  bool SeekPrevKey() override;
  bool Rewind();
  // The key picture the last seek went to (-1 none yet).
  std::int64_t GroupKey() const { return groupKey_; }

 private:
  bool SeekIndex(int index);

  AviRecordReader reader_;
  bool open_ = false;
  media::VideoParams video_{};
  media::AudioParams audio_{};
  int frameRate_ = 25;
  std::vector<std::uint8_t> buffer_;
  std::int64_t nextFrame_ = 0;     // number of the next picture read
  std::int64_t groupKey_ = -1;     // the last key picture read
  double audioBaseMs_ = 0;         // time of the sound read since the base
  std::uint64_t audioSamples_ = 0;
};

}  // namespace playback
