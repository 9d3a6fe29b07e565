/*
 * Moves the pane list of the logged-in user between g_lstRecoverInfo and an XML file shared by all
 * users. Loading appends the entries whose UserName matches exactly; saving reads the file again,
 * takes this user's entries out and adds the current list at the end. Both need g_LoginSession to
 * hold the user already, and both touch the list under g_csConfig.
 */
#include "app/RecoverFile.h"

#include "app/ConfigDocument.h"
#include "app/ConfigRecords.h"
#include "app/Log.h"

#include <cstring>
#include <mutex>
#include <string>

const char kDefaultRecoverText[] =
    "<?xml version=\"1.0\" encoding=\"gb2312\" ?>\n"
    "<RecoverInfo>\n"
    "\t<DispStatus UserName=\"admin\" DispMode=\"4\" />\n"
    "</RecoverInfo>\n";

namespace {

const char kFileName[] = "Recover.xml";

// Gives an empty text for an absent attribute, because strcmp must not get a null pointer.
const char* Attr(const TiXmlElement* e, const char* name) {
  const char* v = e->Attribute(name);
  return v ? v : "";
}

bool IsUserEntry(const TiXmlElement* e, const char* user) {
  // Both element kinds count as the user's, so a save also removes the DispStatus entry, which it
  // does not write again.
  return (!std::strcmp(e->Value(), "SurStauts") || !std::strcmp(e->Value(), "DispStatus")) &&
         !std::strcmp(Attr(e, "UserName"), user);
}

}  // namespace

void LoadRecoverInfo() {
  WriteLog(6, "AppInit: Get surveillance status.");
  const std::string path = ConfigFilePath(kFileName);
  TiXmlDocument doc;
  ConfigLoad loaded = LoadConfigDocument(doc, path);
  if (loaded != ConfigLoad::Loaded) {
    if (WantsDefault(loaded)) WriteConfigText(path, kDefaultRecoverText);
    return;
  }
  const TiXmlElement* root = doc.RootElement();
  if (!root) return;
  std::lock_guard<CCriticalSection> lock(g_csConfig);
  // The element name must stay spelled as SaveRecoverInfo writes it, or saved panes are no longer
  // found.
  for (const TiXmlElement* e = root->FirstChildElement("SurStauts"); e;
       e = e->NextSiblingElement("SurStauts")) {
    if (std::strcmp(Attr(e, "UserName"), g_LoginSession.UserName) != 0) continue;
    RECOVER_INFO info{};
    CopyField(info.DevId, Attr(e, "DevId"));
    CopyField(info.DevName, Attr(e, "DevName"));
    info.WndNo = XmlNumber(Attr(e, "WndNo"));
    info.MonitorNum = XmlNumber(Attr(e, "MonitorNum"));
    info.DispMode = XmlNumber(Attr(e, "DispMode"));
    g_lstRecoverInfo.push_back(info);
  }
}

void SaveRecoverInfo() {
  const std::string path = ConfigFilePath(kFileName);
  TiXmlDocument doc;
  // Gone or set aside while running: keep this user's panes all the same.
  if (!LoadConfigForSave(doc, path, kDefaultRecoverText, /*logFailure=*/false)) return;
  TiXmlElement* root = doc.RootElement();
  if (!root) return;
  const char* user = g_LoginSession.UserName;
  for (TiXmlElement* e = root->FirstChildElement(); e;) {
    // RemoveChild deletes the element, so its successor has to be fetched before.
    TiXmlElement* next = e->NextSiblingElement();
    if (IsUserEntry(e, user)) root->RemoveChild(e);
    e = next;
  }
  // The lock is held until the file is written. With an empty list the user ends up without
  // entries.
  std::lock_guard<CCriticalSection> lock(g_csConfig);
  for (const RECOVER_INFO& info : g_lstRecoverInfo) {
    TiXmlElement e("SurStauts");
    e.SetAttribute("UserName", user);
    e.SetAttribute("DevId", info.DevId);
    e.SetAttribute("DevName", info.DevName);
    e.SetAttribute("WndNo", info.WndNo);
    e.SetAttribute("MonitorNum", info.MonitorNum);
    e.SetAttribute("DispMode", info.DispMode);
    root->InsertEndChild(e);
  }
  SaveConfigDocument(doc, path);
}
