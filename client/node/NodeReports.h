// What this node tells its parent nodes of its own devices: a channel's
// state, and that its device list changed (the hosts of the device status
// events, the cloud and the LAN search call them without the node library's
// header).
#pragma once

// A channel's state (key "MAC:address"), to every logged-in parent.
void VxReportDeviceState(const char* key, int channel, int state);
// The parents ask for this node's device list again.
void VxNotifyUpdateDeviceList();
