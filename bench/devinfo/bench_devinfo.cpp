// Loads and saves a device file of 5,000 channels (1,250 recorders with four
// channels each: 6,250 records, every one with GBK names and a sealed
// password) through LoadDevInfo and SaveDevInfo. The reference is the XML
// library alone loading and printing the same document as a durable save
// does (the printed file flushed to the disk before a rename puts it in
// place, as ours is written) and freeing it (our load frees the lists it has
// read): the floor that our reading, record building and password sealing
// add to. The bare floor (load and print only) is printed beside. The goal
// (load and save together within 1.2 times that floor) is printed beside the
// figure. The save is timed until its worker has written the file; the time
// the caller itself spends (taking the lists' stored fields) is printed apart.
#include "app/ConfigDocument.h"
#include "app/ConfigRecords.h"
#include "app/DevInfoFile.h"
#include "app/StrFunc.h"
#include "bench/BenchUtil.h"

#include <QString>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <unistd.h>

namespace {

constexpr double kGoalRatio = 1.2;  // load + save against the XML library's load + print

using bench::Gbk;
using bench::Median;
using bench::Ms;

void FillDevices() {
  g_lstDevInfo.clear();
  for (int nvr = 0; nvr < 1250; ++nvr) {
    for (int ch = 0; ch <= 4; ++ch) {
      DEV_INFO d{};
      d.DevType = DEV_TYPE_NVR;
      d.NVRChannels = 4;
      d.CurNVRChannel = ch;
      CopyField(d.DevId, Gbk(QString::fromUtf8("录像机-%1").arg(nvr)).c_str());
      CopyField(d.DevName, Gbk(QString::fromUtf8("录像机%1-通道%2").arg(nvr).arg(ch)).c_str());
      CopyField(d.GroupName, Gbk(QString::fromUtf8("第%1组").arg(nvr % 20)).c_str());
      std::snprintf(d.IPAddr, sizeof d.IPAddr, "10.%d.%d.%d", nvr / 250, nvr % 250, ch + 1);
      std::snprintf(d.LoginPsw, sizeof d.LoginPsw, "pw-%d", nvr);
      std::snprintf(d.LoginName, sizeof d.LoginName, "admin");
      d.VideoPort = 554;
      d.PtzPort = 8091;
      g_lstDevInfo.push_back(d);
    }
  }
}

}  // namespace

int main() {
  namespace fs = std::filesystem;
  char tmpl[] = "/tmp/bench_devinfo_XXXXXX";
  if (!::mkdtemp(tmpl)) return 1;
  const fs::path root = tmpl;
  fs::create_directories(root / "app/Config");
  ::setenv("IPCCLIENT_APP_DIR", (root / "app").c_str(), 1);
  ::setenv("XDG_CONFIG_HOME", (root / "xdg").c_str(), 1);

  LoadDevInfo();  // writes the default document
  FillDevices();
  const std::size_t channels = g_lstDevInfo.size();
  SaveDevInfo();
  FlushDevInfoSave();
  const std::string path = ConfigFilePath("DevInfo.xml");
  std::printf("device file: %zu records (5,000 channels), %ju bytes\n", channels,
              static_cast<std::uintmax_t>(fs::file_size(path)));

  const int runs = 7;
  std::vector<double> load, save, call, refLoad, refSave, refSync, refFree;
  for (int i = 0; i < runs; ++i) {
    auto t0 = std::chrono::steady_clock::now();
    LoadDevInfo();
    auto t1 = std::chrono::steady_clock::now();
    SaveDevInfo();
    auto tc = std::chrono::steady_clock::now();
    FlushDevInfoSave();
    auto t2 = std::chrono::steady_clock::now();
    load.push_back(Ms(t0, t1));
    save.push_back(Ms(t1, t2));
    call.push_back(Ms(t1, tc));

    // The floor as a durable save: the printed file flushed to the disk
    // before it replaces the old one, as ours is, and the parsed document
    // freed, as our load frees the lists it has read. Without those two
    // (the bare floor) it is printed beside.
    const std::string refPath = path + ".ref", refTmp = refPath + ".tmp";
    auto r0 = std::chrono::steady_clock::now();
    auto doc = std::make_unique<TiXmlDocument>();
    doc->LoadFile(path.c_str());
    auto r1 = std::chrono::steady_clock::now();
    FILE* fp = std::fopen(refTmp.c_str(), "wb");
    bool ok = fp && doc->SaveFile(fp) && std::fflush(fp) == 0;
    auto r2 = std::chrono::steady_clock::now();
    ok = fp && ::fsync(::fileno(fp)) == 0 && ok;
    ok = fp && std::fclose(fp) == 0 && ok;
    ok = ok && std::rename(refTmp.c_str(), refPath.c_str()) == 0;
    auto r3 = std::chrono::steady_clock::now();
    doc.reset();
    auto r4 = std::chrono::steady_clock::now();
    if (!ok) {
      std::fprintf(stderr, "the reference could not write %s\n", refPath.c_str());
      return 1;
    }
    refLoad.push_back(Ms(r0, r1));
    refSave.push_back(Ms(r1, r2));
    refSync.push_back(Ms(r2, r3));
    refFree.push_back(Ms(r3, r4));
  }
  if (g_lstDevInfo.size() != channels) {
    std::fprintf(stderr, "read back %zu records, expected %zu\n", g_lstDevInfo.size(), channels);
    return 1;
  }
  const double ours = Median(load) + Median(save);
  const double bare = Median(refLoad) + Median(refSave);
  const double ref = bare + Median(refSync) + Median(refFree);
  std::printf("LoadDevInfo %.1f ms, SaveDevInfo %.1f ms until written, %.1f ms in the caller (median of %d)\n",
              Median(load), Median(save), Median(call), runs);
  std::printf("XML library alone: load %.1f ms, print %.1f ms, flush to disk and rename %.1f ms, free %.1f ms\n",
              Median(refLoad), Median(refSave), Median(refSync), Median(refFree));
  std::printf("against the bare floor (load and print only): %.1f ms, %.2f times\n", bare, ours / bare);
  std::error_code ec;
  fs::remove_all(root, ec);
  // The goal stands beside the figure: the floor of the XML library says how
  // much of the time is ours, the goal whether the whole is fast enough.
  const double goalMs = kGoalRatio * ref;
  std::printf("goal: load + save of 5,000 channels within %.1f times the XML library's load + durable print "
              "(%.1f ms); measured %.1f ms, %.2f times (%s)\n",
              kGoalRatio, goalMs, ours, ours / ref, ours <= goalMs ? "met" : "MISSED");
  std::printf("RESULT devinfo_save_caller ours=%.1f unit=ms\n", Median(call));
  std::printf("RESULT devinfo ours=%.1f ref=%.1f unit=ms ratio=%.2f\n", ours, ref, ours / ref);
  std::printf("RESULT devinfo_goal ours=%.1f ref=%.1f unit=ms ratio=%.2f\n", ours, goalMs, ours / goalMs);
  return 0;
}
