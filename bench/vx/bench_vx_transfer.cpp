// A download's speed through the node library on loopback, against a plain
// TCP copy of the same file in the same run.
//
// vx_transfer_direct: MB/s of a 64 MiB file downloaded by a parent node from
// a child node (a worker at the child reads the file and reports it in
// 15,360-byte chunks, as the client's download worker does; the parent's
// callback copies each chunk into place), median of 5; against the same file
// read in 15,360-byte chunks and written to a loopback TCP connection whose
// other end copies it into place, median of 5, the two alternating.
//
// vx_transfer_middle: the same download through a middle node (parent, middle
// and child nodes in this process), against the plain copy through a plain
// relay (a thread that reads one loopback connection and writes another).
//
// No goal: the figures show what the framing, the pacing and the credit of
// a transfer cost against bare sockets. QJ_BENCH_CHUNK_PAUSE_MS=5 makes the
// worker pause that long after each chunk, as the client's worker once did
// (QJ_BENCH_RUNS sets the runs, default 5).
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QElapsedTimer>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <future>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "bench/BenchUtil.h"
#include "components/vx/VxApi.h"
#include "components/vx/VxNode.h"
#include "platform/MessageWindow.h"
#include "platform/WinMessages.h"

namespace {

constexpr const char* kDigest = "21232F297A57A5A743894A0E4A801FC3";  // "admin"
constexpr const char* kLoop = "127.0.0.1";
constexpr const char* kChildMac = "0C-0C-0C-0C-0C-0D";
constexpr std::size_t kFileBytes = 64u * 1024 * 1024;
constexpr std::size_t kChunk = 15360;

using bench::Median;
using bench::Ms;
using bench::Serve;
using Clock = std::chrono::steady_clock;


double MbPerS(std::size_t bytes, double ms) { return bytes / 1e6 / (ms / 1000.0); }

// ---- the plain copy

int Listener(int& port) {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  inet_pton(AF_INET, kLoop, &sa.sin_addr);
  bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa);
  listen(fd, 4);
  socklen_t len = sizeof sa;
  getsockname(fd, reinterpret_cast<sockaddr*>(&sa), &len);
  port = ntohs(sa.sin_port);
  return fd;
}

int Connect(int port) {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  const int yes = 1;
  setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof yes);
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_port = htons(static_cast<std::uint16_t>(port));
  inet_pton(AF_INET, kLoop, &sa.sin_addr);
  if (connect(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

bool SendAll(int fd, const char* p, std::size_t n) {
  while (n > 0) {
    const ssize_t k = send(fd, p, n, MSG_NOSIGNAL);
    if (k <= 0) return false;
    p += k;
    n -= static_cast<std::size_t>(k);
  }
  return true;
}

// ms to copy the file: read in chunks, written to a connection (through a
// relay thread when relayed), copied into place at the other end.
double PlainCopy(const std::string& path, bool relayed) {
  int port = 0;
  const int lfd = Listener(port);
  int relayPort = 0;
  const int rfd = relayed ? Listener(relayPort) : -1;
  std::string into(kFileBytes, '\0');
  const auto start = Clock::now();
  std::thread sender([&] {
    const int fd = Connect(relayed ? relayPort : port);
    std::ifstream in(path, std::ios::binary);
    std::vector<char> buf(kChunk);
    while (in) {
      in.read(buf.data(), static_cast<std::streamsize>(buf.size()));
      if (in.gcount() <= 0 || !SendAll(fd, buf.data(), static_cast<std::size_t>(in.gcount()))) break;
    }
    close(fd);
  });
  std::thread relay;
  if (relayed)
    relay = std::thread([&] {
      const int from = accept(rfd, nullptr, nullptr);
      const int to = Connect(port);
      std::vector<char> buf(64 * 1024);
      for (;;) {
        const ssize_t k = recv(from, buf.data(), buf.size(), 0);
        if (k <= 0 || !SendAll(to, buf.data(), static_cast<std::size_t>(k))) break;
      }
      close(from);
      close(to);
    });
  const int fd = accept(lfd, nullptr, nullptr);
  std::size_t got = 0;
  std::vector<char> buf(64 * 1024);
  for (;;) {
    const ssize_t k = recv(fd, buf.data(), buf.size(), 0);
    if (k <= 0) break;
    std::memcpy(into.data() + got, buf.data(), std::min<std::size_t>(static_cast<std::size_t>(k), kFileBytes - got));
    got += static_cast<std::size_t>(k);
  }
  const double ms = Ms(start, Clock::now());
  sender.join();
  if (relay.joinable()) relay.join();
  close(fd);
  close(lfd);
  if (rfd >= 0) close(rfd);
  if (got != kFileBytes) std::fprintf(stderr, "plain copy: %zu of %zu bytes\n", got, kFileBytes);
  return ms;
}

// ---- the node library

// A node with a window that accepts the admin's login and serves downloads
// of the file, and lists one camera of kChildMac when asked.
struct Site {
  vx::Node node;
  std::atomic<int> lists{0};
  std::vector<std::thread> workers;
  std::unique_ptr<platform::MessageWindow> wnd;
  std::string file;
  int pauseMs = 0;
  explicit Site(std::string path = {}) : file(std::move(path)) {
    node.Init();
    wnd = std::make_unique<platform::MessageWindow>([this](UINT msg, WPARAM w, platform::Payload& p) -> LRESULT {
      return Handle(msg, w, p);
    });
    node.SetMsgWnd(wnd->Hwnd());
  }
  ~Site() {
    for (auto& t : workers) t.join();
    wnd.reset();
    node.Release();
  }
  LRESULT Handle(UINT msg, WPARAM w, platform::Payload& p) {
    if (msg == WM_VX_LOGIN_CHECK) {
      auto* c = p.Get<VxLoginCheck>();
      return c && std::strcmp(c->szUser, "admin") == 0 && VxLoginFits(*c, kDigest) ? 1 : 0;
    }
    auto* m = p.Get<VxMessage>();
    if (msg == WM_VX_DEVLIST_REQUEST && m) {
      VSS_DEV_ITEM it{};
      it.nKind = 1;
      std::strcpy(it.szAddress, "192.168.47.10");
      std::strcpy(it.szName, "door");
      std::strcpy(it.szNodeMac, kChildMac);
      it.nIndex = 1;
      it.nState = 1;
      node.RspDeviceList(0, static_cast<int>(m->lParam), &it, 1);
    }
    if (msg == WM_VX_DEVLIST_RESPONSE) {
      auto* a = reinterpret_cast<VX_DEVLIST_ANSWER*>(w);
      VX_Delete(a->pItems, kVxDeleteInner);
      VX_Delete(a, kVxDeleteObject);
      ++lists;
    }
    if (msg == WM_VX_DOWNLOAD_REQUEST && m) {
      auto* q = reinterpret_cast<VX_FILE_REQUEST*>(w);
      const VX_FILE_REQUEST r = *q;
      VX_Delete(q, kVxDeleteObject);
      const int conn = static_cast<int>(m->lParam);
      workers.emplace_back([this, r, conn] { Worker(r, conn); });
    }
    return 0;  // what a message's payload still owns goes with it
  }
  // As the client's download worker, without a pause between chunks.
  void Worker(const VX_FILE_REQUEST& q, int conn) {
    std::ifstream in(file, std::ios::binary);
    node.RspDloadStart(0, q.nRequestId, conn, &q, 1, 0, static_cast<std::int64_t>(kFileBytes), q.szFilePath);
    std::vector<char> buf(kChunk);
    std::int64_t off = 0;
    while (in) {
      in.read(buf.data(), static_cast<std::streamsize>(buf.size()));
      const auto n = in.gcount();
      if (n <= 0) break;
      node.ReportDloadData(q.nRequestId, conn, q.szKey, 1, 0, reinterpret_cast<const unsigned char*>(buf.data()),
                           static_cast<int>(n), off, static_cast<std::int64_t>(kFileBytes), q.szFilePath);
      off += n;
      if (pauseMs > 0) std::this_thread::sleep_for(std::chrono::milliseconds(pauseMs));
    }
    node.NotifyDloadStop(q.nRequestId, conn, q.szKey, 1, 0, q.szFilePath);
  }
  VX_HANDLE LoginTo(int port) {
    auto f = std::async(std::launch::async, [&] { return node.Login(kLoop, port, "admin", kDigest); });
    Serve([&] { return f.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }, 30000);
    return f.get();
  }
};

struct Copy {
  std::string into = std::string(kFileBytes, '\0');
  std::atomic<std::size_t> got{0};
};

int OnChunk(int, int, int, int, int, const unsigned char* data, int length, std::int64_t offset, std::int64_t,
            const char*, void* ctx) {
  auto* c = static_cast<Copy*>(ctx);
  if (offset >= 0 && static_cast<std::size_t>(offset) + static_cast<std::size_t>(length) <= kFileBytes)
    std::memcpy(c->into.data() + offset, data, static_cast<std::size_t>(length));
  c->got += static_cast<std::size_t>(length);
  return 1;
}

// ms for the parent to have the whole file through login h.
double Download(Site& parent, VX_HANDLE h) {
  Copy copy;
  parent.node.SetDownloadRealDataCallback(&OnChunk, &copy);
  const std::string key = std::string(kChildMac) + ":192.168.47.10";
  const auto start = Clock::now();
  if (parent.node.InviteDloadStart(h, key.c_str(), 1, 0, "/rec/bench.avi") != 1) return -1;
  if (!Serve([&] { return copy.got.load() >= kFileBytes; }, 120000))
    std::fprintf(stderr, "download: %zu of %zu bytes\n", copy.got.load(), kFileBytes);
  const double ms = Ms(start, Clock::now());
  Serve([] { return false; }, 200);  // the end notice
  parent.node.SetDownloadRealDataCallback(nullptr, nullptr);
  return ms;
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  const std::string path = (std::filesystem::temp_directory_path() / "bench_vx_transfer.bin").string();
  {
    std::string bytes(kFileBytes, '\0');
    std::mt19937_64 random(64);
    for (std::size_t i = 0; i + 8 <= bytes.size(); i += 8) {
      const std::uint64_t v = random();
      std::memcpy(bytes.data() + i, &v, 8);
    }
    std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  }

  const char* pause = std::getenv("QJ_BENCH_CHUNK_PAUSE_MS");
  const char* runs = std::getenv("QJ_BENCH_RUNS");
  const int kRuns = runs && std::atoi(runs) > 0 ? std::atoi(runs) : 5;
  Site child(path), middle, parent;
  child.pauseMs = pause ? std::atoi(pause) : 0;
  child.node.StartVX(kLoop, 0, 100, 10);
  const VX_HANDLE direct = parent.LoginTo(child.node.ServicePort());
  const VX_HANDLE mc = middle.LoginTo(child.node.ServicePort());
  middle.node.InviteDeviceList(mc);
  Serve([&] { return middle.lists > 0; }, 10000);
  middle.node.StartVX(kLoop, 0, 100, 10);
  const VX_HANDLE via = parent.LoginTo(middle.node.ServicePort());
  if (!direct || !mc || !via || middle.lists == 0) {
    std::fprintf(stderr, "the nodes did not log in\n");
    return 1;
  }

  std::vector<double> oursDirect, refDirect, oursMiddle, refMiddle;
  for (int i = 0; i < kRuns; ++i) {
    oursDirect.push_back(MbPerS(kFileBytes, Download(parent, direct)));
    refDirect.push_back(MbPerS(kFileBytes, PlainCopy(path, false)));
    oursMiddle.push_back(MbPerS(kFileBytes, Download(parent, via)));
    refMiddle.push_back(MbPerS(kFileBytes, PlainCopy(path, true)));
  }
  const double od = Median(oursDirect), rd = Median(refDirect), om = Median(oursMiddle), rm = Median(refMiddle);
  std::printf("download of %zu bytes straight from the child: %.1f MB/s; plain TCP copy %.1f MB/s\n", kFileBytes, od,
              rd);
  std::printf("download through a middle node: %.1f MB/s; plain TCP copy through a plain relay %.1f MB/s\n", om, rm);
  std::printf("RESULT vx_transfer_direct ours=%.1f ref=%.1f unit=MB/s ratio=%.3f\n", od, rd, od / rd);
  std::printf("RESULT vx_transfer_middle ours=%.1f ref=%.1f unit=MB/s ratio=%.3f\n", om, rm, om / rm);
  parent.node.LoginOut(direct);
  parent.node.LoginOut(via);
  middle.node.LoginOut(mc);
  std::filesystem::remove(path);
  return 0;
}
