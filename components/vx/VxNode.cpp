// The node facade: the calls of VxNode.h on the layers below (the I/O loop,
// the connections, the router), the application's window and callbacks.
// Window messages are named here only: the router speaks in AppEvents and
// the protocol's own codes.
#include "components/vx/VxNode.h"

#include <arpa/inet.h>

#include <atomic>
#include <cstddef>
#include <cstring>
#include <functional>
#include <mutex>
#include <optional>
#include <string>

#include "components/blocks/FixedText.h"
#include "components/vx/VxDispatcher.h"
#include "components/vx/VxGate.h"
#include "components/vx/VxLog.h"
#include "components/vx/VxLoop.h"
#include "components/vx/VxMessages.h"
#include "components/vx/VxObjects.h"
#include "components/vx/VxPacer.h"
#include "components/vx/VxPeer.h"
#include "components/vx/VxProto.h"
#include "components/vx/VxProtoMedia.h"
#include "components/vx/VxRouter.h"
#include "platform/WinMessages.h"

namespace vx {

namespace {

using namespace vxproto;

// Each session the application serves may have kSessionBudget bytes
// waiting; a worker reporting more waits for the parent to read.
constexpr std::size_t kSessionBudget = 512 * 1024;
// Frames waiting for the application's data callbacks; the oldest live frame
// goes first when full.
constexpr std::size_t kMediaQueue = 1024;
// Reports a child may send in any number wait for the window in bounded
// numbers: alarms over their share are dropped (the router logs it), states
// over theirs leave the children unread until the window catches up.
constexpr int kAlarmsInFlight = 256;
constexpr int kStatesInFlight = 4096;

// The switch has no default, so a compiler that warns about unhandled enumerators can point at an
// event added without its message. The 0 at the end is for a value outside the enumeration.
UINT WindowMessage(AppEvent e) {
  switch (e) {
    case AppEvent::kServerLost: return WM_VX_SERVER_DISCONNECT;
    case AppEvent::kDevListRequest: return WM_VX_DEVLIST_REQUEST;
    case AppEvent::kDevList: return WM_VX_DEVLIST_RESPONSE;
    case AppEvent::kDevListChanged: return WM_VX_DEVLIST_CHANGED;
    case AppEvent::kDevState: return WM_VX_DEV_STATE;
    case AppEvent::kAlarm: return WM_VX_ALARM;
    case AppEvent::kVideoRequest: return WM_VX_VIDEO_REQUEST;
    case AppEvent::kVideoAnswer: return WM_VX_VIDEO_RESPONSE;
    case AppEvent::kVideoClose: return WM_VX_VIDEO_CLOSE;
    case AppEvent::kSearchRequest: return WM_VX_REC_SEARCH_REQUEST;
    case AppEvent::kSearchAnswer: return WM_VX_REC_SEARCH_RESPONSE;
    case AppEvent::kReplayRequest: return WM_VX_REPLAY_REQUEST;
    case AppEvent::kReplayAnswer: return WM_VX_REPLAY_RESPONSE;
    case AppEvent::kReplayControl: return WM_VX_REPLAY_CONTROL;
    case AppEvent::kReplaySeek: return WM_VX_REPLAY_SEEK;
    case AppEvent::kReplaySpeed: return WM_VX_REPLAY_SPEED;
    case AppEvent::kReplayStopped: return WM_VX_REPLAY_STOPPED;
    case AppEvent::kDloadRequest: return WM_VX_DOWNLOAD_REQUEST;
    case AppEvent::kDloadAnswer: return WM_VX_DOWNLOAD_RESPONSE;
    case AppEvent::kDloadStop: return WM_VX_DOWNLOAD_STOP;
    case AppEvent::kDloadFinished: return WM_VX_DOWNLOAD_FINISHED;
    case AppEvent::kPtzDirection: return WM_VX_PTZ_DIRECTION;
    case AppEvent::kPresetListRequest: return WM_VX_PRESET_LIST_REQUEST;
    case AppEvent::kPresetList: return WM_VX_PRESET_LIST_RESPONSE;
    case AppEvent::kPtzPreset: return WM_VX_PTZ_PRESET;
    case AppEvent::kPtzAdvance: return WM_VX_PTZ_ADVANCE;
    case AppEvent::kDateSearchRequest: return WM_VX_DATE_SEARCH_REQUEST;
    case AppEvent::kDateSearchAnswer: return WM_VX_DATE_SEARCH_RESPONSE;
    case AppEvent::kDateReplayRequest: return WM_VX_DATE_REPLAY_REQUEST;
    case AppEvent::kDateReplayControl: return WM_VX_DATE_REPLAY_CONTROL;
    case AppEvent::kDateReplaySeek: return WM_VX_DATE_REPLAY_SEEK;
    case AppEvent::kDateReplaySpeed: return WM_VX_DATE_REPLAY_SPEED;
    case AppEvent::kDateReplayStopped: return WM_VX_DATE_REPLAY_STOPPED;
  }
  return 0;
}

// The window messages a by-file and a by-date replay control is asked with,
// as the protocol names what the value is; nothing for another message.
std::optional<ControlWhat> ReplayWhat(int message) {
  // These are the same messages Post gives the application for a parent's control, so a node in
  // the middle can hand a control on to its child with the message number it received.
  switch (message) {
    case static_cast<int>(WM_VX_REPLAY_CONTROL): return kReplayCode;
    case static_cast<int>(WM_VX_REPLAY_SEEK): return kReplaySecond;
    case static_cast<int>(WM_VX_REPLAY_SPEED): return kReplaySpeed;
    default: return std::nullopt;
  }
}

std::optional<ControlWhat> DateReplayWhat(int message) {
  switch (message) {
    case static_cast<int>(WM_VX_DATE_REPLAY_CONTROL): return kDateReplayCode;
    case static_cast<int>(WM_VX_DATE_REPLAY_SEEK): return kDateReplaySecond;
    case static_cast<int>(WM_VX_DATE_REPLAY_SPEED): return kDateReplaySpeed;
    default: return std::nullopt;
  }
}

std::string Text(const char* s, std::size_t max) { return fixedtext::Text(s, max); }

}  // namespace

// True for loopback, link-local and the private IPv4 ranges. Null, a host name or an incomplete
// address is not an inner address, since inet_pton takes a full dotted quad.
bool IsInnerAddress(const char* dotted) {
  in_addr a{};
  if (!dotted || inet_pton(AF_INET, dotted, &a) != 1) return false;
  const std::uint32_t v = ntohl(a.s_addr);
  return (v >> 24) == 10 || (v >> 24) == 127 || (v >> 20) == (172u << 4 | 1) || (v >> 16) == (192u << 8 | 168) ||
         (v >> 16) == (169u << 8 | 254);
}

// Joins the layers: the connections call it as PeerHost, the router as RouterSink, and the public
// calls reach both through the loop. Connections and routing state belong to the I/O thread while
// it runs, so other threads get at them with Async, Sync or RunHere. Data for the application
// leaves by the dispatcher and the gate, everything else as window messages.
struct Node::Impl final : PeerHost, RouterSink {
  // Atomic because the application may change the window while the I/O thread posts to it.
  std::atomic<platform::HWND> hwnd{0};
  std::mutex lifeMutex;  // Init and Release
  // Declared before the connections and the router, which are given the loop and the pacer:
  // members are built in this order and destroyed in reverse.
  Loop loop;
  Pacer pacer{kSessionBudget};
  Peers peers{*this, loop, pacer};
  Router router{*this, pacer};
  std::unique_ptr<Dispatcher> media;  // the application's data callbacks
  CallbackGate gate;
  WindowShare alarms{kAlarmsInFlight};
  WindowShare states{kStatesInFlight};
  // Guards the three function and context pairs below, which the application sets while data is
  // being delivered. The live callback is not among them: it is kept per channel in the gate.
  std::mutex cbMutex;
  VxRealReplayCallback replayCb = nullptr;
  void* replayCtx = nullptr;
  VxDownloadDataCallback dloadCb = nullptr;
  void* dloadCtx = nullptr;
  VxReplayByDateCallback byDateCb = nullptr;
  void* byDateCtx = nullptr;

  // ---- life

  int Init() {
    std::lock_guard<std::mutex> lock(lifeMutex);
    // A second Init is a success that changes nothing.
    if (loop.Running()) return 1;
    pacer.Start();
    peers.Start();
    // The queue must exist before the thread starts, since the first frame may already lead to
    // Deliver or ReadPaused, which read this pointer without a lock.
    media = std::make_unique<Dispatcher>(kMediaQueue);
    if (loop.Start(peers)) return 1;
    // The thread did not start, so what was prepared is taken down again and a later Init begins
    // afresh.
    peers.StopChecks();
    peers.Clear();
    media->Stop();
    media.reset();
    return 0;
  }

  void Release() {
    std::lock_guard<std::mutex> lock(lifeMutex);
    // Makes a second Release, or one without an Init, do nothing; the destructor relies on this.
    if (!loop.Running()) return;
    pacer.Stop();  // no worker waits for a parent any more
    // The connections are closed on their own thread, and Sync waits for that before the rest is
    // taken down.
    loop.Sync<int>([this] {
      peers.CloseAll();
      return 0;
    }, 0);
    peers.StopChecks();
    if (media) media->Stop();
    loop.Stop();
    peers.Clear();
    // The pointer may go once the loop has ended: until then the I/O thread could still read it in
    // Deliver, AfterData or ReadPaused.
    media.reset();
    router.Clear();
  }

  // ---- PeerHost

  const char* OnFrame(Peer& p, const Frame& f) override {
    // The peer's direction decides how its frames are read: toChild marks a connection this node
    // logged in to, any other peer is a parent that this node serves.
    return p.toChild ? router.FromChild(p, f) : router.FromParent(p, f);
  }

  void OnGone(Peer& p, bool report) override {
    // The loss is posted before the router forgets the child, so the window hears of it ahead of
    // anything the router posts while it cleans up. The loss of a parent is not reported to the
    // window.
    if (p.toChild && report) Post(AppEvent::kServerLost, nullptr, VxMessage(p.id));
    if (p.toChild)
      router.ChildGone(p.id);
    else
      router.ParentGone(p.id);
  }

  std::function<bool()> LoginCheck(const VxLoginCheck& check) override {
    // The function holds copies of the check and the window and nothing of this object, so it can
    // run on another thread. SendMessage returns once the window has answered, and any answer but
    // zero accepts the login.
    const platform::HWND wnd = hwnd.load();
    return [check, wnd] { return SendMessage(wnd, WM_VX_LOGIN_CHECK, 0, platform::Payload::Make(check)) != 0; };
  }

  bool ReadPaused(const Peer& /*child*/) override {
    // The child is not looked at: the window's backlog of states and the data queue are shared by
    // all children, so a full one holds back each child that asks.
    return states.Full() || (media && media->MustPending() >= media->Bound());
  }

  bool FileSessions(long conn) const override { return router.FileSessions(conn); }

  // Data passed on from a child entered a parent's connection: the child's
  // credit grows (after this round: the router may be mid-walk here).
  void FileSent(const FileFrame& f) override {
    if (f.via) TakenLater(Taken{f.via, f.viaId, f.body.size()});
  }

  // Called from the I/O thread and from the thread that drops or finishes a delivery; the queue
  // brings both to the I/O thread, where the router's state may be changed.
  void TakenLater(const Taken& t) {
    loop.Async([this, t] { router.OnTaken(t); });
  }

  void OnTick(Clock::time_point now) override { router.Tick(now); }

  // ---- RouterSink

  Peer* ReadyPeer(bool toChild, long id) override { return peers.Ready(toChild, id); }

  void Send(Peer& p, std::uint8_t type, std::string_view body) override { peers.Send(p, type, body); }

  void SendFile(Peer& parent, FileFrame f) override { peers.SendFile(parent, std::move(f)); }

  void PurgeFiles(long conn, const Pacer::Key& session) override {
    // The parent may have gone already, and then there is nothing left to purge.
    if (Peer* p = peers.Find(false, conn)) peers.PurgeFiles(*p, session);
  }

  void Grant(Peer& parent, const Pacer::Key& session, std::int64_t allowance) override {
    peers.Grant(parent, session, allowance);
  }

  // Alarms alone can be refused, once 256 of them wait for the window. States are not refused
  // here; their number is held down by ReadPaused.
  bool Room(AppEvent e) const override { return e != AppEvent::kAlarm || !alarms.Full(); }

  void Post(AppEvent e, void* object, VxMessage m) override {
    // The message is counted before it is moved into the payload below.
    if (e == AppEvent::kAlarm) alarms.Ticket(m);
    if (e == AppEvent::kDevState) states.Ticket(m);
    // Posting does not wait for the window, so a slow application does not hold up the I/O thread.
    PostMessage(hwnd.load(), WindowMessage(e), reinterpret_cast<WPARAM>(object),
                platform::Payload::Make(std::move(m)));
  }

  void AfterData(std::function<void()> post) override {
    // Going through the data queue keeps a message such as a session's end behind the data that
    // came before it. Without a queue, or when the queue refuses, it is posted at once and not
    // lost; post is passed without a move because it may still be needed here.
    if (!media || !media->PostMust(post)) post();
  }

  // Counts a file session's data as taken when it goes (run or dropped).
  struct TakenOnce {
    TakenOnce(Impl* i, const Taken& taken) : impl(i), t(taken) {}
    TakenOnce(const TakenOnce&) = delete;
    TakenOnce& operator=(const TakenOnce&) = delete;
    // The destructor does the counting, so it makes no difference whether the delivery ran, met a
    // closed gate or was thrown out of the queue: the child gets its credit back in each case.
    ~TakenOnce() { impl->TakenLater(t); }
    Impl* impl;
    Taken t;
  };

  void Deliver(const std::string& tag, std::shared_ptr<const std::string> body, const AppData& data,
               const Taken& taken) override {
    if (!media) return;
    // Shared, because the closure below is copied with its queue entry: all copies refer to one
    // TakenOnce, and the credit is given when the last copy goes. One held by value would count
    // once per copy.
    std::shared_ptr<TakenOnce> done;
    // Data with no child handle in taken gives no credit.
    if (taken.h) done = std::make_shared<TakenOnce>(this, taken);
    // The body is held by its shared pointer, so queueing a frame does not copy its bytes.
    auto run = [this, tag, body, data, done] {
      // The gate is asked when the entry runs, not when it is queued, so frames still waiting when
      // a session closes do not reach the application.
      gate.Run(tag, [&](const CallbackGate::Entry& e) { Call(e, *body, data); });
    };
    // Download data is never dropped (the file would have a hole): the
    // child's socket is read no further while the queue is at its bound
    // (ReadPaused). Pictures may be.
    if (std::holds_alternative<DloadDataMsg>(data))
      media->PostMust(run);
    else
      media->Post(run, true);
  }

  // Runs the application's callback for data of a session still open.
  void Call(const CallbackGate::Entry& e, const std::string& body, const AppData& data) {
    std::visit(detail::Overload{
                   [&](const AvDataMsg& m) {
                     // The gate keeps the function as a plain pointer; this must be the very type
                     // SetRealDataCallback stored. The sessions opened for replay and download
                     // have no function in their entry, so the cases below take theirs from the
                     // node.
                     auto cb = reinterpret_cast<VxRealDataCallback>(e.fn);
                     if (cb) cb(0, 0, 0, m.n.nValue, Bytes(body, m.pos), Size(body, m.pos), &m.header, e.context);
                   },
                   [&](const ReplayDataMsg& m) {
                     auto [cb, ctx] = Callback(replayCb, replayCtx);
                     if (cb)
                       cb(0, 0, 0, 0, m.head.kind, Bytes(body, m.pos), Size(body, m.pos), &m.head.header,
                          m.head.file.szFilePath, ctx);
                   },
                   [&](const DateDataMsg& m) {
                     auto [cb, ctx] = Callback(byDateCb, byDateCtx);
                     const DateDataHead& h = m.head;
                     // A description that did not come with the frame is passed as null, not as a
                     // zeroed record.
                     if (cb)
                       cb(0, h.request.szKey, h.request.nRequestId, h.channel, h.kind, Bytes(body, m.pos),
                          Size(body, m.pos), &h.header, h.hasVideo ? &m.video : nullptr,
                          h.hasAudio ? &m.audio : nullptr, h.firstFrame, h.lengthSeconds, h.startSecond, ctx);
                   },
                   [&](const DloadDataMsg& m) {
                     auto [cb, ctx] = Callback(dloadCb, dloadCtx);
                     if (cb)
                       cb(0, 0, 0, 0, 0, Bytes(body, m.pos), Size(body, m.pos), m.head.offset, m.head.total,
                          m.head.file.szFilePath, ctx);
                   },
               },
               data);
  }

  // The parameters are references so that both values are read here, under the lock; taken by
  // value they would be read before it. The caller gets a matching pair and calls it with the lock
  // released, so a callback may itself set another one.
  template <class F>
  std::pair<F, void*> Callback(const F& cb, void* const& ctx) {
    std::lock_guard<std::mutex> lock(cbMutex);
    return {cb, ctx};
  }
  static const unsigned char* Bytes(const std::string& body, std::size_t pos) {
    return reinterpret_cast<const unsigned char*>(body.data() + pos);
  }
  // With a head of 200 bytes in a body of 1000, the data is the 800 bytes from pos on.
  static int Size(const std::string& body, std::size_t pos) { return static_cast<int>(body.size() - pos); }

  // ---- file data toward parents

  // A worker's file data: waits (on the worker's thread) while its session
  // has its budget queued, then goes behind the parent's other frames.
  void SendPaced(const Pacer::Key& k, std::uint8_t type, std::string body) {
    // Taken before the body is moved away: the amount acquired, carried in the frame and released
    // must be the same.
    const std::size_t n = body.size();
    if (!pacer.Acquire(k, n)) return;  // the session ended: nobody wants it
    loop.Async([this, k, type, n, body = std::move(body)]() mutable {
      if (Peer* p = peers.Ready(false, k.conn))
        peers.SendFile(*p, FileFrame{type, std::move(body), k, n});
      else
        pacer.Release(k, n);
    });
  }

  // A session's end, behind its data; the session is over for the router.
  void SendEnd(Kind kind, long conn, int requestId, std::uint8_t type, std::string body) {
    // The command goes behind the data the worker has already handed over. The frame then uses the
    // file queue, not Send, so that it cannot overtake that data, and its size is 0 because no
    // budget was acquired for it: an end is sent even when the budget is used up.
    loop.Async([this, kind, conn, requestId, type, body = std::move(body)]() mutable {
      router.SessionEnded(kind, conn, requestId);
      const Pacer::Key k = SessionKey(kind, conn, requestId);
      if (Peer* p = peers.Ready(false, conn)) peers.SendFile(*p, FileFrame{type, std::move(body), k, 0});
    });
  }

  // An answer to one parent.
  void SendTo(long conn, std::uint8_t type, std::string body) {
    loop.Async([this, conn, type, body = std::move(body)] {
      // The parent may have left since it asked; its answer is then dropped.
      if (Peer* p = peers.Ready(false, conn)) peers.Send(*p, type, body);
    });
  }

  void SendToParents(std::uint8_t type, std::string body) {
    loop.Async([this, type, body = std::move(body)] {
      peers.ForEachReadyParent([&](Peer& p) { peers.Send(p, type, body); });
    });
  }
};

Node::Node() : impl_(std::make_unique<Impl>()) {}

// The release must come before the members go: the connections and the router are destroyed ahead
// of the loop, whose thread would otherwise still be using them.
Node::~Node() { Release(); }

int Node::Init() { return impl_->Init(); }

void Node::Release() { impl_->Release(); }

// Messages posted from now on go to the new window; a login check already handed out keeps the one
// it was made with.
void Node::SetMsgWnd(platform::HWND hwnd) { impl_->hwnd = hwnd; }

void Node::SetTimings(const Timings& t) {
  // Login reads this value on the application's thread, so it is set directly and not through the
  // loop.
  impl_->peers.loginMs = t.loginMs;
  // Applied on the I/O thread before returning: a connection accepted in the
  // same round as a queued change would otherwise get the old deadlines.
  if (!impl_->loop.Sync<int>([this, t] {
        // The 1 tells this apart from the fallback 0, which means the thread is not running. The
        // plain assignment below then has no thread to race with.
        impl_->peers.timings = t;
        return 1;
      }, 0))
    impl_->peers.timings = t;
}

// ---- the service toward parents

int Node::StartVX(const char* localAddress, int port, int channelUsers, int systemUsers) {
  const std::string address = localAddress ? localAddress : "";
  // Runs on the I/O thread and waits for the outcome; 0 means that the library is not running or
  // the service did not start. The limit on channel users is set within the same command, before
  // the thread reads another request.
  return impl_->loop.Sync<int>([=, this] {
    if (!impl_->peers.StartService(address, port, systemUsers)) return 0;
    impl_->router.SetChannelUsers(channelUsers);
    Log(kLogInfo, "vx: serving parents on %s:%d (%d users, %d channel users)", address.c_str(),
        impl_->peers.ServicePort(), systemUsers, channelUsers);
    return 1;
  }, 0);
}

void Node::StopVX() {
  impl_->loop.Sync<int>([this] {
    impl_->peers.StopService();
    return 0;
  }, 0);
}

int Node::ModifyChannelCount(int channelUsers, int systemUsers) {
  // Zero is accepted as a limit; negative values are refused before anything changes.
  if (channelUsers < 0 || systemUsers < 0) return 0;
  return impl_->loop.Sync<int>([=, this] {
    if (!impl_->peers.Serving()) return 0;
    // Parents over a lowered limit stay; new ones are refused until below it.
    impl_->router.SetChannelUsers(channelUsers);
    impl_->peers.SetSystemUsers(systemUsers);
    return 1;
  }, 0);
}

int Node::ServicePort() const {
  return impl_->loop.Sync<int>([this] { return impl_->peers.ServicePort(); }, 0);
}

int Node::ParentCount() const {
  return impl_->loop.Sync<int>([this] { return static_cast<int>(impl_->peers.ReadyParents()); }, 0);
}

void Node::RspDeviceList(int result, int conn, const VSS_DEV_ITEM* items, int count) {
  std::string body;
  // The sign is tested first, since -1 cast to size_t would be a huge count. A count of 0 with
  // null items is a valid empty list.
  if (count < 0 || static_cast<std::size_t>(count) > kMaxListItems || (count > 0 && !items)) {
    Log(kLogWarning, "vx: a device list of %d items cannot be sent", count);
    // The parent still gets an answer, an empty list with result 1, and is not left waiting for
    // one.
    body = MakeDevList(1, nullptr, 0);
  } else {
    body = MakeDevList(result, items, static_cast<std::size_t>(count));
  }
  // The items were copied into the body on the caller's thread, so they need not outlive the call.
  impl_->loop.Async([this, conn, body = std::move(body)] { impl_->router.AnswerDevList(conn, body); });
}

void Node::NotifyUpdateDeviceList() { impl_->SendToParents(kDevListChanged, {}); }

void Node::ReportDeviceState(const char* key, int ch, int state) {
  // ParseChildReport takes states from 0 to 3 and treats others as malformed, which would cost the
  // connection to the parent.
  if (state < 0 || state > 3) return;
  impl_->SendToParents(kDevState, MakeNotice(key, 0, ch, state));
}

void Node::ReportAlarmInfo(const char* key, int ch, const DEV_ALARM_INFO* alarm) {
  if (!alarm) return;
  impl_->SendToParents(kAlarm, MakeAlarm(key, ch, *alarm));
}

// ---- logins to children

VX_HANDLE Node::Login(const char* address, int port, const char* user, const char* digest) {
  if (!address || !user || !digest) return 0;
  const std::string a = address, u = user, d = digest;
  long handle = 0;
  // The login is begun on the I/O thread, which also fills in the handle. Capturing by reference
  // works because Sync does not return before the function has run or can no longer run. Null
  // means that no login was begun.
  auto wait = impl_->loop.Sync<std::shared_ptr<LoginWait>>(
      [&, this] { return impl_->peers.StartLogin(a, port, u, d, handle); }, nullptr);
  if (!wait) return 0;
  std::unique_lock<std::mutex> lock(wait->m);
  // The I/O thread ends the login by its deadline; the margin only guards
  // against a stopped library.
  const int bound = impl_->peers.loginMs.load() + 5000;
  // The predicate covers a login that ended before the wait began as well as a wake-up without
  // cause.
  if (!wait->cv.wait_for(lock, std::chrono::milliseconds(bound), [&] { return wait->done; })) {
    // LoginOut waits for the I/O thread, which may need this mutex to end the login; keeping it
    // locked could leave the two waiting for each other.
    lock.unlock();
    LoginOut(handle);
    return 0;
  }
  return wait->handle;
}

void Node::LoginOut(VX_HANDLE h) {
  impl_->loop.Sync<int>([this, h] {
    // Find, not Ready, so that a login still under way can be closed too. An unknown handle is
    // ignored.
    if (Peer* p = impl_->peers.Find(true, h)) impl_->peers.Close(*p, nullptr, false);
    return 0;
  }, 0);
}

int Node::InviteDeviceList(VX_HANDLE h) {
  return impl_->loop.Sync<int>([this, h] {
    Peer* p = impl_->peers.Ready(true, h);
    if (!p) return 0;
    impl_->peers.Send(*p, kDevListRequest, {});
    // Sending may itself find the connection broken, so it is looked at again afterwards. A 1
    // means that the request went to the connection, not that the list has come.
    return p->dead ? 0 : 1;
  }, 0);
}

int Node::IsInnerIp(VX_HANDLE h) {
  return impl_->loop.Sync<int>([this, h] {
    Peer* p = impl_->peers.Find(true, h);
    // An unknown handle gives 0, the same as an outer address.
    return p && IsInnerAddress(p->address.c_str()) ? 1 : 0;
  }, 0);
}

// ---- data callbacks

void Node::SetRealDataCallback(VxRealDataCallback cb, const char* key, int stream, int ch, void* context) {
  const std::string tag = LiveTag(Text(key, kVxKeyLen), stream, ch);
  // A null callback ends the delivery for this channel. The tag holds no login handle, so the same
  // key, stream and channel from two children would share one callback.
  if (cb)
    impl_->gate.Open(tag, {reinterpret_cast<void*>(cb), context});
  else
    impl_->gate.Close(tag);
}

void Node::SetRealReplayCallback(VxRealReplayCallback cb, void* context) {
  // Function and context change together under the lock, so a delivery cannot see the new function
  // with the old context. The two setters below do the same.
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

// ---- live video and camera control toward parents

VX_HANDLE Node::RspDeviceVideo(int result, const char* key, int stream, int ch, int /*conn*/,
                               const media::VideoParams* video, const media::AudioParams* audio) {
  const std::string k = Text(key, kVxKeyLen - 1);
  // The handle is made here, on the caller's thread, so that it can be returned without waiting.
  // The application may report frames with it at once: they cannot overtake the answer queued
  // below, since RunHere declines while a command waits. A refused request has handle 0.
  const long handle = result == 0 ? impl_->router.NewVideoHandle() : 0;
  // Whatever the application's reason for a refusal, the parent is told a single refusal code.
  const std::int32_t code = result == 0 ? kVideoOk : kVideoRefused;
  std::string body = Router::VideoAnswerBody(code, k, stream, ch, video, audio);
  impl_->loop.Async([this, code, k, stream, ch, handle, body = std::move(body)]() mutable {
    impl_->router.AppVideoAnswer(code, k, stream, ch, handle, std::move(body));
  });
  return handle;
}

void Node::ReportAVData(VX_HANDLE video, const char* key, int stream, int ch, int kind, const unsigned char* data,
                        int size, const VX_FRAME_HEADER* header) {
  // The 128 bytes leave room for the two records packed before the data. The sign is tested before
  // the cast, so a negative size cannot pass as a large one. Handle 0 is what a refused request
  // got, and has nobody to send to.
  if (video == 0 || !data || size <= 0 || (kind != 0 && kind != 1) || static_cast<std::size_t>(size) > kMaxBody - 128)
    return;
  VX_CHANNEL_NOTICE n{};
  CopyText(n.szKey, sizeof n.szKey, key ? key : "");
  n.nStream = stream;
  n.nChannel = ch;
  n.nValue = kind;
  VX_FRAME_HEADER h = header ? *header : VX_FRAME_HEADER{};
  std::string body;
  body.reserve(sizeof n + sizeof h + static_cast<std::size_t>(size));
  // Notice, header, data: the order in which ParseChildReport takes a live frame apart.
  Pack(body, n);
  Pack(body, h);
  body.append(reinterpret_cast<const char*>(data), static_cast<std::size_t>(size));
  // An audio frame does not count as a key frame, whatever its header says.
  const bool keyFrame = kind == 0 && h.nKeyFrame != 0;
  // Taken from the record and not from the argument, so the router compares the key as cut to its
  // field.
  std::string k = n.szKey;
  // Sent to the parents from this thread when the I/O thread waits with
  // nothing queued (each frame of a live stream would otherwise wake it);
  // handed over behind what is queued otherwise, so frames keep their order.
  if (impl_->loop.RunHere([&] {
        // The body is lent and not moved here, because RunHere may decline without running this,
        // and the hand-over below then needs it whole.
        impl_->router.AppVideoData(video, k, stream, ch, keyFrame, body);
        // True wakes the I/O thread, so that it polls for the bytes this call could not send.
        return impl_->peers.NeedRound();
      }))
    return;
  impl_->loop.Async([this, video, k = std::move(k), stream, ch, keyFrame, body = std::move(body)] {
    impl_->router.AppVideoData(video, k, stream, ch, keyFrame, body);
  });
}

void Node::CloseDeviceVideo(VX_HANDLE video) {
  if (video == 0) return;
  // Queued behind the frames already handed over, so those are still sent before the video closes.
  impl_->loop.Async([this, video] { impl_->router.AppVideoClosed(video); });
}

void Node::RspInvitePreset(const char* key, int ch, const char* presetList) {
  VX_PRESET_LIST_ANSWER a{};
  CopyText(a.szKey, sizeof a.szKey, key ? key : "");
  a.nChannel = ch;
  CopyText(a.szList, sizeof a.szList, presetList ? presetList : "");
  // The call names no connection; the router finds the parents waiting for the presets of this key
  // and channel.
  impl_->loop.Async([this, a] { impl_->router.AnswerPresetAskers(a.szKey, a.nChannel, Raw(a)); });
}

// ---- search, replay and download toward parents

void Node::RspReplaySearch(int result, int requestId, int conn, const char* key, int media, int source, int count,
                           const char* resultText) {
  SearchAnswerHead head{};
  head.result = result;
  head.requestId = requestId;
  head.media = media;
  head.source = source;
  head.count = count;
  CopyText(head.key, sizeof head.key, key ? key : "");
  std::string body;
  Pack(body, head);
  // The text goes without a terminator, as the receiver takes everything after the head as text.
  // Its limit is the one ParseChildReport enforces, so a longer result is cut here and does not
  // make the frame malformed.
  if (resultText) body += Text(resultText, kMaxSearchText);
  impl_->SendTo(conn, kSearchAnswer, std::move(body));
}

void Node::RspReplaySearchByDate(int /*result*/, int requestId, int conn, const VX_DATE_SEARCH_REQUEST* request,
                                 int ch, const char* minuteMap, const VX_OLE_DATE* day) {
  DateSearchAnswer a{};
  if (request) a.request = *request;
  // Set after the request is copied, so the id given to the call wins over the one inside the
  // request.
  a.request.nRequestId = requestId;
  a.channel = ch;
  a.day = day ? *day : 0.0;
  // Minutes the application does not give stay at 'C'. A map of 600 characters replaces the first
  // 600 bytes and leaves the rest; a longer one is cut at the field's size, and no terminator is
  // copied.
  std::memset(a.minuteMap, 'C', sizeof a.minuteMap);
  if (minuteMap) std::memcpy(a.minuteMap, minuteMap, strnlen(minuteMap, sizeof a.minuteMap));
  impl_->SendTo(conn, kDateSearchAnswer, Raw(a));
}

void Node::RspReplayStart(int result, int requestId, int conn, const VX_FILE_REQUEST* request, int stream, int ch,
                          const media::VideoParams* video, const media::AudioParams* audio, const char* filePath,
                          int lengthSeconds) {
  VX_REPLAY_ANSWER a{};
  if (request) CopyText(a.szKey, sizeof a.szKey, request->szKey);
  a.nStream = stream;
  a.nChannel = ch;
  if (video) a.video = *video;
  if (audio) a.audio = *audio;
  a.nResult = result;
  a.nLength = lengthSeconds;
  CopyText(a.szFilePath, sizeof a.szFilePath, filePath ? filePath : "");
  std::string body;
  // The id goes ahead of the record, where ParseIdAnd expects it.
  Pack(body, static_cast<std::int32_t>(requestId));
  Pack(body, a);
  impl_->loop.Async([this, result, requestId, conn, body = std::move(body)] {
    // A refused start has no data or end to follow, so its session is closed here, in the same
    // command as the answer. The session ends even if the parent has gone.
    if (result != 0) impl_->router.SessionEnded(Kind::kReplay, conn, requestId);
    if (Peer* p = impl_->peers.Ready(false, conn)) impl_->peers.Send(*p, kReplayAnswer, body);
  });
}

void Node::ReportReplayData(int requestId, int conn, const char* key, int stream, int ch, int kind,
                            const unsigned char* data, int size, const VX_FRAME_HEADER* header, const char* filePath) {
  // The limit keeps 512 bytes of the largest body free for the head with its texts.
  if (!data || size <= 0 || (kind != 0 && kind != 1) || static_cast<std::size_t>(size) > kMaxBody - 512) return;
  FileDataHead head{};
  head.requestId = requestId;
  head.file = FileNotice(key, stream, ch, filePath);
  head.kind = kind;
  if (header) head.header = *header;
  std::string body;
  Pack(body, head);
  body.append(reinterpret_cast<const char*>(data), static_cast<std::size_t>(size));
  // This may block the calling worker until the parent has read enough, so it must not be called
  // on the I/O thread, whose sending is what frees the budget.
  impl_->SendPaced(SessionKey(Kind::kReplay, conn, requestId), kReplayData, std::move(body));
}

void Node::NotifyReplayStop(int requestId, int conn, const char* key, int stream, int ch, const char* filePath) {
  std::string body;
  Pack(body, static_cast<std::int32_t>(requestId));
  Pack(body, FileNotice(key, stream, ch, filePath));
  // Of a session's calls this comes last: once the router has ended the session, later data for
  // the same request has no session to belong to.
  impl_->SendEnd(Kind::kReplay, conn, requestId, kReplayStopped, std::move(body));
}

void Node::ReportReplayDataByDate(int requestId, int conn, const VX_DATE_REPLAY_REQUEST* request, int ch, int kind,
                                  const unsigned char* data, int size, const VX_FRAME_HEADER* header,
                                  const media::VideoParams* video, const media::AudioParams* audio, int firstFrame,
                                  int lengthSeconds, int startSecond) {
  // More room is kept free than for a by-file replay, since the head carries the whole request and
  // two descriptions may follow it.
  if (!data || size <= 0 || (kind != 0 && kind != 1) || static_cast<std::size_t>(size) > kMaxBody - 2048) return;
  DateDataHead head{};
  if (request) head.request = *request;
  head.request.nRequestId = requestId;
  head.channel = ch;
  head.kind = kind;
  head.firstFrame = firstFrame;
  head.lengthSeconds = lengthSeconds;
  head.startSecond = startSecond;
  // The flags must agree with what is packed below. The receiver finds the start of the data by
  // them, and a wrong one would make it read a description as picture data or the reverse.
  head.hasVideo = video ? 1 : 0;
  head.hasAudio = audio ? 1 : 0;
  if (header) head.header = *header;
  std::string body;
  Pack(body, head);
  if (video) Pack(body, *video);
  if (audio) Pack(body, *audio);
  body.append(reinterpret_cast<const char*>(data), static_cast<std::size_t>(size));
  impl_->SendPaced(SessionKey(Kind::kDateReplay, conn, requestId), kDateReplayData, std::move(body));
}

void Node::NotifyReplayStopByDate(int requestId, int conn, const VX_DATE_REPLAY_REQUEST* request, int ch) {
  VX_DATE_REPLAY_REQUEST r{};
  if (request) r = *request;
  r.nRequestId = requestId;
  std::string body;
  Pack(body, r);
  // Packed as an i32 behind the request; the receiver checks the size of the two together and
  // refuses anything else.
  Pack(body, static_cast<std::int32_t>(ch));
  impl_->SendEnd(Kind::kDateReplay, conn, requestId, kDateReplayStopped, std::move(body));
}

void Node::RspDloadStart(int result, int requestId, int conn, const VX_FILE_REQUEST* request, int stream, int ch,
                         std::int64_t fileSize, const char* filePath) {
  DloadAnswerHead head{};
  head.result = result;
  head.requestId = requestId;
  head.fileSize = fileSize;
  // Without a request the key is sent empty, while the path comes from its own argument.
  head.file = FileNotice(request ? request->szKey : "", stream, ch, filePath);
  impl_->loop.Async([this, result, requestId, conn, body = Raw(head)] {
    // As with a replay, a refused download is over for the router before the answer goes out.
    if (result != 0) impl_->router.SessionEnded(Kind::kDload, conn, requestId);
    if (Peer* p = impl_->peers.Ready(false, conn)) impl_->peers.Send(*p, kDloadAnswer, body);
  });
}

void Node::ReportDloadData(int requestId, int conn, const char* key, int stream, int ch, const unsigned char* data,
                           int length, std::int64_t offset, std::int64_t total, const char* filePath) {
  if (!data || length <= 0 || static_cast<std::size_t>(length) > kMaxBody - 512) return;
  DloadDataHead head{};
  head.requestId = requestId;
  head.offset = offset;
  head.total = total;
  head.file = FileNotice(key, stream, ch, filePath);
  std::string body;
  Pack(body, head);
  body.append(reinterpret_cast<const char*>(data), static_cast<std::size_t>(length));
  // Paced like replay data, but counted against the download's own session, so a slow download
  // does not use up the budget of a replay for the same parent.
  impl_->SendPaced(SessionKey(Kind::kDload, conn, requestId), kDloadData, std::move(body));
}

void Node::NotifyDloadStop(int requestId, int conn, const char* key, int stream, int ch, const char* filePath) {
  std::string body;
  Pack(body, static_cast<std::int32_t>(requestId));
  Pack(body, FileNotice(key, stream, ch, filePath));
  impl_->SendEnd(Kind::kDload, conn, requestId, kDloadFinished, std::move(body));
}

// ---- toward children

void Node::InviteDeviceVideo(VX_HANDLE h, const char* key, int stream, int ch) {
  VX_VIDEO_REQUEST q{};
  CopyText(q.szKey, sizeof q.szKey, key ? key : "");
  q.nStream = stream;
  q.nChannel = ch;
  // The request is copied into the command. Frames reach the application once SetRealDataCallback
  // has opened the channel's gate; this call does not open it.
  impl_->loop.Async([this, h, q] { impl_->router.WatchLocal(h, q); });
}

void Node::InviteCloseDeviceVideo(VX_HANDLE h, const char* key, int stream, int ch) {
  const std::string k = Text(key, kVxKeyLen - 1);
  impl_->loop.Async([this, h, k, stream, ch] { impl_->router.UnwatchLocal(h, k, stream, ch); });
  // No frame of this channel reaches the application after this returns.
  impl_->gate.Close(LiveTag(k, stream, ch));
}

void Node::SendPtz(VX_HANDLE h, int type, const VX_PTZ_REQUEST& request) {
  // Keeps the cast below within range and lets no other frame type be sent as a camera command.
  if (type < kPtzDirection || type > kPtzAdvance) return;
  impl_->loop.Async([this, h, type, request] { impl_->router.AskPtz(h, static_cast<std::uint8_t>(type), request); });
}

void Node::InviteReplaySearch(VX_HANDLE h, const VX_SEARCH_REQUEST& request) {
  impl_->loop.Async([this, h, request] {
    // The request is passed as raw bytes together with the offset of its id field, which lets the
    // router reach the id without knowing the record's type. The other requests to a child are
    // sent the same way.
    impl_->router.AskChild(h, kSearch, Kind::kSearch, request.szKey, request.nStream, request.nChannel, {},
                           Raw(request), offsetof(VX_SEARCH_REQUEST, nRequestId));
  });
}

void Node::InviteReplaySearchByDate(VX_HANDLE h, const VX_DATE_SEARCH_REQUEST& request) {
  impl_->loop.Async([this, h, request] {
    impl_->router.AskChild(h, kDateSearch, Kind::kDateSearch, request.szKey, 0, request.nChannel, {}, Raw(request),
                           offsetof(VX_DATE_SEARCH_REQUEST, nRequestId));
  });
}

void Node::InviteReplayStart(VX_HANDLE h, const char* key, int stream, int ch, const char* filePath) {
  VX_FILE_REQUEST q{};
  CopyText(q.szKey, sizeof q.szKey, key ? key : "");
  q.nStream = stream;
  q.nChannel = ch;
  CopyText(q.szFilePath, sizeof q.szFilePath, filePath ? filePath : "");
  // Opened before the request is queued; otherwise the first data could arrive at a closed gate
  // and be dropped. The letter keeps a replay apart from a download of the same file, so that
  // ending one leaves the other open. The tag uses the texts as cut to their fields, which the
  // stop must match.
  impl_->gate.Open(FileTag('R', h, q.szKey, stream, ch, q.szFilePath));
  impl_->loop.Async([this, h, q] {
    impl_->router.AskChild(h, kReplayStart, Kind::kReplay, q.szKey, q.nStream, q.nChannel, q.szFilePath, Raw(q),
                           offsetof(VX_FILE_REQUEST, nRequestId));
  });
}

void Node::ReplayControl(VX_HANDLE h, const char* key, int stream, int ch, int message, int value,
                         const char* filePath) {
  const auto what = ReplayWhat(message);
  if (!what) {
    Log(kLogWarning, "vx: %d is not a replay control", message);
    return;
  }
  VX_REPLAY_CONTROL c{};
  CopyText(c.szKey, sizeof c.szKey, key ? key : "");
  c.nStream = stream;
  c.nChannel = ch;
  c.nValue = value;
  CopyText(c.szFilePath, sizeof c.szFilePath, filePath ? filePath : "");
  // Both parts are needed: the value of a seek is a second, and one that happens to equal the stop
  // code must not end the replay.
  const bool stop = *what == kReplayCode && value == kCodeStop;
  impl_->loop.Async([this, h, c, what = *what, stop] {
    impl_->router.ControlAtChild(h, kReplayControl, Kind::kReplay, ControlHead{what, 0}, Raw(c), c.szKey, c.nStream,
                                 c.nChannel, c.szFilePath, stop);
  });
  // Closed on the caller's thread without waiting for the queued stop, so data still on its way is
  // discarded. Other controls leave the gate open.
  if (stop) impl_->gate.Close(FileTag('R', h, c.szKey, stream, ch, c.szFilePath));
}

void Node::InviteReplayStartByDate(VX_HANDLE h, const char* key, int ch, int year, int month, int day,
                                   int startSecond) {
  VX_DATE_REPLAY_REQUEST q{};
  CopyText(q.szKey, sizeof q.szKey, key ? key : "");
  q.nChannel = ch;
  q.nYear = year;
  q.nMonth = month;
  q.nDay = day;
  q.nStartSecond = startSecond;
  // The tag names the login, key and channel but not the day, so replays of two days on one
  // channel share a gate, and stopping either closes it.
  impl_->gate.Open(DateTag(h, q.szKey, ch));
  impl_->loop.Async([this, h, q] {
    impl_->router.AskChild(h, kDateReplayStart, Kind::kDateReplay, q.szKey, 0, q.nChannel, {}, Raw(q),
                           offsetof(VX_DATE_REPLAY_REQUEST, nRequestId));
  });
}

void Node::DateReplayControl(VX_HANDLE h, const char* key, int ch, int message, int value) {
  const auto what = DateReplayWhat(message);
  if (!what) {
    Log(kLogWarning, "vx: %d is not a day replay control", message);
    return;
  }
  VX_CHANNEL_NOTICE n{};
  CopyText(n.szKey, sizeof n.szKey, key ? key : "");
  n.nChannel = ch;
  n.nValue = value;
  // As for a by-file replay, the stop code counts when the message carries a code, not when it
  // carries a second or a speed.
  const bool stop = *what == kDateReplayCode && value == kCodeStop;
  impl_->loop.Async([this, h, n, what = *what, stop] {
    impl_->router.ControlAtChild(h, kDateReplayControl, Kind::kDateReplay, ControlHead{what, 0}, Raw(n), n.szKey, 0,
                                 n.nChannel, {}, stop);
  });
  if (stop) impl_->gate.Close(DateTag(h, n.szKey, ch));
}

int Node::InviteDloadStart(VX_HANDLE h, const char* key, int stream, int ch, const char* filePath) {
  VX_FILE_REQUEST q{};
  CopyText(q.szKey, sizeof q.szKey, key ? key : "");
  q.nStream = stream;
  q.nChannel = ch;
  CopyText(q.szFilePath, sizeof q.szFilePath, filePath ? filePath : "");
  const std::string tag = FileTag('W', h, q.szKey, stream, ch, q.szFilePath);
  // Opened ahead of the request for the same reason as in InviteReplayStart. Here the outcome is
  // returned to the caller, so the request goes by Sync.
  impl_->gate.Open(tag);
  const int sent = impl_->loop.Sync<int>([this, h, q] {
    return impl_->router.AskChild(h, kDloadStart, Kind::kDload, q.szKey, q.nStream, q.nChannel, q.szFilePath, Raw(q),
                                  offsetof(VX_FILE_REQUEST, nRequestId))
               ? 1
               : 0;
  }, 0);
  // No data will come for a request that was not sent, so the gate is not left open. This also
  // covers a library that is not running, where Sync gives its fallback 0.
  if (!sent) impl_->gate.Close(tag);
  return sent;
}

void Node::InviteDloadStop(VX_HANDLE h, const char* key, int stream, int ch, const char* filePath) {
  VX_REPLAY_CONTROL c{};
  CopyText(c.szKey, sizeof c.szKey, key ? key : "");
  c.nStream = stream;
  c.nChannel = ch;
  CopyText(c.szFilePath, sizeof c.szFilePath, filePath ? filePath : "");
  impl_->loop.Async([this, h, c] {
    // A download has no control but its stop, so the stop flag is fixed to true and the record's
    // value stays 0.
    impl_->router.ControlAtChild(h, kDloadStop, Kind::kDload, ControlHead{kStopDownload, 0}, Raw(c), c.szKey,
                                 c.nStream, c.nChannel, c.szFilePath, true);
  });
  impl_->gate.Close(FileTag('W', h, c.szKey, stream, ch, c.szFilePath));
}

Node& DefaultNode() {
  // The first call creates the node; the language makes that creation happen once even when
  // several threads come here together.
  static Node* node = new Node;  // released by VX_Release, never destroyed at exit
  return *node;
}

}  // namespace vx
