// Process probes and the free-address scan. Packets go to loopback only; the
// scan runs on injected probes.
#include "app/FreeIpScan.h"
#include "app/ProcessProbe.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <string>
#include <vector>

namespace {

std::uint32_t Addr(const char* dotted) {
  in_addr a{};
  inet_pton(AF_INET, dotted, &a);
  return a.s_addr;
}

std::string Dotted(std::uint32_t a) {
  char buf[32];
  in_addr in{a};
  inet_ntop(AF_INET, &in, buf, sizeof buf);
  return buf;
}

std::string OwnExeName() {
  char buf[4096];
  const ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
  std::string p(buf, n > 0 ? static_cast<size_t>(n) : 0);
  return p.substr(p.rfind('/') + 1);
}

}  // namespace

TEST(ProcessProbe, FindsByFullExecutableNameWithCase) {
  const std::string self = OwnExeName();
  ASSERT_GT(self.size(), 15u);  // longer than the kernel's short command name
  EXPECT_TRUE(FindProcess(self));
  EXPECT_FALSE(FindProcess(self.substr(0, 15)));
  std::string upper = self;
  std::transform(upper.begin(), upper.end(), upper.begin(), [](unsigned char c) { return std::toupper(c); });
  EXPECT_FALSE(FindProcess(upper));
  EXPECT_FALSE(FindProcess(""));
}

TEST(ProcessProbe, KillsOnlyTheGivenPid) {
  const pid_t child = fork();
  if (child == 0) {
    for (int i = 0; i < 100; ++i) usleep(100 * 1000);  // ends by itself after 10 s
    _exit(0);
  }
  ASSERT_GT(child, 0);
  EXPECT_TRUE(KillProcess(child));
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFSIGNALED(status));
  EXPECT_EQ(WTERMSIG(status), SIGTERM);
  EXPECT_FALSE(KillProcess(getpid()));
  EXPECT_FALSE(KillProcess(1));
  EXPECT_FALSE(KillProcess(0));
}

TEST(ProcessProbe, OwnMemory) {
  EXPECT_GT(GetProcessMemoryMB(), 0.0f);
  EXPECT_FALSE(IsMemoryOverLimit(0));  // no main window
  EXPECT_EQ(GetProcessMemoryMB(platform::HWND{987654321}), 0.0f);
  EXPECT_EQ(ParseVmRssKb("Name:\tx\nVmPeak:\t 900 kB\nVmRSS:\t   1234 kB\n"), 1234);
  EXPECT_EQ(ParseVmRssKb("Name:\tx\n"), -1);
}

TEST(FreeIpScan, SameSubnet) {
  IpSlot slots[2] = {"192.168.1.200", "10.0.0.1"};
  struct Case {
    const char* addr;
    int count;
    bool same;
  } cases[] = {
      {"192.168.1.7", 2, true},   {"192.168.10.5", 2, false}, {"10.0.0.99", 2, true},
      {"10.0.0.99", 1, false},    {"nodot", 2, false},        {"192.168.1", 2, false},
  };
  for (const Case& c : cases) EXPECT_EQ(IsSameSubnet(c.addr, slots, c.count), c.same) << c.addr;
  IpSlot noDot[1] = {"localhost"};
  EXPECT_FALSE(IsSameSubnet("localhost", noDot, 1));
}

TEST(FreeIpScan, LocalAddressesLeaveOutLoopback) {
  IpSlot slots[32];
  const int n = GetLocalIps(slots, 32);
  for (int i = 0; i < n; ++i) EXPECT_NE(std::string(slots[i]).rfind("127.", 0), 0u) << slots[i];
  EXPECT_EQ(GetLocalIps(slots, 0), 0);
}

TEST(FreeIpScan, LoopbackAnswersThePing) {
  // One echo may miss its short wait on a machine busy with other tests.
  int r = 1;
  for (int attempt = 0; attempt < 3 && r == 1; ++attempt) r = PintTest(Addr("127.0.0.1"));
  if (r == -1) GTEST_SKIP() << "neither a ping socket nor a raw socket is allowed here";
  EXPECT_EQ(r, 0);
}

TEST(FreeIpScan, ScanSkipsAnsweringNeighbourGatewayAndOwnAddresses) {
  std::vector<std::string> pinged;
  FreeIpProbes p;
  p.localIps = [] { return std::vector<std::string>{"192.168.1.20", "192.168.1.251"}; };
  p.gateways = [] { return std::set<std::uint32_t>{Addr("192.168.1.253")}; };
  p.neighbours = [] { return std::set<std::uint32_t>{Addr("192.168.1.250")}; };
  p.ping = [&](std::uint32_t a) {
    pinged.push_back(Dotted(a));
    return a == Addr("192.168.1.254") ? 0 : a == Addr("192.168.1.248") ? -1 : 1;
  };
  IpSlot out[256];
  ASSERT_EQ(FindFreeIps(out, 3, p), 3);
  // 254 answers, 253 is the gateway, 252 is free, 251 is ours, 250 answers
  // ARP, 249 free, 248 failed, 247 free.
  EXPECT_STREQ(out[0], "192.168.1.252");
  EXPECT_STREQ(out[1], "192.168.1.249");
  EXPECT_STREQ(out[2], "192.168.1.247");
  const std::vector<std::string> expected = {"192.168.1.254", "192.168.1.252", "192.168.1.250",
                                             "192.168.1.249", "192.168.1.248", "192.168.1.247"};
  EXPECT_EQ(pinged, expected);  // never the gateway nor an own address

  p.localIps = [] { return std::vector<std::string>{}; };
  EXPECT_EQ(FindFreeIps(out, 3, p), 0);
  p.localIps = [] { return std::vector<std::string>{"nodot"}; };
  EXPECT_EQ(FindFreeIps(out, 3, p), 0);
}

// With the probe scope set (tests, the quick start's simulated devices) the
// scan walks the scope's subnet and pings nothing outside the scope, never the
// machine's real subnet.
TEST(FreeIpScan, ProbesStayInsideTheConfiguredScope) {
  ::setenv("QJ_LANSEARCH_TARGETS", "127.0.0.1, 127.0.0.7", 1);
  const FreeIpProbes p = SystemFreeIpProbes();
  EXPECT_EQ(p.localIps(), std::vector<std::string>{"127.0.0.1"});
  EXPECT_EQ(p.ping(Addr("10.1.2.3")), -1);
  EXPECT_EQ(p.ping(Addr("127.0.0.254")), -1);
  // Loopback answers every address: the one probe allowed finds it taken,
  // the others are not known to be free.
  IpSlot out[4];
  EXPECT_EQ(FindFreeIps(out, 4, p), 0);
  ::unsetenv("QJ_LANSEARCH_TARGETS");
}

TEST(FreeIpScan, NeighbourAndRouteTables) {
  const std::string arp =
      "IP address       HW type     Flags       HW address            Mask     Device\n"
      "192.168.1.9      0x1         0x2         02:fc:00:00:00:05     *        eth0\n"
      "192.168.1.10     0x1         0x0         00:00:00:00:00:00     *        eth0\n"
      "192.168.1.11     0x1         0x6         02:fc:00:00:00:06     *        eth0\n";
  EXPECT_EQ(ParseArpTable(arp), (std::set<std::uint32_t>{Addr("192.168.1.9"), Addr("192.168.1.11")}));
  const std::string route =
      "Iface\tDestination\tGateway \tFlags\tRefCnt\tUse\tMetric\tMask\t\tMTU\tWindow\tIRTT\n"
      "eth0\t00000000\t0101A8C0\t0003\t0\t0\t0\t00000000\t0\t0\t0\n"
      "eth0\t0001A8C0\t00000000\t0001\t0\t0\t0\t00FFFFFF\t0\t0\t0\n";
  EXPECT_EQ(ParseRouteGateways(route), (std::set<std::uint32_t>{Addr("192.168.1.1")}));
}
