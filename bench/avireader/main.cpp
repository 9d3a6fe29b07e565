// Opens, indexes and seeks a one-hour record file with AviRecordReader and,
// in the same process, with libavformat (open, which reads the index, then
// the same 20 seeks with the key frame read at each), and prints both times,
// warm and cold apart:
//   warm  the file in the page cache; our reader opened again (its tables
//         reuse their memory), libavformat's context opened again;
//   cold  the file's pages dropped from the cache before each open and a new
//         reader each time.
// The file (H.264 352x288 at 25 fps with G.711 audio) is made once by
// repeating a one-second group through the recorder's writer, into
// the user's benchmark data folder (bench/BenchData.h), never into the build tree.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

extern "C" {
#include <libavformat/avformat.h>
}

#include "bench/BenchData.h"
#include "components/recorder/AviFileWriter.h"
#include "components/recorder/AviRecordReader.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

int Run(const std::string& cmd)
{
    const int rc = std::system(cmd.c_str());
    return WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
}

std::vector<std::vector<uint8_t>> SplitFrames(const std::vector<uint8_t>& es)
{
    std::vector<size_t> starts;
    for (size_t i = 0; i + 3 < es.size(); ++i)
        if (es[i] == 0 && es[i + 1] == 0 && es[i + 2] == 1) {
            starts.push_back(i > 0 && es[i - 1] == 0 ? i - 1 : i);
            i += 2;
        }
    std::vector<std::vector<uint8_t>> frames;
    std::vector<uint8_t> cur;
    bool slice = false;
    for (size_t k = 0; k < starts.size(); ++k) {
        const size_t b = starts[k], e = k + 1 < starts.size() ? starts[k + 1] : es.size();
        const size_t h = es[b + 2] == 1 ? b + 3 : b + 4;
        const int t = es[h] & 31;
        const bool isSlice = t == 1 || t == 5;
        if (slice && ((isSlice && (es[h + 1] & 0x80)) || t == 6 || t == 7 || t == 8 || t == 9)) {
            frames.push_back(std::move(cur));
            cur.clear();
            slice = false;
        }
        cur.insert(cur.end(), es.begin() + long(b), es.begin() + long(e));
        slice = slice || isSlice;
    }
    if (slice) frames.push_back(std::move(cur));
    return frames;
}

bool MakeHour(const std::string& path, const std::string& dir)
{
    const std::string es = dir + "/gop.h264";
    if (Run("ffmpeg -nostdin -v error -y -f lavfi -i testsrc=size=352x288:rate=25 -t 1 -pix_fmt yuv420p "
            "-c:v libx264 -preset ultrafast -g 25 -bsf:v h264_mp4toannexb -f h264 '" + es + "'") != 0)
        return false;
    std::ifstream in(es, std::ios::binary);
    const std::vector<uint8_t> data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const auto frames = SplitFrames(data);
    if (frames.size() != 25) return false;
    recorder::AviVideoFormat vf;
    vf.width = 352;
    vf.height = 288;
    vf.frameRate = 25;
    recorder::AviAudioFormat af;
    af.codec = recorder::AviAudioCodec::G711Mulaw;
    af.sampleRate = 8000;
    af.channels = 1;
    const std::string tmp = path + ".part";
    fs::remove(tmp);
    recorder::AviFileWriter w;
    if (!w.Open(tmp, vf, af)) return false;
    const std::vector<uint8_t> pcm(320, 0xFF);
    for (int s = 0; s < 3600; ++s)
        for (size_t i = 0; i < frames.size(); ++i)
            if (!w.WriteVideo(frames[i].data(), frames[i].size(), i == 0) || !w.WriteAudio(pcm.data(), pcm.size()))
                return false;
    if (!w.Close()) return false;
    fs::rename(tmp, path);
    return true;
}

struct Stats {
    double median, min, max;
};

Stats Summary(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return {v[v.size() / 2], v.front(), v.back()};
}

// Drops the file's pages from the page cache: the next open reads the disk.
void DropCache(const std::string& path)
{
    const int fd = open(path.c_str(), O_RDONLY);
    if (fd < 0) return;
    fdatasync(fd);
    posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
    close(fd);
}

constexpr int kRuns = 11;
constexpr int kSeeks = 20;

// Ours: open (header, whole index, key table), then seek to kSeeks seconds
// spread over the hour and read the key frame there. Milliseconds per run.
std::vector<double> RunOurs(const std::string& path, bool cold, int* seconds)
{
    std::vector<uint8_t> buf(AviRecordReader::kMaxChunkBytes);
    std::mt19937 rng(1);
    std::vector<double> ms;
    AviRecordReader warmReader;
    for (int run = 0; run < kRuns; ++run) {
        if (cold) DropCache(path);
        AviRecordReader coldReader;
        AviRecordReader& r = cold ? coldReader : warmReader;
        const auto t0 = Clock::now();
        if (r.Open(path.c_str()) != 1) {
            std::fprintf(stderr, "bench_avireader: open failed\n");
            return {};
        }
        *seconds = r.GetSeconds();
        for (int k = 0; k < kSeeks; ++k) {
            int v, key;
            if (r.SeekSecond(int(rng() % unsigned(*seconds))) != 0 ||
                r.ReadFrame(buf.data(), int(buf.size()), &v, &key) <= 0 || !key) {
                std::fprintf(stderr, "bench_avireader: seek failed\n");
                return {};
            }
        }
        ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
    }
    return ms;
}

// libavformat on the same file, the same seconds.
std::vector<double> RunRef(const std::string& path, bool cold, int seconds)
{
    std::mt19937 rng(1);
    std::vector<double> ms;
    AVPacket* pkt = av_packet_alloc();
    for (int run = 0; run < kRuns; ++run) {
        if (cold) DropCache(path);
        const auto t0 = Clock::now();
        AVFormatContext* ctx = nullptr;
        if (avformat_open_input(&ctx, path.c_str(), nullptr, nullptr) < 0) {
            std::fprintf(stderr, "bench_avireader: libavformat cannot open the file\n");
            ms.clear();
            break;
        }
        const int vi = av_find_best_stream(ctx, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
        const AVRational tb = ctx->streams[vi]->time_base;
        bool ok = true;
        for (int k = 0; k < kSeeks && ok; ++k) {
            const int64_t second = int64_t(rng() % unsigned(seconds));
            const int64_t ts = av_rescale_q(second, AVRational{1, 1}, tb);
            bool key = false;
            if (av_seek_frame(ctx, vi, ts, AVSEEK_FLAG_BACKWARD) >= 0) {
                while (av_read_frame(ctx, pkt) >= 0) {
                    const bool video = pkt->stream_index == vi;
                    key = video && (pkt->flags & AV_PKT_FLAG_KEY);
                    av_packet_unref(pkt);
                    if (video) break;
                }
            }
            ok = key;
        }
        avformat_close_input(&ctx);
        if (!ok) {
            std::fprintf(stderr, "bench_avireader: libavformat seek failed\n");
            ms.clear();
            break;
        }
        ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
    }
    av_packet_free(&pkt);
    return ms;
}

}  // namespace

int main()
{
    const fs::path dir = bench::BenchDataDir();
    if (dir.empty()) return 1;
    const std::string path = (dir / "avireader-1h.avi").string();
    if (!fs::exists(path)) {
        const auto t0 = Clock::now();
        if (!MakeHour(path, dir.string())) {
            std::fprintf(stderr, "bench_avireader: could not make the one-hour file\n");
            return 1;
        }
        std::printf("made %s in %.1f s\n", path.c_str(),
                    std::chrono::duration<double>(Clock::now() - t0).count());
    }
    std::printf("file: %s, %.1f MB\n", path.c_str(), double(fs::file_size(path)) / 1e6);

    int seconds = 0;
    for (const bool cold : {false, true}) {
        const char* kind = cold ? "cold" : "warm";
        const std::vector<double> ours = RunOurs(path, cold, &seconds);
        if (ours.empty()) return 1;
        const std::vector<double> ref = RunRef(path, cold, seconds);
        if (ref.empty()) return 1;
        const Stats o = Summary(ours), f = Summary(ref);
        std::printf("%s, open+index+%d seeks over %d runs: AviRecordReader median %.2f ms (%.2f..%.2f), "
                    "libavformat median %.2f ms (%.2f..%.2f)\n",
                    kind, kSeeks, kRuns, o.median, o.min, o.max, f.median, f.min, f.max);
        std::printf("RESULT avireader_%s ours=%.2f ref=%.2f unit=ms ratio=%.4f\n", kind, o.median, f.median,
                    o.median / f.median);
    }
    return 0;
}
