// The simulated cloud service: the account server (random value, login and
// device list, device look-up, device registration), the web server (renames), the report server
// (usage reports) over HTTP on one port, on one, two or three loopback
// addresses, and the alarm server (UDP) beside the account server. One thread
// serves them all (Poll), every open connection at once up to a bound;
// commands turn into the alarm server's notices.
#pragma once

#include <netinet/in.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "CloudBook.h"

namespace cloudsim {

struct CloudSimOptions {
  std::string bind = "127.0.0.1";  // account and alarm server
  std::string web;                 // web server: bind when empty
  std::string report;              // report server: bind when empty
  int httpPort = 0;                // 0: any free port
  int alarmPort = 0;
  int requestMs = 2000;            // how long a request may take to arrive
};

class CloudSim {
 public:
  CloudSim(CloudBook book, CloudSimOptions options);
  ~CloudSim();
  CloudSim(const CloudSim&) = delete;
  CloudSim& operator=(const CloudSim&) = delete;

  bool Start(std::string& error);
  int HttpPort() const { return httpPort_; }
  int AlarmPort() const { return alarmPort_; }
  // Serves what arrived within waitMs.
  void Poll(int waitMs);
  // One control line: online|offline|add DEVID, address DEVID IP PTZ VIDEO.
  void Command(const std::string& line);

  // Limits: a request's size, connections served at once (more wait to be
  // accepted), sessions kept.
  static constexpr std::size_t kMaxRequest = 64 * 1024;
  static constexpr std::size_t kMaxConnections = 1000;
  static constexpr std::size_t kMaxSessions = 256;
  static constexpr std::size_t kMaxAlarmClients = 64;

 private:
  enum Role { kAccount = 1, kWeb = 2, kReport = 4 };
  struct Listener {
    int fd = -1;
    int roles = 0;
  };
  struct Session {
    std::string id;     // the cookie's value
    std::string rnd;
    std::string account;  // empty until logged in
  };
  struct AlarmClient {
    sockaddr_in addr{};
    std::string account;
    std::uint32_t id1 = 0, id2 = 0;
  };

  // An HTTP connection: its request read, then its reply written.
  struct HttpConn {
    int fd = -1;
    int roles = 0;
    std::string peer;
    std::string in;
    std::string out;  // the reply once the request is whole
    std::size_t sent = 0;
    std::chrono::steady_clock::time_point deadline;
  };

  void AcceptHttp(int listenFd, int roles);
  // Reads or writes what the connection may; false once it is done with.
  bool ServeHttp(HttpConn& c, short revents);
  // A refusal's line, printed at most about once a second with the count of
  // those not printed.
  void Refused(const std::string& line);
  std::string Answer(const std::string& request, int roles, const std::string& peer);
  std::string GetRand();
  std::string Login(const std::string& head, const std::string& body, const std::string& peer);
  std::string DevInfo(const std::string& body);
  std::string Register(const std::string& head, const std::string& body);
  std::string Rename(const std::string& head, const std::string& body);
  std::string Report(const std::string& path, const std::string& body);
  std::string DeviceXml(const CloudDev& d, bool withLogin) const;
  std::string P2pElements() const;
  Session* FindSession(const std::string& head);
  void ServeAlarm();
  void Notify(const CloudDev& d, std::uint32_t type, const std::string& text);
  // The notice of the device's current address.
  void NotifyAddress(const CloudDev& d);

  CloudBook book_;
  CloudSimOptions options_;
  std::vector<Listener> listeners_;
  std::vector<HttpConn> conns_;
  std::chrono::steady_clock::time_point lastRefusal_{};
  std::uint64_t refusalsNotShown_ = 0;
  int alarmFd_ = -1;
  int httpPort_ = 0;
  int alarmPort_ = 0;
  std::deque<Session> sessions_;
  std::vector<AlarmClient> alarmClients_;
  std::uint32_t nextId_ = 1;
  long phonePv_ = 0;
  std::atomic<bool> stop_{false};
};

}  // namespace cloudsim
