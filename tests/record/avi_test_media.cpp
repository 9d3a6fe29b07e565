/*
 * Makes H.264, mu-law and AAC test streams with ffmpeg, cuts them into recorder-sized chunks, and
 * describes finished files with ffprobe. The three generators build a file name from their
 * parameters and pass it to Make, which runs ffmpeg just when that file is absent; they then read
 * the file whole and split it in memory. Streams are kept for later runs, so after changing an
 * ffmpeg argument that is not part of the name, the old file is still used until it is deleted.
 * Both programs must be on the PATH.
 */
#include "record/avi_test_media.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <sys/wait.h>
#include <unistd.h>

namespace avitest {
namespace fs = std::filesystem;

std::string MediaDir()
{
    const char* bin = std::getenv("QJ_TEST_BINARY_DIR");
    const fs::path dir = fs::path(bin ? bin : fs::temp_directory_path().string()) / "testmedia";
    fs::create_directories(dir);
    return dir.string();
}

// Empties the directory first, so files of an earlier run cannot get in the way. Two tests running
// at once must not share a name, or one deletes the other's files.
std::string TempDir(const std::string& name)
{
    const fs::path dir = fs::path(MediaDir()) / "tmp" / name;
    fs::remove_all(dir);
    fs::create_directories(dir);
    return dir.string();
}

// Returns the exit code, or -1 when the command could not be started or did not exit normally.
// Output is appended to out, and just standard output is caught, so callers add 2>&1 to see
// errors.
int Run(const std::string& command, std::string* out)
{
    std::FILE* p = popen(command.c_str(), "r");
    if (!p) return -1;
    char buf[4096];
    size_t n;
    // Reads to the end even when out is null, since a command whose pipe fills up would otherwise
    // block.
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0)
        if (out) out->append(buf, n);
    const int status = pclose(p);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// A file that cannot be opened gives an empty result, not an error.
Bytes ReadFile(const std::string& path)
{
    std::ifstream f(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

void WriteFile(const std::string& path, const Bytes& data)
{
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f.write(reinterpret_cast<const char*>(data.data()), std::streamsize(data.size()));
}

static std::string Make(const std::string& name, const std::string& args)
{
    const std::string path = MediaDir() + "/" + name;
    if (!fs::exists(path)) {
        // Test programs running at once may make the same file: each writes
        // its own part file and the first rename wins.
        const std::string tmp = path + "." + std::to_string(::getpid()) + ".part";
        // The arguments must name the format with -f, as ffmpeg cannot tell it from the .part
        // ending.
        const std::string cmd = "ffmpeg -nostdin -v error -y " + args + " '" + tmp + "' 2>&1";
        std::string out;
        if (Run(cmd, &out) != 0) throw std::runtime_error("ffmpeg failed: " + cmd + "\n" + out);
        // Reached after success alone, and within one directory, so the final name never shows a
        // half-written file.
        fs::rename(tmp, path);
    }
    return path;
}

std::vector<VideoFrame> H264Frames(int width, int height, int fps, double seconds, int gop)
{
    std::ostringstream name, args;
    name << "v_" << width << "x" << height << "_" << fps << "_" << seconds << "_" << gop << ".h264";
    // Equal -g and -keyint_min give the regular key spacing that tests calculate with. The
    // zerolatency tuning avoids B-frames, so file order is display order, but it may cut a picture
    // into several slices.
    args << "-f lavfi -i testsrc=size=" << width << "x" << height << ":rate=" << fps << " -t " << seconds
         << " -pix_fmt yuv420p -c:v libx264 -preset ultrafast -tune zerolatency -g " << gop
         << " -keyint_min " << gop << " -bsf:v h264_mp4toannexb -f h264";
    const Bytes es = ReadFile(Make(name.str(), args.str()));

    // Split at start codes into access units: a new one starts with a
    // parameter set, SEI or delimiter, or with a slice whose first macroblock
    // is 0, once the current one holds a slice.
    std::vector<size_t> starts;
    for (size_t i = 0; i + 3 < es.size(); ++i) {
        if (es[i] == 0 && es[i + 1] == 0 && es[i + 2] == 1) {
            starts.push_back(i > 0 && es[i - 1] == 0 ? i - 1 : i);
            i += 2;
        }
    }
    std::vector<VideoFrame> frames;
    VideoFrame cur;
    bool haveSlice = false;
    for (size_t k = 0; k < starts.size(); ++k) {
        const size_t b = starts[k], e = k + 1 < starts.size() ? starts[k + 1] : es.size();
        // b points at a three or four byte start code; the unit's header byte comes right after
        // it.
        const size_t hdr = es[b + 2] == 1 ? b + 3 : b + 4;
        const int type = es[hdr] & 31;
        const bool slice = type == 1 || type == 5;
        // The first macroblock number is Exp-Golomb coded, where 0 is a single 1 bit, so the top
        // bit after the header marks a picture's first slice.
        const bool begins = (slice && (es[hdr + 1] & 0x80)) || type == 6 || type == 7 || type == 8 || type == 9;
        // Waiting for a slice keeps leading units with their picture: types 7, 8, 6, 5, 1 split
        // into 7 8 6 5 and 1.
        if (begins && haveSlice) {
            frames.push_back(std::move(cur));
            cur = VideoFrame();
            haveSlice = false;
        }
        cur.data.insert(cur.data.end(), es.begin() + long(b), es.begin() + long(e));
        if (type == 5) cur.key = true;
        haveSlice = haveSlice || slice;
    }
    // No later unit closes the last picture, so it is added here.
    if (haveSlice) frames.push_back(std::move(cur));
    return frames;
}

// The last chunk may be shorter: 6 seconds are 48000 bytes, or 298 chunks of 161 and one of 22.
// chunkBytes must not be 0, or the loop would not advance.
std::vector<Bytes> MulawChunks(double seconds, size_t chunkBytes)
{
    std::ostringstream name, args;
    name << "a_" << seconds << ".ul";
    args << "-f lavfi -i sine=frequency=440:sample_rate=8000 -t " << seconds << " -c:a pcm_mulaw -f mulaw";
    const Bytes pcm = ReadFile(Make(name.str(), args.str()));
    std::vector<Bytes> out;
    for (size_t i = 0; i < pcm.size(); i += chunkBytes)
        out.emplace_back(pcm.begin() + long(i), pcm.begin() + long(std::min(pcm.size(), i + chunkBytes)));
    return out;
}

// Returns bare AAC frames with their ADTS headers removed.
std::vector<Bytes> AacFrames(int sampleRate, int channels, double seconds)
{
    std::ostringstream name, args;
    name << "a_" << sampleRate << "_" << channels << "_" << seconds << ".aac";
    args << "-f lavfi -i sine=frequency=440:sample_rate=" << sampleRate << " -ac " << channels << " -t "
         << seconds << " -c:a aac -b:a 32k -f adts";
    const Bytes adts = ReadFile(Make(name.str(), args.str()));
    std::vector<Bytes> out;
    size_t i = 0;
    while (i + 7 <= adts.size()) {
        // The 13 bit length spans three bytes and includes the header. Bytes 0x80, 0x20, 0x5F give
        // 0 + 256 + 2 = 258, which leaves 251 after a 7 byte header.
        const size_t len = size_t(adts[i + 3] & 3) << 11 | size_t(adts[i + 4]) << 3 | adts[i + 5] >> 5;
        // A clear lowest bit means a two byte checksum follows the header.
        const size_t head = (adts[i + 1] & 1) ? 7 : 9;
        // Stops at a cut-off frame, and at a length too small to be real; a length of 0 would loop
        // forever.
        if (len < head || i + len > adts.size()) break;
        out.emplace_back(adts.begin() + long(i + head), adts.begin() + long(i + len));
        i += len;
    }
    return out;
}

// Keys are "v." or "a." plus the ffprobe field, and "duration" for the whole file. If ffprobe
// fails, the map comes back without them.
std::map<std::string, std::string> Probe(const std::string& path)
{
    std::map<std::string, std::string> m;
    std::string out;
    // -count_frames makes ffprobe read the whole file, which is what fills nb_read_frames.
    Run("ffprobe -v error -count_frames -show_entries "
        "stream=codec_type,codec_name,nb_read_frames,sample_rate,channels,duration,r_frame_rate:format=duration "
        "-of compact=nk=0 '" + path + "' 2>/dev/null",
        &out);
    std::istringstream lines(out);
    std::string line;
    while (std::getline(lines, line)) {
        std::istringstream fields(line);
        std::string field, prefix;
        std::map<std::string, std::string> kv;
        // A line looks like stream|codec_name=h264|codec_type=video, so the first field is the
        // section. The prefix waits until all fields are read, because codec_type may come after
        // others.
        std::getline(fields, field, '|');
        const std::string section = field;
        while (std::getline(fields, field, '|')) {
            const size_t eq = field.find('=');
            if (eq != std::string::npos) kv[field.substr(0, eq)] = field.substr(eq + 1);
        }
        if (section == "format") {
            m["duration"] = kv["duration"];
        } else if (section == "stream") {
            prefix = kv["codec_type"] == "video" ? "v." : "a.";
            for (auto& [k, v] : kv) m[prefix + k] = v;
        }
    }
    return m;
}

}  // namespace avitest
