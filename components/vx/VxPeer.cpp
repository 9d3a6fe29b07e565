#include "components/vx/VxPeer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "components/vx/VxLog.h"
#include "components/vx/VxMessages.h"

namespace vx {

namespace {

using namespace vxproto;

// A parent that reads nothing while we send: its queue is cut off here.
constexpr std::size_t kMaxOutQueue = 16 * 1024 * 1024;
// Connections that have not logged in yet (in all, and from one address),
// and login checks waiting for the application: a flood of logins is
// refused beyond these.
constexpr std::size_t kMaxPendingLogins = 32;
constexpr std::size_t kMaxPendingPerAddress = 4;
constexpr std::size_t kCheckQueue = 8;
// Bodies a peer may send before its login ends (a login is 128 bytes), and
// a logged-in parent at all (its largest request is a few hundred bytes).
constexpr std::uint32_t kLoginMaxBody = 1024;
constexpr std::uint32_t kParentMaxBody = 64 * 1024;
// File data (replays, downloads) waits in its own queue and enters the
// connection's byte queue only while fewer than kFileLow bytes are unsent
// there, so live frames, answers and reports go ahead of it.
constexpr std::size_t kFileLow = 16 * 1024;
// Unsent bytes the kernel keeps for a connection while file data waits:
// what a live frame may find ahead of it beyond our own queue. Without file
// data the kernel's own bound holds (a device list goes out in one go).
constexpr int kNotSentLowat = 16 * 1024;
constexpr unsigned kNotSentAny = 0xFFFFFFFFu;
// Sent bytes are cut from the front of the byte queue past this.
constexpr std::size_t kCompactAt = 1024 * 1024;

int Ms(Clock::duration d) { return static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(d).count()); }

void TuneSocket(int fd) {
  const int yes = 1;
  setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof yes);
}

// While file data waits the kernel holds few unsent bytes, so what is
// queued here can still be put in order (live frames before file data).
void LowWater(Peer& p, bool on) {
  if (p.lowWater == on || p.fd < 0) return;
  p.lowWater = on;
  if (on)
    setsockopt(p.fd, IPPROTO_TCP, TCP_NOTSENT_LOWAT, &kNotSentLowat, sizeof kNotSentLowat);
  else
    setsockopt(p.fd, IPPROTO_TCP, TCP_NOTSENT_LOWAT, &kNotSentAny, sizeof kNotSentAny);
}

}  // namespace

// ---- life

void Peers::Start() { checks_ = std::make_unique<Dispatcher>(kCheckQueue); }

void Peers::CloseAll() {
  for (auto& p : peers_) Close(*p, nullptr, false);
  CloseListener();
}

void Peers::StopChecks() {
  if (checks_) checks_->Stop();
}

void Peers::Clear() {
  checks_.reset();
  peers_.clear();
}

// ---- peers

Peer* Peers::Find(bool toChild, long id) {
  for (auto& p : peers_)
    if (!p->dead && p->toChild == toChild && p->id == id) return p.get();
  return nullptr;
}

std::size_t Peers::ReadyParents() const {
  std::size_t n = 0;
  for (auto& p : peers_)
    if (!p->dead && !p->toChild && p->state == Peer::kReady) ++n;
  return n;
}

bool Peers::NeedRound() const {
  for (auto& p : peers_)
    if (p->dead || p->outPos < p->out.size() || FileReady(*p)) return true;
  return false;
}

bool Peers::Sendable(const Peer& p, const Pacer::Key& session, const FileFrame& next) {
  if (!IsFileData(next.type)) return true;
  const auto c = p.credits.find(session);
  return c == p.credits.end() || c->second.sent < c->second.allowed;
}

// A file frame may enter the connection now: the next of a session that is
// not waiting for its parent's credit.
bool Peers::FileReady(const Peer& p) {
  for (const auto& [session, frames] : p.files)
    if (Sendable(p, session, frames.front())) return true;
  return false;
}

// Connections of parents not logged in yet, from one address or (empty) all.
std::size_t Peers::PendingLogins(const std::string& address) const {
  std::size_t n = 0;
  for (auto& p : peers_)
    if (!p->dead && !p->toChild && p->state != Peer::kReady && (address.empty() || p->address == address)) ++n;
  return n;
}

// ---- writing

void Peers::Send(Peer& p, std::uint8_t type, std::string_view body) {
  if (p.dead || p.fd < 0) return;
  if (p.Unsent() + body.size() > kMaxOutQueue) {
    Close(p, "the peer reads nothing", true);
    return;
  }
  Append(p, type, body);
  Flush(p);
}

// Frames take their sequence number when they enter the byte queue.
void Peers::Append(Peer& p, std::uint8_t type, std::string_view body) {
  if (p.outPos == p.out.size()) p.lastSent = Clock::now();  // the stall clock starts with waiting bytes
  p.seqOut = NextSeq(p.seqOut);
  AppendEncoded(p.out, type, p.seqOut, body);
}

void Peers::SendFile(Peer& p, FileFrame f) {
  if (p.dead || p.fd < 0) {
    if (f.paced) pacer_.Release(f.session, f.paced);
    return;
  }
  p.fileBytes += f.body.size();
  std::deque<FileFrame>& frames = p.files[f.session];
  frames.push_back(std::move(f));
  LowWater(p, true);
  Flush(p);
}

// File frames enter the byte queue while little of it is unsent, one of
// each session in turn, each session's in order; a session whose parent
// granted credit waits (with its later frames) while its data sent reached
// the allowance. The work is by session, not by frame, however much waits.
void Peers::FillFromFiles(Peer& p) {
  bool moved = true;
  while (moved && p.Unsent() < kFileLow) {
    moved = false;
    auto it = p.files.upper_bound(p.fileTurn);
    for (std::size_t n = p.files.size(); n > 0 && !p.files.empty() && p.Unsent() < kFileLow; --n) {
      if (it == p.files.end()) it = p.files.begin();
      const Pacer::Key session = it->first;
      std::deque<FileFrame>& frames = it->second;
      const bool data = IsFileData(frames.front().type);
      const auto credit = p.credits.find(session);
      if (!Sendable(p, session, frames.front())) {
        ++it;
        continue;
      }
      FileFrame f = std::move(frames.front());
      frames.pop_front();
      it = frames.empty() ? p.files.erase(it) : std::next(it);
      p.fileTurn = session;
      moved = true;
      Append(p, f.type, f.body);
      p.fileBytes -= f.body.size();
      if (f.paced) pacer_.Release(f.session, f.paced);
      if (!data) {
        p.credits.erase(session);  // the session's end
      } else {
        if (credit != p.credits.end()) {
          credit->second.sent += static_cast<std::int64_t>(f.body.size());
          credit->second.waitSince = {};
          credit->second.told = false;
        }
        host_.FileSent(f);
      }
    }
  }
  if (p.files.empty() && !host_.FileSessions(p.id)) LowWater(p, false);
}

// A session's dropped frames are released to its worker at once: one
// wake-up of the waiting workers for the session, not one for each frame.
void Peers::PurgeFiles(Peer& p, const Pacer::Key& session) {
  if (auto it = p.files.find(session); it != p.files.end()) {
    std::size_t paced = 0;
    for (const FileFrame& f : it->second) {
      p.fileBytes -= f.body.size();
      paced += f.paced;
    }
    p.files.erase(it);
    if (paced) pacer_.Release(session, paced);
  }
  p.credits.erase(session);
}

void Peers::Grant(Peer& p, const Pacer::Key& session, std::int64_t allowance) {
  Credit& c = p.credits[session];
  c.allowed = std::max(c.allowed, allowance);
  Flush(p);
}

void Peers::DropFiles(Peer& p) {
  for (const auto& [session, frames] : p.files) {
    std::size_t paced = 0;
    for (const FileFrame& f : frames) paced += f.paced;
    if (paced) pacer_.Release(session, paced);
  }
  p.files.clear();
  p.fileBytes = 0;
  p.credits.clear();
}

void Peers::Flush(Peer& p) {
  while (!p.dead) {
    FillFromFiles(p);
    if (p.outPos >= p.out.size()) break;
    const ssize_t n = send(p.fd, p.out.data() + p.outPos, p.out.size() - p.outPos, MSG_NOSIGNAL);
    if (n > 0) {
      p.outPos += static_cast<std::size_t>(n);
      p.lastSent = Clock::now();
      continue;
    }
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
    if (n < 0 && errno == EINTR) continue;
    Close(p, "send failed", true);
    return;
  }
  if (p.dead) return;
  if (p.outPos == p.out.size()) {
    p.out.clear();
    p.outPos = 0;
    if (p.closeAfterFlush) Close(p, nullptr, false);
  } else if (p.outPos > kCompactAt) {
    p.out.erase(0, p.outPos);
    p.outPos = 0;
  }
}

// A logged-in child lost (not logged out) is reported once (report).
void Peers::Close(Peer& p, const char* reason, bool report) {
  if (p.dead) return;
  p.dead = true;
  if (p.fd >= 0) close(p.fd);
  p.fd = -1;
  DropFiles(p);
  if (reason)
    Log(kLogWarning, "vx: %s %s (%ld) closed: %s", p.toChild ? "child" : "parent", p.address.c_str(), p.id, reason);
  if (p.wait) {
    p.wait->Complete(0);
    p.wait.reset();
  }
  if (p.state == Peer::kReady) host_.OnGone(p, report);
  std::fill(p.digest.begin(), p.digest.end(), '\0');
}

void Peers::Refuse(Peer& p, std::int32_t code) {
  Send(p, kLoginResult, MakeInt(code));
  p.closeAfterFlush = true;
  p.deadline = Clock::now() + std::chrono::seconds(2);
  if (!p.dead && p.outPos == p.out.size()) Close(p, nullptr, false);
}

// ---- the service

void Peers::CloseListener() {
  if (listenFd_ >= 0) close(listenFd_);
  listenFd_ = -1;
  servicePort_ = 0;
}

int Peers::StartService(const std::string& address, int port, int systemUsers) {
  if (listenFd_ >= 0) return 0;
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_port = htons(static_cast<std::uint16_t>(port));
  if (address.empty()) {
    sa.sin_addr.s_addr = htonl(INADDR_ANY);
  } else if (inet_pton(AF_INET, address.c_str(), &sa.sin_addr) != 1) {
    Log(kLogWarning, "vx: the service address %s is not a dotted IPv4 address", address.c_str());
    return 0;
  }
  if (port < 0 || port > 65535) return 0;
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) return 0;
  const int yes = 1;
  setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  if (bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0 || listen(fd, 64) != 0) {
    Log(kLogWarning, "vx: cannot serve on %s:%d: %s", address.c_str(), port, std::strerror(errno));
    close(fd);
    return 0;
  }
  socklen_t len = sizeof sa;
  getsockname(fd, reinterpret_cast<sockaddr*>(&sa), &len);
  listenFd_ = fd;
  servicePort_ = ntohs(sa.sin_port);
  systemUsers_ = systemUsers;
  return 1;
}

void Peers::StopService() {
  for (auto& p : peers_)
    if (!p->toChild) Close(*p, nullptr, false);
  CloseListener();
}

void Peers::Accept() {
  for (;;) {
    sockaddr_in sa{};
    socklen_t len = sizeof sa;
    const int fd = accept4(listenFd_, reinterpret_cast<sockaddr*>(&sa), &len, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (fd < 0) return;
    char text[INET_ADDRSTRLEN] = {};
    inet_ntop(AF_INET, &sa.sin_addr, text, sizeof text);
    if (PendingLogins() >= kMaxPendingLogins || PendingLogins(text) >= kMaxPendingPerAddress) {
      Log(kLogWarning, "vx: too many logins at once; %s refused", text);
      close(fd);
      continue;
    }
    std::optional<std::string> nonce = RandomNonce();
    if (!nonce) {
      // A fixed nonce could be answered by a replayed proof: no login is offered.
      Log(kLogError, "vx: no random source for a login nonce; %s refused", text);
      close(fd);
      continue;
    }
    TuneSocket(fd);
    auto p = std::make_unique<Peer>();
    p->fd = fd;
    p->toChild = false;
    p->state = Peer::kAwaitLogin;
    p->id = nextConn_++;
    p->address = text;
    p->lastRecv = p->lastPing = Clock::now();
    p->deadline = Clock::now() + std::chrono::milliseconds(timings.loginMs);
    p->nonce = std::move(*nonce);
    p->reader.SetMaxBody(kLoginMaxBody);
    Peer& ref = *p;
    peers_.push_back(std::move(p));
    Send(ref, kHello, MakeHello(ref.nonce));
  }
}

// ---- logins

void Peers::AskLoginCheck(Peer& p, const LoginBody& login) {
  VxLoginCheck check;
  CopyText(check.szUser, sizeof check.szUser, login.user.c_str());
  CopyText(check.szNonce, sizeof check.szNonce, p.nonce.c_str());
  CopyText(check.szProof, sizeof check.szProof, login.proof.c_str());
  const long conn = p.id;
  const bool queued = checks_->Post(
      [this, conn, run = host_.LoginCheck(check)] {
        const bool accepted = run();
        loop_.Async([this, conn, accepted] { CheckDone(conn, accepted); });
      },
      false);
  if (!queued) {
    Log(kLogWarning, "vx: login of %s refused: too many checks waiting", p.address.c_str());
    Refuse(p, kLoginBusy);
    return;
  }
  p.user = login.user;
  p.state = Peer::kChecking;
}

void Peers::CheckDone(long conn, bool accepted) {
  Peer* p = Find(false, conn);
  if (!p || p->state != Peer::kChecking) return;  // timed out or gone meanwhile
  if (!accepted) {
    Log(kLogWarning, "vx: login of user %s from %s refused", p->user.c_str(), p->address.c_str());
    Refuse(*p, kLoginRefused);
    return;
  }
  if (static_cast<int>(ReadyParents()) >= systemUsers_) {
    Log(kLogWarning, "vx: login of %s refused: %d users already", p->address.c_str(), systemUsers_);
    Refuse(*p, kLoginUserLimit);
    return;
  }
  p->state = Peer::kReady;
  p->reader.SetMaxBody(kParentMaxBody);
  Log(kLogInfo, "vx: parent %s logged in as %s (connection %ld)", p->address.c_str(), p->user.c_str(), p->id);
  Send(*p, kLoginResult, MakeInt(kLoginOk));
}

std::shared_ptr<LoginWait> Peers::StartLogin(const std::string& address, int port, const std::string& user,
                                             const std::string& digest, long& handle) {
  auto wait = std::make_shared<LoginWait>();
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_port = htons(static_cast<std::uint16_t>(port));
  if (port <= 0 || port > 65535 || inet_pton(AF_INET, address.c_str(), &sa.sin_addr) != 1) {
    wait->Complete(0);
    return wait;
  }
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    wait->Complete(0);
    return wait;
  }
  TuneSocket(fd);
  const int rc = connect(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa);
  if (rc != 0 && errno != EINPROGRESS) {
    close(fd);
    wait->Complete(0);
    return wait;
  }
  auto p = std::make_unique<Peer>();
  p->fd = fd;
  p->toChild = true;
  p->state = rc == 0 ? Peer::kAwaitHello : Peer::kConnecting;
  p->id = handle = nextHandle_++;
  p->address = address;
  p->user = user;
  p->digest = digest;
  p->reader.SetMaxBody(kLoginMaxBody);
  p->wait = wait;
  p->lastRecv = p->lastPing = Clock::now();
  p->deadline = Clock::now() + std::chrono::milliseconds(timings.loginMs);
  peers_.push_back(std::move(p));
  return wait;
}

// ---- reading

void Peers::OnParentFrame(Peer& p, const Frame& f) {
  switch (p.state) {
    case Peer::kAwaitLogin: {
      if (f.type != kLogin) break;
      auto login = ParseLogin(f.body);
      if (!login) {
        Close(p, "malformed login", false);
        return;
      }
      if (listenFd_ < 0 || static_cast<int>(ReadyParents()) >= systemUsers_) {
        Refuse(p, kLoginUserLimit);
        return;
      }
      AskLoginCheck(p, *login);
      return;
    }
    case Peer::kChecking:
      break;
    case Peer::kReady:
      if (const char* reason = host_.OnFrame(p, f)) Close(p, reason, false);
      return;
    default:
      break;
  }
  Close(p, "frame before the login", false);
}

void Peers::OnChildFrame(Peer& p, const Frame& f) {
  switch (p.state) {
    case Peer::kAwaitHello: {
      auto nonce = f.type == kHello ? ParseHello(f.body) : std::nullopt;
      if (!nonce) {
        Close(p, "no challenge", false);
        return;
      }
      Send(p, kLogin, MakeLogin(p.user, LoginProof(p.digest, *nonce)));
      std::fill(p.digest.begin(), p.digest.end(), '\0');
      p.state = Peer::kAwaitResult;
      return;
    }
    case Peer::kAwaitResult: {
      auto r = f.type == kLoginResult ? ParseInt(f.body) : std::nullopt;
      if (!r || *r != kLoginOk) {
        Log(kLogWarning, "vx: login to %s refused (%d)", p.address.c_str(), r ? *r : -1);
        Close(p, nullptr, false);
        return;
      }
      p.state = Peer::kReady;
      p.reader.SetMaxBody(kMaxBody);
      if (p.wait) {
        p.wait->Complete(p.id);
        p.wait.reset();
      }
      return;
    }
    case Peer::kReady:
      if (const char* reason = host_.OnFrame(p, f)) Close(p, reason, true);
      return;
    default:
      Close(p, "unexpected frame", false);
      return;
  }
}

void Peers::OnFrame(Peer& p, const Frame& f) {
  if (p.closeAfterFlush) return;  // refused: only its answer still goes out
  if (f.type == kPing) {
    Send(p, kPong, {});
    return;
  }
  if (f.type == kPong) return;
  if (p.toChild)
    OnChildFrame(p, f);
  else
    OnParentFrame(p, f);
}

void Peers::Read(Peer& p) {
  char buf[64 * 1024];
  for (;;) {
    const ssize_t n = recv(p.fd, buf, sizeof buf, 0);
    if (n > 0) {
      // A child's large frames keep it alive byte by byte; a parent's are
      // all small, so only whole frames count: one that trickles bytes
      // is lost by the keep-alive time all the same.
      if (p.toChild) p.lastRecv = Clock::now();
      p.reader.Feed(buf, static_cast<std::size_t>(n));
      Frame f;
      for (;;) {
        const auto r = p.reader.Next(f);
        if (r == FrameReader::Result::kError) {
          Close(p, p.reader.Error().c_str(), true);
          return;
        }
        if (r == FrameReader::Result::kNeedMore) break;
        p.lastRecv = Clock::now();
        OnFrame(p, f);
        if (p.dead) return;
      }
      if (static_cast<std::size_t>(n) < sizeof buf || (p.toChild && host_.ReadPaused(p))) return;
      continue;
    }
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
    if (n < 0 && errno == EINTR) continue;
    Close(p, "connection closed by the peer", true);
    return;
  }
}

void Peers::Connected(Peer& p) {
  int err = 0;
  socklen_t len = sizeof err;
  getsockopt(p.fd, SOL_SOCKET, SO_ERROR, &err, &len);
  if (err != 0) {
    Log(kLogWarning, "vx: cannot reach %s: %s", p.address.c_str(), std::strerror(err));
    Close(p, nullptr, false);
    return;
  }
  p.state = Peer::kAwaitHello;
  p.lastRecv = Clock::now();
}

// ---- the loop's rounds

int Peers::Prepare(std::vector<pollfd>& fds) {
  order_.clear();
  bool paused = false;
  if (listenFd_ >= 0) fds.push_back({listenFd_, POLLIN, 0});
  for (auto& p : peers_) {
    short ev = POLLIN;
    // (File data waiting for its parent's credit waits for the credit, not
    // for room in the socket.)
    if (p->state == Peer::kConnecting || p->outPos < p->out.size() || FileReady(*p)) ev |= POLLOUT;
    // A child's frames wait in the socket while this node's application
    // still has its fill of data it may not lose or of state reports.
    if (p->toChild && p->state == Peer::kReady && host_.ReadPaused(*p)) {
      ev &= ~POLLIN;
      paused = true;
    }
    fds.push_back({p->fd, ev, 0});
    order_.push_back(p.get());
  }
  // Deadlines are kept to a tenth of the keep-alive interval: an idle node
  // wakes once a second; a paused reader looks again soon.
  return paused ? 10 : std::max(20, std::min(1000, timings.pingMs / 10));
}

void Peers::Dispatch(const std::vector<pollfd>& fds) {
  std::size_t i = 1;
  if (fds.size() > i && listenFd_ >= 0 && fds[i].fd == listenFd_) {
    if (fds[i].revents & POLLIN) Accept();
    ++i;
  }
  for (Peer* p : order_) {
    const short re = fds[i++].revents;
    if (p->dead || re == 0) continue;
    if (p->state == Peer::kConnecting) {
      if (re & (POLLOUT | POLLERR | POLLHUP)) Connected(*p);
      continue;
    }
    if (re & (POLLIN | POLLERR | POLLHUP)) Read(*p);
    if (!p->dead && (re & POLLOUT)) Flush(*p);
  }
}

void Peers::Tick() {
  const auto now = Clock::now();
  for (auto& up : peers_) {
    Peer& p = *up;
    if (p.dead) continue;
    if (p.closeAfterFlush || p.state != Peer::kReady) {
      if (now >= p.deadline) Close(p, p.closeAfterFlush ? nullptr : "login timed out", false);
      continue;
    }
    if (p.outPos < p.out.size() && Ms(now - p.lastSent) >= timings.deadMs) {
      Close(p, "the peer reads nothing", true);
      continue;
    }
    // A child this node does not read for now is not silent for all it knows.
    if (p.toChild && host_.ReadPaused(p)) p.lastRecv = now;
    const int idle = Ms(now - p.lastRecv);
    if (idle >= timings.deadMs) {
      Close(p, "keep-alive lost", true);
      continue;
    }
    if (idle >= timings.pingMs && Ms(now - p.lastPing) >= timings.pingMs) {
      p.lastPing = now;
      Send(p, kPing, {});
    }
    if (!p.toChild) LogCreditWaits(p, now);
  }
  std::erase_if(peers_, [](const std::unique_ptr<Peer>& p) { return p->dead; });
  host_.OnTick(now);
}

// A session whose data has waited long for its parent's credit is told
// once for each such wait: a parent that counts its credit wrong stalls its
// transfer with no other trace.
void Peers::LogCreditWaits(Peer& p, Clock::time_point now) {
  for (auto& [session, frames] : p.files) {
    if (Sendable(p, session, frames.front())) continue;
    Credit& c = p.credits[session];  // a session data waits behind has one
    if (c.waitSince == Clock::time_point{}) c.waitSince = now;
    if (c.told || Ms(now - c.waitSince) < timings.creditWaitMs) continue;
    c.told = true;
    const std::uint8_t type = frames.front().type;
    Log(kLogWarning,
        "vx: the %s of request %d for parent %s (%ld) has waited %d s for the parent's credit (%lld bytes sent)",
        type == kReplayData ? "replay" : type == kDateReplayData ? "replay by day" : "download", session.requestId,
        p.address.c_str(), p.id, Ms(now - c.waitSince) / 1000, static_cast<long long>(c.sent));
  }
}

void Peers::Finish() {
  for (auto& p : peers_) Close(*p, nullptr, false);
  peers_.clear();
}

}  // namespace vx
