#include "record/StorageSpace.h"

#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

namespace rec {

namespace {

SystemStorageProbe g_system;
std::atomic<StorageProbe*> g_probe{&g_system};

// The path itself, or its nearest parent that exists.
std::string ExistingAncestor(std::string path) {
  struct stat st {};
  while (!path.empty()) {
    if (::stat(path.c_str(), &st) == 0) return path;
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) return {};
    path = slash == 0 ? "/" : path.substr(0, slash);
  }
  return {};
}

// Mount table fields escape blanks as octal.
std::string Unescape(const std::string& s) {
  std::string out;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '\\' && i + 3 < s.size()) {
      const std::string oct = s.substr(i + 1, 3);
      if (oct.size() == 3 && oct.find_first_not_of("01234567") == std::string::npos) {
        out += static_cast<char>(std::strtol(oct.c_str(), nullptr, 8));
        i += 3;
        continue;
      }
    }
    out += s[i];
  }
  return out;
}

bool LeftOut(const std::string& type) {
  static const std::set<std::string> kVirtual = {
      "proc",     "sysfs",       "tmpfs",     "devtmpfs", "devpts",  "cgroup",   "cgroup2",  "securityfs",
      "debugfs",  "tracefs",     "pstore",    "bpf",      "mqueue",  "hugetlbfs", "fusectl", "configfs",
      "autofs",   "binfmt_misc", "efivarfs",  "ramfs",    "squashfs", "nsfs",    "rpc_pipefs", "selinuxfs",
      "iso9660",  "udf",         "fuse.portal", "fuse.gvfsd-fuse",
      // Network file systems: asking them for their space may hang, and the
      // default scheme is made on the UI thread.
      "nfs", "nfs4", "cifs", "smb3", "smbfs", "fuse.sshfs", "ceph", "glusterfs", "9p"};
  return kVirtual.count(type) != 0;
}

bool WritableByMe(const std::string& path) { return ::access(path.c_str(), W_OK | X_OK) == 0; }

}  // namespace

bool SystemStorageProbe::FreeBytes(const std::string& path, std::uint64_t& bytes) {
  const std::string at = ExistingAncestor(path);
  struct statvfs sv {};
  if (at.empty() || ::statvfs(at.c_str(), &sv) != 0) return false;
  bytes = static_cast<std::uint64_t>(sv.f_bavail) * static_cast<std::uint64_t>(sv.f_frsize);
  return true;
}

bool SystemStorageProbe::VolumeId(const std::string& path, std::uint64_t& id) {
  const std::string at = ExistingAncestor(path);
  struct stat st {};
  if (at.empty() || ::stat(at.c_str(), &st) != 0) return false;
  id = static_cast<std::uint64_t>(st.st_dev);
  return true;
}

StorageProbe& CurrentStorageProbe() { return *g_probe.load(); }
void SetStorageProbe(StorageProbe* probe) { g_probe.store(probe ? probe : &g_system); }

std::vector<std::string> CandidateStorageFolders(const std::string& mounts, const std::string& dataFolder,
                                                 bool (*writable)(const std::string&)) {
  std::vector<std::string> out;
  std::istringstream in(mounts);
  std::string line;
  struct stat dataSt {};
  const bool haveData = !dataFolder.empty() && ::stat(dataFolder.c_str(), &dataSt) == 0;
  bool dataUsed = false;
  while (std::getline(in, line)) {
    std::istringstream f(line);
    std::string dev, dir, type, opts;
    if (!(f >> dev >> dir >> type >> opts)) continue;
    dir = Unescape(dir);
    if (LeftOut(type)) continue;
    if (("," + opts + ",").find(",ro,") != std::string::npos) continue;
    std::string pick;
    // Recordings never go straight into the system's root folder, even where
    // this user (root) may write there.
    if (dir != "/" && writable(dir)) {
      pick = dir;
    } else if (haveData && !dataUsed) {
      struct stat st {};
      if (::stat(dir.c_str(), &st) == 0 && st.st_dev == dataSt.st_dev && writable(dataFolder)) {
        pick = dataFolder;
        dataUsed = true;
      }
    }
    if (pick.empty()) continue;
    bool seen = false;
    for (const std::string& p : out) seen = seen || p == pick;
    if (!seen) out.push_back(pick);
  }
  return out;
}

std::string UserDataFolder() {
  const char* xdg = std::getenv("XDG_DATA_HOME");
  std::string base;
  if (xdg && *xdg == '/') {
    base = xdg;
  } else if (const char* home = std::getenv("HOME"); home && *home == '/') {
    base = std::string(home) + "/.local/share";
  } else {
    return {};
  }
  while (base.size() > 1 && base.back() == '/') base.pop_back();
  return base + "/IPCClient";
}

std::vector<std::string> CandidateStorageFolders() {
  std::ifstream f("/proc/self/mounts");
  std::stringstream text;
  text << f.rdbuf();
  const std::string data = UserDataFolder();
  if (!data.empty()) {
    std::error_code ec;
    std::filesystem::create_directories(data, ec);
    ::chmod(data.c_str(), 0700);
  }
  return CandidateStorageFolders(text.str(), data, &WritableByMe);
}

}  // namespace rec
