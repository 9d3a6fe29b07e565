#pragma once
// The P2P relay's wire forms (see tools/p2prelay/PROTOCOL.md): the handshake
// lines, the frames a relayed connection carries between the client and the
// device, and the parts of a "p2p://" address.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace p2p {

constexpr char kVersion[] = "P2P/1";
constexpr int kDefaultPort = 7100;
constexpr std::size_t kMaxLine = 256;        // a handshake line, its end included
constexpr std::size_t kMaxDevId = 32;
constexpr std::size_t kMaxFrameBody = 65535;
constexpr std::size_t kFrameHeader = 4;
constexpr std::size_t kMaxServers = 8;       // of one address's list
constexpr std::size_t kMaxRequestLine = 1024;  // the first line of a media connection, its end included
constexpr std::size_t kSessionDigits = 16;

// Frame types (byte 0 of a frame's header).
constexpr std::uint8_t kFrameStream = 1;     // the stream's RTSP bytes, either way
constexpr std::uint8_t kFramePtz = 2;        // a PTZ text, client to device
constexpr std::uint8_t kFramePtzAnswer = 3;  // the device's answer to one, device to client
constexpr std::uint8_t kFrameLogin = 4;        // a login step on the device, client to device
constexpr std::uint8_t kFrameLoginAnswer = 5;  // the device's answer to one, device to client
// A request the client sends (PTZ, LOGIN) and the answers the device sends
// back for them (PTZ_ANSWER, LOGIN_ANSWER): one answer for each request.
bool RequestFrame(std::uint8_t type);
bool AnswerFrame(std::uint8_t type);

// A device id: 1 to 32 characters of letters, digits, '.', '_' and '-'.
bool ValidDevId(const std::string& id);

// A session id: kSessionDigits lower-case hexadecimal digits.
bool ValidSession(const std::string& session);

// The path a client asks for on a media connection: "/p2p/SESSION" before
// the device's own path.
std::string MediaPath(const std::string& session, const std::string& devicePath);
// The session a media connection's first line names ("DESCRIBE
// rtsp://relay:7100/p2p/SESSION/mpeg4cif RTSP/1.0"); empty when it names none.
std::string MediaSession(const std::string& requestLine);
// A device's own path for a path asked on a media connection: the
// "/p2p/SESSION" in front removed; any other path unchanged.
std::string DevicePath(const std::string& path);

// The words of one handshake line (its end removed); empty when the line is
// not printable ASCII.
std::vector<std::string> Words(const std::string& line);

// A frame: the 4-byte header (type, 0, body length big-endian 16 bits) and
// the body; the body is cut to kMaxFrameBody.
std::string Frame(std::uint8_t type, const std::string& body);
std::string FrameHeader(std::uint8_t type, std::size_t bodySize);
// The header of the frame at offset at of in: false when fewer than
// kFrameHeader bytes are there. whole: the body is there too.
struct FrameInfo {
  std::uint8_t type = 0;
  bool reservedZero = false;
  std::size_t body = 0;
  bool whole = false;
};
bool FrameAt(const std::string& in, std::size_t at, FrameInfo& frame);

// An answer's body (PTZ_ANSWER, LOGIN_ANSWER): the result (4 bytes,
// big-endian, signed) and the text.
std::string PtzAnswerBody(std::int32_t result, const std::string& text);
bool ReadPtzAnswer(const std::string& body, std::int32_t& result, std::string& text);

// "host[:port]" of a relay; the port defaults to kDefaultPort.
struct Server {
  std::string host;
  int port = kDefaultPort;
};
std::optional<Server> ParseServer(const std::string& text);

// "p2p://DevId@server/path#list" with an optional "-N" channel after the
// list. The list's entries are separated by ',' or ';'.
struct Address {
  std::string devId;
  std::vector<Server> servers;  // the server, then the list's, each once
  std::string path;             // "/mpeg4cif", "-N" appended for a channel
  int channel = 0;
};
// Empty with a reason when the text is not such an address.
std::optional<Address> ParseAddress(const std::string& text, std::string& reason);

}  // namespace p2p
