// Where snapshots and manual recordings of the panes go: the logged-in user's
// save path, or the program folder's "Picture" and "Video" folders, with the
// device's name as one cleaned folder or file-name part. Paths are UTF-8.
#pragma once

#include <ctime>
#include <string>

#include "app/ConfigRecords.h"

// A device name (GBK) as one file or folder name: separators, control
// characters and the names "." and ".." cannot reach the path.
std::string CleanPathComponent(const char* gbkName);

// The save path of the storage settings (the logged-in user's), or the
// program folder followed by kind ("Picture" or "Video"); ends with '/'.
std::string ToolBaseFolder(const char* kind);

// The prefix a pane's snapshot of the channel is written under: base folder
// + the channel's file name (ChannelFileName; the render adds the time and
// the extension).
std::string SnapshotPrefix(const DEV_INFO& channel);

// A manual recording's folder: base folder + the channel's file name +
// "YYYYMMDD" of day, each followed by '/'.
std::string ManualRecordFolder(const DEV_INFO& channel, const std::tm& day);
