// The names the operator reads for a device or a channel: always the
// device's current name, never its id. Files and keys keep the id
// (app/ChannelFileName.h); a label is made here, from the current records,
// and nowhere else.
//
// Look-ups without the configuration lock: the UI thread, or a caller that
// holds it (app/DeviceRegistry.h).
#pragma once

#include <string>
#include <string_view>

#include "app/ConfigRecords.h"

// The device's current name: for any record of a recorder, the recorder's
// own record's DevName (its id while that record is missing); else DevName.
std::string DeviceNameOf(const DEV_INFO& d);

// What a row, a field or a monitor shows for a record (GBK): a recorder's
// channel, whose own name every recorder shares ("Channel-2"), is
// "<recorder's name>-<channel's name>"; any other record its DevName.
std::string DeviceLabel(const DEV_INFO& d);

// The label of the current record whose file name (ChannelFileName) is
// fileName, as an alarm log line names its channel; fileName as it stands
// when no current record has it (a device removed, or renamed since).
std::string DeviceLabelOfFileName(std::string_view fileName);
