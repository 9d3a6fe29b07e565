/*
 * Keeps one process-wide look-up function behind a mutex, so it can be replaced or cleared while
 * other threads ask it.
 */
#include "components/p2p/SerialLookup.h"

#include <mutex>

namespace p2p {

namespace {
std::mutex g_lookupMutex;
SerialLookup g_lookup;
}  // namespace

void SetSerialLookup(SerialLookup lookup) {
  std::lock_guard<std::mutex> lock(g_lookupMutex);
  g_lookup = std::move(lookup);
}

SerialLookup CurrentSerialLookup() {
  std::lock_guard<std::mutex> lock(g_lookupMutex);
  return g_lookup;
}

bool LookUpSerial(const std::string& serial, std::string& address, std::string& reason) {
  // The call runs on a copy with the mutex free, so a slow look-up does not hold up
  // SetSerialLookup.
  const SerialLookup lookup = CurrentSerialLookup();
  if (!lookup) {
    reason = "a device addressed by its serial number needs a cloud login";
    return false;
  }
  return lookup(serial, address, reason);
}

}  // namespace p2p
