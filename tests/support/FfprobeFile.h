#pragma once
// What ffprobe reads from a record file's first video (or audio) stream, as
// the tests check a file the client wrote. Header-only; ffprobe must be on
// PATH.
#include <cstdio>
#include <cstdlib>
#include <string>

namespace testsupport {

// ffprobe's first output line for `entries` (with its -of format) of the
// selected stream; false when ffprobe cannot read the file or prints nothing
// (no such stream).
inline bool FfprobeLine(const std::string& entries, const std::string& path, std::string& line,
                        const std::string& stream = "v:0")
{
  const std::string cmd =
      "ffprobe -v error -select_streams " + stream + " " + entries + " '" + path + "' 2>/dev/null";
  FILE* out = popen(cmd.c_str(), "r");
  if (!out)
    return false;
  char buf[64] = "";
  const bool read = std::fgets(buf, sizeof buf, out) != nullptr;
  const bool ok = pclose(out) == 0 && read;
  line = ok ? buf : "";
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r'))
    line.pop_back();
  return ok;
}

// The pictures ffprobe decodes from a file; -1 when it cannot read it.
inline int DecodedFrames(const std::string& path)
{
  std::string line;
  return FfprobeLine("-count_frames -show_entries stream=nb_read_frames -of csv=p=0", path, line)
             ? std::atoi(line.c_str())
             : -1;
}

// The width and height of a file's first video stream ("704x576"); empty
// when ffprobe cannot read it.
inline std::string ProbedSize(const std::string& path)
{
  std::string line;
  FfprobeLine("-show_entries stream=width,height -of csv=s=x:p=0", path, line);
  return line;
}

// The codec of a file's first audio stream ("pcm_mulaw"); empty when the
// file has none or ffprobe cannot read it.
inline std::string ProbedAudioCodec(const std::string& path)
{
  std::string line;
  FfprobeLine("-show_entries stream=codec_name -of csv=p=0", path, line, "a:0");
  return line;
}

// The packets of a file's first audio stream; -1 when the file has none or
// ffprobe cannot read it.
inline int AudioPackets(const std::string& path)
{
  std::string line;
  return FfprobeLine("-count_packets -show_entries stream=nb_read_packets -of csv=p=0", path, line, "a:0")
             ? std::atoi(line.c_str())
             : -1;
}

}  // namespace testsupport
