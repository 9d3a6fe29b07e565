// The record folder tree on a storage path:
//   <storage path>/Record/<device folder>/Local/<Schedule|Motion|IO>/<year>/<month>/<day>/
// Every level is fixed: the scheduler writes it, the recycler and the record
// search read it.
#pragma once

#include <string>

struct DEV_INFO;

namespace rec {

// "Schedule", "Motion", "IO" for StartType 0, 1, 2; nullptr otherwise.
const char* RecordTypeName(int startType);
// The channel's device folder: DevName, or DevId-DevName for a recorder
// channel, made one plain path component (no '/', never "." or "..").
std::string DeviceFolderName(const DEV_INFO& dev);
std::string DeviceFolderName(const char* devId, const char* devName, int devType);
// The day folder text, ending in '/'.
std::string DayFolder(const std::string& storagePath, const std::string& deviceFolder, const char* recordType,
                      int year, int month, int day);

// Creates the folder and every missing parent; true when it exists
// afterwards (an existing folder, or one another writer made meanwhile,
// counts as success).
bool CreateFolderTree(const std::string& folder);

}  // namespace rec
