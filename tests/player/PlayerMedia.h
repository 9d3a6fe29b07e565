// Record files written by our own recorder's writer for the player's tests:
// real H.264 or MPEG-4 pictures of a moving test picture and real G.711 or
// AAC sound, made with the ffmpeg tool into the build folder.
#pragma once

#include <string>
#include <vector>

#include "components/blocks/MediaCodecs.h"
#include "record/avi_test_media.h"

namespace playertest {

using avitest::Bytes;

struct RecordPlan {
  media::VideoCodec video = media::VideoCodec::H264;
  media::AudioCodec audio = media::AudioCodec::None;
  int width = 352, height = 288, fps = 25;
  double seconds = 3;
  int gop = 25;
};

struct RecordFile {
  std::string path;
  int pictures = 0;
  std::vector<bool> keys;  // per picture
  std::vector<Bytes> frames;
  int fps = 25;
};

// MPEG-4 part 2, one VOP a frame; the first carries the configuration.
std::vector<avitest::VideoFrame> Mpeg4Frames(int width, int height, int fps, double seconds, int gop);
std::vector<Bytes> AlawChunks(double seconds, size_t chunkBytes);

// Writes the file through AviFileWriter (sound interleaved by time); throws
// on failure.
RecordFile WriteRecord(const std::string& path, const RecordPlan& plan);

}  // namespace playertest
