// The reader on small synthetic files: base selection, the key-frame table,
// codec data, limits, pad bytes and every failure code.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "components/recorder/AviFileWriter.h"
#include "components/recorder/AviRecordReader.h"
#include "record/avi_test_media.h"

using namespace avitest;
using recorder::AviAudioCodec;
using recorder::AviAudioFormat;
using recorder::AviFileWriter;
using recorder::AviVideoCodec;
using recorder::AviVideoFormat;

namespace {

// Feeds the AVI record reader small files made on the spot and checks what it returns for seeking,
// stream data, size limits and failures. Write turns a Recipe into a file through the real writer;
// many tests then patch single header or index bytes at fixed offsets and open the result again.
// The frames carry their own number, so NextFrameNumber and Sequence can tell which chunk the
// reader delivered, not just that one came. The offsets depend on the number of streams: the movi
// tag stands at 5668 with video alone and at 9892 with audio added.
uint32_t U32(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }
// Lowest byte first, the order U32 reads: 100 becomes 64 00 00 00 in hex. The buffer must already
// reach four bytes past at, since nothing is grown here.
void Put32(Bytes& b, size_t at, uint32_t v)
{
    for (int i = 0; i < 4; ++i) b[at + i] = uint8_t(v >> (8 * i));
}
// Overwrites four bytes in place through a full read and write, so the file length and the later
// offsets stay as they were.
void Patch32(const std::string& path, size_t at, uint32_t v)
{
    Bytes b = ReadFile(path);
    Put32(b, at, v);
    WriteFile(path, b);
}

// A frame that says its number: 00 00 00 01, NAL 5 (key) or 1 (not key), a
// zero byte, the number, then filler up to size.
Bytes Frame(uint32_t n, bool key, size_t size = 301)
{
    // The size must be at least 10, because the number takes bytes 6 to 9. The default of 301 is
    // odd on purpose of the tests: such a chunk is followed by a pad byte.
    Bytes f(size, 0xAB);
    const uint8_t head[] = {0, 0, 0, 1, uint8_t(key ? 0x65 : 0x41), 0};
    std::memcpy(f.data(), head, sizeof head);
    Put32(f, 6, n);
    return f;
}

// The defaults give 50 frames at 25 per second, so two seconds of video with one key frame and no
// sound. Tests change just the fields they are about.
struct Recipe {
    uint32_t frames = 50;
    uint32_t fps = 25;
    uint32_t width = 352;
    std::vector<uint32_t> keys{0};  // frame numbers that are key frames
    AviAudioCodec audio = AviAudioCodec::None;
    size_t frameSize = 301;
    Bytes first;  // replaces frame 0 when set
    AviVideoCodec codec = AviVideoCodec::H264;
};

// With sound on, one audio chunk of 321 bytes follows each frame, so chunks alternate and their
// number is twice the frame count. The checks inside are EXPECTs: a failed write is reported, but
// the path is still returned.
std::string Write(const std::string& name, const Recipe& s)
{
    const std::string path = TempDir(name) + "/f.avi";
    AviVideoFormat vf;
    vf.codec = s.codec;
    vf.width = s.width;
    vf.height = 288;
    vf.frameRate = s.fps;
    AviAudioFormat af;
    af.codec = s.audio;
    af.sampleRate = s.audio == AviAudioCodec::Aac ? 16000 : 8000;
    af.channels = 1;
    AviFileWriter w;
    EXPECT_TRUE(w.Open(path, vf, af));
    for (uint32_t i = 0; i < s.frames; ++i) {
        const bool key = std::find(s.keys.begin(), s.keys.end(), i) != s.keys.end();
        // A replaced first frame still gets its key flag from the keys list, not from its bytes.
        const Bytes f = i == 0 && !s.first.empty() ? s.first : Frame(i, key, s.frameSize);
        EXPECT_TRUE(w.WriteVideo(f.data(), f.size(), key));
        if (s.audio != AviAudioCodec::None) {
            const Bytes a(321, 0x7F);
            EXPECT_TRUE(w.WriteAudio(a.data(), a.size()));
        }
    }
    EXPECT_TRUE(w.Close());
    return path;
}

// Frame number of the next video chunk, -1 when none.
int NextFrameNumber(AviRecordReader& r)
{
    // Audio chunks on the way are skipped. The read moves the reader on, so afterwards it stands
    // behind the frame whose number was returned, which matters for the seeks that follow.
    std::vector<uint8_t> buf(2097152);
    int v = 0, k = 0, n;
    while ((n = r.ReadFrame(buf.data(), int(buf.size()), &v, &k)) > 0)
        if (v) return int(U32(&buf[6]));
    return -1;
}

// Boils a file down to one number per chunk, so two files can be compared as a whole. Key frame 50
// gives 50 * 2 + 1 = 101, a plain frame 51 gives 102 and a 321-byte audio chunk gives -321. A file
// that does not open gives an empty list.
std::vector<int> Sequence(const std::string& path)
{
    AviRecordReader r;
    std::vector<int> out;
    if (r.Open(path.c_str()) != 1) return out;
    std::vector<uint8_t> buf(2097152);
    int v = 0, k = 0, n;
    while ((n = r.ReadFrame(buf.data(), int(buf.size()), &v, &k)) > 0)
        out.push_back(v ? int(U32(&buf[6])) * 2 + k : -n);  // audio as minus its size
    return out;
}

}  // namespace

TEST(AviReaderBase, ComputedBaseIsTakenOnlyWhereMoviStands)
{
    Recipe s;
    s.audio = AviAudioCodec::G711Mulaw;
    const std::string normal = Write("base_normal", s);
    const std::vector<int> expected = Sequence(normal);
    ASSERT_EQ(expected.size(), 100u);

    // hdrl size + 16 = 10,000 with the movi list really moved there.
    Bytes f = ReadFile(normal);
    // A JUNK chunk of 8 + 100 bytes goes in at 9884, where the LIST header of the movi part
    // starts. That header moves to 9992, and the movi tag 8 bytes behind it lands on 10000. The
    // index needs no change, as its offsets count from the movi tag.
    Bytes junk(108, 0);
    std::memcpy(junk.data(), "JUNK", 4);
    Put32(junk, 4, 100);
    f.insert(f.begin() + 9884, junk.begin(), junk.end());
    Put32(f, 16, 10000 - 16);
    Put32(f, 4, U32(&f[4]) + 108);
    const std::string moved = TempDir("base_moved") + "/f.avi";
    WriteFile(moved, f);
    ASSERT_EQ(std::memcmp(&f[10000], "movi", 4), 0);
    EXPECT_EQ(Sequence(moved), expected);

    // The same header value without a movi list there: the fixed base holds.
    const std::string stray = TempDir("base_stray") + "/f.avi";
    WriteFile(stray, ReadFile(normal));
    // Now the header value points to 10000 while the movi tag is still at 9892. A reader that
    // believed the value without looking for the tag would start in the middle of a chunk.
    Patch32(stray, 16, 10000 - 16);
    EXPECT_EQ(Sequence(stray), expected);

    // One-stream files of about 12 KB and 100 KB: their RIFF size + 4 lands in
    // and above the 9,892..19,792 window; both read from 5,668.
    Recipe small;
    small.frames = 20;
    const std::string smallPath = Write("base_small", small);
    // With 20 frames a chunk takes 8 + 301 + 1 = 310 bytes, and with header and index the file
    // comes to about 12,200. The two asserts make sure that the case stays inside the window if
    // the recipe changes.
    const uint32_t riff = U32(ReadFile(smallPath).data() + 4);
    ASSERT_GE(riff + 4, 9892u);
    ASSERT_LE(riff + 4, 19792u);
    EXPECT_EQ(Sequence(smallPath).size(), 20u);
    Recipe big;
    big.frames = 250;
    big.frameSize = 400;
    const std::string bigPath = Write("base_big", big);
    EXPECT_GT(ReadFile(bigPath).size(), 100000u);
    EXPECT_EQ(Sequence(bigPath).size(), 250u);
}

TEST(AviReaderTable, SecondsAndKeyFramesPerSecond)
{
    // Seconds are rounded up: 24 frames at 25 per second count as 1. A rate of 0 in the file is
    // read as 25, so 100 frames give 4 seconds.
    struct Row {
        uint32_t frames, fps, expectSeconds, expectFps;
    } rows[] = {{250, 25, 10, 25}, {24, 25, 1, 25}, {100, 0, 4, 25}};
    for (const Row& row : rows) {
        Recipe s;
        s.frames = row.frames;
        s.fps = 25;
        const std::string path = Write("seconds", s);
        // The file is written with 25 and its rate field is zeroed afterwards, so the frames
        // themselves are the same as in the other rows.
        if (row.fps == 0) Patch32(path, 132, 0);
        AviRecordReader r;
        ASSERT_EQ(r.Open(path.c_str()), 1);
        EXPECT_EQ(r.GetSeconds(), int(row.expectSeconds)) << row.frames;
        uint8_t kind;
        uint8_t vp[536], ap[276];
        r.GetStreamInfo(&kind, vp, ap);
        EXPECT_EQ(U32(vp + 268), row.expectFps);
    }

    // Key frames at 0, 50 and 100: seconds 0,1 -> 0; 2,3 -> 50; 4 -> 100.
    Recipe s;
    s.frames = 125;
    s.keys = {0, 50, 100};
    const std::string path = Write("keytable", s);
    AviRecordReader r;
    ASSERT_EQ(r.Open(path.c_str()), 1);
    ASSERT_EQ(r.GetSeconds(), 5);
    // A second maps to the last key frame at or before its first frame. Second 3 starts at frame
    // 75, so it goes to 50, and second 4 starts at frame 100, itself a key frame.
    const int expect[] = {0, 0, 50, 50, 100};
    for (int sec = 0; sec < 5; ++sec) {
        ASSERT_EQ(r.SeekSecond(sec), 0);
        EXPECT_EQ(NextFrameNumber(r), expect[sec]) << sec;
    }
    EXPECT_EQ(r.SeekSecond(5), -1);
    EXPECT_EQ(r.SeekSecond(-1), -1);
    ASSERT_EQ(r.SeekSecond(0), 0);
    // The search starts behind the current key frame, so from second 0 it goes to 50 and not to 0
    // again. Once 100 has been read there is no later key frame, and the answer is -4.
    EXPECT_EQ(r.SeekNextKeyFrame(), 0);
    EXPECT_EQ(NextFrameNumber(r), 50);
    EXPECT_EQ(r.SeekNextKeyFrame(), 0);
    EXPECT_EQ(NextFrameNumber(r), 100);
    EXPECT_EQ(r.SeekNextKeyFrame(), -4);
    // The helpers without a caller: table index and stepping back.
    ASSERT_EQ(r.SeekSecond(3), 0);
    // The table has one slot per second, 0, 0, 50, 50, 100. Second 3 shares its key frame with
    // second 2, and the index given is the first slot of that key frame, 2 and not 3.
    EXPECT_EQ(r.GetKeyIndex(), 2);
    EXPECT_EQ(r.SeekPrevKeyFrame(), 0);
    EXPECT_EQ(NextFrameNumber(r), 0);
    EXPECT_EQ(r.SeekKeyIndex(4), 0);
    EXPECT_EQ(NextFrameNumber(r), 100);
    // At the end both reading and looking for a key frame answer -2, which differs from the -4 for
    // a missing later key frame. Going back to the start of the data makes the reader usable
    // again.
    EXPECT_EQ(r.SeekToEnd(), 0);
    std::vector<uint8_t> buf(2097152);
    int v, k;
    EXPECT_EQ(r.ReadFrame(buf.data(), int(buf.size()), &v, &k), -2);
    EXPECT_EQ(r.SeekNextKeyFrame(), -2);
    EXPECT_EQ(r.SeekToDataStart(), 0);
    EXPECT_EQ(NextFrameNumber(r), 0);

    // Flags 17 (key bit plus another) are not a key frame.
    Bytes f = ReadFile(path);
    // The movi size at 5664 counts from the tag at 5668, so the sum is the end of the list, where
    // the index starts. The assert guards the patch below against hitting something else.
    const uint32_t idx = 5668 + U32(&f[5664]);
    ASSERT_EQ(std::memcmp(&f[idx], "idx1", 4), 0);
    // Skips the 8-byte index header and 50 entries of 16 bytes, then 4 more to the flags. With one
    // stream, entry 50 is frame 50. Second 2 now has to fall back to key frame 0.
    Put32(f, idx + 8 + 50 * 16 + 4, 17);
    WriteFile(path, f);
    ASSERT_EQ(r.Open(path.c_str()), 1);
    ASSERT_EQ(r.SeekSecond(2), 0);
    EXPECT_EQ(NextFrameNumber(r), 0);

    // A first frame that is not a key frame: second 0 is the first chunk.
    Recipe nk;
    nk.keys = {10};
    const std::string nkPath = Write("nokeyfirst", nk);
    ASSERT_EQ(r.Open(nkPath.c_str()), 1);
    ASSERT_EQ(r.SeekSecond(0), 0);
    EXPECT_EQ(NextFrameNumber(r), 0);
    ASSERT_EQ(r.SeekSecond(1), 0);
    EXPECT_EQ(NextFrameNumber(r), 10);

    // The same reader on a longer file (an index read in several pieces,
    // the tables grown) and back on a short one (the tables reused): each
    // time the table of the file just opened.
    Recipe longer;
    longer.frames = 5000;
    longer.audio = AviAudioCodec::G711Mulaw;
    longer.frameSize = 40;
    longer.keys.clear();
    // A key frame at the start of each second makes the expected number simply second * 25, up to
    // 199 * 25 = 4975.
    for (uint32_t i = 0; i < longer.frames; i += 25) longer.keys.push_back(i);
    const std::string longPath = Write("longindex", longer);
    ASSERT_EQ(r.Open(longPath.c_str()), 1);
    ASSERT_EQ(r.GetSeconds(), 200);
    for (int sec : {0, 81, 163, 199}) {
        ASSERT_EQ(r.SeekSecond(sec), 0);
        EXPECT_EQ(NextFrameNumber(r), sec * 25) << sec;
    }
    ASSERT_EQ(r.Open(nkPath.c_str()), 1);
    EXPECT_EQ(r.GetSeconds(), 2);
    ASSERT_EQ(r.SeekSecond(1), 0);
    EXPECT_EQ(NextFrameNumber(r), 10);
    // The short file has 50 frames, so seconds 0 and 1 are all there is. A table length left over
    // from the 200-second file would let this seek through.
    EXPECT_EQ(r.SeekSecond(2), -1);
}

TEST(AviReaderCodecData, SpsPpsSearchAndFallbacks)
{
    // With a PPS the length runs to 8 bytes past its start code: 100 gives 108 and 248 gives 256.
    // At 249 it would be 257, more than the 256 bytes between offsets 276 and 532, so the search
    // fails and the width decides: 86 here as for 640, and 114 for 704.
    struct Row {
        uint32_t width;
        int ppsAt;  // -1: none
        int expect;
    } rows[] = {{640, -1, 86}, {704, -1, 114}, {352, 100, 108}, {352, 248, 256}, {352, 249, 86}};
    for (const Row& row : rows) {
        Recipe s;
        s.width = row.width;
        s.first = Frame(0, true, 600);
        if (row.ppsAt >= 0) {
            const uint8_t pps[] = {0, 0, 0, 1, 0x28, 0xCE};
            std::memcpy(&s.first[size_t(row.ppsAt)], pps, 6);
        }
        const std::string path = Write("codecdata", s);
        AviRecordReader r;
        ASSERT_EQ(r.Open(path.c_str()), 1);
        uint8_t kind;
        uint8_t vp[536], ap[276];
        r.GetStreamInfo(&kind, vp, ap);
        EXPECT_EQ(int(U32(vp + 532)), row.expect) << row.width << " " << row.ppsAt;
        // The length alone is not enough; the codec data must also be the leading bytes of the
        // first frame, unchanged.
        EXPECT_EQ(std::memcmp(vp + 276, s.first.data(), size_t(row.expect)), 0);
    }

    // MPEG-4: VOL at byte 0 gives 18 bytes, at byte 10 all 29, else refused.
    struct Mp4 {
        int volAt;
        int expectOpen, expectLen;
    } mp4[] = {{0, 1, 18}, {10, 1, 29}, {-1, 0, 0}};
    for (const Mp4& m : mp4) {
        Recipe s;
        s.codec = AviVideoCodec::Mpeg4;
        // The filler 0x55 holds no start code, so the reader finds one just where the row puts it,
        // or none at all for -1.
        s.first = Bytes(40, 0x55);
        if (m.volAt >= 0) {
            const uint8_t vol[] = {0, 0, 1, 1};
            std::memcpy(&s.first[size_t(m.volAt)], vol, 4);
        }
        const std::string path = Write("mpeg4", s);
        // The file carries the XVID tag, while the stream info below reports MP4V: the reader
        // translates the name.
        EXPECT_EQ(std::memcmp(ReadFile(path).data() + 112, "XVID", 4), 0);
        AviRecordReader r;
        ASSERT_EQ(r.Open(path.c_str()), m.expectOpen) << m.volAt;
        if (m.expectOpen) {
            uint8_t kind;
            uint8_t vp[536], ap[276];
            r.GetStreamInfo(&kind, vp, ap);
            EXPECT_STREQ(reinterpret_cast<char*>(vp), "MP4V");
            EXPECT_EQ(int(U32(vp + 532)), m.expectLen);
        }
        r.Close();
    }
}

TEST(AviReaderAudio, G711HandlerFixesTheFormat)
{
    Recipe s;
    s.audio = AviAudioCodec::G711Mulaw;
    const std::string path = Write("g711fixed", s);
    Bytes f = ReadFile(path);
    // Claims two channels and 44100 samples per second in the stored audio format. For G711 the
    // reader has to ignore both and still report 8000, 16 and 1.
    f[4422] = 2;
    Put32(f, 4424, 44100);
    WriteFile(path, f);
    AviRecordReader r;
    ASSERT_EQ(r.Open(path.c_str()), 1);
    uint8_t kind;
    uint8_t vp[536], ap[276];
    r.GetStreamInfo(&kind, vp, ap);
    EXPECT_EQ(kind, 17);
    EXPECT_STREQ(reinterpret_cast<char*>(ap), "G711");
    EXPECT_EQ(U32(ap + 256), 8000u);
    EXPECT_EQ(U32(ap + 260), 16u);
    EXPECT_EQ(U32(ap + 264), 1u);
}

TEST(AviReaderChunks, SizeLimitBufferAndPadBytes)
{
    Recipe s;
    s.frames = 3;
    // A first frame of exactly the limit: this size must still be read, and one byte more, patched
    // in further down, must be refused.
    s.first = Frame(0, true, AviRecordReader::kMaxChunkBytes);
    const std::string path = Write("limit", s);
    std::vector<uint8_t> buf(2097152);
    int v, k;
    {
        AviRecordReader r;
        ASSERT_EQ(r.Open(path.c_str()), 1);
        EXPECT_EQ(r.ReadFrame(buf.data(), 1000, &v, &k), -3);  // the caller's buffer is too small
        // After the refused read the position is set anew, so the next call is sure to meet the
        // first chunk again.
        ASSERT_EQ(r.SeekToDataStart(), 0);
        EXPECT_EQ(r.ReadFrame(buf.data(), int(buf.size()), &v, &k), int(AviRecordReader::kMaxChunkBytes));
    }
    // The first chunk header stands at 5672, right behind the movi tag, and its size is 4 bytes
    // in. Only the number grows; the data stays as written.
    Patch32(path, 5672 + 4, AviRecordReader::kMaxChunkBytes + 1);
    {
        AviRecordReader r;
        ASSERT_EQ(r.Open(path.c_str()), 1);
        EXPECT_EQ(r.ReadFrame(buf.data(), int(buf.size()), &v, &k), -3);
    }

    // A file written without pad bytes after odd chunks reads the same.
    Recipe odd;
    odd.frames = 30;
    odd.audio = AviAudioCodec::G711Mulaw;
    const std::string padded = Write("padded", odd);
    const std::vector<int> expected = Sequence(padded);
    ASSERT_EQ(expected.size(), 60u);
    Bytes f = ReadFile(padded);
    const uint32_t moviEnd = 9892 + U32(&f[9888]);
    // Takes over the headers up to and including the movi tag, which ends at 9896. The chunks are
    // then copied one by one and a new index is built beside them, because dropping pad bytes
    // shifts the later offsets.
    Bytes out(f.begin(), f.begin() + 9896);
    Bytes idx = {'i', 'd', 'x', '1', 0, 0, 0, 0};
    for (uint32_t p = 9896; p < moviEnd;) {
        const uint32_t size = U32(&f[p + 4]);
        Bytes e(16, 0);
        std::memcpy(e.data(), &f[p], 4);
        Put32(e, 4, f[p] == '0' && f[p + 1] == '0' ? (U32(&f[p + 8]) == 0x65010000 ? 16 : 0) : 16);
        // The offset must be taken before the chunk is appended. It counts from the movi tag at
        // 9892, so the first chunk gets 9896 - 9892 = 4.
        Put32(e, 8, uint32_t(out.size() - 9892));
        Put32(e, 12, size);
        idx.insert(idx.end(), e.begin(), e.end());
        out.insert(out.end(), f.begin() + p, f.begin() + p + 8 + size);
        // Steps over the pad byte of an odd chunk in the source; the copy above left it out. A
        // chunk of 301 bytes moves p by 8 + 301 + 1 = 310.
        p += 8 + size + (size & 1);
    }
    // Both sizes can be filled in now that the parts are complete. The movi size has to be set
    // before the index is appended, or it would cover the index too.
    Put32(out, 9888, uint32_t(out.size() - 9892));
    Put32(idx, 4, uint32_t(idx.size() - 8));
    out.insert(out.end(), idx.begin(), idx.end());
    const std::string unpadded = TempDir("unpadded") + "/f.avi";
    WriteFile(unpadded, out);
    EXPECT_LT(out.size(), f.size());
    EXPECT_EQ(Sequence(unpadded), expected);

    // No index at all (cut off): the chunk walk finds the same sequence,
    // with pad bytes and without.
    for (const std::string& p : {padded, unpadded}) {
        Bytes g = ReadFile(p);
        const uint32_t end = 9892 + U32(&g[9888]);
        // Cuts the index off and sets the movi size to 4, the bare tag, so neither tells the
        // reader where chunks are. It has to go by the chunk headers up to the end of the file.
        g.resize(end);
        Put32(g, 9888, 4);
        const std::string cut = p + ".cut.avi";
        WriteFile(cut, g);
        AviRecordReader r;
        ASSERT_EQ(r.Open(cut.c_str()), 1);
        EXPECT_TRUE(r.IndexRebuilt());
        EXPECT_EQ(Sequence(cut), expected) << p;
    }
}

TEST(AviReaderFailures, OpenRefusesAndCallsReportTheirCodes)
{
    std::vector<uint8_t> buf(2097152);
    int v, k;
    AviRecordReader r;
    // On a reader without a file, reading and seeking answer -1 and progress is 0, while closing
    // still counts as success.
    EXPECT_EQ(r.ReadFrame(buf.data(), int(buf.size()), &v, &k), -1);
    EXPECT_EQ(r.SeekSecond(0), -1);
    EXPECT_EQ(r.SeekNextKeyFrame(), -1);
    EXPECT_EQ(r.GetProgress(), 0.0);
    EXPECT_EQ(r.Close(), 1);

    const std::string dir = TempDir("failures");
    EXPECT_EQ(r.Open((dir + "/missing.avi").c_str()), 0);

    Recipe s;
    s.audio = AviAudioCodec::G711Mulaw;
    const Bytes good = ReadFile(Write("fail_src", s));
    struct Row {
        const char* name;
        Bytes file;
    };
    std::vector<Row> rows;
    rows.push_back({"short head", Bytes(good.begin(), good.begin() + 50)});
    // 5000 bytes end inside the header block, which with two streams reaches to 9896. The 50 bytes
    // of the row before end even earlier, ahead of the stream count at offset 56.
    rows.push_back({"short header block", Bytes(good.begin(), good.begin() + 5000)});
    Bytes three = good;
    Put32(three, 56, 3);
    rows.push_back({"three streams", three});
    Bytes zero = good;
    Put32(zero, 56, 0);
    rows.push_back({"no streams", zero});
    for (const Row& row : rows) {
        const std::string path = dir + "/f.avi";
        WriteFile(path, row.file);
        EXPECT_EQ(r.Open(path.c_str()), 0) << row.name;
        // A refused file must leave the reader as if none were open, so a read gives -1 and not
        // data from a half-read header.
        EXPECT_EQ(r.ReadFrame(buf.data(), int(buf.size()), &v, &k), -1) << row.name;
        r.Close();
    }

    // Audio only: an index without video chunks.
    const std::string audioOnly = dir + "/audio.avi";
    {
        AviVideoFormat vf;
        vf.width = 352;
        vf.height = 288;
        AviAudioFormat af;
        af.codec = AviAudioCodec::G711Mulaw;
        AviFileWriter w;
        ASSERT_TRUE(w.Open(audioOnly, vf, af));
        const Bytes a(320, 1);
        ASSERT_TRUE(w.WriteAudio(a.data(), a.size()));
        ASSERT_TRUE(w.Close());
    }
    EXPECT_EQ(r.Open(audioOnly.c_str()), 0);
    // A header with nothing behind it.
    const std::string empty = dir + "/empty.avi";
    // Ends right behind the movi tag: the headers are complete, but there is neither a chunk nor
    // an index.
    WriteFile(empty, Bytes(good.begin(), good.begin() + 9896));
    EXPECT_EQ(r.Open(empty.c_str()), 0);

    // A reader is reused for several files; progress runs from 0 to about 1.
    const std::string path = Write("reuse", s);
    ASSERT_EQ(r.Open(path.c_str()), 1);
    EXPECT_LT(r.GetProgress(), 0.01);
    while (r.ReadFrame(buf.data(), int(buf.size()), &v, &k) > 0) {
    }
    // Once the last chunk has been read, progress may pass 1 slightly, so the check allows a
    // narrow band instead of asking for exactly 1.
    EXPECT_GE(r.GetProgress(), 1.0);
    EXPECT_LT(r.GetProgress(), 1.02);
    ASSERT_EQ(r.Open(path.c_str()), 1);
    EXPECT_EQ(r.GetSeconds(), 2);

    // One chunk: the progress range is empty, and progress stays finite.
    Recipe one;
    one.frames = 1;
    ASSERT_EQ(r.Open(Write("onechunk", one).c_str()), 1);
    // A single frame is far less than a second and still counts as 1, by the same rounding up.
    EXPECT_EQ(r.GetSeconds(), 1);
    EXPECT_EQ(r.GetProgress(), 0.0);
    EXPECT_GT(r.ReadFrame(buf.data(), int(buf.size()), &v, &k), 0);
    EXPECT_EQ(r.GetProgress(), 0.0);
}
