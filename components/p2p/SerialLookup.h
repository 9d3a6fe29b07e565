#pragma once
// A cloud device is found by its serial number through the cloud's device
// look-up while a cloud login lasts. The client installs the look-up; the
// stream puller (when a stream opens) and the device control (before each
// connection attempt) ask it, each off its own busy thread: it may wait on
// the network.

#include <functional>
#include <string>

namespace p2p {

// Finds a device's IP address by its serial number; false with the reason
// when it cannot.
using SerialLookup = std::function<bool(const std::string& serial, std::string& address, std::string& reason)>;
// Set by the client while a cloud session lasts, cleared (empty) at its end.
void SetSerialLookup(SerialLookup lookup);
SerialLookup CurrentSerialLookup();

// Asks the current look-up; without one the device stays unreachable.
bool LookUpSerial(const std::string& serial, std::string& address, std::string& reason);

}  // namespace p2p
