// An address notice of the cloud's alarm server: the device moves to its new
// address in place. Its records stay where they are (tree item, schemes, map
// placements, TV wall); only the connection follows.
#pragma once

#include <string>

class CloudDeviceHost;

// Gives every record of g_lstDevInfo with this DevId (a recorder's channels
// share it) the new address and ports, and asks the host to move what uses
// them. A record the off-line handling had moved to the relay while the
// device control reached it directly is reached directly again, at the new
// address. False, with nothing touched, when no record has the id or the notice
// repeats the address and ports the device already has.
bool MoveCloudDevice(const std::string& devId, const std::string& ip, int ptzPort, int videoPort,
                     CloudDeviceHost& host);
