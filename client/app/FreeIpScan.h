// The machine's IPv4 addresses and the scan for free addresses of its /24
// subnet. Addresses travel as dotted texts in fixed slots of 32 bytes.
#pragma once

#include <cstdint>
#include <functional>
#include <set>
#include <string>
#include <vector>

using IpSlot = char[32];

// Sends up to three ICMP echo requests to the address (network byte order),
// waiting 100 ms for each answer: 1 no answer (silent), 0 the address
// answered, -1 the probe could not run. Uses the unprivileged ping socket
// and falls back to a raw socket where the system allows one.
int PintTest(std::uint32_t addr);

// Fills up to max slots with the IPv4 addresses of the machine's interfaces
// that are up, loopback excluded; returns their number.
int GetLocalIps(IpSlot* slots, int max);

// True when the address and one of the first count slots agree up to, not
// including, their last dot. A text without a dot matches nothing.
bool IsSameSubnet(const char* addr, const IpSlot* slots, int count);

// What the scan asks of the machine; tests put their own in its place.
struct FreeIpProbes {
  std::function<int(std::uint32_t)> ping;           // as PintTest
  std::function<std::vector<std::string>()> localIps;
  // Addresses the neighbour (ARP) table knows as present, read after the
  // pings (a host that ignores pings still answers ARP).
  std::function<std::set<std::uint32_t>()> neighbours;
  std::function<std::set<std::uint32_t>()> gateways;
};
FreeIpProbes SystemFreeIpProbes();

// Fills up to max slots with free addresses of the subnet of the first local
// address, from host 254 downwards. Free: silent to the pings, absent from
// the neighbour table, neither a gateway nor an address of this machine.
int FindFreeIps(IpSlot* slots, int max);
int FindFreeIps(IpSlot* slots, int max, const FreeIpProbes& probes);

// The present entries of a /proc/net/arp text, and the gateways of a
// /proc/net/route text (network byte order).
std::set<std::uint32_t> ParseArpTable(const std::string& text);
std::set<std::uint32_t> ParseRouteGateways(const std::string& text);
