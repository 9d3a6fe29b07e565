/*
 * Writes a recording as an AVI file whose header block has a fixed length, so that it can be
 * written first and replaced in place at the end. Open writes the block with empty sizes,
 * WriteVideo and WriteAudio append through WriteChunk, which also notes the position of the chunk
 * in m_index, and Close writes that index after the data and then the final header. The totals of
 * the final header are counted again from m_index. When a write fails, Close hands over to
 * Salvage, which reopens the file by its path and finishes the chunks that reached the disk.
 */
#include "components/recorder/AviFileWriter.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "components/blocks/Wire.h"

namespace recorder {
namespace {

// Packs the first character into the lowest byte, so that a little-endian store puts the
// characters in reading order: "00dc" becomes 0x63643030.
constexpr uint32_t Fourcc(const char (&s)[5])
{
    return uint32_t(uint8_t(s[0])) | uint32_t(uint8_t(s[1])) << 8 | uint32_t(uint8_t(s[2])) << 16 |
           uint32_t(uint8_t(s[3])) << 24;
}

constexpr uint32_t kVideoChunk = Fourcc("00dc");
constexpr uint32_t kAudioChunk = Fourcc("01wb");

// Fixed positions (see the header).
constexpr uint32_t kFirstStrl = 88;
constexpr uint32_t kSecondStrl = 4336;
// Position of the "LIST" id; the "movi" id stands 8 bytes later (5668 or 9892) and the first chunk
// 12 bytes later.
constexpr uint32_t kMoviListOne = 5660;
constexpr uint32_t kMoviListTwo = 9884;
constexpr uint16_t kWaveMulaw = 7;
constexpr uint16_t kWaveAlaw = 6;
constexpr uint16_t kWaveAac = 0xFF;
constexpr uint32_t kAacHandler = 0xFF;  // anything but 1 reads as AAC
constexpr uint32_t kG711Handler = 1;
// Ends a file before the 32-bit sizes could overflow whatever a caller asks.
constexpr uint64_t kAbsoluteLimit = 0xF0000000ull;

// A zero-filled byte block written at absolute file offsets, so a field that BuildHeader does not
// set reads as 0. The offsets are not checked: each write has to end within the size given to the
// constructor.
class Block {
public:
    explicit Block(size_t size) : m_bytes(size, 0) {}
    void U32(size_t at, uint32_t v) { wire::StoreLe(&m_bytes[at], v); }
    void U16(size_t at, uint16_t v) { wire::StoreLe(&m_bytes[at], v); }
    // Copies four of the five array bytes; the terminating NUL must not reach the next field.
    void Id(size_t at, const char (&s)[5]) { std::memcpy(&m_bytes[at], s, 4); }
    void Bytes(size_t at, const uint8_t* p, size_t n) { std::memcpy(&m_bytes[at], p, n); }
    std::vector<uint8_t>& Data() { return m_bytes; }

private:
    std::vector<uint8_t> m_bytes;
};

// AudioSpecificConfig of AAC-LC for the WAVEFORMATEX extra bytes; empty when
// the rate has no index (the file then plays with the ADTS-less defaults).
std::vector<uint8_t> AacConfig(uint32_t rate, uint32_t channels)
{
    static const uint32_t kRates[] = {96000, 88200, 64000, 48000, 44100, 32000, 24000,
                                      22050, 16000, 12000, 11025, 8000,  7350};
    for (uint32_t i = 0; i < sizeof(kRates) / sizeof(kRates[0]); ++i) {
        if (kRates[i] == rate && channels >= 1 && channels <= 7) {
            // Five bits of object type (2 is AAC-LC), four bits of rate index and four of
            // channels, stored high byte first. 48000 Hz stereo: 0x1000 | 3 << 7 | 2 << 3 =
            // 0x1190, so the bytes are 11 90.
            uint16_t v = uint16_t(2u << 11 | i << 7 | channels << 3);
            return {uint8_t(v >> 8), uint8_t(v)};
        }
    }
    return {};
}

// BuildHeader divides by this value, so it must not be 0.
uint32_t FrameRate(const AviVideoFormat& v) { return v.frameRate ? v.frameRate : 25; }

}  // namespace

// The result of Close is lost here; an owner that has to know whether the recording is complete
// calls Close itself.
AviFileWriter::~AviFileWriter() { Close(); }

std::vector<uint8_t> AviFileWriter::BuildHeader(const AviVideoFormat& video, const AviAudioFormat& audio,
                                                uint32_t moviSize, uint32_t riffSize, uint32_t videoFrames,
                                                uint32_t audioLength, uint32_t maxBytesPerSec,
                                                uint32_t largestChunk)
{
    const bool two = audio.codec != AviAudioCodec::None;
    const uint32_t moviList = two ? kMoviListTwo : kMoviListOne;
    const uint32_t fps = FrameRate(video);
    // The length depends only on whether there is audio: 5660 + 12 = 5672 or 9884 + 12 = 9896
    // bytes. Close relies on this when it writes a second header over the first.
    Block b(moviList + 12);

    b.Id(0, "RIFF");
    b.U32(4, riffSize);
    b.Id(8, "AVI ");
    b.Id(12, "LIST");
    b.U32(16, moviList - 20);  // hdrl ends where the movi list starts
    b.Id(20, "hdrl");

    b.Id(24, "avih");
    b.U32(28, 56);
    // Microseconds per frame in whole numbers: 25 frames per second give 40000, 30 give 33333.
    b.U32(32, 1000000 / fps);
    b.U32(36, maxBytesPerSec);
    b.U32(44, 0x10 | 0x100);  // has index, interleaved
    b.U32(48, videoFrames);
    b.U32(56, two ? 2 : 1);
    b.U32(60, largestChunk + 8);
    b.U32(64, video.width);
    b.U32(68, video.height);

    // Video stream list, padded with JUNK up to the second list (or movi).
    const uint32_t strl1End = two ? kSecondStrl : moviList;
    const char(&handler)[5] = video.codec == AviVideoCodec::Mpeg4 ? "XVID" : "H264";
    b.Id(kFirstStrl, "LIST");
    // A RIFF size leaves out the id and the size field themselves: 4336 - 88 - 8 = 4240 with two
    // streams.
    b.U32(kFirstStrl + 4, strl1End - kFirstStrl - 8);
    b.Id(kFirstStrl + 8, "strl");
    b.Id(100, "strh");
    b.U32(104, 56);
    b.Id(108, "vids");
    b.Id(112, handler);
    b.U32(128, 1);    // scale
    b.U32(132, fps);  // rate
    b.U32(140, videoFrames);
    b.U32(144, largestChunk);
    b.U32(148, 0xFFFFFFFFu);
    b.U16(160, uint16_t(video.width));
    b.U16(162, uint16_t(video.height));
    b.Id(164, "strf");
    b.U32(168, 40);
    b.U32(172, 40);
    b.U32(176, video.width);
    b.U32(180, video.height);
    b.U16(184, 1);
    b.U16(186, 24);
    b.Id(188, handler);
    b.U32(192, video.width * video.height * 3);
    b.Id(212, "JUNK");
    // The padding's data starts at 220, so 4336 - 220 = 4116 bytes reach exactly to the second
    // list.
    b.U32(216, strl1End - 220);

    if (two) {
        const bool g711 = audio.codec != AviAudioCodec::Aac;
        std::vector<uint8_t> asc;
        // A configuration of 1 to 64 bytes is taken from the caller unchanged; an empty or longer
        // one is replaced by one computed from rate and channels, which may be empty too.
        if (!g711) asc = audio.config.empty() || audio.config.size() > 64 ? AacConfig(audio.sampleRate, audio.channels)
                                                                          : audio.config;
        // G.711 is described as 8000 Hz mono whatever the caller's rate and channels say.
        const uint32_t channels = g711 ? 1 : audio.channels;
        const uint32_t rate = g711 ? 8000 : audio.sampleRate;
        const uint32_t strf = uint32_t(18 + asc.size());
        const uint32_t s = kSecondStrl;
        b.Id(s, "LIST");
        b.U32(s + 4, moviList - s - 8);
        b.Id(s + 8, "strl");
        b.Id(s + 12, "strh");
        b.U32(s + 16, 56);
        b.Id(s + 20, "auds");
        b.U32(s + 24, g711 ? kG711Handler : kAacHandler);  // 4360
        // Rate divided by scale gives units per second. An AAC chunk stands for 1024 samples, so
        // 48000 / 1024 = 46.875 chunks a second, and audioLength has to count chunks; for G.711
        // one unit is one byte.
        b.U32(s + 40, g711 ? 1 : 1024);                    // scale
        b.U32(s + 44, rate);                               // rate
        b.U32(s + 52, audioLength);
        b.U32(s + 56, largestChunk);
        b.U32(s + 60, 0xFFFFFFFFu);
        b.U32(s + 64, g711 ? 1 : 0);  // sample size; 0: one AAC frame per chunk
        const uint32_t f = s + 76;    // 4412
        b.Id(f, "strf");
        b.U32(f + 4, strf);
        b.U16(f + 8, !g711 ? kWaveAac : audio.codec == AviAudioCodec::G711Alaw ? kWaveAlaw : kWaveMulaw);
        b.U16(f + 10, uint16_t(channels));                           // 4422
        b.U32(f + 12, rate);                                         // 4424
        b.U32(f + 16, g711 ? 8000 : rate * channels * 2 / 8);        // bytes per second, a guess for AAC
        b.U16(f + 20, g711 ? 1 : 1024);                              // block align
        b.U16(f + 22, g711 ? 8 : 16);                                // bits
        b.U16(f + 24, uint16_t(asc.size()));
        if (!asc.empty()) b.Bytes(f + 26, asc.data(), asc.size());
        // The next chunk has to start at an even position. A two-byte configuration makes strf 20
        // and puts the padding at 4412 + 8 + 20 = 4440; a five-byte one makes it 23, and one more
        // byte is skipped.
        const uint32_t junk = f + 8 + strf + (strf & 1);
        b.Id(junk, "JUNK");
        b.U32(junk + 4, moviList - junk - 8);
    }

    b.Id(moviList, "LIST");
    b.U32(moviList + 4, moviSize);
    b.Id(moviList + 8, "movi");
    // Data() returns a reference, so without the move the whole block would be copied.
    return std::move(b.Data());
}

bool AviFileWriter::Open(const std::string& path, const AviVideoFormat& video, const AviAudioFormat& audio)
{
    // A recording still open is finished first, while its path, formats and index are still in the
    // members reset below.
    Close();
    m_video = video;
    m_video.frameRate = FrameRate(video);
    m_audio = audio;
    m_index.clear();
    m_videoFrames = m_audioChunks = 0;
    m_firstVideoMs = m_lastVideoMs = -1;
    m_audioBytes = m_videoBytes = 0;
    m_largestChunk = 0;
    m_failed = false;
    m_salvagedChunks = 0;
    m_error = 0;
    m_path = path;

    // "x": never overwrite another recording that has the same name.
    m_file = std::fopen(path.c_str(), "wbx");
    if (!m_file) {
        // The fallback keeps Error() from reporting 0 after a failed open.
        m_error = errno ? errno : EIO;
        return false;
    }
    std::setvbuf(m_file, nullptr, _IOFBF, 256 * 1024);

    // Sizes stay at their "empty" values until Close; a file cut off before
    // then is recovered by walking its chunks.
    const std::vector<uint8_t> head = BuildHeader(m_video, m_audio, 4, 0, 0, 0, video.bitRate / 8, 0);
    // Index offsets count from the "movi" id, the last four bytes of the block. In a one-stream
    // file m_moviPos is 5668 and m_end 5672, so the first chunk gets offset 4.
    m_moviPos = uint32_t(head.size() - 4);
    m_end = head.size();
    if (std::fwrite(head.data(), 1, head.size(), m_file) != head.size()) {
        Abandon();
        return false;
    }
    return true;
}

// The index costs 8 bytes of header and 16 bytes per chunk, which is why the file grows at Close.
uint64_t AviFileWriter::ClosedSize() const { return m_end + 8 + 16ull * m_index.size(); }

uint64_t AviFileWriter::ClosedSizeWith(size_t chunkSize) const
{
    // Adds the chunk header, the data, the pad byte and one more index entry: a chunk of 1001
    // bytes adds 8 + 1001 + 1 + 16 = 1026.
    return ClosedSize() + 8 + chunkSize + (chunkSize & 1) + 16;
}

bool AviFileWriter::WriteVideo(const uint8_t* data, size_t size, bool key, int64_t timeMs)
{
    // The counters and times below change only for a chunk that was accepted, so a refused frame
    // does not shift the measured rate.
    if (!WriteChunk(kVideoChunk, data, size, key ? kAviKeyFlag : 0)) return false;
    if (timeMs >= 0) {
        if (m_firstVideoMs < 0) m_firstVideoMs = timeMs;
        m_lastVideoMs = timeMs;
    }
    ++m_videoFrames;
    m_videoBytes += size;
    return true;
}

uint32_t AviFileWriter::WrittenFrameRate() const
{
    const uint32_t announced = m_video.frameRate;
    const int64_t span = m_lastVideoMs - m_firstVideoMs;
    if (m_firstVideoMs < 0 || span < 2000 || m_videoFrames < 2) return announced;
    // n frames span n - 1 intervals: 101 frames over 5000 ms are 20 per second. Against an
    // announced 25 the difference of 5, times 10, exceeds 25, so 20 is written; a measured 24
    // would leave 25 in place.
    const double measured = double(m_videoFrames - 1) * 1000.0 / double(span);
    if (std::abs(measured - double(announced)) * 10 <= double(announced)) return announced;
    // Rounding may give 0 for a very slow stream; the lower bound keeps the divisions by this rate
    // valid.
    return uint32_t(std::clamp<long>(std::lround(measured), 1, 1000));
}

bool AviFileWriter::WriteAudio(const uint8_t* data, size_t size)
{
    if (!HasAudio()) return false;
    if (!WriteChunk(kAudioChunk, data, size, kAviKeyFlag)) return false;
    ++m_audioChunks;
    m_audioBytes += size;
    return true;
}

bool AviFileWriter::WriteChunk(uint32_t id, const uint8_t* data, size_t size, uint32_t flags)
{
    // After one failed write further chunks are refused, because a torn chunk may lie behind m_end
    // and nothing may follow it.
    if (!m_file || m_failed || size == 0 || size > kAviMaxChunkBytes) return false;
    // The limit includes the index still to come. Hitting it does not set m_failed, so Close can
    // still finish the file normally.
    if (ClosedSizeWith(size) > kAbsoluteLimit) return false;
    uint8_t head[8];
    for (int i = 0; i < 4; ++i) {
        head[i] = uint8_t(id >> (8 * i));
        head[4 + i] = uint8_t(uint32_t(size) >> (8 * i));
    }
    static const uint8_t pad = 0;
    // The pad byte keeps the following chunk at an even position; the size field does not count
    // it.
    if (std::fwrite(head, 1, 8, m_file) != 8 || std::fwrite(data, 1, size, m_file) != size ||
        ((size & 1) && std::fwrite(&pad, 1, 1, m_file) != 1)) {
        m_failed = true;
        m_error = errno ? errno : EIO;
        return false;
    }
    // The entry is added after the whole chunk was taken and before m_end moves, so the offset
    // names the chunk's header. The limit above keeps it within 32 bits.
    m_index.push_back({id, flags, uint32_t(m_end - m_moviPos), uint32_t(size)});
    m_end += 8 + size + (size & 1);
    if (size > m_largestChunk) m_largestChunk = uint32_t(size);
    return true;
}

bool AviFileWriter::Close()
{
    if (!m_file) return true;
    bool ok = !m_failed;
    if (ok) {
        // The stream still stands at m_end, right behind the last chunk, where the index belongs.
        const std::vector<uint8_t> idx = BuildIndex(m_index.size());
        ok = std::fwrite(idx.data(), 1, idx.size(), m_file) == idx.size();
        const std::vector<uint8_t> head = FinalHeader(m_index.size(), m_end + idx.size());
        // The header is replaced last, so its final sizes are written only after the index was
        // accepted.
        ok = ok && std::fseek(m_file, 0, SEEK_SET) == 0 &&
             std::fwrite(head.data(), 1, head.size(), m_file) == head.size() && std::fflush(m_file) == 0;
    }
    if (ok) {
        ok = std::fclose(m_file) == 0;
        m_file = nullptr;
    }
    if (!ok) {
        if (m_error == 0) m_error = errno ? errno : EIO;
        // The disk refused part of the file (full, or gone read-only): what
        // reached it is finished in place, so it still plays.
        std::fclose(m_file);
        m_file = nullptr;
        m_salvagedChunks = Salvage();
    }
    // The entries have to live until here, because Salvage builds its index and header from them.
    m_index.clear();
    m_index.shrink_to_fit();
    return ok;
}

// Serializes the first count entries as id, flags, offset and size, little-endian. Three entries
// give 8 + 48 = 56 bytes with 48 in the size field. A salvage passes a count smaller than the
// list.
std::vector<uint8_t> AviFileWriter::BuildIndex(size_t count) const
{
    std::vector<uint8_t> idx(8 + 16 * count);
    std::memcpy(idx.data(), "idx1", 4);
    const uint32_t idxSize = uint32_t(16 * count);
    for (int i = 0; i < 4; ++i) idx[4 + i] = uint8_t(idxSize >> (8 * i));
    size_t at = 8;
    for (size_t n = 0; n < count; ++n) {
        const IndexEntry& e = m_index[n];
        const uint32_t v[4] = {e.id, e.flags, e.offset, e.size};
        for (uint32_t x : v)
            for (int i = 0; i < 4; ++i) idx[at++] = uint8_t(x >> (8 * i));
    }
    return idx;
}

std::vector<uint8_t> AviFileWriter::FinalHeader(size_t count, uint64_t fileSize)
{
    // The totals of the first count chunks: all of them, or what a salvage keeps.
    uint32_t videoFrames = 0, largest = 0, audioChunks = 0;
    uint64_t videoBytes = 0, audioBytes = 0;
    for (size_t n = 0; n < count; ++n) {
        const IndexEntry& e = m_index[n];
        largest = std::max(largest, e.size);
        if (e.id == kVideoChunk) {
            ++videoFrames;
            videoBytes += e.size;
        } else {
            ++audioChunks;
            audioBytes += e.size;
        }
    }
    // Stored back so that BuildHeader uses it. A second call during a salvage gets the same rate,
    // since the frame times and the frame count have not changed.
    m_video.frameRate = WrittenFrameRate();
    const double seconds = double(videoFrames) / m_video.frameRate;
    uint32_t maxBytesPerSec = m_video.bitRate / 8;
    // With no announced bit rate the average over the playing time stands in; without video there
    // is no time to divide by, and the field stays 0.
    if (maxBytesPerSec == 0 && seconds > 0) maxBytesPerSec = uint32_t(double(videoBytes + audioBytes) / seconds);
    const uint32_t audioLength = m_audio.codec == AviAudioCodec::Aac ? audioChunks : uint32_t(audioBytes);
    // The movi list ends behind the last kept chunk and its pad byte; with no chunks it holds just
    // its four-byte id.
    const uint64_t moviEnd = count ? m_moviPos + m_index[count - 1].offset + 8 + m_index[count - 1].size +
                                         (m_index[count - 1].size & 1)
                                   : m_moviPos + 4;
    return BuildHeader(m_video, m_audio, uint32_t(moviEnd - m_moviPos), uint32_t(fileSize - 8), videoFrames,
                       audioLength, maxBytesPerSec, largest);
}

// Returns how many chunks the finished file holds, 0 when it could not be finished. It works on a
// plain descriptor with explicit positions, so no buffered data can arrive later.
size_t AviFileWriter::Salvage()
{
    const int fd = ::open(m_path.c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0) return 0;
    struct stat st {};
    const uint64_t onDisk = ::fstat(fd, &st) == 0 ? uint64_t(st.st_size) : 0;
    // End of the first count chunks, pad byte included. It grows with count, so the loops below
    // can search downwards.
    auto chunkEnd = [this](size_t count) -> uint64_t {
        if (count == 0) return m_moviPos + 4;
        const IndexEntry& e = m_index[count - 1];
        return m_moviPos + uint64_t(e.offset) + 8 + e.size + (e.size & 1);
    };
    // The chunks wholly on disk; the index goes right after the last of them.
    size_t count = m_index.size();
    while (count > 0 && chunkEnd(count) > onDisk) --count;
    size_t written = 0;
    while (count > 0) {
        const uint64_t end = chunkEnd(count);
        const std::vector<uint8_t> idx = BuildIndex(count);
        // The index overwrites whatever followed the last kept chunk, and the truncation drops the
        // rest.
        if (::pwrite(fd, idx.data(), idx.size(), off_t(end)) == ssize_t(idx.size()) &&
            ::ftruncate(fd, off_t(end + idx.size())) == 0) {
            written = count;
            break;
        }
        // No room for this index: keep fewer chunks, so that the index is
        // written over bytes the file holds already.
        size_t fit = count - 1;
        while (fit > 0 && chunkEnd(fit) + 8 + 16 * fit > onDisk) --fit;
        // Count falls by at least one per pass, so the loop ends. With ten chunks of 1000 bytes on
        // disk (15752 bytes, one stream) the index finds no new room; nine chunks end at 14744,
        // and their index of 152 bytes ends at 14896, within the file.
        count = fit;
    }
    bool ok = written > 0;
    if (ok) {
        // The header block is rewritten where it stands: no new space needed.
        const std::vector<uint8_t> head = FinalHeader(written, chunkEnd(written) + 8 + 16 * written);
        ok = ::pwrite(fd, head.data(), head.size(), 0) == ssize_t(head.size());
        // The sync runs even when the header write failed; both have to succeed.
        ok = ::fsync(fd) == 0 && ok;
    }
    ::close(fd);
    if (!ok) {
        // Not one frame could be kept: no empty file is left behind.
        std::remove(m_path.c_str());
        return 0;
    }
    return written;
}

// Used by Open when the header cannot be written. Open creates files exclusively, so the path
// removed here is the one it has just made.
void AviFileWriter::Abandon()
{
    std::fclose(m_file);
    m_file = nullptr;
    std::remove(m_path.c_str());
}

}  // namespace recorder
