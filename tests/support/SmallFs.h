// A small file system of the test's own, for what happens on a full disk: a
// tmpfs of a given size mounted on a fresh folder under /tmp, unmounted and
// removed when the object goes (also when an assertion ends the test).
// Mounting needs root (or the right to mount); without it Mounted() is false
// and the test skips with Why().
#pragma once

#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace testsupport {

class SmallFs {
 public:
  explicit SmallFs(std::size_t bytes) {
    char tmpl[] = "/tmp/qj_smallfs_XXXXXX";
    if (!::mkdtemp(tmpl)) {
      why_ = std::string("cannot make a folder: ") + std::strerror(errno);
      return;
    }
    path_ = tmpl;
    const std::string opts = "size=" + std::to_string(bytes) + ",mode=0700";
    if (::mount("tmpfs", path_.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, opts.c_str()) != 0) {
      why_ = std::string("cannot mount a small tmpfs here (") + std::strerror(errno) +
             "); a full disk cannot be shown without root";
      return;
    }
    mounted_ = true;
  }
  ~SmallFs() {
    if (mounted_) ::umount2(path_.c_str(), MNT_DETACH);
    if (!path_.empty()) {
      std::error_code ec;
      std::filesystem::remove_all(path_, ec);
    }
  }
  SmallFs(const SmallFs&) = delete;
  SmallFs& operator=(const SmallFs&) = delete;

  bool Mounted() const { return mounted_; }
  const std::string& Why() const { return why_; }
  const std::string& Path() const { return path_; }

  // Takes every free byte with a filler file, then gives `leave` bytes back.
  void Fill(std::size_t leave = 0) {
    const std::string filler = path_ + "/.filler";
    FILE* f = std::fopen(filler.c_str(), "ab");
    if (!f) return;
    std::setvbuf(f, nullptr, _IONBF, 0);
    std::vector<char> block(4096, 'x');
    while (std::fwrite(block.data(), 1, block.size(), f) == block.size()) {
    }
    for (int n = 0; n < 4096 && std::fwrite(block.data(), 1, 1, f) == 1; ++n) {
    }
    std::fclose(f);
    std::error_code ec;
    const auto size = std::filesystem::file_size(filler, ec);
    if (!ec && leave) std::filesystem::resize_file(filler, size > leave ? size - leave : 0, ec);
  }
  // Gives the filler's space back.
  void Free() { std::remove((path_ + "/.filler").c_str()); }

 private:
  std::string path_;
  std::string why_;
  bool mounted_ = false;
};

}  // namespace testsupport
