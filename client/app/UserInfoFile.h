// "Config/UserInfo.xml": display and start settings, the log switch, the
// login history, users, user groups and roles.
#pragma once

#include <string>

class TiXmlElement;

// 0 read; -1 the file could not be loaded (the default document has then
// been written, when an initial administrator password was available) or
// has no root element.
int LoadUserInfo();

// Rebuilds the sections the file already has from the settings and lists.
void SaveUserInfo();

void ReadLoginList(const TiXmlElement* section);
void ReadUserList(const TiXmlElement* section);
void ReadUserGroupList(const TiXmlElement* section);
void ReadRoleList(const TiXmlElement* section);
void WriteLoginList(TiXmlElement* section);
void WriteUserList(TiXmlElement* section);
void WriteUserGroupList(TiXmlElement* section);
void WriteRoleList(TiXmlElement* section);

// The default document, with the administrator's password digest.
std::string DefaultUserInfoText(const std::string& adminDigest);
