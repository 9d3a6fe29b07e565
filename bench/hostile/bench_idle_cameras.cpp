// The client's threads and memory with 2,000 idle cameras against 20 in the
// same run: each camera gets what the device tree gives a channel record at
// start (its two stream objects with their recorders, its registration on
// the one device control), nothing plays or records, and its device refuses
// connections (on 127.34.x.y), so its link waits between attempts.
//   bench_idle_cameras [cameras, default 2000] [reference cameras, default 20]
#include <QApplication>
#include <QElapsedTimer>
#include <QThread>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "app/ConfigRecords.h"
#include "components/devctrl/DevCtrlLog.h"
#include "components/devctrl/IDeviceControl.h"
#include "components/streampull/IStreamPull.h"
#include "devtree/ControlObjects.h"

namespace {

long Status(const char* key) {
  std::ifstream in("/proc/self/status");
  const std::size_t n = std::strlen(key);
  for (std::string line; std::getline(in, line);)
    if (line.compare(0, n, key) == 0) return std::atol(line.c_str() + n);
  return -1;
}
long Threads() { return Status("Threads:"); }
long RssKb() { return Status("VmRSS:"); }

void Quiet(int, const char*) {}

// Lets the control's thread and the event loop settle.
void Settle(int ms) {
  QElapsedTimer t;
  t.start();
  while (t.elapsed() < ms) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    QThread::msleep(5);
  }
}

struct Sample {
  long threads, rssKb;
};

// Adds `count` idle cameras, measures, and releases them again.
Sample Cameras(int count, Sample base) {
  std::vector<DEV_INFO> cams(static_cast<std::size_t>(count));
  for (int i = 0; i < count; ++i) {
    DEV_INFO& d = cams[static_cast<std::size_t>(i)];
    std::snprintf(d.DevId, sizeof d.DevId, "idle-%d", i);
    std::snprintf(d.DevName, sizeof d.DevName, "idle-%d", i);
    std::snprintf(d.IPAddr, sizeof d.IPAddr, "127.34.%d.%d", i / 250, i % 250 + 1);
    std::snprintf(d.LoginName, sizeof d.LoginName, "admin");
    d.PtzPort = 1;  // nothing listens: refused at once
    d.DevType = DEV_TYPE_IPC;
    GiveStreamObjects(d);
    d.AuxPtzId = RegisterChannel(d);
  }
  Settle(3000);
  const Sample s{Threads() - base.threads, RssKb() - base.rssKb};
  for (DEV_INFO& d : cams) ReleaseChannelObjects(d);
  Settle(500);
  return s;
}

}  // namespace

int main(int argc, char** argv) {
  if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
  QApplication app(argc, argv);
  const int many = argc > 1 ? std::max(1, std::atoi(argv[1])) : 2000;
  const int few = argc > 2 ? std::max(1, std::atoi(argv[2])) : 20;
  devctrl::SetLogHook(&Quiet);
  g_pAuxPTZ = NewDeviceControl().release();
  g_pRtspPullCtrl = NewStreamPull().release();
  Settle(500);
  const Sample base{Threads(), RssKb()};
  const Sample a = Cameras(few, base);
  const Sample b = Cameras(many, base);
  std::printf("threads at start %ld; with %d cameras +%ld threads, +%ld KB; with %d cameras +%ld threads, +%ld KB\n",
              base.threads, few, a.threads, a.rssKb, many, b.threads, b.rssKb);
  const double perMany = static_cast<double>(b.rssKb) / many, perFew = static_cast<double>(a.rssKb) / few;
  std::printf("RESULT idle_cameras_threads ours=%ld ref=%ld unit=threads ratio=%.2f\n", base.threads + b.threads,
              base.threads + a.threads,
              static_cast<double>(base.threads + b.threads) / static_cast<double>(base.threads + a.threads));
  std::printf("RESULT idle_camera_memory ours=%.1f ref=%.1f unit=KB_per_camera ratio=%.2f goal_kb=50\n", perMany,
              perFew, perFew > 0 ? perMany / perFew : 0.0);
  ReleaseControlObjects(5000);
  return b.threads <= a.threads + 2 && perMany < 50.0 ? 0 : 1;
}
