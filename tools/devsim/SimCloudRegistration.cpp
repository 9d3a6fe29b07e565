/*
 * Keeps a device registered with an account server from a thread of its own. Each attempt makes
 * two HTTP exchanges: the first fetches a random value and a session cookie, the second sends the
 * device's data with a proof computed from that value. Run repeats the attempt until Stop, waiting
 * longer after a success than after a failure. The mutex guards only the stop flag and is released
 * during the network calls.
 */
#include "SimCloudRegistration.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <string_view>

#include "CloudSimWire.h"
#include "components/blocks/Wire.h"
#include "components/p2p/P2pWire.h"

namespace {

constexpr std::size_t kMaxReply = 64 * 1024;

// One POST to host:port; the reply (head and body) as the server closes it.
bool Post(const p2p::Server& server, const std::string& path, const std::string& body, const std::string& cookie,
          std::string& reply, std::string& reason) {
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<std::uint16_t>(server.port));
  if (inet_pton(AF_INET, server.host.c_str(), &a.sin_addr) != 1) {
    reason = "not an IPv4 address: " + server.host;
    return false;
  }
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    reason = std::string("socket: ") + std::strerror(errno);
    return false;
  }
  timeval tv{SimCloudRegistration::kExchangeMs / 1000, 0};
  // On Linux the send time-out also bounds connect, so an address that does not answer cannot hold
  // the thread for the system's much longer default.
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
  if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    reason = std::string("connect: ") + std::strerror(errno);
    close(fd);
    return false;
  }
  std::string request = "POST " + path + " HTTP/1.0\r\nHost: " + server.host + ":" + std::to_string(server.port) +
                        "\r\nContent-Type: application/x-www-form-urlencoded\r\nContent-Length: " +
                        std::to_string(body.size()) + "\r\n";
  if (!cookie.empty()) request += "Cookie: " + cookie + "\r\n";
  request += "\r\n" + body;
  // A send cut short by its time-out returns a smaller count, which is taken as a failure; the
  // rest is not sent again.
  bool ok = send(fd, request.data(), request.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(request.size());
  reply.clear();
  char buf[4096];
  ssize_t n = 0;
  // Each read waits at most the exchange's time; the whole reply, twice that.
  const auto deadline =
      std::chrono::steady_clock::now() + std::chrono::milliseconds(2 * SimCloudRegistration::kExchangeMs);
  // HTTP/1.0 without keep-alive makes the server's close the end of the reply, so Content-Length
  // is not read. A time-out or a passed deadline leaves n at -1 and fails the exchange, while
  // reaching kMaxReply ends the reading with what was kept.
  while (ok && (n = recv(fd, buf, sizeof buf, 0)) > 0 && reply.size() < kMaxReply) {
    reply.append(buf, static_cast<std::size_t>(n));
    if (std::chrono::steady_clock::now() > deadline) {
      n = -1;
      break;
    }
  }
  close(fd);
  if (!ok || n < 0 || reply.compare(0, 12, "HTTP/1.1 200") != 0) {
    reason = "the server did not answer " + path;
    return false;
  }
  return true;
}

// The text of <name> in a reply, or empty.
std::string Between(const std::string& reply, const std::string& name) {
  // A missing element and an empty one both give an empty string. For "<err>0</err>" the opening
  // tag is at 0 and 5 long and the closing tag is at 6, so one character is taken from 5.
  const std::string open = "<" + name + ">", close = "</" + name + ">";
  const auto at = reply.find(open);
  const auto end = at == std::string::npos ? std::string::npos : reply.find(close, at);
  return end == std::string::npos ? std::string() : reply.substr(at + open.size(), end - at - open.size());
}

}  // namespace

SimCloudRegistration::SimCloudRegistration(CloudRegistration what) : what_(std::move(what)) {}

SimCloudRegistration::~SimCloudRegistration() { Stop(); }

void SimCloudRegistration::Start() { thread_ = std::thread(&SimCloudRegistration::Run, this); }

void SimCloudRegistration::Stop() {
  {
    // Set under the mutex so that Run cannot test the flag, miss the notification and then sleep
    // its whole interval.
    std::lock_guard<std::mutex> lock(mu_);
    stop_ = true;
  }
  cv_.notify_all();
  if (thread_.joinable()) thread_.join();  // within one exchange's time-outs
}

bool SimCloudRegistration::RegisterOnce(const CloudRegistration& what, std::string& reason) {
  const std::optional<p2p::Server> server = p2p::ParseServer(what.server);
  if (!server) {
    reason = "the server does not read";
    return false;
  }
  std::string reply;
  if (!Post(*server, "/comm/getrand.php", "", "", reply, reason)) return false;
  const std::string rnd = Between(reply, "rnd");
  // The session cookie ("Set-Cookie: NAME=VALUE; ...") goes back with the registration.
  constexpr std::string_view kSetCookie = "Set-Cookie: ";
  // From "Set-Cookie: ID=7; path=/" this keeps "ID=7": the value begins after the 12 characters of
  // the name and ends at the semicolon at 16. The value and rnd are copies, since the second Post
  // clears reply.
  const auto cookieAt = reply.find(kSetCookie);
  const auto cookieEnd = cookieAt == std::string::npos ? cookieAt : reply.find_first_of(";\r\n", cookieAt);
  const std::string cookie = cookieEnd == std::string::npos
                                 ? std::string()
                                 : reply.substr(cookieAt + kSetCookie.size(), cookieEnd - cookieAt - kSetCookie.size());
  if (rnd.empty() || cookie.empty()) {
    reason = "the server gave no random value";
    return false;
  }
  // The values are percent-encoded so that an ampersand or equals sign in them cannot split the
  // form. The password is no field of its own; it goes only into the proof.
  std::string body = "devid=" + wire::PercentEncode(what.devId) + "&devsn=" + wire::PercentEncode(what.serial) +
                     "&ip=" + wire::PercentEncode(what.ip) + "&ptzport=" + std::to_string(what.ptzPort) +
                     "&videoport=" + std::to_string(what.videoPort) +
                     "&proof=" + cloudsim::RegistrationProof(rnd, what.serial, what.password);
  if (!what.p2pServer.empty()) body += "&p2p=" + wire::PercentEncode(what.p2pServer);
  if (!Post(*server, "/device/register.php", body, cookie, reply, reason)) return false;
  if (Between(reply, "err") != "0") {
    reason = "the server refused the registration";
    return false;
  }
  return true;
}

void SimCloudRegistration::Run() {
  bool registered = false;
  std::string said;
  std::unique_lock<std::mutex> lock(mu_);
  while (!stop_) {
    lock.unlock();
    std::string reason;
    const bool ok = RegisterOnce(what_, reason);
    if (ok && !registered)
      std::printf("devsim cloud %s registered with %s\n", what_.devId.c_str(), what_.server.c_str());
    if (!ok && reason != said)
      std::printf("devsim cloud %s: registration with %s failed: %s\n", what_.devId.c_str(), what_.server.c_str(),
                  reason.c_str());
    std::fflush(stdout);
    // A reason is printed once while it repeats. Success clears it, so the same failure is printed
    // again after the service was reached in between.
    said = ok ? std::string() : reason;
    registered = ok;
    lock.lock();
    cv_.wait_for(lock, std::chrono::milliseconds(ok ? kIntervalMs : kRetryMs), [this] { return stop_; });
  }
}
