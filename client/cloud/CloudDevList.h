// Turns the cloud account service's device list (the reply to both login
// requests) into device records.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "app/ConfigRecords.h"

class CloudDeviceHost;
class TiXmlElement;

// Limits on what one reply may bring: devices read from it, and channels of
// one recorder (the channel-state text keeps at most 64 digits).
constexpr int kMaxCloudDevices = 1024;
constexpr int kMaxCloudNvrChannels = 64;

struct CloudReply;

// Replaces g_lstDevInfo by the account's devices after a cloud login and
// empties the record schemes, which are read again so that they bind to the
// new records. Returns the reply's err value (0 success); -1 when the reply
// does not parse or has no root element: nothing is changed then.
int LoadCloudDevList(const CloudReply& reply);
int LoadCloudDevList(const char* reply);

// Appends the devices of the reply that are not listed yet (by serial), each
// equipped and registered through the host.
void AddCloudDevList(const CloudReply& reply, CloudDeviceHost& host);
void AddCloudDevList(const char* reply, CloudDeviceHost& host);

// Equips a record, registers it when it has a login, logs it and appends it
// to g_lstDevInfo under g_csConfig.
void AppendCloudDevice(DEV_INFO& dev, CloudDeviceHost& host, bool registerAlways);

// Reads the record schemes again after the device list was replaced: the
// record scheme file's reader unless a test puts another in (null: the
// reader).
using RecSchemeLoader = void (*)();
void SetRecSchemeLoader(RecSchemeLoader loader);

// The device's own local addresses, carried in its registration text.
struct CloudLocalAddr {
  std::string ip;
  int web = 0;
  int ptz = 0;
  int video = 0;
};

// One device (`ls` element) of a cloud reply as every reader sees it. The
// name is read from the service's UTF-8 into the record's GBK; the login is
// the reply's own.
struct CloudDevice {
  DEV_INFO dev{};
  std::string channelState;  // at most kMaxCloudNvrChannels digits
  std::string p2pServer;     // empty when the element has none
  bool hasP2pServer = false;
  CloudLocalAddr local;
};
CloudDevice ReadCloudDevice(const TiXmlElement* ls);

// A recorder's reply ports shift (configuration, PTZ and video port) and it
// streams over "kdr://"; every other device over RTSP.
void SetCloudPorts(DEV_INFO& d);

// The device is on this PC's network: its local address and ports.
void UseLocalAddr(DEV_INFO& d, const CloudLocalAddr& a);

// The access mode of a cloud device reached at its own address, as one
// joining by a notice is: a recorder over "kdr://", anything else over RTSP.
int DirectVisitMod(const DEV_INFO& d);

// Channel n's on-line digit of a channel-state text; 0 beyond it.
int ChannelOnline(const std::string& state, int channel);

// Copies text into a fixed-width field, cut so that no GBK character is split.
void CopyGbkField(char* field, std::size_t width, const std::string& text);

// A device-list reply read into plain values, with its elements in the
// reply's order (the readers above act on that order). Reading is the costly
// half and touches no shared state, so it runs where the reply arrived, off
// the UI thread; applying the result is the UI thread's.
struct CloudReplyItem {
  enum Kind { kErr, kIp, kP2pServer, kRelayList, kDevice, kDeviceOverLimit, kOther };
  Kind kind = kOther;
  std::string text;    // the element's text (err, ip, p2pserver, relaysvrlist)
  CloudDevice device;  // kDevice only
};
struct CloudReply {
  bool parsed = false;  // within the XML bounds, and a document with a root
  bool error = false;   // the parser stopped at an error after the root began
  std::vector<CloudReplyItem> items;
};
// A reply over the XML bounds is refused with a log line naming who read it;
// its result reads as "does not parse". At most kMaxCloudDevices devices are
// read; later ones are kDeviceOverLimit items.
CloudReply ReadCloudReply(std::string_view text, const char* who);
