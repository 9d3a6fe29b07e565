/*
 * Moves the client's settings, login records, users, groups and roles between UserInfo.xml and the
 * program's globals. LoadUserInfo walks the root's children in file order and hands each known
 * section to its reader; a list reader empties its list and fills it anew. SaveUserInfo goes the
 * other way: it opens the file again, replaces the contents of the sections it finds there and
 * leaves other elements as they were. The lists are shared under g_csConfig, which each list
 * reader takes itself, while the list writers count on SaveUserInfo holding it.
 */
#include "app/UserInfoFile.h"

#include "app/AdminPassword.h"
#include "app/AppSettings.h"
#include "app/ConfigDocument.h"
#include "app/ConfigRecords.h"
#include "app/Log.h"
#include "app/StrFunc.h"
#include "app/UserPassword.h"

#include <cstring>
#include <mutex>

namespace {

const char kFileName[] = "UserInfo.xml";

bool Is(const TiXmlElement* e, const char* name) {
  return std::strcmp(e->Value(), name) == 0;
}

// Settings whose element is missing keep the value they had, and unknown elements are passed over.
void ReadDispInfoSetting(const TiXmlElement* section) {
  for (const TiXmlElement* e = section->FirstChildElement(); e; e = e->NextSiblingElement()) {
    const char* text = GetElementText(e);
    if (Is(e, "DispInfo")) {
      g_strDispInfo = text;
    } else if (Is(e, "Title")) {
      // The title later goes into GetLogDir through OpenLogFor, so one that cannot name a folder
      // is refused and the earlier one stays.
      if (IsUsableTitle(text))
        g_strTitle = text;
      else
        WriteLog(-2, "LoadUserInfo: the title \"%s\" cannot name a folder; kept \"%s\"", text,
                 g_strTitle.c_str());
    } else if (Is(e, "Version")) {
      g_strVersion = text;
    } else if (Is(e, "SyncTime")) {
      // Each attribute stands alone: an absent one leaves its global as it was.
      if (const char* v = e->Attribute("interval")) g_nSyncTimeInterval = XmlNumber(v);
      if (const char* v = e->Attribute("diff")) g_nSyncTimeDiff = XmlNumber(v);
      if (const char* v = e->Attribute("enable")) g_nSyncTimeEnable = XmlNumber(v);
    } else {
      static const struct {
        const char* name;
        int* setting;
      } ints[] = {
          {"AutoSwitchStream", &g_nAutoSwitchStream}, {"ShowLastFrame", &g_nShowLastFrame},
          {"CapturePicFmt", &g_nCapturePicFmt},       {"DefDisplayMode", &g_nDefDisplayMode},
          {"KbConfigMode", &g_nKbConfigMode},         {"MonitorMode", &g_nMonitorMode},
          {"FilpMode", &g_nFilpMode},                 {"FilterAlarm", &g_nFilterAlarm},
          {"LoginType", &g_nLoginType},               {"ExitConfirm", &g_nExitConfirm},
      };
      for (const auto& s : ints)
        if (Is(e, s.name)) *s.setting = XmlNumber(text);
    }
  }
  // A start layout that is none of the grid's twelve would lay out no pane.
  if (!IsGridLayout(g_nDefDisplayMode)) g_nDefDisplayMode = 9;
}

// The folder has to exist before OpenLog is given a file in it. The file name is joined on
// directly, so the text from GetLogDir must end with a slash.
void OpenLogFor(const std::string& title) {
  std::string dir = GetLogDir(title);
  MakeDirs(dir);
  OpenLog((dir + "clientlog.txt").c_str());
}

void RemoveChildren(TiXmlElement* e) {
  // Clear removes the child nodes only; the section element keeps its place and its attributes.
  e->Clear();
}

}  // namespace

// Other steps rest on this text. SaveUserInfo fills only sections that exist, so one left out here
// would never be saved into a file made from it, and DispInfoSetting stands before mlog so that
// the title is read before the log folder is named. The names must agree too: user admin points to
// group default and role default, both defined below. adminDigest goes in unescaped, which suits
// hex digits.
std::string DefaultUserInfoText(const std::string& adminDigest) {
  return "<?xml version=\"1.0\" encoding=\"gb2312\" ?>\n"
         "<UserInfo>\n"
         "\t<DispInfoSetting>\n"
         "\t\t<DispInfo></DispInfo>\n"
         "\t\t<Title>QJ</Title>\n"
         "\t\t<Version></Version>\n"
         "\t\t<AutoSwitchStream>1</AutoSwitchStream>\n"
         "\t\t<ShowLastFrame>0</ShowLastFrame>\n"
         "\t\t<BufferTick>500</BufferTick>\n"
         "\t\t<ExitConfirm>1</ExitConfirm>\n"
         "\t</DispInfoSetting>\n"
         "\t<mlog>1</mlog>\n"
         "\t<LoginSetting>\n"
         "\t\t<AutoLogin>0</AutoLogin>\n"
         "\t</LoginSetting>\n"
         "\t<LoginList></LoginList>\n"
         "\t<UserList>\n"
         "\t\t<User>\n"
         "\t\t\t<UserName>admin</UserName>\n"
         "\t\t\t<Password>" +
         adminDigest +
         "</Password>\n"
         "\t\t\t<GroupName>default</GroupName>\n"
         "\t\t\t<RoleName>default</RoleName>\n"
         "\t\t\t<Desc></Desc>\n"
         "\t\t</User>\n"
         "\t</UserList>\n"
         "\t<GroupList>\n"
         "\t\t<Group>\n"
         "\t\t\t<GroupName>default</GroupName>\n"
         "\t\t\t<RoleName>default</RoleName>\n"
         "\t\t\t<Desc></Desc>\n"
         "\t\t</Group>\n"
         "\t</GroupList>\n"
         "\t<RoleList>\n"
         "\t\t<Role>\n"
         "\t\t\t<RoleName>default</RoleName>\n"
         "\t\t\t<SurPTZ>1</SurPTZ>\n"
         "\t\t\t<Record>1</Record>\n"
         "\t\t\t<Alarm>1</Alarm>\n"
         "\t\t\t<PTZ>1</PTZ>\n"
         "\t\t\t<UserManager>1</UserManager>\n"
         "\t\t\t<HighLeve>0</HighLeve>\n"
         "\t\t\t<Desc></Desc>\n"
         "\t\t</Role>\n"
         "\t</RoleList>\n"
         "</UserInfo>\n";
}

// Gives 0 when the file was read and -1 otherwise, also when a default has just been written: its
// contents are not loaded by this call.
int LoadUserInfo() {
  const std::string path = ConfigFilePath(kFileName);
  TiXmlDocument doc;
  ConfigLoad loaded = LoadConfigDocument(doc, path);
  if (loaded != ConfigLoad::Loaded) {
    if (WantsDefault(loaded)) {
      std::string digest;
      const AdminPrompt why =
          loaded == ConfigLoad::Missing ? AdminPrompt::FirstStart : AdminPrompt::UserFileUnreadable;
      // The digest has to be there before the file is, so that no default appears whose
      // administrator has an empty password field.
      if (GetInitialAdminDigest(digest, why))
        WriteConfigText(path, DefaultUserInfoText(digest));
      else
        WriteLog(-2, "LoadUserInfo: no administrator password was chosen; %s not created",
                 path.c_str());
    }
    return -1;
  }
  const TiXmlElement* root = doc.RootElement();
  if (!root) return -1;

  // The log folder takes the title known when mlog is met.
  for (const TiXmlElement* e = root->FirstChildElement(); e; e = e->NextSiblingElement()) {
    if (Is(e, "DispInfoSetting")) {
      ReadDispInfoSetting(e);
    } else if (Is(e, "BufferCount")) {
      g_nBufferCount = XmlNumber(GetElementText(e));
    } else if (Is(e, "BufferTick")) {
      g_nBufferTick = XmlNumber(GetElementText(e));
    } else if (Is(e, "mlog")) {
      if (XmlNumber(GetElementText(e)) != 0) OpenLogFor(g_strTitle);
    } else if (Is(e, "LoginSetting")) {
      for (const TiXmlElement* c = e->FirstChildElement(); c; c = c->NextSiblingElement())
        if (Is(c, "AutoLogin")) g_bAutoLogin = XmlNumber(GetElementText(c));
    } else if (Is(e, "LoginList")) {
      ReadLoginList(e);
    } else if (Is(e, "UserList")) {
      ReadUserList(e);
    } else if (Is(e, "GroupList")) {
      ReadUserGroupList(e);
    } else if (Is(e, "RoleList")) {
      ReadRoleList(e);
    }
  }
  return 0;
}

// The lock is held from the clear to the last push_back, so no other holder of g_csConfig sees a
// half-filled list. A second LoginList section would replace the records of the first.
void ReadLoginList(const TiXmlElement* section) {
  std::lock_guard<CCriticalSection> lock(g_csConfig);
  g_lstLoginInfo.clear();
  for (const TiXmlElement* entry = section->FirstChildElement("Login"); entry;
       entry = entry->NextSiblingElement("Login")) {
    // Zeroed first, so fields without an element stay empty or 0; a Login element with no children
    // still adds such a record.
    LOGIN_INFO info{};
    for (const TiXmlElement* c = entry->FirstChildElement(); c; c = c->NextSiblingElement()) {
      // FullDisp is the exception among the children: it sets the global g_nFilpMode, not a field
      // of the record, so with several records the last one counts.
      const char* text = GetElementText(c);
      if (Is(c, "UserName")) CopyField(info.UserName, text);
      else if (Is(c, "Password")) CopyField(info.Password, text);
      else if (Is(c, "SvrIp")) CopyField(info.SvrIp, text);
      else if (Is(c, "SvrPort")) CopyField(info.SvrPort, text);
      else if (Is(c, "SavePath")) CopyField(info.SavePath, text);
      else if (Is(c, "SaveFlg")) info.SaveFlg = XmlNumber(text);
      else if (Is(c, "LoginSvrFlg")) info.LoginSvrFlg = XmlNumber(text);
      else if (Is(c, "LastUsingFlg")) info.LastUsingFlg = XmlNumber(text);
      else if (Is(c, "FullDisp")) g_nFilpMode = XmlNumber(text);
    }
    g_lstLoginInfo.push_back(info);
  }
}

// Passwords are taken as they stand in the file; turning a clear one into a digest is left to
// WriteUserList.
void ReadUserList(const TiXmlElement* section) {
  std::lock_guard<CCriticalSection> lock(g_csConfig);
  g_lstUserInfo.clear();
  for (const TiXmlElement* entry = section->FirstChildElement("User"); entry;
       entry = entry->NextSiblingElement("User")) {
    USER_INFO info{};
    for (const TiXmlElement* c = entry->FirstChildElement(); c; c = c->NextSiblingElement()) {
      const char* text = GetElementText(c);
      if (Is(c, "UserName")) CopyField(info.UserName, text);
      else if (Is(c, "Password")) CopyField(info.Password, text);
      else if (Is(c, "GroupName")) CopyField(info.GroupName, text);
      else if (Is(c, "RoleName")) CopyField(info.RoleName, text);
      else if (Is(c, "Desc")) CopyField(info.Desc, text);
    }
    g_lstUserInfo.push_back(info);
  }
}

// Only child elements named Group are visited, so others in the section are dropped at the next
// save, which rebuilds the section from this list.
void ReadUserGroupList(const TiXmlElement* section) {
  std::lock_guard<CCriticalSection> lock(g_csConfig);
  g_lstUserGroupInfo.clear();
  for (const TiXmlElement* entry = section->FirstChildElement("Group"); entry;
       entry = entry->NextSiblingElement("Group")) {
    USER_GROUP_INFO info{};
    for (const TiXmlElement* c = entry->FirstChildElement(); c; c = c->NextSiblingElement()) {
      const char* text = GetElementText(c);
      if (Is(c, "GroupName")) CopyField(info.GroupName, text);
      else if (Is(c, "RoleName")) CopyField(info.RoleName, text);
      else if (Is(c, "Desc")) CopyField(info.Desc, text);
    }
    g_lstUserGroupInfo.push_back(info);
  }
}

// Number fields not named in the file come out as 0, since info starts zeroed: a Role with only a
// RoleName has 0 in all of them.
void ReadRoleList(const TiXmlElement* section) {
  std::lock_guard<CCriticalSection> lock(g_csConfig);
  g_lstRoleInfo.clear();
  for (const TiXmlElement* entry = section->FirstChildElement("Role"); entry;
       entry = entry->NextSiblingElement("Role")) {
    ROLE_INFO info{};  // TVWallMap: no file carries it
    for (const TiXmlElement* c = entry->FirstChildElement(); c; c = c->NextSiblingElement()) {
      const char* text = GetElementText(c);
      if (Is(c, "RoleName")) CopyField(info.RoleName, text);
      else if (Is(c, "Desc")) CopyField(info.Desc, text);
      else if (Is(c, "SurPTZ")) info.SurPTZ = XmlNumber(text);
      else if (Is(c, "Record")) info.Record = XmlNumber(text);
      else if (Is(c, "Alarm")) info.Alarm = XmlNumber(text);
      else if (Is(c, "PTZ")) info.PTZ = XmlNumber(text);
      else if (Is(c, "UserManager")) info.UserManager = XmlNumber(text);
      else if (Is(c, "HighLeve")) info.HighLeve = XmlNumber(text);
    }
    g_lstRoleInfo.push_back(info);
  }
}

// Walks g_lstLoginInfo without locking, so the caller must hold g_csConfig, as SaveUserInfo does;
// the other list writers rely on the same. The section must come in empty, because records are
// appended.
void WriteLoginList(TiXmlElement* section) {
  for (const LOGIN_INFO& info : g_lstLoginInfo) {
    TiXmlElement* e = AppendElement(section, "Login");
    AppendTextElement(e, "UserName", info.UserName);
    AppendTextElement(e, "Password", info.Password);
    AppendTextElement(e, "SvrIp", info.SvrIp);
    AppendTextElement(e, "SvrPort", info.SvrPort);
    AppendIntElement(e, "LoginSvrFlg", info.LoginSvrFlg);
    AppendIntElement(e, "SaveFlg", info.SaveFlg);
    AppendIntElement(e, "LastUsingFlg", info.LastUsingFlg);
    // Every record gets the same value, the one global that FilpMode also stores. On loading,
    // whichever of the two elements comes last in the file decides.
    AppendIntElement(e, "FullDisp", g_nFilpMode);
    AppendTextElement(e, "SavePath", info.SavePath);
  }
}

void WriteUserList(TiXmlElement* section) {
  for (const USER_INFO& info : g_lstUserInfo) {
    TiXmlElement* e = AppendElement(section, "User");
    AppendTextElement(e, "UserName", info.UserName);
    // The record should already hold a digest; anything else is hashed so
    // no password reaches the file in clear.
    char digest[33];
    // The 33 bytes are 32 hex digits and the closing zero. A digest is copied, not hashed again,
    // since hashing it at each save would change the stored password every time.
    if (IsPasswordDigest(info.Password))
      std::memcpy(digest, info.Password, 33);
    else
      Md5HexUpper(info.Password, digest);
    AppendTextElement(e, "Password", digest);
    AppendTextElement(e, "GroupName", info.GroupName);
    AppendTextElement(e, "RoleName", info.RoleName);
    AppendTextElement(e, "Desc", info.Desc);
  }
}

void WriteUserGroupList(TiXmlElement* section) {
  for (const USER_GROUP_INFO& info : g_lstUserGroupInfo) {
    TiXmlElement* e = AppendElement(section, "Group");
    AppendTextElement(e, "GroupName", info.GroupName);
    AppendTextElement(e, "RoleName", info.RoleName);
    AppendTextElement(e, "Desc", info.Desc);
  }
}

// The tags have to match those ReadRoleList compares with, letter for letter, HighLeve included; a
// tag spelt otherwise would be ignored and its field read as 0.
void WriteRoleList(TiXmlElement* section) {
  for (const ROLE_INFO& info : g_lstRoleInfo) {
    TiXmlElement* e = AppendElement(section, "Role");
    AppendTextElement(e, "RoleName", info.RoleName);
    AppendIntElement(e, "SurPTZ", info.SurPTZ);
    AppendIntElement(e, "Record", info.Record);
    AppendIntElement(e, "Alarm", info.Alarm);
    AppendIntElement(e, "PTZ", info.PTZ);
    AppendIntElement(e, "UserManager", info.UserManager);
    AppendIntElement(e, "HighLeve", info.HighLeve);
    AppendTextElement(e, "Desc", info.Desc);
  }
}

// Starts from the file on disk rather than an empty document, so elements not rewritten here, such
// as mlog and BufferCount, survive a save.
void SaveUserInfo() {
  const std::string path = ConfigFilePath(kFileName);
  TiXmlDocument doc;
  // The default's user list is rebuilt below.
  if (!LoadConfigForSave(doc, path, DefaultUserInfoText("").c_str())) return;
  TiXmlElement* root = doc.RootElement();
  if (!root) return;

  // Held to the end of the function, so the four lists and the file written from them belong to
  // one state.
  std::lock_guard<CCriticalSection> lock(g_csConfig);
  for (TiXmlElement* e = root->FirstChildElement(); e; e = e->NextSiblingElement()) {
    if (Is(e, "DispInfoSetting")) {
      // Emptied first, otherwise each save would add another copy of every setting.
      RemoveChildren(e);
      AppendTextElement(e, "DispInfo", g_strDispInfo.c_str());
      AppendTextElement(e, "Title", g_strTitle.c_str());
      AppendTextElement(e, "Version", g_strVersion.c_str());
      AppendIntElement(e, "AutoSwitchStream", g_nAutoSwitchStream);
      AppendIntElement(e, "ShowLastFrame", g_nShowLastFrame);
      AppendIntElement(e, "CapturePicFmt", g_nCapturePicFmt);
      AppendIntElement(e, "DefDisplayMode", g_nDefDisplayMode);
      AppendIntElement(e, "KbConfigMode", g_nKbConfigMode);
      AppendIntElement(e, "MonitorMode", g_nMonitorMode);
      AppendIntElement(e, "FilpMode", g_nFilpMode);
      AppendIntElement(e, "FilterAlarm", g_nFilterAlarm);
      AppendIntElement(e, "LoginType", g_nLoginType);
      AppendIntElement(e, "ExitConfirm", g_nExitConfirm);
      TiXmlElement sync("SyncTime");
      sync.SetAttribute("enable", g_nSyncTimeEnable);
      sync.SetAttribute("interval", g_nSyncTimeInterval);
      sync.SetAttribute("diff", g_nSyncTimeDiff);
      // InsertEndChild stores a copy, so the local sync may go out of scope.
      e->InsertEndChild(sync);
    } else if (Is(e, "LoginSetting")) {
      RemoveChildren(e);
      AppendIntElement(e, "AutoLogin", g_bAutoLogin);
    } else if (Is(e, "LoginList")) {
      RemoveChildren(e);
      WriteLoginList(e);
    } else if (Is(e, "UserList")) {
      RemoveChildren(e);
      WriteUserList(e);
    } else if (Is(e, "GroupList")) {
      RemoveChildren(e);
      WriteUserGroupList(e);
    } else if (Is(e, "RoleList")) {
      RemoveChildren(e);
      WriteRoleList(e);
    }
  }
  SaveConfigDocument(doc, path);
}
