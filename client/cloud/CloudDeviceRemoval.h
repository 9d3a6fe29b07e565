// Removal of a cloud device with everything that used it: panes, record
// files, stream objects, the device-control channel, the maintenance list,
// the e-map, the TV wall and the report to the platform parent.
#pragma once

class CloudDeviceHost;

// Removes every record of g_lstDevInfo with this DevId (a recorder's channels
// share it). The device file is not saved here.
void DeleteCloudDevice(const char* devId, CloudDeviceHost& host);
