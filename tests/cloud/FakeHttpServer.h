// A loopback stand-in for the cloud account, report and web servers: answers
// each connection with the next scripted reply and keeps the request bytes.
#pragma once

#include <atomic>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class FakeHttpServer {
public:
  struct Reply {
    std::string bytes;   // sent as they are, then the connection is closed
    bool hang = false;   // send nothing and keep the connection until stopped
    int trickleMs = 0;   // send one byte per this many ms (a server that never quite answers)
    bool held = false;   // send the bytes only once Release() was called
  };

  FakeHttpServer();
  ~FakeHttpServer();

  int Port() const { return port_; }
  void Push(std::string bytes) { Push(Reply{std::move(bytes), false}); }
  void Push(Reply reply);
  std::vector<std::string> Requests();
  // Lets held replies go (this one and every later one).
  void Release() { released_ = true; }
  // Connections answered (or given up) so far.
  int Answered() const { return answered_; }

  // A reply of the cloud service: a short header and the body.
  static std::string Ok(const std::string& body, const std::string& extraHeaders = "");

private:
  void Loop();
  std::string ReadRequest(int fd);

  int listenFd_ = -1;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  std::atomic<bool> released_{false};
  std::atomic<int> answered_{0};
  std::mutex lock_;
  std::deque<Reply> replies_;
  std::vector<std::string> requests_;
  std::thread thread_;
};
