#pragma once
// The simulated device's discovery responder: answers probes with the
// device's identity, hands out single-use nonces, and applies signed network
// changes and factory restores. Binds only the address of its settings and
// ends by itself when its lifetime is over.
#include <atomic>
#include <chrono>
#include <map>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>

#include "DevSimSettings.h"

class DiscoveryResponder {
 public:
  explicit DiscoveryResponder(DevSimSettings settings);
  ~DiscoveryResponder();
  DiscoveryResponder(const DiscoveryResponder&) = delete;
  DiscoveryResponder& operator=(const DiscoveryResponder&) = delete;

  bool Start(std::string& error);
  // The bound port (useful with port 0).
  std::uint16_t Port() const { return port_; }
  void Stop();
  // True once the responder has ended (stopped or lifetime over) within ms.
  bool WaitEnded(int ms);

  DevSimSettings Current() const;
  int Accepted() const { return accepted_; }
  int Refused() const { return refused_; }

 private:
  void Run();
  void Handle(const char* data, std::size_t len, const void* from, unsigned fromLen);

  const DevSimSettings factory_;
  mutable std::mutex mutex_;
  DevSimSettings current_;
  // Each requester (its address, port and request id) has its own nonce, so
  // nobody's challenge cancels another's pending signed request.
  struct Pending {
    std::string nonce;
    std::chrono::steady_clock::time_point until;
  };
  std::map<std::string, Pending> nonces_;
  int fd_ = -1;
  std::uint16_t port_ = 0;
  std::thread thread_;
  std::atomic<bool> stop_{false};
  std::atomic<bool> ended_{false};
  std::atomic<int> accepted_{0};
  std::atomic<int> refused_{0};
};
