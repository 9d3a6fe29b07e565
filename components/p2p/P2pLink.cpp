/*
 * Opens a relayed connection with a one-line text handshake, then moves bytes between it and a
 * local socket. Dial uses WriteAll and ReadLine, which wait in WaitFor until a deadline passes or
 * the stop flag is set. Bytes read past the answer line come back in leftover and have to be
 * handed to the Pump, or the first frames would be lost. Run pumps on its caller's thread through
 * two strings whose sizes decide what is polled for. Other threads reach it through Send and Stop:
 * mutex_ guards queued_ and ended_, stop_ is atomic, and an eventfd wakes the poll.
 */
#include "components/p2p/P2pLink.h"

#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>

namespace p2p {

namespace {

constexpr int kSlice = 100;  // ms between looks at the stop flag

// The next poll timeout: 250 ms left gives 100, 30 ms left gives 30, and a deadline reached or
// passed gives 0, which WaitFor takes as time out.
int Remaining(std::int64_t deadlineMs) {
  const std::int64_t left = deadlineMs - NowMs();
  return left <= 0 ? 0 : static_cast<int>(std::min<std::int64_t>(left, kSlice));
}

// True means that poll reported something, and that may be an error or a hang-up instead of the
// event asked for; the caller's next socket call finds out which. Once the deadline has passed it
// is false without a look at fd, even if fd is ready.
bool WaitFor(int fd, short events, std::int64_t deadlineMs, const std::atomic<bool>& stop) {
  while (!stop) {
    const int wait = Remaining(deadlineMs);
    if (wait == 0) return false;
    pollfd p{fd, events, 0};
    const int r = ::poll(&p, 1, wait);
    if (r > 0) return true;
    if (r < 0 && errno != EINTR) return false;
  }
  return false;
}

// Makes the relay's text fit for a message: at most 80 bytes, with '?' for each byte outside
// printable ASCII, so a tab becomes one '?' and a two-byte UTF-8 character two.
std::string Cleaned(const std::string& text) {
  std::string out;
  for (unsigned char c : text.substr(0, 80)) out += (c >= 0x20 && c < 0x7f) ? static_cast<char>(c) : '?';
  return out;
}

}  // namespace

std::int64_t NowMs() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

bool ReadLine(int fd, std::string& buffer, std::string& line, std::int64_t deadlineMs, const std::atomic<bool>& stop) {
  for (;;) {
    // The buffer is searched before the socket is touched, so a line that came with an earlier
    // read is returned without waiting.
    if (const std::size_t end = buffer.find('\n'); end != std::string::npos) {
      // The limit counts the line's end: 255 bytes and '\n' pass, one more fails, even when the
      // whole line is already here.
      if (end + 1 > kMaxLine) return false;
      line = buffer.substr(0, end);
      if (!line.empty() && line.back() == '\r') line.pop_back();
      buffer.erase(0, end + 1);
      return true;
    }
    // With kMaxLine bytes and still no '\n' the line can only be too long, so reading stops
    // instead of letting the buffer grow.
    if (buffer.size() >= kMaxLine || !WaitFor(fd, POLLIN, deadlineMs, stop)) return false;
    char chunk[512];
    const ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
    if (n <= 0) {
      if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
      return false;
    }
    buffer.append(chunk, static_cast<std::size_t>(n));
  }
}

bool WriteAll(int fd, const std::string& data, std::int64_t deadlineMs, const std::atomic<bool>& stop) {
  std::size_t sent = 0;
  while (sent < data.size()) {
    if (!WaitFor(fd, POLLOUT, deadlineMs, stop)) return false;
    // A send may take part of the data, so the loop goes on from sent. MSG_NOSIGNAL turns a closed
    // peer into an error return; without it SIGPIPE could end the process.
    const ssize_t n = ::send(fd, data.data() + sent, data.size() - sent, MSG_NOSIGNAL);
    if (n < 0) {
      if (errno == EINTR || errno == EAGAIN) continue;
      return false;
    }
    sent += static_cast<std::size_t>(n);
  }
  return true;
}

int Dial(const Server& server, const std::string& firstLine, std::int64_t deadlineMs, const std::atomic<bool>& stop,
         std::string& reason, std::string& leftover, std::string* session) {
  addrinfo hints{};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;
  // The port is passed as digits, so no service name is looked up.
  hints.ai_flags = AI_NUMERICSERV;
  addrinfo* found = nullptr;
  if (::getaddrinfo(server.host.c_str(), std::to_string(server.port).c_str(), &hints, &found) != 0 || !found) {
    reason = "cannot resolve the P2P server";
    return -1;
  }
  // The socket is non-blocking so that connect returns at once and the waiting is done in WaitFor,
  // under the deadline and the stop flag.
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    ::freeaddrinfo(found);
    reason = "no socket";
    return -1;
  }
  const int rc = ::connect(fd, found->ai_addr, found->ai_addrlen);
  ::freeaddrinfo(found);
  // Failures from here on have an open socket to close; the two returns above have none.
  auto fail = [&](const char* why) {
    reason = why;
    ::close(fd);
    return -1;
  };
  if (rc != 0 && errno != EINPROGRESS) return fail("the P2P server refused the connection");
  if (!WaitFor(fd, POLLOUT, deadlineMs, stop)) return fail("the P2P server did not answer in time");
  // Poll reports the socket as writable when the connect has finished, whether it worked or not;
  // SO_ERROR holds the outcome.
  int err = 0;
  socklen_t len = sizeof err;
  ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len);
  if (err != 0) return fail("the P2P server refused the connection");
  // Small writes such as the handshake line and control frames go out at once instead of waiting
  // for earlier data to be acknowledged.
  const int one = 1;
  ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  if (!WriteAll(fd, firstLine + "\n", deadlineMs, stop)) return fail("the P2P server did not take the request");
  std::string buffer, line;
  if (!ReadLine(fd, buffer, line, deadlineMs, stop)) return fail("the P2P server did not answer in time");
  // With session given, "OK" and 16 lower-case hexadecimal digits are needed, and a bare "OK"
  // counts as a refusal; without it, a second word does.
  const std::vector<std::string> words = Words(line);
  const bool ok = session ? words.size() == 2 && words[0] == "OK" && ValidSession(words[1])
                          : words.size() == 1 && words[0] == "OK";
  if (ok) {
    if (session) *session = words[1];
    // If "OK\n" and the start of a frame arrive in one read, the frame's bytes are here. The
    // caller owns the returned socket from now on.
    leftover = std::move(buffer);
    return fd;
  }
  reason = "the P2P server refused: " + Cleaned(line);
  ::close(fd);
  return -1;
}

Pump::Pump(int local, int relay, std::string leftover, ControlFn onControl)
    : local_(local), relay_(relay), wake_(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)),
      fromRelay_(std::move(leftover)), onControl_(std::move(onControl)) {
  // Run serves both directions on one thread and calls recv without MSG_DONTWAIT, so a blocking
  // socket could stall both. The other file flags are kept.
  if (local_ >= 0) ::fcntl(local_, F_SETFL, ::fcntl(local_, F_GETFL) | O_NONBLOCK);
  ::fcntl(relay_, F_SETFL, ::fcntl(relay_, F_GETFL) | O_NONBLOCK);
}

// Run must have returned, and no Send or Stop may still be under way, since they use the
// descriptors and the mutex that go away here.
Pump::~Pump() {
  if (local_ >= 0) ::close(local_);
  ::close(relay_);
  if (wake_ >= 0) ::close(wake_);
}

bool Pump::Send(std::uint8_t type, const std::string& body) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // ended_ is checked under the lock in which Run sets it, so a frame is not accepted after the
    // pump has ended. True means queued, not delivered.
    if (ended_ || queued_.size() >= kMaxQueued) return false;
    queued_.push_back(Frame(type, body));
  }
  // The wake only shortens the pump's wait: the frame is queued either way.
  const std::uint64_t one = 1;
  [[maybe_unused]] const ssize_t n = ::write(wake_, &one, sizeof one);
  return true;
}

void Pump::Stop() {
  // The flag is set before the wake, so that the round the wake starts finds it.
  stop_ = true;
  const std::uint64_t one = 1;
  [[maybe_unused]] const ssize_t n = ::write(wake_, &one, sizeof one);
}

std::string Pump::Run(int idleMs) {
  std::string toLocal;  // stream bytes for the local socket
  std::string toRelay;  // frames for the relayed side
  std::int64_t lastRelayMs = NowMs();
  std::string why;
  auto end = [&](std::string reason) {
    std::lock_guard<std::mutex> lock(mutex_);
    ended_ = true;
    return reason;
  };
  // Parses the relayed bytes read so far into frames.
  auto parse = [&]() -> bool {
    FrameInfo f;
    // Parsing pauses while the local socket is behind by kMaxBuffered. Control frames then wait
    // too, as frames are handled in the order they came.
    while (toLocal.size() < kMaxBuffered && FrameAt(fromRelay_, 0, f)) {
      const std::uint8_t type = f.type;
      const std::size_t n = f.body;
      // The header is judged before the body is complete, so a bad one ends the pump without
      // waiting for up to 65535 more bytes.
      if (!f.reservedZero || (type != kFrameStream && !RequestFrame(type) && !AnswerFrame(type))) {
        why = "a malformed frame from the relayed side";
        return false;
      }
      if (!f.whole) break;
      if (type == kFrameStream) {
        if (local_ < 0) {
          why = "a stream frame on a control connection";
          return false;
        }
        toLocal.append(fromRelay_, kFrameHeader, n);
      } else if (onControl_) {
        // Called on Run's thread with mutex_ free, so the handler may call Send; while it runs, no
        // bytes move either way.
        onControl_(type, fromRelay_.substr(kFrameHeader, n));
      }
      fromRelay_.erase(0, kFrameHeader + n);
    }
    return true;
  };
  // The leftover bytes may already hold whole frames, and the peer may send nothing more until
  // they are handled, so they are parsed before the first poll.
  if (!parse()) return end(why);
  char chunk[16384];
  while (!stop_) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      while (!queued_.empty() && toRelay.size() < kMaxBuffered) {
        toRelay += queued_.front();
        queued_.pop_front();
      }
    }
    // Poll skips a negative descriptor and reports nothing for it, which lets a control pump
    // (local_ is -1) run through the same code.
    pollfd p[3] = {{local_, 0, 0}, {relay_, 0, 0}, {wake_, POLLIN, 0}};
    // A side is read only while the buffer it feeds has room, so a slow receiver holds back the
    // sender instead of filling memory.
    if (toRelay.size() < kMaxBuffered) p[0].events |= POLLIN;
    if (!toLocal.empty()) p[0].events |= POLLOUT;
    // The limit leaves room for one largest frame above kMaxBuffered, so an incomplete frame can
    // always be read to its end.
    if (fromRelay_.size() < kMaxBuffered + kFrameHeader + kMaxFrameBody && toLocal.size() < kMaxBuffered)
      p[1].events |= POLLIN;
    if (!toRelay.empty()) p[1].events |= POLLOUT;
    // The 200 ms limit lets the stop flag and the idle time be checked even when nothing happens
    // on the descriptors.
    const int r = ::poll(p, 3, 200);
    if (r < 0 && errno != EINTR) return end("poll failed");
    if (p[2].revents & POLLIN) {
      // Reading resets the eventfd's counter; left set, it would make poll return at once in each
      // round. Frames queued meanwhile are picked up at the top of the next round.
      std::uint64_t v;
      [[maybe_unused]] const ssize_t n = ::read(wake_, &v, sizeof v);
    }
    if (p[0].revents & (POLLIN | POLLHUP | POLLERR)) {
      const ssize_t n = ::recv(local_, chunk, sizeof chunk, 0);
      if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR)) return end("the local side closed");
      // One read becomes one stream frame of at most 16384 body bytes, well below the size at
      // which Frame would cut it.
      if (n > 0) toRelay += Frame(kFrameStream, std::string(chunk, static_cast<std::size_t>(n)));
    }
    if (p[1].revents & (POLLIN | POLLHUP | POLLERR)) {
      const ssize_t n = ::recv(relay_, chunk, sizeof chunk, 0);
      if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR)) return end("the relayed side closed");
      if (n > 0) {
        fromRelay_.append(chunk, static_cast<std::size_t>(n));
        lastRelayMs = NowMs();
      }
    }
    if (!parse()) return end(why);
    // Bytes just read go out in the same round: the sockets take them at
    // once as a rule, and a full one says EAGAIN and waits for POLLOUT.
    if (!toLocal.empty()) {
      const ssize_t n = ::send(local_, toLocal.data(), toLocal.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
      if (n < 0 && errno != EAGAIN && errno != EINTR) return end("the local side closed");
      if (n > 0) toLocal.erase(0, static_cast<std::size_t>(n));
    }
    if (!toRelay.empty()) {
      const ssize_t n = ::send(relay_, toRelay.data(), toRelay.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
      if (n < 0 && errno != EAGAIN && errno != EINTR) return end("the relayed side closed");
      if (n > 0) toRelay.erase(0, static_cast<std::size_t>(n));
    }
    // Only bytes from the relayed side restart this clock, which begins when Run does; traffic
    // from the local side does not keep the pump alive.
    if (idleMs > 0 && NowMs() - lastRelayMs > idleMs) return end("nothing from the relayed side for " + std::to_string(idleMs) + " ms");
  }
  return end("stopped");
}

}  // namespace p2p
