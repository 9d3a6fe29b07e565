// A three-level cascade on loopback where one parent reads slowly: a child
// client with a simulated camera and a large recording, a middle client that
// has the child as its platform server and serves parents, and two parents of
// the middle built on the node library in this process. One plays the
// child's camera through the middle; the other downloads the child's
// recording through the middle, taking it at 100 kB/s for half a minute,
// then nothing for 25 s, then as fast as it comes. The viewer's pictures
// never stop for long, and the file arrives whole.
#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <QCoreApplication>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <future>
#include <mutex>
#include <random>
#include <string>
#include <thread>

#include "components/vx/VxNode.h"
#include "platform/WinMessages.h"
#include "support/ClientProcess.h"
#include "support/NodeMessages.h"

namespace {

using namespace e2e;
using Clock = std::chrono::steady_clock;

constexpr char kChildMac[] = "02-00-00-00-48-03";
constexpr char kCameraAddress[] = "127.0.48.10";
constexpr char kServiceAddress[] = "127.0.0.1";
constexpr std::size_t kFileSize = 55 * 1000 * 1000 + 4321;
constexpr long long kSlowBytesPerSecond = 100 * 1000;
constexpr auto kSlowFor = 30s;
constexpr auto kPause = 25s;

long long Ms(Clock::time_point t) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(t.time_since_epoch()).count();
}

std::string Sha256(const std::string& bytes) {
  unsigned char md[EVP_MAX_MD_SIZE];
  unsigned int n = 0;
  EVP_Digest(bytes.data(), bytes.size(), md, &n, EVP_sha256(), nullptr);
  std::string hex;
  char two[3];
  for (unsigned int i = 0; i < n; ++i) {
    std::snprintf(two, sizeof two, "%02x", md[i]);
    hex += two;
  }
  return hex;
}

// A parent of the middle node: the library, its message window, a login.
struct Parent {
  vx::Node node;
  testsupport::NodeMessageWindow wnd;
  VX_HANDLE h = 0;
  Parent() {
    node.Init();
    node.SetMsgWnd(wnd.Hwnd());
  }
  ~Parent() {
    if (h) node.LoginOut(h);
    wnd.wnd.reset();
    node.Release();
  }
  bool LogIn(int port, const std::string& password) {
    const std::string digest = PasswordDigest(password);
    auto login = std::async(std::launch::async, [&] { return node.Login(kServiceAddress, port, "admin", digest.c_str()); });
    if (login.wait_for(30s) != std::future_status::ready) return false;
    h = login.get();
    return h != 0;
  }
};

// The viewer's pictures: the longest gap between two, from Measure() on.
struct Pictures {
  std::atomic<long long> last{0};
  std::atomic<long long> longest{0};
  std::atomic<long long> count{0};
  std::atomic<long long> longestAt{0};  // when it ended, ms after Measure()
  std::atomic<long long> since{0};
  std::atomic<bool> measuring{false};
  void Measure() {
    longest = 0;
    since = Ms(Clock::now());
    measuring = true;
  }
};

int OnPicture(int, int, int, int kind, const unsigned char*, int, const VX_FRAME_HEADER*, void* ctx) {
  auto* p = static_cast<Pictures*>(ctx);
  if (kind != 0) return 1;
  const long long now = Ms(Clock::now());
  const long long before = p->last.exchange(now);
  if (before && p->measuring && now - before > p->longest) {
    p->longest = now - before;
    p->longestAt = now - p->since;
  }
  ++p->count;
  return 1;
}

// The downloader's reader: the callback takes its time as a slow reader
// would (it holds the parent's data thread, so the parent takes nothing
// more meanwhile).
struct Reader {
  std::mutex m;
  std::string got;
  bool inOrder = true;
  Clock::time_point start{};
  bool paused = false;
  std::atomic<long long> bytes{0};
};

int OnChunk(int, int, int, int, int, const unsigned char* data, int length, std::int64_t offset, std::int64_t,
            const char*, void* ctx) {
  auto* r = static_cast<Reader*>(ctx);
  {
    std::lock_guard<std::mutex> lock(r->m);
    if (r->got.empty()) r->start = Clock::now();
    r->inOrder = r->inOrder && offset == static_cast<std::int64_t>(r->got.size());
    r->got.append(reinterpret_cast<const char*>(data), static_cast<std::size_t>(length));
    r->bytes = static_cast<long long>(r->got.size());
  }
  const auto spent = Clock::now() - r->start;
  if (spent < kSlowFor) {
    const auto due = r->start + std::chrono::milliseconds(r->bytes.load() * 1000 / kSlowBytesPerSecond);
    std::this_thread::sleep_until(due);
  } else if (!r->paused) {
    r->paused = true;
    std::this_thread::sleep_for(kPause);
  }
  return 1;
}

TEST(CascadeSlowParent, AParentReadingSlowlyAndPausingHoldsBackNeitherTheLivePicturesNorItsOwnFile) {
  TempFolder tmp("e2e-cascade-slow");
  ASSERT_FALSE(tmp.Path().empty());
  SimDevice camera;
  ASSERT_TRUE(camera.Start(tmp.Sub("camera"), "camera", kCameraAddress, "cam-pw"));

  // The child's recording: a large file in its record folder.
  const std::string store = tmp.Sub("store");
  const std::string dayFolder = store + "/Record/Gate/Local/Schedule/2026/12/17/";
  std::filesystem::create_directories(dayFolder);
  const std::string recording = dayFolder + "080000-vv1.avi";
  {
    std::string bytes(kFileSize, '\0');
    std::mt19937_64 random(90);
    for (std::size_t i = 0; i + 8 <= bytes.size(); i += 8) {
      const std::uint64_t v = random();
      std::memcpy(bytes.data() + i, &v, 8);
    }
    std::ofstream(recording, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  }
  ASSERT_EQ(kFileSize, std::filesystem::file_size(recording));

  const int childPort = FreePort(kServiceAddress);
  ASSERT_GT(childPort, 0);
  ClientNode child(tmp.Sub("child"));
  child.SetAdmin("child-pw");
  child.SetNodeAddress(kChildMac);
  child.AddCamera("Gate", camera, "cam-pw");
  child.AddRecordScheme("branch", store, {"Gate"});
  child.ServeParents(kServiceAddress, childPort);
  ASSERT_TRUE(child.Start(kCameraAddress));
  ASSERT_TRUE(child.Log().WaitFor("vx: serving parents on " + std::string(kServiceAddress) + ":" +
                                      std::to_string(childPort),
                                  60s))
      << child.Describe();

  int middlePort = 0;
  ASSERT_TRUE(WaitUntil([&] { return (middlePort = FreePort(kServiceAddress)) > 0 && middlePort != childPort; }, 5s));
  ClientNode middle(tmp.Sub("middle"));
  middle.SetAdmin("middle-pw");
  middle.SetNodeAddress("02-00-00-00-48-02");
  middle.AddPlatformServer("Branch", kServiceAddress, childPort, "admin", "child-pw");
  middle.ServeParents(kServiceAddress, middlePort);
  ASSERT_TRUE(middle.Start("127.0.48.21"));  // nothing answers there
  ASSERT_TRUE(middle.Log().WaitFor("the platform server Branch lists 1 devices (1 on line)", 60s))
      << middle.Describe();
  ASSERT_TRUE(middle.Log().WaitFor("vx: serving parents on " + std::string(kServiceAddress) + ":" +
                                       std::to_string(middlePort),
                                   60s))
      << middle.Describe();
  const std::string key = std::string(kChildMac) + ":" + kCameraAddress;

  // The viewer plays the child's camera through the middle node.
  Parent viewer;
  ASSERT_TRUE(viewer.LogIn(middlePort, "middle-pw")) << middle.Describe();
  Pictures pictures;
  viewer.node.SetRealDataCallback(&OnPicture, key.c_str(), 1, 0, &pictures);
  viewer.node.InviteDeviceVideo(viewer.h, key.c_str(), 1, 0);
  ASSERT_TRUE(WaitUntil([&] { return pictures.count > 50; }, 30s)) << child.Describe() << middle.Describe();

  // The other parent downloads the recording through the middle node.
  Parent downloader;
  ASSERT_TRUE(downloader.LogIn(middlePort, "middle-pw")) << middle.Describe();
  Reader reader;
  downloader.node.SetDownloadRealDataCallback(&OnChunk, &reader);
  pictures.Measure();
  const auto started = Clock::now();
  ASSERT_EQ(1, downloader.node.InviteDloadStart(downloader.h, key.c_str(), 1, 0, recording.c_str()));
  long long longestAtPause = 0, longestAtEnd = 0;
  bool failed = false;
  while (reader.bytes < static_cast<long long>(kFileSize) && Clock::now() - started < 150s) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    std::this_thread::sleep_for(50ms);
    if (!longestAtPause && reader.paused) longestAtPause = pictures.longest;
    const testsupport::NodeMessage* answer = downloader.wnd.Last(WM_VX_DOWNLOAD_RESPONSE);
    if ((failed = answer && answer->lParam != 0)) break;
  }
  longestAtEnd = pictures.longest;
  const long long took =
      std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - started).count();
  std::printf("download of %zu bytes in %lld ms; the viewer's longest picture gap %lld ms, ending %lld ms after the "
              "start (%lld before the pause), %lld pictures\n",
              kFileSize, took, longestAtEnd, pictures.longestAt.load(), longestAtPause, pictures.count.load());

  EXPECT_FALSE(failed) << "the download ended early" << middle.Describe();
  EXPECT_TRUE(reader.paused) << "the reader paused";
  {
    std::lock_guard<std::mutex> lock(reader.m);
    EXPECT_TRUE(reader.inOrder);
    ASSERT_EQ(kFileSize, reader.got.size()) << child.Describe() << middle.Describe();
    EXPECT_EQ(Sha256(ReadTextFile(recording)), Sha256(reader.got));
  }
  EXPECT_LT(longestAtEnd, 500) << "the viewer's longest picture gap";
  EXPECT_FALSE(middle.Log().Has("is lost")) << middle.Describe();

  viewer.node.InviteCloseDeviceVideo(viewer.h, key.c_str(), 1, 0);
  middle.Stop();
  child.Stop();
}

}  // namespace
