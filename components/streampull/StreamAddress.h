#pragma once
// Turns the addresses the client builds into what the puller can open.
//
// "rtsp://" is used as it is. "kdr://" and the by-address form (an IP address,
// a port and a stream name) are carried over RTSP to the same host and port.
// P2P ("p2p://") and access by device serial number need the maker's own
// network and are refused with a reason.

#include <string>

namespace streampull {

struct StreamTarget {
  bool supported = false;
  std::string url;     // what FFmpeg opens; may carry the credentials
  std::string logUrl;  // the same without credentials, for log lines
  std::string reason;  // why an unsupported address cannot be pulled
};

StreamTarget TargetFromUrl(const std::string& address, const std::string& user,
                           const std::string& password);
StreamTarget TargetFromAddr(const std::string& address, unsigned short port,
                            const std::string& streamName, const std::string& user,
                            const std::string& password);

// Removes any "user:password@" from URLs inside a text (for FFmpeg's own lines).
std::string RedactCredentials(const std::string& text);

}  // namespace streampull
