/*
 * Device lists pass through two stages. ReadCloudReply bounds and parses the XML into a CloudReply
 * whose items keep the order of the elements, with ReadCloudDevice filling one record per device;
 * LoadCloudDevList or AddCloudDevList then walks the items and changes g_lstDevInfo. Order matters
 * in that walk, because a device takes the address, P2P server and relay list seen before it. Load
 * builds a complete new list and swaps it in under g_csConfig, while Add appends device by device
 * and leaves existing records alone.
 */
#include "cloud/CloudDevList.h"

#include <QString>

#include <tinyxml.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <list>
#include <mutex>

#include "app/ConfigRecords.h"
#include "app/AppSettings.h"
#include "app/Log.h"
#include "app/RecInfoFile.h"
#include "app/StrFunc.h"
#include "components/blocks/XmlBounds.h"
#include "cloud/CloudDeviceHost.h"

namespace {

// Never null: SetRecSchemeLoader puts LoadRecInfo back for a null argument, so it is called
// unchecked.
RecSchemeLoader g_recSchemeLoader = &LoadRecInfo;

// Looks at the first child alone: a missing element, an empty one or one that starts with a child
// element gives an empty string, which Int turns into 0.
std::string Text(const TiXmlElement* el)
{
  if (!el)
    return std::string();
  const TiXmlNode* child = el->FirstChild();
  if (!child || !child->ToText())
    return std::string();
  return child->Value();
}

int Int(const TiXmlElement* el)
{
  return std::atoi(Text(el).c_str());
}

struct ReplyHead {
  std::string ip;
  std::string p2pServer;
  std::string relayList;
};

// The registration text is an XML document of its own, carried as text inside the devreginfo
// element, so it gets its own bounds check and parse. Failure returns an empty ip and zero ports.
CloudLocalAddr ReadRegInfo(const std::string& text)
{
  CloudLocalAddr a;
  if (!xmlbounds::Within(text, xmlbounds::kServiceLimits))
    return a;
  TiXmlDocument doc;
  doc.Parse(text.c_str(), nullptr, TIXML_ENCODING_UNKNOWN);
  const TiXmlElement* root = doc.RootElement();
  const TiXmlElement* net = root ? root->FirstChildElement("network") : nullptr;
  if (!net)
    return a;
  a.ip = Text(net->FirstChildElement("ip"));
  a.web = Int(net->FirstChildElement("web"));
  a.ptz = Int(net->FirstChildElement("ptz"));
  a.video = Int(net->FirstChildElement("video"));
  return a;
}

// Type 4 is the one later code treats as a recorder; codes not listed fall to 0, the same as 300.
int MapDevType(int cloudType)
{
  switch (cloudType) {
    case 100: return 1;
    case 200: return 4;
    case 300: return 0;
    case 400: return 4;
    default: return 0;
  }
}

void SetCommonFields(DEV_INFO& d)
{
  std::strcpy(d.Resolution, "cif");
  std::strcpy(d.DefRes, "cif");
  if (d.DevName[0] == '\0')
    CopyGbkField(d.DevName, sizeof(d.DevName), d.DevId);
  std::strcpy(d.GroupName, "Default");
}

bool SerialIn(const std::list<DEV_INFO>& list, const char* serial)
{
  for (const DEV_INFO& d : list)
    if (std::strcmp(d.DevSN, serial) == 0)
      return true;
  return false;
}

}  // namespace

CloudDevice ReadCloudDevice(const TiXmlElement* ls)
{
  CloudDevice c;
  DEV_INFO& d = c.dev;
  for (const TiXmlElement* e = ls->FirstChildElement(); e; e = e->NextSiblingElement()) {
    const std::string name = e->Value();
    if (name == "DevID") {
      CopyGbkField(d.DevId, sizeof(d.DevId), Text(e));
    } else if (name == "devsn") {
      CopyGbkField(d.DevSN, sizeof(d.DevSN), Text(e));
    } else if (name == "devname") {
      // The service sends names in UTF-8; records keep GBK.
      CopyGbkField(d.DevName, sizeof(d.DevName), WideToGbk(QString::fromStdString(Text(e))));
    } else if (name == "devtype") {
      d.DevType = MapDevType(Int(e));
    } else if (name == "devip") {
      CopyGbkField(d.IPAddr, sizeof(d.IPAddr), Text(e));
    } else if (name == "devwebport") {
      d.WebPort = Int(e);
    } else if (name == "devptzport") {
      d.PtzPort = Int(e);
    } else if (name == "devvideoport") {
      d.VideoPort = Int(e);
    } else if (name == "devisonline") {
      d.Online = Int(e);
    } else if (name == "devloginuser") {
      CopyGbkField(d.LoginName, sizeof(d.LoginName), Text(e));
    } else if (name == "devloginpass") {
      std::string psw = Text(e);
      // With a registration number set, the record holds the password's MD5 as 32 hex characters
      // instead of the text itself.
      if (g_szRegNumber[0] != '\0') {
        char digest[33];
        Md5HexUpper(psw.c_str(), digest);
        psw = digest;
      }
      CopyGbkField(d.LoginPsw, sizeof(d.LoginPsw), psw);
    } else if (name == "devchannelcount") {
      int n = Int(e);
      // Clamped because LoadCloudDevList makes one record per channel: -1 becomes 0 and 100
      // becomes 64.
      d.NVRChannels = n < 0 ? 0 : (n > kMaxCloudNvrChannels ? kMaxCloudNvrChannels : n);
    } else if (name == "devchannelstate") {
      c.channelState = Text(e).substr(0, kMaxCloudNvrChannels);
    } else if (name == "p2pserver") {
      c.p2pServer = Text(e);
      c.hasP2pServer = true;
    } else if (name == "devreginfo") {
      c.local = ReadRegInfo(Text(e));
    }
  }
  return c;
}

void SetCloudPorts(DEV_INFO& d)
{
  if (d.DevType == 4) {
    // The order matters, as a port must be read before it is overwritten: with PTZ 8000 and video
    // 8001, CfgPort becomes 8000, PtzPort 8001 and VideoPort 8000.
    d.CfgPort = d.PtzPort;
    d.PtzPort = d.VideoPort;
    d.VideoPort -= 1;
    d.RtpOverRtsp = 2;
  } else {
    d.RtpOverRtsp = 1;
  }
}

void UseLocalAddr(DEV_INFO& d, const CloudLocalAddr& a)
{
  CopyGbkField(d.IPAddr, sizeof(d.IPAddr), a.ip);
  d.PtzPort = a.ptz;
  d.WebPort = a.web;
  d.VideoPort = a.video;
}

int ChannelOnline(const std::string& state, int channel)
{
  if (channel < 1 || static_cast<size_t>(channel) > state.size())
    return 0;
  // Channels count from 1: in "1012" channel 3 reads the digit 1, and channel 5 lies beyond the
  // end.
  char c = state[static_cast<size_t>(channel) - 1];
  return (c >= '0' && c <= '9') ? c - '0' : 0;
}

void CopyGbkField(char* field, std::size_t width, const std::string& text)
{
  if (width == 0)
    return;
  size_t n = 0;
  // Walks whole characters: a lead byte of 0x80 or above takes its trail along.
  while (n < text.size()) {
    size_t step = (static_cast<unsigned char>(text[n]) >= 0x80 && n + 1 < text.size()) ? 2 : 1;
    // One byte is kept for the NUL. With width 8, four two-byte characters stop at 6 bytes, since
    // 6 + 2 exceeds 7.
    if (n + step > width - 1)
      break;
    n += step;
  }
  std::memcpy(field, text.data(), n);
  field[n] = '\0';
}

void SetRecSchemeLoader(RecSchemeLoader loader)
{
  g_recSchemeLoader = loader ? loader : &LoadRecInfo;
}

CloudReply ReadCloudReply(std::string_view text, const char* who)
{
  CloudReply out;
  if (const std::string why = xmlbounds::Check(text, xmlbounds::kServiceLimits); !why.empty()) {
    WriteLog(-2, "%s: the device list reply was refused (XML %s).", who, why.c_str());
    return out;
  }
  TiXmlDocument doc;
  doc.Parse(std::string(text).c_str(), nullptr, TIXML_ENCODING_UNKNOWN);
  const TiXmlElement* root = doc.RootElement();
  if (!root)
    return out;
  // A root is enough for parsed; a parse error is kept apart in error, and both list functions
  // refuse such a reply.
  out.parsed = true;
  out.error = doc.Error();
  int devices = 0;
  for (const TiXmlElement* e = root->FirstChildElement(); e; e = e->NextSiblingElement()) {
    const std::string name = e->Value();
    CloudReplyItem item;
    if (name == "err") {
      item.kind = CloudReplyItem::kErr;
    } else if (name == "ip") {
      item.kind = CloudReplyItem::kIp;
    } else if (name == "p2pserver") {
      item.kind = CloudReplyItem::kP2pServer;
    } else if (name == "relaysvrlist") {
      item.kind = CloudReplyItem::kRelayList;
    } else if (name == "ls") {
      // Elements over the limit are counted but not read: of 1030 devices, 1024 become records and
      // 6 become kDeviceOverLimit items.
      if (++devices > kMaxCloudDevices) {
        item.kind = CloudReplyItem::kDeviceOverLimit;
      } else {
        item.kind = CloudReplyItem::kDevice;
        item.device = ReadCloudDevice(e);
      }
    }
    if (item.kind != CloudReplyItem::kDevice && item.kind != CloudReplyItem::kDeviceOverLimit)
      item.text = Text(e);
    out.items.push_back(std::move(item));
  }
  return out;
}

int LoadCloudDevList(const char* reply)
{
  return LoadCloudDevList(ReadCloudReply(reply ? reply : "", "LoadCloudDevList()"));
}

int LoadCloudDevList(const CloudReply& reply)
{
  if (!reply.parsed || reply.error) {
    // A reply that cannot be read is no device list: keep the one we have.
    WriteLog(-2, "LoadCloudDevList(): the device list reply does not parse.");
    return -1;
  }

  // Everything is collected here first, so a nonzero err can drop it with the live list untouched.
  std::list<DEV_INFO> fresh;
  ReplyHead head;
  int err = 0;
  int devices = 0;
  for (const CloudReplyItem& item : reply.items) {
    if (item.kind == CloudReplyItem::kErr) {
      err = std::atoi(item.text.c_str());
      if (err != 0)
        break;
    } else if (item.kind == CloudReplyItem::kIp) {
      head.ip = item.text;
    } else if (item.kind == CloudReplyItem::kP2pServer) {
      head.p2pServer = item.text;
    } else if (item.kind == CloudReplyItem::kRelayList) {
      head.relayList = item.text;
    } else if (item.kind == CloudReplyItem::kDeviceOverLimit) {
      ++devices;
    } else if (item.kind == CloudReplyItem::kDevice) {
      ++devices;
      CloudDevice c = item.device;
      DEV_INFO& d = c.dev;
      // The server named by a device stays in head, so it also serves later devices, and it is
      // taken even when this device is skipped.
      if (c.hasP2pServer)
        head.p2pServer = c.p2pServer;

      // Devices without an address are skipped, and of several with one serial the first accepted
      // wins.
      if (d.IPAddr[0] == '\0' || SerialIn(fresh, d.DevSN))
        continue;
      // The local ports must be in place before SetCloudPorts, which shifts whichever ports the
      // record holds.
      if (head.ip == d.IPAddr)
        UseLocalAddr(d, c.local);
      d.nPltDev = 1;
      SetCloudPorts(d);
      SetCommonFields(d);
      d.UseP2P = 1;
      d.VisitMod = 3;
      CopyGbkField(d.p2pSvr, sizeof(d.p2pSvr), head.p2pServer);
      CopyGbkField(d.p2pSvrList, sizeof(d.p2pSvrList), head.relayList);
      // The recorder's own record goes in before its channels, which copy it whole, so the fields
      // they share must be set by now.
      fresh.push_back(d);

      if (d.DevType == 4) {
        // An off-line recorder gets an empty state text, which makes ChannelOnline return 0 for
        // its channels.
        std::string state = d.Online == 0 ? std::string() : c.channelState;
        for (int i = 1; i <= d.NVRChannels; ++i) {
          DEV_INFO ch = d;
          std::snprintf(ch.DevName, sizeof(ch.DevName), "Channel-%d", i);
          ch.CurNVRChannel = i;
          ch.Online = ChannelOnline(state, i);
          fresh.push_back(ch);
        }
      }
    }
  }
  if (devices > kMaxCloudDevices)
    WriteLog(-2, "LoadCloudDevList(): %d devices listed, only the first %d taken.", devices,
             kMaxCloudDevices);
  if (err != 0)
    return err;

  {
    std::lock_guard<CCriticalSection> lock(g_csConfig);
    // The old records move into fresh and are destroyed at return, after the lock is released. The
    // schemes are held by pointer, so they are deleted one by one before clear().
    g_lstDevInfo.swap(fresh);
    for (REC_SCHEME_INFO* s : g_lstRecSchemeInfo)
      delete s;
    g_lstRecSchemeInfo.clear();
  }
  g_recSchemeLoader();
  return 0;
}

int DirectVisitMod(const DEV_INFO& d) { return d.DevType == 4 ? 1 : 0; }

// The host works on the record before it is in the list, without g_csConfig taken here; push_back
// copies it, so AuxPtzId must be set by then.
void AppendCloudDevice(DEV_INFO& dev, CloudDeviceHost& host, bool mayRegister)
{
  host.EquipDevice(dev);
  if (mayRegister && dev.LoginName[0] != '\0' && dev.LoginPsw[0] != '\0')
    dev.AuxPtzId = host.RegisterDevice(dev);
  WriteLog(6,
           "AppendCloudDevice(): a cloud device channel added, DevName=%s, "
           "AuxPtzId=%ld, ip=%s, port=%d, name=%s",
           dev.DevName, static_cast<long>(dev.AuxPtzId), dev.IPAddr, dev.PtzPort, dev.LoginName);
  std::lock_guard<CCriticalSection> lock(g_csConfig);
  g_lstDevInfo.push_back(dev);
}

void AddCloudDevList(const char* reply, CloudDeviceHost& host)
{
  AddCloudDevList(ReadCloudReply(reply ? reply : "", "AddCloudDevList()"), host);
}

void AddCloudDevList(const CloudReply& reply, CloudDeviceHost& host)
{
  if (!reply.parsed || reply.error)
    return;

  ReplyHead head;
  for (const CloudReplyItem& item : reply.items) {
    if (item.kind == CloudReplyItem::kErr) {
      // Unlike in LoadCloudDevList, devices that came ahead of a nonzero err stay added.
      if (std::atoi(item.text.c_str()) != 0)
        break;
    } else if (item.kind == CloudReplyItem::kIp) {
      head.ip = item.text;
    } else if (item.kind == CloudReplyItem::kP2pServer) {
      head.p2pServer = item.text;
    } else if (item.kind == CloudReplyItem::kRelayList) {
      head.relayList = item.text;
    } else if (item.kind == CloudReplyItem::kDeviceOverLimit) {
      break;
    } else if (item.kind == CloudReplyItem::kDevice) {
      CloudDevice c = item.device;
      DEV_INFO& d = c.dev;
      d.NVRChannels = 0;  // a notice's reply brings no channel records

      // An accepted device is in g_lstDevInfo at once, so this also catches a serial repeated
      // within the reply.
      if (d.IPAddr[0] == '\0' || IsDevSNExist(d.DevSN))
        continue;
      d.nPltDev = 1;
      if (c.local.ip == head.ip)
        UseLocalAddr(d, c.local);
      if (d.PtzPort == 0)
        d.UseP2P = 1;
      d.VisitMod = DirectVisitMod(d);
      d.RtpOverRtsp = d.DevType == 4 ? 2 : 1;
      SetCommonFields(d);
      // The relay mode overrides the direct mode set above; such a device is not registered, as
      // mayRegister is then false.
      if (d.UseP2P == 1) {
        d.VisitMod = 3;
        CopyGbkField(d.p2pSvr, sizeof(d.p2pSvr), head.p2pServer);
        CopyGbkField(d.p2pSvrList, sizeof(d.p2pSvrList), head.relayList);
      }
      AppendCloudDevice(d, host, d.UseP2P == 0);
    }
  }
}
