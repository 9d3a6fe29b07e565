#pragma once
// The device protocol's frames (PROTOCOL.md beside this file), shared by the
// client side (DeviceControl) and the simulated device. No Qt, no client.
//
// A frame is a 16-byte header followed by a body of at most kMaxBody bytes.
// Header (network byte order): magic u16, version u8, type u8, channel u16,
// reserved u16 (0), sequence u32, body length u32.

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "components/blocks/FrameReader.h"

namespace devproto {

constexpr std::uint16_t kMagic = 0x4443;
constexpr std::uint8_t kVersion = 1;
constexpr std::size_t kHeaderSize = 16;
constexpr std::uint32_t kMaxBody = 64 * 1024;
// Largest file a transfer carries, and the piece size of a transfer.
constexpr std::uint64_t kMaxFirmwareSize = 64ull * 1024 * 1024;
constexpr std::uint64_t kMaxConfigSize = 1024 * 1024;
constexpr std::size_t kChunkSize = 16 * 1024;

enum FrameType : std::uint8_t {
  kHello = 0x01,
  kLogin = 0x02,
  kLoginResult = 0x03,
  kPing = 0x04,
  kPong = 0x05,
  kPtz = 0x10,
  kPtzReply = 0x11,
  kKeyFrame = 0x12,
  kAck = 0x13,
  kMessage = 0x20,
  kMessageReply = 0x21,
  kTimeGet = 0x30,
  kTime = 0x31,
  kTimeSet = 0x32,
  kAlarm = 0x40,
  kChannels = 0x41,
  kTalkStart = 0x50,
  kTalkReply = 0x51,
  kTalkStop = 0x52,
  kAudio = 0x53,
  kUploadBegin = 0x60,
  kUploadData = 0x61,
  kUploadEnd = 0x62,
  kDownloadBegin = 0x63,
  kDownloadInfo = 0x64,
  kDownloadData = 0x65,
  kDownloadEnd = 0x66,
  kDownloadCancel = 0x67,
  kError = 0x7F,
};

struct Frame {
  std::uint8_t type = 0;
  std::uint16_t channel = 0;
  std::uint32_t seq = 0;
  std::string body;
};

std::string Encode(std::uint8_t type, std::uint16_t channel, std::uint32_t seq, std::string_view body);
inline std::string Encode(const Frame& f) { return Encode(f.type, f.channel, f.seq, f.body); }

// The frame header's checks: magic, version and the length bound.
struct FrameHeader {
  using Frame = devproto::Frame;
  static constexpr std::size_t kSize = kHeaderSize;
  static constexpr std::size_t kMaxBody = devproto::kMaxBody;
  std::optional<std::uint32_t> Check(const char* header, std::string& error) const;
  void Take(const char* header, std::string_view body, Frame& out) const;
};

// Splits a byte stream into frames. After an error (bad magic or version, a
// length over kMaxBody) the reader stays failed: the connection must close.
using FrameReader = wire::FrameReader<FrameHeader>;

// Login: the device's nonce (hex) signed with the password; the password
// itself never travels.
std::string LoginDigest(const std::string& password, const std::string& nonce);
bool DigestEquals(const std::string& a, const std::string& b);  // constant time
// nullopt when the random source fails: the login cannot be offered.
std::optional<std::string> RandomNonce();

// Control bodies are one XML element (attributes only), optionally followed
// by a NUL byte and a payload text carried as is.
struct Element {
  std::string name;
  std::map<std::string, std::string> attrs;
  std::string text;

  const std::string* Get(const std::string& key) const;
  std::string Str(const std::string& key) const;
  std::optional<long long> Int(const std::string& key) const;
};
std::string MakeElement(const Element& e);
// nullopt for a malformed element and for one over the parse bounds.
std::optional<Element> ParseElement(std::string_view body);
// The XML part of a body (up to the first NUL byte).
std::string_view XmlPart(std::string_view body);
// Why a frame's XML part is over the parse bounds (nesting depth, element
// count); empty when it is within them or the frame carries binary data.
// Checked before any parse: a peer sending such a frame is cut off.
std::string OverBounds(const Frame& f);
std::string EscapeXml(std::string_view text);

// The talk audio packet: 20-byte header and G.711 bytes; see MediaPacketHeader.
constexpr std::size_t kAudioHeaderSize = 20;
constexpr std::size_t kAudioMaxPayload = 1360;
// Audio packet stream types.
constexpr std::uint8_t kAudioG711U = 1;
constexpr std::uint8_t kAudioAacAdts = 2;  // one ADTS frame per packet
std::string MakeAudioPacket(std::uint16_t sequence, std::uint32_t orderKey, std::string_view payload,
                            std::uint8_t streamType = kAudioG711U);
// The payload of a well-formed packet (size fits, kind not 0); nullopt otherwise.
std::optional<std::string_view> AudioPayload(std::string_view packet);

// G.711 µ-law.
std::uint8_t MuLawEncode(std::int16_t sample);
std::int16_t MuLawDecode(std::uint8_t code);

// "<channelid>N</channelid>" in front of a PTZ text names a recorder's
// channel; returns N (0 when absent) and strips the prefix.
int TakeChannelPrefix(std::string& text);

}  // namespace devproto
