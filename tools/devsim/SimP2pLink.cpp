/*
 * Connects a simulated device to P2P relays, so that streams and PTZ texts reach it without a
 * direct connection. One thread per relay keeps a registration alive and waits for calls; each
 * accepted call gets its own thread, which dials the relay again, connects to the local video
 * server and pumps bytes between the two. Login and PTZ frames are taken out of the pump's
 * callback and answered through the device, with the login state held per session. The session
 * list is shared under mutex_, and stop_ ends the loops.
 */
#include "SimP2pLink.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <optional>

SimP2pLink::SimP2pLink(std::shared_ptr<SimDevice> device, std::string devId, std::string videoHost, int videoPort)
    : device_(std::move(device)), devId_(std::move(devId)), videoHost_(std::move(videoHost)), videoPort_(videoPort) {}

SimP2pLink::~SimP2pLink() { Stop(); }

// Reads the whole comma-separated list before any thread starts, so a bad entry leaves nothing
// running. A trailing comma makes one more, empty entry, which is parsed like the others.
bool SimP2pLink::Start(const std::string& relays, std::string& error) {
  std::vector<p2p::Server> servers;
  std::size_t start = 0;
  while (start <= relays.size()) {
    std::size_t end = relays.find(',', start);
    if (end == std::string::npos) end = relays.size();
    auto s = p2p::ParseServer(relays.substr(start, end - start));
    if (!s) {
      error = "bad P2P relay: " + relays.substr(start, end - start);
      return false;
    }
    servers.push_back(*s);
    start = end + 1;
  }
  for (const p2p::Server& s : servers) registrations_.emplace_back([this, s] { Register(s); });
  return true;
}

// The registration threads are joined first because they are the ones that add sessions; after
// that the list can only shrink.
void SimP2pLink::Stop() {
  stop_ = true;
  for (std::thread& t : registrations_)
    if (t.joinable()) t.join();
  registrations_.clear();
  // Joined outside the lock: a session takes it to publish its pump.
  std::list<Session> ending;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Splicing moves the list nodes without copying them, so the Session pointer each thread holds
    // stays valid until the join below.
    ending.splice(ending.begin(), sessions_);
    for (Session& s : ending)
      if (s.pump) s.pump->Stop();
  }
  for (Session& s : ending)
    if (s.thread.joinable()) s.thread.join();
}

void SimP2pLink::Pause(int ms) {
  // Sleeps in steps of 100 ms so that Stop() need not wait out the whole pause.
  for (int waited = 0; waited < ms && !stop_; waited += 100) ::usleep(100 * 1000);
}

void SimP2pLink::Register(p2p::Server relay) {
  const std::string where = relay.host + ":" + std::to_string(relay.port);
  std::string lastFailure;
  while (!stop_) {
    std::string reason, buffer;
    const int fd = p2p::Dial(relay, std::string(p2p::kVersion) + " REGISTER " + devId_, p2p::NowMs() + 5000, stop_,
                             reason, buffer);
    if (fd < 0) {
      // Retries come about once a second, so the same reason is printed only the first time in a
      // row.
      if (reason != lastFailure) std::printf("devsim p2p %s: cannot register with %s: %s\n", devId_.c_str(), where.c_str(), reason.c_str());
      std::fflush(stdout);
      lastFailure = reason;
      Pause(1000);
      continue;
    }
    lastFailure.clear();
    std::printf("devsim p2p %s registered with %s\n", devId_.c_str(), where.c_str());
    std::fflush(stdout);
    std::int64_t lastPing = p2p::NowMs(), lastPong = lastPing;
    bool up = true;
    ++registered_;
    while (up && !stop_) {
      const std::int64_t now = p2p::NowMs();
      // A relay that has gone silent may leave the socket open; the missing PONG is what shows it,
      // and the outer loop then registers again.
      if (now - lastPong > kPongWaitMs) break;
      if (now - lastPing >= kPingMs) {
        if (!p2p::WriteAll(fd, "PING\n", now + 2000, stop_)) break;
        lastPing = now;
      }
      pollfd p{fd, POLLIN, 0};
      // The 200 ms limit lets the loop look at stop_ and the ping times even when the relay sends
      // nothing.
      if (::poll(&p, 1, 200) <= 0) continue;
      char chunk[512];
      const ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
      if (n <= 0) {
        if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        break;
      }
      buffer.append(chunk, static_cast<std::size_t>(n));
      // One read may hold several lines or part of one: whole lines are handled here, and the rest
      // stays in buffer for the next read.
      for (std::size_t end; (end = buffer.find('\n')) != std::string::npos;) {
        const std::vector<std::string> w = p2p::Words(buffer.substr(0, end));
        buffer.erase(0, end + 1);
        if (w.size() == 1 && w[0] == "PONG") {
          lastPong = p2p::NowMs();
        } else if (w.size() == 2 && w[0] == "CALL" && w[1].size() <= 64) {
          std::lock_guard<std::mutex> lock(mutex_);
          // Finished sessions are cleared away only when a new call comes. Joining under the lock
          // cannot block on it: a session sets done as its last step, after its own use of mutex_.
          sessions_.remove_if([](Session& s) {
            if (!s.done) return false;
            s.thread.join();
            return true;
          });
          if (sessions_.size() >= kMaxSessions) {
            std::printf("devsim p2p %s: a call refused, %zu streams already\n", devId_.c_str(), kMaxSessions);
            continue;
          }
          Session& s = sessions_.emplace_back();
          // The thread keeps a pointer to its list element, which holds because adding or removing
          // other elements of a std::list does not move it. relay and the session word are copied,
          // as both outlive this line only in the thread.
          s.thread = std::thread([this, relay, session = w[1], self = &s] { Answer(relay, session, self); });
        } else {
          up = false;  // the relay speaks no line we know: register again
        }
      }
      if (buffer.size() > p2p::kMaxLine) break;
    }
    // Each way out of the inner loop comes through here, so the count matches the increment above.
    --registered_;
    ::close(fd);
    if (!stop_) {
      std::printf("devsim p2p %s: the registration with %s ended\n", devId_.c_str(), where.c_str());
      std::fflush(stdout);
      Pause(1000);
    }
  }
}

// Both connections must stand before the pump starts; if either fails, local is -1, the reason is
// printed and done is set, so that the element can be cleared away.
void SimP2pLink::Answer(p2p::Server relay, std::string session, Session* self) {
  std::string reason, leftover;
  const int fd = p2p::Dial(relay, std::string(p2p::kVersion) + " ACCEPT " + devId_ + " " + session,
                           p2p::NowMs() + 5000, stop_, reason, leftover);
  int local = -1;
  if (fd >= 0) {
    local = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<std::uint16_t>(videoPort_));
    ::inet_pton(AF_INET, videoHost_.c_str(), &a.sin_addr);
    if (local < 0 || ::connect(local, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
      reason = "the video server does not answer";
      if (local >= 0) ::close(local);
      ::close(fd);
      local = -1;
    }
  }
  if (local < 0) {
    std::printf("devsim p2p %s: a call not answered: %s\n", devId_.c_str(), reason.c_str());
    std::fflush(stdout);
    self->done = true;
    return;
  }
  std::shared_ptr<p2p::Pump> pump;
  Login login;
  // The callback takes pump by reference since the pump does not exist yet when the lambda is
  // made; holding a shared_ptr copy would make the pump own itself. pump and login live on this
  // stack while Run works.
  pump = std::make_shared<p2p::Pump>(local, fd, std::move(leftover),
                                     [this, &pump, &login](std::uint8_t type, const std::string& body) {
                                       if (type == p2p::kFrameLogin) OnLogin(*pump, login, body);
                                       if (type == p2p::kFramePtz) OnPtz(*pump, login, body);
                                     });
  {
    std::lock_guard<std::mutex> lock(mutex_);
    self->pump = pump;
  }
  std::printf("devsim p2p %s: a stream through the relay\n", devId_.c_str());
  std::fflush(stdout);
  // stop_ is read after the pump was published: either Stop() finds the pump and stops it, or this
  // line sees stop_ and never runs it.
  const std::string why = stop_ ? std::string("stopped") : pump->Run(300000);
  std::printf("devsim p2p %s: the stream ends: %s\n", devId_.c_str(), why.c_str());
  std::fflush(stdout);
  self->done = true;
}

void SimP2pLink::OnLogin(p2p::Pump& pump, Login& login, const std::string& body) {
  // An empty body asks for a nonce; a Login element answers the last one.
  // Each nonce serves one try, and a session that failed once tries no more.
  int result = -1;
  std::string text;
  // Result stays -1 here, also for a session already logged in, and no new nonce is given.
  if (login.refused || login.in) {
    // the session's one login is behind it
  } else if (body.empty()) {
    // Asking again before logging in replaces the nonce, so only the newest one can be answered.
    // If none can be made, the answer is -1 with no text.
    if (std::optional<std::string> nonce = devproto::RandomNonce()) {
      login.nonce = std::move(*nonce);
      text = login.nonce;
      result = 0;
    }
  } else {
    const std::optional<devproto::Element> e = devproto::ParseElement(body);
    const bool ok = e && e->name == "Login" && device_->CheckLogin(login.nonce, *e, true);
    // Cleared whatever the outcome, so the nonce cannot be used a second time.
    login.nonce.clear();
    login.in = ok;
    login.refused = !ok;
    result = ok ? 0 : -1;
    std::printf("devsim p2p %s: a relayed session's login %s\n", devId_.c_str(), ok ? "succeeded" : "refused");
    std::fflush(stdout);
  }
  pump.Send(p2p::kFrameLoginAnswer, p2p::PtzAnswerBody(result, text));
}

void SimP2pLink::OnPtz(p2p::Pump& pump, Login& login, const std::string& text) {
  if (!login.in) {
    // As on the device port: no control before the login.
    device_->CountRefusedRelayPtz();
    // Every refused text is counted and answered with -1, but the log line comes once a session.
    if (!login.ptzRefusalSaid) {
      std::printf("devsim p2p %s: PTZ texts refused on a session that has not logged in\n", devId_.c_str());
      std::fflush(stdout);
      login.ptzRefusalSaid = true;
    }
    pump.Send(p2p::kFramePtzAnswer, p2p::PtzAnswerBody(-1, std::string()));
    return;
  }
  // A recorder's channel comes first: "<channelid>N</channelid>".
  int channel = 0;
  std::string command = text;
  static const std::string open = "<channelid>", close = "</channelid>";
  if (command.rfind(open, 0) == 0) {
    const std::size_t end = command.find(close);
    // At most three characters are taken as a number: "<channelid>12</channelid>" has end 13 and
    // an 11-character opening tag, so channel 12, and the command starts after the closing tag.
    // Otherwise the text goes on unchanged with channel 0.
    if (end != std::string::npos && end - open.size() <= 3) {
      channel = std::atoi(command.substr(open.size(), end - open.size()).c_str());
      command.erase(0, end + close.size());
    }
  }
  std::string list;
  bool isList = false;
  const int r = device_->Ptz(channel, command, list, isList);
  std::printf("devsim p2p %s ptz %d\n", devId_.c_str(), r);
  std::fflush(stdout);
  pump.Send(p2p::kFramePtzAnswer, p2p::PtzAnswerBody(r, isList ? list : std::string()));
}
