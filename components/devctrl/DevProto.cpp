/*
 * Turns device frames, control elements, login digests and talk audio into bytes and back. Frames
 * pass through FrameHeader: Check bounds the length, then Take fills the Frame from the same
 * header. A control body is one XML element, then optionally a NUL and a payload. OverBounds and
 * ParseElement both measure the XML against the device limits before it is parsed. The audio
 * helpers build and check little-endian packets, unlike the network-order frame header. The
 * functions share no state.
 */
#include "components/devctrl/DevProto.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <tinyxml.h>

#include "components/blocks/FrameHead.h"
#include "components/blocks/Wire.h"
#include "components/blocks/XmlBounds.h"
#include "components/devctrl/RecordProto.h"

#include <charconv>
#include <cstring>

namespace devproto {

std::string Encode(std::uint8_t type, std::uint16_t channel, std::uint32_t seq, std::string_view body) {
  return wire::EncodeFrame(kMagic, kVersion, type, channel, seq, body);
}

std::optional<std::uint32_t> FrameHeader::Check(const char* h, std::string& error) const {
  const std::optional<wire::FrameHead> head = wire::ReadFrameHead(h, kMagic, kVersion, error);
  if (!head) return std::nullopt;
  // A body of exactly kMaxBody (65536 bytes) passes; 65537 is refused with the reason in error.
  if (head->length > kMaxBody) {
    error = "frame of " + std::to_string(head->length) + " bytes exceeds the limit of " + std::to_string(kMaxBody);
    return std::nullopt;
  }
  return head->length;
}

// Does not repeat Check's tests, so the header must have passed them. The body is copied, so out
// does not depend on the reader's buffer.
void FrameHeader::Take(const char* h, std::string_view body, Frame& out) const {
  const wire::FrameHead head = wire::ParseFrameHead(h);
  out.type = head.type;
  out.channel = head.word;
  out.seq = head.seq;
  out.body.assign(body);
}

// The password is the HMAC key and the nonce the message. The nonce goes in as its text, not as
// decoded bytes, so both ends must do the same or the digests differ.
std::string LoginDigest(const std::string& password, const std::string& nonce) {
  unsigned char md[EVP_MAX_MD_SIZE];
  unsigned int mdLen = 0;
  HMAC(EVP_sha256(), password.data(), static_cast<int>(password.size()),
       reinterpret_cast<const unsigned char*>(nonce.data()), nonce.size(), md, &mdLen);
  return wire::Hex(md, mdLen);
}

bool DigestEquals(const std::string& a, const std::string& b) {
  // The size test also keeps the comparison from reading past the shorter string.
  return a.size() == b.size() && CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

std::optional<std::string> RandomNonce() { return wire::RandomHex(16); }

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
  // The whole value must be a number: "12a", " 5" and "+5" all give nullopt, as does a number too
  // big for long long.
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
      // Written as references because a parser may turn a literal line break or tab in an
      // attribute into a space.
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
  // An empty text adds no NUL, so the reader cannot tell an empty payload from none.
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
  // Copied because Parse needs text that ends in a NUL, which a string_view does not promise.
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
  wire::StoreLe(&p[8], sequence);  // the packet header is little-endian
  // The length counts the payload alone: 160 bytes of audio make a packet of 180 with 160 stored
  // here.
  wire::StoreLe(&p[10], n);
  p[14] = static_cast<char>(streamType);
  wire::StoreLe(&p[16], orderKey);
  p.append(payload);
  return p;
}

std::optional<std::string_view> AudioPayload(std::string_view packet) {
  if (packet.size() < kAudioHeaderSize) return std::nullopt;
  const auto n = wire::GetLe<std::uint16_t>(packet.data() + 10);
  // The size must match exactly, so both a cut packet and one with extra bytes are refused. A
  // stated length of 0 is accepted and gives an empty view, not nullopt.
  if (n > kAudioMaxPayload || packet.size() != kAudioHeaderSize + n || packet[14] == 0) return std::nullopt;
  return packet.substr(kAudioHeaderSize);
}

// The bias makes the highest set bit fall in bits 7 to 14, which gives the exponent; the four bits
// below it are the mantissa. For 1000: 1132 after the bias, exponent 3, mantissa 1, so ~0x31 =
// 0xCE. MuLawDecode turns that into (140 << 3) - 132 = 988.
std::uint8_t MuLawEncode(std::int16_t sample) {
  constexpr int kBias = 0x84, kClip = 32635;
  int s = sample;
  int sign = (s >> 8) & 0x80;
  if (sign) s = -s;
  // Clipping to 32635 keeps the biased value at 32767 or less, within the 15 bits the search
  // covers.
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
  // Five digits are enough for 65535. Each refusal returns 0 and leaves the text as it was.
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
