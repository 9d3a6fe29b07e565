#include "app/DevInfoFile.h"

#include "app/AppSettings.h"
#include "app/ConfigDocument.h"
#include "app/ConfigRecords.h"
#include "app/DevPassword.h"
#include "app/Log.h"

#include <openssl/crypto.h>

#include <cstddef>
#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>
#include <string_view>
#include <unordered_map>

const char kDefaultDevInfoText[] =
    "<?xml version=\"1.0\" encoding=\"gb2312\" ?>\n"
    "<DevInfo>\n"
    "\t<DevList></DevList>\n"
    "\t<GroupList>\n"
    "\t\t<Group>\n"
    "\t\t\t<GroupName nType=\"1\">Default</GroupName>\n"
    "\t\t</Group>\n"
    "\t</GroupList>\n"
    "\t<AlarmAudio></AlarmAudio>\n"
    "</DevInfo>\n";

namespace {

const char kFileName[] = "DevInfo.xml";

// One stored field of DEV_INFO: width 0 marks an integer.
struct Field {
  const char* name;
  std::size_t offset;
  std::size_t width;
};

#define TEXT_FIELD(f) Field{#f, offsetof(DEV_INFO, f), sizeof(DEV_INFO::f)}
#define INT_FIELD(f) Field{#f, offsetof(DEV_INFO, f), 0}

// In the order they are written.
const Field kFields[] = {
    INT_FIELD(DevType),      TEXT_FIELD(DevSN),        TEXT_FIELD(DevId),
    TEXT_FIELD(DevName),     TEXT_FIELD(GroupName),    TEXT_FIELD(LoginName),
    TEXT_FIELD(LoginPsw),    TEXT_FIELD(MACAddr),      TEXT_FIELD(IPAddr),
    TEXT_FIELD(NetMask),     TEXT_FIELD(GateWay),      TEXT_FIELD(DNS1),
    TEXT_FIELD(DNS2),        TEXT_FIELD(ProtocolType), TEXT_FIELD(Resolution),
    TEXT_FIELD(DefRes),      TEXT_FIELD(Status),       INT_FIELD(VisitMod),
    INT_FIELD(Online),       INT_FIELD(UseP2P),        INT_FIELD(KdrNvr),
    TEXT_FIELD(p2pSvr),      TEXT_FIELD(p2pSvrList),   INT_FIELD(Auth),
    INT_FIELD(EnableDHCP),   INT_FIELD(PtzPort),       INT_FIELD(CfgPort),
    INT_FIELD(NVRChannels),  INT_FIELD(CurNVRChannel), INT_FIELD(PtzAddr),
    INT_FIELD(RtpOverRtsp),  INT_FIELD(nPltDev),       TEXT_FIELD(DevDomainName),
    INT_FIELD(VideoPort),    INT_FIELD(WebPort),       INT_FIELD(CurStoragePath),
};

#undef TEXT_FIELD
#undef INT_FIELD

const Field* FindField(std::string_view name) {
  static const auto* index = [] {
    auto* m = new std::unordered_map<std::string_view, const Field*>;
    for (const Field& f : kFields) (*m)[f.name] = &f;
    return m;
  }();
  auto it = index->find(name);
  return it == index->end() ? nullptr : it->second;
}

bool IsLoginPsw(const Field& f) {
  return f.offset == offsetof(DEV_INFO, LoginPsw);
}

// Slot index of "AlarmLink0".."AlarmLink8", else -1.
int AlarmLinkSlot(const char* name) {
  static const char prefix[] = "AlarmLink";
  if (std::strncmp(name, prefix, sizeof prefix - 1) != 0) return -1;
  const char* d = name + sizeof prefix - 1;
  if (d[0] >= '0' && d[0] < '0' + kAlarmLinkSlots && d[1] == '\0') return d[0] - '0';
  return -1;
}

void ReadAlarmLink(const TiXmlElement* e, ALARM_LINK_INFO& slot) {
  for (const TiXmlElement* c = e->FirstChildElement(); c; c = c->NextSiblingElement()) {
    const char* name = c->Value();
    const char* text = GetElementText(c);
    if (!std::strcmp(name, "AlarmType")) slot.AlarmType = XmlNumber(text);
    else if (!std::strcmp(name, "OnOff")) slot.OnOff = XmlNumber(text);
    else if (!std::strcmp(name, "CauseType")) slot.CauseType = XmlNumber(text);
    else if (!std::strcmp(name, "AlarmTime")) slot.AlarmTime = XmlNumber(text);
    else if (!std::strcmp(name, "VoiceFilePath")) CopyField(slot.VoiceFilePath, text);
  }
}

// Sealed passwords that this user's key cannot open, by device channel. They
// are written back as they were, so that the key file, once back, opens them.
std::mutex g_unopenedMutex;
std::map<std::string, std::string> g_unopened;

std::string ChannelKey(const DEV_INFO& dev) {
  return std::to_string(dev.DevType) + '\x1f' + dev.DevId + '\x1f' + std::to_string(dev.CurNVRChannel);
}

void ReadLoginPsw(DEV_INFO& dev, const char* stored, std::string& unopened) {
  std::string plain;
  if (!OpenDevPassword(stored, plain)) {
    WriteLog(-2,
             "LoadDevInfo: the password of %s cannot be opened: the key file %s is missing or "
             "another user's; it is kept sealed until the key is back",
             dev.DevName, DevPasswordKeyPath().c_str());
    unopened = stored;
  }
  CopyField(dev.LoginPsw, plain.c_str());
  OPENSSL_cleanse(plain.data(), plain.size());
}

bool KeptSealed(const DEV_INFO& dev, std::string& sealed) {
  std::lock_guard<std::mutex> held(g_unopenedMutex);
  auto it = g_unopened.find(ChannelKey(dev));
  if (it == g_unopened.end()) return false;
  sealed = it->second;
  return true;
}

}  // namespace

void ReadDevList(const TiXmlElement* section) {
  std::lock_guard<CCriticalSection> lock(g_csConfig);
  g_lstDevInfo.clear();
  std::map<std::string, std::string> unopenedList;
  for (const TiXmlElement* entry = section->FirstChildElement("Dev"); entry;
       entry = entry->NextSiblingElement("Dev")) {
    std::string unopened;
    DEV_INFO dev;
    std::memset(&dev, 0, sizeof dev);  // zero-filled as a whole, padding included
    auto* base = reinterpret_cast<unsigned char*>(&dev);
    for (const TiXmlElement* c = entry->FirstChildElement(); c; c = c->NextSiblingElement()) {
      const char* text = GetElementText(c);
      if (const Field* f = FindField(c->Value())) {
        if (IsLoginPsw(*f))
          ReadLoginPsw(dev, text, unopened);
        else if (f->width)
          CopyField(reinterpret_cast<char*>(base + f->offset), f->width, text);
        else
          *reinterpret_cast<int*>(base + f->offset) = XmlNumber(text);
      } else if (int slot = AlarmLinkSlot(c->Value()); slot >= 0) {
        ReadAlarmLink(c, dev.AlarmLink[slot]);
      }
      // A recorder channel is off-line until its recorder reports it.
      if (dev.DevType == DEV_TYPE_NVR && dev.CurNVRChannel > 0) dev.Online = 0;
    }
    if (!unopened.empty()) unopenedList[ChannelKey(dev)] = unopened;
    g_lstDevInfo.push_back(dev);
  }
  std::lock_guard<std::mutex> held(g_unopenedMutex);
  g_unopened.swap(unopenedList);
}

void ReadDevGroupList(const TiXmlElement* section) {
  std::lock_guard<CCriticalSection> lock(g_csConfig);
  g_lstDevGroupInfo.clear();
  for (const TiXmlElement* entry = section->FirstChildElement("Group"); entry;
       entry = entry->NextSiblingElement("Group")) {
    DEV_GROUP_INFO group{};
    for (const TiXmlElement* c = entry->FirstChildElement("GroupName"); c;
         c = c->NextSiblingElement("GroupName")) {
      CopyField(group.GroupName, GetElementText(c));
      if (const char* type = c->Attribute("nType")) group.nType = XmlNumber(type);
    }
    g_lstDevGroupInfo.push_back(group);
  }
}

int LoadDevInfo() {
  WriteLog(6, "AppInit: Get device info...");
  const std::string path = ConfigFilePath(kFileName);
  TiXmlDocument doc;
  ConfigLoad loaded = LoadConfigDocument(doc, path);
  if (loaded != ConfigLoad::Loaded) {
    if (WantsDefault(loaded)) WriteConfigText(path, kDefaultDevInfoText);
    return -1;
  }
  WriteLog(6, "AppInit: Get Device Info, load xml file OK, parse filed.");
  const TiXmlElement* root = doc.RootElement();
  if (!root) return -1;
  for (const TiXmlElement* e = root->FirstChildElement(); e; e = e->NextSiblingElement()) {
    if (!std::strcmp(e->Value(), "DevList"))
      ReadDevList(e);
    else if (!std::strcmp(e->Value(), "GroupList"))
      ReadDevGroupList(e);
    else if (!std::strcmp(e->Value(), "AlarmAudio"))
      if (const char* v = e->Attribute("AudioInfo")) g_nAlarmAudio = XmlNumber(v);
  }
  std::lock_guard<CCriticalSection> lock(g_csConfig);
  bool hasDefault = false;
  for (const DEV_GROUP_INFO& g : g_lstDevGroupInfo) hasDefault = hasDefault || g.nType == 1;
  if (!hasDefault && !g_lstDevGroupInfo.empty()) g_lstDevGroupInfo.front().nType = 1;
  return 0;
}

bool WriteDevList(TiXmlElement* section) {
  for (const DEV_INFO& dev : g_lstDevInfo) {
    if (dev.DevType == DEV_TYPE_NVR && dev.CurNVRChannel > dev.NVRChannels) continue;
    TiXmlElement* e = AppendElement(section, "Dev");
    const auto* base = reinterpret_cast<const unsigned char*>(&dev);
    for (const Field& f : kFields) {
      if (IsLoginPsw(f)) {
        std::string sealed;
        if (!dev.LoginPsw[0] && KeptSealed(dev, sealed)) {
          // Not opened at load and not typed again since: kept as it was.
        } else if (!SealDevPassword(dev.LoginPsw, sealed)) {
          return false;
        }
        AppendTextElement(e, f.name, sealed.c_str());
      } else if (f.width) {
        // Fields are NUL-terminated within their width.
        std::string text(reinterpret_cast<const char*>(base + f.offset),
                         strnlen(reinterpret_cast<const char*>(base + f.offset), f.width));
        AppendTextElement(e, f.name, text.c_str());
      } else {
        AppendIntElement(e, f.name, *reinterpret_cast<const int*>(base + f.offset));
      }
    }
    for (int i = 0; i < kAlarmLinkSlots; ++i) {
      char name[16];
      std::snprintf(name, sizeof name, "AlarmLink%d", i);
      const ALARM_LINK_INFO& slot = dev.AlarmLink[i];
      TiXmlElement* link = AppendElement(e, name);
      AppendIntElement(link, "AlarmType", slot.AlarmType);
      AppendIntElement(link, "OnOff", slot.OnOff);
      AppendIntElement(link, "CauseType", slot.CauseType);
      AppendIntElement(link, "AlarmTime", slot.AlarmTime);
      std::string path(slot.VoiceFilePath, strnlen(slot.VoiceFilePath, sizeof slot.VoiceFilePath));
      AppendTextElement(link, "VoiceFilePath", path.c_str());
    }
  }
  return true;
}

void WriteDevGroupList(TiXmlElement* section) {
  for (const DEV_GROUP_INFO& group : g_lstDevGroupInfo) {
    TiXmlElement* e = AppendElement(section, "Group");
    TiXmlElement* name = AppendTextElement(e, "GroupName", group.GroupName);
    name->SetAttribute("nType", group.nType);
  }
}

void SaveDevInfo() {
  const std::string path = ConfigFilePath(kFileName);
  TiXmlDocument doc;
  if (!LoadConfigForSave(doc, path, kDefaultDevInfoText)) return;
  TiXmlElement* root = doc.RootElement();
  if (!root) return;

  std::lock_guard<CCriticalSection> lock(g_csConfig);
  for (TiXmlElement* e = root->FirstChildElement(); e; e = e->NextSiblingElement()) {
    if (!std::strcmp(e->Value(), "DevList")) {
      e->Clear();
      if (!WriteDevList(e)) {
        WriteLog(-2, "SaveDevInfo: device passwords cannot be sealed; %s not written", path.c_str());
        return;
      }
    } else if (!std::strcmp(e->Value(), "GroupList")) {
      e->Clear();
      WriteDevGroupList(e);
    } else if (!std::strcmp(e->Value(), "AlarmAudio")) {
      e->SetAttribute("AudioInfo", g_nAlarmAudio);
    }
  }
  SaveConfigDocument(doc, path);
}
