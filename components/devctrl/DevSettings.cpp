/*
 * Converts a device's settings between the structs and the XML attributes of the requests and
 * answers. Each stream is one attribute, named by StreamKey with a value from StreamValue; reading
 * uses the same key and passes the value through ParseStreamValue's limits.
 */
#include "components/devctrl/DevSettings.h"

#include <algorithm>
#include <cstdio>

#include "components/devctrl/DevProto.h"

namespace devproto {

std::string StreamKey(int channel, int stream) {
  return "Ch" + std::to_string(channel) + (stream ? "Sub" : "Main");
}

std::string StreamValue(const StreamConfig& s) {
  return std::to_string(s.width) + "," + std::to_string(s.height) + "," + std::to_string(s.fps) + "," +
         std::to_string(s.kbps);
}

std::optional<StreamConfig> ParseStreamValue(const std::string& value, int channel, int stream) {
  StreamConfig s{channel, stream};
  char tail = 0;
  // The extra %c catches trailing characters: "1280,720,25,2048" converts four fields,
  // "1280,720,25,2048x" five, and five is refused.
  if (std::sscanf(value.c_str(), "%d,%d,%d,%d%c", &s.width, &s.height, &s.fps, &s.kbps, &tail) != 4)
    return std::nullopt;
  const bool ok = s.width >= 16 && s.width <= 1920 && s.width % 2 == 0 && s.height >= 16 && s.height <= 1088 &&
                  s.height % 2 == 0 && s.fps >= 1 && s.fps <= 30 && s.kbps >= 32 && s.kbps <= 8192;
  return ok ? std::optional(s) : std::nullopt;
}

std::optional<DeviceConfig> ParseDeviceConfig(const std::string& xml) {
  auto e = devproto::ParseElement(xml);
  if (!e || e->name != "RESPONSE_PARAM" || !e->Get("DeviceName")) return std::nullopt;
  DeviceConfig c;
  c.name = e->Str("DeviceName");
  c.time = e->Str("Time");
  c.timeZone = static_cast<int>(e->Int("TimeZone").value_or(720));
  // A device has at most 64 channels; a bigger count is not believed.
  const int channels = static_cast<int>(std::min<long long>(e->Int("Channels").value_or(0), 64));
  // Streams that are absent or out of range are skipped, so the list may hold fewer than two per
  // channel. A negative count gives none.
  for (int ch = 1; ch <= channels; ++ch)
    for (int st = 0; st < 2; ++st)
      if (const std::string* v = e->Get(StreamKey(ch, st)))
        if (auto s = ParseStreamValue(*v, ch, st)) c.streams.push_back(*s);
  return c;
}

std::string DeviceConfigRequest(const DeviceConfig& c) {
  devproto::Element e{"REQUEST_PARAM", {}, {}};
  e.attrs["DeviceName"] = c.name;
  for (const StreamConfig& s : c.streams) e.attrs[StreamKey(s.channel, s.stream)] = StreamValue(s);
  return devproto::MakeElement(e);
}

// The zone is sent as minutes from UTC plus 720: UTC+8 gives 720 + 480 = 1200, UTC-5 gives 420.
// tm_gmtoff includes daylight saving time.
std::string SetTimeRequest(std::time_t t) {
  std::tm tm{};
  localtime_r(&t, &tm);
  char buf[120];
  std::snprintf(buf, sizeof buf, "<REQUEST_PARAM Time=\"%04d%02d%02d %02d:%02d:%02d\" TimeZone=\"%ld\" />",
                tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec,
                720 + tm.tm_gmtoff / 60);
  return buf;
}

}  // namespace devproto
