#pragma once
// The discovery protocol between the LAN search and the devices: one UDP
// datagram per message, text lines. The first line is "QJLS1 <kind>", every
// further line "key=value"; bytes below 0x20, 0x7f and '%' in a value travel
// as %XX. Kinds:
//   PROBE     id                        client -> every target
//   ANSWER    id + identity fields      device -> client (never a password)
//   CHALLENGE id serial mac             client -> targets: asks for a nonce
//   NONCE     id serial nonce           device -> client (single use, short-lived; one per
//                                       requester: its address, port and id, so one
//                                       requester's challenge never cancels another's)
//   SETNET    id serial mac user nonce ip mask gateway dns1 dns2 dhcp sig
//   RESTORE   id serial mac user nonce sig
//   RESULT    id serial code            device -> client
// sig is the last line: hex HMAC-SHA256 keyed with the device's password over
// every byte of the datagram before the "sig=" line. A device acts only on a
// request naming its serial and MAC with a valid signature of its login.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "components/lansearch/ILanSearch.h"

namespace lansearch {

constexpr std::uint16_t kDefaultPort = 19880;
// No datagram of the protocol is larger; anything larger is malformed.
constexpr std::size_t kMaxDatagram = 8192;
constexpr std::size_t kMaxFields = 32;
constexpr std::size_t kMaxKey = 16;
constexpr std::size_t kMaxValue = 512;

// Result codes a device sends back.
enum ResultCode : int {
  kResultOk = 0,
  kResultAuthFailed = 1,
  kResultBadValue = 2,
};

struct Message {
  std::string kind;
  std::vector<std::pair<std::string, std::string>> fields;

  const std::string* Get(const std::string& key) const;
  void Set(const std::string& key, std::string value);
};

std::string Encode(const Message& m);
// False for anything malformed (bad header, too many or too long fields,
// bad escapes, duplicate keys, an oversize datagram).
bool Decode(const char* data, std::size_t len, Message& out);

// Appends "sig=<hex>" over the encoded text; Verify checks it.
std::string Sign(const std::string& encoded, const std::string& password);
bool Verify(const char* data, std::size_t len, const std::string& password);

// The identity of a found device as answer fields (no password).
void PutIdentity(const SEARCH_IPC_INFO& info, Message& m);
// Fills info (zeroed first) from an answer. False (info untouched) when a
// field is missing, too long for its place or not a number where one is due.
bool GetIdentity(const Message& m, SEARCH_IPC_INFO& info);

// Strict decimal int32; nullopt otherwise.
std::optional<std::int32_t> ParseInt(const std::string& text);
// True for a dotted IPv4 address.
bool IsIpv4(const std::string& text);
// Copies text into a fixed field; false when it does not fit (field untouched).
bool PutField(char* field, std::size_t width, const std::string& text);

}  // namespace lansearch
