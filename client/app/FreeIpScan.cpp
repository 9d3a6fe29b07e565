/*
 * Finds unused addresses in the /24 subnet of the first local address. FindFreeIps takes
 * candidates from host 254 down, drops known addresses, pings the rest and then checks the
 * neighbour table. What it learns of the machine comes through FreeIpProbes, which
 * SystemFreeIpProbes fills from sockets and /proc/net. Address sets and the ping argument use
 * network byte order, so they compare directly with s_addr. The scan blocks its caller while it
 * waits for answers.
 */
#include "app/FreeIpScan.h"

#include "platform/Clock.h"
#include "platform/ProbeScope.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <netinet/ip_icmp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>
#include <thread>

namespace {

// A silent address costs 3 waits of 100 ms, so 300 ms, before it counts as unanswered.
constexpr int kAttempts = 3;
constexpr int kWaitMs = 100;

// The Internet checksum with the first byte of a pair taken as the low one. On a little-endian
// machine the result can be copied into the message as it stands: a message of 8 followed by zeros
// gives 0xFFF7, stored as F7 FF.
std::uint16_t Checksum(const unsigned char* data, size_t len) {
  std::uint32_t sum = 0;
  for (size_t i = 0; i + 1 < len; i += 2) sum += static_cast<std::uint32_t>(data[i] | (data[i + 1] << 8));
  if (len & 1) sum += data[len - 1];
  while (sum >> 16) sum = (sum & 0xFFFF) + (sum >> 16);
  return static_cast<std::uint16_t>(~sum);
}

std::string ReadText(const char* path) {
  std::ifstream in(path);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The kind of socket that carries the probe: a ping socket hands over the
// ICMP message alone, a raw socket the IPv4 packet around it.
struct ProbeSocket {
  int fd = -1;
  bool raw = false;
  ~ProbeSocket() {
    if (fd >= 0) ::close(fd);
  }
};

}  // namespace

int PintTest(std::uint32_t addr) {
  ProbeSocket s;
  s.fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, IPPROTO_ICMP);
  if (s.fd < 0) {
    s.fd = ::socket(AF_INET, SOCK_RAW | SOCK_CLOEXEC, IPPROTO_ICMP);
    s.raw = true;
  }
  if (s.fd < 0) return -1;

  sockaddr_in dest{};
  dest.sin_family = AF_INET;
  dest.sin_addr.s_addr = addr;
  for (int n = 0; n < kAttempts; ++n) {
    unsigned char req[12] = {8, 0};
    req[4] = req[6] = static_cast<unsigned char>(n);
    const std::uint32_t tick = GetTickCount();
    std::memcpy(req + 8, &tick, 4);
    // Computed while bytes 2 and 3 are still zero, as the checksum requires of its own field.
    const std::uint16_t sum = Checksum(req, sizeof req);
    std::memcpy(req + 2, &sum, 2);
    if (::sendto(s.fd, req, sizeof req, 0, reinterpret_cast<sockaddr*>(&dest), sizeof dest) < 12)
      return -1;

    pollfd pfd{s.fd, POLLIN, 0};
    const int ready = ::poll(&pfd, 1, kWaitMs);
    if (ready < 0) return -1;
    // Only silence leads straight to the next attempt; errors end the probe with -1, so that a
    // failed probe is not taken for a free address.
    if (ready == 0) continue;
    if (!(pfd.revents & POLLIN)) return -1;
    unsigned char reply[256];
    sockaddr_in from{};
    socklen_t fromLen = sizeof from;
    const ssize_t got = ::recvfrom(s.fd, reply, sizeof reply, 0, reinterpret_cast<sockaddr*>(&from),
                                   &fromLen);
    if (got <= 0) return -1;
    size_t icmpAt = 0;
    // The low four bits give the IP header length in 32-bit words: 0x45 means 5 * 4 = 20 bytes
    // before the ICMP message.
    if (s.raw) icmpAt = static_cast<size_t>(reply[0] & 0x0F) * 4;
    const bool fromProbed = from.sin_addr.s_addr == addr;
    // An answer is recognised by sender and type, not by its sequence number, so a late reply to
    // an earlier attempt counts too.
    if (fromProbed && static_cast<size_t>(got) >= icmpAt + 8 && reply[icmpAt] == ICMP_ECHOREPLY)
      return 0;
    // Something else arrived: it uses up this attempt.
    std::this_thread::sleep_for(std::chrono::milliseconds(kWaitMs));
  }
  return 1;
}

int GetLocalIps(IpSlot* slots, int max) {
  ifaddrs* list = nullptr;
  if (max <= 0 || ::getifaddrs(&list) != 0) return 0;
  int n = 0;
  for (ifaddrs* a = list; a && n < max; a = a->ifa_next) {
    // getifaddrs lists interfaces without an address with a null ifa_addr.
    if (!a->ifa_addr || a->ifa_addr->sa_family != AF_INET) continue;
    if (!(a->ifa_flags & IFF_UP) || (a->ifa_flags & IFF_LOOPBACK)) continue;
    const auto* in = reinterpret_cast<const sockaddr_in*>(a->ifa_addr);
    // n advances only when a text was written, so the filled slots have no gaps.
    if (::inet_ntop(AF_INET, &in->sin_addr, slots[n], sizeof(IpSlot))) ++n;
  }
  ::freeifaddrs(list);
  return n;
}

bool IsSameSubnet(const char* addr, const IpSlot* slots, int count) {
  if (!addr) return false;
  const char* dot = std::strrchr(addr, '.');
  if (!dot) return false;
  const size_t prefix = static_cast<size_t>(dot - addr);
  for (int i = 0; i < count; ++i) {
    const char* sdot = std::strrchr(slots[i], '.');
    if (sdot && static_cast<size_t>(sdot - slots[i]) == prefix &&
        std::strncmp(slots[i], addr, prefix) == 0)
      return true;
  }
  return false;
}

std::set<std::uint32_t> ParseArpTable(const std::string& text) {
  std::set<std::uint32_t> out;
  std::istringstream in(text);
  std::string line;
  std::getline(in, line);  // header
  while (std::getline(in, line)) {
    std::istringstream f(line);
    std::string ip, hwType, flags;
    if (!(f >> ip >> hwType >> flags)) continue;
    // 0x2: the entry is complete, a host answered for the address.
    if (!(std::strtoul(flags.c_str(), nullptr, 16) & 0x2)) continue;
    in_addr a{};
    if (::inet_pton(AF_INET, ip.c_str(), &a) == 1) out.insert(a.s_addr);
  }
  return out;
}

std::set<std::uint32_t> ParseRouteGateways(const std::string& text) {
  std::set<std::uint32_t> out;
  std::istringstream in(text);
  std::string line;
  std::getline(in, line);
  while (std::getline(in, line)) {
    std::istringstream f(line);
    std::string iface, dest, gw;
    if (!(f >> iface >> dest >> gw)) continue;
    // The kernel prints the address as the raw 32-bit value in host order.
    const std::uint32_t g = static_cast<std::uint32_t>(std::strtoul(gw.c_str(), nullptr, 16));
    // A gateway of 0 marks a directly attached network and is left out. On a little-endian machine
    // "0101A8C0" stands for 192.168.1.1.
    if (g != 0) out.insert(g);
  }
  return out;
}

FreeIpProbes SystemFreeIpProbes() {
  FreeIpProbes p;
  p.ping = &PintTest;
  p.localIps = [] {
    IpSlot slots[32];
    const int n = GetLocalIps(slots, 32);
    return std::vector<std::string>(slots, slots + n);
  };
  // Probes confined to a set of addresses: the scan walks the subnet of the
  // first of them and pings none but them (an address it may not ping is
  // not known to be free).
  if (const std::vector<std::string> scope = platform::ProbeTargets(); !scope.empty()) {
    // The address is captured by copy because scope ends with this if statement.
    p.localIps = [first = scope.front()] { return std::vector<std::string>{first}; };
    p.ping = [](std::uint32_t addr) {
      char text[INET_ADDRSTRLEN] = {};
      in_addr a{};
      a.s_addr = addr;
      // -1 makes FindFreeIps pass over the address, as it accepts only 1.
      if (!::inet_ntop(AF_INET, &a, text, sizeof text) || !platform::InProbeScope(text)) return -1;
      return PintTest(addr);
    };
  }
  p.neighbours = [] { return ParseArpTable(ReadText("/proc/net/arp")); };
  p.gateways = [] { return ParseRouteGateways(ReadText("/proc/net/route")); };
  return p;
}

int FindFreeIps(IpSlot* slots, int max) { return FindFreeIps(slots, max, SystemFreeIpProbes()); }

int FindFreeIps(IpSlot* slots, int max, const FreeIpProbes& probes) {
  if (max <= 0) return 0;
  const std::vector<std::string> local = probes.localIps();
  if (local.empty()) return 0;
  const std::string& first = local.front();
  const size_t dot = first.rfind('.');
  if (dot == std::string::npos) return 0;
  const int own = std::atoi(first.c_str() + dot + 1);
  const std::string prefix = first.substr(0, dot + 1);

  // Gateways and local addresses are excluded before the pings, which saves waiting on them and
  // keeps out a gateway that ignores pings.
  std::set<std::uint32_t> excluded = probes.gateways();
  for (const std::string& ip : local) {
    in_addr a{};
    if (::inet_pton(AF_INET, ip.c_str(), &a) == 1) excluded.insert(a.s_addr);
  }

  int filled = 0;
  for (int host = 254; host >= 1 && filled < max; --host) {
    if (host == own) continue;
    const std::string cand = prefix + std::to_string(host);
    in_addr a{};
    if (::inet_pton(AF_INET, cand.c_str(), &a) != 1) continue;
    if (excluded.count(a.s_addr)) continue;
    // Both 0 and -1 reject the candidate; if no probe can run, the scan returns 0 addresses.
    if (probes.ping(a.s_addr) != 1) continue;
    // Read anew after the ping, because sending it makes the kernel resolve the address by ARP; a
    // table read before the loop would miss hosts found that way.
    if (probes.neighbours().count(a.s_addr)) continue;
    std::snprintf(slots[filled], sizeof(IpSlot), "%s", cand.c_str());
    ++filled;
  }
  return filled;
}
