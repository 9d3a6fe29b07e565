/*
 * Turns a device's serial number into an address by asking the account server and reading its
 * reply. UseCloudSerialLookup installs a callback that makes the request and passes the reply body
 * to AddressOfLookup, which yields either an address or a reason for the failure.
 * DropCloudSerialLookup removes the callback again.
 */
#include "cloud/CloudSerialLookup.h"

#include <algorithm>
#include <cstdlib>
#include <vector>

#include "cloud/CloudDevList.h"
#include "cloud/CloudHttp.h"
#include "components/streampull/StreamAddress.h"

bool AddressOfLookup(const std::string& text, std::string& address, std::string& reason)
{
  const CloudReply reply = ReadCloudReply(text, "CloudSerialLookup");
  if (!reply.parsed || reply.error) {
    reason = "the look-up's reply does not parse";
    return false;
  }
  std::string ownIp;
  // The first device item ends the scan, so an ip item or a nonzero err item counts only when it
  // comes before that device.
  for (const CloudReplyItem& item : reply.items) {
    if (item.kind == CloudReplyItem::kErr && std::atoi(item.text.c_str()) != 0) {
      reason = "the cloud does not know the serial number";
      return false;
    }
    if (item.kind == CloudReplyItem::kIp)
      ownIp = item.text;
    if (item.kind == CloudReplyItem::kDevice) {
      const CloudDevice& c = item.device;
      address = (!ownIp.empty() && ownIp == c.dev.IPAddr && !c.local.ip.empty()) ? c.local.ip : c.dev.IPAddr;
      if (address.empty())
        reason = "the cloud gives the device no address";
      return !address.empty();
    }
  }
  reason = "the cloud does not know the serial number";
  return false;
}

void UseCloudSerialLookup(const std::string& host, int port)
{
  // Host and port are captured by value because the callback outlives this call.
  streampull::SetSerialLookup([host, port](const std::string& serial, std::string& address, std::string& reason) {
    std::vector<char> buffer(256 * 1024);
    int len = static_cast<int>(buffer.size());
    const int r = CloudGetDevInfoBySerial(host.c_str(), port, serial.c_str(), buffer.data(), &len);
    if (r != 0) {
      reason = "the cloud's look-up failed (" + std::to_string(r) + ")";
      return false;
    }
    // Clamping keeps the string built below within the buffer, whatever length came back.
    len = std::clamp(len, 0, static_cast<int>(buffer.size()));
    return AddressOfLookup(std::string(buffer.data(), static_cast<std::size_t>(len)), address, reason);
  });
}

void DropCloudSerialLookup() { streampull::SetSerialLookup(nullptr); }
