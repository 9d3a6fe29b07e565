// Where the client may send network probes (the LAN search's datagrams and
// the free-address scan's pings). Unset, they go where each feature sends
// them (the broadcast address, the machine's subnet). Set, the environment
// variable QJ_LANSEARCH_TARGETS lists the only addresses probed, separated by
// commas, semicolons or blanks: simulated devices on loopback, a test's
// network namespace.
#pragma once

#include <algorithm>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

namespace platform {

inline std::vector<std::string> SplitProbeTargets(const char* text) {
  std::vector<std::string> out;
  std::string s(text ? text : "");
  for (char& c : s)
    if (c == ',' || c == ';') c = ' ';
  std::istringstream in(s);
  std::string t;
  while (in >> t) out.push_back(t);
  return out;
}

inline std::vector<std::string> ProbeTargets() { return SplitProbeTargets(std::getenv("QJ_LANSEARCH_TARGETS")); }

// True when no scope is set or the address is one of its targets.
inline bool InProbeScope(const std::string& address) {
  const std::vector<std::string> targets = ProbeTargets();
  return targets.empty() || std::find(targets.begin(), targets.end(), address) != targets.end();
}

}  // namespace platform
