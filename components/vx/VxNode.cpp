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
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "components/blocks/FixedText.h"
#include "components/vx/VxDispatcher.h"
#include "components/vx/VxGate.h"
#include "components/vx/VxLog.h"
#include "components/vx/VxObjects.h"
#include "components/vx/VxPacer.h"
#include "components/vx/VxProto.h"
#include "components/vx/VxProtoMedia.h"
#include "platform/WinMessages.h"

namespace vx {

namespace {

using Clock = std::chrono::steady_clock;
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
// there, so live frames, answers and reports go ahead of it. Each session
// the application serves may have kSessionBudget bytes waiting; a worker
// reporting more waits for the parent to read. Data a middle node passes on
// for a child waits up to kMaxForwardBacklog per parent; a parent further
// behind loses that session, not its connection.
constexpr std::size_t kFileLow = 16 * 1024;
constexpr std::size_t kSessionBudget = 512 * 1024;
constexpr std::size_t kMaxForwardBacklog = 16 * 1024 * 1024;
// Unsent bytes the kernel keeps for a connection while file data waits:
// what a live frame may find ahead of it beyond our own queue. Without file
// data the kernel's own bound holds (a device list goes out in one go).
constexpr int kNotSentLowat = 16 * 1024;
constexpr unsigned kNotSentAny = 0xFFFFFFFFu;
// Sent bytes are cut from the front of the byte queue past this.
constexpr std::size_t kCompactAt = 1024 * 1024;
// Frames waiting for the application's data callbacks; the oldest live frame
// goes first when full.
constexpr std::size_t kMediaQueue = 1024;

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

// A frame of a file session waiting behind the connection's other frames.
struct FileFrame {
  std::uint8_t type = 0;
  std::string body;
  Pacer::Key session;     // conn, kind, request id (as the parent knows it)
  std::size_t paced = 0;  // bytes the pacer counts for it (0: not paced)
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
  std::deque<FileFrame> files;  // file data waiting to enter out
  std::size_t fileBytes = 0;
  bool lowWater = false;        // the kernel keeps few unsent bytes (file data waits)
  Clock::time_point lastSent;   // last progress of out (or when it filled)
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
    pacer.Start();
    checks = std::make_unique<Dispatcher>(kCheckQueue);
    media = std::make_unique<Dispatcher>(kMediaQueue);
    io = std::thread([this] { Loop(); });
    ioId = io.get_id();
    return 1;
  }

  void Release() {
    {
      std::lock_guard<std::mutex> lock(cmdMutex);
      if (!io.joinable()) return;
    }
    pacer.Stop();  // no worker waits for a parent any more
    Sync<int>([this] {
      for (auto& p : peers) Close(*p, nullptr, false);
      CloseListener();
      return 0;
    }, 0);
    if (checks) checks->Stop();
    if (media) media->Stop();
    {
      std::lock_guard<std::mutex> lock(cmdMutex);
      stop = true;
    }
    Wake();
    io.join();
    ioId = {};
    checks.reset();
    media.reset();
    relays.clear();
    forwards.clear();
    sessions.clear();
    presetAsks.clear();
    localPresetAsks.clear();
    childMacs.clear();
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

  // Connections of parents not logged in yet, from one address or (empty) all.
  std::size_t PendingLogins(const std::string& address = {}) const {
    std::size_t n = 0;
    for (auto& p : peers)
      if (!p->dead && !p->toChild && p->state != Peer::kReady && (address.empty() || p->address == address)) ++n;
    return n;
  }

  void Send(Peer& p, std::uint8_t type, std::string_view body) {
    if (p.dead || p.fd < 0) return;
    if (p.out.size() - p.outPos + body.size() > kMaxOutQueue) {
      Close(p, "the peer reads nothing", true);
      return;
    }
    Append(p, type, body);
    Flush(p);
  }

  // Frames take their sequence number when they enter the byte queue.
  void Append(Peer& p, std::uint8_t type, std::string_view body) {
    if (p.outPos == p.out.size()) p.lastSent = Clock::now();  // the stall clock starts with waiting bytes
    p.seqOut = NextSeq(p.seqOut);
    p.out += Encode(type, p.seqOut, body);
  }

  // Queues a frame of a file session behind the connection's other frames.
  void SendFile(Peer& p, FileFrame f) {
    if (p.dead || p.fd < 0) {
      if (f.paced) pacer.Release(f.session, f.paced);
      return;
    }
    p.fileBytes += f.body.size();
    p.files.push_back(std::move(f));
    LowWater(p, true);
    Flush(p);
  }

  void FillFromFiles(Peer& p) {
    while (!p.files.empty() && p.out.size() - p.outPos < kFileLow) {
      FileFrame& f = p.files.front();
      Append(p, f.type, f.body);
      p.fileBytes -= f.body.size();
      if (f.paced) pacer.Release(f.session, f.paced);
      p.files.pop_front();
    }
    if (p.files.empty() && !HasFileSessions(p.id)) LowWater(p, false);
  }

  // A replay or download runs for this parent (its data may come any time).
  bool HasFileSessions(long conn) const {
    for (const Session& s : sessions)
      if (s.conn == conn) return true;
    for (const auto& [id, fw] : forwards)
      if (fw.parent == conn && fw.kind != Kind::kSearch && fw.kind != Kind::kDateSearch) return true;
    return false;
  }

  // Drops what a session still had waiting (the parent stopped it).
  void PurgeFiles(Peer& p, const Pacer::Key& session) {
    std::erase_if(p.files, [&](const FileFrame& f) {
      if (f.session != session) return false;
      p.fileBytes -= f.body.size();
      return true;
    });
  }

  void DropFiles(Peer& p) {
    for (const FileFrame& f : p.files)
      if (f.paced) pacer.Release(f.session, f.paced);
    p.files.clear();
    p.fileBytes = 0;
  }

  void Flush(Peer& p) {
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

  // Ends a connection. A logged-in child lost (not logged out) is reported
  // once with WM_VX_SERVER_DISCONNECT.
  void Close(Peer& p, const char* reason, bool report) {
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
    if (p.toChild && p.state == Peer::kReady && report) Post(WM_VX_SERVER_DISCONNECT, nullptr, p.id, {});
    if (p.state == Peer::kReady) {
      if (p.toChild) ChildGone(p.id);
      else ParentGone(p.id);
    }
    std::fill(p.digest.begin(), p.digest.end(), '\0');
  }

  void Refuse(Peer& p, std::int32_t code) {
    Send(p, kLoginResult, MakeInt(code));
    p.closeAfterFlush = true;
    p.deadline = Clock::now() + std::chrono::seconds(2);
    if (!p.dead && p.outPos == p.out.size()) Close(p, nullptr, false);
  }

  static void TuneSocket(int fd) {
    const int yes = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof yes);
  }

  // While file data waits the kernel holds few unsent bytes, so what is
  // queued here can still be put in order (live frames before file data).
  static void LowWater(Peer& p, bool on) {
    if (p.lowWater == on || p.fd < 0) return;
    p.lowWater = on;
    if (on)
      setsockopt(p.fd, IPPROTO_TCP, TCP_NOTSENT_LOWAT, &kNotSentLowat, sizeof kNotSentLowat);
    else
      setsockopt(p.fd, IPPROTO_TCP, TCP_NOTSENT_LOWAT, &kNotSentAny, sizeof kNotSentAny);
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
      p->id = nextConn++;
      p->address = text;
      p->lastRecv = p->lastPing = Clock::now();
      p->deadline = Clock::now() + std::chrono::milliseconds(timings.loginMs);
      p->nonce = std::move(*nonce);
      p->reader.SetMaxBody(kLoginMaxBody);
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
    p->reader.SetMaxBody(kParentMaxBody);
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
        if (IsParentMedia(f.type)) {
          if (!OnParentMedia(p, f)) Close(p, "malformed request", false);
          return;
        }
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
        p.reader.SetMaxBody(kMaxBody);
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
        auto& macs = childMacs[p.id];
        macs.clear();
        for (const VSS_DEV_ITEM& it : items)
          if (it.nParentIndex == 0 && it.szNodeMac[0]) macs.insert(it.szNodeMac);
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
        if (IsParentMedia(f.type)) {
          if (!OnChildMedia(p, f)) Close(p, "malformed answer", true);
          return;
        }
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
        if (static_cast<std::size_t>(n) < sizeof buf || (p.toChild && MediaFull())) return;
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
      if (p.outPos < p.out.size() && Ms(now - p.lastSent) >= timings.deadMs) {
        Close(p, "the peer reads nothing", true);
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
      bool paused = false;
      fds.push_back({wakeFd, POLLIN, 0});
      if (listenFd >= 0) fds.push_back({listenFd, POLLIN, 0});
      for (auto& p : peers) {
        short ev = POLLIN;
        if (p->state == Peer::kConnecting || p->outPos < p->out.size() || !p->files.empty()) ev |= POLLOUT;
        // A child's frames wait in the socket while this node's application
        // still has its fill of data it may not lose.
        if (p->toChild && p->state == Peer::kReady && MediaFull()) {
          ev &= ~POLLIN;
          paused = true;
        }
        fds.push_back({p->fd, ev, 0});
        order.push_back(p.get());
      }
      // Deadlines are kept to a tenth of the keep-alive interval: an idle node
      // wakes once a second; a paused reader looks again soon.
      const int tick = paused ? 10 : std::max(20, std::min(1000, timings.pingMs / 10));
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

  // ==== live video, camera control, search, replay, download
  //
  // A stream a parent asked for is a Relay, one per channel key, stream and
  // channel: the application opens it once (or, on a middle node, the child
  // that owns the channel is asked once) and every parent that asked gets
  // its frames. The last parent gone closes it.

  struct Relay {
    std::string key;
    int stream = 0;
    int ch = 0;
    long route = 0;                  // child login carrying it; 0 = this node's own device
    std::map<long, bool> viewers;    // parent conn -> waits for a key frame after a drop
    std::set<long> waiting;          // parents asked, not answered yet
    long handle = 0;                 // video handle given to the application
    std::string answer;              // the VIDEO_ANSWER body for later viewers
    bool localWatch = false;         // this node's own pane watches it (route != 0)
    bool asked = false;              // the request went out (window or child)
  };
  std::map<std::string, Relay> relays;
  std::atomic<long> nextVideo{1};
  std::atomic<int> nextRequest{1};

  // Requests sent to a child login, by (login, request id): who asked.
  enum class Kind { kSearch, kDateSearch, kReplay, kDateReplay, kDload };
  struct Forward {
    Kind kind;
    long parent = 0;       // 0 = this node's application
    int origId = 0;        // the parent's request id
    std::string key;
    int stream = 0;
    int ch = 0;
    std::string path;
  };
  std::map<std::pair<long, int>, Forward> forwards;

  // Sessions this node's application serves to a parent (replay, by-date
  // replay, download): stopped for the application when the parent goes.
  struct Session {
    Kind kind;
    long conn = 0;
    int requestId = 0;
    std::string key;
    int stream = 0;
    int ch = 0;
    std::string path;
  };
  std::vector<Session> sessions;

  // Preset lists asked, by "key|ch": parents that asked, and whether this
  // node's application asked (keyed with the login).
  std::map<std::string, std::set<long>> presetAsks;
  std::set<std::string> localPresetAsks;

  // Node MACs listed at the top of each child's device list: a request for a
  // channel of such a node goes to that child.
  std::map<long, std::set<std::string>> childMacs;

  std::unique_ptr<Dispatcher> media;
  Pacer pacer{kSessionBudget};
  CallbackGate gate;
  std::mutex cbMutex;
  VxRealReplayCallback replayCb = nullptr;
  void* replayCtx = nullptr;
  VxDownloadDataCallback dloadCb = nullptr;
  void* dloadCtx = nullptr;
  VxReplayByDateCallback byDateCb = nullptr;
  void* byDateCtx = nullptr;

  // A parent further behind than this loses live frames until the next key
  // frame rather than its connection.
  static constexpr std::size_t kMediaBacklog = 4 * 1024 * 1024;

  static std::string Tag(const std::string& key, int stream, int ch) {
    return key + "|" + std::to_string(stream) + "|" + std::to_string(ch);
  }
  static std::string LiveTag(const std::string& key, int stream, int ch) { return "L|" + Tag(key, stream, ch); }
  static std::string FileTag(char kind, long h, const std::string& key, int stream, int ch, const std::string& path) {
    return std::string(1, kind) + "|" + std::to_string(h) + "|" + Tag(key, stream, ch) + "|" + path;
  }
  static std::string DateTag(long h, const std::string& key, int ch) {
    return "D|" + std::to_string(h) + "|" + key + "|" + std::to_string(ch);
  }

  static std::string Text(const char* s, std::size_t max) { return fixedtext::Text(s, max); }

  Peer* ReadyParent(long conn) {
    Peer* p = Find(false, conn);
    return p && p->state == Peer::kReady ? p : nullptr;
  }
  Peer* ReadyChild(long h) {
    Peer* p = Find(true, h);
    return p && p->state == Peer::kReady ? p : nullptr;
  }

  long RouteOf(const std::string& key) {
    const std::string mac = key.substr(0, key.find(':'));
    if (mac.empty()) return 0;
    for (auto& [h, macs] : childMacs)
      if (macs.count(mac) && ReadyChild(h)) return h;
    return 0;
  }

  int ChannelUsersInUse() const {
    int n = 0;
    for (auto& [tag, r] : relays) n += static_cast<int>(r.viewers.size() + r.waiting.size());
    return n;
  }

  std::string VideoAnswerBody(std::int32_t result, const std::string& key, int stream, int ch,
                              const media::VideoParams* video, const media::AudioParams* audio) {
    VX_VIDEO_ANSWER a{};
    CopyText(a.szKey, sizeof a.szKey, key.c_str());
    a.nStream = stream;
    a.nChannel = ch;
    if (video) a.video = *video;
    if (audio) a.audio = *audio;
    std::string body;
    Pack(body, result);
    Pack(body, a);
    return body;
  }

  void PostVideoRequest(UINT msg, const Relay& r, long conn) {
    std::uint64_t s = 0;
    auto* req = NewObject<VX_VIDEO_REQUEST>(s);
    CopyText(req->szKey, sizeof req->szKey, r.key.c_str());
    req->nStream = r.stream;
    req->nChannel = r.ch;
    Post(msg, req, conn, {{req, s}});
  }

  // A parent's request for a live stream.
  void OnVideoOpen(Peer& p, const VX_VIDEO_REQUEST& q) {
    const std::string key = q.szKey;
    const std::string tag = Tag(key, q.nStream, q.nChannel);
    auto it = relays.find(tag);
    const bool already = it != relays.end() && (it->second.viewers.count(p.id) || it->second.waiting.count(p.id));
    if (already) return;
    if (ChannelUsersInUse() >= channelUsers) {
      Log(kLogWarning, "vx: video of %s for %s refused: %d channel users already", key.c_str(), p.address.c_str(),
          channelUsers);
      Send(p, kVideoAnswer, VideoAnswerBody(kVideoChannelLimit, key, q.nStream, q.nChannel, nullptr, nullptr));
      return;
    }
    if (it == relays.end()) {
      Relay r;
      r.key = key;
      r.stream = q.nStream;
      r.ch = q.nChannel;
      r.route = RouteOf(key);
      it = relays.emplace(tag, std::move(r)).first;
    }
    Relay& r = it->second;
    if (!r.answer.empty()) {
      r.viewers[p.id] = true;
      Send(p, kVideoAnswer, r.answer);
      return;
    }
    r.waiting.insert(p.id);
    if (r.asked) return;
    r.asked = true;
    if (r.route) {
      if (Peer* c = ReadyChild(r.route)) Send(*c, kVideoOpen, std::string(reinterpret_cast<const char*>(&q), sizeof q));
    } else {
      PostVideoRequest(WM_VX_VIDEO_REQUEST, r, p.id);
    }
  }

  // A parent no longer watches: the last one gone closes the stream.
  void Unwatch(const std::string& tag, long conn) {
    auto it = relays.find(tag);
    if (it == relays.end()) return;
    Relay& r = it->second;
    r.viewers.erase(conn);
    r.waiting.erase(conn);
    if (!r.viewers.empty() || !r.waiting.empty() || r.localWatch) return;
    if (r.route) {
      if (Peer* c = ReadyChild(r.route)) {
        VX_VIDEO_REQUEST q{};
        CopyText(q.szKey, sizeof q.szKey, r.key.c_str());
        q.nStream = r.stream;
        q.nChannel = r.ch;
        Send(*c, kVideoClose, std::string(reinterpret_cast<const char*>(&q), sizeof q));
      }
    } else if (r.asked) {
      PostVideoRequest(WM_VX_VIDEO_CLOSE, r, conn);
    }
    relays.erase(it);
  }

  // Sends a live frame to every viewer; a viewer too far behind skips frames
  // until the next key frame.
  void SendMedia(Relay& r, const std::string& body, bool keyFrame) {
    for (auto& [conn, waitKey] : r.viewers) {
      Peer* v = ReadyParent(conn);
      if (!v) continue;
      if (v->out.size() - v->outPos > kMediaBacklog) {
        waitKey = true;
        continue;
      }
      if (waitKey && !keyFrame) continue;
      waitKey = false;
      Send(*v, kAvData, body);
    }
  }

  void EndRelay(Relay& r, std::int32_t why) {
    VX_CHANNEL_NOTICE n{};
    CopyText(n.szKey, sizeof n.szKey, r.key.c_str());
    n.nStream = r.stream;
    n.nChannel = r.ch;
    const std::string ended(reinterpret_cast<const char*>(&n), sizeof n);
    for (auto& [conn, w] : r.viewers)
      if (Peer* v = ReadyParent(conn)) Send(*v, kVideoEnded, ended);
    const std::string refusal = VideoAnswerBody(why, r.key, r.stream, r.ch, nullptr, nullptr);
    for (long conn : r.waiting)
      if (Peer* v = ReadyParent(conn)) Send(*v, kVideoAnswer, refusal);
  }

  void PostLocalVideoAnswer(const VX_VIDEO_ANSWER& a, std::int32_t result) {
    std::uint64_t s = 0;
    auto* obj = NewObject<VX_VIDEO_ANSWER>(s);
    *obj = a;
    if (result != kVideoOk) {
      obj->video = {};
      obj->audio = {};
    }
    Post(WM_VX_VIDEO_RESPONSE, obj, result, {{obj, s}});
  }

  // ---- application answers (this node's own devices)

  void AppVideoAnswer(std::int32_t result, const std::string& key, int stream, int ch, long handle,
                      std::string body) {
    auto it = relays.find(Tag(key, stream, ch));
    if (it == relays.end() || it->second.route) return;  // every parent left meanwhile: closed already
    Relay& r = it->second;
    if (result != kVideoOk) {
      EndRelay(r, kVideoRefused);
      relays.erase(it);
      return;
    }
    r.handle = handle;
    r.answer = std::move(body);
    for (long conn : r.waiting) {
      if (Peer* v = ReadyParent(conn)) {
        r.viewers[conn] = true;
        Send(*v, kVideoAnswer, r.answer);
      }
    }
    r.waiting.clear();
  }

  void AppVideoData(long handle, const std::string& key, int stream, int ch, bool keyFrame, const std::string& body) {
    auto it = relays.find(Tag(key, stream, ch));
    if (it == relays.end() || it->second.route || it->second.handle != handle) return;
    SendMedia(it->second, body, keyFrame);
  }

  void AppVideoClosed(long handle) {
    for (auto it = relays.begin(); it != relays.end(); ++it) {
      if (it->second.route || it->second.handle != handle) continue;
      EndRelay(it->second, kVideoRefused);
      relays.erase(it);
      return;
    }
  }

  // ---- frames from a parent

  template <class T>
  static std::string Raw(const T& v) {
    return std::string(reinterpret_cast<const char*>(&v), sizeof v);
  }

  // Posts a parent's request to the application: the object, lParam conn.
  template <class T>
  void PostRequest(UINT msg, const T& v, LPARAM lParam) {
    std::uint64_t s = 0;
    auto* obj = NewObject<T>(s);
    *obj = v;
    Post(msg, obj, lParam, {{obj, s}});
  }

  void ForwardRequest(Peer& child, std::uint8_t type, Kind kind, long parent, int origId, const std::string& key,
                      int stream, int ch, const std::string& path, std::string body, std::size_t idOffset) {
    const int id = nextRequest++;
    std::memcpy(body.data() + idOffset, &id, sizeof id);
    forwards[{child.id, id}] = Forward{kind, parent, origId, key, stream, ch, path};
    Send(child, type, body);
  }

  static Pacer::Key SessionKey(Kind kind, long conn, int requestId) {
    return Pacer::Key{conn, static_cast<int>(kind), requestId};
  }

  void AddSession(Session s) {
    pacer.Open(SessionKey(s.kind, s.conn, s.requestId));
    sessions.push_back(std::move(s));
  }

  // Sessions ended by their parent (a stop, or the parent gone): their
  // waiting data goes and their workers stop waiting; returns them.
  template <class Pred>
  std::vector<Session> DropSessions(long conn, Pred pred) {
    std::vector<Session> gone;
    std::erase_if(sessions, [&](const Session& s) {
      if (s.conn != conn || !pred(s)) return false;
      gone.push_back(s);
      return true;
    });
    Peer* p = Find(false, conn);
    for (const Session& s : gone) {
      const Pacer::Key k = SessionKey(s.kind, s.conn, s.requestId);
      if (p) PurgeFiles(*p, k);
      pacer.Close(k);
    }
    return gone;
  }

  // A worker's file data: waits (on the worker's thread) while its session
  // has its budget queued, then goes behind the parent's other frames.
  void SendPaced(const Pacer::Key& k, std::uint8_t type, std::string body) {
    const std::size_t n = body.size();
    if (!pacer.Acquire(k, n)) return;  // the session ended: nobody wants it
    Async([this, k, type, n, body = std::move(body)]() mutable {
      if (Peer* p = ReadyParent(k.conn))
        SendFile(*p, FileFrame{type, std::move(body), k, n});
      else
        pacer.Release(k, n);
    });
  }

  // A session's end notice, behind its data.
  void SendEnd(const Pacer::Key& k, std::uint8_t type, std::string body) {
    if (Peer* p = ReadyParent(k.conn)) SendFile(*p, FileFrame{type, std::move(body), k, 0});
  }

  // A session the application ended itself: what it sent still goes.
  void SessionEnded(Kind kind, long conn, int requestId) {
    const auto n = std::erase_if(
        sessions, [&](const Session& s) { return s.kind == kind && s.conn == conn && s.requestId == requestId; });
    for (std::size_t i = 0; i < n; ++i) pacer.Close(SessionKey(kind, conn, requestId));
  }

  // False when the frame is malformed (the connection closes).
  bool OnParentMedia(Peer& p, const Frame& f) {
    switch (f.type) {
      case kVideoOpen: {
        auto q = ParseExact<VX_VIDEO_REQUEST>(f.body);
        if (!q) return false;
        q->nThird = 0;
        OnVideoOpen(p, *q);
        return true;
      }
      case kVideoClose: {
        auto q = ParseExact<VX_VIDEO_REQUEST>(f.body);
        if (!q) return false;
        Unwatch(Tag(q->szKey, q->nStream, q->nChannel), p.id);
        return true;
      }
      case kPtzDirection:
      case kPresetListAsk:
      case kPtzPreset:
      case kPtzAdvance: {
        auto q = ParseExact<VX_PTZ_REQUEST>(f.body);
        if (!q) return false;
        if (long h = RouteOf(q->szKey)) {
          if (Peer* c = ReadyChild(h)) Send(*c, f.type, f.body);
          if (f.type == kPresetListAsk) presetAsks[Tag(q->szKey, 0, q->nChannel)].insert(p.id);
          return true;
        }
        static const UINT msgs[] = {WM_VX_PTZ_DIRECTION, WM_VX_PRESET_LIST_REQUEST, WM_VX_PTZ_PRESET,
                                    WM_VX_PTZ_ADVANCE};
        if (f.type == kPresetListAsk) presetAsks[Tag(q->szKey, 0, q->nChannel)].insert(p.id);
        PostRequest(msgs[f.type - kPtzDirection], *q, p.id);
        return true;
      }
      case kSearch: {
        auto q = ParseExact<VX_SEARCH_REQUEST>(f.body);
        if (!q) return false;
        if (long h = RouteOf(q->szKey)) {
          if (Peer* c = ReadyChild(h))
            ForwardRequest(*c, kSearch, Kind::kSearch, p.id, q->nRequestId, q->szKey, q->nStream, q->nChannel, {},
                           Raw(*q), offsetof(VX_SEARCH_REQUEST, nRequestId));
          return true;
        }
        PostRequest(WM_VX_REC_SEARCH_REQUEST, *q, p.id);
        return true;
      }
      case kDateSearch: {
        auto q = ParseExact<VX_DATE_SEARCH_REQUEST>(f.body);
        if (!q) return false;
        if (long h = RouteOf(q->szKey)) {
          if (Peer* c = ReadyChild(h))
            ForwardRequest(*c, kDateSearch, Kind::kDateSearch, p.id, q->nRequestId, q->szKey, 0, q->nChannel, {},
                           Raw(*q), offsetof(VX_DATE_SEARCH_REQUEST, nRequestId));
          return true;
        }
        PostRequest(WM_VX_DATE_SEARCH_REQUEST, *q, p.id);
        return true;
      }
      case kReplayStart:
      case kDloadStart: {
        auto q = ParseExact<VX_FILE_REQUEST>(f.body);
        if (!q) return false;
        const Kind kind = f.type == kReplayStart ? Kind::kReplay : Kind::kDload;
        if (long h = RouteOf(q->szKey)) {
          if (Peer* c = ReadyChild(h))
            ForwardRequest(*c, f.type, kind, p.id, q->nRequestId, q->szKey, q->nStream, q->nChannel, q->szFilePath,
                           Raw(*q), offsetof(VX_FILE_REQUEST, nRequestId));
          return true;
        }
        AddSession(Session{kind, p.id, q->nRequestId, q->szKey, q->nStream, q->nChannel, q->szFilePath});
        PostRequest(f.type == kReplayStart ? WM_VX_REPLAY_REQUEST : WM_VX_DOWNLOAD_REQUEST, *q, p.id);
        return true;
      }
      case kDateReplayStart: {
        auto q = ParseExact<VX_DATE_REPLAY_REQUEST>(f.body);
        if (!q) return false;
        if (long h = RouteOf(q->szKey)) {
          if (Peer* c = ReadyChild(h))
            ForwardRequest(*c, kDateReplayStart, Kind::kDateReplay, p.id, q->nRequestId, q->szKey, 0, q->nChannel,
                           {}, Raw(*q), offsetof(VX_DATE_REPLAY_REQUEST, nRequestId));
          return true;
        }
        AddSession(Session{Kind::kDateReplay, p.id, q->nRequestId, q->szKey, 0, q->nChannel, {}});
        PostRequest(WM_VX_DATE_REPLAY_REQUEST, *q, p.id);
        return true;
      }
      case kReplayControl: {
        ControlHead head{};
        VX_REPLAY_CONTROL c{};
        std::size_t pos = 0;
        if (f.body.size() != sizeof head + sizeof c || !Unpack(f.body, pos, head) || !Unpack(f.body, pos, c))
          return false;
        Terminate(c);
        if (head.message < static_cast<int>(WM_VX_REPLAY_CONTROL) || head.message > static_cast<int>(WM_VX_REPLAY_SPEED))
          return false;
        ParentControl(p, Kind::kReplay, f, head, c.szKey, c.nStream, c.nChannel, c.szFilePath,
                      head.message == static_cast<int>(WM_VX_REPLAY_CONTROL) && c.nValue == 5);
        if (!RouteOf(c.szKey)) {
          if (head.message == static_cast<int>(WM_VX_REPLAY_CONTROL) && c.nValue == 5)
            DropSessions(p.id, [&](const Session& s) { return s.kind == Kind::kReplay && s.path == c.szFilePath; });
          PostRequest(static_cast<UINT>(head.message), c, p.id);
        }
        return true;
      }
      case kDloadStop: {
        ControlHead head{};
        VX_REPLAY_CONTROL c{};
        std::size_t pos = 0;
        if (f.body.size() != sizeof head + sizeof c || !Unpack(f.body, pos, head) || !Unpack(f.body, pos, c))
          return false;
        Terminate(c);
        ParentControl(p, Kind::kDload, f, head, c.szKey, c.nStream, c.nChannel, c.szFilePath, true);
        if (!RouteOf(c.szKey)) {
          DropSessions(p.id, [&](const Session& s) { return s.kind == Kind::kDload && s.path == c.szFilePath; });
          PostRequest(WM_VX_DOWNLOAD_STOP, c, p.id);
        }
        return true;
      }
      case kDateReplayControl: {
        ControlHead head{};
        VX_CHANNEL_NOTICE c{};
        std::size_t pos = 0;
        if (f.body.size() != sizeof head + sizeof c || !Unpack(f.body, pos, head) || !Unpack(f.body, pos, c))
          return false;
        Terminate(c);
        const int m = head.message;
        if (m != static_cast<int>(WM_VX_DATE_REPLAY_CONTROL) && m != static_cast<int>(WM_VX_DATE_REPLAY_SEEK) &&
            m != static_cast<int>(WM_VX_DATE_REPLAY_SPEED))
          return false;
        const bool stop = m == static_cast<int>(WM_VX_DATE_REPLAY_CONTROL) && c.nValue == 5;
        ParentControl(p, Kind::kDateReplay, f, head, c.szKey, 0, c.nChannel, {}, stop);
        if (!RouteOf(c.szKey)) {
          if (stop)
            DropSessions(p.id, [&](const Session& s) {
              return s.kind == Kind::kDateReplay && s.key == c.szKey && s.ch == c.nChannel;
            });
          PostRequest(static_cast<UINT>(m), c, p.id);
        }
        return true;
      }
      default:
        return true;
    }
  }

  // A parent's control of a session that a child of this node serves: passed
  // on to that child for the session the parent started.
  void ParentControl(Peer& p, Kind kind, const Frame& f, const ControlHead& head, const std::string& key, int stream,
                     int ch, const std::string& path, bool ends) {
    const long h = RouteOf(key);
    if (!h) return;
    Peer* c = ReadyChild(h);
    for (auto it = forwards.begin(); it != forwards.end(); ++it) {
      const Forward& fw = it->second;
      if (it->first.first != h || fw.parent != p.id || fw.kind != kind || fw.key != key || fw.ch != ch) continue;
      if (kind != Kind::kDateReplay && (fw.path != path || fw.stream != stream)) continue;
      if (c) {
        std::string body = f.body;
        ControlHead out = head;
        out.requestId = it->first.second;
        std::memcpy(body.data(), &out, sizeof out);
        Send(*c, f.type, body);
      }
      if (ends) forwards.erase(it);
      return;
    }
  }

  bool IsParentMedia(std::uint8_t t) const {
    return (t >= kVideoOpen && t <= kVideoEnded) || (t >= kPtzDirection && t <= kPresetList) ||
           (t >= kSearch && t <= kReplayStopped) || (t >= kDateReplayStart && t <= kDateReplayStopped) ||
           (t >= kDloadStart && t <= kDloadFinished);
  }

  // A parent gone: what it watched or had running here ends.
  void ParentGone(long conn) {
    std::vector<std::string> tags;
    for (auto& [tag, r] : relays)
      if (r.viewers.count(conn) || r.waiting.count(conn)) tags.push_back(tag);
    for (auto& t : tags) Unwatch(t, conn);
    for (auto& [tag, askers] : presetAsks) askers.erase(conn);
    // Sessions the application serves to it: stopped as the parent would.
    for (const Session& s : DropSessions(conn, [](const Session&) { return true; })) {
      if (s.kind == Kind::kDateReplay) {
        VX_CHANNEL_NOTICE c{};
        CopyText(c.szKey, sizeof c.szKey, s.key.c_str());
        c.nChannel = s.ch;
        c.nValue = 5;
        PostRequest(WM_VX_DATE_REPLAY_CONTROL, c, conn);
        continue;
      }
      VX_REPLAY_CONTROL c{};
      CopyText(c.szKey, sizeof c.szKey, s.key.c_str());
      c.nStream = s.stream;
      c.nChannel = s.ch;
      c.nValue = 5;
      CopyText(c.szFilePath, sizeof c.szFilePath, s.path.c_str());
      PostRequest(s.kind == Kind::kReplay ? WM_VX_REPLAY_CONTROL : WM_VX_DOWNLOAD_STOP, c, conn);
    }
    // Sessions a child of this node serves to it: stopped at that child.
    for (auto it = forwards.begin(); it != forwards.end();) {
      if (it->second.parent != conn) {
        ++it;
        continue;
      }
      StopAtChild(it->first.first, it->first.second, it->second);
      it = forwards.erase(it);
    }
  }

  void StopAtChild(long h, int id, const Forward& fw) {
    Peer* c = ReadyChild(h);
    if (!c) return;
    ControlHead head{0, id};
    std::string body;
    if (fw.kind == Kind::kReplay || fw.kind == Kind::kDload) {
      VX_REPLAY_CONTROL rc{};
      CopyText(rc.szKey, sizeof rc.szKey, fw.key.c_str());
      rc.nStream = fw.stream;
      rc.nChannel = fw.ch;
      rc.nValue = 5;
      CopyText(rc.szFilePath, sizeof rc.szFilePath, fw.path.c_str());
      head.message = fw.kind == Kind::kReplay ? static_cast<int>(WM_VX_REPLAY_CONTROL) : 0;
      Pack(body, head);
      Pack(body, rc);
      Send(*c, fw.kind == Kind::kReplay ? kReplayControl : kDloadStop, body);
    } else if (fw.kind == Kind::kDateReplay) {
      VX_CHANNEL_NOTICE n{};
      CopyText(n.szKey, sizeof n.szKey, fw.key.c_str());
      n.nChannel = fw.ch;
      n.nValue = 5;
      head.message = static_cast<int>(WM_VX_DATE_REPLAY_CONTROL);
      Pack(body, head);
      Pack(body, n);
      Send(*c, kDateReplayControl, body);
    }
  }

  // A child login gone: what went through it ends for those who asked.
  void ChildGone(long h) {
    childMacs.erase(h);
    for (auto it = relays.begin(); it != relays.end();) {
      if (it->second.route != h) {
        ++it;
        continue;
      }
      EndRelay(it->second, kVideoRefused);
      it = relays.erase(it);
    }
    for (auto it = forwards.begin(); it != forwards.end();) {
      if (it->first.first != h) {
        ++it;
        continue;
      }
      const Forward& fw = it->second;
      if (fw.parent) EndForParent(fw);
      else EndForApp(h, fw);
      it = forwards.erase(it);
    }
    std::erase_if(localPresetAsks, [&](const std::string& t) { return t.rfind(std::to_string(h) + "|", 0) == 0; });
  }

  VX_FILE_NOTICE FileNotice(const Forward& fw) {
    VX_FILE_NOTICE n{};
    CopyText(n.szKey, sizeof n.szKey, fw.key.c_str());
    n.nStream = fw.stream;
    n.nChannel = fw.ch;
    CopyText(n.szFilePath, sizeof n.szFilePath, fw.path.c_str());
    return n;
  }

  // Tells a parent that a session it had through this node ended.
  void EndForParent(const Forward& fw) {
    Peer* p = ReadyParent(fw.parent);
    if (!p) return;
    std::string body;
    switch (fw.kind) {
      case Kind::kSearch: {
        SearchAnswerHead head{};
        head.result = 1;
        head.requestId = fw.origId;
        CopyText(head.key, sizeof head.key, fw.key.c_str());
        Pack(body, head);
        Send(*p, kSearchAnswer, body);
        return;
      }
      case Kind::kReplay:
        Pack(body, fw.origId);
        Pack(body, FileNotice(fw));
        SendFile(*p, FileFrame{kReplayStopped, std::move(body), SessionKey(fw.kind, p->id, fw.origId), 0});
        return;
      case Kind::kDload: {
        DloadAnswerHead head{};
        head.result = 1;
        head.requestId = fw.origId;
        head.file = FileNotice(fw);
        Pack(body, head);
        SendFile(*p, FileFrame{kDloadAnswer, std::move(body), SessionKey(fw.kind, p->id, fw.origId), 0});
        return;
      }
      case Kind::kDateReplay: {
        VX_DATE_REPLAY_REQUEST r{};
        CopyText(r.szKey, sizeof r.szKey, fw.key.c_str());
        r.nChannel = fw.ch;
        r.nRequestId = fw.origId;
        Pack(body, r);
        Pack(body, static_cast<std::int32_t>(fw.ch));
        SendFile(*p, FileFrame{kDateReplayStopped, std::move(body), SessionKey(fw.kind, p->id, fw.origId), 0});
        return;
      }
      case Kind::kDateSearch:
        return;  // a day search has no failure answer: the page keeps its ruler
    }
  }

  // Tells this node's application that a session it had with a child ended.
  void EndForApp(long h, const Forward& fw) {
    (void)h;
    if (fw.kind == Kind::kReplay) PostAfterData(WM_VX_REPLAY_STOPPED, FileNotice(fw), 0);
    if (fw.kind == Kind::kDload) PostAfterData(WM_VX_DOWNLOAD_RESPONSE, FileNotice(fw), 1);
    if (fw.kind == Kind::kDateReplay) {
      VX_CHANNEL_NOTICE n{};
      CopyText(n.szKey, sizeof n.szKey, fw.key.c_str());
      n.nChannel = fw.ch;
      PostAfterData(WM_VX_DATE_REPLAY_STOPPED, n, 0);
    }
  }

  // ---- frames from a child

  bool MediaFull() const { return media && media->MustPending() >= media->Bound(); }

  // Posts a session's end to the application behind the data already
  // handed to its callback, so the end never overtakes the last bytes.
  template <class T>
  void PostAfterData(UINT msg, const T& v, LPARAM lParam) {
    if (!media || !media->PostMust([this, msg, v, lParam] { PostRequest(msg, v, lParam); }))
      PostRequest(msg, v, lParam);
  }

  // Hands a frame to this node's application on the media thread.
  void Deliver(const std::string& tag, std::function<void(const CallbackGate::Entry&)> fn) {
    if (!media) return;
    media->Post([this, tag, fn = std::move(fn)] { gate.Run(tag, fn); }, true);
  }

  bool OnChildMedia(Peer& c, const Frame& f) {
    switch (f.type) {
      case kVideoAnswer: {
        std::int32_t result = 0;
        VX_VIDEO_ANSWER a{};
        std::size_t pos = 0;
        if (f.body.size() != sizeof result + sizeof a || !Unpack(f.body, pos, result) || !Unpack(f.body, pos, a))
          return false;
        Terminate(a);
        auto it = relays.find(Tag(a.szKey, a.nStream, a.nChannel));
        if (it == relays.end() || it->second.route != c.id) return true;
        Relay& r = it->second;
        if (r.localWatch) PostLocalVideoAnswer(a, result);
        if (result != kVideoOk) {
          for (long conn : r.waiting)
            if (Peer* v = ReadyParent(conn)) Send(*v, kVideoAnswer, f.body);
          r.waiting.clear();
          EndRelay(r, kVideoRefused);  // viewers of a stream refused anew: it ended
          relays.erase(it);
          return true;
        }
        r.answer = f.body;
        for (long conn : r.waiting)
          if (Peer* v = ReadyParent(conn)) {
            r.viewers[conn] = true;
            Send(*v, kVideoAnswer, r.answer);
          }
        r.waiting.clear();
        return true;
      }
      case kAvData: {
        VX_CHANNEL_NOTICE n{};
        VX_FRAME_HEADER hdr{};
        std::size_t pos = 0;
        if (!Unpack(f.body, pos, n) || !Unpack(f.body, pos, hdr) || (n.nValue != 0 && n.nValue != 1)) return false;
        Terminate(n);
        auto it = relays.find(Tag(n.szKey, n.nStream, n.nChannel));
        if (it == relays.end() || it->second.route != c.id) return true;
        SendMedia(it->second, f.body, hdr.nKeyFrame != 0);
        if (it->second.localWatch) {
          auto body = std::make_shared<std::string>(f.body);
          Deliver(LiveTag(n.szKey, n.nStream, n.nChannel), [body, kind = n.nValue, hdr, pos](const CallbackGate::Entry& e) {
            auto cb = reinterpret_cast<VxRealDataCallback>(e.fn);
            if (!cb) return;
            const auto* data = reinterpret_cast<const unsigned char*>(body->data() + pos);
            cb(0, 0, 0, kind, data, static_cast<int>(body->size() - pos), &hdr, e.context);
          });
        }
        return true;
      }
      case kVideoEnded: {
        auto n = ParseExact<VX_CHANNEL_NOTICE>(f.body);
        if (!n) return false;
        auto it = relays.find(Tag(n->szKey, n->nStream, n->nChannel));
        if (it == relays.end() || it->second.route != c.id) return true;
        EndRelay(it->second, kVideoRefused);
        if (it->second.localWatch) {
          VX_VIDEO_ANSWER a{};
          CopyText(a.szKey, sizeof a.szKey, n->szKey);
          a.nStream = n->nStream;
          a.nChannel = n->nChannel;
          PostLocalVideoAnswer(a, kVideoEndedResult);
        }
        relays.erase(it);
        return true;
      }
      case kPresetList: {
        auto a = ParseExact<VX_PRESET_LIST_ANSWER>(f.body);
        if (!a) return false;
        AnswerPresetAskers(a->szKey, a->nChannel, f.body);
        const std::string local = std::to_string(c.id) + "|" + Tag(a->szKey, 0, a->nChannel);
        if (localPresetAsks.erase(local)) PostRequest(WM_VX_PRESET_LIST_RESPONSE, *a, 0);
        return true;
      }
      case kSearchAnswer: {
        SearchAnswerHead head{};
        std::size_t pos = 0;
        if (!Unpack(f.body, pos, head) || f.body.size() - pos > kMaxSearchText) return false;
        head.key[sizeof head.key - 1] = '\0';
        auto it = forwards.find({c.id, head.requestId});
        if (it == forwards.end() || it->second.kind != Kind::kSearch) return true;
        const Forward fw = it->second;
        forwards.erase(it);
        if (fw.parent) {
          if (Peer* p = ReadyParent(fw.parent)) {
            std::string body = f.body;
            head.requestId = fw.origId;
            std::memcpy(body.data(), &head, sizeof head);
            Send(*p, kSearchAnswer, body);
          }
          return true;
        }
        std::uint64_t s1 = 0, s2 = 0;
        auto* a = NewObject<VX_SEARCH_ANSWER>(s1);
        CopyText(a->szKey, sizeof a->szKey, head.key);
        a->nStream = fw.stream;
        a->nChannel = fw.ch;
        a->nFileCount = head.count < 0 ? 0 : head.count;
        a->nResult = head.result;
        const std::size_t n = f.body.size() - pos;
        if (n > 0) {
          a->pList = NewArray<char>(n + 1, s2);
          std::memcpy(a->pList, f.body.data() + pos, n);
          a->pList[n] = '\0';
          Post(WM_VX_REC_SEARCH_RESPONSE, a, c.id, {{a, s1}, {a->pList, s2}});
        } else {
          Post(WM_VX_REC_SEARCH_RESPONSE, a, c.id, {{a, s1}});
        }
        return true;
      }
      case kDateSearchAnswer: {
        auto a = ParseExact<DateSearchAnswer>(f.body);
        if (!a) return false;
        auto it = forwards.find({c.id, a->request.nRequestId});
        if (it == forwards.end() || it->second.kind != Kind::kDateSearch) return true;
        const Forward fw = it->second;
        forwards.erase(it);
        if (fw.parent) {
          if (Peer* p = ReadyParent(fw.parent)) {
            a->request.nRequestId = fw.origId;
            Send(*p, kDateSearchAnswer, Raw(*a));
          }
          return true;
        }
        std::uint64_t s1 = 0, s2 = 0;
        auto* obj = NewObject<VX_DATE_SEARCH_ANSWER>(s1);
        CopyText(obj->szKey, sizeof obj->szKey, a->request.szKey);
        obj->nChannel = a->channel;
        obj->nYear = a->request.nYear;
        obj->nMonth = a->request.nMonth;
        obj->nDay = a->request.nDay;
        obj->pMinuteMap = NewArray<char>(1441, s2);
        std::memcpy(obj->pMinuteMap, a->minuteMap, 1440);
        Post(WM_VX_DATE_SEARCH_RESPONSE, obj, c.id, {{obj, s1}, {obj->pMinuteMap, s2}});
        return true;
      }
      case kReplayAnswer: {
        std::int32_t id = 0;
        VX_REPLAY_ANSWER a{};
        std::size_t pos = 0;
        if (f.body.size() != sizeof id + sizeof a || !Unpack(f.body, pos, id) || !Unpack(f.body, pos, a)) return false;
        Terminate(a);
        auto it = forwards.find({c.id, id});
        if (it == forwards.end() || it->second.kind != Kind::kReplay) return true;
        const Forward fw = it->second;
        if (a.nResult != 0) forwards.erase(it);
        if (fw.parent) {
          if (Peer* p = ReadyParent(fw.parent)) {
            std::string body;
            Pack(body, static_cast<std::int32_t>(fw.origId));
            Pack(body, a);
            Send(*p, kReplayAnswer, body);
          }
          return true;
        }
        PostRequest(WM_VX_REPLAY_RESPONSE, a, c.id);
        return true;
      }
      case kReplayData: {
        FileDataHead head{};
        std::size_t pos = 0;
        if (!Unpack(f.body, pos, head) || (head.kind != 0 && head.kind != 1)) return false;
        Terminate(head.file);
        auto it = forwards.find({c.id, head.requestId});
        if (it == forwards.end() || it->second.kind != Kind::kReplay) return true;
        const Forward& fw = it->second;
        if (fw.parent) {
          std::string body = f.body;
          head.requestId = fw.origId;
          std::memcpy(body.data(), &head, sizeof head);
          ForwardFile(c, it, kReplayData, std::move(body));
          return true;
        }
        auto body = std::make_shared<std::string>(f.body);
        Deliver(FileTag('R', c.id, fw.key, fw.stream, fw.ch, fw.path), [this, body, head, pos](const CallbackGate::Entry&) {
          VxRealReplayCallback cb;
          void* ctx;
          {
            std::lock_guard<std::mutex> lock(cbMutex);
            cb = replayCb;
            ctx = replayCtx;
          }
          if (!cb) return;
          cb(0, 0, 0, 0, head.kind, reinterpret_cast<const unsigned char*>(body->data() + pos),
             static_cast<int>(body->size() - pos), &head.header, head.file.szFilePath, ctx);
        });
        return true;
      }
      case kReplayStopped:
      case kDloadFinished: {
        std::int32_t id = 0;
        VX_FILE_NOTICE n{};
        std::size_t pos = 0;
        if (f.body.size() != sizeof id + sizeof n || !Unpack(f.body, pos, id) || !Unpack(f.body, pos, n)) return false;
        Terminate(n);
        const Kind kind = f.type == kReplayStopped ? Kind::kReplay : Kind::kDload;
        auto it = forwards.find({c.id, id});
        if (it == forwards.end() || it->second.kind != kind) return true;
        const Forward fw = it->second;
        forwards.erase(it);
        if (fw.parent) {
          if (Peer* p = ReadyParent(fw.parent)) {
            std::string body;
            Pack(body, static_cast<std::int32_t>(fw.origId));
            Pack(body, n);
            SendFile(*p, FileFrame{f.type, std::move(body), SessionKey(kind, p->id, fw.origId), 0});
          }
          return true;
        }
        PostAfterData(f.type == kReplayStopped ? WM_VX_REPLAY_STOPPED : WM_VX_DOWNLOAD_FINISHED, n, c.id);
        return true;
      }
      case kDateReplayData: {
        DateDataHead head{};
        media::VideoParams v{};
        media::AudioParams a{};
        std::size_t pos = 0;
        if (!Unpack(f.body, pos, head) || (head.kind != 0 && head.kind != 1)) return false;
        if (head.hasVideo && !Unpack(f.body, pos, v)) return false;
        if (head.hasAudio && !Unpack(f.body, pos, a)) return false;
        Terminate(head.request);
        Terminate(v);
        Terminate(a);
        auto it = forwards.find({c.id, head.request.nRequestId});
        if (it == forwards.end() || it->second.kind != Kind::kDateReplay) return true;
        const Forward& fw = it->second;
        if (fw.parent) {
          std::string body = f.body;
          head.request.nRequestId = fw.origId;
          std::memcpy(body.data(), &head, sizeof head);
          ForwardFile(c, it, kDateReplayData, std::move(body));
          return true;
        }
        auto body = std::make_shared<std::string>(f.body);
        Deliver(DateTag(c.id, fw.key, fw.ch), [this, body, head, v, a, pos](const CallbackGate::Entry&) {
          VxReplayByDateCallback cb;
          void* ctx;
          {
            std::lock_guard<std::mutex> lock(cbMutex);
            cb = byDateCb;
            ctx = byDateCtx;
          }
          if (!cb) return;
          cb(0, head.request.szKey, head.request.nRequestId, head.channel, head.kind,
             reinterpret_cast<const unsigned char*>(body->data() + pos), static_cast<int>(body->size() - pos),
             &head.header, head.hasVideo ? &v : nullptr, head.hasAudio ? &a : nullptr, head.firstFrame,
             head.lengthSeconds, head.startSecond, ctx);
        });
        return true;
      }
      case kDateReplayStopped: {
        VX_DATE_REPLAY_REQUEST r{};
        std::int32_t ch = 0;
        std::size_t pos = 0;
        if (f.body.size() != sizeof r + sizeof ch || !Unpack(f.body, pos, r) || !Unpack(f.body, pos, ch)) return false;
        Terminate(r);
        auto it = forwards.find({c.id, r.nRequestId});
        if (it == forwards.end() || it->second.kind != Kind::kDateReplay) return true;
        const Forward fw = it->second;
        forwards.erase(it);
        if (fw.parent) {
          if (Peer* p = ReadyParent(fw.parent)) {
            r.nRequestId = fw.origId;
            std::string body;
            Pack(body, r);
            Pack(body, ch);
            SendFile(*p, FileFrame{kDateReplayStopped, std::move(body), SessionKey(fw.kind, p->id, fw.origId), 0});
          }
          return true;
        }
        VX_CHANNEL_NOTICE n{};
        CopyText(n.szKey, sizeof n.szKey, r.szKey);
        n.nChannel = ch;
        PostAfterData(WM_VX_DATE_REPLAY_STOPPED, n, c.id);
        return true;
      }
      case kDloadAnswer: {
        auto head = ParseExact<DloadAnswerHead>(f.body);
        if (!head) return false;
        Terminate(head->file);
        auto it = forwards.find({c.id, head->requestId});
        if (it == forwards.end() || it->second.kind != Kind::kDload) return true;
        const Forward fw = it->second;
        if (head->result != 0) forwards.erase(it);
        if (fw.parent) {
          if (Peer* p = ReadyParent(fw.parent)) {
            head->requestId = fw.origId;
            Send(*p, kDloadAnswer, Raw(*head));
          }
          return true;
        }
        // A refusal after data (a middle node ending the transfer) follows that data.
        PostAfterData(WM_VX_DOWNLOAD_RESPONSE, head->file, head->result);
        return true;
      }
      case kDloadData: {
        DloadDataHead head{};
        std::size_t pos = 0;
        if (!Unpack(f.body, pos, head) || head.offset < 0 || head.total < 0) return false;
        Terminate(head.file);
        auto it = forwards.find({c.id, head.requestId});
        if (it == forwards.end() || it->second.kind != Kind::kDload) return true;
        const Forward& fw = it->second;
        if (fw.parent) {
          std::string body = f.body;
          head.requestId = fw.origId;
          std::memcpy(body.data(), &head, sizeof head);
          ForwardFile(c, it, kDloadData, std::move(body));
          return true;
        }
        auto body = std::make_shared<std::string>(f.body);
        // Download data is never dropped: the file would have a hole. The
        // child's socket is read no further while the queue is at its bound.
        if (media)
          media->PostMust(
              [this, body, head, pos, tag = FileTag('W', c.id, fw.key, fw.stream, fw.ch, fw.path)] {
                gate.Run(tag, [&](const CallbackGate::Entry&) {
                  VxDownloadDataCallback cb;
                  void* ctx;
                  {
                    std::lock_guard<std::mutex> lock(cbMutex);
                    cb = dloadCb;
                    ctx = dloadCtx;
                  }
                  if (!cb) return;
                  cb(0, 0, 0, 0, 0, reinterpret_cast<const unsigned char*>(body->data() + pos),
                     static_cast<int>(body->size() - pos), head.offset, head.total, head.file.szFilePath, ctx);
                });
              });
        return true;
      }
      default:
        return true;
    }
  }

  // A child's file data passed on to the parent that asked, behind its live
  // frames. A parent too far behind loses the session (stopped at the child,
  // ended for the parent), not its connection.
  void ForwardFile(Peer& child, std::map<std::pair<long, int>, Forward>::iterator it, std::uint8_t type,
                   std::string body) {
    const Forward fw = it->second;
    Peer* p = ReadyParent(fw.parent);
    if (!p) return;
    const Pacer::Key k = SessionKey(fw.kind, p->id, fw.origId);
    if (p->fileBytes <= kMaxForwardBacklog) {
      SendFile(*p, FileFrame{type, std::move(body), k, 0});
      return;
    }
    Log(kLogWarning, "vx: parent %s reads %s too slowly; its transfer ends", p->address.c_str(), fw.path.c_str());
    PurgeFiles(*p, k);
    StopAtChild(child.id, it->first.second, fw);
    forwards.erase(it);
    EndForParent(fw);
  }

  void AnswerPresetAskers(const std::string& key, int ch, const std::string& body) {
    auto it = presetAsks.find(Tag(key, 0, ch));
    if (it == presetAsks.end()) return;
    for (long conn : it->second)
      if (Peer* p = ReadyParent(conn)) Send(*p, kPresetList, body);
    presetAsks.erase(it);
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
    p->id = handle = nextHandle++;
    p->address = address;
    p->user = user;
    p->digest = digest;
    p->reader.SetMaxBody(kLoginMaxBody);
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

// ---- data callbacks

void Node::SetRealDataCallback(VxRealDataCallback cb, const char* key, int stream, int ch, void* context) {
  const std::string tag = Impl::LiveTag(Impl::Text(key, kVxKeyLen), stream, ch);
  if (cb)
    impl_->gate.Open(tag, {reinterpret_cast<void*>(cb), context});
  else
    impl_->gate.Close(tag);
}

void Node::SetRealReplayCallback(VxRealReplayCallback cb, void* context) {
  std::lock_guard<std::mutex> lock(impl_->cbMutex);
  impl_->replayCb = cb;
  impl_->replayCtx = context;
}

void Node::SetDownloadRealDataCallback(VxDownloadDataCallback cb, void* context) {
  std::lock_guard<std::mutex> lock(impl_->cbMutex);
  impl_->dloadCb = cb;
  impl_->dloadCtx = context;
}

void Node::SetReplayByDateCallback(VxReplayByDateCallback cb, void* context) {
  std::lock_guard<std::mutex> lock(impl_->cbMutex);
  impl_->byDateCb = cb;
  impl_->byDateCtx = context;
}

// ---- toward parents

VX_HANDLE Node::RspDeviceVideo(int result, const char* key, int stream, int ch, int /*conn*/,
                               const media::VideoParams* video, const media::AudioParams* audio) {
  const std::string k = Impl::Text(key, kVxKeyLen - 1);
  const long handle = result == 0 ? impl_->nextVideo++ : 0;
  std::string body = impl_->VideoAnswerBody(result == 0 ? vxproto::kVideoOk : vxproto::kVideoRefused, k, stream, ch,
                                            video, audio);
  impl_->Async([this, result, k, stream, ch, handle, body = std::move(body)]() mutable {
    impl_->AppVideoAnswer(result == 0 ? vxproto::kVideoOk : vxproto::kVideoRefused, k, stream, ch, handle,
                          std::move(body));
  });
  return handle;
}

void Node::ReportAVData(VX_HANDLE video, const char* key, int stream, int ch, int kind, const unsigned char* data,
                        int size, const VX_FRAME_HEADER* header) {
  if (video == 0 || !data || size <= 0 || (kind != 0 && kind != 1) ||
      static_cast<std::size_t>(size) > vxproto::kMaxBody - 128)
    return;
  VX_CHANNEL_NOTICE n{};
  vxproto::CopyText(n.szKey, sizeof n.szKey, key ? key : "");
  n.nStream = stream;
  n.nChannel = ch;
  n.nValue = kind;
  VX_FRAME_HEADER h = header ? *header : VX_FRAME_HEADER{};
  std::string body;
  body.reserve(sizeof n + sizeof h + static_cast<std::size_t>(size));
  vxproto::Pack(body, n);
  vxproto::Pack(body, h);
  body.append(reinterpret_cast<const char*>(data), static_cast<std::size_t>(size));
  const bool keyFrame = kind == 0 && h.nKeyFrame != 0;
  impl_->Async([this, video, k = std::string(n.szKey), stream, ch, keyFrame, body = std::move(body)] {
    impl_->AppVideoData(video, k, stream, ch, keyFrame, body);
  });
}

void Node::CloseDeviceVideo(VX_HANDLE video) {
  if (video == 0) return;
  impl_->Async([this, video] { impl_->AppVideoClosed(video); });
}

void Node::RspInvitePreset(const char* key, int ch, const char* presetList) {
  VX_PRESET_LIST_ANSWER a{};
  vxproto::CopyText(a.szKey, sizeof a.szKey, key ? key : "");
  a.nChannel = ch;
  vxproto::CopyText(a.szList, sizeof a.szList, presetList ? presetList : "");
  impl_->Async([this, a] { impl_->AnswerPresetAskers(a.szKey, a.nChannel, Impl::Raw(a)); });
}

void Node::RspReplaySearch(int result, int requestId, int conn, const char* key, int media, int source, int count,
                           const char* resultText) {
  vxproto::SearchAnswerHead head{};
  head.result = result;
  head.requestId = requestId;
  head.media = media;
  head.source = source;
  head.count = count;
  vxproto::CopyText(head.key, sizeof head.key, key ? key : "");
  std::string body;
  vxproto::Pack(body, head);
  if (resultText) body += Impl::Text(resultText, vxproto::kMaxSearchText);
  impl_->Async([this, conn, body = std::move(body)] {
    if (Peer* p = impl_->ReadyParent(conn)) impl_->Send(*p, vxproto::kSearchAnswer, body);
  });
}

void Node::RspReplaySearchByDate(int /*result*/, int requestId, int conn, const VX_DATE_SEARCH_REQUEST* request,
                                 int ch, const char* minuteMap, const VX_OLE_DATE* day) {
  vxproto::DateSearchAnswer a{};
  if (request) a.request = *request;
  a.request.nRequestId = requestId;
  a.channel = ch;
  a.day = day ? *day : 0.0;
  std::memset(a.minuteMap, 'C', sizeof a.minuteMap);
  if (minuteMap) std::memcpy(a.minuteMap, minuteMap, strnlen(minuteMap, sizeof a.minuteMap));
  impl_->Async([this, conn, body = Impl::Raw(a)] {
    if (Peer* p = impl_->ReadyParent(conn)) impl_->Send(*p, vxproto::kDateSearchAnswer, body);
  });
}

void Node::RspReplayStart(int result, int requestId, int conn, const VX_FILE_REQUEST* request, int stream, int ch,
                          const media::VideoParams* video, const media::AudioParams* audio, const char* filePath,
                          int lengthSeconds) {
  VX_REPLAY_ANSWER a{};
  if (request) vxproto::CopyText(a.szKey, sizeof a.szKey, request->szKey);
  a.nStream = stream;
  a.nChannel = ch;
  if (video) a.video = *video;
  if (audio) a.audio = *audio;
  a.nResult = result;
  a.nLength = lengthSeconds;
  vxproto::CopyText(a.szFilePath, sizeof a.szFilePath, filePath ? filePath : "");
  std::string body;
  vxproto::Pack(body, static_cast<std::int32_t>(requestId));
  vxproto::Pack(body, a);
  impl_->Async([this, result, requestId, conn, body = std::move(body)] {
    if (result != 0) impl_->SessionEnded(Impl::Kind::kReplay, conn, requestId);
    if (Peer* p = impl_->ReadyParent(conn)) impl_->Send(*p, vxproto::kReplayAnswer, body);
  });
}

namespace {
VX_FILE_NOTICE MakeFileNotice(const char* key, int stream, int ch, const char* path) {
  VX_FILE_NOTICE n{};
  vxproto::CopyText(n.szKey, sizeof n.szKey, key ? key : "");
  n.nStream = stream;
  n.nChannel = ch;
  vxproto::CopyText(n.szFilePath, sizeof n.szFilePath, path ? path : "");
  return n;
}
}  // namespace

void Node::ReportReplayData(int requestId, int conn, const char* key, int stream, int ch, int kind,
                            const unsigned char* data, int size, const VX_FRAME_HEADER* header, const char* filePath) {
  if (!data || size <= 0 || (kind != 0 && kind != 1) || static_cast<std::size_t>(size) > vxproto::kMaxBody - 512)
    return;
  vxproto::FileDataHead head{};
  head.requestId = requestId;
  head.file = MakeFileNotice(key, stream, ch, filePath);
  head.kind = kind;
  if (header) head.header = *header;
  std::string body;
  vxproto::Pack(body, head);
  body.append(reinterpret_cast<const char*>(data), static_cast<std::size_t>(size));
  impl_->SendPaced(Impl::SessionKey(Impl::Kind::kReplay, conn, requestId), vxproto::kReplayData, std::move(body));
}

void Node::NotifyReplayStop(int requestId, int conn, const char* key, int stream, int ch, const char* filePath) {
  std::string body;
  vxproto::Pack(body, static_cast<std::int32_t>(requestId));
  vxproto::Pack(body, MakeFileNotice(key, stream, ch, filePath));
  impl_->Async([this, requestId, conn, body = std::move(body)]() mutable {
    impl_->SessionEnded(Impl::Kind::kReplay, conn, requestId);
    impl_->SendEnd(Impl::SessionKey(Impl::Kind::kReplay, conn, requestId), vxproto::kReplayStopped, std::move(body));
  });
}

void Node::ReportReplayDataByDate(int requestId, int conn, const VX_DATE_REPLAY_REQUEST* request, int ch, int kind,
                                  const unsigned char* data, int size, const VX_FRAME_HEADER* header,
                                  const media::VideoParams* video, const media::AudioParams* audio, int firstFrame,
                                  int lengthSeconds, int startSecond) {
  if (!data || size <= 0 || (kind != 0 && kind != 1) || static_cast<std::size_t>(size) > vxproto::kMaxBody - 2048)
    return;
  vxproto::DateDataHead head{};
  if (request) head.request = *request;
  head.request.nRequestId = requestId;
  head.channel = ch;
  head.kind = kind;
  head.firstFrame = firstFrame;
  head.lengthSeconds = lengthSeconds;
  head.startSecond = startSecond;
  head.hasVideo = video ? 1 : 0;
  head.hasAudio = audio ? 1 : 0;
  if (header) head.header = *header;
  std::string body;
  vxproto::Pack(body, head);
  if (video) vxproto::Pack(body, *video);
  if (audio) vxproto::Pack(body, *audio);
  body.append(reinterpret_cast<const char*>(data), static_cast<std::size_t>(size));
  impl_->SendPaced(Impl::SessionKey(Impl::Kind::kDateReplay, conn, requestId), vxproto::kDateReplayData,
                   std::move(body));
}

void Node::NotifyReplayStopByDate(int requestId, int conn, const VX_DATE_REPLAY_REQUEST* request, int ch) {
  VX_DATE_REPLAY_REQUEST r{};
  if (request) r = *request;
  r.nRequestId = requestId;
  std::string body;
  vxproto::Pack(body, r);
  vxproto::Pack(body, static_cast<std::int32_t>(ch));
  impl_->Async([this, requestId, conn, body = std::move(body)]() mutable {
    impl_->SessionEnded(Impl::Kind::kDateReplay, conn, requestId);
    impl_->SendEnd(Impl::SessionKey(Impl::Kind::kDateReplay, conn, requestId), vxproto::kDateReplayStopped,
                   std::move(body));
  });
}

void Node::RspDloadStart(int result, int requestId, int conn, const VX_FILE_REQUEST* request, int stream, int ch,
                         std::int64_t fileSize, const char* filePath) {
  vxproto::DloadAnswerHead head{};
  head.result = result;
  head.requestId = requestId;
  head.fileSize = fileSize;
  head.file = MakeFileNotice(request ? request->szKey : "", stream, ch, filePath);
  impl_->Async([this, result, requestId, conn, body = Impl::Raw(head)] {
    if (result != 0) impl_->SessionEnded(Impl::Kind::kDload, conn, requestId);
    if (Peer* p = impl_->ReadyParent(conn)) impl_->Send(*p, vxproto::kDloadAnswer, body);
  });
}

void Node::ReportDloadData(int requestId, int conn, const char* key, int stream, int ch, const unsigned char* data,
                           int length, std::int64_t offset, std::int64_t total, const char* filePath) {
  if (!data || length <= 0 || static_cast<std::size_t>(length) > vxproto::kMaxBody - 512) return;
  vxproto::DloadDataHead head{};
  head.requestId = requestId;
  head.offset = offset;
  head.total = total;
  head.file = MakeFileNotice(key, stream, ch, filePath);
  std::string body;
  vxproto::Pack(body, head);
  body.append(reinterpret_cast<const char*>(data), static_cast<std::size_t>(length));
  impl_->SendPaced(Impl::SessionKey(Impl::Kind::kDload, conn, requestId), vxproto::kDloadData, std::move(body));
}

void Node::NotifyDloadStop(int requestId, int conn, const char* key, int stream, int ch, const char* filePath) {
  std::string body;
  vxproto::Pack(body, static_cast<std::int32_t>(requestId));
  vxproto::Pack(body, MakeFileNotice(key, stream, ch, filePath));
  impl_->Async([this, requestId, conn, body = std::move(body)]() mutable {
    impl_->SessionEnded(Impl::Kind::kDload, conn, requestId);
    impl_->SendEnd(Impl::SessionKey(Impl::Kind::kDload, conn, requestId), vxproto::kDloadFinished, std::move(body));
  });
}

// ---- toward children

void Node::InviteDeviceVideo(VX_HANDLE h, const char* key, int stream, int ch) {
  VX_VIDEO_REQUEST q{};
  vxproto::CopyText(q.szKey, sizeof q.szKey, key ? key : "");
  q.nStream = stream;
  q.nChannel = ch;
  impl_->Async([this, h, q] {
    Peer* c = impl_->ReadyChild(h);
    if (!c) return;
    const std::string tag = Impl::Tag(q.szKey, q.nStream, q.nChannel);
    auto it = impl_->relays.find(tag);
    if (it != impl_->relays.end() && it->second.route != h) return;  // served by this node itself
    if (it == impl_->relays.end()) {
      Impl::Relay r;
      r.key = q.szKey;
      r.stream = q.nStream;
      r.ch = q.nChannel;
      r.route = h;
      it = impl_->relays.emplace(tag, std::move(r)).first;
    }
    Impl::Relay& r = it->second;
    r.localWatch = true;
    if (!r.answer.empty()) {
      // Already flowing for a parent of this node: answered at once.
      std::int32_t result = 0;
      VX_VIDEO_ANSWER a{};
      std::size_t pos = 0;
      vxproto::Unpack(r.answer, pos, result);
      vxproto::Unpack(r.answer, pos, a);
      impl_->PostLocalVideoAnswer(a, vxproto::kVideoOk);
      return;
    }
    if (r.asked) return;
    r.asked = true;
    impl_->Send(*c, vxproto::kVideoOpen, Impl::Raw(q));
  });
}

void Node::InviteCloseDeviceVideo(VX_HANDLE h, const char* key, int stream, int ch) {
  const std::string k = Impl::Text(key, kVxKeyLen - 1);
  impl_->Async([this, h, k, stream, ch] {
    auto it = impl_->relays.find(Impl::Tag(k, stream, ch));
    if (it == impl_->relays.end() || it->second.route != h) return;
    it->second.localWatch = false;
    impl_->Unwatch(it->first, 0);
  });
  // No frame of this channel reaches the application after this returns.
  impl_->gate.Close(Impl::LiveTag(k, stream, ch));
}

void Node::SendPtz(VX_HANDLE h, int type, const VX_PTZ_REQUEST& request) {
  if (type < vxproto::kPtzDirection || type > vxproto::kPtzAdvance) return;
  impl_->Async([this, h, type, request] {
    Peer* c = impl_->ReadyChild(h);
    if (!c) return;
    if (type == vxproto::kPresetListAsk)
      impl_->localPresetAsks.insert(std::to_string(h) + "|" + Impl::Tag(request.szKey, 0, request.nChannel));
    impl_->Send(*c, static_cast<std::uint8_t>(type), Impl::Raw(request));
  });
}

void Node::InviteReplaySearch(VX_HANDLE h, const VX_SEARCH_REQUEST& request) {
  impl_->Async([this, h, request] {
    if (Peer* c = impl_->ReadyChild(h))
      impl_->ForwardRequest(*c, vxproto::kSearch, Impl::Kind::kSearch, 0, 0, request.szKey, request.nStream,
                            request.nChannel, {}, Impl::Raw(request), offsetof(VX_SEARCH_REQUEST, nRequestId));
  });
}

void Node::InviteReplaySearchByDate(VX_HANDLE h, const VX_DATE_SEARCH_REQUEST& request) {
  impl_->Async([this, h, request] {
    if (Peer* c = impl_->ReadyChild(h))
      impl_->ForwardRequest(*c, vxproto::kDateSearch, Impl::Kind::kDateSearch, 0, 0, request.szKey, 0,
                            request.nChannel, {}, Impl::Raw(request), offsetof(VX_DATE_SEARCH_REQUEST, nRequestId));
  });
}

void Node::InviteReplayStart(VX_HANDLE h, const char* key, int stream, int ch, const char* filePath) {
  VX_FILE_REQUEST q{};
  vxproto::CopyText(q.szKey, sizeof q.szKey, key ? key : "");
  q.nStream = stream;
  q.nChannel = ch;
  vxproto::CopyText(q.szFilePath, sizeof q.szFilePath, filePath ? filePath : "");
  impl_->gate.Open(Impl::FileTag('R', h, q.szKey, stream, ch, q.szFilePath));
  impl_->Async([this, h, q] {
    if (Peer* c = impl_->ReadyChild(h))
      impl_->ForwardRequest(*c, vxproto::kReplayStart, Impl::Kind::kReplay, 0, 0, q.szKey, q.nStream, q.nChannel,
                            q.szFilePath, Impl::Raw(q), offsetof(VX_FILE_REQUEST, nRequestId));
  });
}

void Node::ReplayControl(VX_HANDLE h, const char* key, int stream, int ch, int message, int value,
                         const char* filePath) {
  VX_REPLAY_CONTROL c{};
  vxproto::CopyText(c.szKey, sizeof c.szKey, key ? key : "");
  c.nStream = stream;
  c.nChannel = ch;
  c.nValue = value;
  vxproto::CopyText(c.szFilePath, sizeof c.szFilePath, filePath ? filePath : "");
  const bool stop = message == static_cast<int>(WM_VX_REPLAY_CONTROL) && value == 5;
  impl_->Async([this, h, c, message, stop] {
    Peer* child = impl_->ReadyChild(h);
    for (auto it = impl_->forwards.begin(); it != impl_->forwards.end(); ++it) {
      const Impl::Forward& fw = it->second;
      if (it->first.first != h || fw.parent != 0 || fw.kind != Impl::Kind::kReplay || fw.key != c.szKey ||
          fw.stream != c.nStream || fw.ch != c.nChannel || fw.path != c.szFilePath)
        continue;
      if (child) {
        std::string body;
        vxproto::Pack(body, vxproto::ControlHead{message, it->first.second});
        vxproto::Pack(body, c);
        impl_->Send(*child, vxproto::kReplayControl, body);
      }
      if (stop) impl_->forwards.erase(it);
      return;
    }
  });
  if (stop) impl_->gate.Close(Impl::FileTag('R', h, c.szKey, stream, ch, c.szFilePath));
}

void Node::InviteReplayStartByDate(VX_HANDLE h, const char* key, int ch, int year, int month, int day,
                                   int startSecond) {
  VX_DATE_REPLAY_REQUEST q{};
  vxproto::CopyText(q.szKey, sizeof q.szKey, key ? key : "");
  q.nChannel = ch;
  q.nYear = year;
  q.nMonth = month;
  q.nDay = day;
  q.nStartSecond = startSecond;
  impl_->gate.Open(Impl::DateTag(h, q.szKey, ch));
  impl_->Async([this, h, q] {
    if (Peer* c = impl_->ReadyChild(h))
      impl_->ForwardRequest(*c, vxproto::kDateReplayStart, Impl::Kind::kDateReplay, 0, 0, q.szKey, 0, q.nChannel, {},
                            Impl::Raw(q), offsetof(VX_DATE_REPLAY_REQUEST, nRequestId));
  });
}

void Node::DateReplayControl(VX_HANDLE h, const char* key, int ch, int message, int value) {
  VX_CHANNEL_NOTICE n{};
  vxproto::CopyText(n.szKey, sizeof n.szKey, key ? key : "");
  n.nChannel = ch;
  n.nValue = value;
  const bool stop = message == static_cast<int>(WM_VX_DATE_REPLAY_CONTROL) && value == 5;
  impl_->Async([this, h, n, message, stop] {
    Peer* child = impl_->ReadyChild(h);
    for (auto it = impl_->forwards.begin(); it != impl_->forwards.end(); ++it) {
      const Impl::Forward& fw = it->second;
      if (it->first.first != h || fw.parent != 0 || fw.kind != Impl::Kind::kDateReplay || fw.key != n.szKey ||
          fw.ch != n.nChannel)
        continue;
      if (child) {
        std::string body;
        vxproto::Pack(body, vxproto::ControlHead{message, it->first.second});
        vxproto::Pack(body, n);
        impl_->Send(*child, vxproto::kDateReplayControl, body);
      }
      if (stop) impl_->forwards.erase(it);
      return;
    }
  });
  if (stop) impl_->gate.Close(Impl::DateTag(h, n.szKey, ch));
}

int Node::InviteDloadStart(VX_HANDLE h, const char* key, int stream, int ch, const char* filePath) {
  VX_FILE_REQUEST q{};
  vxproto::CopyText(q.szKey, sizeof q.szKey, key ? key : "");
  q.nStream = stream;
  q.nChannel = ch;
  vxproto::CopyText(q.szFilePath, sizeof q.szFilePath, filePath ? filePath : "");
  const std::string tag = Impl::FileTag('W', h, q.szKey, stream, ch, q.szFilePath);
  impl_->gate.Open(tag);
  const int sent = impl_->Sync<int>([this, h, q] {
    Peer* c = impl_->ReadyChild(h);
    if (!c) return 0;
    impl_->ForwardRequest(*c, vxproto::kDloadStart, Impl::Kind::kDload, 0, 0, q.szKey, q.nStream, q.nChannel,
                          q.szFilePath, Impl::Raw(q), offsetof(VX_FILE_REQUEST, nRequestId));
    return c->dead ? 0 : 1;
  }, 0);
  if (!sent) impl_->gate.Close(tag);
  return sent;
}

void Node::InviteDloadStop(VX_HANDLE h, const char* key, int stream, int ch, const char* filePath) {
  VX_REPLAY_CONTROL c{};
  vxproto::CopyText(c.szKey, sizeof c.szKey, key ? key : "");
  c.nStream = stream;
  c.nChannel = ch;
  vxproto::CopyText(c.szFilePath, sizeof c.szFilePath, filePath ? filePath : "");
  impl_->Async([this, h, c] {
    Peer* child = impl_->ReadyChild(h);
    for (auto it = impl_->forwards.begin(); it != impl_->forwards.end(); ++it) {
      const Impl::Forward& fw = it->second;
      if (it->first.first != h || fw.parent != 0 || fw.kind != Impl::Kind::kDload || fw.key != c.szKey ||
          fw.stream != c.nStream || fw.ch != c.nChannel || fw.path != c.szFilePath)
        continue;
      if (child) {
        std::string body;
        vxproto::Pack(body, vxproto::ControlHead{0, it->first.second});
        vxproto::Pack(body, c);
        impl_->Send(*child, vxproto::kDloadStop, body);
      }
      impl_->forwards.erase(it);
      return;
    }
  });
  impl_->gate.Close(Impl::FileTag('W', h, c.szKey, stream, ch, c.szFilePath));
}

Node& DefaultNode() {
  static Node* node = new Node;  // released by VX_Release, never destroyed at exit
  return *node;
}

}  // namespace vx
