#pragma once
// A file the player opens by itself: our own record files, and the MP4
// copies that downloads and exports write. Both hand out the streams'
// description blocks, then one chunk at a time with its time stamp, and
// seek by their key pictures. Used by the player's decode thread only.

#include <cstdint>
#include <memory>
#include <string>

#include "components/blocks/MediaBlocks.h"

namespace playback {

class MediaFile {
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

  virtual ~MediaFile() = default;
  // With a reason on failure: the file cannot be opened, or it is not a
  // file of this kind (or holds not one whole picture).
  virtual OpenResult Open(const std::string& path, std::string& reason) = 0;
  virtual void Close() = 0;

  virtual const media::VideoParams& Video() const = 0;
  virtual const media::AudioParams& Audio() const = 0;
  bool HasAudio() const { return Audio().sampleRate > 0; }
  virtual int Seconds() const = 0;
  virtual int FrameRate() const = 0;
  virtual std::uint32_t Pictures() const = 0;
  // The length was found by scanning: the file's own index was not whole.
  virtual bool IndexRebuilt() const { return false; }

  // 1 a unit, 0 the end of what can be read (a damaged chunk ends the file
  // as well; damaged tells which). The unit's data stays valid until the
  // next call.
  virtual int Next(Unit& unit, bool* damaged = nullptr) = 0;
  // The key picture at or before the second.
  virtual bool SeekSecond(int second) = 0;
  // The key picture after the one that begins the group being played, or
  // before it.
  virtual bool SeekNextKey() = 0;
  virtual bool SeekPrevKey() = 0;
};

// Opens a record file, or else an MP4 file. On failure the result and the
// reason are those of the record reader, unless the file is an MP4 file
// that cannot be played (then its own reason).
std::unique_ptr<MediaFile> OpenMediaFile(const std::string& path, MediaFile::OpenResult& result, std::string& reason);

}  // namespace playback
