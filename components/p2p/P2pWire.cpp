/*
 * Builds and parses the relay's text and binary forms, with no state and no input or output of its
 * own. Text passes through strict character and length checks before its parts are used: Words
 * splits lines, MediaPath and DevicePath add and remove the session prefix, and ParseAddress takes
 * a p2p address apart and gives its servers to ParseServer. Frames are built by Frame and read
 * back by FrameAt, which must agree on the 4-byte header. Bad input is reported through the return
 * value, and ParseAddress adds a reason.
 */
#include "components/p2p/P2pWire.h"

#include <algorithm>
#include <cctype>

namespace p2p {

bool ValidDevId(const std::string& id) {
  if (id.empty() || id.size() > kMaxDevId) return false;
  // The character is taken as unsigned char because isalnum is undefined for negative values,
  // which bytes above 0x7f would be where char is signed.
  return std::all_of(id.begin(), id.end(), [](unsigned char c) {
    return std::isalnum(c) || c == '.' || c == '_' || c == '-';
  });
}

bool ValidSession(const std::string& session) {
  return session.size() == kSessionDigits && std::all_of(session.begin(), session.end(), [](unsigned char c) {
           return std::isdigit(c) || (c >= 'a' && c <= 'f');
         });
}

namespace {
constexpr char kMediaPrefix[] = "/p2p/";
// The terminating zero of the array is not counted, which gives 5.
constexpr std::size_t kMediaPrefixSize = sizeof kMediaPrefix - 1;

// True when path starts with "/p2p/SESSION" and the session's end is the
// path's end or a '/'.
bool HasMediaPrefix(const std::string& path) {
  // 5 + 16 = 21. The length is checked before the session is cut out, and the character at 21 has
  // to be '/' if there is one, so a 17-digit session is refused instead of being read as its first
  // 16 digits.
  const std::size_t end = kMediaPrefixSize + kSessionDigits;
  return path.compare(0, kMediaPrefixSize, kMediaPrefix) == 0 && path.size() >= end &&
         ValidSession(path.substr(kMediaPrefixSize, kSessionDigits)) && (path.size() == end || path[end] == '/');
}
}  // namespace

// Nothing is checked or inserted here: devicePath has to be empty or start with '/', or
// HasMediaPrefix will not recognise the result.
std::string MediaPath(const std::string& session, const std::string& devicePath) {
  return kMediaPrefix + session + devicePath;
}

std::string MediaSession(const std::string& requestLine) {
  const std::vector<std::string> w = Words(requestLine);
  if (w.size() != 3 || w[2].rfind("RTSP/", 0) != 0) return {};
  // rtsp://host[:port]/path: the path starts at the first '/' after the host.
  static const std::string scheme = "rtsp://";
  if (w[1].size() <= scheme.size() || w[1].compare(0, scheme.size(), scheme) != 0) return {};
  const std::size_t slash = w[1].find('/', scheme.size());
  if (slash == std::string::npos) return {};
  const std::string path = w[1].substr(slash);
  return HasMediaPrefix(path) ? path.substr(kMediaPrefixSize, kSessionDigits) : std::string();
}

std::string DevicePath(const std::string& path) {
  if (!HasMediaPrefix(path)) return path;
  const std::string rest = path.substr(kMediaPrefixSize + kSessionDigits);
  // "/p2p/SESSION/mpeg4cif" gives "/mpeg4cif"; with nothing after the session the device is asked
  // for "/".
  return rest.empty() ? "/" : rest;
}

// Runs of spaces yield no empty words, and text after the first '\r' or '\n' is ignored. One tab
// or non-ASCII byte before that empties the whole result, so callers that count words refuse the
// line.
std::vector<std::string> Words(const std::string& line) {
  std::vector<std::string> words;
  std::string word;
  for (unsigned char c : line) {
    if (c == '\r' || c == '\n') break;
    if (c < 0x20 || c > 0x7e) return {};
    if (c == ' ') {
      if (!word.empty()) words.push_back(std::move(word));
      // A moved-from string has no specified content, so it is cleared before the next word.
      word.clear();
    } else {
      word += static_cast<char>(c);
    }
  }
  if (!word.empty()) words.push_back(std::move(word));
  return words;
}

std::string FrameHeader(std::uint8_t type, std::size_t bodySize) {
  // The length field has 16 bits; a larger size is cut to 65535, since its low bits alone would
  // announce a wrong length.
  const std::size_t n = std::min(bodySize, kMaxFrameBody);
  std::string h(kFrameHeader, '\0');
  h[0] = static_cast<char>(type);
  // High byte first: 300 is 0x012c and is written as 1 and 44. Byte 1 keeps the zero it was filled
  // with.
  h[2] = static_cast<char>(n >> 8);
  h[3] = static_cast<char>(n & 0xff);
  return h;
}

bool FrameAt(const std::string& in, std::size_t at, FrameInfo& frame) {
  // The offset is compared first because the unsigned subtraction would wrap if at lay beyond the
  // end. On false, frame is left as it was.
  if (at > in.size() || in.size() - at < kFrameHeader) return false;
  frame.type = static_cast<std::uint8_t>(in[at]);
  frame.reservedZero = in[at + 1] == 0;
  // Without the casts to unsigned char, a length byte of 0x80 or more could be extended as a
  // negative number and spoil the sum.
  frame.body = (static_cast<std::size_t>(static_cast<unsigned char>(in[at + 2])) << 8) |
               static_cast<unsigned char>(in[at + 3]);
  frame.whole = in.size() - at >= kFrameHeader + frame.body;
  return true;
}

bool RequestFrame(std::uint8_t type) { return type == kFramePtz || type == kFrameLogin; }

bool AnswerFrame(std::uint8_t type) { return type == kFramePtzAnswer || type == kFrameLoginAnswer; }

std::string Frame(std::uint8_t type, const std::string& body) {
  const std::size_t n = std::min(body.size(), kMaxFrameBody);
  return FrameHeader(type, n) + body.substr(0, n);
}

std::string PtzAnswerBody(std::int32_t result, const std::string& text) {
  // Shifting is done on the unsigned value; -1 becomes four 0xff bytes, and ReadPtzAnswer turns
  // them back into -1.
  const auto r = static_cast<std::uint32_t>(result);
  std::string b{static_cast<char>(r >> 24), static_cast<char>(r >> 16), static_cast<char>(r >> 8),
                static_cast<char>(r)};
  // The text is cut to 65531 bytes, so that with the result in front it still fits one frame body.
  return b + text.substr(0, kMaxFrameBody - 4);
}

bool ReadPtzAnswer(const std::string& body, std::int32_t& result, std::string& text) {
  // Four bytes are enough, and the text is then empty; with fewer, result and text are not
  // touched.
  if (body.size() < 4) return false;
  std::uint32_t r = 0;
  for (int i = 0; i < 4; ++i) r = (r << 8) | static_cast<unsigned char>(body[static_cast<std::size_t>(i)]);
  result = static_cast<std::int32_t>(r);
  text = body.substr(4);
  return true;
}

std::optional<Server> ParseServer(const std::string& text) {
  Server s;
  std::string host = text;
  // The last colon divides host from port. Any earlier one stays in the host and fails the
  // character check there, so an IPv6 literal is not accepted.
  const std::size_t colon = text.rfind(':');
  if (colon != std::string::npos) {
    const std::string port = text.substr(colon + 1);
    if (port.empty() || port.size() > 5 || !std::all_of(port.begin(), port.end(), ::isdigit)) return std::nullopt;
    // At most five digits get here, so the value is at most 99999 and stoi cannot overflow.
    s.port = std::stoi(port);
    if (s.port < 1 || s.port > 65535) return std::nullopt;
    host = text.substr(0, colon);
  }
  if (host.empty() || host.size() > 253) return std::nullopt;
  if (!std::all_of(host.begin(), host.end(), [](unsigned char c) { return std::isalnum(c) || c == '.' || c == '-'; }))
    return std::nullopt;
  s.host = host;
  return s;
}

std::optional<Address> ParseAddress(const std::string& text, std::string& reason) {
  static const std::string scheme = "p2p://";
  // The scheme matches in upper or lower case. The size is checked first because equal reads as
  // many characters of text as the scheme has.
  if (text.size() < scheme.size() ||
      !std::equal(scheme.begin(), scheme.end(), text.begin(),
                  [](char a, char b) { return a == std::tolower(static_cast<unsigned char>(b)); })) {
    reason = "not a p2p:// address";
    return std::nullopt;
  }
  std::string rest = text.substr(scheme.size());
  std::string list;
  // The list is cut off first, so that an '@' or '/' inside it is not taken for one of the
  // address.
  if (const std::size_t hash = rest.find('#'); hash != std::string::npos) {
    list = rest.substr(hash + 1);
    rest.erase(hash);
  }
  Address a;
  const std::size_t at = rest.find('@');
  const std::size_t slash = rest.find('/');
  // An '@' behind the first '/' belongs to the path and names no device.
  if (at == std::string::npos || (slash != std::string::npos && slash < at)) {
    reason = "the address names no device (DevId@server)";
    return std::nullopt;
  }
  a.devId = rest.substr(0, at);
  if (!ValidDevId(a.devId)) {
    reason = "the device id is not valid";
    return std::nullopt;
  }
  // In "cam1@relay:7100/live" at is 4 and slash is 15, so 10 characters are taken: "relay:7100".
  // An empty server is allowed here if the list supplies one.
  const std::string server = rest.substr(at + 1, slash == std::string::npos ? std::string::npos : slash - at - 1);
  a.path = slash == std::string::npos ? std::string("/") : rest.substr(slash);
  if (a.path.size() > 128 || a.path.find("..") != std::string::npos || !std::all_of(a.path.begin(), a.path.end(), [](unsigned char c) {
        return std::isalnum(c) || c == '/' || c == '-' || c == '_' || c == '.';
      })) {
    reason = "the stream path is not valid";
    return std::nullopt;
  }
  // A trailing "-N" after the list is a recorder's channel.
  if (const std::size_t dash = list.rfind('-'); dash != std::string::npos && dash + 1 < list.size() &&
                                                list.size() - dash - 1 <= 3 &&
                                                std::all_of(list.begin() + static_cast<long>(dash) + 1, list.end(), ::isdigit)) {
    // "#hostA,hostB-2" gives channel 2, the list "hostA,hostB" and "-2" at the path's end; "#-2"
    // gives a channel and an empty list. A last host that itself ends in '-' and one to three
    // digits is read this way too, unless a port follows it. Three digits at most keep stoi in
    // range.
    a.channel = std::stoi(list.substr(dash + 1));
    list.erase(dash);
    if (a.channel < 1) {
      reason = "the channel is not valid";
      return std::nullopt;
    }
    a.path += "-" + std::to_string(a.channel);
  }
  // False means a malformed entry. Empty entries, repeats and those beyond kMaxServers are passed
  // over with true, the last without being parsed. The default port is filled in before comparing,
  // so "relay" and "relay:7100" count as one when kDefaultPort is 7100.
  auto add = [&a](const std::string& entry) {
    if (entry.empty() || a.servers.size() >= kMaxServers) return true;
    auto s = ParseServer(entry);
    if (!s) return false;
    for (const Server& x : a.servers)
      if (x.host == s->host && x.port == s->port) return true;
    a.servers.push_back(*s);
    return true;
  };
  if (!add(server)) {
    reason = "the P2P server is not valid";
    return std::nullopt;
  }
  std::size_t start = 0;
  // An empty list still takes one pass, with an empty entry that add ignores. After the last entry
  // start is size + 1, which ends the loop.
  while (start <= list.size()) {
    std::size_t end = list.find_first_of(",;", start);
    if (end == std::string::npos) end = list.size();
    std::string entry = list.substr(start, end - start);
    entry.erase(0, entry.find_first_not_of(' '));
    // For an entry of blanks the line above has erased everything; the search then returns npos,
    // and npos + 1 wraps to 0, which is a valid position.
    entry.erase(entry.find_last_not_of(' ') + 1);
    if (!add(entry)) {
      reason = "a server of the list is not valid";
      return std::nullopt;
    }
    start = end + 1;
  }
  if (a.servers.empty()) {
    reason = "the address names no P2P server";
    return std::nullopt;
  }
  return a;
}

}  // namespace p2p
