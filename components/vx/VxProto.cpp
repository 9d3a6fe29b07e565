#include "components/vx/VxProto.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/rand.h>

#include <bit>
#include <cctype>
#include <cstring>

static_assert(std::endian::native == std::endian::little, "the records travel as they lie in memory");

namespace vxproto {

namespace {

void Put16(std::string& s, std::uint16_t v) {
  s.push_back(static_cast<char>(v >> 8));
  s.push_back(static_cast<char>(v & 0xFF));
}
void Put32(std::string& s, std::uint32_t v) {
  Put16(s, static_cast<std::uint16_t>(v >> 16));
  Put16(s, static_cast<std::uint16_t>(v & 0xFFFF));
}
std::uint16_t Get16(const char* p) {
  return static_cast<std::uint16_t>((static_cast<std::uint8_t>(p[0]) << 8) | static_cast<std::uint8_t>(p[1]));
}
std::uint32_t Get32(const char* p) { return (static_cast<std::uint32_t>(Get16(p)) << 16) | Get16(p + 2); }

std::string Hex(const unsigned char* data, std::size_t len) {
  static const char kDigits[] = "0123456789abcdef";
  std::string out;
  out.reserve(len * 2);
  for (std::size_t i = 0; i < len; ++i) {
    out.push_back(kDigits[data[i] >> 4]);
    out.push_back(kDigits[data[i] & 15]);
  }
  return out;
}

// A fixed text field of a body: up to the first NUL, at most size bytes.
std::string FieldText(const char* p, std::size_t size) {
  const void* nul = std::memchr(p, 0, size);
  return std::string(p, nul ? static_cast<const char*>(nul) - p : size);
}

template <std::size_t N>
void Terminate(char (&field)[N]) {
  field[N - 1] = 0;
}

}  // namespace

std::string Encode(std::uint8_t type, std::uint32_t seq, std::string_view body) {
  std::string s;
  s.reserve(kHeaderSize + body.size());
  Put16(s, kMagic);
  s.push_back(static_cast<char>(kVersion));
  s.push_back(static_cast<char>(type));
  Put16(s, 0);  // flags
  Put16(s, 0);  // reserved
  Put32(s, seq);
  Put32(s, static_cast<std::uint32_t>(body.size()));
  s.append(body);
  return s;
}

std::uint32_t NextSeq(std::uint32_t seq) { return seq == 0xFFFFFFFFu ? 1 : seq + 1; }

void FrameReader::Feed(const char* data, std::size_t len) {
  if (Failed()) return;
  if (pos_ > 0 && pos_ == buf_.size()) {
    buf_.clear();
    pos_ = 0;
  } else if (pos_ > 256 * 1024) {
    buf_.erase(0, pos_);
    pos_ = 0;
  }
  buf_.append(data, len);
}

FrameReader::Result FrameReader::Next(Frame& out) {
  if (Failed()) return Result::kError;
  const std::size_t avail = buf_.size() - pos_;
  if (avail < kHeaderSize) return Result::kNeedMore;
  const char* h = buf_.data() + pos_;
  if (Get16(h) != kMagic) {
    error_ = "bad magic";
    return Result::kError;
  }
  if (static_cast<std::uint8_t>(h[2]) != kVersion) {
    error_ = "unsupported version " + std::to_string(static_cast<std::uint8_t>(h[2]));
    return Result::kError;
  }
  const std::uint32_t seq = Get32(h + 8);
  const std::uint32_t len = Get32(h + 12);
  if (len > maxBody_) {
    error_ = "frame of " + std::to_string(len) + " bytes over the bound";
    return Result::kError;
  }
  if (seq != NextSeq(lastSeq_)) {
    error_ = "sequence " + std::to_string(seq) + " where " + std::to_string(NextSeq(lastSeq_)) + " was due";
    return Result::kError;
  }
  if (avail < kHeaderSize + len) return Result::kNeedMore;
  out.type = static_cast<std::uint8_t>(h[3]);
  out.seq = seq;
  out.body.assign(h + kHeaderSize, len);
  lastSeq_ = seq;
  pos_ += kHeaderSize + len;
  return Result::kFrame;
}

std::string RandomNonce() {
  unsigned char raw[kNonceLen / 2];
  if (RAND_bytes(raw, sizeof raw) != 1) {
    // No entropy: a nonce that can never be answered is safer than a guessable one.
    return std::string(kNonceLen, 'x');
  }
  return Hex(raw, sizeof raw);
}

std::string LoginProof(std::string_view digest, std::string_view nonce) {
  std::string key(digest);
  for (char& c : key) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  unsigned char mac[EVP_MAX_MD_SIZE];
  unsigned int macLen = 0;
  HMAC(EVP_sha256(), key.data(), static_cast<int>(key.size()),
       reinterpret_cast<const unsigned char*>(nonce.data()), nonce.size(), mac, &macLen);
  OPENSSL_cleanse(key.data(), key.size());
  return Hex(mac, macLen);
}

bool ProofEquals(std::string_view a, std::string_view b) {
  if (a.size() != b.size() || a.empty()) return false;
  return CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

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
  std::memcpy(body.data(), user.data(), std::min(user.size(), kUserLen - 1));
  std::memcpy(body.data() + kUserLen, proof.data(), std::min(proof.size(), kProofLen));
  return body;
}

std::optional<LoginBody> ParseLogin(std::string_view body) {
  if (body.size() != kUserLen + kProofLen) return std::nullopt;
  LoginBody b;
  b.user = FieldText(body.data(), kUserLen);
  b.proof = FieldText(body.data() + kUserLen, kProofLen);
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

bool ParseDevList(std::string_view body, std::int32_t& result, std::vector<VSS_DEV_ITEM>& items) {
  items.clear();
  if (body.size() < 8) return false;
  std::int32_t n;
  std::memcpy(&result, body.data(), 4);
  std::memcpy(&n, body.data() + 4, 4);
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
  std::memset(field, 0, size);
  if (!text) return;
  const std::size_t len = std::strlen(text);
  std::size_t cut = std::min(len, size - 1);
  if (cut < len) {
    // Keep GBK pairs whole: count lead bytes up to the cut.
    std::size_t i = 0;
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
