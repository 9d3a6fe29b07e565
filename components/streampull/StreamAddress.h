#pragma once
// Turns the addresses the client builds into what the puller can open.
//
// "rtsp://" is used as it is. "kdr://" and the by-address form (an IP address,
// a port and a stream name) are carried over RTSP to the same host and port.
// "p2p://DevId@server/path#list" is the same RTSP stream carried through a
// P2P relay (tools/p2prelay/PROTOCOL.md). A device serial number in place of
// the address is looked up (the cloud's look-up, while a cloud login lasts)
// when the stream opens.

#include <optional>
#include <string>

#include "components/p2p/P2pWire.h"
#include "components/p2p/SerialLookup.h"

namespace streampull {

struct StreamTarget {
  bool supported = false;
  std::string url;     // what FFmpeg opens; may carry the credentials
  std::string logUrl;  // the same without credentials, for log lines
  std::string reason;  // why an unsupported address cannot be pulled
  // P2P: the device and its relays; the RTSP path is the address's, opened on
  // the local end of the relayed connection with these credentials.
  std::optional<p2p::Address> p2p;
  std::string userinfo;  // "user:password" percent-encoded, or empty
  // P2P: the same login as it is, which PTZ on the relay's control link
  // proves to the device.
  std::string user;
  std::string password;
  // By serial number: looked up when the stream opens.
  struct BySerial {
    std::string serial;
    unsigned short port = 0;
    std::string streamName;
    std::string user;
    std::string password;
  };
  std::optional<BySerial> bySerial;
};

// The cloud's serial-number look-up, shared with the device control.
using p2p::SerialLookup;
using p2p::SetSerialLookup;
using p2p::CurrentSerialLookup;

StreamTarget TargetFromUrl(const std::string& address, const std::string& user,
                           const std::string& password);
StreamTarget TargetFromAddr(const std::string& address, unsigned short port,
                            const std::string& streamName, const std::string& user,
                            const std::string& password);

// Removes any "user:password@" from URLs inside a text (for FFmpeg's own lines).
std::string RedactCredentials(const std::string& text);

}  // namespace streampull
