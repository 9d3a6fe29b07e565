#pragma once
// The 168-byte alarm record raised by the stream puller (status type 7), the
// device control (alarm event) and the platform library, posted to the main
// window with WM_DEV_ALARM (the receiver owns it) and handed on whole to the
// platform parent.

#include <cstddef>
#include <cstdint>
#include <type_traits>

#pragma pack(push, 1)
struct DEV_ALARM_INFO {
  std::int32_t nYear;     // 0
  std::int32_t nMonth;    // 4
  std::int32_t nDay;      // 8
  std::int32_t nUnread;   // 12: not read by the client
  std::int32_t nHour;     // 16
  std::int32_t nMinute;   // 20
  std::int32_t nSecond;   // 24
  std::int32_t nType;     // 28: 1 disconnected, 2 connected, 14 motion, 15/16 input, 25 address conflict
  std::int32_t nExtra;    // 32: type 25: 1 while the conflict lasts, 0 when gone
  std::uint8_t reserved[132];  // 36: zero, passed on unchanged
};
#pragma pack(pop)

static_assert(sizeof(DEV_ALARM_INFO) == 168);
static_assert(offsetof(DEV_ALARM_INFO, nYear) == 0);
static_assert(offsetof(DEV_ALARM_INFO, nMonth) == 4);
static_assert(offsetof(DEV_ALARM_INFO, nDay) == 8);
static_assert(offsetof(DEV_ALARM_INFO, nUnread) == 12);
static_assert(offsetof(DEV_ALARM_INFO, nHour) == 16);
static_assert(offsetof(DEV_ALARM_INFO, nMinute) == 20);
static_assert(offsetof(DEV_ALARM_INFO, nSecond) == 24);
static_assert(offsetof(DEV_ALARM_INFO, nType) == 28);
static_assert(offsetof(DEV_ALARM_INFO, nExtra) == 32);
static_assert(offsetof(DEV_ALARM_INFO, reserved) == 36);
static_assert(std::is_trivially_copyable_v<DEV_ALARM_INFO>);

// Alarm type codes the client gives a meaning to.
constexpr std::int32_t kAlarmDeviceDisconnected = 1;
constexpr std::int32_t kAlarmDeviceConnected = 2;
constexpr std::int32_t kAlarmMotion = 14;
constexpr std::int32_t kAlarmInput1 = 15;
constexpr std::int32_t kAlarmInput2 = 16;
constexpr std::int32_t kAlarmAddressConflict = 25;
