/*
 * These functions only compose path strings and create nothing on disk. ToolBaseFolder supplies a
 * base that already ends in a slash, so the other two append the cleaned channel name directly.
 */
#include "live/PaneToolPaths.h"

#include <QString>

#include <cstdio>
#include <cstring>

#include "app/ChannelFileName.h"
#include "app/ConfigRecords.h"
#include "app/StrFunc.h"

namespace {

std::string Utf8(const char* gbk) {
  QString w;
  AnsiToWide(gbk ? gbk : "", w);
  return w.toStdString();
}

void EndWithSlash(std::string& s) {
  if (s.empty() || s.back() != '/') s += '/';
}

}  // namespace

std::string CleanPathComponent(const char* gbkName) {
  std::string name = Utf8(gbkName);
  // Working on UTF-8 matters: bytes of multi-byte characters are all 0x80 or higher there, whereas
  // a GBK second byte can equal a backslash. "A/B" becomes "A_B".
  for (char& c : name)
    if (c == '/' || c == '\\' || static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = '_';
  if (name.empty() || name == "." || name == "..") name = "_";
  return name;
}

std::string ToolBaseFolder(const char* kind) {
  std::string base;
  {
    std::lock_guard<CCriticalSection> lock(g_csConfig);
    for (const LOGIN_INFO& l : g_lstLoginInfo)
      if (!std::strcmp(l.UserName, g_LoginSession.UserName)) {
        base = Utf8(l.SavePath);
        break;
      }
  }
  // Reached with no matching user or an empty save path. Only this fallback adds kind; a
  // configured path serves pictures and videos alike.
  if (base.empty()) base = GetAppDir() + kind;
  EndWithSlash(base);
  return base;
}

std::string SnapshotPrefix(const DEV_INFO& channel) {
  return ToolBaseFolder("Picture") + CleanPathComponent(ChannelFileName(channel).c_str());
}

std::string ManualRecordFolder(const DEV_INFO& channel, const std::tm& day) {
  char date[40];
  std::snprintf(date, sizeof date, "%04d%02d%02d", day.tm_year + 1900, day.tm_mon + 1, day.tm_mday);
  return ToolBaseFolder("Video") + CleanPathComponent(ChannelFileName(channel).c_str()) + "/" + date + "/";
}
