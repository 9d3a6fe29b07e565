// The node library on loopback.
//
// vx_login_list_1000: ms from a parent's login to a child of 1,000 devices
// until the child's list has reached the parent's window (login, challenge,
// the child window's login check, list request, the child window's answer,
// the list handed over), median of 7; against the same 1,000 devices read
// from a local device file (LoadDevInfo), median of 7. Goals: under 1 s and
// at most 3 times the local read.
//
// vx_idle_cpu_50_parents: the CPU (% of one core) of a process serving 50
// logged-in parents that stay idle (keep-alive only), over 20 s; the parents
// run in a second process. Goal under 1 %.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "app/ConfigDocument.h"
#include "app/ConfigRecords.h"
#include "app/DevInfoFile.h"
#include "bench/BenchProc.h"
#include "bench/BenchUtil.h"
#include "components/vx/VxApi.h"
#include "components/vx/VxNode.h"
#include "platform/WinMessages.h"

namespace {

constexpr const char* kDigest = "21232F297A57A5A743894A0E4A801FC3";
constexpr int kDevices = 1000;
constexpr int kParents = 50;
constexpr int kIdleSeconds = 20;

using bench::Median;
using bench::Ms;
using bench::Serve;

std::vector<VSS_DEV_ITEM> Devices() {
  std::vector<VSS_DEV_ITEM> items;
  for (int i = 0; i < kDevices; ++i) {
    VSS_DEV_ITEM it{};
    it.nKind = i % 4 == 0 ? 4 : 1;
    std::snprintf(it.szAddress, sizeof it.szAddress, "10.%d.%d.%d", i / 62500, i / 250 % 250, i % 250 + 1);
    std::snprintf(it.szName, sizeof it.szName, "camera %d", i);
    std::snprintf(it.szSerial, sizeof it.szSerial, "SN%08d", i);
    std::strcpy(it.szNodeMac, "00-11-22-33-44-55");
    it.nIndex = i + 1;
    it.nState = 1;
    it.nStream = 1;
    items.push_back(it);
  }
  return items;
}

double LocalRead() {
  char tmpl[] = "/tmp/bench_vx_XXXXXX";
  if (!::mkdtemp(tmpl)) return -1;
  setenv("IPCCLIENT_APP_DIR", (std::string(tmpl) + "/").c_str(), 1);
  MakePrivateDir(std::string(tmpl) + "/Config");
  LoadDevInfo();
  g_lstDevInfo.clear();
  for (const VSS_DEV_ITEM& it : Devices()) {
    DEV_INFO d{};
    d.DevType = it.nKind;
    CopyField(d.IPAddr, it.szAddress);
    CopyField(d.DevName, it.szName);
    CopyField(d.DevId, it.szName);
    CopyField(d.DevSN, it.szSerial);
    CopyField(d.LoginName, "admin");
    CopyField(d.LoginPsw, "pw");
    d.VideoPort = 554;
    d.PtzPort = 8091;
    g_lstDevInfo.push_back(d);
  }
  SaveDevInfo();
  FlushDevInfoSave();
  std::vector<double> t;
  for (int i = 0; i < 7; ++i) {
    const auto a = std::chrono::steady_clock::now();
    LoadDevInfo();
    t.push_back(Ms(a, std::chrono::steady_clock::now()));
  }
  if (g_lstDevInfo.size() != static_cast<size_t>(kDevices)) std::fprintf(stderr, "local read: %zu devices\n", g_lstDevInfo.size());
  std::filesystem::remove_all(tmpl);
  return Median(t);
}

double CpuSeconds() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return u.ru_utime.tv_sec + u.ru_utime.tv_usec / 1e6 + u.ru_stime.tv_sec + u.ru_stime.tv_usec / 1e6;
}

}  // namespace

int main(int argc, char** argv) {
  // The parents of the idle measure live in a process of their own, made
  // before any thread.
  int toParents[2];
  if (pipe(toParents) != 0) return 1;
  cpu_set_t helpers;
  const bool split = bench::OtherCpus(&helpers);
  const pid_t parents = fork();
  if (parents == 0) {
    // The parents run on the helpers' CPUs, off the ones measured.
    if (split) sched_setaffinity(0, sizeof helpers, &helpers);
    close(toParents[1]);
    int port = 0;
    if (read(toParents[0], &port, sizeof port) != sizeof port || port <= 0) _exit(0);
    std::vector<std::unique_ptr<vx::Node>> nodes;
    int in = 0;
    for (int i = 0; i < kParents; ++i) {
      nodes.push_back(std::make_unique<vx::Node>());
      nodes.back()->Init();
      in += nodes.back()->Login("127.0.0.1", port, "admin", kDigest) != 0;
    }
    std::fprintf(stderr, "%d parents logged in\n", in);
    // Stay until told to go.
    int stop = 0;
    (void)!read(toParents[0], &stop, sizeof stop);
    _exit(0);
  }
  close(toParents[0]);

  QCoreApplication app(argc, argv);
  const std::vector<VSS_DEV_ITEM> devices = Devices();

  vx::Node child;
  vx::Node parent;
  child.Init();
  parent.Init();
  std::atomic<int> listsSeen{0};
  platform::MessageWindow childWnd([&](UINT msg, WPARAM, platform::Payload& p) -> LRESULT {
    if (msg == WM_VX_LOGIN_CHECK) {
      auto* c = p.Get<VxLoginCheck>();
      return c && std::strcmp(c->szUser, "admin") == 0 && VxLoginFits(*c, kDigest) ? 1 : 0;
    }
    if (msg == WM_VX_DEVLIST_REQUEST)
      if (auto* m = p.Get<VxMessage>())
        child.RspDeviceList(0, static_cast<int>(m->lParam), devices.data(), static_cast<int>(devices.size()));
    return 0;
  });
  std::vector<VSS_DEV_ITEM> shown;
  platform::MessageWindow parentWnd([&](UINT msg, WPARAM w, platform::Payload&) -> LRESULT {
    if (msg == WM_VX_DEVLIST_RESPONSE) {
      auto* a = reinterpret_cast<VX_DEVLIST_ANSWER*>(w);
      shown.assign(a->pItems, a->pItems + a->nCount);
      VX_Delete(a->pItems, kVxDeleteInner);
      VX_Delete(a, kVxDeleteObject);
      ++listsSeen;
    }
    return 0;
  });
  child.SetMsgWnd(childWnd.Hwnd());
  parent.SetMsgWnd(parentWnd.Hwnd());
  child.StartVX("127.0.0.1", 0, 100, kParents + 10);
  const int port = child.ServicePort();

  std::vector<double> login;
  for (int i = 0; i < 7; ++i) {
    const int before = listsSeen;
    const auto a = std::chrono::steady_clock::now();
    auto h = std::async(std::launch::async, [&] { return parent.Login("127.0.0.1", port, "admin", kDigest); });
    Serve([&] { return h.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }, 20000);
    const VX_HANDLE handle = h.get();
    if (!handle || parent.InviteDeviceList(handle) != 1) {
      std::fprintf(stderr, "login failed\n");
      return 1;
    }
    Serve([&] { return listsSeen > before; }, 20000);
    login.push_back(Ms(a, std::chrono::steady_clock::now()));
    if (shown.size() != devices.size()) std::fprintf(stderr, "list of %zu items\n", shown.size());
    parent.LoginOut(handle);
  }
  const double ours = Median(login);
  const double ref = LocalRead();
  std::printf("login to a child of %d devices until its list is shown: %.1f ms (median of 7); local file %.1f ms\n",
              kDevices, ours, ref);

  // Idle: 50 parents logged in, nothing happening but keep-alive.
  (void)!write(toParents[1], &port, sizeof port);
  if (!Serve([&] { return child.ParentCount() >= kParents; }, 120000))
    std::fprintf(stderr, "only %d parents logged in\n", child.ParentCount());
  Serve([] { return false; }, 2000);
  const double cpu0 = CpuSeconds();
  const auto t0 = std::chrono::steady_clock::now();
  // Nothing reaches the window while the parents are idle: the UI thread sleeps.
  std::this_thread::sleep_for(std::chrono::seconds(kIdleSeconds));
  const double cpu = (CpuSeconds() - cpu0) / (Ms(t0, std::chrono::steady_clock::now()) / 1000.0) * 100.0;
  const int logged = child.ParentCount();
  const int stop = 1;
  (void)!write(toParents[1], &stop, sizeof stop);
  waitpid(parents, nullptr, 0);
  std::printf("idle CPU with %d parents logged in: %.3f %% of a core over %d s\n", logged, cpu,
              kIdleSeconds);
  std::printf("RESULT vx_idle_cpu_50_parents ours=%.3f unit=%%core\n", cpu);
  std::printf("RESULT vx_login_list_1000_goal ours=%.1f ref=1000 unit=ms ratio=%.3f\n", ours, ours / 1000.0);
  std::printf("RESULT vx_login_list_1000 ours=%.1f ref=%.1f unit=ms ratio=%.2f\n", ours, ref, ours / ref);
  child.Release();
  parent.Release();
  return 0;
}
