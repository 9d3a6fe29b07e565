/*
 * Plays back AVI recordings by reading their header fields at fixed offsets. Open loads the chunk
 * index, or rebuilds it by walking the chunks when the file was cut off, and condenses it into a
 * table with one key frame position per second. ReadFrame then returns chunk after chunk, and the
 * seek methods move within the table. Reading and seeking share m_curPos and m_padPending, which
 * have to match the position of m_file, so the seek methods go through SeekTo. Open comes first:
 * without an open file these methods return -1.
 */
#include "components/recorder/AviRecordReader.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <new>

#include "components/blocks/MediaCodecs.h"
#include "components/blocks/Wire.h"

namespace {

// Enough to reach the stream count at 56, which decides how large the rest of the header is.
constexpr uint32_t kHeadBytes = 88;
constexpr uint32_t kBlockTwo = 9896;
constexpr uint32_t kBlockOne = 5672;
constexpr uint32_t kMoviTwo = 9892;
constexpr uint32_t kMoviOne = 5668;
constexpr uint32_t kBaseWindowLow = 9892;
constexpr uint32_t kBaseWindowHigh = 19792;
constexpr uint32_t kKeyFlags = 16;
// Positions are kept in 32 bits, so larger sums are cut to this value.
constexpr uint32_t kMaxFileBytes = 0xFFFFFFFFu;

// The file's fields are little-endian.
uint32_t U32(const uint8_t* p) { return wire::GetLe<uint32_t>(p); }
uint16_t U16(const uint8_t* p) { return wire::GetLe<uint16_t>(p); }
void Put32(uint8_t* p, uint32_t v) { wire::StoreLe(p, v); }

// Gives the same number as U32 on the four bytes in the file, so ids can be compared as integers.
constexpr uint32_t Id(const char (&s)[5])
{
    return uint32_t(uint8_t(s[0])) | uint32_t(uint8_t(s[1])) << 8 | uint32_t(uint8_t(s[2])) << 16 |
           uint32_t(uint8_t(s[3])) << 24;
}
constexpr uint32_t kVideoId = Id("00dc");
constexpr uint32_t kAudioId = Id("01wb");
constexpr uint32_t kIdx1Id = Id("idx1");
constexpr uint32_t kMoviId = Id("movi");

// Printable ASCII. The chunk walk takes anything else as the end of usable data.
bool IsFourccChar(uint8_t c) { return c >= 0x20 && c < 0x7F; }

// Position of the first 00 00 01 <code> with code in [lo, hi] at or after
// from, or -1.
long FindStartCode(const uint8_t* d, uint32_t size, uint32_t from, uint8_t lo, uint8_t hi)
{
    // The bound keeps d[i + 3] inside the data. A four-byte start code is found at its second
    // zero: 00 00 00 01 at position 0 gives 1.
    for (uint32_t i = from; i + 3 < size; ++i) {
        if (d[i] == 0 && d[i + 1] == 0 && d[i + 2] == 1 && d[i + 3] >= lo && d[i + 3] <= hi) return long(i);
    }
    return -1;
}

// Length of the SPS/PPS run that opens an Annex-B chunk, 0 when it opens
// with anything else.
uint32_t LeadingParameterSets(const uint8_t* d, uint32_t size)
{
    uint32_t end = 0;
    uint32_t i = 0;
    while (i + 4 < size) {
        const uint32_t sc = (d[i] == 0 && d[i + 1] == 0 && d[i + 2] == 1) ? 3
                            : (d[i] == 0 && d[i + 1] == 0 && d[i + 2] == 0 && d[i + 3] == 1) ? 4 : 0;
        if (sc == 0) break;
        // The low five bits are the H.264 unit type: 7 is an SPS, 8 a PPS.
        const int type = d[i + sc] & 31;
        if (type != 7 && type != 8) break;
        // The unit runs to the next start code (its leading zero included).
        long next = FindStartCode(d, size, i + sc, 0, 0xFF);
        if (next < 0) return 0;  // cut off inside the 256 bytes looked at
        uint32_t n = uint32_t(next);
        // Gives the extra zero of a four-byte start code back to the unit it opens. With an SPS in
        // bytes 0 to 9 and the next code 00 00 00 01 at 10, the search returns 11 and n becomes
        // 10.
        if (n > 0 && d[n - 1] == 0) --n;
        end = n;
        i = n;
    }
    return end;
}

}  // namespace

AviRecordReader::~AviRecordReader()
{
    m_progressStart = m_progressEnd = 0;
    Close();
}

// Moves the stream without updating m_curPos, so it serves the work of opening only; SeekTo has to
// follow before frames are read. The stream is left right behind the bytes read, and several
// callers go on reading from there.
bool AviRecordReader::ReadAt(uint64_t pos, void* out, size_t size)
{
    return fseeko(m_file, off_t(pos), SEEK_SET) == 0 && std::fread(out, 1, size, m_file) == size;
}

// On failure m_curPos keeps its old value. A pending pad byte belongs to the chunk read before the
// jump and must not be looked for at the new place.
bool AviRecordReader::SeekTo(uint32_t pos)
{
    if (fseeko(m_file, off_t(pos), SEEK_SET) != 0) return false;
    m_curPos = pos;
    m_padPending = false;
    return true;
}

void AviRecordReader::FailOpen()
{
    if (m_file) std::fclose(m_file);
    m_file = nullptr;
    m_name.clear();
    m_index.clear();
}

// Returns 1 when the file can be used and 0 when not. The path must not be null, as its length is
// taken at once.
int AviRecordReader::Open(const char* path)
{
    m_progressStart = m_progressEnd = 0;
    // CloseFile instead of Close keeps the memory of the index and tables for the new file.
    if (m_file) CloseFile();
    m_name.assign(path, path + std::strlen(path) + 1);
    std::memset(m_videoCodec, 0, sizeof m_videoCodec);
    std::memset(m_audioCodec, 0, sizeof m_audioCodec);
    std::memset(m_codecData, 0, sizeof m_codecData);
    m_width = m_height = m_frameRate = m_bitRate = 0;
    m_codecDataLen = 0;
    m_sampleRate = m_bits = m_channels = m_fourth = m_fifth = 0;
    m_videoCount = m_audioCount = 0;
    m_indexRebuilt = false;
    m_padPending = false;

    m_file = std::fopen(path, "rb");
    if (!m_file) {
        m_name.clear();
        return 0;
    }
    std::setvbuf(m_file, nullptr, _IOFBF, 64 * 1024);

    uint8_t head[kHeadBytes];
    if (std::fread(head, 1, kHeadBytes, m_file) != kHeadBytes) {
        FailOpen();
        return 0;
    }
    const uint32_t streams = U32(head + 56);
    uint32_t blockSize = 0;
    if (streams == 2) {
        m_kind = kKindVideoAudio;
        blockSize = kBlockTwo;
    } else if (streams == 1) {
        m_kind = kKindVideoOnly;
        blockSize = kBlockOne;
    } else {
        FailOpen();
        return 0;
    }
    std::vector<uint8_t> block(blockSize);
    // The fields read from b below lie within this block; a file too short to fill it is refused.
    if (!ReadAt(0, block.data(), blockSize)) {
        FailOpen();
        return 0;
    }
    const uint8_t* b = block.data();

    // The header may place the movi list elsewhere; the computed base is
    // taken only where "movi" really stands, so a short one-stream file,
    // whose RIFF size lands in the window, is not misread.
    const uint32_t fixedBase = m_kind == kKindVideoAudio ? kMoviTwo : kMoviOne;
    // Two-stream files written by AviFileWriter hold 9884 - 20 = 9864 at 16, which gives 9880.
    // That lies below the window, so the fixed base stays.
    const uint32_t candidate = m_kind == kKindVideoAudio ? U32(b + 16) + 16 : U32(b + 4) + 4;
    m_base = fixedBase;
    uint32_t moviSize = U32(b + fixedBase - 4);
    if (candidate >= kBaseWindowLow && candidate <= kBaseWindowHigh && candidate != fixedBase) {
        uint8_t list[8];
        if (ReadAt(candidate - 4, list, 8) && U32(list + 4) == kMoviId) {
            m_base = candidate;
            moviSize = U32(list);
        }
    }
    // The list size counts from the "movi" id, so the sum is the place where the index should
    // start. It is added in 64 bits because a damaged size could wrap around.
    m_moviEnd = uint32_t(uint64_t(m_base) + moviSize > kMaxFileBytes ? kMaxFileBytes : m_base + moviSize);
    m_curPos = m_base;

    // The handler at 112 decides: "XVID" is MPEG-4 and everything else is taken as H.264. The name
    // has to be set before the index is rebuilt, because IsKey depends on it.
    const char* videoName = std::memcmp(b + 112, "XVID", 4) == 0 ? media::kVideoNameMpeg4 : media::kVideoNameH264;
    std::memcpy(m_videoCodec, videoName, std::strlen(videoName) + 1);
    m_width = U32(b + 64);
    m_height = U32(b + 68);
    // The header stores bytes per second.
    m_bitRate = U32(b + 36) * 8;
    m_frameRate = U32(b + 132);

    if (m_kind == kKindVideoAudio) {
        // G.711 gets fixed values, whatever rate and channels the header names; with any other
        // handler both are read from the wave format.
        if (U32(b + 4360) == 1) {
            // The wave format tells the two G.711 laws apart (6 A-law, 7 mu-law).
            const char* name = U16(b + 4420) == 6 ? media::kAudioNameG711Alaw : media::kAudioNameG711Mulaw;
            std::memcpy(m_audioCodec, name, std::strlen(name) + 1);
            m_sampleRate = 8000;
            m_bits = 16;
            m_channels = 1;
            m_fourth = 64000;
            m_fifth = 8;
        } else {
            std::memcpy(m_audioCodec, media::kAudioNameAac, sizeof media::kAudioNameAac);
            m_channels = U16(b + 4422);
            m_sampleRate = U32(b + 4424);
            m_bits = m_channels * 8;
            m_fourth = m_channels * m_sampleRate;
            m_fifth = 8;
        }
    }

    struct stat st {};
    // If the size cannot be found it counts as 0, and a rebuild then finds no chunks.
    const uint64_t fileSize = fstat(fileno(m_file), &st) == 0 ? uint64_t(st.st_size) : 0;
    if (!ReadIndex()) {
        // No usable index: the recording was cut off before it was written.
        // Walk the chunks instead, so what reached the disk still plays.
        if (!RebuildIndex(fileSize)) {
            SeekTo(m_base);
            m_name.clear();
            m_index.clear();
            return 0;
        }
        m_indexRebuilt = true;
    }

    // Start of the last chunk, not its end.
    m_progressEnd = m_index.empty() ? 0 : m_base + m_index.back().offset;
    for (const IndexEntry& e : m_index) {
        if (e.id == kVideoId) ++m_videoCount;
        else if (e.id == kAudioId) ++m_audioCount;
    }

    if (m_frameRate == 0) m_frameRate = 25;
    // Whole seconds of video: 260 frames at 25 per second give 10. A shorter clip still counts as
    // one second, so slot 0 can be used.
    m_seconds = int(m_videoCount / m_frameRate);
    if (m_seconds == 0) m_seconds = 1;
    try {
        // The loop below can write past slot m_seconds - 1 because the last, partial second gets
        // slots of its own; the spare entries take those writes.
        m_keyTable.assign(size_t(m_seconds) + 100, 0);
        m_keyFrameNo.assign(size_t(m_seconds) + 100, 0);
    } catch (const std::bad_alloc&) {
        m_keyTable.clear();
        m_keyFrameNo.clear();
        m_index.clear();
        SeekTo(m_base);
        return 1;
    }

    // Frames before the first key frame lead to the first chunk of the list.
    uint32_t keyPos = m_base + 4;
    uint32_t keyNo = 0;
    uint32_t slot = 0;
    uint32_t counter = 0;
    uint32_t firstVideo = 0;
    bool haveVideo = false;
    for (const IndexEntry& e : m_index) {
        if (e.id != kVideoId) continue;
        if (!haveVideo) {
            firstVideo = m_base + e.offset;
            haveVideo = true;
        }
        if (e.flags == kKeyFlags) {
            keyPos = m_base + e.offset;
            keyNo = counter;
        }
        // A slot is overwritten until its second is full. At 25 frames per second frame 0 fills
        // slot 0 and frames 1 to 25 fill slot 1, so slot s ends up with the last key frame at or
        // before frame s * 25. A key frame interval longer than a second repeats the same position
        // in several slots.
        m_keyTable[slot] = keyPos;
        m_keyFrameNo[slot] = keyNo;
        if (counter % m_frameRate == 0) ++slot;
        ++counter;
    }
    // Its memory stays for the next file this reader opens; Close frees it.
    m_index.clear();

    if (!haveVideo) {
        Close();
        return 0;
    }

    // Codec data from the first video chunk, never beyond that chunk.
    uint8_t chunkHead[8];
    // Leaves the stream at the chunk's data, where the reads below continue.
    if (!ReadAt(firstVideo, chunkHead, 8)) {
        FailOpen();
        return 0;
    }
    const uint32_t firstSize = U32(chunkHead + 4);
    if (IsMpeg4()) {
        const uint32_t want = firstSize < 256 ? firstSize : 256;
        uint8_t d[256] = {};
        // The longest fixed configuration is 29 bytes, so a shorter chunk cannot supply it.
        if (want < 29 || std::fread(d, 1, want, m_file) != want) {
            Close();
            return 0;
        }
        static const uint8_t vo[4] = {0, 0, 1, 1};
        if (std::memcmp(d, vo, 4) == 0) {
            m_codecDataLen = 18;  // older files: video object and layer, then the VOP
        } else if (std::memcmp(d + 10, vo, 4) == 0) {
            m_codecDataLen = 29;
        } else {
            // Standard streams: the configuration (sequence, object and layer
            // headers) runs up to the first VOP or group of VOPs.
            const long vol = FindStartCode(d, want, 0, 0x20, 0x2F);
            const long vop = FindStartCode(d, want, 0, 0xB6, 0xB6);
            const long gov = FindStartCode(d, want, 0, 0xB3, 0xB3);
            // The earlier of the two positions, or the one that exists; -1 when neither was found.
            const long end = vop < 0 ? gov : gov < 0 ? vop : (vop < gov ? vop : gov);
            // Refused without a layer header, when the configuration runs on past the bytes looked
            // at, or when nothing stands before the first picture. A chunk seen completely and
            // holding no picture counts as configuration throughout.
            if (vol < 0 || (end < 0 && firstSize > want) || end == 0) {
                FailOpen();
                return 0;
            }
            m_codecDataLen = int(end < 0 ? want : uint32_t(end));
        }
        std::memcpy(m_codecData, d, size_t(m_codecDataLen));
    } else {
        const uint32_t want = firstSize < 256 ? firstSize : 256;
        uint8_t d[256] = {};
        if (want == 0 || std::fread(d, 1, want, m_file) != want) {
            FailOpen();
            return 0;
        }
        // SPS and PPS end where the PPS "00 00 00 01 28 CE" starts plus 8
        // bytes; the search stops at 248 so the data fits its 256 bytes.
        static const uint8_t pps[6] = {0, 0, 0, 1, 0x28, 0xCE};
        int found = -1;
        // With p at most 248 the length p + 8 stays within 256. A PPS starting at 20 gives 28
        // bytes.
        for (uint32_t p = 0; p + 8 <= want && p <= 248; ++p) {
            if (std::memcmp(d + p, pps, 6) == 0) {
                found = int(p);
                break;
            }
        }
        // Otherwise the SPS/PPS run the chunk opens with, as our recorder
        // writes it; the fixed lengths only for files that have neither.
        uint32_t len = found >= 0 ? uint32_t(found) + 8 : LeadingParameterSets(d, want);
        if (len == 0) len = m_width >= 704 ? 114 : 86;
        // A fixed length may exceed a short first chunk; only bytes really read are copied.
        if (len > want) len = want;
        m_codecDataLen = int(len);
        std::memcpy(m_codecData, d, len);
    }

    // The first chunk header follows the four-byte "movi" id: 5668 + 4 = 5672 in a one-stream
    // file.
    m_dataStart = m_base + 4;
    if (!SeekTo(m_dataStart)) {
        FailOpen();
        return 0;
    }
    m_progressStart = m_dataStart;
    return 1;
}

bool AviRecordReader::ReadIndex()
{
    uint8_t head[8];
    // A recording that was never closed still has a movi size of 4, so this looks at the first
    // chunk instead of an index; the id does not match and Open rebuilds.
    if (!ReadAt(m_moviEnd, head, 8) || U32(head) != kIdx1Id) return false;
    const uint32_t n = U32(head + 4) / 16;
    struct stat st {};
    // The entry count comes from the file. Comparing it with the real file size before the resize
    // keeps a damaged value from asking for a huge allocation.
    if (fstat(fileno(m_file), &st) != 0 || uint64_t(m_moviEnd) + 8 + uint64_t(n) * 16 > uint64_t(st.st_size))
        return false;
    try {
        m_index.resize(n);
    } catch (const std::bad_alloc&) {
        return false;
    }
    // Read in small pieces: a copy of the whole index (16 bytes a chunk,
    // megabytes for an hour) would be fresh memory at every open.
    uint8_t raw[4096 * 16];
    for (uint32_t i = 0; i < n;) {
        const uint32_t count = std::min<uint32_t>(n - i, 4096);
        // Continues right behind the eight bytes that ReadAt fetched, so no seek is needed.
        if (std::fread(raw, 16, count, m_file) != count) {
            m_index.clear();
            return false;
        }
        for (uint32_t k = 0; k < count; ++k, ++i) {
            const uint8_t* p = raw + size_t(k) * 16;
            m_index[i] = {U32(p), U32(p + 4), U32(p + 8), U32(p + 12)};
        }
    }
    return true;
}

// Walks the chunks from the start of the list and enters the audio and video ones that are
// completely in the file. False when there are none.
bool AviRecordReader::RebuildIndex(uint64_t fileSize)
{
    m_index.clear();
    if (fileSize > kMaxFileBytes) fileSize = kMaxFileBytes;
    uint64_t pos = uint64_t(m_base) + 4;
    bool odd = false;
    uint8_t head[8];
    while (pos + 8 <= fileSize) {
        if (odd) {
            // Skip the pad byte after an odd chunk, when there is one.
            uint8_t pad = 1;
            if (!ReadAt(pos, &pad, 1)) break;
            // Chunk ids are printable, so a zero here can only be padding. Files without pad bytes
            // have the next id at this place, and pos stays.
            if (pad == 0) ++pos;
            if (pos + 8 > fileSize) break;
        }
        if (!ReadAt(pos, head, 8)) break;
        if (!IsFourccChar(head[0]) || !IsFourccChar(head[1]) || !IsFourccChar(head[2]) || !IsFourccChar(head[3]))
            break;
        const uint32_t id = U32(head);
        const uint32_t size = U32(head + 4);
        if (id == kIdx1Id || pos + 8 + size > fileSize) break;  // a chunk cut off mid-way ends the walk
        if (id == kVideoId || id == kAudioId) {
            uint32_t flags = kKeyFlags;
            if (id == kVideoId) {
                // The key flag was lost with the index, so it is worked out again from the first
                // 32 bytes of the frame.
                uint8_t d[32] = {};
                const uint32_t n = size < sizeof d ? size : uint32_t(sizeof d);
                if (n && std::fread(d, 1, n, m_file) != n) break;
                flags = IsKey(d, n) ? kKeyFlags : 0;
            }
            // Same meaning as in a stored index: the distance of the chunk header from "movi".
            m_index.push_back({id, flags, uint32_t(pos - m_base), size});
        }
        // Chunks with other ids are stepped over but not entered.
        pos += 8 + uint64_t(size);
        odd = (size & 1) != 0;
    }
    if (m_index.empty()) return false;
    // Replaces the end taken from the header, which in a cut-off file lies at the first chunk;
    // ReadFrame would report the end at once.
    m_moviEnd = uint32_t(pos);
    return true;
}

// Fills the caller's blocks at fixed byte offsets; a null pointer skips that part. The blocks must
// hold kVideoParamSize and kAudioParamSize bytes, as they are cleared to that length first.
int AviRecordReader::GetStreamInfo(uint8_t* kind, void* videoParam, void* audioParam) const
{
    if (kind) *kind = m_kind;
    if (videoParam) {
        uint8_t* v = static_cast<uint8_t*>(videoParam);
        std::memset(v, 0, kVideoParamSize);
        std::memcpy(v, m_videoCodec, sizeof m_videoCodec);
        Put32(v + 256, m_width);
        Put32(v + 260, m_height);
        Put32(v + 268, m_frameRate);
        Put32(v + 272, m_bitRate);
        // The codec data has 256 bytes of room, from 276 up to its length field at 532.
        if (m_codecDataLen >= 1 && m_codecDataLen <= 256) std::memcpy(v + 276, m_codecData, size_t(m_codecDataLen));
        Put32(v + 532, uint32_t(m_codecDataLen));
    }
    if (audioParam) {
        uint8_t* a = static_cast<uint8_t*>(audioParam);
        std::memset(a, 0, kAudioParamSize);
        std::memcpy(a, m_audioCodec, sizeof m_audioCodec);
        Put32(a + 256, m_sampleRate);
        Put32(a + 260, m_bits);
        Put32(a + 264, m_channels);
        Put32(a + 268, m_fifth);
        Put32(a + 272, m_fourth);
    }
    return 0;
}

// Goes to the last key frame at or before the start of that second, so decoding can begin there:
// second 3 at 25 frames per second means frame 75 or earlier.
int AviRecordReader::SeekSecond(int second)
{
    if (!m_file || second < 0 || second >= m_seconds) return -1;
    if (m_keyTable.empty()) return -2;
    if (!SeekTo(m_keyTable[size_t(second)])) return -1;
    return 0;
}

// Takes the first table entry strictly behind the current position. The table holds one position
// per second, so further key frames within the same second are passed over. Returns -4 when no
// entry is left.
int AviRecordReader::SeekNextKeyFrame()
{
    if (!m_file) return -1;
    if (m_curPos >= m_moviEnd) return -2;
    if (m_keyTable.empty()) return -3;
    for (int i = 0; i < m_seconds; ++i) {
        if (m_keyTable[size_t(i)] > m_curPos) return SeekTo(m_keyTable[size_t(i)]) ? 0 : -1;
    }
    return -4;
}

// Returns the size of the chunk copied to buffer. 0 means a short read or an unknown chunk id, -2
// the end of the list and -3 a chunk above the limit or larger than capacity.
int AviRecordReader::ReadFrame(uint8_t* buffer, int capacity, int* isVideo, int* isKey)
{
    if (!m_file) return -1;
    if (m_curPos >= m_moviEnd) return -2;
    if (m_padPending) {
        // Standard RIFF puts a pad byte after an odd chunk; older files have
        // none, and then the next id starts right here.
        m_padPending = false;
        const int c = std::getc(m_file);
        // A byte that is not padding is the first of the next id and goes back to the stream, so
        // m_curPos does not move.
        if (c == 0) ++m_curPos;
        else if (c != EOF) std::ungetc(c, m_file);
        if (m_curPos >= m_moviEnd) return -2;
    }
    uint8_t id[4];
    uint8_t sz[4];
    if (std::fread(id, 1, 4, m_file) != 4) return 0;
    m_curPos += 4;
    if (std::fread(sz, 1, 4, m_file) != 4) return 0;
    m_curPos += 4;
    const uint32_t size = U32(sz);
    if (size > kMaxChunkBytes || capacity < 0 || size > uint32_t(capacity)) return -3;
    if (size && std::fread(buffer, 1, size, m_file) != size) return 0;
    m_curPos += size;
    // Resolved at the next read, when the byte behind the chunk is looked at; until then m_curPos
    // stands at the end of the data.
    m_padPending = (size & 1) != 0;

    const uint32_t chunk = U32(id);
    if (chunk == kVideoId) {
        if (isVideo) *isVideo = 1;
        // Judged from the frame data, not from the index flag.
        if (isKey) *isKey = IsKey(buffer, size) ? 1 : 0;
    } else if (chunk == kAudioId) {
        if (isVideo) *isVideo = 0;
        if (isKey) *isKey = 1;
    } else {
        return 0;
    }
    return int(size);
}

bool AviRecordReader::IsKey(const uint8_t* d, uint32_t size) const
{
    if (IsMpeg4()) {
        // An I-VOP: coding type 0 after the chunk's first VOP start code,
        // wherever the configuration before it ends.
        const long vop = FindStartCode(d, size, 0, 0xB6, 0xB6);
        // The top two bits of the byte behind the start code are the coding type: 0x10 gives 0, a
        // key frame, while 0x50 gives 0x40, which is not.
        return vop >= 0 && uint32_t(vop) + 4 < size && (d[vop + 4] & 0xC0) == 0;
    }
    // H.264 chunks have to open with the four-byte start code here; a three-byte one counts as no
    // key frame.
    if (size < 7 || d[0] != 0 || d[1] != 0 || d[2] != 0 || d[3] != 1) return false;
    const int t = d[4] & 31;
    if (t == 5 || t == 7 || t == 8) return true;
    if (t == 1) return (d[5] & 0xB0) == 0xB0 || d[5] == 0x88 || (d[5] & 0x4C) == 0x4C;
    return false;
}

// Looks at the unit type alone and, unlike IsKey, accepts type 6 and refuses each type 1 slice.
bool AviRecordReader::IsH264KeyNal(const uint8_t* d, uint32_t size)
{
    if (size < 5 || d[0] != 0 || d[1] != 0 || d[2] != 0 || d[3] != 1) return false;
    const int t = d[4] & 31;
    return t >= 5 && t <= 8;
}

double AviRecordReader::GetProgress() const
{
    if (!m_file || m_progressEnd == 0) return 0.0;
    const uint32_t range = m_progressEnd - m_progressStart;
    if (range == 0) return 0.0;  // one chunk only: no range to divide by
    // The range ends at the start of the last chunk, so the value passes 1 once that chunk has
    // been read; there is no upper cut.
    const double v = (double(m_curPos) + 1.0 - double(m_progressStart)) / double(range);
    return v > 0.0 ? v : 0.0;
}

// Clearing keeps the vectors' capacity for the next Open; Close gives it back.
void AviRecordReader::CloseFile()
{
    m_name.clear();
    m_index.clear();
    m_keyTable.clear();
    m_keyFrameNo.clear();
    if (m_file) std::fclose(m_file);
    m_file = nullptr;
    m_padPending = false;
}

int AviRecordReader::Close()
{
    CloseFile();
    m_index.shrink_to_fit();
    m_keyTable.shrink_to_fit();
    m_keyFrameNo.shrink_to_fit();
    return 1;
}

// The next ReadFrame returns -2 from here, while SeekPrevKeyFrame can still go back.
int AviRecordReader::SeekToEnd()
{
    if (!m_file) return -1;
    return SeekTo(m_moviEnd) ? 0 : -1;
}

int AviRecordReader::SeekToDataStart()
{
    if (!m_file) return -1;
    return SeekTo(m_dataStart) ? 0 : -1;
}

// Gives the table slot of the first key frame at or behind the current position, for use with
// SeekKeyIndex and KeyFrameNumber. Once a key frame has been read the position lies behind it, so
// the result is a later slot, or -1 at the end.
int AviRecordReader::GetKeyIndex() const
{
    if (!m_file || m_keyTable.empty()) return -1;
    for (int i = 0; i < m_seconds; ++i) {
        if (m_keyTable[size_t(i)] >= m_curPos) {
            while (i > 0 && m_keyTable[size_t(i) - 1] == m_keyTable[size_t(i)]) --i;
            return i;
        }
    }
    return -1;
}

// Number of the slot's key frame among the video chunks, counted from 0 without the audio.
int64_t AviRecordReader::KeyFrameNumber(int index) const
{
    if (!m_file || index < 0 || index >= m_seconds || size_t(index) >= m_keyFrameNo.size()) return -1;
    return m_keyFrameNo[size_t(index)];
}

// Takes the last entry strictly before the current position. Right after a key frame was read this
// leads back to that same frame; right after a seek to it, to an earlier one.
int AviRecordReader::SeekPrevKeyFrame()
{
    if (!m_file) return -1;
    if (m_keyTable.empty()) return -3;
    for (int i = m_seconds - 1; i >= 0; --i) {
        if (m_keyTable[size_t(i)] < m_curPos) return SeekTo(m_keyTable[size_t(i)]) ? 0 : -1;
    }
    return -4;
}

// Uses the same slots as SeekSecond but reports an empty table as -3.
int AviRecordReader::SeekKeyIndex(int index)
{
    if (!m_file || index < 0 || index >= m_seconds) return -1;
    if (m_keyTable.empty()) return -3;
    return SeekTo(m_keyTable[size_t(index)]) ? 0 : -1;
}

bool AviRecordReader::IsMpeg4() const
{
    return media::VideoCodecFromName(m_videoCodec) == media::VideoCodec::Mpeg4;
}
