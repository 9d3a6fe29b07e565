// The record files open for writing in this process, across every recorder.
// The space recycler asks before it deletes, so a file being written is
// never removed under its writer.
#pragma once

#include <string>
#include <vector>

namespace recorder {

std::vector<std::string> OpenRecordFiles();
bool IsRecordFileOpen(const std::string& path);

// Used by the recorder's writer thread.
void RegisterOpenRecordFile(const std::string& path);
void UnregisterOpenRecordFile(const std::string& path);

}  // namespace recorder
