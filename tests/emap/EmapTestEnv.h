// A program folder of its own for an e-map test: the map icons and the
// cursors copied from the build, pictures drawn on demand.
#pragma once

#include <gtest/gtest.h>

#include <QColor>
#include <QImage>
#include <QString>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace emaptest {

namespace fs = std::filesystem;

class AppDir {
 public:
  explicit AppDir(const char* tag) {
    const char* bin = std::getenv("QJ_TEST_BINARY_DIR");
    binDir_ = fs::path(bin ? bin : ".") / "bin";
    dir_ = fs::temp_directory_path() / (std::string(tag) + "-" + std::to_string(::getpid()));
    fs::remove_all(dir_);
    fs::create_directories(dir_ / "MapData");
    fs::create_directories(dir_ / "Images");
    for (const char* icon : {"Point.png", "camera.png", "camera_alarm.png"})
      fs::copy_file(binDir_ / "MapData" / icon, dir_ / "MapData" / icon);
    for (const char* cur : {"big.cur", "small.cur", "hand.cur", "aero_arrow.cur", "Pagebk.jpg"})
      fs::copy_file(binDir_ / "Images" / cur, dir_ / "Images" / cur);
    ::setenv("IPCCLIENT_APP_DIR", (dir_.string() + "/").c_str(), 1);
  }
  ~AppDir() {
    ::unsetenv("IPCCLIENT_APP_DIR");
    fs::remove_all(dir_);
  }
  // A JPEG of the size: a colour with a darker grid, so that zoom shows.
  QString Picture(const char* name, int w, int h, QColor colour) const {
    QImage img(w, h, QImage::Format_RGB32);
    img.fill(colour);
    for (int y = 0; y < h; y += 50)
      for (int x = 0; x < w; ++x) img.setPixel(x, y, colour.darker(200).rgb());
    for (int x = 0; x < w; x += 50)
      for (int y = 0; y < h; ++y) img.setPixel(x, y, colour.darker(200).rgb());
    const QString path = QString::fromStdString((dir_ / name).string());
    EXPECT_TRUE(img.save(path, "JPG", 90));
    return path;
  }
  const fs::path& Dir() const { return dir_; }
  const fs::path& BinDir() const { return binDir_; }

 private:
  fs::path binDir_, dir_;
};

}  // namespace emaptest
