#pragma once
// Devices addressed by their serial number (access by serial) are found
// through the cloud's device look-up while a cloud login lasts: the device
// control asks on its look-up thread, the stream puller on the stream's own.

#include <string>

// Looks serials up with the account server of this cloud login.
void UseCloudSerialLookup(const std::string& host, int port);
// A local login: serials are found by nobody.
void DropCloudSerialLookup();

// The address of the device a look-up reply describes: its registered LAN
// address when it shares this PC's public address, else its public one;
// false with the reason when the reply names no device.
bool AddressOfLookup(const std::string& reply, std::string& address, std::string& reason);
