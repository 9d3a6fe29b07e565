// Writer of the record files: one AVI file in the fixed layout that the
// client's own record reader reads at fixed offsets, in standard RIFF so that
// any other AVI reader plays it as well.
//
// Layout (offsets from the start of the file):
//   0     RIFF header, hdrl list, avih (streams at 56, width/height at 64/68,
//         maximum bytes per second at 36)
//   88    first strl: strh handler at 112, rate at 132 (scale 1), strf, JUNK
//   4336  second strl (two-stream files): strh handler at 4360 (1 = G.711),
//         WAVEFORMATEX tag at 4420 (7 mu-law, 6 A-law, 0xFF AAC followed by
//         its AudioSpecificConfig), channels at 4422, sample rate at 4424, JUNK
//   5660 / 9884  movi LIST; its size at 5664 / 9888, "movi" at 5668 / 9892,
//         the first chunk at 5672 / 9896 (one / two streams)
//   movi end  "idx1": key frames flagged exactly 16, offsets from "movi"
// Chunks are "00dc" (video) and "01wb" (audio); an odd chunk is followed by
// its pad byte, counted in the movi size but not in the chunk size.
//
// The writer is not thread-safe; the recorder drives it from its writer thread.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "components/blocks/MediaCodecs.h"

namespace recorder {

using AviVideoCodec = media::VideoCodec;
using AviAudioCodec = media::AudioCodec;

struct AviVideoFormat {
    AviVideoCodec codec = AviVideoCodec::H264;
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t frameRate = 25;  // whole frames per second, scale 1; 0 is taken as 25
    uint32_t bitRate = 0;     // bits per second, 0 when unknown
};

struct AviAudioFormat {
    AviAudioCodec codec = AviAudioCodec::None;
    uint32_t sampleRate = 0;
    uint32_t channels = 0;
    // AAC only: the stream's AudioSpecificConfig; when empty, AAC-LC at the
    // given rate and channels is written.
    std::vector<uint8_t> config;
};

// One limit for both sides: the pull path reads frames of up to 1 MiB, the
// writer stores nothing larger and the reader reads everything up to it.
inline constexpr uint32_t kAviMaxChunkBytes = 1048576;

// Fixed positions of the layout, shared by the writer's tests.
inline constexpr uint32_t kAviMoviOneStream = 5668;   // "movi" fourcc, one stream
inline constexpr uint32_t kAviMoviTwoStreams = 9892;  // "movi" fourcc, two streams
inline constexpr uint32_t kAviKeyFlag = 16;

class AviFileWriter {
public:
    AviFileWriter() = default;
    ~AviFileWriter();
    AviFileWriter(const AviFileWriter&) = delete;
    AviFileWriter& operator=(const AviFileWriter&) = delete;

    // Creates the file (never overwrites one that exists) and writes the
    // header. Audio codec None gives a one-stream file.
    bool Open(const std::string& path, const AviVideoFormat& video, const AviAudioFormat& audio);

    // Appends one chunk. False on a write error, on a chunk above
    // kAviMaxChunkBytes, an empty chunk or audio in a one-stream file.
    // timeMs: the frame's monotonic time, when known (-1 otherwise); see
    // WrittenFrameRate.
    bool WriteVideo(const uint8_t* data, size_t size, bool key, int64_t timeMs = -1);
    bool WriteAudio(const uint8_t* data, size_t size);

    // Writes the index, completes the header and closes. True when all of
    // the file reached the disk. Safe when nothing is open. When the disk
    // refused part of it (full, read-only), the chunks that reached it are
    // kept and finished with their index and lengths, so the file plays
    // (SalvagedChunks tells how many; a file that kept none is removed),
    // and the result is false.
    bool Close();
    size_t SalvagedChunks() const { return m_salvagedChunks; }
    // The errno of the first failure since Open (0 none).
    int Error() const { return m_error; }

    bool IsOpen() const { return m_file != nullptr; }
    bool HasAudio() const { return m_audio.codec != AviAudioCodec::None; }
    const std::string& Path() const { return m_path; }
    uint32_t VideoFrames() const { return m_videoFrames; }
    // The frame rate the header gets at Close: the announced one, unless the
    // frames' own times over at least two seconds show a rate more than a
    // tenth away from it (a camera that delivers fewer pictures than it
    // announces); the file then plays for as long as it was recorded.
    uint32_t WrittenFrameRate() const;
    uint32_t AudioChunks() const { return m_audioChunks; }

    // Size the file would have if it were closed now, and with one more
    // chunk of the given size.
    uint64_t ClosedSize() const;
    uint64_t ClosedSizeWith(size_t chunkSize) const;

    // Builds the header block (5672 or 9896 bytes) for the given sizes; the
    // writer uses it at open and at close.
    static std::vector<uint8_t> BuildHeader(const AviVideoFormat& video, const AviAudioFormat& audio,
                                            uint32_t moviSize, uint32_t riffSize, uint32_t videoFrames,
                                            uint32_t audioLength, uint32_t maxBytesPerSec,
                                            uint32_t largestChunk);

private:
    struct IndexEntry {
        uint32_t id;
        uint32_t flags;
        uint32_t offset;
        uint32_t size;
    };

    bool WriteChunk(uint32_t id, const uint8_t* data, size_t size, uint32_t flags);
    void Abandon();
    std::vector<uint8_t> BuildIndex(size_t count) const;
    std::vector<uint8_t> FinalHeader(size_t count, uint64_t fileSize);
    size_t Salvage();

    std::FILE* m_file = nullptr;
    std::string m_path;
    AviVideoFormat m_video;
    AviAudioFormat m_audio;
    std::vector<IndexEntry> m_index;
    uint32_t m_moviPos = 0;   // position of the "movi" fourcc
    uint64_t m_end = 0;       // current end of the movi data
    uint32_t m_videoFrames = 0;
    int64_t m_firstVideoMs = -1;
    int64_t m_lastVideoMs = -1;
    uint32_t m_audioChunks = 0;
    uint64_t m_audioBytes = 0;
    uint64_t m_videoBytes = 0;
    uint32_t m_largestChunk = 0;
    bool m_failed = false;
    size_t m_salvagedChunks = 0;
    int m_error = 0;
};

}  // namespace recorder
