/*
 * Keeps one process-wide list of paths behind one mutex; each function holds the lock for its
 * whole body, and OpenRecordFiles returns a copy, so its answer may be outdated once the lock is
 * released.
 */
#include "components/recorder/RecordFileRegistry.h"

#include <algorithm>
#include <mutex>

namespace recorder {
namespace {

std::mutex& Mutex()
{
    static std::mutex m;
    return m;
}

std::vector<std::string>& Files()
{
    static std::vector<std::string> files;
    return files;
}

}  // namespace

std::vector<std::string> OpenRecordFiles()
{
    std::lock_guard<std::mutex> lock(Mutex());
    return Files();
}

bool IsRecordFileOpen(const std::string& path)
{
    std::lock_guard<std::mutex> lock(Mutex());
    return std::find(Files().begin(), Files().end(), path) != Files().end();
}

void RegisterOpenRecordFile(const std::string& path)
{
    std::lock_guard<std::mutex> lock(Mutex());
    Files().push_back(path);
}

void UnregisterOpenRecordFile(const std::string& path)
{
    std::lock_guard<std::mutex> lock(Mutex());
    auto it = std::find(Files().begin(), Files().end(), path);
    // Removes one entry at most: a path registered twice stays listed until its second unregister.
    if (it != Files().end()) Files().erase(it);
}

}  // namespace recorder
