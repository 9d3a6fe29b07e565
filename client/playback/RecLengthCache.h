// Lengths of record files in whole seconds, read with the record reader and
// kept by path, size and modification time, so that a second search of the
// same day opens no file again while a file that still grows is read anew.
// Any thread.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <unordered_map>

namespace pb {

class RecLengthCache {
public:
    // The file's length in seconds; 0 when it cannot be opened.
    int Seconds(const std::string& path);
    // Reads done by the record reader (cache misses), for tests.
    int Reads() const;
    void Clear();

private:
    struct Entry {
        std::int64_t size = -1;
        std::int64_t mtimeNs = 0;
        int seconds = 0;
    };
    mutable std::mutex mutex_;
    std::unordered_map<std::string, Entry> entries_;
    int reads_ = 0;
};

// The cache the page and its searches share.
RecLengthCache& SharedLengthCache();

}  // namespace pb
