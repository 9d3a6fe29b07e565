#pragma once
// The one place a channel's stream address is built: live view, recording,
// the TV wall's play entries and the relay to a parent node all ask here, so
// one channel has one address whoever opens it.
//
// A camera serves "mpeg4" (main) and "mpeg4cif" (sub); a recorder's channel
// N "mpeg4-N" and "mpeg4cif-N" in every access mode, so that each channel
// names its own picture; a video server's record carries its channel in its
// stream text ("10", "20", ...: "h264-10"), its "cif" record the first
// channel's sub stream "h264cif". Through P2P a camera and a recorder's
// channel serve both streams to a record scheme, while a pane and a parent's
// relay take the sub stream (LiveStreamType).
#include <string>

#include "app/ConfigRecords.h"

struct StreamAddress {
  std::string url;         // empty in access mode 2
  std::string streamName;  // access mode 2 only: the name asked of the device found by its serial
};

// The address of dev's main (streamType 1) or sub (0) stream reached in
// access mode visitMod (0 RTSP, 1 the devices' own protocol, 2 by serial,
// 3 P2P; any other: empty). dev.DevType picks the kind; a video server's
// stream follows its stream text (Resolution) rather than streamType.
StreamAddress ChannelStreamAddress(const DEV_INFO& dev, int streamType, int visitMod);
// The same in the channel's own access mode.
inline StreamAddress ChannelStreamAddress(const DEV_INFO& dev, int streamType) {
  return ChannelStreamAddress(dev, streamType, dev.VisitMod);
}

// The stream type a pane or a parent's relay opens when it wants `wanted`:
// a P2P channel plays its sub stream whatever is wanted.
inline int LiveStreamType(const DEV_INFO& dev, int wanted) { return dev.VisitMod == 3 ? 0 : wanted; }

// The address with any "user:password@" part removed, for the log.
std::string UrlForLog(const std::string& url);
