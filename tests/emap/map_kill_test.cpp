// A client killed (kill -9) while it saves the map files leaves each file as
// it was before or as the save meant it, never cut or mixed: a child process
// saves two different versions in turn until it is killed at some point of
// its work.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>
#include <vector>

#include "emap/MapData.h"

namespace fs = std::filesystem;

namespace {

std::string ReadFile(const fs::path& p) {
  std::ifstream f(p, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

void Version(int n, std::list<MAP_INFO>& maps, std::list<MAP_DEV_INFO>& devs) {
  for (int i = 0; i < n; ++i) {
    MAP_INFO m{};
    std::snprintf(m.szName, sizeof m.szName, "map %d of %d", i, n);
    std::snprintf(m.szPicture, sizeof m.szPicture, "/pictures/%d.jpg", i);
    m.x = i;
    maps.push_back(m);
    MAP_DEV_INFO d{};
    std::snprintf(d.szMap, sizeof d.szMap, "map %d of %d", i, n);
    std::snprintf(d.szDevName, sizeof d.szDevName, "camera %d", i);
    d.y = n;
    devs.push_back(d);
  }
}

}  // namespace

TEST(MapFilesKill, AKillDuringASaveLeavesEveryFileWholeInOneVersion) {
  const fs::path dir = fs::temp_directory_path() / ("emapkill-" + std::to_string(::getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir);
  ::setenv("IPCCLIENT_APP_DIR", dir.c_str(), 1);
  std::list<MAP_INFO> mapsA, mapsB;
  std::list<MAP_DEV_INFO> devsA, devsB;
  Version(400, mapsA, devsA);
  Version(900, mapsB, devsB);
  const std::string infoA = mapfile::EncodeMaps(mapsA), infoB = mapfile::EncodeMaps(mapsB);
  const std::string devA = mapfile::EncodeDevs(devsA), devB = mapfile::EncodeDevs(devsB);
  ASSERT_TRUE(mapfile::Save(mapsA, devsA));

  for (int round = 0; round < 6; ++round) {
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      ::close(ready[0]);
      for (bool b = true;; b = !b) {
        mapfile::Save(b ? mapsB : mapsA, b ? devsB : devsA);
        if (ready[1] >= 0) {
          (void)!::write(ready[1], "x", 1);
          ::close(ready[1]);
          ready[1] = -1;
        }
      }
    }
    ::close(ready[1]);
    char c;
    ASSERT_EQ(::read(ready[0], &c, 1), 1) << "the child saved once";
    ::close(ready[0]);
    // A save takes tens of milliseconds (it waits for the disk): each round
    // kills at another point of it.
    std::this_thread::sleep_for(std::chrono::milliseconds(7 * round + 1));
    ::kill(pid, SIGKILL);
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFSIGNALED(status));

    const std::string info = ReadFile(dir / "MapData/MapInfo.dll");
    const std::string devs = ReadFile(dir / "MapData/MapDevInfo.dll");
    EXPECT_TRUE(info == infoA || info == infoB) << "round " << round << ": " << info.size() << " bytes";
    EXPECT_TRUE(devs == devA || devs == devB) << "round " << round << ": " << devs.size() << " bytes";
    std::list<MAP_INFO> maps;
    std::list<MAP_DEV_INFO> placed;
    mapfile::Load(maps, placed);
    EXPECT_TRUE(maps.size() == 400u || maps.size() == 900u);
  }
  // What the cut saves left beside goes at the next start; the files stay.
  mapfile::RemoveLeftovers();
  std::vector<std::string> left;
  for (const auto& e : fs::directory_iterator(dir / "MapData")) left.push_back(e.path().filename().string());
  std::sort(left.begin(), left.end());
  EXPECT_EQ(left, (std::vector<std::string>{"MapDevInfo.dll", "MapInfo.dll"}));
  ::unsetenv("IPCCLIENT_APP_DIR");
  fs::remove_all(dir);
}
