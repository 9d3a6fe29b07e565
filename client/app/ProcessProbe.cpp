/*
 * Answers questions about processes from the /proc file system and ends one through a signal. The
 * name search walks the numbered directories there and stops at the first process whose executable
 * name matches. The memory figures all pass through one parser of the status text; a failed
 * reading becomes 0 MB and so does not count as over the limit.
 */
#include "app/ProcessProbe.h"

#include <dirent.h>
#include <signal.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>

namespace {

std::string BaseName(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The executable file name of a process: from its executable link, or, for a
// process of another user whose link cannot be read, from the first word of
// its command line.
std::string ProcessExeName(const char* pidText) {
  const std::string base = std::string("/proc/") + pidText;
  char buf[4096];
  // readlink writes no terminating zero, so the text is built from the returned length.
  const ssize_t n = ::readlink((base + "/exe").c_str(), buf, sizeof buf - 1);
  if (n > 0) {
    std::string path(buf, static_cast<size_t>(n));
    // A program replaced on disk while it runs keeps its name.
    const std::string deleted = " (deleted)";
    if (path.size() > deleted.size() &&
        path.compare(path.size() - deleted.size(), deleted.size(), deleted) == 0)
      path.resize(path.size() - deleted.size());
    return BaseName(path);
  }
  std::ifstream in(base + "/cmdline", std::ios::binary);
  std::string arg0;
  // The arguments in cmdline are separated by zero bytes, so this reads just the first one.
  std::getline(in, arg0, '\0');
  return BaseName(arg0);
}

}  // namespace

bool FindProcess(const std::string& name) {
  if (name.empty()) return false;
  DIR* dir = ::opendir("/proc");
  if (!dir) return false;
  bool found = false;
  while (const dirent* e = ::readdir(dir)) {
    // Process directories are named by their PID; entries that start otherwise are no processes.
    if (e->d_name[0] < '1' || e->d_name[0] > '9') continue;
    if (ProcessExeName(e->d_name) == name) {
      found = true;
      break;
    }
  }
  ::closedir(dir);
  return found;
}

bool KillProcess(pid_t pid) {
  // To kill, 0 and negative numbers mean whole groups of processes, so they must not reach it.
  if (pid <= 1 || pid == ::getpid()) return false;
  return ::kill(pid, SIGTERM) == 0;
}

long ParseVmRssKb(const std::string& statusText) {
  std::istringstream in(statusText);
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind("VmRSS:", 0) == 0) {
      char* end = nullptr;
      // strtol skips the blanks after the label and stops at the unit: "VmRSS:  5120 kB" gives
      // 5120, which the caller turns into 5.0 MB.
      const long kb = std::strtol(line.c_str() + 6, &end, 10);
      return end == line.c_str() + 6 ? -1 : kb;
    }
  }
  return -1;
}

float GetProcessMemoryMB() {
  std::ifstream in("/proc/self/status");
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const long kb = ParseVmRssKb(text);
  return kb < 0 ? 0.0f : static_cast<float>(kb) / 1024.0f;
}

float GetProcessMemoryMB(platform::HWND hwnd) {
  return IsWindow(hwnd) ? GetProcessMemoryMB() : 0.0f;
}

bool IsMemoryOverLimit(platform::HWND mainWnd) {
  return mainWnd != 0 && GetProcessMemoryMB(mainWnd) >= kMemoryLimitMB;
}
