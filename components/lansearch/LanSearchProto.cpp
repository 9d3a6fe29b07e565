/*
 * Turns messages into the text of one datagram and back, signs and checks that text, and moves a
 * device's identity between its fixed-width struct and message fields. Outgoing data passes from
 * PutIdentity or Set into a Message, then through Encode; Sign comes last because it covers the
 * encoded bytes. Incoming bytes go to Decode, while Verify needs the raw datagram as received, not
 * the decoded Message. GetIdentity builds on Get, PutField, ParseInt and IsIpv4. Decode and
 * GetIdentity fill a local result and hand it over only on success, so a refused datagram leaves
 * the caller's object as it was.
 */
#include "components/lansearch/LanSearchProto.h"

#include <arpa/inet.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "components/blocks/FixedText.h"
#include "components/blocks/Wire.h"

namespace lansearch {
namespace {

// The space belongs to the header. Length checks use sizeof kMagic - 1, which is 6, to leave out
// the terminating NUL.
constexpr char kMagic[] = "QJLS1 ";

// Line feeds must be escaped because they end a line, and '%' because it starts an escape. Bytes
// from 0x80 up pass unchanged, so UTF-8 text stays as it is.
bool NeedsEscape(unsigned char c) { return c < 0x20 || c == 0x7f || c == '%'; }

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// A key is 1 to kMaxKey lower-case letters or digits. Keys are never escaped, so '=' or a line
// feed in one would break the line format.
bool ValidKey(const std::string& key) {
  if (key.empty() || key.size() > kMaxKey) return false;
  for (char c : key)
    if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'))) return false;
  return true;
}

// Reverses the escaping of Encode: "a%25b" becomes "a%b". A raw byte that should have been escaped
// is refused. On false, out may hold a partial value.
bool Unescape(const char* p, std::size_t n, std::string& out) {
  out.clear();
  for (std::size_t i = 0; i < n; ++i) {
    unsigned char c = static_cast<unsigned char>(p[i]);
    if (c == '%') {
      // Both hex digits must lie inside the value: with n = 3 an escape may start at i = 0 but not
      // at i = 1.
      if (i + 2 >= n) return false;
      int hi = HexValue(p[i + 1]), lo = HexValue(p[i + 2]);
      if (hi < 0 || lo < 0) return false;
      char v = static_cast<char>(hi * 16 + lo);
      if (v == '\0') return false;  // a NUL would cut the field short
      out.push_back(v);
      i += 2;
    } else if (NeedsEscape(c)) {
      return false;
    } else {
      out.push_back(static_cast<char>(c));
    }
    // The limit counts decoded bytes, so an escape of three characters counts as one.
    if (out.size() > kMaxValue) return false;
  }
  return true;
}

// Returns an empty string when the HMAC call fails; Verify treats that as a mismatch.
std::string Hmac(const std::string& key, const char* data, std::size_t len) {
  unsigned char md[EVP_MAX_MD_SIZE];
  unsigned int mdLen = 0;
  if (!HMAC(EVP_sha256(), key.data(), static_cast<int>(key.size()),
            reinterpret_cast<const unsigned char*>(data), len, md, &mdLen))
    return std::string();
  return wire::Hex(md, mdLen);
}

}  // namespace

// The pointer refers into fields, so adding a field with Set can invalidate it.
const std::string* Message::Get(const std::string& key) const {
  for (const auto& f : fields)
    if (f.first == key) return &f.second;
  return nullptr;
}

// Replacing an existing value keeps keys unique, which Decode insists on, and keeps the field's
// place in the order.
void Message::Set(const std::string& key, std::string value) {
  for (auto& f : fields)
    if (f.first == key) {
      f.second = std::move(value);
      return;
    }
  fields.emplace_back(key, std::move(value));
}

// Fields go out in their stored order. Kind and keys are written as they are and no limit is
// checked here, so the caller must keep to what Decode accepts.
std::string Encode(const Message& m) {
  std::string s = kMagic;
  s += m.kind;
  s += '\n';
  for (const auto& [key, value] : m.fields) {
    s += key;
    s += '=';
    for (unsigned char c : value) {
      if (NeedsEscape(c)) {
        static const char digits[] = "0123456789ABCDEF";
        s += '%';
        // The high four bits come first: a line feed, 0x0A, becomes "%0A".
        s += digits[c >> 4];
        s += digits[c & 15];
      } else {
        s += static_cast<char>(c);
      }
    }
    s += '\n';
  }
  return s;
}

// Walks the text line by line: "QJLS1 PROBE\nid=7\n" gives kind PROBE and one field, id with value
// 7.
bool Decode(const char* data, std::size_t len, Message& out) {
  if (!data || len > kMaxDatagram || len < sizeof kMagic - 1) return false;
  if (std::memcmp(data, kMagic, sizeof kMagic - 1) != 0) return false;
  Message m;
  std::size_t pos = sizeof kMagic - 1;
  bool first = true;
  // Each pass takes one line and moves pos past its line feed, so the loop ends exactly at len
  // when the last line is complete.
  while (pos < len) {
    const void* nl = std::memchr(data + pos, '\n', len - pos);
    if (!nl) return false;  // every line ends with a line feed
    std::size_t end = static_cast<const char*>(nl) - data;
    const char* line = data + pos;
    std::size_t n = end - pos;
    pos = end + 1;
    if (first) {
      if (n == 0 || n > kMaxKey) return false;
      for (std::size_t i = 0; i < n; ++i)
        if (line[i] < 'A' || line[i] > 'Z') return false;
      m.kind.assign(line, n);
      first = false;
      continue;
    }
    // The first '=' separates key and value, so a value may itself contain '='.
    const void* eq = std::memchr(line, '=', n);
    if (!eq) return false;
    std::size_t k = static_cast<const char*>(eq) - line;
    std::string key(line, k), value;
    if (!ValidKey(key) || !Unescape(line + k + 1, n - k - 1, value)) return false;
    // Duplicates are refused so that Get, which returns the first match, cannot hide a second,
    // different value.
    if (m.Get(key) || m.fields.size() >= kMaxFields) return false;
    m.fields.emplace_back(std::move(key), std::move(value));
  }
  // Nothing followed the magic, so there is no kind.
  if (first) return false;
  out = std::move(m);
  return true;
}

// Expects the output of Encode, whose final line feed is part of the signed bytes and makes "sig="
// start a new line.
std::string Sign(const std::string& encoded, const std::string& password) {
  return encoded + "sig=" + Hmac(password, encoded.data(), encoded.size()) + "\n";
}

bool Verify(const char* data, std::size_t len, const std::string& password) {
  if (!data || len > kMaxDatagram) return false;
  // The signature is the last line; find its start.
  static const char kSig[] = "\nsig=";
  std::string_view all(data, len);
  // Encoded values hold no raw line feed, so this match can only be at the start of a line.
  // Searching from the end finds the last such line.
  std::size_t at = all.rfind(kSig);
  if (at == std::string_view::npos) return false;
  // The line feed before "sig=" is included, since Sign hashed it too. The 4 added below skips
  // "sig=" itself.
  std::size_t signedLen = at + 1;
  std::string_view sig = all.substr(signedLen + 4);
  if (sig.empty() || sig.back() != '\n') return false;
  sig.remove_suffix(1);
  std::string want = Hmac(password, data, signedLen);
  // An empty want means the HMAC failed and must not match. The sizes are compared first because
  // CRYPTO_memcmp reads want.size() bytes from both sides; it takes the same time wherever the
  // bytes differ.
  return !want.empty() && sig.size() == want.size() &&
         CRYPTO_memcmp(sig.data(), want.data(), want.size()) == 0;
}

void PutIdentity(const SEARCH_IPC_INFO& info, Message& m) {
  m.Set("serial", fixedtext::Text(info.szSerial));
  m.Set("model", fixedtext::Text(info.szModel));
  m.Set("user", fixedtext::Text(info.szUser));
  m.Set("status", fixedtext::Text(info.szStatus));
  m.Set("auth", std::to_string(info.Auth));
  m.Set("vport", std::to_string(info.nVideoPort));
  m.Set("reserved", std::to_string(info.nReserved));
  m.Set("ptzport", std::to_string(info.nPtzPort));
  m.Set("webport", std::to_string(info.nWebPort));
  m.Set("mac", fixedtext::Text(info.szMac));
  m.Set("dhcp", std::to_string(info.nDhcp));
  m.Set("ip", fixedtext::Text(info.szIp));
  m.Set("mask", fixedtext::Text(info.szMask));
  m.Set("gateway", fixedtext::Text(info.szGateway));
  m.Set("dns1", fixedtext::Text(info.szDns1));
  m.Set("dns2", fixedtext::Text(info.szDns2));
}

// The tables below pair each key with a place in the local r, so a field refused halfway leaves
// info untouched.
bool GetIdentity(const Message& m, SEARCH_IPC_INFO& info) {
  SEARCH_IPC_INFO r{};
  struct Text {
    const char* key;
    char* field;
    std::size_t width;
  } texts[] = {
      {"serial", r.szSerial, sizeof r.szSerial},   {"model", r.szModel, sizeof r.szModel},
      {"user", r.szUser, sizeof r.szUser},         {"status", r.szStatus, sizeof r.szStatus},
      {"mac", r.szMac, sizeof r.szMac},            {"ip", r.szIp, sizeof r.szIp},
      {"mask", r.szMask, sizeof r.szMask},         {"gateway", r.szGateway, sizeof r.szGateway},
      {"dns1", r.szDns1, sizeof r.szDns1},         {"dns2", r.szDns2, sizeof r.szDns2},
  };
  for (const Text& t : texts) {
    const std::string* v = m.Get(t.key);
    if (!v || !PutField(t.field, t.width, *v)) return false;
  }
  struct Int {
    const char* key;
    std::int32_t* value;
  } ints[] = {{"auth", &r.Auth},       {"vport", &r.nVideoPort}, {"reserved", &r.nReserved},
              {"ptzport", &r.nPtzPort}, {"webport", &r.nWebPort}, {"dhcp", &r.nDhcp}};
  for (const Int& i : ints) {
    const std::string* v = m.Get(i.key);
    if (!v) return false;
    auto n = ParseInt(*v);
    if (!n) return false;
    *i.value = *n;
  }
  // A device is known by its serial; an answer without one names nothing.
  if (r.szSerial[0] == '\0' || !IsIpv4(r.szIp)) return false;
  info = r;
  return true;
}

// Eleven characters are enough for "-2147483648" and too few to overflow the long long below. A
// leading '+', spaces and a lone '-' are refused; leading zeros are accepted, so "007" gives 7.
std::optional<std::int32_t> ParseInt(const std::string& text) {
  if (text.empty() || text.size() > 11) return std::nullopt;
  std::size_t i = text[0] == '-' ? 1 : 0;
  if (i == text.size()) return std::nullopt;
  for (std::size_t k = i; k < text.size(); ++k)
    if (text[k] < '0' || text[k] > '9') return std::nullopt;
  long long v = std::strtoll(text.c_str(), nullptr, 10);
  if (v < INT32_MIN || v > INT32_MAX) return std::nullopt;
  return static_cast<std::int32_t>(v);
}

bool IsIpv4(const std::string& text) {
  in_addr a{};
  return text.size() < 16 && ::inet_pton(AF_INET, text.c_str(), &a) == 1;
}

bool PutField(char* field, std::size_t width, const std::string& text) {
  // One byte is kept for the terminator: a field of width 16 takes at most 15 characters.
  if (text.size() >= width || text.find('\0') != std::string::npos) return false;
  // Clearing the whole field supplies the terminator and removes the rest of any longer text it
  // held.
  std::memset(field, 0, width);
  std::memcpy(field, text.data(), text.size());
  return true;
}

}  // namespace lansearch
