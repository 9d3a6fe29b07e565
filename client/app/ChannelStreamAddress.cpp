#include "app/ChannelStreamAddress.h"

#include "app/StreamText.h"
#include "components/blocks/TextFormat.h"

namespace {

using textfmt::Format;

// A recorder's own element (channel 0) stands for its first channel.
int RecorderChannel(const DEV_INFO& dev) { return dev.CurNVRChannel > 0 ? dev.CurNVRChannel : 1; }

// The path of the stream on the device (access modes 0 to 2).
std::string StreamPath(const DEV_INFO& dev, int streamType) {
  const char* sub = streamType == 0 ? "cif" : "";
  switch (dev.DevType) {
    case DEV_TYPE_NVR:
      return Format("mpeg4%s-%d", sub, RecorderChannel(dev));
    case DEV_TYPE_DVS:
      if (IsSubStreamText(dev.Resolution)) return "h264cif";
      return Format("h264-%s", VideoServerStreamText(dev.Resolution));
    default:
      return Format("mpeg4%s", sub);
  }
}

}  // namespace

StreamAddress ChannelStreamAddress(const DEV_INFO& dev, int streamType, int visitMod) {
  StreamAddress a;
  switch (visitMod) {
    case 0:
      a.url = Format("rtsp://%s:%d/%s", dev.IPAddr, dev.VideoPort, StreamPath(dev, streamType).c_str());
      break;
    case 1:
      a.url = Format("kdr://%s:%d/%s", dev.IPAddr, dev.VideoPort, StreamPath(dev, streamType).c_str());
      break;
    case 2:
      a.streamName = StreamPath(dev, streamType);
      break;
    case 3: {
      // A camera or a recorder's channel serves both streams; any other kind
      // its sub stream. A recorder's channel names itself after the list.
      const char* sub = streamType == 0 || (dev.DevType != DEV_TYPE_NVR && dev.DevType != DEV_TYPE_IPC) ? "cif" : "";
      a.url = dev.DevType == DEV_TYPE_NVR
                  ? Format("p2p://%s@%s/mpeg4%s#%s-%d", dev.DevId, dev.p2pSvr, sub, dev.p2pSvrList, RecorderChannel(dev))
                  : Format("p2p://%s@%s/mpeg4%s#%s", dev.DevId, dev.p2pSvr, sub, dev.p2pSvrList);
      break;
    }
    default:
      break;
  }
  return a;
}

std::string UrlForLog(const std::string& url) {
  const std::size_t scheme = url.find("://");
  if (scheme == std::string::npos) return url;
  const std::size_t hostStart = scheme + 3;
  const std::size_t pathStart = url.find('/', hostStart);
  const std::size_t at = url.rfind('@', pathStart == std::string::npos ? url.size() : pathStart);
  if (at == std::string::npos || at < hostStart) return url;
  const std::size_t colon = url.find(':', hostStart);
  // "user@host" (the P2P form names the device, not a login) stays; a
  // password part goes.
  if (colon == std::string::npos || colon > at) return url;
  return url.substr(0, hostStart) + url.substr(at + 1);
}
