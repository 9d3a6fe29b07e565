// Reads back one record file written by the recorder: learns the streams from
// the file's fixed header layout, builds a table of one key-frame position per
// second from the "idx1" index (or, when the recording was cut off before its
// index was written, from a walk over the chunks), and hands out the chunks
// one at a time. One reader belongs to one thread; there is no locking.
//
// Positions are 32-bit: record files stay below 4 GiB.
#pragma once

#include <cstdint>
#include <cstdio>
#include <vector>

class AviRecordReader {
public:
    static constexpr uint8_t kKindVideoAudio = 17;
    static constexpr uint8_t kKindVideoOnly = 16;
    static constexpr int kVideoParamSize = 536;
    static constexpr int kAudioParamSize = 276;
    // One limit with the writer and the pull path: frames of up to 1 MiB.
    static constexpr uint32_t kMaxChunkBytes = 1048576;

    AviRecordReader() = default;
    ~AviRecordReader();
    AviRecordReader(const AviRecordReader&) = delete;
    AviRecordReader& operator=(const AviRecordReader&) = delete;

    // 1 opened and indexed; 0 failed (the caller then calls Close). A reader
    // opened again reuses the memory of its tables; Close frees it.
    int Open(const char* path);
    // 0; fills a 536-byte video and a 276-byte audio parameter block.
    int GetStreamInfo(uint8_t* kind, void* videoParam, void* audioParam) const;
    // Key-frame table entries in use: seconds, at least 1.
    int GetSeconds() const { return m_seconds; }
    // 0 moved; -1 no file or second out of range; -2 no table.
    int SeekSecond(int second);
    // 0 moved; -1 no file; -2 at the movi end; -3 no table; -4 no later key.
    int SeekNextKeyFrame();
    // Chunk data size; 0 short read or a chunk of another id; -1 no file;
    // -2 at the movi end; -3 chunk larger than the limit or the buffer.
    int ReadFrame(uint8_t* buffer, int capacity, int* isVideo, int* isKey);
    double GetProgress() const;
    int Close();

    // Operations without a caller in the client, kept with the reader.
    static bool IsH264KeyNal(const uint8_t* data, uint32_t size);  // NAL types 5..8
    uint32_t GetVideoCount() const { return m_videoCount; }
    uint32_t GetAudioCount() const { return m_audioCount; }
    int SeekToEnd();
    int SeekToDataStart();
    // Index of the first table entry at or after the current position,
    // stepping back over equal entries; -1 when none.
    int GetKeyIndex() const;
    // 0 moved to the last table entry below the current position; -1 no
    // file, -3 no table, -4 none.
    int SeekPrevKeyFrame();
    // 0 moved to the table entry of that index; -1 no file or index out of
    // range, -3 no table.
    int SeekKeyIndex(int index);

    // Video frame number (0 = the file's first picture) of the key frame
    // the table entry of that index points at; -1 when out of range. The
    // player times its pictures by it after a seek.
    int64_t KeyFrameNumber(int index) const;

    // True when Open had to rebuild the index by walking the chunks.
    bool IndexRebuilt() const { return m_indexRebuilt; }

private:
    struct IndexEntry {
        uint32_t id;
        uint32_t flags;
        uint32_t offset;
        uint32_t size;
    };

    // Closes the file; the tables keep their memory for the next open.
    void CloseFile();
    bool ReadIndex();
    bool RebuildIndex(uint64_t fileSize);
    bool IsKey(const uint8_t* data, uint32_t size) const;
    bool IsMpeg4() const;
    bool SeekTo(uint32_t pos);
    bool ReadAt(uint64_t pos, void* out, size_t size);
    void FailOpen();

    // Video description.
    char m_videoCodec[32] = {};
    uint32_t m_width = 0;
    uint32_t m_height = 0;
    uint32_t m_frameRate = 0;
    uint32_t m_bitRate = 0;
    uint8_t m_codecData[256] = {};
    int m_codecDataLen = 0;

    std::vector<char> m_name;
    std::FILE* m_file = nullptr;
    uint32_t m_dataStart = 0;
    uint32_t m_curPos = 0;
    uint32_t m_moviEnd = 0;
    uint32_t m_base = 0;
    std::vector<IndexEntry> m_index;
    uint8_t m_kind = 0;

    // Audio description.
    char m_audioCodec[32] = {};
    uint32_t m_sampleRate = 0;
    uint32_t m_bits = 0;
    uint32_t m_channels = 0;
    uint32_t m_fourth = 0;
    uint32_t m_fifth = 0;

    uint32_t m_videoCount = 0;
    uint32_t m_audioCount = 0;
    std::vector<uint32_t> m_keyTable;
    std::vector<uint32_t> m_keyFrameNo;  // parallel to m_keyTable
    int m_seconds = 0;
    uint32_t m_progressStart = 0;
    uint32_t m_progressEnd = 0;

    bool m_padPending = false;  // the last chunk read had an odd size
    bool m_indexRebuilt = false;
};
