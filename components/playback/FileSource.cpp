/*
 * Gives the chunks of a record file time stamps computed from counters, since the chunks bring
 * none. Open fills the description blocks and resets the counters, Next advances them chunk by
 * chunk, and a seek sets them to the key picture it went to. nextFrame_, groupKey_ and the sound's
 * base must move together with the reader's position, or stamps and key seeks drift from what is
 * read.
 */
#include "components/playback/FileSource.h"

#include <cerrno>
#include <cstring>

#include "components/blocks/MediaCodecs.h"

namespace playback {

FileSource::OpenResult FileSource::Open(const std::string& path, std::string& reason) {
  Close();
  if (path.empty()) {
    reason = "no file name";
    return kCannotOpen;
  }
  // The trial open tells a file that cannot be opened from one that is merely no record file;
  // OpenMediaFile goes on to try MP4 after the second result but not the first.
  std::FILE* probe = std::fopen(path.c_str(), "rb");
  if (!probe) {
    reason = "cannot open the file: " + std::string(std::strerror(errno));
    return kCannotOpen;
  }
  std::fclose(probe);
  if (!reader_.Open(path.c_str())) {
    reader_.Close();
    reason = "not a record file";
    return kNotRecordFile;
  }
  std::uint8_t kind = 0;
  media::Clear(video_);
  media::Clear(audio_);
  reader_.GetStreamInfo(&kind, &video_, &audio_);
  // PictureTimeMs divides by this rate, so it must not be zero: anything outside 1 to 240 becomes
  // 25.
  frameRate_ = video_.frameRate > 0 && video_.frameRate <= 240 ? video_.frameRate : 25;
  if (kind != AviRecordReader::kKindVideoAudio) media::Clear(audio_);
  buffer_.resize(AviRecordReader::kMaxChunkBytes);
  open_ = true;
  nextFrame_ = 0;
  groupKey_ = -1;
  audioBaseMs_ = 0;
  audioSamples_ = 0;
  return kOpened;
}

void FileSource::Close() {
  if (open_) reader_.Close();
  open_ = false;
}

int FileSource::Next(Unit& u, bool* damaged) {
  if (damaged) *damaged = false;
  if (!open_) return 0;
  // A chunk of another kind reads as 0; a run of them (or a read that
  // cannot go on) ends the file.
  for (int tries = 0; tries < 64; ++tries) {
    int isVideo = 0, isKey = 0;
    const int n = reader_.ReadFrame(buffer_.data(), int(buffer_.size()), &isVideo, &isKey);
    if (n == -2 || n == -1) return 0;
    if (n == -3) {
      if (damaged) *damaged = true;
      return 0;
    }
    if (n <= 0) continue;
    u.data = buffer_.data();
    u.size = std::size_t(n);
    u.video = isVideo != 0;
    u.key = isKey != 0;
    if (u.video) {
      u.frame = nextFrame_++;
      u.timeMs = PictureTimeMs(u.frame);
      if (u.key) groupKey_ = u.frame;
      // The sound that follows is timed from this picture on.
      audioBaseMs_ = u.timeMs;
      audioSamples_ = 0;
    } else {
      u.frame = -1;
      u.timeMs = audio_.sampleRate > 0 ? audioBaseMs_ + double(audioSamples_) * 1000.0 / audio_.sampleRate : 0;
      const bool aac = media::AudioCodecFromName(audio_.codec) == media::AudioCodec::Aac;
      const int channels = audio_.channels > 0 ? audio_.channels : 1;
      // AAC counts 1024 samples a chunk, other sound one byte per sample and channel. At 8000 Hz
      // mono, a 320-byte chunk puts the next sound 40 ms later.
      audioSamples_ += aac ? 1024 : std::uint64_t(n) / std::uint64_t(channels);
    }
    return 1;
  }
  // 64 reads in a row without a unit count as damage, not as a normal end.
  if (damaged) *damaged = true;
  return 0;
}

bool FileSource::SeekIndex(int index) {
  const std::int64_t key = reader_.KeyFrameNumber(index);
  // The counters below change after the reader has moved, so a failed seek leaves them matching
  // the old position.
  if (key < 0 || reader_.SeekKeyIndex(index) != 0) return false;
  nextFrame_ = key;
  groupKey_ = key;
  audioBaseMs_ = PictureTimeMs(key);
  audioSamples_ = 0;
  return true;
}

bool FileSource::SeekSecond(int second) {
  if (!open_) return false;
  if (second < 0) second = 0;
  if (second >= reader_.GetSeconds()) second = reader_.GetSeconds() - 1;
  return SeekIndex(second);
}

bool FileSource::SeekNextKey() {
  if (!open_) return false;
  for (int i = 0; i < reader_.GetSeconds(); ++i)
    if (reader_.KeyFrameNumber(i) > groupKey_) return SeekIndex(i);
  return false;
}

bool FileSource::SeekPrevKey() {
  if (!open_) return false;
  for (int i = reader_.GetSeconds() - 1; i >= 0; --i) {
    const std::int64_t k = reader_.KeyFrameNumber(i);
    if (k >= 0 && k < groupKey_) return SeekIndex(i);
  }
  // With no entry before the group, one that begins past picture 0 goes to the table's first
  // entry; at 0 or -1 the seek fails.
  return groupKey_ > 0 ? SeekIndex(0) : false;
}

bool FileSource::Rewind() {
  if (!open_ || reader_.SeekToDataStart() != 0) return false;
  nextFrame_ = 0;
  groupKey_ = -1;
  audioBaseMs_ = 0;
  audioSamples_ = 0;
  return true;
}

}  // namespace playback
