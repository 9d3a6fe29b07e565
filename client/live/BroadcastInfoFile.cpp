/*
 * Reads and writes the broadcast device list as a small XML document. Loading runs on the caller's
 * thread, while saving goes through a one-slot mailbox: Save fills the slot, and Run empties it on
 * the worker and writes with the lock released. One mutex guards the slot and both flags, and one
 * condition variable wakes the worker as well as Flush.
 */
#include "live/BroadcastInfoFile.h"

#include "app/Log.h"

// The page starts with G.711 chosen, so the file it writes first says so.
const char kDefaultBroadcastText[] =
    "<?xml version=\"1.0\" encoding=\"gb2312\" ?>\n<BroadcastList audio=\"1\">\n</BroadcastList>";

namespace {

const char kFileName[] = "BroadcastInfo.xml";

bool WriteInfo(const BroadcastInfo& info) {
  const std::string path = ConfigFilePath(kFileName);
  TiXmlDocument doc;
  if (!LoadConfigForSave(doc, path, kDefaultBroadcastText)) return false;
  TiXmlElement* root = doc.RootElement();
  if (!root) return false;
  // Drops the old device elements, so a device taken off the list does not linger in the file.
  root->Clear();
  // An unset format (-1) is written as 1, like every other nonzero value.
  root->SetAttribute("audio", info.audio == 0 ? 0 : 1);
  for (const auto& [id, name] : info.devices) {
    TiXmlElement e("DevInfo");
    e.SetAttribute("DevId", id.c_str());
    e.SetAttribute("DevName", name.c_str());
    root->InsertEndChild(e);
  }
  return SaveConfigDocument(doc, path);
}

}  // namespace

ConfigLoad LoadBroadcastInfo(BroadcastInfo& out) {
  out = BroadcastInfo{};
  const std::string path = ConfigFilePath(kFileName);
  TiXmlDocument doc;
  const ConfigLoad loaded = LoadConfigDocument(doc, path);
  if (loaded != ConfigLoad::Loaded) {
    if (WantsDefault(loaded)) WriteConfigText(path, kDefaultBroadcastText);
    return loaded;
  }
  const TiXmlElement* root = doc.RootElement();
  if (!root) return loaded;
  if (const char* a = root->Attribute("audio")) out.audio = XmlNumber(a) != 0 ? 1 : 0;
  for (const TiXmlElement* e = root->FirstChildElement(); e; e = e->NextSiblingElement()) {
    const char* id = e->Attribute("DevId");
    if (!id) continue;
    const char* name = e->Attribute("DevName");
    out.devices.emplace_back(id, name ? name : "");
  }
  return loaded;
}

// m_thread is the last member declared, so the lock, the condition variable and the flags exist
// before Run uses them.
BroadcastInfoSaver::BroadcastInfoSaver() : m_thread([this] { Run(); }) {}

BroadcastInfoSaver::~BroadcastInfoSaver() {
  {
    std::lock_guard<std::mutex> g(m_lock);
    m_bStop = true;
  }
  m_cv.notify_all();
  m_thread.join();
}

void BroadcastInfoSaver::Save(BroadcastInfo info) {
  {
    std::lock_guard<std::mutex> g(m_lock);
    m_pending = std::make_unique<BroadcastInfo>(std::move(info));
  }
  m_cv.notify_all();
}

void BroadcastInfoSaver::Flush() {
  std::unique_lock<std::mutex> g(m_lock);
  // The slot is already empty while its list is being written, so m_bWriting has to be checked
  // too.
  m_cv.wait(g, [this] { return !m_pending && !m_bWriting; });
}

void BroadcastInfoSaver::Run() {
  std::unique_lock<std::mutex> g(m_lock);
  for (;;) {
    m_cv.wait(g, [this] { return m_bStop || m_pending; });
    if (!m_pending) return;   // stopping with nothing left to write
    // Emptying the slot under the lock lets Save store a newer list during the write; the next
    // round picks it up.
    std::unique_ptr<BroadcastInfo> info = std::move(m_pending);
    m_bWriting = true;
    g.unlock();
    if (!WriteInfo(*info)) WriteLog(3, "SaveBroadcastInfo: %s was not written.", kFileName);
    g.lock();
    m_bWriting = false;
    m_cv.notify_all();
  }
}
