/*
 * Loads a shared library at run time and asks its one export for protocol data. Load drops the
 * previous library, checks the file and then opens it, leaving a text in error_ on failure. A
 * library without the export still counts as loaded, but queries then return an empty string.
 */
#include "components/ptzloader/PtzProtocolLibrary.h"

#include <dlfcn.h>
#include <sys/stat.h>

#include <cstring>

PtzProtocolLibrary::~PtzProtocolLibrary() { Unload(); }

bool PtzProtocolLibrary::Load(const std::string& path) {
  Unload();
  error_.clear();
  if (path.empty() || path.front() != '/') {
    error_ = "not an absolute path: " + path;
    return false;
  }
  struct stat st {};
  if (stat(path.c_str(), &st) != 0) {
    error_ = "cannot read " + path + ": " + std::strerror(errno);
    return false;
  }
  if (!S_ISREG(st.st_mode)) {
    error_ = "not a regular file: " + path;
    return false;
  }
  // Loading runs the library's code in this process, so mode 0664 is refused while 0644 passes.
  if ((st.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
    error_ = "refused, writable by group or others: " + path;
    return false;
  }
  // RTLD_NOW makes an unresolved symbol fail here and not in a later call.
  handle_ = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!handle_) {
    const char* e = dlerror();
    error_ = e ? e : "cannot load";
    return false;
  }
  fn_ = reinterpret_cast<GetPtzProtocolDataFn>(dlsym(handle_, "GetPtzProtocolData"));
  if (!fn_) error_ = "no GetPtzProtocolData export";
  return true;
}

bool PtzProtocolLibrary::LoadFromFolder(const std::string& folder) {
  std::string dir = folder;
  if (!dir.empty() && dir.back() != '/') dir += '/';
  return Load(dir + kPtzProtocolLibraryName);
}

void PtzProtocolLibrary::Unload() {
  // The pointer leads into the library, so it is cleared before dlclose.
  fn_ = nullptr;
  if (handle_) {
    dlclose(handle_);
    handle_ = nullptr;
  }
}

std::string PtzProtocolLibrary::GetPtzProtocolData(int ptzAddr, const char* verb, int first,
                                                   int second) const {
  if (!fn_) return {};
  char out[kPtzProtocolOutputSize];
  std::memset(out, 0, sizeof out);
  fn_(ptzAddr, verb, first, second, out, kPtzProtocolOutputSize);
  out[kPtzProtocolOutputSize - 1] = '\0';  // a library that filled all 256 bytes
  return out;
}
