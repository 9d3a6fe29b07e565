// The release of the control objects at the main window's close, against the
// test RTSP server: streams really pulled, one channel removed while running,
// then the close's release. Afterwards no stream thread and no socket of the
// client may remain.
#include <gtest/gtest.h>

#include <dirent.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "RtspTestServer.h"
#include "app/ConfigRecords.h"
#include "app/Log.h"
#include "components/streampull/IStreamPull.h"
#include "live/RtspEvents.h"
#include "live/StreamReleaser.h"
#include "devtree/ControlObjects.h"
#include "support/WaitFor.h"

namespace {

// Entries of a /proc/self folder, optionally only links whose target starts with prefix.
int CountEntries(const char* folder, const char* linkPrefix = nullptr)
{
  int n = 0;
  DIR* d = opendir(folder);
  if (!d)
    return -1;
  while (dirent* e = readdir(d)) {
    if (e->d_name[0] == '.')
      continue;
    if (!linkPrefix) {
      ++n;
      continue;
    }
    char target[256] = {0};
    const std::string path = std::string(folder) + "/" + e->d_name;
    if (readlink(path.c_str(), target, sizeof target - 1) > 0 &&
        std::strncmp(target, linkPrefix, std::strlen(linkPrefix)) == 0)
      ++n;
  }
  closedir(d);
  return n;
}

int Threads() { return CountEntries("/proc/self/task"); }
int Sockets() { return CountEntries("/proc/self/fd", "socket:"); }

DEV_INFO Channel(const char* name)
{
  DEV_INFO d{};
  std::snprintf(d.DevName, sizeof d.DevName, "%s", name);
  std::snprintf(d.DevId, sizeof d.DevId, "%s", name);
  d.DevType = DEV_TYPE_IPC;
  return d;
}

TEST(Shutdown, NoStreamThreadOrSocketOutlivesTheClose)
{
  testsupport::RtspTestServer server;
  testsupport::RtspTestServer::Options o;
  o.lifetimeSec = 120;
  ASSERT_TRUE(server.Start(o)) << server.Error();
  WriteLog(6, "%s", "shutdown test: streams start");  // the log's own socket opens here
  const int threadsBefore = Threads();
  const int socketsBefore = Sockets();

  g_pRtspPullCtrl = NewStreamPull().release();
  ASSERT_NE(g_pRtspPullCtrl, nullptr);
  g_lstDevInfo.clear();
  for (const char* name : {"cam1", "cam2", "cam3"})
    g_lstDevInfo.push_back(Channel(name));
  for (DEV_INFO& d : g_lstDevInfo) {
    GiveStreamObjects(d);
    for (CRtspEvents* s : {d.MainStream, d.SubStream}) {
      s->StreamId = g_pRtspPullCtrl->AddStream(server.Url("cif").c_str(), "", "", 1);
      ASSERT_GT(s->StreamId.load(), 0);
    }
  }
  // Six streams connect, each with its own thread.
  ASSERT_TRUE(testsupport::WaitFor([&] { return Sockets() >= socketsBefore + 6; }, 30000))
      << Sockets() << " sockets";
  EXPECT_GE(Threads(), threadsBefore + 6);

  // A channel removed while its streams run: its objects go at once, its
  // streams on the releaser's worker.
  ReleaseChannelObjects(g_lstDevInfo.front());
  EXPECT_EQ(g_lstDevInfo.front().MainStream, nullptr);
  g_lstDevInfo.pop_front();

  // The close: sinks, stream objects, then the drivers.
  EXPECT_TRUE(ReleaseControlObjects(5000));
  EXPECT_EQ(g_pRtspPullCtrl, nullptr);
  for (const DEV_INFO& d : g_lstDevInfo)
    EXPECT_TRUE(!d.MainStream && !d.SubStream) << d.DevName;
  EXPECT_EQ(StreamsAwaitingRelease(), 0);

  EXPECT_TRUE(testsupport::WaitFor([&] { return Threads() <= threadsBefore; }, 5000))
      << Threads() << " threads, " << threadsBefore << " before";
  EXPECT_EQ(Sockets(), socketsBefore);
  g_lstDevInfo.clear();
  server.Stop();
}

}  // namespace
