/*
 * Builds and parses the message bodies of the protocol and checks the header of an incoming frame.
 * A received frame goes through FrameHeader in two steps: Check judges the header and yields the
 * body length, then Take fills the Frame and advances the sequence that the next Check compares
 * against. The hello carries a nonce, and the login answers it with a proof keyed by the password
 * digest. Parsers demand exact body sizes and report a mismatch as an empty optional or false.
 */
#include "components/vx/VxProto.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <bit>
#include <cctype>
#include <cstring>

#include "components/blocks/FixedText.h"
#include "components/blocks/FrameHead.h"
#include "components/blocks/Wire.h"

// Integers and structs are copied byte for byte into the bodies, so a big-endian build would put
// every number on the wire reversed.
static_assert(std::endian::native == std::endian::little, "the records travel as they lie in memory");

namespace vxproto {

namespace {

// Overwrites the last byte, so text received without a terminator cannot run past its field. The
// array reference lets the compiler supply the size.
template <std::size_t N>
void Terminate(char (&field)[N]) {
  field[N - 1] = 0;
}

}  // namespace

std::string Encode(std::uint8_t type, std::uint32_t seq, std::string_view body) {
  return wire::EncodeFrame(kMagic, kVersion, type, 0, seq, body);
}

void AppendEncoded(std::string& out, std::uint8_t type, std::uint32_t seq, std::string_view body) {
  wire::AppendFrame(out, kMagic, kVersion, type, 0, seq, body);
}

// After 0xFFFFFFFF comes 1, so a wrap skips 0.
std::uint32_t NextSeq(std::uint32_t seq) { return seq == 0xFFFFFFFFu ? 1 : seq + 1; }

// Leaves lastSeq_ alone, so checking the same header twice gives the same answer. With lastSeq_ at
// 5 only sequence 6 passes; a repeated 5 or a skipped 7 fills error.
std::optional<std::uint32_t> FrameHeader::Check(const char* h, std::string& error) const {
  const std::optional<wire::FrameHead> head = wire::ReadFrameHead(h, kMagic, kVersion, error);
  if (!head) return std::nullopt;
  if (head->length > maxBody_) {
    error = "frame of " + std::to_string(head->length) + " bytes over the bound";
    return std::nullopt;
  }
  if (head->seq != NextSeq(lastSeq_)) {
    error = "sequence " + std::to_string(head->seq) + " where " + std::to_string(NextSeq(lastSeq_)) + " was due";
    return std::nullopt;
  }
  return head->length;
}

// Does no checking itself, so the header must have passed Check first. Storing the sequence here
// makes the next frame due.
void FrameHeader::Take(const char* h, std::string_view body, Frame& out) {
  const wire::FrameHead head = wire::ParseFrameHead(h);
  out.type = head.type;
  out.seq = head.seq;
  out.body.assign(body);
  lastSeq_ = head.seq;
}

std::optional<std::string> RandomNonce() { return wire::RandomHex(kNonceLen / 2); }

// HMAC-SHA256 over the nonce, with the digest text as key. The digest is uppercased first, so both
// sides agree whichever case they hold it in.
std::string LoginProof(std::string_view digest, std::string_view nonce) {
  std::string key(digest);
  for (char& c : key) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  unsigned char mac[EVP_MAX_MD_SIZE];
  unsigned int macLen = 0;
  HMAC(EVP_sha256(), key.data(), static_cast<int>(key.size()),
       reinterpret_cast<const unsigned char*>(nonce.data()), nonce.size(), mac, &macLen);
  // Wipes the local copy of the key before its memory is released; the caller's digest is
  // untouched.
  OPENSSL_cleanse(key.data(), key.size());
  return wire::Hex(mac, macLen);
}

// Two empty proofs do not match. The comparison takes the same time wherever the bytes differ, and
// it is case-sensitive.
bool ProofEquals(std::string_view a, std::string_view b) {
  if (a.size() != b.size() || a.empty()) return false;
  return CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

// A nonce that is too short leaves zero bytes at the end, which ParseHello rejects as not being
// hex digits.
std::string MakeHello(std::string_view nonce) {
  std::string body(kNonceLen, '\0');
  std::memcpy(body.data(), nonce.data(), std::min(nonce.size(), kNonceLen));
  return body;
}

std::optional<std::string> ParseHello(std::string_view body) {
  if (body.size() != kNonceLen) return std::nullopt;
  for (char c : body)
    if (!std::isxdigit(static_cast<unsigned char>(c))) return std::nullopt;
  return std::string(body);
}

std::string MakeLogin(std::string_view user, std::string_view proof) {
  std::string body(kUserLen + kProofLen, '\0');
  // Copies one byte less than the field holds, so a zero always ends the user; the proof may fill
  // its field completely.
  std::memcpy(body.data(), user.data(), std::min(user.size(), kUserLen - 1));
  std::memcpy(body.data() + kUserLen, proof.data(), std::min(proof.size(), kProofLen));
  return body;
}

std::optional<LoginBody> ParseLogin(std::string_view body) {
  if (body.size() != kUserLen + kProofLen) return std::nullopt;
  LoginBody b;
  b.user = fixedtext::Text(body.data(), kUserLen);
  b.proof = fixedtext::Text(body.data() + kUserLen, kProofLen);
  if (b.user.size() >= kUserLen || b.proof.size() != kProofLen) return std::nullopt;
  return b;
}

std::string MakeInt(std::int32_t value) { return std::string(reinterpret_cast<const char*>(&value), 4); }

std::optional<std::int32_t> ParseInt(std::string_view body) {
  if (body.size() != 4) return std::nullopt;
  std::int32_t v;
  std::memcpy(&v, body.data(), 4);
  return v;
}

std::string MakeDevList(std::int32_t result, const VSS_DEV_ITEM* items, std::size_t count) {
  if (!items) count = 0;
  const std::int32_t n = static_cast<std::int32_t>(count);
  std::string body;
  body.reserve(8 + count * sizeof(VSS_DEV_ITEM));
  body.append(reinterpret_cast<const char*>(&result), 4);
  body.append(reinterpret_cast<const char*>(&n), 4);
  if (count) body.append(reinterpret_cast<const char*>(items), count * sizeof(VSS_DEV_ITEM));
  return body;
}

// On failure items is empty, but result may already have been overwritten.
bool ParseDevList(std::string_view body, std::int32_t& result, std::vector<VSS_DEV_ITEM>& items) {
  items.clear();
  if (body.size() < 8) return false;
  std::int32_t n;
  std::memcpy(&result, body.data(), 4);
  std::memcpy(&n, body.data() + 4, 4);
  // The count is bounded before it is used, so a negative or huge value reaches neither the size
  // calculation nor the resize.
  if (n < 0 || static_cast<std::size_t>(n) > kMaxListItems) return false;
  if (body.size() != 8 + static_cast<std::size_t>(n) * sizeof(VSS_DEV_ITEM)) return false;
  items.resize(static_cast<std::size_t>(n));
  if (n) std::memcpy(items.data(), body.data() + 8, items.size() * sizeof(VSS_DEV_ITEM));
  for (VSS_DEV_ITEM& it : items) {
    Terminate(it.szAddress);
    Terminate(it.szName);
    Terminate(it.szSerial);
    Terminate(it.szNodeMac);
  }
  return true;
}

std::string MakeNotice(const char* key, int stream, int channel, int value) {
  VX_CHANNEL_NOTICE n{};
  CopyText(n.szKey, sizeof n.szKey, key);
  n.nStream = stream;
  n.nChannel = channel;
  n.nValue = value;
  return std::string(reinterpret_cast<const char*>(&n), sizeof n);
}

std::optional<VX_CHANNEL_NOTICE> ParseNotice(std::string_view body) {
  if (body.size() != sizeof(VX_CHANNEL_NOTICE)) return std::nullopt;
  VX_CHANNEL_NOTICE n;
  std::memcpy(&n, body.data(), sizeof n);
  Terminate(n.szKey);
  return n;
}

std::string MakeAlarm(const char* key, int channel, const DEV_ALARM_INFO& alarm) {
  std::string body = MakeNotice(key, 0, channel, 0);
  body.append(reinterpret_cast<const char*>(&alarm), sizeof alarm);
  return body;
}

// Both outputs are written only after the checks have passed, so a false return leaves them
// unchanged.
bool ParseAlarm(std::string_view body, VX_CHANNEL_NOTICE& notice, DEV_ALARM_INFO& alarm) {
  if (body.size() != sizeof(VX_CHANNEL_NOTICE) + sizeof(DEV_ALARM_INFO)) return false;
  auto n = ParseNotice(body.substr(0, sizeof(VX_CHANNEL_NOTICE)));
  if (!n) return false;
  notice = *n;
  std::memcpy(&alarm, body.data() + sizeof(VX_CHANNEL_NOTICE), sizeof alarm);
  return true;
}

void CopyText(char* field, std::size_t size, const char* text) {
  if (size == 0) return;
  // Clearing the whole field ends the text and keeps stale bytes out of records sent as raw
  // memory. It happens before text is read, so text must not point into field.
  std::memset(field, 0, size);
  if (!text) return;
  const std::size_t len = std::strlen(text);
  std::size_t cut = std::min(len, size - 1);
  if (cut < len) {
    // Keep GBK pairs whole: count lead bytes up to the cut.
    std::size_t i = 0;
    // Steps by whole characters and stops before one that would cross the cut. Five two-byte
    // characters into a field of 8: cut is 7, i reaches 6, and 6 + 2 exceeds 7, so three
    // characters are kept.
    while (i < cut) {
      const auto c = static_cast<unsigned char>(text[i]);
      const std::size_t step = (c >= 0x81 && c <= 0xFE) ? 2 : 1;
      if (i + step > cut) break;
      i += step;
    }
    cut = i;
  }
  std::memcpy(field, text, cut);
}

}  // namespace vxproto
