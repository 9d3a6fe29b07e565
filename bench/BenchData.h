// The folder where a benchmark keeps the files it makes once and reads on
// every run (record files of an hour, for example): $QJ_BENCH_DATA, or
// qj-bench-data in the user's own cache folder ($XDG_CACHE_HOME, else
// ~/.cache). Never a folder every user shares: another user's files there
// could be read as our input, or block our own.
#pragma once

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace bench {

// The folder, made when missing (readable by the user only); an empty path, with
// the reason on the standard error, when it cannot be used: not a folder,
// owned by another user, or writable by others.
inline std::filesystem::path BenchDataDir() {
  namespace fs = std::filesystem;
  fs::path dir;
  if (const char* d = std::getenv("QJ_BENCH_DATA"); d && *d) {
    dir = d;
  } else if (const char* c = std::getenv("XDG_CACHE_HOME"); c && *c) {
    dir = fs::path(c) / "qj-bench-data";
  } else if (const char* h = std::getenv("HOME"); h && *h) {
    dir = fs::path(h) / ".cache" / "qj-bench-data";
  } else {
    std::fprintf(stderr, "benchmark data: no HOME; name a folder of your own in QJ_BENCH_DATA\n");
    return {};
  }
  std::error_code ec;
  // A folder made here is the user's alone; one named in QJ_BENCH_DATA that
  // exists keeps its permissions and is only checked.
  if (fs::create_directories(dir, ec) && !ec)
    fs::permissions(dir, fs::perms::owner_all, fs::perm_options::replace, ec);
  struct stat st {};
  if (::lstat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
    std::fprintf(stderr, "benchmark data: %s is not a folder that can be made\n", dir.c_str());
    return {};
  }
  if (st.st_uid != ::geteuid() || (st.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
    std::fprintf(stderr, "benchmark data: %s belongs to another user or others may write it; name a folder of "
                 "your own in QJ_BENCH_DATA\n", dir.c_str());
    return {};
  }
  return dir;
}

}  // namespace bench
