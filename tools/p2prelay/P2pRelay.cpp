/*
 * Moves bytes between sockets on one thread, with a state per connection deciding how its input is
 * read. Poll waits for events and hands readable sockets to Read, which takes lines through Line
 * until a connection turns into part of a stream, and from then on frames through Frames or raw
 * bytes. Handlers do not write to sockets; they append to a connection's out buffer, which Poll
 * sends when the socket takes it. The maps refer to each other by descriptor and session, so a
 * connection has to end through Close, which keeps them in step. Expire then applies the time
 * limits once per round.
 */
#include "P2pRelay.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/random.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <vector>

#include "components/p2p/P2pLink.h"
#include "components/p2p/P2pWire.h"

namespace p2prelay {

namespace {

// Eight random bytes become 16 lowercase hex digits, high half first: 0xA7 gives "a7". Returns an
// empty string when the system yields too few bytes, which Open answers with "busy".
std::string SessionId() {
  unsigned char bytes[8] = {};
  if (::getrandom(bytes, sizeof bytes, 0) != static_cast<ssize_t>(sizeof bytes)) return {};
  static const char* hex = "0123456789abcdef";
  std::string s;
  for (unsigned char b : bytes) {
    s += hex[b >> 4];
    s += hex[b & 15];
  }
  return s;
}

}  // namespace

Relay::Relay(RelayOptions options) : options_(std::move(options)) {}

// The sockets are closed directly instead of through Close: the maps go away with the object, so
// no stream needs unwinding and nothing is logged.
Relay::~Relay() {
  for (auto& [fd, c] : conns_) ::close(fd);
  if (listenFd_ >= 0) ::close(listenFd_);
}

// On failure error is set and false returned; a socket already opened stays in listenFd_ for the
// destructor to close.
bool Relay::Start(std::string& error) {
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<std::uint16_t>(options_.port));
  if (::inet_pton(AF_INET, options_.bind.c_str(), &a.sin_addr) != 1) {
    error = "not an IPv4 address: " + options_.bind;
    return false;
  }
  // Accept calls accept4 until it fails, so the listening socket has to be non-blocking or the
  // whole relay would hang there.
  listenFd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  // Lets a restarted relay bind its port again while old connections still linger in TIME_WAIT.
  const int one = 1;
  ::setsockopt(listenFd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  if (listenFd_ < 0 || ::bind(listenFd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
      ::listen(listenFd_, 64) != 0) {
    error = "cannot listen on " + options_.bind + ":" + std::to_string(options_.port);
    return false;
  }
  socklen_t len = sizeof a;
  ::getsockname(listenFd_, reinterpret_cast<sockaddr*>(&a), &len);
  // The address was read back from the socket, so this is the real port even when port 0 asked for
  // a free one.
  port_ = ntohs(a.sin_port);
  return true;
}

// One round: wait, accept, then read and write each ready connection, then expire. Handlers may
// close any connection of a stream, so the loop goes by the descriptors gathered here and looks
// each one up again.
void Relay::Poll(int waitMs) {
  std::vector<pollfd> fds;
  // The listening socket is always entry 0; the connections follow from 1.
  fds.push_back({listenFd_, POLLIN, 0});
  for (auto& [fd, c] : conns_) {
    // With no events asked for, poll still reports hang-ups and errors, so a paused connection
    // that breaks is noticed.
    short events = 0;
    if (!c.closeAfterOut && Room(c)) events |= POLLIN;
    if (!c.out.empty()) events |= POLLOUT;
    fds.push_back({fd, events, 0});
  }
  const int r = ::poll(fds.data(), fds.size(), waitMs);
  if (r > 0) {
    // Accepting comes before the loop, while no descriptor has been closed in this round.
    // Otherwise a new connection could get a number just freed and be served with the old one's
    // events.
    if (fds[0].revents & POLLIN) Accept();
    for (std::size_t i = 1; i < fds.size(); ++i) {
      const int fd = fds[i].fd;
      if (!conns_.count(fd)) continue;  // closed with its stream meanwhile
      if (fds[i].revents & (POLLIN | POLLHUP | POLLERR)) Read(fd);
      // Looked up again because Read may have closed this connection, which would leave an earlier
      // iterator or reference dangling.
      auto it = conns_.find(fd);
      if (it == conns_.end()) continue;
      Conn& c = it->second;
      if ((fds[i].revents & POLLOUT) && !c.out.empty()) {
        // A short send is normal: only the n bytes taken are removed and the rest waits for the
        // next POLLOUT. MSG_NOSIGNAL turns a write to a closed peer into an error instead of a
        // SIGPIPE that would end the process.
        const ssize_t n = ::send(fd, c.out.data(), c.out.size(), MSG_NOSIGNAL);
        if (n < 0 && errno != EAGAIN && errno != EINTR) {
          Close(fd, "write failed");
          continue;
        }
        if (n > 0) c.out.erase(0, static_cast<std::size_t>(n));
      }
      if (c.closeAfterOut && c.out.empty()) Close(fd, "");
    }
  }
  Expire();
  std::fflush(stdout);
}

// Checks the buffers this connection's bytes would go to, not its own. The limit is tested before
// reading, so a buffer may pass it by what one read brings. A descriptor of -1 counts as not full.
// The at() lookups rely on Close removing a stream together with all its connections.
bool Relay::Room(const Conn& c) const {
  // A stream's reader that lags stops its writers (back pressure).
  auto full = [this](int fd) { return fd >= 0 && conns_.at(fd).out.size() >= kMaxBuffered; };
  switch (c.state) {
    case State::Control:
    case State::Media:
      return !full(streams_.at(c.session).device);
    case State::Device: {
      const Stream& s = streams_.at(c.session);
      return !full(s.control) && !full(s.media) && s.early.size() < kMaxBuffered;
    }
    default:
      return true;
  }
}

void Relay::Accept() {
  for (;;) {
    const int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (fd < 0) return;
    // A surplus connection is accepted and closed at once; left in the queue, it would make every
    // poll return immediately.
    if (conns_.size() >= kMaxConnections) {
      ::close(fd);
      std::printf("p2prelay refused a connection: %zu connections already\n", kMaxConnections);
      continue;
    }
    const int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    Conn c;
    c.deadlineMs = p2p::NowMs() + options_.handshakeMs;
    c.lastMs = p2p::NowMs();
    conns_[fd] = c;
  }
}

// Takes at most one chunk per round, so a busy peer cannot keep the others waiting.
void Relay::Read(int fd) {
  Conn& c = conns_.at(fd);
  char chunk[16384];
  const ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
  if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR)) {
    Close(fd, "closed by the peer");
    return;
  }
  if (n < 0) return;
  const auto size = static_cast<std::size_t>(n);
  switch (c.state) {
    case State::Media: {
      // The client's RTSP bytes go to the device as they came, in stream frames.
      Stream& s = streams_.at(c.session);
      s.lastMs = p2p::NowMs();
      Conn& device = conns_.at(s.device);
      device.out += p2p::FrameHeader(p2p::kFrameStream, size);
      device.out.append(chunk, size);
      return;
    }
    case State::Control:
    case State::Device:
      c.in.append(chunk, size);
      return Frames(fd);
    case State::Calling:
      return Close(fd, "a client spoke before its device answered");
    case State::Hello:
    case State::Registered:
      break;
  }
  c.lastMs = p2p::NowMs();
  c.in.append(chunk, size);
  // Several lines may have arrived together. Each one can close the connection or change its
  // state, so both are checked anew before the next; after an ACCEPT line, Answer has already
  // handled the remaining bytes as frames.
  while (conns_.count(fd)) {
    Conn& cc = conns_.at(fd);
    if (cc.state != State::Hello && cc.state != State::Registered) return;
    // A first line that does not start as ours is a media connection's RTSP
    // request, which may be longer.
    const std::string version = std::string(p2p::kVersion).substr(0, 4);  // "P2P/"
    // Compares only as many characters as have arrived: "P2" may still become ours and waits,
    // while "OP" already differs and is taken as media.
    const bool media = cc.state == State::Hello &&
                       cc.in.compare(0, std::min(cc.in.size(), version.size()), version, 0,
                                     std::min(cc.in.size(), version.size())) != 0;
    const std::size_t limit = media ? p2p::kMaxRequestLine : p2p::kMaxLine;
    const std::size_t end = cc.in.find('\n');
    // The limit includes the newline: a line may be exactly limit bytes long with it, and without
    // one the connection is given up once limit bytes are waiting.
    if (end == std::string::npos ? cc.in.size() >= limit : end + 1 > limit) {
      if (media) return Close(fd, "a first line too long");
      return Refuse(fd, "line-too-long");
    }
    if (end == std::string::npos) return;
    // The line stays in the buffer, since the device must receive the request whole; our own lines
    // are cut off below.
    if (media) return Attach(fd, end);
    const std::string line = cc.in.substr(0, end);
    cc.in.erase(0, end + 1);
    Line(fd, line);
  }
}

void Relay::Line(int fd, const std::string& line) {
  Conn& c = conns_.at(fd);
  const std::vector<std::string> w = p2p::Words(line);
  if (c.state == State::Registered) {
    if (w.size() == 1 && w[0] == "PING") {
      c.out += "PONG\n";
      return;
    }
    Close(fd, "an unknown line on a registration");
    return;
  }
  // The first line of a connection.
  if (w.size() < 3 || w[0] != p2p::kVersion) {
    Refuse(fd, "bad-request");
    return;
  }
  if (w[1] == "REGISTER" && w.size() == 3) {
    if (!p2p::ValidDevId(w[2])) return Refuse(fd, "bad-devid");
    // The first registration keeps the id; a second is refused until Close has removed the first.
    if (registered_.count(w[2])) return Refuse(fd, "already-registered");
    if (registered_.size() >= kMaxRegistrations) return Refuse(fd, "full");
    c.state = State::Registered;
    c.devId = w[2];
    registered_[w[2]] = fd;
    c.out += "OK\n";
    std::printf("p2prelay register %s\n", w[2].c_str());
    return;
  }
  if (w[1] == "OPEN" && w.size() == 3) return Open(fd, w[2]);
  if (w[1] == "ACCEPT" && w.size() == 4) return Answer(fd, w[2], w[3]);
  Refuse(fd, "bad-request");
}

// Parks the client in Calling and sends the session down the device's registration connection. The
// client hears nothing until Answer finds the call, or Expire gives it up.
void Relay::Open(int fd, const std::string& devId) {
  if (!p2p::ValidDevId(devId)) return Refuse(fd, "bad-devid");
  auto reg = registered_.find(devId);
  if (reg == registered_.end()) {
    std::printf("p2prelay open %s: not registered\n", devId.c_str());
    return Refuse(fd, "not-registered");
  }
  if (calls_.size() >= kMaxCalls || StreamsOf(devId) >= kMaxStreamsPerDevice) return Refuse(fd, "busy");
  const std::string session = SessionId();
  if (session.empty() || calls_.count(session) || streams_.count(session)) return Refuse(fd, "busy");
  Conn& c = conns_.at(fd);
  c.state = State::Calling;
  c.devId = devId;
  c.session = session;
  // The same field that limited the first line now limits the wait for the device.
  c.deadlineMs = p2p::NowMs() + options_.handshakeMs;
  calls_[session] = fd;
  conns_.at(reg->second).out += "CALL " + session + "\n";
  std::printf("p2prelay open %s\n", devId.c_str());
}

void Relay::Answer(int fd, const std::string& devId, const std::string& session) {
  auto call = calls_.find(session);
  // The session must belong to a waiting call for the same device id. A call that expired is gone
  // from calls_, so a late answer ends here too.
  if (call == calls_.end() || conns_.at(call->second).devId != devId) return Refuse(fd, "no-such-call");
  const int client = call->second;
  calls_.erase(call);
  Conn& d = conns_.at(fd);
  Conn& c = conns_.at(client);
  d.state = State::Device;
  c.state = State::Control;
  d.devId = devId;
  d.session = session;
  Stream s;
  s.devId = devId;
  s.control = client;
  s.device = fd;
  s.lastMs = p2p::NowMs();
  s.mediaDeadlineMs = s.lastMs + options_.mediaWaitMs;
  // Has to be stored before Frames below, which looks the stream up by session.
  streams_[session] = std::move(s);
  d.out += "OK\n";
  c.out += "OK " + session + "\n";
  std::printf("p2prelay stream %s\n", devId.c_str());
  // What the device sent after its line belongs to the stream.
  Frames(fd);
}

void Relay::Attach(int fd, std::size_t lineEnd) {
  Conn& c = conns_.at(fd);
  const std::string session = p2p::MediaSession(c.in.substr(0, lineEnd));
  auto it = session.empty() ? streams_.end() : streams_.find(session);
  // A session takes one media connection, and only while its client waits
  // for it.
  if (it == streams_.end() || it->second.media >= 0 || p2p::NowMs() > it->second.mediaDeadlineMs) {
    // Close logs nothing for a connection still in Hello, so the reason is printed here.
    std::printf("p2prelay refused a media connection: %s\n",
                it == streams_.end() ? "no such session" : "the session has its media connection or waited too long");
    return Close(fd, "");
  }
  Stream& s = it->second;
  c.state = State::Media;
  c.devId = s.devId;
  c.session = session;
  s.media = fd;
  s.lastMs = p2p::NowMs();
  // Bytes the device sent ahead of this connection go out first, which keeps the stream in order.
  c.out += s.early;
  s.early.clear();
  Conn& device = conns_.at(s.device);
  // Whatever was read with the first line is forwarded as well, cut to the frame limit: twice the
  // limit plus one byte makes three frames.
  for (std::size_t at = 0; at < c.in.size(); at += p2p::kMaxFrameBody) {
    const std::size_t n = std::min(p2p::kMaxFrameBody, c.in.size() - at);
    device.out += p2p::FrameHeader(p2p::kFrameStream, n);
    device.out.append(c.in, at, n);
  }
  c.in.clear();
  std::printf("p2prelay media %s\n", s.devId.c_str());
}

// Handles each whole frame in the buffer and leaves an incomplete one for the next read.
void Relay::Frames(int fd) {
  Conn& c = conns_.at(fd);
  Stream& s = streams_.at(c.session);
  s.lastMs = p2p::NowMs();
  // The control connection carries the client's requests (PTZ texts, login
  // steps) to the device; the device's data connection the stream's bytes
  // and the answers back. The relay reads neither: the device checks its
  // own login.
  const bool device = c.state == State::Device;
  p2p::FrameInfo f;
  std::size_t at = 0;
  for (; p2p::FrameAt(c.in, at, f); at += p2p::kFrameHeader + f.body) {
    // Tested on the header alone, before the body is there, so a frame of the wrong kind ends the
    // stream without its body being collected first.
    const bool carried = f.reservedZero && (device ? f.type == p2p::kFrameStream || p2p::AnswerFrame(f.type)
                                                   : p2p::RequestFrame(f.type));
    if (!carried) return Close(fd, device ? "a frame a device's connection does not carry"
                                          : "a frame a control connection does not carry");
    if (!f.whole) break;
    if (p2p::AnswerFrame(f.type) && s.requestsWaiting == 0) {
      // An answer nobody asked for goes no further.
      if (s.unasked++ == 0) std::printf("p2prelay drops answers of %s that nobody asked for\n", s.devId.c_str());
      continue;
    }
    if (f.type != p2p::kFrameStream) {  // passed on whole
      // A request adds one and an answer takes one off. Answers at zero were dropped above, so the
      // count never goes negative: after one request and two answers it went 0, 1, 0 and the
      // second answer was dropped.
      s.requestsWaiting += p2p::RequestFrame(f.type) ? 1 : -1;
      conns_.at(device ? s.control : s.device).out.append(c.in, at, p2p::kFrameHeader + f.body);
    } else if (s.media >= 0) {
      conns_.at(s.media).out.append(c.in, at + p2p::kFrameHeader, f.body);
    } else {
      s.early.append(c.in, at + p2p::kFrameHeader, f.body);
    }
  }
  // Removed once after the loop instead of per frame, which would shift the rest of the buffer
  // each time.
  c.in.erase(0, at);
}

// Only queues the answer; Poll closes the connection once it is sent. Clearing the input also ends
// the line loop in Read.
void Relay::Refuse(int fd, const std::string& reason) {
  Conn& c = conns_.at(fd);
  c.out += "ERR " + reason + "\n";
  c.closeAfterOut = true;
  c.in.clear();
}

void Relay::Close(int fd, const std::string& why) {
  auto it = conns_.find(fd);
  if (it == conns_.end()) return;
  // Moved out before the erase because its state, device id and session are still needed below.
  Conn c = std::move(it->second);
  conns_.erase(it);
  ::close(fd);
  if (c.state == State::Registered) {
    registered_.erase(c.devId);
    std::printf("p2prelay unregister %s: %s\n", c.devId.c_str(), why.c_str());
  } else if (c.state == State::Calling) {
    calls_.erase(c.session);
  } else if (c.state == State::Control || c.state == State::Device || c.state == State::Media) {
    // One connection of a stream ends the stream.
    auto s = streams_.find(c.session);
    if (s == streams_.end()) return;
    // The stream leaves the map before its connections are closed. The nested Close calls
    // therefore find no stream and stop after their own socket, and the call for the descriptor
    // already closed returns at once.
    const Stream stream = std::move(s->second);
    streams_.erase(s);
    std::printf("p2prelay stream %s ends: %s\n", stream.devId.c_str(), why.c_str());
    for (int other : {stream.control, stream.device, stream.media})
      if (other >= 0) Close(other, why);
  }
}

void Relay::Expire() {
  const std::int64_t now = p2p::NowMs();
  // Collected first and closed at the end, since Close erases from the maps being walked here.
  std::vector<std::pair<int, std::string>> expired;
  for (auto& [fd, c] : conns_) {
    if ((c.state == State::Hello) && now > c.deadlineMs) {
      expired.emplace_back(fd, "no request in time");
    } else if (c.state == State::Calling && now > c.deadlineMs) {
      std::printf("p2prelay open %s: the device did not answer\n", c.devId.c_str());
      calls_.erase(c.session);
      c.session.clear();
      // Back in Hello, the client no longer counts as a call, and the new deadline closes it even
      // if it never reads the error.
      c.state = State::Hello;
      c.out += "ERR no-answer\n";
      c.closeAfterOut = true;
      c.deadlineMs = now + options_.handshakeMs;
    } else if (c.state == State::Registered && now - c.lastMs > options_.registrationIdleMs) {
      expired.emplace_back(fd, "no PING in time");
    }
  }
  for (const auto& [session, s] : streams_) {
    if (s.media < 0 && now > s.mediaDeadlineMs)
      expired.emplace_back(s.control, "no media connection in time");
    else if (now - s.lastMs > options_.streamIdleMs)
      expired.emplace_back(s.control, "idle");
  }
  for (auto& [fd, why] : expired) Close(fd, why);
}

// Counts waiting calls along with running streams, so calls not yet answered cannot take a device
// past its limit: six streams and two calls already make eight.
std::size_t Relay::StreamsOf(const std::string& devId) const {
  std::size_t n = 0;
  for (const auto& [session, s] : streams_) n += s.devId == devId;
  for (const auto& [session, fd] : calls_) n += conns_.at(fd).devId == devId;
  return n;
}

}  // namespace p2prelay
