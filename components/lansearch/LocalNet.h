#pragma once
// This PC's network settings as the LAN search reports them: interface
// addresses and masks, the default gateway from the routing table and the
// name servers from the resolver configuration.
#include <cstddef>
#include <set>
#include <string>
#include <vector>

namespace lansearch {

struct LocalInterface {
  std::string address;  // dotted
  std::string mask;     // dotted
};

// IPv4 interfaces that are up, loopback excluded, in the system's order.
std::vector<LocalInterface> SystemInterfaces();

// The gateway of the first default route of a /proc/net/route text; empty
// when there is none.
std::string DefaultGateway(const std::string& routeText);
// The IPv4 "nameserver" entries of a resolv.conf text, in order.
std::vector<std::string> NameServers(const std::string& resolvText);

// A suggested address for a device: the /24 network of the first interface,
// host numbers from 254 downwards, skipping every address in taken and the
// PC's own. Empty without an interface or when every number is taken.
std::string SuggestFreeIp(const std::vector<LocalInterface>& interfaces,
                          const std::set<std::string>& taken);

// At most maxBytes of a file; empty when it cannot be read.
std::string ReadSmallFile(const std::string& path, std::size_t maxBytes = 65536);

}  // namespace lansearch
