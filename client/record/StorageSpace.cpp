#include "record/StorageSpace.h"

#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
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
      "iso9660",  "udf",         "fuse.portal", "fuse.gvfsd-fuse", "fuse.lxcfs",
      // Network file systems: asking them for their space may hang, and the
      // default scheme is made on the UI thread.
      "nfs", "nfs4", "cifs", "smb3", "smbfs", "fuse.sshfs", "ceph", "glusterfs", "9p"};
  return kVirtual.count(type) != 0;
}

// Layered file systems (a container's or a sandbox's): their writes go to a
// layer that lives as long as what mounted it. The system's own root may be
// one; it then still holds the user's data folder.
bool Layered(const std::string& type) { return type == "overlay" || type == "aufs"; }

bool WritableByMe(const std::string& path) { return ::access(path.c_str(), W_OK | X_OK) == 0; }

bool HasOption(const std::string& opts, const char* name) {
  return ("," + opts + ",").find(std::string(",") + name + ",") != std::string::npos;
}

// One line of /proc/self/mountinfo:
// "<id> <parent> <major:minor> <root> <mount point> <options> [optional...] - <type> <source> <super options>".
struct MountLine {
  std::string device, root, dir, type;
  bool readOnly = false;
};

bool ParseMountLine(const std::string& line, MountLine& m) {
  std::istringstream f(line);
  std::vector<std::string> t;
  for (std::string w; f >> w;) t.push_back(w);
  std::size_t dash = 6;
  while (dash < t.size() && t[dash] != "-") ++dash;
  if (dash + 1 >= t.size()) return false;
  m.device = t[2];
  m.root = Unescape(t[3]);
  m.dir = Unescape(t[4]);
  m.type = t[dash + 1];
  m.readOnly = HasOption(t[5], "ro") || (dash + 3 < t.size() && HasOption(t[dash + 3], "ro"));
  return true;
}

std::mutex g_tableMu;
std::string g_tableFile;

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
  std::set<std::string> devices;
  while (std::getline(in, line)) {
    MountLine m;
    if (!ParseMountLine(line, m) || LeftOut(m.type) || m.readOnly) continue;
    if (Layered(m.type) && m.dir != "/") continue;
    // A file system counts where it is mounted from its top (a subvolume
    // names its own top), and once: a folder or a single file of it bound
    // elsewhere holds no storage of its own.
    if (m.root != "/" && m.type != "btrfs") continue;
    if (!devices.insert(m.device).second) continue;
    std::string pick;
    // Recordings never go straight into the system's root folder, even where
    // this user (root) may write there.
    if (m.dir != "/" && writable(m.dir)) {
      pick = m.dir;
    } else if (haveData && !dataUsed) {
      struct stat st {};
      if (::stat(m.dir.c_str(), &st) == 0 && st.st_dev == dataSt.st_dev && writable(dataFolder)) {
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

void SetMountTableFile(const std::string& path) {
  std::lock_guard<std::mutex> lock(g_tableMu);
  g_tableFile = path;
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
  std::string table;
  {
    std::lock_guard<std::mutex> lock(g_tableMu);
    table = g_tableFile.empty() ? "/proc/self/mountinfo" : g_tableFile;
  }
  std::ifstream f(table);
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
