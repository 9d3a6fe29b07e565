#include "app/DevInfoFile.h"

#include "app/AppSettings.h"
#include "app/ConfigDocument.h"
#include "app/ConfigRecords.h"
#include "app/DevPassword.h"
#include "app/Log.h"
#include "app/XmlListWriter.h"

#include <openssl/crypto.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <deque>
#include <cstdio>
#include <condition_variable>
#include <cstring>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <string_view>
#include <thread>
#include <functional>

#include <QCoreApplication>
#include <unordered_map>
#include <vector>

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

// The stored fields of the devices a save writes, taken from the list under
// g_csConfig. A device record is some 14 KB, its stored fields a few hundred
// bytes: copying whole records would cost the caller (the UI thread) a copy
// of every channel's record.
class StoredDevs {
 public:
  static constexpr std::size_t kFieldCount = std::size(kFields);
  // The fields, then each alarm-linkage slot's four integers and its sound.
  static constexpr std::size_t kLinkFields = 5;
  static constexpr std::size_t kSlots = kFieldCount + kAlarmLinkSlots * kLinkFields;

  explicit StoredDevs(std::size_t devices) {
    slots_.reserve(devices * kSlots);
    // Reserved once: the plain passwords are never moved and left behind.
    passwords_.reserve(devices);
  }
  ~StoredDevs() {
    if (!passwords_.empty()) OPENSSL_cleanse(passwords_.data(), passwords_.size() * sizeof passwords_[0]);
  }
  StoredDevs(const StoredDevs&) = delete;
  StoredDevs& operator=(const StoredDevs&) = delete;

  // sealed: the password as it was read, to be written back unchanged (its
  // key was missing at load and it was not typed again since); empty to
  // seal the record's password.
  void Add(const DEV_INFO& dev, std::string sealed) {
    const auto* base = reinterpret_cast<const unsigned char*>(&dev);
    for (const Field& f : kFields) {
      if (IsLoginPsw(f))
        slots_.push_back({0, 0});  // kept apart
      else if (f.width)
        AddText(reinterpret_cast<const char*>(base + f.offset), f.width);
      else
        slots_.push_back({0, *reinterpret_cast<const int*>(base + f.offset)});
    }
    for (const ALARM_LINK_INFO& slot : dev.AlarmLink) {
      slots_.push_back({0, slot.AlarmType});
      slots_.push_back({0, slot.OnOff});
      slots_.push_back({0, slot.CauseType});
      slots_.push_back({0, slot.AlarmTime});
      AddText(slot.VoiceFilePath, sizeof slot.VoiceFilePath);
    }
    std::array<char, sizeof dev.LoginPsw>& psw = passwords_.emplace_back();
    std::memcpy(psw.data(), dev.LoginPsw, psw.size());
    psw.back() = '\0';
    sealed_.push_back(std::move(sealed));
  }

  std::size_t size() const { return passwords_.size(); }
  int Int(std::size_t dev, std::size_t slot) const { return slots_[dev * kSlots + slot].value; }
  std::string_view Text(std::size_t dev, std::size_t slot) const {
    const Slot& s = slots_[dev * kSlots + slot];
    return std::string_view(texts_).substr(s.offset, static_cast<std::size_t>(s.value));
  }
  const char* Password(std::size_t dev) const { return passwords_[dev].data(); }
  const std::string& KeptSealed(std::size_t dev) const { return sealed_[dev]; }

 private:
  // An integer (value), or a text (offset into texts_, value its length).
  struct Slot {
    std::size_t offset;
    int value;
  };

  void AddText(const char* text, std::size_t width) {
    // Fields are NUL-terminated within their width.
    const std::size_t len = strnlen(text, width);
    slots_.push_back({texts_.size(), static_cast<int>(len)});
    texts_.append(text, len);
  }

  std::vector<Slot> slots_;
  std::string texts_;
  std::vector<std::array<char, sizeof(DEV_INFO::LoginPsw)>> passwords_;
  std::vector<std::string> sealed_;
};

// What a save writes, taken under g_csConfig and written on the save worker.
struct DevInfoSnapshot {
  std::string path;
  // The loaded document with its device and group lists emptied: everything
  // else in it (comments, elements of other programs) is written back as read.
  // Null when nothing was loaded yet: the file on disk is read instead.
  std::shared_ptr<const TiXmlDocument> loaded;
  std::unique_ptr<StoredDevs> devs;
  std::list<DEV_GROUP_INFO> groups;
  int alarmAudio = 0;
};

// The document of the last load (see DevInfoSnapshot::loaded); refused when
// the last load found a file that could be neither read nor moved aside.
// Both belong to the file they were loaded from.
std::mutex g_loadedMutex;
std::string g_loadedPath;
std::shared_ptr<const TiXmlDocument> g_loadedDoc;
bool g_saveRefused = false;

void KeepLoaded(const std::string& path, std::shared_ptr<const TiXmlDocument> doc, bool refused) {
  std::lock_guard<std::mutex> held(g_loadedMutex);
  g_loadedPath = path;
  g_loadedDoc = std::move(doc);
  g_saveRefused = refused;
}

bool WriteSnapshot(const DevInfoSnapshot& snap);

// Hands a save's outcome to the UI thread (at once without an event loop).
void PostOutcome(std::function<void(bool)> fn, bool ok) {
  if (QCoreApplication* app = QCoreApplication::instance())
    QMetaObject::invokeMethod(app, [fn = std::move(fn), ok] { fn(ok); }, Qt::QueuedConnection);
  else
    fn(ok);
}

// One writer at a time, started on demand and ending when nothing is left.
// A snapshot posted while another waits replaces it: the newer lists win.
class DevInfoSaveQueue {
 public:
  void Post(std::unique_ptr<DevInfoSnapshot> snap) {
    std::lock_guard<std::mutex> lock(mutex_);
    pending_ = std::move(snap);
    if (running_) return;
    // A writer that ended has left running_ false as its last step under
    // the lock: this join does not wait on the disk.
    if (thread_.joinable()) thread_.join();
    running_ = true;
    thread_ = std::thread([this] { Run(); });
  }

  void Flush() {
    std::unique_lock<std::mutex> lock(mutex_);
    idle_.wait(lock, [this] { return !running_; });
    if (thread_.joinable()) thread_.join();
  }

  void AfterSaved(std::function<void(bool)> fn) {
    std::unique_lock<std::mutex> lock(mutex_);
    if (running_) {
      waiters_.push_back(std::move(fn));
      return;
    }
    const bool ok = lastOk_;
    lock.unlock();
    PostOutcome(std::move(fn), ok);
  }

 private:
  void Run() {
    std::unique_lock<std::mutex> lock(mutex_);
    while (pending_) {
      std::unique_ptr<DevInfoSnapshot> snap = std::move(pending_);
      lock.unlock();
      const bool ok = WriteSnapshot(*snap);
      snap.reset();
      lock.lock();
      lastOk_ = ok;
    }
    std::vector<std::function<void(bool)>> waiters;
    waiters.swap(waiters_);
    const bool ok = lastOk_;
    running_ = false;
    idle_.notify_all();
    lock.unlock();
    for (auto& fn : waiters) PostOutcome(std::move(fn), ok);
  }

  std::mutex mutex_;
  std::condition_variable idle_;
  std::unique_ptr<DevInfoSnapshot> pending_;
  bool running_ = false;
  bool lastOk_ = true;
  std::vector<std::function<void(bool)>> waiters_;
  std::thread thread_;
};

// Never destroyed: the exit path flushes it; a static destructor must not
// meet a joinable thread.
DevInfoSaveQueue& SaveQueue() {
  static auto* queue = new DevInfoSaveQueue;
  return *queue;
}

}  // namespace

void ReadDevList(const TiXmlElement* section) {
  std::lock_guard<CCriticalSection> lock(g_csConfig);
  g_lstDevInfo.clear();
  std::map<std::string, std::string> unopenedList;
  for (const TiXmlElement* entry = section->FirstChildElement("Dev"); entry;
       entry = entry->NextSiblingElement("Dev")) {
    std::string unopened;
    // Built in place (a record is some 14 KB); value-initialised, so
    // zero-filled as a whole, padding included.
    DEV_INFO& dev = g_lstDevInfo.emplace_back();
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
  // A save still being written is what this load must read.
  FlushDevInfoSave();
  const std::string path = ConfigFilePath(kFileName);
  auto doc = std::make_shared<TiXmlDocument>();
  ConfigLoad loaded = LoadConfigDocument(*doc, path);
  if (loaded != ConfigLoad::Loaded) {
    if (WantsDefault(loaded)) {
      WriteConfigText(path, kDefaultDevInfoText);
      doc->Parse(kDefaultDevInfoText);
      KeepLoaded(path, std::move(doc), false);
    } else {
      KeepLoaded(path, nullptr, true);
    }
    return -1;
  }
  WriteLog(6, "AppInit: Get Device Info, load xml file OK, parse filed.");
  TiXmlElement* root = doc->RootElement();
  if (!root) return -1;
  for (TiXmlElement* e = root->FirstChildElement(); e; e = e->NextSiblingElement()) {
    if (!std::strcmp(e->Value(), "DevList")) {
      ReadDevList(e);
      e->Clear();  // rebuilt from the list at every save
    } else if (!std::strcmp(e->Value(), "GroupList")) {
      ReadDevGroupList(e);
      e->Clear();
    } else if (!std::strcmp(e->Value(), "AlarmAudio")) {
      if (const char* v = e->Attribute("AudioInfo")) g_nAlarmAudio = XmlNumber(v);
    }
  }
  KeepLoaded(path, std::move(doc), false);
  std::lock_guard<CCriticalSection> lock(g_csConfig);
  bool hasDefault = false;
  for (const DEV_GROUP_INFO& g : g_lstDevGroupInfo) hasDefault = hasDefault || g.nType == 1;
  if (!hasDefault && !g_lstDevGroupInfo.empty()) g_lstDevGroupInfo.front().nType = 1;
  return 0;
}

namespace {

// The level of an element's children in the printed document.
int ChildDepth(const TiXmlElement* e) {
  int depth = 0;
  for (const TiXmlNode* n = e; n->Parent() && n->Parent()->Type() != TiXmlNode::TINYXML_DOCUMENT;
       n = n->Parent())
    ++depth;
  return depth + 1;
}

// False when a password could not be sealed (nothing may be saved).
bool WriteDevList(XmlListWriter& out, const StoredDevs& devs) {
  static const char* const kLinkNames[] = {"AlarmLink0", "AlarmLink1", "AlarmLink2", "AlarmLink3", "AlarmLink4",
                                           "AlarmLink5", "AlarmLink6", "AlarmLink7", "AlarmLink8"};
  static_assert(std::size(kLinkNames) == kAlarmLinkSlots);
  std::string sealed;
  for (std::size_t d = 0; d < devs.size(); ++d) {
    out.Open("Dev");
    for (std::size_t i = 0; i < StoredDevs::kFieldCount; ++i) {
      const Field& f = kFields[i];
      if (IsLoginPsw(f)) {
        if (!devs.KeptSealed(d).empty())
          out.Text(f.name, devs.KeptSealed(d));
        else if (SealDevPassword(devs.Password(d), sealed))
          out.Text(f.name, sealed);
        else
          return false;
      } else if (f.width) {
        out.Text(f.name, devs.Text(d, i));
      } else {
        out.Int(f.name, devs.Int(d, i));
      }
    }
    for (int link = 0; link < kAlarmLinkSlots; ++link) {
      const std::size_t at = StoredDevs::kFieldCount + link * StoredDevs::kLinkFields;
      out.Open(kLinkNames[link]);
      out.Int("AlarmType", devs.Int(d, at));
      out.Int("OnOff", devs.Int(d, at + 1));
      out.Int("CauseType", devs.Int(d, at + 2));
      out.Int("AlarmTime", devs.Int(d, at + 3));
      out.Text("VoiceFilePath", devs.Text(d, at + 4));
      out.Close();
    }
    out.Close();
  }
  return true;
}

void WriteDevGroupList(XmlListWriter& out, const DevInfoSnapshot& snap) {
  for (const DEV_GROUP_INFO& group : snap.groups) {
    out.Open("Group");
    out.Text("GroupName",
             std::string_view(group.GroupName, strnlen(group.GroupName, sizeof group.GroupName)),
             "nType", group.nType);
    out.Close();
  }
}

bool WriteSnapshot(const DevInfoSnapshot& snap) {
  TiXmlDocument doc;
  if (snap.loaded)
    doc = *snap.loaded;
  else if (!LoadConfigForSave(doc, snap.path, kDefaultDevInfoText))
    return false;
  TiXmlElement* root = doc.RootElement();
  if (!root) return false;
  // The two lists are written as text straight away: 5,000 channels are
  // some 300,000 elements, too many to build as nodes only to print them.
  std::deque<XmlListWriter> lists;  // stable: the bodies point into them
  std::vector<ConfigBody> bodies;
  for (TiXmlElement* e = root->FirstChildElement(); e; e = e->NextSiblingElement()) {
    if (!std::strcmp(e->Value(), "DevList")) {
      e->Clear();
      XmlListWriter& out = lists.emplace_back(ChildDepth(e));
      if (!WriteDevList(out, *snap.devs)) {
        WriteLog(-2, "SaveDevInfo: device passwords cannot be sealed; %s not written",
                 snap.path.c_str());
        return false;
      }
      bodies.push_back({e, out.str()});
    } else if (!std::strcmp(e->Value(), "GroupList")) {
      e->Clear();
      XmlListWriter& out = lists.emplace_back(ChildDepth(e));
      WriteDevGroupList(out, snap);
      bodies.push_back({e, out.str()});
    } else if (!std::strcmp(e->Value(), "AlarmAudio")) {
      e->SetAttribute("AudioInfo", snap.alarmAudio);
    }
  }
  return SaveConfigDocumentWith(doc, snap.path, bodies);
}

}  // namespace

void SaveDevInfo() {
  auto snap = std::make_unique<DevInfoSnapshot>();
  snap->path = ConfigFilePath(kFileName);
  {
    std::lock_guard<std::mutex> held(g_loadedMutex);
    if (g_loadedPath == snap->path) {
      if (g_saveRefused) {
        WriteLog(-2, "SaveDevInfo: %s could be neither read nor moved aside; not written",
                 snap->path.c_str());
        return;
      }
      snap->loaded = g_loadedDoc;
    }
  }
  {
    std::lock_guard<CCriticalSection> lock(g_csConfig);
    std::lock_guard<std::mutex> held(g_unopenedMutex);
    snap->devs = std::make_unique<StoredDevs>(g_lstDevInfo.size());
    for (const DEV_INFO& dev : g_lstDevInfo) {
      if (dev.DevType == DEV_TYPE_NVR && dev.CurNVRChannel > dev.NVRChannels) continue;
      std::string sealed;
      if (!dev.LoginPsw[0]) {
        // Not opened at load and not typed again since: kept as it was.
        if (auto it = g_unopened.find(ChannelKey(dev)); it != g_unopened.end()) sealed = it->second;
      }
      snap->devs->Add(dev, std::move(sealed));
    }
    snap->groups = g_lstDevGroupInfo;
    snap->alarmAudio = g_nAlarmAudio;
  }
  SaveQueue().Post(std::move(snap));
}

void FlushDevInfoSave() {
  SaveQueue().Flush();
}

void AfterDevInfoSaved(std::function<void(bool)> done) {
  SaveQueue().AfterSaved(std::move(done));
}
