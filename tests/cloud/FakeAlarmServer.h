// A loopback stand-in for the cloud alarm server: answers logins and, when
// asked to, keep-alives; keeps every datagram it received; sends notices.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <netinet/in.h>

class FakeAlarmServer {
public:
  FakeAlarmServer();
  ~FakeAlarmServer();

  unsigned short Port() const { return port_; }
  std::vector<std::string> Received();
  // Waits (real time, at most 3 s) until count datagrams of the type arrived.
  bool WaitFor(std::uint16_t type, size_t count);
  size_t Count(std::uint16_t type);

  std::atomic<std::uint32_t> loginResult{0};
  std::atomic<std::uint32_t> id1{11}, id2{22};
  std::atomic<bool> answerKeepAlive{false};
  std::atomic<size_t> loginReplySize{160};

  // Sends to the client's address from the server's socket.
  void SendToClient(const std::string& bytes);
  // Sends the same from another socket (another port): a forgery.
  void SendForged(const std::string& bytes);

  static std::string Notice(std::int64_t devid, std::uint32_t type, const std::string& text,
                            size_t size = 1232);

private:
  void Loop();
  int fd_ = -1;
  unsigned short port_ = 0;
  std::atomic<bool> stop_{false};
  std::mutex lock_;
  std::vector<std::string> received_;
  sockaddr_in client_{};
  bool haveClient_ = false;
  std::thread thread_;
};
