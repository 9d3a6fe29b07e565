/*
 * Reads the PC's IPv4 interfaces from the system, extracts the gateway and name servers from texts
 * the caller supplies, and picks an unused host number. The parsers take text rather than a path;
 * ReadSmallFile can supply it. Nothing is cached between calls, and failure shows as an empty
 * string or list.
 */
#include "components/lansearch/LocalNet.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>

#include <cstdio>
#include <fstream>
#include <sstream>

namespace lansearch {
namespace {

// Empty for a null or non-IPv4 address, which covers an interface that reports no netmask.
std::string Dotted(const sockaddr* sa) {
  if (!sa || sa->sa_family != AF_INET) return std::string();
  char buf[INET_ADDRSTRLEN] = {};
  ::inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in*>(sa)->sin_addr, buf, sizeof buf);
  return buf;
}

}  // namespace

std::vector<LocalInterface> SystemInterfaces() {
  std::vector<LocalInterface> out;
  ifaddrs* list = nullptr;
  if (::getifaddrs(&list) != 0) return out;
  // The list has one node per address, so an interface with two IPv4 addresses gives two entries.
  for (ifaddrs* i = list; i; i = i->ifa_next) {
    if (!i->ifa_addr || i->ifa_addr->sa_family != AF_INET) continue;
    if (!(i->ifa_flags & IFF_UP) || (i->ifa_flags & IFF_LOOPBACK)) continue;
    out.push_back({Dotted(i->ifa_addr), Dotted(i->ifa_netmask)});
  }
  ::freeifaddrs(list);
  return out;
}

std::string DefaultGateway(const std::string& routeText) {
  std::istringstream in(routeText);
  std::string line;
  std::getline(in, line);  // header
  while (std::getline(in, line)) {
    char iface[64] = {};
    unsigned dest = 0, gw = 0, flags = 0;
    // The first four columns are interface, destination, gateway and flags, the last three in hex.
    // A line that does not fit is skipped.
    if (std::sscanf(line.c_str(), "%63s %x %x %x", iface, &dest, &gw, &flags) != 4) continue;
    // RTF_UP | RTF_GATEWAY on the default route; the text is in host order
    // of the kernel's network-order value.
    if (dest != 0 || (flags & 0x3) != 0x3 || gw == 0) continue;
    in_addr a{};
    a.s_addr = gw;
    char buf[INET_ADDRSTRLEN] = {};
    ::inet_ntop(AF_INET, &a, buf, sizeof buf);
    return buf;
  }
  return std::string();
}

std::vector<std::string> NameServers(const std::string& resolvText) {
  std::vector<std::string> out;
  std::istringstream in(resolvText);
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream words(line);
    std::string key, value;
    // A commented-out entry has another first word, such as "#", and is skipped. IPv6 servers fail
    // the inet_pton test below.
    if (!(words >> key >> value) || key != "nameserver") continue;
    in_addr a{};
    if (value.size() < 16 && ::inet_pton(AF_INET, value.c_str(), &a) == 1) out.push_back(value);
  }
  return out;
}

std::string SuggestFreeIp(const std::vector<LocalInterface>& interfaces,
                          const std::set<std::string>& taken) {
  if (interfaces.empty()) return std::string();
  in_addr a{};
  if (::inet_pton(AF_INET, interfaces.front().address.c_str(), &a) != 1) return std::string();
  std::uint32_t base = ntohl(a.s_addr) & 0xFFFFFF00u;
  std::set<std::string> own;
  for (const auto& i : interfaces) own.insert(i.address);
  for (int host = 254; host >= 1; --host) {
    in_addr c{};
    c.s_addr = htonl(base | static_cast<std::uint32_t>(host));
    char buf[INET_ADDRSTRLEN] = {};
    ::inet_ntop(AF_INET, &c, buf, sizeof buf);
    // Addresses are compared as text, so taken must use the plain dotted form inet_ntop writes.
    // Nothing is probed: an address missing from taken counts as free.
    if (!taken.count(buf) && !own.count(buf)) return buf;
  }
  return std::string();
}

std::string ReadSmallFile(const std::string& path, std::size_t maxBytes) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::string();
  std::string s(maxBytes, '\0');
  in.read(s.data(), static_cast<std::streamsize>(maxBytes));
  // A file shorter than maxBytes ends the read early; gcount still tells how many bytes arrived.
  // The file's size is never asked for, which suits /proc files that report 0.
  s.resize(static_cast<std::size_t>(in.gcount()));
  return s;
}

}  // namespace lansearch
