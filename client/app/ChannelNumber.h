#pragma once

#include <string>

#include "app/ConfigRecords.h"
// Channel numbers of video-server, recorder and platform channels, read from
// the channel's name.

// The channel number at the end of a name: the whole run of digits that ends
// it ("Channel-12" -> 12); with none there, the number after the last '-'
// (reading stops at the first non-digit); 0 when there is none.
int ChannelNumberOfName(const char* name);

// The channel a platform server's kept item stands for: its Channel, or
// when that is not known, a video server's channel by its name's number and
// a recorder's channel item by the number of a name with "Channel" in it
// (another recorder item, its own, is 0); 0 for any other device.
int KeptItemChannel(const VSS_KEPT_ITEM& item);

// A PTZ command text as the device control takes it for the channel: a
// recorder's record (its link is the recorder's) names its channel first.
std::string ChannelPtzText(const DEV_INFO& channel, const std::string& command);
