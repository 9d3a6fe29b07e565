/*
 * Works out channel numbers from names and puts a recorder's channel in front of PTZ commands.
 */
#include "app/ChannelNumber.h"

#include <cctype>
#include <cstring>

#include "components/blocks/FixedText.h"

int ChannelNumberOfName(const char* name) {
  if (!name) return 0;
  const std::size_t len = std::strlen(name);
  std::size_t start = len;
  while (start > 0 && std::isdigit(static_cast<unsigned char>(name[start - 1]))) --start;
  const char* p = name;
  // No digits at the end: "cam-3x" is read from after the dash and gives 3; without a dash reading
  // starts at the first character.
  if (start == len) {
    const char* dash = std::strrchr(name, '-');
    p = dash ? dash + 1 : name;
  } else {
    p = name + start;
  }
  long n = 0;
  for (; *p && std::isdigit(static_cast<unsigned char>(*p)); ++p) {
    n = n * 10 + (*p - '0');
    // Tested after each digit, so a long run of digits cannot overflow n.
    if (n > 1000000) return 0;  // not a channel number
  }
  return static_cast<int>(n);
}

int KeptItemChannel(const VSS_KEPT_ITEM& item) {
  // 0 counts as a known channel; only a negative value falls back to the name.
  if (item.Channel >= 0) return item.Channel;
  const VSS_DEV_ITEM& it = item.Item;
  const std::string name = fixedtext::Text(it.szName);
  if (it.nKind == DEV_TYPE_DVS) return ChannelNumberOfName(name.c_str());
  if (it.nKind == DEV_TYPE_NVR && name.find("Channel") != std::string::npos) return ChannelNumberOfName(name.c_str());
  return 0;
}

std::string ChannelPtzText(const DEV_INFO& channel, const std::string& command) {
  if (channel.DevType != DEV_TYPE_NVR) return command;
  return "<channelid>" + std::to_string(channel.CurNVRChannel) + "</channelid>\n" + command;
}
