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
#include "components/recorder/AviRecordReader.h"

namespace playback {

class FileSource {
 public:
  struct Unit {
    bool video = false;
    bool key = false;
    double timeMs = 0;
    std::int64_t frame = -1;  // picture number, video only
    const std::uint8_t* data = nullptr;
    std::size_t size = 0;
  };

  enum OpenResult { kOpened = 0, kCannotOpen = 1, kNotRecordFile = 2 };
  // With a reason on failure: the file cannot be opened, or it is not a
  // record file (or holds not one whole picture).
  OpenResult Open(const std::string& path, std::string& reason);
  void Close();

  const media::VideoParams& Video() const { return video_; }
  const media::AudioParams& Audio() const { return audio_; }
  bool HasAudio() const { return audio_.sampleRate > 0; }
  int Seconds() const { return reader_.GetSeconds(); }
  int FrameRate() const { return frameRate_; }
  std::uint32_t Pictures() const { return reader_.GetVideoCount(); }
  bool IndexRebuilt() const { return reader_.IndexRebuilt(); }
  double PictureTimeMs(std::int64_t frame) const { return double(frame) * 1000.0 / frameRate_; }

  // 1 a unit, 0 the end of what can be read (a damaged chunk ends the file
  // as well; damaged tells which).
  int Next(Unit& unit, bool* damaged = nullptr);
  // The key picture at or before the second.
  bool SeekSecond(int second);
  // The key picture after the one that begins the group being played, or
  // before it.
  bool SeekNextKey();
  bool SeekPrevKey();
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
