/*
 * Sorts a client address into one of three kinds of StreamTarget: an RTSP URL, a P2P relay address
 * or a device serial number. Both entry points send plain hosts through RtspTarget, which builds
 * the URL with the login and a twin without it for logs. A target that cannot be pulled keeps
 * supported false and carries a reason instead.
 */
#include "components/streampull/StreamAddress.h"

#include "components/blocks/Wire.h"

#include <arpa/inet.h>

#include <cctype>

namespace streampull {

namespace {

// The prefix must be given in lower case, since only the characters of s are lowered before
// comparing.
bool StartsWithNoCase(const std::string& s, const char* prefix) {
  for (size_t i = 0; prefix[i]; ++i) {
    if (i >= s.size() || std::tolower(static_cast<unsigned char>(s[i])) != prefix[i]) return false;
  }
  return true;
}

bool IsIpLiteral(const std::string& host) {
  unsigned char buf[16];
  return inet_pton(AF_INET, host.c_str(), buf) == 1 || inet_pton(AF_INET6, host.c_str(), buf) == 1;
}

// Builds the target for "rtsp://" + rest, where rest is host[:port]/path
// possibly with its own "user:pass@" (kept, and hidden in the log form).
StreamTarget RtspTarget(const std::string& rest, const std::string& user,
                        const std::string& password) {
  StreamTarget t;
  const size_t slash = rest.find('/');
  std::string authority = rest.substr(0, slash);
  // With no slash the whole rest is the authority and the path becomes "/".
  const std::string path = slash == std::string::npos ? std::string("/") : rest.substr(slash);
  std::string userinfo;
  // The last '@' splits the authority, so an '@' inside the password stays with the login:
  // "u:p@q@cam" gives "u:p@q" and "cam".
  if (const size_t at = authority.rfind('@'); at != std::string::npos) {
    userinfo = authority.substr(0, at);
    authority = authority.substr(at + 1);
  }
  if (authority.empty()) {
    t.reason = "the address has no host";
    return t;
  }
  // A login written in the address wins over the arguments. Encoding keeps characters such as '@'
  // or '/' in a password from breaking the URL apart.
  if (userinfo.empty() && (!user.empty() || !password.empty())) {
    userinfo = wire::PercentEncode(user) + ":" + wire::PercentEncode(password);
  }
  t.supported = true;
  t.logUrl = "rtsp://" + authority + path;
  t.url = userinfo.empty() ? t.logUrl : "rtsp://" + userinfo + "@" + authority + path;
  return t;
}

}  // namespace

StreamTarget TargetFromUrl(const std::string& address, const std::string& user,
                           const std::string& password) {
  if (StartsWithNoCase(address, "rtsp://")) return RtspTarget(address.substr(7), user, password);
  if (StartsWithNoCase(address, "kdr://")) return RtspTarget(address.substr(6), user, password);
  StreamTarget t;
  if (StartsWithNoCase(address, "p2p://")) {
    std::string reason;
    t.p2p = p2p::ParseAddress(address, reason);
    if (!t.p2p) {
      t.logUrl = "p2p://";
      t.reason = "the P2P address cannot be used: " + reason;
      return t;
    }
    t.supported = true;
    // The log form names only the first relay of the list.
    t.logUrl = "p2p://" + t.p2p->devId + "@" + t.p2p->servers.front().host + ":" +
               std::to_string(t.p2p->servers.front().port) + t.p2p->path;
    if (!user.empty() || !password.empty()) t.userinfo = wire::PercentEncode(user) + ":" + wire::PercentEncode(password);
    t.user = user;
    t.password = password;
  } else {
    const size_t colon = address.find("://");
    t.logUrl = colon == std::string::npos ? std::string("(no scheme)") : address.substr(0, colon + 3);
    t.reason = "the address scheme is not supported";
  }
  return t;
}

StreamTarget TargetFromAddr(const std::string& address, unsigned short port,
                            const std::string& streamName, const std::string& user,
                            const std::string& password) {
  // Whatever is not a numeric IPv4 or IPv6 address, a host name included, is taken as a serial
  // number.
  if (!IsIpLiteral(address)) {
    StreamTarget t;
    t.logUrl = "serial:" + address;
    if (address.empty() || address.size() > 64) {
      t.reason = "the device serial number is not valid";
      return t;
    }
    t.supported = true;
    t.bySerial = StreamTarget::BySerial{address, port, streamName, user, password};
    return t;
  }
  // Only IPv6 has colons here; brackets keep them apart from the port's colon.
  const bool v6 = address.find(':') != std::string::npos;
  std::string host = v6 ? "[" + address + "]" : address;
  std::string name = streamName;
  while (!name.empty() && name.front() == '/') name.erase(name.begin());
  return RtspTarget(host + ":" + std::to_string(port ? port : 554) + "/" + name, user, password);
}

std::string RedactCredentials(const std::string& text) {
  std::string out = text;
  size_t pos = 0;
  while ((pos = out.find("://", pos)) != std::string::npos) {
    const size_t start = pos + 3;
    size_t end = start;
    while (end < out.size() && out[end] != '/' && out[end] != ' ' && out[end] != '@' &&
           out[end] != '\'' && out[end] != '"')
      ++end;
    if (end < out.size() && out[end] == '@') out.erase(start, end + 1 - start);
    // Searching goes on behind this "://", so the loop moves forward even when nothing was erased.
    pos = start;
  }
  return out;
}

}  // namespace streampull
