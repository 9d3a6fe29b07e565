// The name a channel's files and folders carry: the record tree's device
// folder, a pane's manual recordings and snapshots, the alarm log's file and
// lines. It carries the recorder's id, which stays across renames; what the
// operator reads is the device's current name (app/DeviceLabel.h).
#pragma once

#include <string>

#include "app/ConfigRecords.h"

// The channel's name as it stands in file and folder names (GBK, not yet
// cleaned for a path): a recorder's channel, whose display name every
// recorder shares ("Channel-1"), is "DevId-DevName"; any other device its
// DevName.
std::string ChannelFileName(const char* devId, const char* devName, int devType);
std::string ChannelFileName(const DEV_INFO& d);
