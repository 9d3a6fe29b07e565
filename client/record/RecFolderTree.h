// The record folder tree on a storage path:
//   <storage path>/Record/<device folder>/Local/<Schedule|Motion|IO>/<year>/<month>/<day>/
// Every level is fixed: the scheduler writes it, the recycler and the record
// search read it.
#pragma once

#include <string>

struct DEV_INFO;

namespace rec {

// Record texts (storage paths, device names) are GBK; what goes to the file
// system is UTF-8.
std::string FsPath(const std::string& gbk);
std::string GbkFromFsPath(const std::string& utf8);

// "Schedule", "Motion", "IO" for StartType 0, 1, 2; nullptr otherwise.
const char* RecordTypeName(int startType);
// The channel's device folder (UTF-8): DevName, or DevId-DevName for a
// recorder channel, made one plain path component (no '/', never "." or "..").
std::string DeviceFolderName(const DEV_INFO& dev);
std::string DeviceFolderName(const char* devId, const char* devName, int devType);
// The day folder text, ending in '/' (all parts UTF-8).
std::string DayFolder(const std::string& storagePath, const std::string& deviceFolder, const char* recordType,
                      int year, int month, int day);

// Creates the folder and every missing parent; true when it exists
// afterwards (an existing folder, or one another writer made meanwhile,
// counts as success).
bool CreateFolderTree(const std::string& folder);

}  // namespace rec
