/*
 * Turns raw datagrams of the alarm server into plain values and builds the client's own. Reception
 * takes two steps: ParseAlarmSvrDatagram checks the header, sorts the datagram by type and copies
 * out the session ids or the notice record, and DecodeAlarmNotice then reads a notice's text. The
 * builders put a header from MakeHeader in front of fields at fixed offsets in a zeroed string. No
 * state is kept between calls.
 */
#include "cloud/AlarmSvrProto.h"

#include <arpa/inet.h>

#include <cstring>
#include <vector>

#include "app/StrFunc.h"
#include "components/blocks/FixedText.h"

namespace {

// bodyLen counts the bytes behind the header only: 80 - 16 = 64 for a login, 24 - 16 = 8 for a
// keep-alive.
CHS_MsgHeader MakeHeader(std::uint16_t type, std::uint32_t bodyLen)
{
  CHS_MsgHeader h{};
  std::memcpy(h.magic, "kxbw", 4);
  h.bodyLength = bodyLen;
  h.headerLength = sizeof(CHS_MsgHeader);
  h.msgType = type;
  return h;
}

std::uint32_t ReadU32(const unsigned char* p)
{
  std::uint32_t v;
  // memcpy, because p may be unaligned for a 32-bit load.
  std::memcpy(&v, p, 4);
  return v;
}

// Everything behind the first ':' of a "key:value" line (a value may hold
// ':' itself; it is then refused by its own check, not cut short).
std::string LineValue(const std::string& line)
{
  const size_t colon = line.find(':');
  return colon == std::string::npos ? std::string() : line.substr(colon + 1);
}

bool ParsePort(const std::string& text, int& port)
{
  // Five digits at most keep v within 99999, so it cannot overflow; 70000 gets past this test and
  // fails the range check. port is written on success alone.
  if (text.empty() || text.size() > 5)
    return false;
  int v = 0;
  for (char c : text) {
    if (c < '0' || c > '9')
      return false;
    v = v * 10 + (c - '0');
  }
  if (v < 1 || v > 65535)
    return false;
  port = v;
  return true;
}

// The device's new address: an IPv4 dotted quad that can be a device's own,
// so not "this network" (0.x.x.x, 0.0.0.0 among them), a multicast group or
// the reserved block that ends with the broadcast address 255.255.255.255.
bool UsableAddress(const std::string& text)
{
  in_addr a{};
  if (text.size() > 15 || inet_pton(AF_INET, text.c_str(), &a) != 1)
    return false;
  const std::uint32_t first = ntohl(a.s_addr) >> 24;
  return first != 0 && first < 224;
}

}  // namespace

AlarmSvrDatagram ParseAlarmSvrDatagram(const unsigned char* data, std::size_t len)
{
  AlarmSvrDatagram out;
  out.kind = AlarmSvrDatagram::kRefused;
  if (!data || len < sizeof(CHS_MsgHeader))
    return out;
  CHS_MsgHeader h;
  std::memcpy(&h, data, sizeof(h));
  // The length test above comes first, so the subtraction cannot wrap below zero.
  if (std::memcmp(h.magic, "kxbw", 4) != 0 || h.headerLength != sizeof(CHS_MsgHeader) ||
      h.bodyLength > len - sizeof(CHS_MsgHeader))
    return out;
  out.kind = AlarmSvrDatagram::kIgnored;

  switch (h.msgType) {
    case CHSMSG_DEVALARM_NOTIFY:
      if (len < sizeof(CHS_DevAlarmNotify)) {
        out.kind = AlarmSvrDatagram::kNotifyTooShort;
      } else {
        out.kind = AlarmSvrDatagram::kNotify;
        // The record includes the header, so the copy starts at data, not behind it.
        std::memcpy(&out.notify, data, sizeof(CHS_DevAlarmNotify));
      }
      break;
    case CHSMSG_LOGIN_RESP:
      if (len < kLoginRespMinSize) {
        out.kind = AlarmSvrDatagram::kRefused;
      } else {
        // The first body word is the result; the ids are read when it is 0 and otherwise stay 0.
        if (ReadU32(data + 16) != 0) {
          out.kind = AlarmSvrDatagram::kLoginRefused;
        } else {
          out.kind = AlarmSvrDatagram::kLoginAccepted;
          out.id1 = ReadU32(data + 24);
          out.id2 = ReadU32(data + 28);
        }
      }
      break;
    case CHSMSG_KEEPALIVE_RESP:
      out.kind = AlarmSvrDatagram::kKeepAliveResp;
      break;
    default:
      break;
  }
  return out;
}

std::string BuildLoginMsg(std::uint16_t type, const char* user, const char* password)
{
  // 80 bytes are 16 + 32 + 32, so a full field ends exactly where the next begins.
  std::string msg(kLoginMsgSize, '\0');
  CHS_MsgHeader h = MakeHeader(type, kLoginMsgSize - sizeof(CHS_MsgHeader));
  std::memcpy(msg.data(), &h, sizeof(h));
  // 32 bytes each: the name zero-filled, the 32 digest characters without NUL.
  std::strncpy(msg.data() + 16, user ? user : "", 32);
  std::strncpy(msg.data() + 48, password ? password : "", 32);
  return msg;
}

std::string BuildKeepAliveMsg(std::uint32_t id1, std::uint32_t id2)
{
  std::string msg(kKeepAliveMsgSize, '\0');
  CHS_MsgHeader h = MakeHeader(CHSMSG_KEEPALIVE, kKeepAliveMsgSize - sizeof(CHS_MsgHeader));
  std::memcpy(msg.data(), &h, sizeof(h));
  std::memcpy(msg.data() + 16, &id1, 4);
  std::memcpy(msg.data() + 20, &id2, 4);
  return msg;
}

AlarmNotice DecodeAlarmNotice(const CHS_DevAlarmNotify& notify)
{
  AlarmNotice out;
  out.devId = std::to_string(notify.devid);
  out.type = notify.AlarmType;
  if (out.type != kNoticeDevAddrChanged)
    return out;

  const std::string text = fixedtext::Text(notify.AlarmText);
  std::vector<std::string> lines;
  SplitString(text, "\r\n", 1, lines);
  if (lines.size() != 5)
    return out;
  std::string ip = LineValue(lines[0]);
  int ptz = 0;
  int video = 0;
  // The three values are checked before the address part of out is touched, so a bad line leaves
  // that part empty while devId and type still reach the caller.
  if (!UsableAddress(ip) || !ParsePort(LineValue(lines[1]), ptz) ||
      !ParsePort(LineValue(lines[3]), video))
    return out;
  out.addrValid = true;
  out.ip = ip;
  out.ptzPort = ptz;
  out.videoPort = video;
  return out;
}
