#pragma once
// A device on 127.0.34.1 that misbehaves as told, one connection at a time:
// it greets, takes any login and drops the connection holdMs later; or
// trickles one byte every 100 ms of a frame it never finishes; or greets
// with a 64 KiB body nested about 22,000 levels deep; or, once logged in,
// sends the bursts of frames the test hands it as fast as the client takes
// them, answering the client's pings in between.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <deque>
#include <mutex>
#include <string>
#include <thread>

#include "components/devctrl/DevProto.h"
#include "components/devctrl/DeviceLink.h"

namespace devtest {

class FakeDevice {
 public:
  enum class Mode { kDropAfterLogin, kTrickle, kNestedGreeting, kBurst };
  explicit FakeDevice(Mode mode, int holdMs = 0) : mode_(mode), holdMs_(holdMs) {
    listen_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    ::inet_pton(AF_INET, "127.0.34.1", &a.sin_addr);
    socklen_t len = sizeof a;
    if (::bind(listen_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 && ::listen(listen_, 4) == 0 &&
        ::getsockname(listen_, reinterpret_cast<sockaddr*>(&a), &len) == 0)
      port_ = ntohs(a.sin_port);
    thread_ = std::thread([this] { Run(); });
  }
  ~FakeDevice() {
    stop_ = true;
    thread_.join();
    ::close(listen_);
  }
  int Port() const { return port_; }
  int Logins() const { return logins_; }
  // How long the client took to close after the nested greeting; -1 until it did.
  int ClosedAfterMs() const { return closedAfterMs_; }

  // n copies of one frame.
  static std::string Repeat(const std::string& frame, int n) {
    std::string s;
    s.reserve(frame.size() * static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i) s += frame;
    return s;
  }
  // Queues bytes to send once logged in (kBurst).
  void SendBurst(std::string bytes) {
    std::lock_guard<std::mutex> g(mu_);
    bursts_.push_back(std::move(bytes));
  }
  // The bytes of the burst being sent or sent last; 0 until one starts.
  int BurstBytes() const { return burstBytes_; }
  // Bursts the client has taken whole (into its socket, read or not).
  int BurstsSent() const { return burstsSent_; }
  // Pings the client sent after the last burst was sent: a client pings
  // only after a keep-alive time in which it read no frame.
  int PingsAfterBurst() const { return pingsAfterBurst_; }

 private:
  // Waits for readable data; false on stop or after `ms`.
  bool WaitReadable(int fd, int ms) {
    const auto end = devctrl::Clock::now() + std::chrono::milliseconds(ms);
    while (!stop_ && devctrl::Clock::now() < end) {
      pollfd p{fd, POLLIN, 0};
      if (::poll(&p, 1, 20) > 0) return true;
    }
    return false;
  }
  // Reads until the peer closes (true) or stop / `ms` pass (false).
  bool WaitClosed(int fd, int ms) {
    char buf[4096];
    const auto end = devctrl::Clock::now() + std::chrono::milliseconds(ms);
    while (!stop_ && devctrl::Clock::now() < end) {
      if (WaitReadable(fd, 20) && ::recv(fd, buf, sizeof buf, 0) <= 0) return true;
    }
    return false;
  }
  void Send(int fd, const std::string& bytes) { ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL); }
  // Sends the queued bursts, each whole however slowly the client reads, and
  // answers pings, until the client leaves.
  void ServeBursts(int fd) {
    devproto::FrameReader reader;
    devproto::Frame f;
    char buf[4096];
    while (!stop_) {
      std::string burst;
      {
        std::lock_guard<std::mutex> g(mu_);
        if (!bursts_.empty()) {
          burst = std::move(bursts_.front());
          bursts_.pop_front();
        }
      }
      if (!burst.empty()) {
        burstBytes_ = static_cast<int>(burst.size());
        pingsAfterBurst_ = 0;
        for (std::size_t at = 0; at < burst.size() && !stop_;) {
          const ssize_t n = ::send(fd, burst.data() + at, burst.size() - at, MSG_NOSIGNAL | MSG_DONTWAIT);
          if (n > 0)
            at += static_cast<std::size_t>(n);
          else if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)
            return;
          else
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        ++burstsSent_;
        continue;
      }
      pollfd p{fd, POLLIN, 0};
      if (::poll(&p, 1, 5) <= 0) continue;
      const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
      if (n <= 0) return;
      reader.Feed(buf, static_cast<std::size_t>(n));
      while (reader.Next(f) == devproto::FrameReader::Result::kFrame) {
        if (f.type != devproto::kPing) continue;
        Send(fd, devproto::Encode(devproto::kPong, 0, f.seq, {}));
        ++pingsAfterBurst_;
      }
    }
  }
  void Serve(int fd) {
    if (mode_ == Mode::kNestedGreeting) {
      std::string nested;
      while (nested.size() + 3 <= devproto::kMaxBody) nested += "<a>";
      const auto sent = devctrl::Clock::now();
      Send(fd, devproto::Encode(devproto::kHello, 0, 0, nested));
      if (WaitClosed(fd, 120000))
        closedAfterMs_ = static_cast<int>(
            std::chrono::duration_cast<std::chrono::milliseconds>(devctrl::Clock::now() - sent).count());
      return;
    }
    Send(fd, devproto::Encode(devproto::kHello, 0, 0, R"(<Hello Nonce="00112233445566778899aabbccddeeff"/>)"));
    devproto::FrameReader reader;
    devproto::Frame f;
    char buf[4096];
    for (;;) {
      if (!WaitReadable(fd, 5000)) return;
      const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
      if (n <= 0) return;
      reader.Feed(buf, static_cast<std::size_t>(n));
      if (reader.Next(f) == devproto::FrameReader::Result::kFrame && f.type == devproto::kLogin) break;
    }
    Send(fd, devproto::Encode(devproto::kLoginResult, 0, 0, R"(<LoginResult Result="0"/>)"));
    ++logins_;
    if (mode_ == Mode::kDropAfterLogin) {
      if (holdMs_ > 0) WaitClosed(fd, holdMs_);
      return;
    }
    if (mode_ == Mode::kBurst) {
      ServeBursts(fd);
      return;
    }
    // A header naming a long body, then one byte every 100 ms.
    std::string frame = devproto::Encode(devproto::kAlarm, 0, 0, std::string(60000, 'x'));
    for (std::size_t i = 0; i < frame.size() && !stop_; ++i) {
      Send(fd, frame.substr(i, 1));
      if (WaitClosed(fd, 100)) return;
    }
  }
  void Run() {
    while (!stop_) {
      if (!WaitReadable(listen_, 100)) continue;
      const int fd = ::accept4(listen_, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd < 0) continue;
      Serve(fd);
      ::close(fd);
    }
  }

  const Mode mode_;
  const int holdMs_;
  int listen_ = -1;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  std::atomic<int> logins_{0};
  std::atomic<int> closedAfterMs_{-1};
  std::mutex mu_;
  std::deque<std::string> bursts_;  // under mu_
  std::atomic<int> burstBytes_{0};
  std::atomic<int> burstsSent_{0};
  std::atomic<int> pingsAfterBurst_{0};
  std::thread thread_;
};

}  // namespace devtest
