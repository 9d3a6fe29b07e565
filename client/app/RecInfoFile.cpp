#include "app/RecInfoFile.h"

#include "app/AccountConfigFiles.h"
#include "app/ChannelNumber.h"
#include "app/ConfigDocument.h"
#include "app/ConfigRecords.h"
#include "app/Log.h"

#include <cstring>
#include <mutex>
#include <optional>
#include <string>

const char kDefaultRecInfoText[] =
    "<?xml version=\"1.0\" encoding=\"gb2312\" ?>\n"
    "<RecInfo />";

namespace {

const char kFileName[] = "RecInfo.xml";

bool Is(const TiXmlElement* e, const char* name) {
  return std::strcmp(e->Value(), name) == 0;
}

struct IntField {
  const char* name;
  int REC_SCHEME_INFO::*field;
};
// In the order they are written.
const IntField kInts[] = {
    {"SaveDate", &REC_SCHEME_INFO::SaveDate},       {"StorageScheme", &REC_SCHEME_INFO::StorageScheme},
    {"StartType", &REC_SCHEME_INFO::StartType},     {"OnOff", &REC_SCHEME_INFO::OnOff},
    {"PreRecTime", &REC_SCHEME_INFO::PreRecTime},   {"RecFileTime", &REC_SCHEME_INFO::RecFileTime},
    {"DetRecTime", &REC_SCHEME_INFO::DetRecTime},   {"RecAudio", &REC_SCHEME_INFO::RecAudio},
    {"RecStreamType", &REC_SCHEME_INFO::RecStreamType},
};

// The channel of g_lstDevInfo a stored DevName stands for. Without a DevId
// recorders are never matched: their channels share names across recorders.
// A camera is one record: its id finds it under a name it took since the
// file was written (renamed where the file was not kept, as in another
// session of the same account).
const DEV_INFO* MatchDevice(const char* name, const char* devId) {
  for (const DEV_INFO& dev : g_lstDevInfo) {
    if (std::strcmp(dev.DevName, name) != 0) continue;
    if (devId ? std::strcmp(dev.DevId, devId) == 0 : dev.DevType != DEV_TYPE_NVR) return &dev;
  }
  if (!devId || !*devId) return nullptr;
  for (const DEV_INFO& dev : g_lstDevInfo)
    if (std::strcmp(dev.DevId, devId) == 0 && dev.DevType == DEV_TYPE_IPC) return &dev;
  return nullptr;
}

// A recorder's channel the file names whose record is not in g_lstDevInfo
// yet: a recorder's channels exist only once the recorder has logged in. The
// scheme keeps a copy built from the recorder's own record, so that the
// channel takes its place when it arrives and a save writes it back. A name
// whose device is not there at all (deleted) is dropped.
std::optional<DEV_INFO> PendingChannel(const char* name, const char* devId) {
  if (!devId || !*devId || ChannelNumberOfName(name) <= 0) return std::nullopt;
  for (const DEV_INFO& dev : g_lstDevInfo) {
    if (std::strcmp(dev.DevId, devId) != 0 || dev.DevType != DEV_TYPE_NVR || dev.CurNVRChannel != 0)
      continue;
    DEV_INFO c = dev;
    c.Recording = 0;
    c.Watching = 0;
    c.Online = 0;
    c.Alarming = 0;
    c.MainStream = nullptr;
    c.SubStream = nullptr;
    c.AlarmScheme = nullptr;
    c.AlarmSchemeName[0] = '\0';
    c.AuxPtzId = 0;
    c.CurNVRChannel = ChannelNumberOfName(name);
    CopyField(c.DevName, name);
    return c;
  }
  return std::nullopt;
}

void ReadTime(const TiXmlElement* e, OleTime& out) {
  // A fixed form, whatever the user's locale.
  ParseTimeOfDay(GetElementText(e), out);
}

REC_SCHEME_INFO* ReadScheme(const TiXmlElement* entry) {
  auto* scheme = new REC_SCHEME_INFO;
  for (const TiXmlElement* c = entry->FirstChildElement(); c; c = c->NextSiblingElement()) {
    const char* text = GetElementText(c);
    if (Is(c, "SchemeName")) {
      CopyField(scheme->SchemeName, text);
    } else if (Is(c, "StoragePath1")) {
      CopyField(scheme->StoragePath1, text);
    } else if (Is(c, "StoragePath2")) {
      CopyField(scheme->StoragePath2, text);
    } else if (Is(c, "StoragePath3")) {
      CopyField(scheme->StoragePath3, text);
    } else if (Is(c, "Dev")) {
      for (const TiXmlElement* d = c->FirstChildElement("DevName"); d;
           d = d->NextSiblingElement("DevName"))
        if (const DEV_INFO* dev = MatchDevice(GetElementText(d), d->Attribute("DevId"))) {
          // A channel known by its id is taken once, however many of its
          // names the file holds (a camera's old one and its new one).
          bool listed = false;
          if (d->Attribute("DevId"))
            for (const DEV_INFO& c : scheme->lstDevInfo)
              listed = listed ||
                       (std::strcmp(c.DevId, dev->DevId) == 0 && std::strcmp(c.DevName, dev->DevName) == 0);
          if (!listed) scheme->lstDevInfo.push_back(*dev);
        } else if (std::optional<DEV_INFO> c = PendingChannel(GetElementText(d), d->Attribute("DevId")))
          scheme->lstDevInfo.push_back(*c);
        else
          WriteLog(3, "RecInfo: the scheme %s names %s (DevId %s), which is no device of the list; it records "
                      "no longer.",
                   scheme->SchemeName, GetElementText(d), d->Attribute("DevId") ? d->Attribute("DevId") : "");
    } else if (Is(c, "RecTimeList")) {
      for (const TiXmlElement* t = c->FirstChildElement("RecTime"); t;
           t = t->NextSiblingElement("RecTime")) {
        REC_TIME_INFO seg{};
        for (const TiXmlElement* f = t->FirstChildElement(); f; f = f->NextSiblingElement()) {
          if (Is(f, "TimeDuration")) seg.TimeDuration = XmlNumber(GetElementText(f));
          else if (Is(f, "DayOfWeek")) seg.DayOfWeek = XmlNumber(GetElementText(f));
          else if (Is(f, "StartTime")) ReadTime(f, seg.StartTime);
          else if (Is(f, "EndTime")) ReadTime(f, seg.EndTime);
        }
        scheme->lstTimeInfo.push_back(seg);
      }
    } else {
      for (const IntField& f : kInts)
        if (Is(c, f.name)) scheme->*f.field = XmlNumber(text);
    }
  }
  return scheme;
}

void WriteScheme(TiXmlElement* root, const REC_SCHEME_INFO& scheme) {
  TiXmlElement* e = AppendElement(root, "RecScheme");
  AppendTextElement(e, "SchemeName", scheme.SchemeName);
  AppendTextElement(e, "StoragePath1", scheme.StoragePath1);
  AppendTextElement(e, "StoragePath2", scheme.StoragePath2);
  AppendTextElement(e, "StoragePath3", scheme.StoragePath3);
  for (const IntField& f : kInts) AppendIntElement(e, f.name, scheme.*f.field);
  TiXmlElement* devs = AppendElement(e, "Dev");
  for (const DEV_INFO& dev : scheme.lstDevInfo) {
    TiXmlElement name("DevName");
    name.SetAttribute("DevId", dev.DevId);
    name.InsertEndChild(TiXmlText(dev.DevName));
    devs->InsertEndChild(name);
  }
  TiXmlElement* times = AppendElement(e, "RecTimeList");
  for (const REC_TIME_INFO& seg : scheme.lstTimeInfo) {
    TiXmlElement* t = AppendElement(times, "RecTime");
    AppendIntElement(t, "TimeDuration", seg.TimeDuration);
    AppendIntElement(t, "DayOfWeek", seg.DayOfWeek);
    AppendTextElement(t, "StartTime", FormatTimeOfDay(seg.StartTime).c_str());
    AppendTextElement(t, "EndTime", FormatTimeOfDay(seg.EndTime).c_str());
  }
}

}  // namespace

void LoadRecInfo() {
  WriteLog(6, "AppInit: Get record info...");
  const std::string path = SessionConfigPath(kFileName);
  TiXmlDocument doc;
  ConfigLoad loaded = LoadConfigDocument(doc, path);
  if (loaded != ConfigLoad::Loaded) {
    if (WantsDefault(loaded)) WriteConfigText(path, kDefaultRecInfoText);
    return;
  }
  const TiXmlElement* root = doc.RootElement();
  if (!root) return;
  std::lock_guard<CCriticalSection> lock(g_csConfig);
  for (const TiXmlElement* e = root->FirstChildElement("RecScheme"); e;
       e = e->NextSiblingElement("RecScheme")) {
    REC_SCHEME_INFO* scheme = ReadScheme(e);
    // A scheme without a name would match channels that record nothing.
    if (scheme->SchemeName[0] == '\0') {
      WriteLog(3, "%s", "LoadRecInfo(): a record scheme without a name is left out");
      delete scheme;
      continue;
    }
    g_lstRecSchemeInfo.push_back(scheme);
  }
}

void SaveRecInfo() {
  const std::string path = SessionConfigPath(kFileName);
  TiXmlDocument doc;
  if (!LoadConfigForSave(doc, path, kDefaultRecInfoText)) return;
  TiXmlElement* root = doc.RootElement();
  if (!root) return;
  root->Clear();
  std::lock_guard<CCriticalSection> lock(g_csConfig);
  for (const REC_SCHEME_INFO* scheme : g_lstRecSchemeInfo)
    if (scheme) WriteScheme(root, *scheme);
  SaveConfigDocument(doc, path);
}
