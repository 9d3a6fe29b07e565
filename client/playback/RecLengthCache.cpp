/*
 * Serves a file's length from a map keyed by path and opens the file only when its size or
 * modification time differs from the kept entry. One mutex guards the map and the read counter.
 */
#include "playback/RecLengthCache.h"

#include <sys/stat.h>

#include "components/recorder/AviRecordReader.h"

namespace pb {

int RecLengthCache::Seconds(const std::string& path)
{
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
        return 0;
    const std::int64_t size = st.st_size;
    const std::int64_t mtimeNs = std::int64_t(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        auto it = entries_.find(path);
        if (it != entries_.end() && it->second.size == size && it->second.mtimeNs == mtimeNs)
            return it->second.seconds;
    }
    // Read without the lock, so a slow file holds up no other thread. Two threads that miss on one
    // path both read it, and the later store stays.
    int seconds = 0;
    {
        AviRecordReader reader;
        if (reader.Open(path.c_str()) == 1)
            seconds = reader.GetSeconds();
        reader.Close();
    }
    std::lock_guard<std::mutex> lock(mutex_);
    ++reads_;
    // Size and time were taken before the read, so a file that grew meanwhile misses next time. A
    // failed open is kept too, as 0.
    entries_[path] = Entry{size, mtimeNs, seconds};
    return seconds;
}

int RecLengthCache::Reads() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return reads_;
}

void RecLengthCache::Clear()
{
    std::lock_guard<std::mutex> lock(mutex_);
    entries_.clear();
    reads_ = 0;
}

RecLengthCache& SharedLengthCache()
{
    static RecLengthCache cache;
    return cache;
}

}  // namespace pb
