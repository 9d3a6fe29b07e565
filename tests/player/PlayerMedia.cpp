/*
 * Makes the test media and record files for the player's tests. The ffmpeg tool encodes a test
 * picture or a tone once, and the result stays in the media folder under a name built from its
 * parameters. The raw streams are then cut into single frames or sound chunks in memory.
 * WriteRecord interleaves these through AviFileWriter and returns the same frames and key flags,
 * so a test can feed them directly or compare them with what is played.
 */
#include "player/PlayerMedia.h"

#include <filesystem>
#include <sstream>
#include <stdexcept>

#include "components/recorder/AviFileWriter.h"

namespace fs = std::filesystem;

namespace playertest {

namespace {

// An existing file is reused without looking at args, so whatever changes the output must also
// change the name.
std::string Make(const std::string& name, const std::string& args) {
  const std::string path = avitest::MediaDir() + "/" + name;
  if (!fs::exists(path)) {
    // ffmpeg writes under a temporary name and the rename comes only after success, so a broken
    // run never leaves a partial file to be reused. The .part ending tells ffmpeg no format, so
    // args must name one with -f.
    const std::string tmp = path + ".part";
    std::string out;
    if (avitest::Run("ffmpeg -nostdin -v error -y " + args + " '" + tmp + "' 2>&1", &out) != 0)
      throw std::runtime_error("ffmpeg failed: " + args + "\n" + out);
    fs::rename(tmp, path);
  }
  return path;
}

}  // namespace

std::vector<avitest::VideoFrame> Mpeg4Frames(int width, int height, int fps, double seconds, int gop) {
  std::ostringstream name, args;
  name << "v_" << width << "x" << height << "_" << fps << "_" << seconds << "_" << gop << ".m4v";
  // With -bf 0 there are no B-VOPs, so the order in the stream is also the order of showing.
  args << "-f lavfi -i testsrc=size=" << width << "x" << height << ":rate=" << fps << " -t " << seconds
       << " -pix_fmt yuv420p -c:v mpeg4 -bf 0 -q:v 5 -g " << gop << " -f m4v";
  const Bytes es = avitest::ReadFile(Make(name.str(), args.str()));
  // A frame runs from its configuration or group header (or its VOP) to
  // the next one.
  std::vector<avitest::VideoFrame> frames;
  avitest::VideoFrame cur;
  bool haveVop = false;
  size_t start = 0;
  for (size_t i = 0; i + 4 < es.size(); ++i) {
    if (es[i] != 0 || es[i + 1] != 0 || es[i + 2] != 1) continue;
    const uint8_t code = es[i + 3];
    const bool vop = code == 0xB6;
    const bool header = code == 0xB0 || code == 0xB3;
    // Headers met before a VOP stay with it. For the codes B0 B6 B3 B6 B6 the cuts fall before B3
    // and before the last B6, giving the frames B0 B6, B3 B6 and B6.
    if ((vop || header) && haveVop) {
      cur.data.assign(es.begin() + long(start), es.begin() + long(i));
      frames.push_back(std::move(cur));
      cur = avitest::VideoFrame();
      haveVop = false;
      start = i;
    }
    if (vop) {
      haveVop = true;
      // The top two bits after the VOP start code are its coding type; 00 is an intra picture,
      // which decodes without others.
      cur.key = (es[i + 4] & 0xC0) == 0;
    }
    i += 3;
  }
  // No later start code closes the last frame, so it runs to the end of the stream.
  if (haveVop) {
    cur.data.assign(es.begin() + long(start), es.end());
    frames.push_back(std::move(cur));
  }
  return frames;
}

std::vector<Bytes> AlawChunks(double seconds, size_t chunkBytes) {
  std::ostringstream name, args;
  name << "a_" << seconds << ".al";
  args << "-f lavfi -i sine=frequency=440:sample_rate=8000 -t " << seconds << " -c:a pcm_alaw -f alaw";
  const Bytes pcm = avitest::ReadFile(Make(name.str(), args.str()));
  std::vector<Bytes> out;
  // A-law takes one byte a sample, so 3 s at 8000 Hz is 24000 bytes, or 75 chunks of 320. The last
  // chunk may be shorter; chunkBytes must not be 0, or the loop never ends.
  for (size_t i = 0; i < pcm.size(); i += chunkBytes)
    out.emplace_back(pcm.begin() + long(i), pcm.begin() + long(std::min(pcm.size(), i + chunkBytes)));
  return out;
}

RecordFile WriteRecord(const std::string& path, const RecordPlan& s) {
  const std::vector<avitest::VideoFrame> video = s.video == media::VideoCodec::Mpeg4
                                                     ? Mpeg4Frames(s.width, s.height, s.fps, s.seconds, s.gop)
                                                     : avitest::H264Frames(s.width, s.height, s.fps, s.seconds, s.gop);
  std::vector<Bytes> audio;
  double audioSeconds = 0;  // length of one sound chunk
  recorder::AviAudioFormat af;
  af.codec = s.audio;
  switch (s.audio) {
    case media::AudioCodec::G711Mulaw:
      audio = avitest::MulawChunks(s.seconds, 320);
      audioSeconds = 0.04;
      af.sampleRate = 8000;
      af.channels = 1;
      break;
    case media::AudioCodec::G711Alaw:
      audio = AlawChunks(s.seconds, 320);
      audioSeconds = 0.04;
      af.sampleRate = 8000;
      af.channels = 1;
      break;
    case media::AudioCodec::Aac:
      audio = avitest::AacFrames(16000, 1, s.seconds);
      // An AAC frame holds 1024 samples, so it lasts 64 ms at 16000 Hz.
      audioSeconds = 1024.0 / 16000;
      af.sampleRate = 16000;
      af.channels = 1;
      break;
    case media::AudioCodec::None:
      break;
  }
  recorder::AviVideoFormat vf;
  vf.codec = s.video;
  vf.width = uint32_t(s.width);
  vf.height = uint32_t(s.height);
  vf.frameRate = uint32_t(s.fps);
  fs::remove(path);
  recorder::AviFileWriter w;
  if (!w.Open(path, vf, af)) throw std::runtime_error("cannot create " + path);
  RecordFile out;
  out.path = path;
  out.fps = s.fps;
  size_t a = 0;
  for (size_t i = 0; i < video.size(); ++i) {
    if (!w.WriteVideo(video[i].data.data(), video[i].data.size(), video[i].key, int64_t(i * 1000 / size_t(s.fps))))
      throw std::runtime_error("write failed");
    out.keys.push_back(video[i].key);
    out.frames.push_back(video[i].data);
    const double until = double(i + 1) / s.fps;
    // A chunk follows the first picture that ends after the chunk starts. At 25 fps with 64 ms AAC
    // frames, pictures 0 and 1 get one chunk each (0 and 64 ms) and picture 2, ending at 120 ms,
    // gets none, as the next starts at 128 ms. Sound starting at or after the last picture's end
    // is left out.
    while (a < audio.size() && double(a) * audioSeconds < until) {
      if (!w.WriteAudio(audio[a].data(), audio[a].size())) throw std::runtime_error("write failed");
      ++a;
    }
  }
  if (!w.Close()) throw std::runtime_error("close failed");
  out.pictures = int(video.size());
  return out;
}

}  // namespace playertest
