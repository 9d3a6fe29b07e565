#pragma once
// The LAN search of our own: discovery over the small UDP protocol of
// LanSearchProto.h. A search thread probes the targets once a second and
// collects the answers; network changes and factory restores are signed
// requests that need the device's login and password.
#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <netinet/in.h>

#include "components/lansearch/ILanSearch.h"
#include "components/lansearch/LocalNet.h"

struct LanSearchOptions {
  // Where probes and requests go: "a.b.c.d" or "a.b.c.d:port". Empty: the
  // broadcast address on the protocol's port.
  std::vector<std::string> targets;
  // The local address the search binds; empty = any.
  std::string bindAddress;
  std::string routePath = "/proc/net/route";
  std::string resolvPath = "/etc/resolv.conf";
  // This PC's interfaces; null = the system's.
  std::function<std::vector<lansearch::LocalInterface>()> interfaces;
  // The free address GetFreeIp suggests; null = the component's own
  // suggestion (the PC's /24, from .254 down, skipping found devices, the
  // gateway and the PC's own addresses).
  std::function<std::string()> freeIp;
  int probeIntervalMs = 1000;
  int requestTimeoutMs = 1500;
  int maxDevices = 1024;
};

// Targets from a text such as "127.0.0.2:19880,127.0.0.3"; bad entries are
// skipped.
std::vector<sockaddr_in> ParseTargets(const std::vector<std::string>& targets);

// Results of SetNetParam and FactoryRestore besides 0.
constexpr int kLanBadArgument = -1;
constexpr int kLanNoAnswer = -2;
constexpr int kLanRefused = -3;    // wrong login or password
constexpr int kLanBadValue = -4;   // the device refused the settings
constexpr int kLanFailed = -5;     // socket error or an unknown answer

class LanSearch final : public ILanSearch {
 public:
  explicit LanSearch(LanSearchOptions options = {});
  ~LanSearch() override;
  LanSearch(const LanSearch&) = delete;
  LanSearch& operator=(const LanSearch&) = delete;

  int StartSearch() override;
  int StopSearch() override;
  int GetDevCount() override;
  int GetDevInfo(int index, unsigned char* buffer, int size) override;
  int SetNetParam(int index, const unsigned char* buffer, int size) override;
  std::string GetLocalNetParam(unsigned which) override;
  std::string GetFreeIp() override;
  int FactoryRestore(int index, const unsigned char* buffer, int size) override;

 private:
  void StopLocked();  // controlMutex_ held
  void Run(int fd, std::string searchId);
  void TakeAnswer(const char* data, std::size_t len, const std::string& searchId);
  int Request(bool restore, int index, const unsigned char* buffer, int size);
  int OpenSocket() const;
  void SendToTargets(int fd, const std::string& datagram) const;
  std::vector<lansearch::LocalInterface> Interfaces() const;

  LanSearchOptions options_;
  std::vector<sockaddr_in> targets_;
  std::mutex dataMutex_;                  // found_
  std::vector<SEARCH_IPC_INFO> found_;
  std::mutex controlMutex_;               // start/stop and the thread
  std::thread thread_;
  std::atomic<bool> stop_{false};
  std::mutex requestMutex_;               // one request at a time
};
