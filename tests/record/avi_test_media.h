// Real H.264, G.711 and AAC elementary data for the record file tests, made
// with the ffmpeg command-line tool into the build folder on first use.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace avitest {

using Bytes = std::vector<uint8_t>;

struct VideoFrame {
    Bytes data;
    bool key = false;
};

// The build folder's media folder (created on demand).
std::string MediaDir();
// Runs a shell command, returns its exit status and fills out with stdout.
int Run(const std::string& command, std::string* out = nullptr);
Bytes ReadFile(const std::string& path);
void WriteFile(const std::string& path, const Bytes& data);

// H.264 Annex-B of testsrc, one frame per access unit, key frames every gop
// frames; cached by its parameters.
std::vector<VideoFrame> H264Frames(int width, int height, int fps, double seconds, int gop);
// G.711 mu-law at 8 kHz, cut into chunks of the given bytes.
std::vector<Bytes> MulawChunks(double seconds, size_t chunkBytes);
// AAC-LC raw frames (ADTS headers removed).
std::vector<Bytes> AacFrames(int sampleRate, int channels, double seconds);

// ffprobe's view of a file: "v.codec_name", "v.nb_read_frames",
// "a.codec_name", "a.sample_rate", "a.channels", "a.nb_read_frames",
// "duration" (format), "v.duration", "v.r_frame_rate".
std::map<std::string, std::string> Probe(const std::string& path);

// A fresh empty folder under the build folder.
std::string TempDir(const std::string& name);

}  // namespace avitest
