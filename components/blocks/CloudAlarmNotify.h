#pragma once
// The cloud alarm server's device alarm notice (1,232 bytes), passed whole
// from the alarm-server link to the main window with WM_ALARM_SVR_NOTIFY.

#include <cstddef>
#include <cstdint>
#include <type_traits>

#pragma pack(push, 1)
// Header of every alarm-server datagram (16 bytes).
struct CHS_MsgHeader {
  char magic[4];               // 0: "kxbw"
  std::uint32_t bodyLength;    // 4
  std::uint16_t headerLength;  // 8: 16
  std::uint16_t msgType;       // 10
  std::uint32_t reserved;      // 12: 0
};

struct CHS_DevAlarmNotify {
  CHS_MsgHeader header;        // 0
  std::int64_t devid;          // 16: the device's DevId is its decimal text
  std::uint32_t AlarmType;     // 24
  char AlarmText[1204];        // 28: ends at its first NUL or at the end
};
#pragma pack(pop)

static_assert(sizeof(CHS_MsgHeader) == 16);
static_assert(offsetof(CHS_MsgHeader, bodyLength) == 4);
static_assert(offsetof(CHS_MsgHeader, headerLength) == 8);
static_assert(offsetof(CHS_MsgHeader, msgType) == 10);
static_assert(offsetof(CHS_MsgHeader, reserved) == 12);
static_assert(sizeof(CHS_DevAlarmNotify) == 1232);
static_assert(offsetof(CHS_DevAlarmNotify, devid) == 16);
static_assert(offsetof(CHS_DevAlarmNotify, AlarmType) == 24);
static_assert(offsetof(CHS_DevAlarmNotify, AlarmText) == 28);
static_assert(std::is_trivially_copyable_v<CHS_DevAlarmNotify>);
