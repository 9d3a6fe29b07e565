#pragma once
// The cascade protocol's frames and bodies (PROTOCOL.md beside this file),
// shared by the node library and the tools. No Qt, no client, no sockets.
//
// A frame is a 16-byte header (network byte order: magic u16, version u8,
// type u8, flags u16 = 0, reserved u16 = 0, sequence u32, body length u32) and a body of at
// most kMaxBody bytes. Bodies are the little-endian records of VxTypes.h.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "components/blocks/DevAlarmInfo.h"
#include "components/blocks/FrameReader.h"
#include "components/vx/VxTypes.h"

namespace vxproto {

constexpr std::uint16_t kMagic = 0x5658;  // "VX"
constexpr std::uint8_t kVersion = 1;
constexpr std::size_t kHeaderSize = 16;
// Large enough for a device list of 10,000 items in one frame.
constexpr std::uint32_t kMaxBody = 4 * 1024 * 1024;
constexpr std::size_t kNonceLen = 32;
constexpr std::size_t kUserLen = 64;
constexpr std::size_t kProofLen = 64;
constexpr std::size_t kMaxListItems = (kMaxBody - 8) / sizeof(VSS_DEV_ITEM);

enum FrameType : std::uint8_t {
  kHello = 0x01,
  kLogin = 0x02,
  kLoginResult = 0x03,
  kPing = 0x04,
  kPong = 0x05,
  kDevListRequest = 0x10,
  kDevList = 0x11,
  kDevListChanged = 0x12,
  kDevState = 0x13,
  kAlarm = 0x14,
  kError = 0x7F,
};

// LOGIN_RESULT codes.
enum LoginResult : std::int32_t {
  kLoginOk = 0,
  kLoginRefused = 1,
  kLoginUserLimit = 2,
  kLoginBusy = 3,
};

struct Frame {
  std::uint8_t type = 0;
  std::uint32_t seq = 0;
  std::string body;
};

std::string Encode(std::uint8_t type, std::uint32_t seq, std::string_view body);
// The same frame appended to a connection's queue of bytes.
void AppendEncoded(std::string& out, std::uint8_t type, std::uint32_t seq, std::string_view body);

// The frame header's checks: magic, version, the length bound and the
// sequence (1 for the first frame, then one more each, 0 skipped at the wrap).
class FrameHeader {
 public:
  using Frame = vxproto::Frame;
  static constexpr std::size_t kSize = kHeaderSize;
  static constexpr std::size_t kMaxBody = vxproto::kMaxBody;
  std::optional<std::uint32_t> Check(const char* header, std::string& error) const;
  void Take(const char* header, std::string_view body, Frame& out);
  void SetMaxBody(std::uint32_t max) { maxBody_ = max < kMaxBody ? max : static_cast<std::uint32_t>(kMaxBody); }

 private:
  std::uint32_t lastSeq_ = 0;
  std::uint32_t maxBody_ = vxproto::kMaxBody;
};

// Splits a byte stream into frames. After an error the reader stays failed:
// the connection must close.
class FrameReader : public wire::FrameReader<FrameHeader> {
 public:
  // A lower bound than kMaxBody for the frames still to come (a peer that
  // has not logged in, or whose frames are all small).
  void SetMaxBody(std::uint32_t max) { header().SetMaxBody(max); }
};

std::uint32_t NextSeq(std::uint32_t seq);

// Login: the child's nonce signed with the password digest the parent
// stores (HMAC-SHA256, key = the 32 upper-case hex MD5 characters); neither
// the password nor its digest travels. nullopt when the random source fails:
// the login cannot be offered.
std::optional<std::string> RandomNonce();
std::string LoginProof(std::string_view digest, std::string_view nonce);
bool ProofEquals(std::string_view a, std::string_view b);  // constant time

std::string MakeHello(std::string_view nonce);
std::optional<std::string> ParseHello(std::string_view body);

struct LoginBody {
  std::string user;
  std::string proof;
};
std::string MakeLogin(std::string_view user, std::string_view proof);
std::optional<LoginBody> ParseLogin(std::string_view body);

std::string MakeInt(std::int32_t value);
std::optional<std::int32_t> ParseInt(std::string_view body);

// DEVLIST: result i32, count i32, count items of 360 bytes. Parsing
// terminates every text field of the items.
std::string MakeDevList(std::int32_t result, const VSS_DEV_ITEM* items, std::size_t count);
bool ParseDevList(std::string_view body, std::int32_t& result, std::vector<VSS_DEV_ITEM>& items);

// DEV_STATE: a channel notice (value = state). ALARM: a notice and the alarm.
std::string MakeNotice(const char* key, int stream, int channel, int value);
std::optional<VX_CHANNEL_NOTICE> ParseNotice(std::string_view body);
std::string MakeAlarm(const char* key, int channel, const DEV_ALARM_INFO& alarm);
bool ParseAlarm(std::string_view body, VX_CHANNEL_NOTICE& notice, DEV_ALARM_INFO& alarm);

// Copies text into a fixed field, cut so that it stays terminated.
void CopyText(char* field, std::size_t size, const char* text);

}  // namespace vxproto
