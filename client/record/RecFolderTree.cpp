/*
 * Turns a channel, a record type and a date into a folder path and creates that path on disk.
 * Names come in as GBK and are converted to UTF-8 before they are cleaned and joined, so DayFolder
 * expects parts that are already converted.
 */
#include "record/RecFolderTree.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "app/ChannelFileName.h"
#include "app/ConfigRecords.h"
#include "app/StrFunc.h"
#include "components/blocks/FixedText.h"

namespace rec {

namespace {

bool IsDir(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace

std::string FsPath(const std::string& gbk) {
  QString wide;
  AnsiToWide(gbk, wide);
  return wide.toStdString();
}

std::string GbkFromFsPath(const std::string& utf8) {
  std::string gbk;
  WideToAnsi(QString::fromStdString(utf8), gbk);
  return gbk;
}

const char* RecordTypeName(int startType) {
  switch (startType) {
    case 0: return "Schedule";
    case 1: return "Motion";
    case 2: return "IO";
    default: return nullptr;
  }
}

std::string DeviceFolderName(const char* devId, const char* devName, int devType) {
  std::string name = FsPath(ChannelFileName(devId, devName, devType));
  // Done after the conversion because the second byte of a GBK character can equal a backslash; in
  // UTF-8 such a byte is a real one.
  for (char& c : name)
    if (c == '/' || c == '\\') c = '_';
  if (name.empty() || name == "." || name == "..") name = "_" + name;
  return name;
}

std::string DeviceFolderName(const DEV_INFO& dev) {
  return DeviceFolderName(fixedtext::Text(dev.DevId).c_str(),
                          fixedtext::Text(dev.DevName).c_str(), dev.DevType);
}

std::string DayFolder(const std::string& storagePath, const std::string& deviceFolder, const char* recordType,
                      int year, int month, int day) {
  char date[48];
  // Numbers are not padded: 5 March 2024 gives "2024/3/5/".
  std::snprintf(date, sizeof date, "%d/%d/%d/", year, month, day);
  return storagePath + "/Record/" + deviceFolder + "/Local/" + recordType + "/" + date;
}

bool CreateFolderTree(const std::string& folderIn) {
  if (folderIn.size() < 2 && folderIn != "/") return false;
  std::string folder = folderIn;
  while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
  if (IsDir(folder)) return true;
  const std::size_t slash = folder.rfind('/');
  if (slash == std::string::npos) return false;  // a relative name whose first folder is missing
  // Parents are made first, by recursion. For /a/b it creates /a and then b; slash 0 ends it, as
  // the root needs no creating.
  if (slash > 0 && !CreateFolderTree(folder.substr(0, slash))) return false;
  if (::mkdir(folder.c_str(), 0755) == 0) return true;
  return errno == EEXIST && IsDir(folder);
}

}  // namespace rec
