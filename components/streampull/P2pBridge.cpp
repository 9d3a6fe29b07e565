#include "components/streampull/P2pBridge.h"

#include <arpa/inet.h>
#include <dirent.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>

#include "components/streampull/StreamPullLog.h"

namespace streampull {

namespace {

bool SameAddress(const sockaddr_in& a, const sockaddr_in& b) {
  return a.sin_family == b.sin_family && a.sin_port == b.sin_port && a.sin_addr.s_addr == b.sin_addr.s_addr;
}

// True when the connection accepted on the loopback port came from this
// process: one of our own descriptors is its other end (its address is the
// peer's and its peer is the port). The kernel keeps no process of a TCP
// peer, so the descriptor table is where FFmpeg's socket shows.
bool FromThisProcess(int accepted) {
  sockaddr_in peer{}, port{};
  socklen_t len = sizeof peer;
  if (::getpeername(accepted, reinterpret_cast<sockaddr*>(&peer), &len) != 0 || peer.sin_family != AF_INET) return false;
  len = sizeof port;
  if (::getsockname(accepted, reinterpret_cast<sockaddr*>(&port), &len) != 0) return false;
  DIR* dir = ::opendir("/proc/self/fd");
  if (!dir) return false;
  bool found = false;
  while (const dirent* e = ::readdir(dir)) {
    char* end = nullptr;
    const long fd = std::strtol(e->d_name, &end, 10);
    if (end == e->d_name || *end != '\0' || fd == accepted || fd == ::dirfd(dir)) continue;
    sockaddr_in mine{}, theirs{};
    socklen_t n = sizeof mine;
    if (::getsockname(static_cast<int>(fd), reinterpret_cast<sockaddr*>(&mine), &n) != 0 || n != sizeof mine ||
        !SameAddress(mine, peer))
      continue;
    n = sizeof theirs;
    if (::getpeername(static_cast<int>(fd), reinterpret_cast<sockaddr*>(&theirs), &n) == 0 && n == sizeof theirs &&
        SameAddress(theirs, port)) {
      found = true;
      break;
    }
  }
  ::closedir(dir);
  return found;
}

}  // namespace

P2pBridge::P2pBridge(const std::atomic<bool>& stop, AnswerFn onAnswer) : stop_(stop), onAnswer_(std::move(onAnswer)) {}

P2pBridge::~P2pBridge() { Close(); }

bool P2pBridge::Open(const p2p::Address& address, int timeoutMs, int idleMs, std::string& reason) {
  const std::int64_t deadline = p2p::NowMs() + timeoutMs;
  int fd = -1;
  std::string leftover;
  for (const p2p::Server& s : address.servers) {
    std::string why;
    const std::string where = s.host + ":" + std::to_string(s.port);
    fd = p2p::Dial(s, std::string(p2p::kVersion) + " OPEN " + address.devId, deadline, stop_, why, leftover);
    if (fd >= 0) {
      relay_ = where;
      break;
    }
    reason += (reason.empty() ? "" : "; ") + where + ": " + why;
    if (stop_ || p2p::NowMs() >= deadline) break;
  }
  if (fd < 0) return false;
  listenFd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  if (listenFd_ < 0 || ::bind(listenFd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
      ::listen(listenFd_, 1) != 0 || ::getsockname(listenFd_, reinterpret_cast<sockaddr*>(&a), &len) != 0) {
    reason = "no local port for the relayed stream";
    ::close(fd);
    return false;
  }
  localPort_ = ntohs(a.sin_port);
  const int left = static_cast<int>(std::max<std::int64_t>(1000, deadline - p2p::NowMs()));
  thread_ = std::thread([this, fd, leftover, left, idleMs] { Carry(fd, leftover, left, idleMs); });
  return true;
}

void P2pBridge::Carry(int relayFd, std::string leftover, int timeoutMs, int idleMs) {
  // The one connection of this session's FFmpeg; the port listens no longer.
  const std::int64_t deadline = p2p::NowMs() + timeoutMs;
  // A connection from another local process is closed and the port keeps
  // listening: the session is this process's own.
  int local = -1;
  bool told = false;
  while (!stop_ && !closing_ && p2p::NowMs() < deadline) {
    pollfd p{listenFd_, POLLIN, 0};
    if (::poll(&p, 1, 100) > 0) {
      local = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
      if (local >= 0 && !FromThisProcess(local)) {
        if (!told) Log(kLogWarning, "A relayed stream's local port refused a connection from another process.");
        told = true;
        ::close(local);
        local = -1;
        continue;
      }
      if (local >= 0 || (errno != EINTR && errno != EAGAIN)) break;
    }
  }
  ::close(listenFd_);
  listenFd_ = -1;
  if (local < 0) {
    ::close(relayFd);
    return;
  }
  auto pump = std::make_shared<p2p::Pump>(local, relayFd, std::move(leftover), [this](std::uint8_t type, const std::string& body) {
    std::int32_t result = 0;
    std::string text;
    if (type == p2p::kFramePtzAnswer && p2p::ReadPtzAnswer(body, result, text) && onAnswer_) onAnswer_(result, text);
  });
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (closing_) return;
    pump_ = pump;
  }
  pump->Run(idleMs);
  // Closing both sockets now ends FFmpeg's read at once: the stream
  // reconnects without waiting for its read time-out.
  std::lock_guard<std::mutex> lock(mutex_);
  pump_.reset();
}

int P2pBridge::SendPtz(const std::string& text) {
  std::lock_guard<std::mutex> lock(mutex_);
  return pump_ && pump_->Send(p2p::kFramePtz, text) ? 0 : -1;
}

void P2pBridge::Close() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    closing_ = true;
    if (pump_) pump_->Stop();
  }
  if (thread_.joinable()) thread_.join();
  if (listenFd_ >= 0) {
    ::close(listenFd_);
    listenFd_ = -1;
  }
}

}  // namespace streampull
