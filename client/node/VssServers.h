// The platform servers this node is the parent of: their kept device lists
// and the channel states they report. UI thread (g_lstVssInfo is changed
// there only).
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "app/ConfigRecords.h"

// An item of a server's list that is not kept: a node entry (a server of
// the child's) without an address or index; a device without an address or
// node, this
// node's own device coming back, a device another server reports already,
// or (for a server inside the local network) one of this node's own devices
// by address.
bool IsSkippedVssItem(const VSS_DEV_ITEM& item, const VSS_INFO& server, bool inner, const char* localMac);

// Makes the server's new kept list from a device list answer. Items still
// present keep their state and receiver; each one gone that had a receiver
// is handed to stopWatch first. True when it was the server's first list.
bool ApplyVssDeviceList(VSS_INFO& server, const VSS_DEV_ITEM* items, int count, bool inner,
                        const char* localMac, const std::function<void(VSS_KEPT_ITEM&)>& stopWatch);

// A fingerprint of what the server's kept list shows this node's parents:
// its items in order, without their states (those travel as reports). Two
// lists with the same fingerprint list the same devices.
std::uint64_t VssListingDigest(const VSS_INFO& server);

// True when the item (of a device with the report's node and address) is
// the one a report of that channel means: a recorder's or a video server's
// channel by its number (KeptItemChannel), any other device whatever the
// channel.
bool IsItemOfChannel(const VSS_KEPT_ITEM& item, int channel);

// The first kept item of any server with this node, address and channel.
VSS_KEPT_ITEM* FindKeptChannel(const char* nodeMac, const char* address, int channel);

// A server's channel state report (0 off line, 1 on line, 2 recording
// started, 3 stopped) applied to its item; true when the item was shown and
// its pane must stop.
bool ApplyVssState(VSS_KEPT_ITEM& item, int report);

// The state reports a server's items give this node's own parents, per item
// that stands for a channel: report(key, channel, item). A lost server's
// items are reported off line; a returned server's items as its list says.
void ForEachVssChannel(const VSS_INFO& server,
                       const std::function<void(const char*, int, const VSS_DEV_ITEM&)>& report);
void ForEachVssOffline(const VSS_INFO& server, const std::function<void(const char*, int)>& report);
// The reports (1 on line, then 2 recording) that tell a parent an item's
// kept state; none for an item off line.
std::vector<int> VssStateReports(const VSS_DEV_ITEM& item);

// The server of a login handle; null when it is not kept.
VSS_INFO* FindVssByHandle(std::uintptr_t handle);
