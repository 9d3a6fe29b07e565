#include "components/devctrl/DevProto.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/rand.h>
#include <tinyxml.h>

#include "components/blocks/XmlBounds.h"
#include "components/devctrl/RecordProto.h"

#include <charconv>
#include <cstring>

namespace devproto {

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

}  // namespace

std::string Encode(std::uint8_t type, std::uint16_t channel, std::uint32_t seq, std::string_view body) {
  std::string s;
  s.reserve(kHeaderSize + body.size());
  Put16(s, kMagic);
  s.push_back(static_cast<char>(kVersion));
  s.push_back(static_cast<char>(type));
  Put16(s, channel);
  Put16(s, 0);
  Put32(s, seq);
  Put32(s, static_cast<std::uint32_t>(body.size()));
  s.append(body);
  return s;
}

void FrameReader::Feed(const char* data, std::size_t len) {
  if (Failed()) return;
  // Drop what was consumed before growing, so the buffer stays one frame long.
  if (pos_ > 0 && pos_ == buf_.size()) {
    buf_.clear();
    pos_ = 0;
  } else if (pos_ > 64 * 1024) {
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
  const std::uint32_t len = Get32(h + 12);
  if (len > kMaxBody) {
    error_ = "frame of " + std::to_string(len) + " bytes exceeds the limit of " + std::to_string(kMaxBody);
    return Result::kError;
  }
  if (avail < kHeaderSize + len) return Result::kNeedMore;
  out.type = static_cast<std::uint8_t>(h[3]);
  out.channel = Get16(h + 4);
  out.seq = Get32(h + 8);
  out.body.assign(h + kHeaderSize, len);
  pos_ += kHeaderSize + len;
  return Result::kFrame;
}

std::string LoginDigest(const std::string& password, const std::string& nonce) {
  unsigned char md[EVP_MAX_MD_SIZE];
  unsigned int mdLen = 0;
  HMAC(EVP_sha256(), password.data(), static_cast<int>(password.size()),
       reinterpret_cast<const unsigned char*>(nonce.data()), nonce.size(), md, &mdLen);
  return Hex(md, mdLen);
}

bool DigestEquals(const std::string& a, const std::string& b) {
  return a.size() == b.size() && CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

std::string RandomNonce() {
  unsigned char raw[16];
  if (RAND_bytes(raw, sizeof raw) != 1) return {};
  return Hex(raw, sizeof raw);
}

const std::string* Element::Get(const std::string& key) const {
  auto it = attrs.find(key);
  return it == attrs.end() ? nullptr : &it->second;
}

std::string Element::Str(const std::string& key) const {
  const std::string* v = Get(key);
  return v ? *v : std::string();
}

std::optional<long long> Element::Int(const std::string& key) const {
  const std::string* v = Get(key);
  if (!v || v->empty()) return std::nullopt;
  long long n = 0;
  auto [p, ec] = std::from_chars(v->data(), v->data() + v->size(), n);
  if (ec != std::errc() || p != v->data() + v->size()) return std::nullopt;
  return n;
}

std::string EscapeXml(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&apos;"; break;
      case '\n': out += "&#x0A;"; break;
      case '\r': out += "&#x0D;"; break;
      case '\t': out += "&#x09;"; break;
      default: out.push_back(c);
    }
  }
  return out;
}

std::string MakeElement(const Element& e) {
  std::string s = "<" + e.name;
  for (const auto& [k, v] : e.attrs) s += " " + k + "=\"" + EscapeXml(v) + "\"";
  s += "/>";
  if (!e.text.empty()) {
    s.push_back('\0');
    s += e.text;
  }
  return s;
}

std::string_view XmlPart(std::string_view body) { return body.substr(0, body.find('\0')); }

std::string OverBounds(const Frame& f) {
  switch (f.type) {
    case kAudio:
    case kUploadData:
    case kDownloadData:
    case kReplayData:
      return {};  // binary pieces, never parsed as XML
    default:
      break;
  }
  std::string why = xmlbounds::Check(XmlPart(f.body), xmlbounds::kDeviceLimits);
  const std::size_t nul = f.body.find('\0');
  // The payload after the element is handed on as it is (a PTZ answer, a
  // configuration document) and parsed further on.
  if (why.empty() && nul != std::string::npos)
    why = xmlbounds::Check(std::string_view(f.body).substr(nul + 1), xmlbounds::kServiceLimits);
  return why;
}

std::optional<Element> ParseElement(std::string_view body) {
  // The element ends at the first NUL; what follows is the payload, as is.
  const std::size_t nul = body.find('\0');
  const std::string xml(body.substr(0, nul));
  if (!xmlbounds::Within(xml, xmlbounds::kDeviceLimits)) return std::nullopt;
  TiXmlDocument doc;
  doc.Parse(xml.c_str(), nullptr, TIXML_ENCODING_LEGACY);
  if (doc.Error()) return std::nullopt;
  const TiXmlElement* root = doc.RootElement();
  if (!root) return std::nullopt;
  Element e;
  e.name = root->ValueStr();
  for (const TiXmlAttribute* a = root->FirstAttribute(); a; a = a->Next()) e.attrs[a->Name()] = a->ValueStr();
  if (nul != std::string_view::npos) e.text.assign(body.substr(nul + 1));
  return e;
}

std::string MakeAudioPacket(std::uint16_t sequence, std::uint32_t orderKey, std::string_view payload,
                            std::uint8_t streamType) {
  std::string p(kAudioHeaderSize, '\0');
  const auto n = static_cast<std::uint16_t>(payload.size());
  std::memcpy(&p[8], &sequence, 2);  // the packet header is little-endian
  std::memcpy(&p[10], &n, 2);
  p[14] = static_cast<char>(streamType);
  std::memcpy(&p[16], &orderKey, 4);
  p.append(payload);
  return p;
}

std::optional<std::string_view> AudioPayload(std::string_view packet) {
  if (packet.size() < kAudioHeaderSize) return std::nullopt;
  std::uint16_t n = 0;
  std::memcpy(&n, packet.data() + 10, 2);
  if (n > kAudioMaxPayload || packet.size() != kAudioHeaderSize + n || packet[14] == 0) return std::nullopt;
  return packet.substr(kAudioHeaderSize);
}

std::uint8_t MuLawEncode(std::int16_t sample) {
  constexpr int kBias = 0x84, kClip = 32635;
  int s = sample;
  int sign = (s >> 8) & 0x80;
  if (sign) s = -s;
  if (s > kClip) s = kClip;
  s += kBias;
  int exponent = 7;
  for (int mask = 0x4000; (s & mask) == 0 && exponent > 0; mask >>= 1) --exponent;
  int mantissa = (s >> (exponent + 3)) & 0x0F;
  return static_cast<std::uint8_t>(~(sign | (exponent << 4) | mantissa));
}

std::int16_t MuLawDecode(std::uint8_t code) {
  code = static_cast<std::uint8_t>(~code);
  int sign = code & 0x80, exponent = (code >> 4) & 7, mantissa = code & 0x0F;
  int s = (((mantissa << 3) + 0x84) << exponent) - 0x84;
  return static_cast<std::int16_t>(sign ? -s : s);
}

int TakeChannelPrefix(std::string& text) {
  static constexpr std::string_view kOpen = "<channelid>", kClose = "</channelid>";
  std::size_t start = text.find_first_not_of(" \t\r\n");
  if (start == std::string::npos || text.compare(start, kOpen.size(), kOpen) != 0) return 0;
  std::size_t numStart = start + kOpen.size();
  std::size_t close = text.find(kClose, numStart);
  if (close == std::string::npos || close - numStart > 5) return 0;
  int n = 0;
  auto [p, ec] = std::from_chars(text.data() + numStart, text.data() + close, n);
  if (ec != std::errc() || p != text.data() + close || n < 0 || n > 0xFFFF) return 0;
  std::size_t end = close + kClose.size();
  if (end < text.size() && text[end] == '\n') ++end;
  text.erase(0, end);
  return n;
}

}  // namespace devproto
