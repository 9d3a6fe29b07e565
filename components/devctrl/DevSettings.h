#pragma once
// A device's own settings as the device protocol carries them (messages
// 1101 and 1102): the name over its picture, its clock, and each video
// stream's size, rate and bit rate.

#include <ctime>
#include <optional>
#include <string>
#include <vector>

namespace devproto {

struct StreamConfig {
  int channel = 1;  // 1..n
  int stream = 0;   // 0 main, 1 sub
  int width = 0, height = 0, fps = 0, kbps = 0;
  bool operator==(const StreamConfig&) const = default;
};

struct DeviceConfig {
  std::string name;   // GBK
  std::string time;   // the device's local time, "YYYYMMDD hh:mm:ss"
  int timeZone = 720;
  std::vector<StreamConfig> streams;
};

// The attribute that carries a stream ("Ch2Sub") and its value text.
std::string StreamKey(int channel, int stream);
std::string StreamValue(const StreamConfig& s);
// "w,h,fps,kbps" read and bounded; nullopt when malformed or out of range.
std::optional<StreamConfig> ParseStreamValue(const std::string& value, int channel, int stream);

// The answer of 1101; nullopt when unreadable.
std::optional<DeviceConfig> ParseDeviceConfig(const std::string& xml);
// The request of 1102.
std::string DeviceConfigRequest(const DeviceConfig& c);
// The request of 1005 for a local time (zone in force at that time).
std::string SetTimeRequest(std::time_t localTime);

}  // namespace devproto
