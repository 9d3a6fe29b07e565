// Datagrams of the cloud alarm server (UDP). Every datagram starts with a
// 16-byte header; all integers are little-endian.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <string>

#include "components/blocks/CloudAlarmNotify.h"

static_assert(std::endian::native == std::endian::little, "the wire records are little-endian");

constexpr unsigned short kAlarmSvrPort = 6060;

enum : std::uint16_t {
  CHSMSG_DEVALARM_NOTIFY = 2,
  CHSMSG_LOGIN = 5,
  CHSMSG_LOGIN_RESP = 6,
  CHSMSG_LOGOUT = 7,
  CHSMSG_KEEPALIVE = 9,
  CHSMSG_KEEPALIVE_RESP = 10,
};

// Notice types of CHSMSG_DEVALARM_NOTIFY.
enum : std::uint32_t {
  kNoticeDevAdded = 100001001,
  kNoticeDevOnline = 100001002,
  kNoticeDevOffline = 100001003,
  kNoticeDevAddrChanged = 100001004,
};


constexpr std::size_t kLoginMsgSize = 80;
constexpr std::size_t kLoginRespMinSize = 160;
constexpr std::size_t kKeepAliveMsgSize = 24;

// What one received datagram means to the link.
struct AlarmSvrDatagram {
  enum Kind {
    kIgnored,         // a well-formed datagram of a type the client does not read
    kRefused,         // malformed: shorter than a header, a wrong header, a body
                      // shorter than the header says, a login reply cut short
    kNotify,          // notice: a copy is in notify
    kNotifyTooShort,  // a notice shorter than its record (logged, counted, dropped)
    kLoginAccepted,   // session ids in id1, id2
    kLoginRefused,
    kKeepAliveResp,
  };
  Kind kind = kIgnored;
  std::uint32_t id1 = 0;
  std::uint32_t id2 = 0;
  CHS_DevAlarmNotify notify{};
};

// Classifies a datagram. The header must carry the magic, a header length of
// 16 and a body length the datagram actually holds; anything else is refused.
AlarmSvrDatagram ParseAlarmSvrDatagram(const unsigned char* data, std::size_t len);

// Builds the client's datagrams.
std::string BuildLoginMsg(std::uint16_t type, const char* user, const char* password);
std::string BuildKeepAliveMsg(std::uint32_t id1, std::uint32_t id2);

// A notice as the main window acts on it.
struct AlarmNotice {
  std::string devId;  // the plain decimal text of devid
  std::uint32_t type = 0;
  // Type kNoticeDevAddrChanged only, filled when the text is well formed:
  // five lines "key:value", an IPv4 dotted quad that can be a device's address
  // on line 1 (not 0.x.x.x, multicast, nor 240.0.0.0 up to the broadcast
  // address) and ports (1..65535) on lines 2 and 4.
  bool addrValid = false;
  std::string ip;
  int ptzPort = 0;
  int videoPort = 0;
};
AlarmNotice DecodeAlarmNotice(const CHS_DevAlarmNotify& notify);
