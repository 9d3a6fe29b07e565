// The recorder through its interface: files, names, pre-record, rollover,
// several files per stream, the open-file list and the bounded queue.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <thread>
#include <vector>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "components/blocks/MediaBlocks.h"
#include "components/recorder/AviRecorder.h"
#include "components/recorder/RecordFileRegistry.h"
#include "components/recorder/AviRecordReader.h"
#include "record/avi_test_media.h"
#include "support/SmallFs.h"

using namespace avitest;
using recorder::AviRecorder;
using recorder::RecorderOptions;
namespace fs = std::filesystem;

namespace {

constexpr int kStream = 7;
constexpr int64_t kWallBase = 1796000000000;  // some day, 12:xx local or otherwise

struct FakeClock {
    std::shared_ptr<std::atomic<int64_t>> ms = std::make_shared<std::atomic<int64_t>>(0);
    RecorderOptions Options() const
    {
        RecorderOptions o;
        auto m = ms;
        o.monotonicMs = [m] { return m->load(); };
        o.wallMs = [m] { return kWallBase + m->load(); };
        return o;
    }
};

std::string Hms(int64_t wallMs)
{
    std::time_t t = std::time_t(wallMs / 1000);
    std::tm tm{};
    localtime_r(&t, &tm);
    char b[8];
    std::snprintf(b, sizeof b, "%02d%02d%02d", tm.tm_hour, tm.tm_min, tm.tm_sec);
    return b;
}

// The stream as a camera sends it: parameter sets only in the description,
// key frames without them.
struct Source {
    std::vector<VideoFrame> frames;
    Bytes sets;  // SPS + PPS, Annex-B
};

Source MakeSource(double seconds, int gop)
{
    Source s;
    s.frames = H264Frames(352, 288, 25, seconds, gop);
    for (VideoFrame& f : s.frames) {
        Bytes kept;
        const Bytes& d = f.data;
        std::vector<size_t> at;
        for (size_t i = 0; i + 3 < d.size(); ++i)
            if (d[i] == 0 && d[i + 1] == 0 && d[i + 2] == 1) {
                at.push_back(i > 0 && d[i - 1] == 0 ? i - 1 : i);
                i += 2;
            }
        for (size_t k = 0; k < at.size(); ++k) {
            const size_t b = at[k], e = k + 1 < at.size() ? at[k + 1] : d.size();
            const int type = d[d[b + 2] == 1 ? b + 3 : b + 4] & 31;
            Bytes& to = (type == 7 || type == 8) ? s.sets : kept;
            if (&to == &s.sets && s.sets.size() > 64) continue;  // first SPS/PPS only
            to.insert(to.end(), d.begin() + long(b), d.begin() + long(e));
        }
        f.data = kept;
    }
    return s;
}

media::VideoParams VideoBlock(const Source& s, int width = 352)
{
    media::VideoParams v;
    media::Clear(v);
    media::SetText(v.codec, "H264");
    v.width = width;
    v.height = 288;
    v.frameRate = 25;
    std::memcpy(v.codecData, s.sets.data(), s.sets.size());
    v.codecDataLen = int(s.sets.size());
    return v;
}

media::AudioParams G711Block()
{
    media::AudioParams a;
    media::Clear(a);
    media::SetText(a.codec, "G711");
    a.sampleRate = 8000;
    a.bitsPerSample = 16;
    a.channels = 1;
    a.fifthValue = 8;
    a.bitRate = 64000;
    return a;
}

// stepMs: the time between two pictures as they arrive (40 ms: the 25 a
// second the stream announces).
void Feed(AviRecorder& rec, FakeClock& clock, const Source& s, size_t from, size_t to, bool audio, int64_t stepMs = 40)
{
    const Bytes pcm(320, 0x55);
    for (size_t i = from; i < to; ++i) {
        clock.ms->store(int64_t(i) * stepMs);
        media::FrameInfo info{};
        info.keyFrame = s.frames[i].key ? 1 : 0;
        info.timeMs = double(i) * double(stepMs);
        const Bytes& d = s.frames[i].data;
        ASSERT_EQ(rec.InputVideo(kStream, d.data(), int(d.size()), reinterpret_cast<unsigned char*>(&info), 16), 0);
        if (audio) rec.InputAudio(kStream, pcm.data(), int(pcm.size()), reinterpret_cast<unsigned char*>(&info), 16);
    }
}

std::vector<std::string> AviFiles(const std::string& dir)
{
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(dir))
        if (e.path().extension() == ".avi") out.push_back(e.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
}

struct FileView {
    int opened = 0;
    std::vector<Bytes> video;
    std::vector<bool> keys;
    int audio = 0;
    int codecDataLen = 0;
    uint8_t kind = 0;
    uint32_t width = 0;
};

FileView View(const std::string& path)
{
    FileView v;
    AviRecordReader r;
    v.opened = r.Open(path.c_str());
    if (!v.opened) return v;
    uint8_t vp[536], ap[276];
    r.GetStreamInfo(&v.kind, vp, ap);
    std::memcpy(&v.codecDataLen, vp + 532, 4);
    std::memcpy(&v.width, vp + 256, 4);
    std::vector<uint8_t> buf(2097152);
    int isVideo, isKey, n;
    while ((n = r.ReadFrame(buf.data(), int(buf.size()), &isVideo, &isKey)) > 0) {
        if (isVideo) {
            v.video.emplace_back(buf.begin(), buf.begin() + n);
            v.keys.push_back(isKey == 1);
        } else {
            ++v.audio;
        }
    }
    return v;
}

// As the recorder stores a frame: opening with a 4-byte start code.
Bytes Norm(const Bytes& f)
{
    if (f.size() >= 3 && f[0] == 0 && f[1] == 0 && f[2] == 1) {
        Bytes out{0};
        out.insert(out.end(), f.begin(), f.end());
        return out;
    }
    return f;
}

bool StartsWith(const Bytes& a, const Bytes& prefix)
{
    return a.size() >= prefix.size() && std::equal(prefix.begin(), prefix.end(), a.begin());
}

struct Events : IRecorderEvents {
    int opened = 0, closed = 0, errors = 0;
    void OnFileOpened(int, int) override { ++opened; }
    void OnFileClosed(int, int) override { ++closed; }
    void OnWriteError(int, int) override { ++errors; }
};

}  // namespace

TEST(Recorder, RollsOverByTimeAtKeyFramesWithParameterSetsFirst)
{
    const Source src = MakeSource(4, 25);
    ASSERT_EQ(src.frames.size(), 100u);
    ASSERT_FALSE(src.sets.empty());
    const std::string dir = TempDir("rec_time");
    FakeClock clock;
    Events events;
    {
        AviRecorder rec(clock.Options());
        rec.Advise(&events);
        const media::VideoParams v = VideoBlock(src);
        const media::AudioParams a = G711Block();
        rec.BeginStream(kStream);
        rec.SetVideoParam(kStream, &v, sizeof v);
        rec.SetAudioParam(kStream, &a, sizeof a);
        const int fileId = rec.StartRecordFile(kStream, dir.c_str(), 0, 3600, 2, 1);
        ASSERT_GT(fileId, 0);
        Feed(rec, clock, src, 10, 100, true);  // joins in the middle of a group
        rec.Flush();
        EXPECT_EQ(recorder::OpenRecordFiles().size(), 1u);
        // The stop returns at once and completes on the writer thread.
        EXPECT_EQ(rec.StopRecordFile(fileId), 0);
        EXPECT_EQ(rec.StopRecordFile(fileId), -1);  // no longer recording
        EXPECT_EQ(rec.StopRecordFile(9999), -1);
        rec.EndStream(kStream);
        rec.Flush();
        EXPECT_TRUE(recorder::OpenRecordFiles().empty());
        QCoreApplication::processEvents();
    }
    EXPECT_EQ(events.opened, 2);
    EXPECT_EQ(events.closed, 2);
    EXPECT_EQ(events.errors, 0);

    // First file from the key frame at 1 s, the next from the key frame at 3 s.
    const std::vector<std::string> files = AviFiles(dir);
    ASSERT_EQ(files, (std::vector<std::string>{Hms(kWallBase + 1000) + "-av1.avi", Hms(kWallBase + 3000) + "-av1.avi"}));
    const size_t firstFrame[] = {25, 75}, frames[] = {50, 25};
    for (int k = 0; k < 2; ++k) {
        const std::string path = dir + "/" + files[size_t(k)];
        const FileView f = View(path);
        ASSERT_EQ(f.opened, 1) << path;
        EXPECT_EQ(f.kind, 17);
        ASSERT_EQ(f.video.size(), frames[k]);
        EXPECT_TRUE(f.keys[0]);
        // The key frame came without SPS/PPS; the file's first chunk has them.
        EXPECT_TRUE(StartsWith(f.video[0], src.sets));
        EXPECT_EQ(Bytes(f.video[0].begin() + long(src.sets.size()), f.video[0].end()), Norm(src.frames[firstFrame[k]].data));
        for (size_t i = 1; i < f.video.size(); ++i) EXPECT_EQ(f.video[i], Norm(src.frames[firstFrame[k] + i].data));
        EXPECT_GE(f.audio, int(frames[k]) - 1);
        auto probe = Probe(path);
        EXPECT_EQ(probe["v.nb_read_frames"], std::to_string(frames[k]));
        EXPECT_EQ(probe["a.codec_name"], "pcm_mulaw");
        std::string out;
        EXPECT_EQ(avitest::Run("ffmpeg -nostdin -v error -i '" + path + "' -f null - 2>&1", &out), 0);
        EXPECT_EQ(out, "");
    }
}

// A camera that delivers fewer pictures than it announces: the file gets the
// rate it was recorded at, so that it plays for as long as it was recorded.
TEST(Recorder, FileRateIsTheRateThePicturesCameAt)
{
    const Source src = MakeSource(4, 25);
    struct Case {
        int64_t stepMs;
        size_t frames;
        int rate;  // in the header, as the reader and the media probe see it
    } cases[] = {
        {40, 100, 25},  // as announced
        {42, 100, 25},  // within a tenth of it: jitter, the announced rate stays
        {60, 100, 17},  // 16.7 a second
        {100, 50, 10},
        {60, 30, 25},   // under two seconds: too short to tell
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stepMs);
        const std::string dir = TempDir("rec_rate");
        FakeClock clock;
        {
            AviRecorder rec(clock.Options());
            const media::VideoParams v = VideoBlock(src);
            rec.BeginStream(kStream);
            rec.SetVideoParam(kStream, &v, sizeof v);
            ASSERT_GT(rec.StartRecordFile(kStream, dir.c_str(), 0, 3600, 0, 1), 0);
            Feed(rec, clock, src, 0, c.frames, false, c.stepMs);
            rec.EndStream(kStream);
            rec.Flush();
        }
        const std::vector<std::string> files = AviFiles(dir);
        ASSERT_EQ(files.size(), 1u);
        const std::string path = dir + "/" + files[0];
        AviRecordReader r;
        ASSERT_EQ(r.Open(path.c_str()), 1);
        uint8_t kind = 0, vp[536], ap[276];
        r.GetStreamInfo(&kind, vp, ap);
        int32_t rate = 0;
        std::memcpy(&rate, vp + 268, 4);
        EXPECT_EQ(rate, c.rate);
        auto probe = Probe(path);
        EXPECT_EQ(probe["v.r_frame_rate"], std::to_string(c.rate) + "/1");
    }
}

TEST(Recorder, SeveralFilesOnOneStreamInOneSecond)
{
    const Source src = MakeSource(4, 25);
    const std::string dir = TempDir("rec_two");
    FakeClock clock;
    AviRecorder rec(clock.Options());
    const media::VideoParams v = VideoBlock(src);
    rec.BeginStream(kStream);
    rec.SetVideoParam(kStream, &v, sizeof v);
    EXPECT_LE(rec.StartRecordFile(kStream, dir.c_str(), 0, 100, 100, 3), 0);  // a free stream object's kind
    EXPECT_LE(rec.StartRecordFile(kStream, "", 0, 100, 100, 1), 0);
    const int scheduled = rec.StartRecordFile(kStream, dir.c_str(), 0, 3600, 1800, 2);
    const int manual = rec.StartRecordFile(kStream, dir.c_str(), 0, 2592000, 1800, 2);
    ASSERT_GT(scheduled, 0);
    ASSERT_GT(manual, 0);
    EXPECT_NE(scheduled, manual);
    Feed(rec, clock, src, 0, 50, false);
    rec.Flush();
    const std::vector<std::string> open = recorder::OpenRecordFiles();
    ASSERT_EQ(open.size(), 2u);
    // The manual recording stops the way the client stops it; the scheduled
    // one goes on in its own file.
    rec.StopRecordFile(manual);
    rec.EndStream(kStream);
    rec.Flush();
    EXPECT_EQ(recorder::OpenRecordFiles().size(), 1u);
    Feed(rec, clock, src, 50, 100, false);
    rec.StopRecordFile(scheduled);
    rec.Flush();
    EXPECT_TRUE(recorder::OpenRecordFiles().empty());

    const std::string hms = Hms(kWallBase);
    ASSERT_EQ(AviFiles(dir), (std::vector<std::string>{hms + "-vv2.avi", hms + "_2-vv2.avi"}));
    const FileView a = View(dir + "/" + hms + "-vv2.avi");
    const FileView b = View(dir + "/" + hms + "_2-vv2.avi");
    ASSERT_EQ(a.opened, 1);
    ASSERT_EQ(b.opened, 1);
    EXPECT_EQ(a.kind, 16);
    const size_t longer = std::max(a.video.size(), b.video.size());
    const size_t shorter = std::min(a.video.size(), b.video.size());
    EXPECT_EQ(longer, 100u);
    EXPECT_EQ(shorter, 50u);
}

TEST(Recorder, PreRecordStartsAtAKeyFrame)
{
    const Source src = MakeSource(6, 25);
    const std::string dir = TempDir("rec_pre");
    FakeClock clock;
    AviRecorder rec(clock.Options());
    const media::VideoParams v = VideoBlock(src);
    rec.BeginStream(kStream);
    rec.SetPreRecord(kStream, "", 2, 0, 0);
    rec.SetVideoParam(kStream, &v, sizeof v);
    Feed(rec, clock, src, 0, 130, false);  // up to 5.16 s
    // Wants 2 s back from 5.16 s: the last key frame at or before 3.16 s is
    // the one at 3 s (frame 75).
    const int id = rec.StartRecordFile(kStream, dir.c_str(), 2, 3600, 1800, 1);
    ASSERT_GT(id, 0);
    Feed(rec, clock, src, 130, 150, false);
    rec.StopRecordFile(id);
    rec.Flush();
    const std::vector<std::string> files = AviFiles(dir);
    ASSERT_EQ(files.size(), 1u);
    EXPECT_EQ(files[0], Hms(kWallBase + 3000) + "-vv1.avi");
    const FileView f = View(dir + "/" + files[0]);
    ASSERT_EQ(f.video.size(), 75u);
    EXPECT_TRUE(f.keys[0]);
    EXPECT_EQ(Bytes(f.video[0].begin() + long(src.sets.size()), f.video[0].end()), Norm(src.frames[75].data));
    EXPECT_EQ(f.video.back(), Norm(src.frames[149].data));
}

TEST(Recorder, RollsOverBySizeAndEndsAfterTotalSeconds)
{
    const Source src = MakeSource(8, 25);
    struct Row {
        uint64_t soft, hard;
    } rows[] = {{40000, 1u << 30}, {1u << 30, 30000}};
    for (const Row& row : rows) {
        const std::string dir = TempDir("rec_size");
        FakeClock clock;
        RecorderOptions o = clock.Options();
        o.softFileBytes = row.soft;
        o.hardFileBytes = row.hard;
        AviRecorder rec(o);
        const media::VideoParams v = VideoBlock(src);
        rec.BeginStream(kStream);
        rec.SetVideoParam(kStream, &v, sizeof v);
        ASSERT_GT(rec.StartRecordFile(kStream, dir.c_str(), 0, 6, 1800, 1), 0);
        Feed(rec, clock, src, 0, 200, false);
        rec.Flush();
        // The total of 6 s has passed: the recording ended by itself.
        EXPECT_TRUE(recorder::OpenRecordFiles().empty());
        const std::vector<std::string> files = AviFiles(dir);
        EXPECT_GE(files.size(), 2u) << row.soft;
        size_t frames = 0;
        for (const std::string& name : files) {
            const std::string path = dir + "/" + name;
            EXPECT_LE(fs::file_size(path), std::min<uint64_t>(row.hard, row.soft + 40000)) << name;
            const FileView f = View(path);
            ASSERT_EQ(f.opened, 1) << name;
            EXPECT_TRUE(f.keys[0]) << name;
            EXPECT_TRUE(StartsWith(f.video[0], src.sets)) << name;
            frames += f.video.size();
        }
        if (row.soft < row.hard) EXPECT_EQ(frames, 150u);  // soft: nothing lost
        else EXPECT_LT(frames, 150u);                      // hard: cut, then wait for a key frame
    }
}

TEST(Recorder, FullQueueDropsInsteadOfBlockingAndFilesStayClean)
{
    const Source src = MakeSource(8, 25);
    const std::string dir = TempDir("rec_queue");
    FakeClock clock;
    RecorderOptions o = clock.Options();
    o.queueBytes = 40000;  // a few frames
    AviRecorder rec(o);
    const media::VideoParams v = VideoBlock(src);
    rec.BeginStream(kStream);
    rec.SetVideoParam(kStream, &v, sizeof v);
    const int id = rec.StartRecordFile(kStream, dir.c_str(), 0, 3600, 1800, 1);
    for (int round = 0; round < 5; ++round) {
        for (size_t i = 0; i < src.frames.size(); ++i) {
            clock.ms->store(int64_t(round * 200 + int(i)) * 40);
            media::FrameInfo info{};
            info.keyFrame = src.frames[i].key;
            const Bytes& d = src.frames[i].data;
            rec.InputVideo(kStream, d.data(), int(d.size()), reinterpret_cast<unsigned char*>(&info), 16);
        }
    }
    rec.StopRecordFile(id);
    rec.Flush();
    EXPECT_GT(rec.DroppedFrames(), 0u);
    EXPECT_FALSE(AviFiles(dir).empty());  // the first frames found an empty queue
    for (const std::string& name : AviFiles(dir)) {
        const std::string path = dir + "/" + name;
        const FileView f = View(path);
        ASSERT_EQ(f.opened, 1);
        EXPECT_TRUE(f.keys[0]);
        std::string out;
        EXPECT_EQ(avitest::Run("ffmpeg -nostdin -v error -i '" + path + "' -f null - 2>&1", &out), 0);
        EXPECT_EQ(out, "") << name;  // no frame refers to one that was dropped
    }
}

TEST(Recorder, NewParametersStartANewFile)
{
    const Source src = MakeSource(4, 25);
    const Source small = MakeSource(4, 25);
    const std::string dir = TempDir("rec_params");
    FakeClock clock;
    AviRecorder rec(clock.Options());
    media::VideoParams v = VideoBlock(src);
    rec.BeginStream(kStream);
    rec.SetVideoParam(kStream, &v, sizeof v);
    const int id = rec.StartRecordFile(kStream, dir.c_str(), 0, 3600, 1800, 1);
    Feed(rec, clock, src, 0, 50, false);
    rec.SetVideoParam(kStream, &v, sizeof v);  // the same block changes nothing
    Feed(rec, clock, src, 50, 60, false);
    v = VideoBlock(src, 704);
    rec.SetVideoParam(kStream, &v, sizeof v);
    Feed(rec, clock, src, 60, 100, false);
    rec.StopRecordFile(id);
    rec.Flush();
    const std::vector<std::string> files = AviFiles(dir);
    ASSERT_EQ(files.size(), 2u);
    const FileView a = View(dir + "/" + files[0]);
    const FileView b = View(dir + "/" + files[1]);
    EXPECT_EQ(a.width, 352u);
    EXPECT_EQ(a.video.size(), 60u);
    EXPECT_EQ(b.width, 704u);
    EXPECT_EQ(b.video.size(), 25u);  // from the next key frame (75)
}

namespace {

int ThreadCount()
{
    int n = 0;
    for ([[maybe_unused]] const auto& e : fs::directory_iterator("/proc/self/task")) ++n;
    return n;
}

bool WaitThreads(int want, int ms)
{
    for (int waited = 0; waited < ms; waited += 10) {
        if (ThreadCount() <= want) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return ThreadCount() <= want;
}

}  // namespace

// One recorder per stream object, two per camera: 2,000 idle ones hold no
// thread. A recording has its writer thread while it runs; the thread ends
// once nothing is recorded and comes back with the next recording, whose
// file is whole.
TEST(Recorder, ThreadsExistOnlyWhileRecording)
{
    const int before = ThreadCount();
    {
        std::vector<std::unique_ptr<AviRecorder>> idle;
        for (int i = 0; i < 2000; ++i) idle.push_back(std::make_unique<AviRecorder>());
        // Slack for a thread the test framework may start meanwhile.
        EXPECT_LE(ThreadCount(), before + 2) << "idle recorders hold threads";
    }

    const Source src = MakeSource(2, 25);
    const std::string dir = TempDir("rec_threads");
    FakeClock clock;
    RecorderOptions o = clock.Options();
    o.idleThreadMs = 50;
    AviRecorder rec(o);
    const media::VideoParams v = VideoBlock(src);
    for (int round = 0; round < 2; ++round) {
        const int idleCount = ThreadCount();
        rec.BeginStream(kStream);
        rec.SetVideoParam(kStream, &v, sizeof v);
        const int fileId = rec.StartRecordFile(kStream, dir.c_str(), 0, 3600, 3600, 1);
        ASSERT_GT(fileId, 0);
        Feed(rec, clock, src, size_t(round) * 25, size_t(round) * 25 + 25, false);
        rec.Flush();
        EXPECT_GE(ThreadCount(), idleCount + 1) << "round " << round;
        std::this_thread::sleep_for(std::chrono::milliseconds(200));  // past the idle time: recording keeps it
        EXPECT_GE(ThreadCount(), idleCount + 1) << "round " << round;
        EXPECT_EQ(rec.StopRecordFile(fileId), 0);
        rec.EndStream(kStream);
        EXPECT_TRUE(WaitThreads(idleCount, 10000)) << "round " << round;
    }
    const std::vector<std::string> files = AviFiles(dir);
    ASSERT_EQ(files.size(), 2u);
    for (const std::string& f : files) EXPECT_EQ(View(dir + "/" + f).video.size(), 25u) << f;
}

// A disk that fills while recording: the file is finished with what reached
// the disk (index and lengths, so both readers play it), the recording ends
// with one error, and no further file is tried however many frames follow.
TEST(Recorder, FullDiskFinishesTheFileAndEndsTheRecordingOnce)
{
    testsupport::SmallFs small(1 << 20);
    if (!small.Mounted()) GTEST_SKIP() << small.Why();
    const Source src = MakeSource(40, 25);
    FakeClock clock;
    struct Counting : IRecorderEvents {
        std::vector<std::string> order;
        void OnFileOpened(int, int) override { order.push_back("opened"); }
        void OnFileClosed(int, int) override { order.push_back("closed"); }
        void OnWriteError(int, int code) override { order.push_back("error " + std::to_string(code)); }
    } events;
    const std::string dir = small.Path() + "/rec";
    {
        AviRecorder rec(clock.Options());
        rec.Advise(&events);
        const media::VideoParams v = VideoBlock(src);
        const media::AudioParams a = G711Block();
        rec.BeginStream(kStream);
        rec.SetVideoParam(kStream, &v, sizeof v);
        rec.SetAudioParam(kStream, &a, sizeof a);
        const int fileId = rec.StartRecordFile(kStream, dir.c_str(), 0, 3600, 600, 1);
        ASSERT_GT(fileId, 0);
        // Three times what the file system holds, key frames every second.
        const Bytes pcm(320, 0x55);
        size_t fed = 0, bytes = 0;
        while (bytes < 3u << 20) {
            const size_t i = fed % src.frames.size();
            clock.ms->store(int64_t(fed) * 40);
            media::FrameInfo info{};
            info.keyFrame = src.frames[i].key ? 1 : 0;
            const Bytes& d = src.frames[i].data;
            rec.InputVideo(kStream, d.data(), int(d.size()), reinterpret_cast<unsigned char*>(&info), 16);
            rec.InputAudio(kStream, pcm.data(), int(pcm.size()), reinterpret_cast<unsigned char*>(&info), 16);
            bytes += d.size() + pcm.size();
            if (++fed % 100 == 0) rec.Flush();  // as a live stream comes: never more than the queue
        }
        rec.Flush();
        QCoreApplication::processEvents();
        EXPECT_EQ(rec.StopRecordFile(fileId), -1);  // the recording has ended by itself
        EXPECT_TRUE(recorder::OpenRecordFiles().empty());
    }
    ASSERT_EQ(events.order, (std::vector<std::string>{"opened", "error " + std::to_string(ENOSPC), "closed"}));

    const std::vector<std::string> files = AviFiles(dir);
    ASSERT_EQ(files.size(), 1u);
    const std::string path = dir + "/" + files[0];
    const FileView f = View(path);
    ASSERT_EQ(f.opened, 1);
    ASSERT_GT(f.video.size(), 25u);
    EXPECT_TRUE(f.keys[0]);
    for (size_t i = 1; i < f.video.size(); ++i) EXPECT_EQ(f.video[i], Norm(src.frames[i % src.frames.size()].data));
    auto probe = Probe(path);
    EXPECT_EQ(probe["v.nb_read_frames"], std::to_string(f.video.size()));
    EXPECT_EQ(probe["a.codec_name"], "pcm_mulaw");
    // The header's length is what the file holds.
    uint32_t headerFrames = 0;
    const std::string bytes = [&] {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }();
    std::memcpy(&headerFrames, bytes.data() + 48, 4);
    EXPECT_EQ(headerFrames, f.video.size());
    std::string out;
    EXPECT_EQ(avitest::Run("ffmpeg -nostdin -v error -i '" + path + "' -f null - 2>&1", &out), 0);
    EXPECT_EQ(out, "");
}
