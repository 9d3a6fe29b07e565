#include "components/vx/VxNode.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <functional>
#include <future>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "components/vx/VxDispatcher.h"
#include "components/vx/VxLog.h"
#include "components/vx/VxObjects.h"
#include "components/vx/VxProto.h"
#include "platform/WinMessages.h"

namespace vx {

namespace {

using Clock = std::chrono::steady_clock;
using namespace vxproto;

// A parent that reads nothing while we send: its queue is cut off here.
constexpr std::size_t kMaxOutQueue = 16 * 1024 * 1024;
// Connections that have not logged in yet, and login checks waiting for the
// application: a flood of logins is refused beyond these.
constexpr std::size_t kMaxPendingLogins = 32;
constexpr std::size_t kCheckQueue = 8;

int Ms(Clock::duration d) { return static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(d).count()); }

struct LoginWait {
  std::mutex m;
  std::condition_variable cv;
  bool done = false;
  VX_HANDLE handle = 0;
  void Complete(VX_HANDLE h) {
    {
      std::lock_guard<std::mutex> lock(m);
      if (done) return;
      done = true;
      handle = h;
    }
    cv.notify_all();
  }
};

struct Peer {
  enum State { kConnecting, kAwaitHello, kAwaitResult, kAwaitLogin, kChecking, kReady };
  int fd = -1;
  bool toChild = false;  // we logged in to it; otherwise a parent logged in to us
  State state = kAwaitLogin;
  long id = 0;           // login handle (toChild) or connection id
  std::string address;
  FrameReader reader;
  std::string out;
  std::size_t outPos = 0;
  std::uint32_t seqOut = 0;
  Clock::time_point lastRecv;
  Clock::time_point lastPing;
  Clock::time_point deadline;  // of the login, or of the flush before a close
  std::string nonce;
  std::string user;
  std::string digest;
  std::shared_ptr<LoginWait> wait;
  bool listPending = false;
  bool closeAfterFlush = false;
  bool dead = false;
};

}  // namespace

bool IsInnerAddress(const char* dotted) {
  in_addr a{};
  if (!dotted || inet_pton(AF_INET, dotted, &a) != 1) return false;
  const std::uint32_t v = ntohl(a.s_addr);
  return (v >> 24) == 10 || (v >> 24) == 127 || (v >> 20) == (172u << 4 | 1) || (v >> 16) == (192u << 8 | 168) ||
         (v >> 16) == (169u << 8 | 254);
}

struct Node::Impl {
  // Set and read from any thread.
  std::atomic<platform::HWND> hwnd{0};
  std::atomic<bool> running{false};

  // The I/O thread and its command queue.
  std::thread io;
  std::thread::id ioId;
  int wakeFd = -1;
  std::mutex cmdMutex;
  std::deque<std::function<void()>> cmds;
  bool stop = false;
  std::unique_ptr<Dispatcher> checks;

  // Owned by the I/O thread.
  Timings timings;
  std::atomic<int> loginMs{Timings{}.loginMs};
  std::vector<std::unique_ptr<Peer>> peers;
  int listenFd = -1;
  int servicePort = 0;
  int channelUsers = 0;
  int systemUsers = 0;
  long nextConn = 1;
  long nextHandle = 1;

  // ---- commands

  void Wake() {
    const std::uint64_t one = 1;
    [[maybe_unused]] ssize_t n = write(wakeFd, &one, sizeof one);
  }

  // Runs fn on the I/O thread; false when the thread is not running.
  bool Async(std::function<void()> fn) {
    {
      std::lock_guard<std::mutex> lock(cmdMutex);
      if (stop || !io.joinable()) return false;
      cmds.push_back(std::move(fn));
    }
    Wake();
    return true;
  }

  // Runs fn on the I/O thread and waits for it (the I/O thread never waits
  // for anyone, so this always ends).
  template <class R>
  R Sync(std::function<R()> fn, R fallback) {
    if (std::this_thread::get_id() == ioId) return fn();
    auto task = std::make_shared<std::packaged_task<R()>>(std::move(fn));
    std::future<R> f = task->get_future();
    if (!Async([task] { (*task)(); })) return fallback;
    try {
      return f.get();
    } catch (const std::future_error&) {
      return fallback;  // the library stopped before running it
    }
  }

  // ---- life

  int Init() {
    std::lock_guard<std::mutex> lock(cmdMutex);
    if (io.joinable()) return 1;
    wakeFd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (wakeFd < 0) return 0;
    stop = false;
    checks = std::make_unique<Dispatcher>(kCheckQueue);
    io = std::thread([this] { Loop(); });
    ioId = io.get_id();
    return 1;
  }

  void Release() {
    {
      std::lock_guard<std::mutex> lock(cmdMutex);
      if (!io.joinable()) return;
    }
    Sync<int>([this] {
      for (auto& p : peers) Close(*p, nullptr, false);
      CloseListener();
      return 0;
    }, 0);
    if (checks) checks->Stop();
    {
      std::lock_guard<std::mutex> lock(cmdMutex);
      stop = true;
    }
    Wake();
    io.join();
    ioId = {};
    checks.reset();
    peers.clear();
    cmds.clear();
    close(wakeFd);
    wakeFd = -1;
  }

  // ---- posting to the application

  void Post(UINT msg, void* object, LPARAM lParam, std::initializer_list<std::pair<void*, std::uint64_t>> owned) {
    VxMessage m(lParam);
    for (auto& [o, s] : owned) m.Own(o, s);
    PostMessage(hwnd.load(), msg, reinterpret_cast<WPARAM>(object), platform::Payload::Make(std::move(m)));
  }

  // ---- peers

  Peer* Find(bool toChild, long id) {
    for (auto& p : peers)
      if (!p->dead && p->toChild == toChild && p->id == id) return p.get();
    return nullptr;
  }

  std::size_t ReadyParents() const {
    std::size_t n = 0;
    for (auto& p : peers)
      if (!p->dead && !p->toChild && p->state == Peer::kReady) ++n;
    return n;
  }

  std::size_t PendingLogins() const {
    std::size_t n = 0;
    for (auto& p : peers)
      if (!p->dead && !p->toChild && p->state != Peer::kReady) ++n;
    return n;
  }

  void Send(Peer& p, std::uint8_t type, std::string_view body) {
    if (p.dead || p.fd < 0) return;
    if (p.out.size() - p.outPos + body.size() > kMaxOutQueue) {
      Close(p, "the peer reads nothing", true);
      return;
    }
    p.seqOut = NextSeq(p.seqOut);
    p.out += Encode(type, p.seqOut, body);
    Flush(p);
  }

  void Flush(Peer& p) {
    while (!p.dead && p.outPos < p.out.size()) {
      const ssize_t n = send(p.fd, p.out.data() + p.outPos, p.out.size() - p.outPos, MSG_NOSIGNAL);
      if (n > 0) {
        p.outPos += static_cast<std::size_t>(n);
        continue;
      }
      if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
      if (n < 0 && errno == EINTR) continue;
      Close(p, "send failed", true);
      return;
    }
    if (p.outPos == p.out.size()) {
      p.out.clear();
      p.outPos = 0;
      if (p.closeAfterFlush) Close(p, nullptr, false);
    }
  }

  // Ends a connection. A logged-in child lost (not logged out) is reported
  // once with WM_VX_SERVER_DISCONNECT.
  void Close(Peer& p, const char* reason, bool report) {
    if (p.dead) return;
    p.dead = true;
    if (p.fd >= 0) close(p.fd);
    p.fd = -1;
    if (reason)
      Log(kLogWarning, "vx: %s %s (%ld) closed: %s", p.toChild ? "child" : "parent", p.address.c_str(), p.id, reason);
    if (p.wait) {
      p.wait->Complete(0);
      p.wait.reset();
    }
    if (p.toChild && p.state == Peer::kReady && report) Post(WM_VX_SERVER_DISCONNECT, nullptr, p.id, {});
    std::fill(p.digest.begin(), p.digest.end(), '\0');
  }

  void Refuse(Peer& p, std::int32_t code) {
    Send(p, kLoginResult, MakeInt(code));
    p.closeAfterFlush = true;
    p.deadline = Clock::now() + std::chrono::seconds(2);
    if (!p.dead && p.outPos == p.out.size()) Close(p, nullptr, false);
  }

  // ---- the service

  void CloseListener() {
    if (listenFd >= 0) close(listenFd);
    listenFd = -1;
    servicePort = 0;
    running = false;
  }

  int StartService(const std::string& address, int port, int ch, int sys) {
    if (listenFd >= 0) return 0;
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
    listenFd = fd;
    servicePort = ntohs(sa.sin_port);
    channelUsers = ch;
    systemUsers = sys;
    running = true;
    Log(kLogInfo, "vx: serving parents on %s:%d (%d users, %d channel users)", address.c_str(), servicePort, sys, ch);
    return 1;
  }

  void StopService() {
    for (auto& p : peers)
      if (!p->toChild) Close(*p, nullptr, false);
    CloseListener();
  }

  void Accept() {
    for (;;) {
      sockaddr_in sa{};
      socklen_t len = sizeof sa;
      const int fd = accept4(listenFd, reinterpret_cast<sockaddr*>(&sa), &len, SOCK_NONBLOCK | SOCK_CLOEXEC);
      if (fd < 0) return;
      char text[INET_ADDRSTRLEN] = {};
      inet_ntop(AF_INET, &sa.sin_addr, text, sizeof text);
      if (PendingLogins() >= kMaxPendingLogins) {
        Log(kLogWarning, "vx: too many logins at once; %s refused", text);
        close(fd);
        continue;
      }
      const int yes = 1;
      setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof yes);
      auto p = std::make_unique<Peer>();
      p->fd = fd;
      p->toChild = false;
      p->state = Peer::kAwaitLogin;
      p->id = nextConn++;
      p->address = text;
      p->lastRecv = p->lastPing = Clock::now();
      p->deadline = Clock::now() + std::chrono::milliseconds(timings.loginMs);
      p->nonce = RandomNonce();
      Peer& ref = *p;
      peers.push_back(std::move(p));
      Send(ref, kHello, MakeHello(ref.nonce));
    }
  }

  void AskLoginCheck(Peer& p, const LoginBody& login) {
    VxLoginCheck check;
    CopyText(check.szUser, sizeof check.szUser, login.user.c_str());
    CopyText(check.szNonce, sizeof check.szNonce, p.nonce.c_str());
    CopyText(check.szProof, sizeof check.szProof, login.proof.c_str());
    const long conn = p.id;
    const platform::HWND wnd = hwnd.load();
    const bool queued = checks->Post(
        [this, check, conn, wnd] {
          const LRESULT answer = SendMessage(wnd, WM_VX_LOGIN_CHECK, 0, platform::Payload::Make(check));
          Async([this, conn, answer] { CheckDone(conn, answer != 0); });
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

  void CheckDone(long conn, bool accepted) {
    Peer* p = Find(false, conn);
    if (!p || p->state != Peer::kChecking) return;  // timed out or gone meanwhile
    if (!accepted) {
      Log(kLogWarning, "vx: login of user %s from %s refused", p->user.c_str(), p->address.c_str());
      Refuse(*p, kLoginRefused);
      return;
    }
    if (static_cast<int>(ReadyParents()) >= systemUsers) {
      Log(kLogWarning, "vx: login of %s refused: %d users already", p->address.c_str(), systemUsers);
      Refuse(*p, kLoginUserLimit);
      return;
    }
    p->state = Peer::kReady;
    Log(kLogInfo, "vx: parent %s logged in as %s (connection %ld)", p->address.c_str(), p->user.c_str(), p->id);
    Send(*p, kLoginResult, MakeInt(kLoginOk));
  }

  void OnParentFrame(Peer& p, const Frame& f) {
    switch (p.state) {
      case Peer::kAwaitLogin: {
        if (f.type != kLogin) break;
        auto login = ParseLogin(f.body);
        if (!login) {
          Close(p, "malformed login", false);
          return;
        }
        if (!running || static_cast<int>(ReadyParents()) >= systemUsers) {
          Refuse(p, kLoginUserLimit);
          return;
        }
        AskLoginCheck(p, *login);
        return;
      }
      case Peer::kChecking:
        break;
      case Peer::kReady:
        if (f.type == kDevListRequest) {
          // One request at a time: a parent repeating it cannot flood the window.
          if (!p.listPending) {
            p.listPending = true;
            Post(WM_VX_DEVLIST_REQUEST, nullptr, p.id, {});
          }
          return;
        }
        if (f.type == kHello || f.type == kLogin || f.type == kLoginResult) {
          Close(p, "login frame after the login", false);
          return;
        }
        if (f.type == kError || f.type == kDevList || f.type == kDevListChanged || f.type == kDevState ||
            f.type == kAlarm)
          return;  // frames of a child's role: not ours to take
        Send(p, kError, MakeInt(f.type));
        return;
      default:
        break;
    }
    Close(p, "frame before the login", false);
  }

  void OnChildFrame(Peer& p, const Frame& f) {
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
        if (p.wait) {
          p.wait->Complete(p.id);
          p.wait.reset();
        }
        return;
      }
      case Peer::kReady:
        OnReadyChildFrame(p, f);
        return;
      default:
        Close(p, "unexpected frame", false);
        return;
    }
  }

  void OnReadyChildFrame(Peer& p, const Frame& f) {
    switch (f.type) {
      case kDevList: {
        std::int32_t result = 0;
        std::vector<VSS_DEV_ITEM> items;
        if (!ParseDevList(f.body, result, items)) {
          Close(p, "malformed device list", true);
          return;
        }
        std::uint64_t s1 = 0, s2 = 0;
        auto* answer = NewObject<VX_DEVLIST_ANSWER>(s1);
        answer->nCount = result == 0 ? static_cast<std::int32_t>(items.size()) : 0;
        if (answer->nCount > 0) {
          answer->pItems = NewArray<VSS_DEV_ITEM>(items.size(), s2);
          std::memcpy(answer->pItems, items.data(), items.size() * sizeof(VSS_DEV_ITEM));
          Post(WM_VX_DEVLIST_RESPONSE, answer, p.id, {{answer, s1}, {answer->pItems, s2}});
        } else {
          Post(WM_VX_DEVLIST_RESPONSE, answer, p.id, {{answer, s1}});
        }
        return;
      }
      case kDevListChanged:
        Post(WM_VX_DEVLIST_CHANGED, nullptr, p.id, {});
        return;
      case kDevState: {
        auto n = ParseNotice(f.body);
        if (!n || n->nValue < 0 || n->nValue > 3) {
          Close(p, "malformed state report", true);
          return;
        }
        std::uint64_t s = 0;
        auto* obj = NewObject<VX_CHANNEL_NOTICE>(s);
        *obj = *n;
        Post(WM_VX_DEV_STATE, obj, n->nValue, {{obj, s}});
        return;
      }
      case kAlarm: {
        VX_CHANNEL_NOTICE n;
        DEV_ALARM_INFO a;
        if (!ParseAlarm(f.body, n, a)) {
          Close(p, "malformed alarm", true);
          return;
        }
        std::uint64_t s1 = 0, s2 = 0;
        auto* key = NewObject<VX_CHANNEL_NOTICE>(s1);
        *key = n;
        auto* alarm = NewObject<DEV_ALARM_INFO>(s2);
        *alarm = a;
        Post(WM_VX_ALARM, key, reinterpret_cast<LPARAM>(alarm), {{key, s1}, {alarm, s2}});
        return;
      }
      case kError:
        Log(kLogWarning, "vx: child %s did not take a request", p.address.c_str());
        return;
      case kHello:
      case kLogin:
      case kLoginResult:
        Close(p, "login frame after the login", true);
        return;
      case kDevListRequest:
        return;  // a parent's request: we are its parent, not its child
      default:
        Send(p, kError, MakeInt(f.type));
        return;
    }
  }

  void OnFrame(Peer& p, const Frame& f) {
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

  void Read(Peer& p) {
    char buf[64 * 1024];
    for (;;) {
      const ssize_t n = recv(p.fd, buf, sizeof buf, 0);
      if (n > 0) {
        p.lastRecv = Clock::now();
        p.reader.Feed(buf, static_cast<std::size_t>(n));
        Frame f;
        for (;;) {
          const auto r = p.reader.Next(f);
          if (r == FrameReader::Result::kError) {
            Close(p, p.reader.Error().c_str(), true);
            return;
          }
          if (r == FrameReader::Result::kNeedMore) break;
          OnFrame(p, f);
          if (p.dead) return;
        }
        if (static_cast<std::size_t>(n) < sizeof buf) return;
        continue;
      }
      if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
      if (n < 0 && errno == EINTR) continue;
      Close(p, "connection closed by the peer", true);
      return;
    }
  }

  void Connected(Peer& p) {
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

  void Timers() {
    const auto now = Clock::now();
    for (auto& up : peers) {
      Peer& p = *up;
      if (p.dead) continue;
      if (p.closeAfterFlush || p.state != Peer::kReady) {
        if (now >= p.deadline) Close(p, p.closeAfterFlush ? nullptr : "login timed out", false);
        continue;
      }
      const int idle = Ms(now - p.lastRecv);
      if (idle >= timings.deadMs) {
        Close(p, "keep-alive lost", true);
        continue;
      }
      if (idle >= timings.pingMs && Ms(now - p.lastPing) >= timings.pingMs) {
        p.lastPing = now;
        Send(p, kPing, {});
      }
    }
  }

  void RunCommands() {
    std::deque<std::function<void()>> todo;
    {
      std::lock_guard<std::mutex> lock(cmdMutex);
      todo.swap(cmds);
    }
    for (auto& c : todo) c();
  }

  void Loop() {
    std::vector<pollfd> fds;
    std::vector<Peer*> order;
    for (;;) {
      {
        std::lock_guard<std::mutex> lock(cmdMutex);
        if (stop) break;
      }
      fds.clear();
      order.clear();
      fds.push_back({wakeFd, POLLIN, 0});
      if (listenFd >= 0) fds.push_back({listenFd, POLLIN, 0});
      for (auto& p : peers) {
        short ev = POLLIN;
        if (p->state == Peer::kConnecting || p->outPos < p->out.size()) ev |= POLLOUT;
        fds.push_back({p->fd, ev, 0});
        order.push_back(p.get());
      }
      // Deadlines are kept to a tenth of the keep-alive interval: an idle node
      // wakes once a second.
      const int tick = std::max(20, std::min(1000, timings.pingMs / 10));
      poll(fds.data(), fds.size(), tick);
      if (fds[0].revents & POLLIN) {
        std::uint64_t v;
        [[maybe_unused]] ssize_t n = read(wakeFd, &v, sizeof v);
      }
      std::size_t i = 1;
      if (fds.size() > i && listenFd >= 0 && fds[i].fd == listenFd) {
        if (fds[i].revents & POLLIN) Accept();
        ++i;
      }
      for (Peer* p : order) {
        const short re = fds[i++].revents;
        if (p->dead || re == 0) continue;
        if (p->state == Peer::kConnecting) {
          if (re & (POLLOUT | POLLERR | POLLHUP)) Connected(*p);
          continue;
        }
        if (re & (POLLIN | POLLERR | POLLHUP)) Read(*p);
        if (!p->dead && (re & POLLOUT)) Flush(*p);
      }
      RunCommands();
      Timers();
      std::erase_if(peers, [](const std::unique_ptr<Peer>& p) { return p->dead; });
    }
    // What was asked before the stop still runs, so no caller waits forever.
    RunCommands();
    for (auto& p : peers) Close(*p, nullptr, false);
    peers.clear();
  }

  // ---- logins to children

  std::shared_ptr<LoginWait> StartLogin(const std::string& address, int port, const std::string& user,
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
    const int yes = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof yes);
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
    p->id = handle = nextHandle++;
    p->address = address;
    p->user = user;
    p->digest = digest;
    p->wait = wait;
    p->lastRecv = p->lastPing = Clock::now();
    p->deadline = Clock::now() + std::chrono::milliseconds(timings.loginMs);
    peers.push_back(std::move(p));
    return wait;
  }
};

Node::Node() : impl_(std::make_unique<Impl>()) {}

Node::~Node() { Release(); }

int Node::Init() { return impl_->Init(); }

void Node::Release() { impl_->Release(); }

void Node::SetMsgWnd(platform::HWND hwnd) { impl_->hwnd = hwnd; }

void Node::SetTimings(const Timings& t) {
  impl_->loginMs = t.loginMs;
  // Applied on the I/O thread before returning: a connection accepted in the
  // same round as a queued change would otherwise get the old deadlines.
  if (!impl_->Sync<int>([this, t] {
        impl_->timings = t;
        return 1;
      }, 0))
    impl_->timings = t;
}

int Node::StartVX(const char* localAddress, int port, int channelUsers, int systemUsers) {
  const std::string address = localAddress ? localAddress : "";
  return impl_->Sync<int>([=, this] { return impl_->StartService(address, port, channelUsers, systemUsers); }, 0);
}

void Node::StopVX() {
  impl_->Sync<int>([this] {
    impl_->StopService();
    return 0;
  }, 0);
}

int Node::ModifyChannelCount(int channelUsers, int systemUsers) {
  if (channelUsers < 0 || systemUsers < 0) return 0;
  return impl_->Sync<int>([=, this] {
    if (impl_->listenFd < 0) return 0;
    // Parents over a lowered limit stay; new ones are refused until below it.
    impl_->channelUsers = channelUsers;
    impl_->systemUsers = systemUsers;
    return 1;
  }, 0);
}

int Node::ServicePort() const {
  return impl_->Sync<int>([this] { return impl_->servicePort; }, 0);
}

int Node::ParentCount() const {
  return impl_->Sync<int>([this] { return static_cast<int>(impl_->ReadyParents()); }, 0);
}

void Node::RspDeviceList(int result, int conn, const VSS_DEV_ITEM* items, int count) {
  std::string body;
  if (count < 0 || static_cast<std::size_t>(count) > vxproto::kMaxListItems || (count > 0 && !items)) {
    Log(kLogWarning, "vx: a device list of %d items cannot be sent", count);
    body = vxproto::MakeDevList(1, nullptr, 0);
  } else {
    body = vxproto::MakeDevList(result, items, static_cast<std::size_t>(count));
  }
  impl_->Async([this, conn, body = std::move(body)] {
    if (Peer* p = impl_->Find(false, conn); p && p->state == Peer::kReady) {
      p->listPending = false;
      impl_->Send(*p, vxproto::kDevList, body);
    }
  });
}

void Node::NotifyUpdateDeviceList() {
  impl_->Async([this] {
    for (auto& p : impl_->peers)
      if (!p->dead && !p->toChild && p->state == Peer::kReady) impl_->Send(*p, vxproto::kDevListChanged, {});
  });
}

void Node::ReportDeviceState(const char* key, int ch, int state) {
  if (state < 0 || state > 3) return;
  std::string body = vxproto::MakeNotice(key, 0, ch, state);
  impl_->Async([this, body = std::move(body)] {
    for (auto& p : impl_->peers)
      if (!p->dead && !p->toChild && p->state == Peer::kReady) impl_->Send(*p, vxproto::kDevState, body);
  });
}

void Node::ReportAlarmInfo(const char* key, int ch, const DEV_ALARM_INFO* alarm) {
  if (!alarm) return;
  std::string body = vxproto::MakeAlarm(key, ch, *alarm);
  impl_->Async([this, body = std::move(body)] {
    for (auto& p : impl_->peers)
      if (!p->dead && !p->toChild && p->state == Peer::kReady) impl_->Send(*p, vxproto::kAlarm, body);
  });
}

VX_HANDLE Node::Login(const char* address, int port, const char* user, const char* digest) {
  if (!address || !user || !digest) return 0;
  const std::string a = address, u = user, d = digest;
  long handle = 0;
  auto wait = impl_->Sync<std::shared_ptr<LoginWait>>(
      [&, this] { return impl_->StartLogin(a, port, u, d, handle); }, nullptr);
  if (!wait) return 0;
  std::unique_lock<std::mutex> lock(wait->m);
  // The I/O thread ends the login by its deadline; the margin only guards
  // against a stopped library.
  const int bound = impl_->loginMs.load() + 5000;
  if (!wait->cv.wait_for(lock, std::chrono::milliseconds(bound), [&] { return wait->done; })) {
    lock.unlock();
    LoginOut(handle);
    return 0;
  }
  return wait->handle;
}

void Node::LoginOut(VX_HANDLE h) {
  impl_->Sync<int>([this, h] {
    if (Peer* p = impl_->Find(true, h)) impl_->Close(*p, nullptr, false);
    return 0;
  }, 0);
}

int Node::InviteDeviceList(VX_HANDLE h) {
  return impl_->Sync<int>([this, h] {
    Peer* p = impl_->Find(true, h);
    if (!p || p->state != Peer::kReady) return 0;
    impl_->Send(*p, vxproto::kDevListRequest, {});
    return p->dead ? 0 : 1;
  }, 0);
}

int Node::IsInnerIp(VX_HANDLE h) {
  return impl_->Sync<int>([this, h] {
    Peer* p = impl_->Find(true, h);
    return p && IsInnerAddress(p->address.c_str()) ? 1 : 0;
  }, 0);
}

Node& DefaultNode() {
  static Node* node = new Node;  // released by VX_Release, never destroyed at exit
  return *node;
}

}  // namespace vx
