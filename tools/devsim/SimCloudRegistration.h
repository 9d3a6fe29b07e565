#pragma once
// The simulated device's registration with the simulated cloud's account
// server (tools/cloudsim): its cloud device id, serial number, address, ports
// and P2P server, proven with its own password over the server's random value.
// It registers at the start, again every 30 s (a service started later, or
// started again, learns it), and every 5 s while the service cannot be reached.

#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

struct CloudRegistration {
  std::string server;  // "host:port" of the account server
  std::string devId;   // decimal
  std::string serial;
  std::string password;
  std::string ip;
  int ptzPort = 0;
  int videoPort = 0;
  std::string p2pServer;  // "host:port", or empty
};

class SimCloudRegistration {
 public:
  explicit SimCloudRegistration(CloudRegistration what);
  ~SimCloudRegistration();
  SimCloudRegistration(const SimCloudRegistration&) = delete;
  SimCloudRegistration& operator=(const SimCloudRegistration&) = delete;

  void Start();
  void Stop();

  // One registration; false with the reason.
  static bool RegisterOnce(const CloudRegistration& what, std::string& reason);

  static constexpr int kIntervalMs = 30000;
  static constexpr int kRetryMs = 5000;
  static constexpr int kExchangeMs = 5000;

 private:
  void Run();

  const CloudRegistration what_;
  std::mutex mu_;
  std::condition_variable cv_;
  bool stop_ = false;
  std::thread thread_;
};
