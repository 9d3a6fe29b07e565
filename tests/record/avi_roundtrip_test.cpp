// Record files through the writer and back through our reader and ffprobe.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <sys/wait.h>
#include <unistd.h>

#include "components/recorder/AviFileWriter.h"
#include "components/recorder/AviRecordReader.h"
#include "record/avi_test_media.h"

using namespace avitest;
using recorder::AviAudioCodec;
using recorder::AviAudioFormat;
using recorder::AviFileWriter;
using recorder::AviVideoFormat;

namespace {

// Assembles the value byte by byte, so it reads little-endian whatever the host's byte order and
// needs no alignment. It reads four bytes from p; the caller must make sure they exist.
uint32_t U32(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }

// One write to the file, and also what the reader is expected to hand back. Audio chunks carry key
// = true, because the reader's key flag is checked against this field for sound as well.
struct Chunk {
    bool video;
    Bytes data;
    bool key;
};

// Interleaves video and audio by time, as the recorder receives them.
std::vector<Chunk> Interleave(const std::vector<VideoFrame>& video, const std::vector<Bytes>& audio,
                              double audioSeconds, int fps)
{
    // Chunk a starts at a * audioSeconds and follows the last picture that begins at or before it.
    // With 0.064 s chunks at 25 fps, picture 0 runs until 0.04 and takes chunk 0; picture 1 runs
    // until 0.08 and takes chunk 1; picture 2 runs until 0.12 and takes none, since chunk 2 starts
    // at 0.128.
    std::vector<Chunk> out;
    size_t a = 0;
    for (size_t i = 0; i < video.size(); ++i) {
        out.push_back({true, video[i].data, video[i].key});
        const double until = double(i + 1) / fps;
        while (a < audio.size() && double(a) * audioSeconds < until) out.push_back({false, audio[a++], true});
    }
    // Sound that starts after the last picture ends is dropped, so callers count audio in this
    // list and not in the source. With empty audio the step is not used and may be 0.
    return out;
}

// Stops at the first refused chunk. The result of Close counts too, since the index is part of the
// finished file and a failure there must fail the test.
bool WriteAll(const std::string& path, const AviVideoFormat& v, const AviAudioFormat& a,
              const std::vector<Chunk>& chunks)
{
    AviFileWriter w;
    if (!w.Open(path, v, a)) return false;
    for (const Chunk& c : chunks) {
        const bool ok = c.video ? w.WriteVideo(c.data.data(), c.data.size(), c.key)
                                : w.WriteAudio(c.data.data(), c.data.size());
        if (!ok) return false;
    }
    return w.Close();
}

// The name becomes both a directory and a test name suffix, so it must be unique and hold just
// letters, digits and underscores. ffAudio is the codec name ffprobe is expected to report, and is
// not looked at when there is no sound.
struct Case {
    const char* name;
    AviAudioCodec audio;
    const char* ffAudio;
};

class RoundTrip : public ::testing::TestWithParam<Case> {};

}  // namespace

TEST_P(RoundTrip, WriterReaderAndFfprobeAgree)
{
    const Case c = GetParam();
    const int fps = 25;
    // 4 seconds at 25 fps give 100 pictures, with a key picture every 25: numbers 0, 25, 50 and
    // 75. The seek checks further down depend on key pictures falling on whole seconds.
    const std::vector<VideoFrame> video = H264Frames(352, 288, fps, 4, 25);
    ASSERT_EQ(video.size(), 100u);
    std::vector<Bytes> audio;
    double audioStep = 0;
    AviAudioFormat af;
    af.codec = c.audio;
    if (c.audio == AviAudioCodec::G711Mulaw) {
        audio = MulawChunks(4, 320);
        // Mu-law is one byte per sample, so 320 bytes at 8000 Hz last 0.04 s, exactly one picture
        // at 25 fps.
        audioStep = 0.04;
        af.sampleRate = 8000;
        af.channels = 1;
    } else if (c.audio == AviAudioCodec::Aac) {
        audio = AacFrames(16000, 1, 4);
        // An AAC frame holds 1024 samples, which is 0.064 s at 16000 Hz.
        audioStep = 1024.0 / 16000;
        af.sampleRate = 16000;
        af.channels = 1;
    }
    const std::vector<Chunk> chunks = Interleave(video, audio, audioStep, fps);
    // Counted after interleaving, because the encoder may produce frames beyond the last picture,
    // which Interleave leaves out.
    const size_t audioChunks = size_t(std::count_if(chunks.begin(), chunks.end(), [](const Chunk& k) { return !k.video; }));

    const std::string path = TempDir(std::string("roundtrip_") + c.name) + "/120000-av1.avi";
    AviVideoFormat vf;
    vf.width = 352;
    vf.height = 288;
    vf.frameRate = fps;
    ASSERT_TRUE(WriteAll(path, vf, af, chunks));

    // The fixed layout the reader relies on.
    const Bytes file = ReadFile(path);
    const bool two = c.audio != AviAudioCodec::None;
    EXPECT_EQ(U32(&file[56]), two ? 2u : 1u);
    EXPECT_EQ(std::memcmp(&file[112], "H264", 4), 0);
    EXPECT_EQ(U32(&file[132]), 25u);
    // A list size counts from just after its own field, so the header list ends at 20 + size. With
    // sound that is 20 + 9864 = 9884, where the movi list starts; its tag follows 8 bytes later at
    // 9892 and the first chunk at 9896. Without sound the same sums give 5660, 5668 and 5672.
    EXPECT_EQ(U32(&file[16]) + 16, two ? 9880u : 5656u);
    EXPECT_EQ(std::memcmp(&file[two ? 9892 : 5668], "movi", 4), 0);
    EXPECT_EQ(std::memcmp(&file[two ? 9896 : 5672], "00dc", 4), 0);
    if (two) {
        EXPECT_EQ(U32(&file[4360]), c.audio == AviAudioCodec::G711Mulaw ? 1u : 0xFFu);
        EXPECT_EQ(file[4422], 1);
        EXPECT_EQ(U32(&file[4424]), c.audio == AviAudioCodec::G711Mulaw ? 8000u : 16000u);
    }
    // Standard RIFF: every odd chunk is followed by its pad byte, and the
    // index sits right at the movi end.
    const uint32_t movi = two ? 9892 : 5668;
    // The size field sits right before the "movi" tag and counts the tag itself, so adding it to
    // the tag's position gives the end of the list.
    const uint32_t moviEnd = movi + U32(&file[movi - 4]);
    size_t odd = 0;
    // Each step is an 8 byte chunk header, the data and a pad byte when the size is odd: 7 data
    // bytes advance p by 8 + 7 + 1 = 16. The stored size leaves the pad out, so forgetting it
    // would put each later header one byte off.
    for (uint32_t p = movi + 4; p < moviEnd;) {
        const uint32_t size = U32(&file[p + 4]);
        if (size & 1) {
            ++odd;
            EXPECT_EQ(file[p + 8 + size], 0);
        }
        p += 8 + size + (size & 1);
    }
    // Without at least one odd chunk the pad check above would have tested nothing.
    EXPECT_GT(odd, 0u);
    ASSERT_EQ(std::memcmp(&file[moviEnd], "idx1", 4), 0);
    // Each index entry takes 16 bytes: tag, flags, offset and size. The video only case has 100
    // chunks and so 1600 bytes.
    EXPECT_EQ(U32(&file[moviEnd + 4]), 16 * chunks.size());
    EXPECT_EQ(U32(&file[moviEnd + 8 + 4]), 16u);  // first entry: a key frame
    EXPECT_EQ(U32(&file[moviEnd + 8 + 8]), 4u);   // offsets count from "movi"

    AviRecordReader r;
    // Open and Close report success as 1, while GetStreamInfo and the seek calls report it as 0.
    ASSERT_EQ(r.Open(path.c_str()), 1);
    EXPECT_FALSE(r.IndexRebuilt());
    uint8_t kind = 0;
    // The sizes match the last fields read below: four bytes at 532 end at 536, and four at 272
    // end at 276.
    uint8_t vp[536], ap[276];
    EXPECT_EQ(r.GetStreamInfo(&kind, vp, ap), 0);
    EXPECT_EQ(kind, two ? 17 : 16);
    EXPECT_STREQ(reinterpret_cast<char*>(vp), "H264");
    EXPECT_EQ(U32(vp + 256), 352u);
    EXPECT_EQ(U32(vp + 260), 288u);
    EXPECT_EQ(U32(vp + 268), 25u);
    // The codec data is the SPS/PPS run the first chunk opens with.
    const Bytes& first = video[0].data;
    size_t sets = 0;
    // Looks for the first start code whose unit type is neither 7 (SPS) nor 8 (PPS). Everything
    // before it is the parameter set run.
    for (size_t i = 0; i + 4 < first.size(); ++i) {
        if (first[i] == 0 && first[i + 1] == 0 && first[i + 2] == 1) {
            const int t = first[i + 3] & 31;
            if (t != 7 && t != 8) {
                // A start code may have three or four bytes. When a zero precedes it, that zero
                // belongs to the start code and not to the parameter sets.
                sets = i > 0 && first[i - 1] == 0 ? i - 1 : i;
                break;
            }
            i += 2;
        }
    }
    // sets is still 0 if the loop found no other unit, and that ends the test here.
    ASSERT_GT(sets, 8u);
    EXPECT_EQ(U32(vp + 532), sets);
    EXPECT_EQ(std::memcmp(vp + 276, first.data(), sets), 0);
    if (c.audio == AviAudioCodec::G711Mulaw) {
        EXPECT_STREQ(reinterpret_cast<char*>(ap), "G711");
        EXPECT_EQ(U32(ap + 256), 8000u);
        EXPECT_EQ(U32(ap + 260), 16u);
        EXPECT_EQ(U32(ap + 264), 1u);
        EXPECT_EQ(U32(ap + 268), 8u);
        EXPECT_EQ(U32(ap + 272), 64000u);
    } else if (c.audio == AviAudioCodec::Aac) {
        EXPECT_STREQ(reinterpret_cast<char*>(ap), "AAC");
        EXPECT_EQ(U32(ap + 256), 16000u);
        EXPECT_EQ(U32(ap + 260), 8u);
        EXPECT_EQ(U32(ap + 264), 1u);
        EXPECT_EQ(U32(ap + 272), 16000u);
    } else {
        EXPECT_EQ(U32(ap + 256), 0u);
    }
    EXPECT_EQ(r.GetSeconds(), 4);
    EXPECT_EQ(r.GetVideoCount(), 100u);
    // Compares with what was written, not with what was encoded.
    EXPECT_EQ(r.GetAudioCount(), audioChunks);

    // The whole sequence, in order, with the key flags.
    std::vector<uint8_t> buf(2097152);
    int isVideo = -1, isKey = -1, n;
    size_t i = 0;
    // ReadFrame returns the number of bytes placed in buf, and zero or less ends the loop. The
    // bound check on i comes first because an extra frame would index past the expected list.
    while ((n = r.ReadFrame(buf.data(), int(buf.size()), &isVideo, &isKey)) > 0) {
        ASSERT_LT(i, chunks.size());
        EXPECT_EQ(isVideo == 1, chunks[i].video) << i;
        EXPECT_EQ(isKey == 1, chunks[i].key) << i;
        EXPECT_EQ(Bytes(buf.begin(), buf.begin() + n), chunks[i].data) << i;
        ++i;
    }
    // -2 is the normal end of the file, so another negative value means the reading broke off
    // early.
    EXPECT_EQ(n, -2);
    EXPECT_EQ(i, chunks.size());
    EXPECT_GT(r.GetProgress(), 0.99);

    // Every second seeks to its key frame.
    for (int s = 0; s < r.GetSeconds(); ++s) {
        // Second s starts at picture s * 25, itself a key picture here, so second 2 must return
        // picture 50. The read must give the picture and not a sound chunk lying near it.
        ASSERT_EQ(r.SeekSecond(s), 0);
        n = r.ReadFrame(buf.data(), int(buf.size()), &isVideo, &isKey);
        ASSERT_GT(n, 0);
        EXPECT_EQ(isVideo, 1);
        EXPECT_EQ(isKey, 1);
        EXPECT_EQ(Bytes(buf.begin(), buf.begin() + n), video[size_t(s) * 25].data) << s;
    }
    // Valid seconds run from 0 to GetSeconds() - 1, here 0 to 3.
    EXPECT_EQ(r.SeekSecond(r.GetSeconds()), -1);
    ASSERT_EQ(r.SeekSecond(1), 0);
    // Second 1 stands on picture 25. The next key picture must be a later one, number 50, even
    // though nothing was read in between.
    EXPECT_EQ(r.SeekNextKeyFrame(), 0);
    n = r.ReadFrame(buf.data(), int(buf.size()), &isVideo, &isKey);
    EXPECT_EQ(Bytes(buf.begin(), buf.begin() + n), video[50].data);
    ASSERT_EQ(r.SeekSecond(3), 0);
    // Second 3 starts at picture 75, the last key picture, so there is nowhere further to go and
    // the call answers -4.
    EXPECT_EQ(r.SeekNextKeyFrame(), -4);
    EXPECT_EQ(r.Close(), 1);

    // An independent reader agrees.
    auto probe = Probe(path);
    EXPECT_EQ(probe["v.codec_name"], "h264");
    EXPECT_EQ(probe["v.nb_read_frames"], "100");
    EXPECT_NEAR(std::stod(probe["duration"]), 4.0, 0.1);
    if (two) {
        EXPECT_EQ(probe["a.codec_name"], c.ffAudio);
        EXPECT_EQ(probe["a.sample_rate"], c.audio == AviAudioCodec::G711Mulaw ? "8000" : "16000");
        EXPECT_EQ(probe["a.channels"], "1");
        if (c.audio == AviAudioCodec::Aac) {
            // Each AAC chunk is one codec frame, so the counts must match. PCM has no such frames
            // and ffprobe may group its samples differently, so mu-law is left out.
            EXPECT_EQ(probe["a.nb_read_frames"], std::to_string(audioChunks));
        }
    } else {
        EXPECT_EQ(probe.count("a.codec_name"), 0u);
    }
}

INSTANTIATE_TEST_SUITE_P(Codecs, RoundTrip,
                         ::testing::Values(Case{"g711", AviAudioCodec::G711Mulaw, "pcm_mulaw"},
                                           Case{"aac", AviAudioCodec::Aac, "aac"},
                                           Case{"video_only", AviAudioCodec::None, ""}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(AviFileWriter, NeverOverwritesAndRefusesOversizedChunks)
{
    const std::string dir = TempDir("writer_refusals");
    const std::string path = dir + "/000000-vv1.avi";
    AviVideoFormat vf;
    vf.width = 64;
    vf.height = 64;
    AviFileWriter w;
    ASSERT_TRUE(w.Open(path, vf, {}));
    AviFileWriter other;
    // The first writer has already created the path, so a second one must be turned away.
    EXPECT_FALSE(other.Open(path, vf, {}));
    // The limit is inclusive: one byte more is refused, exactly the limit is accepted. The
    // accepted write also shows that a refusal leaves the writer usable.
    Bytes big(recorder::kAviMaxChunkBytes + 1, 0);
    EXPECT_FALSE(w.WriteVideo(big.data(), big.size(), true));
    EXPECT_TRUE(w.WriteVideo(big.data(), big.size() - 1, true));
    EXPECT_FALSE(w.WriteAudio(big.data(), 10));  // no audio stream
    EXPECT_TRUE(w.Close());
    AviRecordReader r;
    ASSERT_EQ(r.Open(path.c_str()), 1);
    std::vector<uint8_t> buf(2097152);
    int v, k;
    // The first chunk read is the accepted one, so the refused chunk left nothing in the file.
    EXPECT_EQ(r.ReadFrame(buf.data(), int(buf.size()), &v, &k), int(recorder::kAviMaxChunkBytes));
}

// The client or the machine stops in the middle of a recording: the process
// dies with part of the file still in its buffers and no index written.
TEST(AviRecovery, RecordingCutOffBeforeItsIndexStillOpensAndPlays)
{
    // Long enough that several of the writer's buffers reached the disk.
    const std::vector<VideoFrame> video = H264Frames(352, 288, 25, 20, 25);
    const std::vector<Bytes> audio = MulawChunks(20, 320);
    const std::vector<Chunk> chunks = Interleave(video, audio, 0.04, 25);
    const std::string path = TempDir("cutoff") + "/101500-av1.avi";

    // The writer runs in a child process so that its death loses buffered data for real, while the
    // parent lives on to inspect the file.
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        AviFileWriter* w = new AviFileWriter;  // never closed: the process dies
        AviVideoFormat vf;
        vf.width = 352;
        vf.height = 288;
        AviAudioFormat af;
        af.codec = AviAudioCodec::G711Mulaw;
        // _exit skips destructors, exit handlers and stdio flushing. A normal exit from the child
        // would also run the test program's own cleanup a second time.
        if (!w->Open(path, vf, af)) _exit(1);
        for (const Chunk& c : chunks) {
            if (c.video) w->WriteVideo(c.data.data(), c.data.size(), c.key);
            else w->WriteAudio(c.data.data(), c.data.size());
        }
        _exit(0);  // the writer's own buffer is lost, as in a crash
    }
    int status = 0;
    waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);

    const Bytes file = ReadFile(path);
    // With sound the first chunk starts at 9896, so a larger file holds at least some recorded
    // data.
    ASSERT_GT(file.size(), 9896u);
    EXPECT_EQ(U32(&file[9888]), 4u);  // the movi size was never completed
    const std::string h264 = path + ".h264";

    AviRecordReader r;
    ASSERT_EQ(r.Open(path.c_str()), 1);
    EXPECT_TRUE(r.IndexRebuilt());
    EXPECT_GE(r.GetVideoCount(), 50u);  // most of it reached the disk
    // Integer division: a started second at the end does not count, so 260 pictures give 10
    // seconds.
    EXPECT_EQ(r.GetSeconds(), int(r.GetVideoCount() / 25));
    std::vector<uint8_t> buf(2097152);
    int isVideo, isKey, n;
    size_t i = 0, videoRead = 0;
    Bytes es;
    while ((n = r.ReadFrame(buf.data(), int(buf.size()), &isVideo, &isKey)) > 0) {
        ASSERT_LT(i, chunks.size());
        // What survived must be an unbroken run from the start of the recording, with no
        // half-written chunk at its end.
        ASSERT_EQ(Bytes(buf.begin(), buf.begin() + n), chunks[i].data) << i;
        EXPECT_EQ(isKey == 1, chunks[i].key);
        if (isVideo) {
            ++videoRead;
            es.insert(es.end(), buf.begin(), buf.begin() + n);
        }
        ++i;
    }
    EXPECT_EQ(n, -2);
    EXPECT_EQ(videoRead, r.GetVideoCount());
    ASSERT_EQ(r.SeekSecond(r.GetSeconds() - 1), 0);
    n = r.ReadFrame(buf.data(), int(buf.size()), &isVideo, &isKey);
    EXPECT_EQ(Bytes(buf.begin(), buf.begin() + n), video[size_t(r.GetSeconds() - 1) * 25].data);
    r.Close();

    // What the reader hands out decodes: ffmpeg decodes every frame of it.
    WriteFile(h264, es);
    std::string out;
    // Errors go to the same output as everything else and must be empty as well, because ffmpeg
    // can exit with 0 after reporting damaged frames.
    ASSERT_EQ(avitest::Run("ffmpeg -nostdin -v error -i '" + h264 + "' -f null - 2>&1", &out), 0) << out;
    EXPECT_EQ(out, "");
    EXPECT_EQ(Probe(h264)["v.nb_read_frames"], std::to_string(videoRead));
}

// A record file that lost its index (idx1 cut off) is walked chunk by chunk:
// only real key pictures may mark where a second starts, or a seek lands on
// a picture that cannot be decoded alone. Key pictures every gop frames at 25
// a second; the same file with its index is the reference.
TEST(AviRecovery, ARebuiltIndexSeeksToTheSameKeyPicturesAsTheWrittenOne)
{
    struct Case {
        int gop;
        bool audio;  // G.711 in odd-sized chunks between the pictures (pad bytes)
    };
    // The spacings put key pictures on, before and between second starts. At 50, second 1 must
    // fall back to picture 0; at 35, second 2 (picture 50) goes to 35; at 12, second 1 (picture
    // 25) goes to 24.
    for (const Case c : {Case{50, false}, Case{35, false}, Case{12, false}, Case{35, true}}) {
        const int gop = c.gop;
        SCOPED_TRACE("key pictures every " + std::to_string(gop) + " frames" + (c.audio ? ", with sound" : ""));
        const std::vector<VideoFrame> video = H264Frames(352, 288, 25, 6, gop);
        const std::vector<Chunk> chunks =
            Interleave(video, c.audio ? MulawChunks(6, 161) : std::vector<Bytes>{}, 161.0 / 8000, 25);
        // Spacing 35 occurs twice, and TempDir empties its directory, so the name also tells sound
        // from no sound.
        const std::string dir = TempDir("rebuild-gop" + std::to_string(gop) + (c.audio ? "-av" : "-v"));
        const std::string indexed = dir + "/100000-v.avi", cut = dir + "/100001-v.avi";
        AviVideoFormat vf;
        vf.width = 352;
        vf.height = 288;
        AviAudioFormat af;
        if (c.audio) af.codec = AviAudioCodec::G711Mulaw;
        ASSERT_TRUE(WriteAll(indexed, vf, af, chunks));
        const Bytes file = ReadFile(indexed);
        const uint32_t movi = c.audio ? 9892 : 5668, moviEnd = movi + U32(&file[movi - 4]);
        ASSERT_EQ(std::memcmp(&file[moviEnd], "idx1", 4), 0);
        // Cuts exactly at the end of the movi list: all chunks stay whole and just the index is
        // gone.
        WriteFile(cut, Bytes(file.begin(), file.begin() + moviEnd));

        AviRecordReader a, b;
        ASSERT_EQ(a.Open(indexed.c_str()), 1);
        ASSERT_EQ(b.Open(cut.c_str()), 1);
        EXPECT_FALSE(a.IndexRebuilt());
        ASSERT_TRUE(b.IndexRebuilt());
        ASSERT_EQ(b.GetSeconds(), 6);
        std::vector<uint8_t> buf(2097152);
        // The frame a seek landed on, by its number in the file.
        auto frameNo = [&](int n) {
            // Compares the bytes now in buf, so it must be called before the next read. A failed
            // read or an unknown picture gives -1, which no expected number equals.
            for (size_t i = 0; i < video.size(); ++i)
                if (n > 0 && Bytes(buf.begin(), buf.begin() + n) == video[i].data)
                    return long(i);
            return -1L;
        };
        for (int second = 0; second < b.GetSeconds(); ++second) {
            // The last key picture at or before the second's first frame.
            size_t key = size_t(second) * 25;
            while (key > 0 && !video[key].key) --key;
            // The search above also stops at picture 0 whether or not it is a key picture. For
            // spacing 35, second 3 starts at picture 75 and the search ends at 70.
            ASSERT_TRUE(video[key].key);
            int isVideo = 0, isKey = 0;
            ASSERT_EQ(b.SeekSecond(second), 0);
            const int n = b.ReadFrame(buf.data(), int(buf.size()), &isVideo, &isKey);
            ASSERT_GT(n, 0);
            EXPECT_EQ(frameNo(n), long(key)) << "second " << second;
            EXPECT_EQ(isKey, 1) << "second " << second;
            // The same seek in the indexed file must land on the same picture, so both ways of
            // finding a second are held to one rule.
            ASSERT_EQ(a.SeekSecond(second), 0);
            const int m = a.ReadFrame(buf.data(), int(buf.size()), &isVideo, &isKey);
            EXPECT_EQ(frameNo(m), long(key)) << "the indexed file, second " << second;
        }
    }
}
