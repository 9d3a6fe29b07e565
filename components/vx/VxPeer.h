#pragma once
// The node library's connections: a parent logged in to this node or a
// child this node logged in to. Reading and writing, the login on either
// side, the keep-alive and the bounds a peer is held to; the frames of a
// logged-in peer go up to the PeerHost (the router, through the node).
// Everything here runs on the I/O thread (Loop), except the login check.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "components/vx/VxDispatcher.h"
#include "components/vx/VxLoop.h"
#include "components/vx/VxNode.h"
#include "components/vx/VxPacer.h"
#include "components/vx/VxProto.h"

namespace vx {

using Clock = std::chrono::steady_clock;

// A login to a child, waited for by the caller of Node::Login.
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
  long via = 0;           // passed on from this child login (0: this node's own)
  int viaId = 0;          // ... under this request id there
};

// What a parent granted of a session's data (PROTOCOL.md, file credit):
// data frames enter the connection while sent is below allowed.
struct Credit {
  std::int64_t allowed = 0;
  std::int64_t sent = 0;
  Clock::time_point waitSince{};  // since when data waits for more (epoch: none waits)
  bool told = false;              // that wait was logged
};

struct Peer {
  enum State { kConnecting, kAwaitHello, kAwaitResult, kAwaitLogin, kChecking, kReady };
  int fd = -1;
  bool toChild = false;  // we logged in to it; otherwise a parent logged in to us
  State state = kAwaitLogin;
  long id = 0;           // login handle (toChild) or connection id
  std::string address;
  vxproto::FrameReader reader;
  std::string out;
  std::size_t outPos = 0;
  std::uint32_t seqOut = 0;
  // File data waiting to enter out, by session in the order it came; the
  // sessions take turns, from the one after fileTurn.
  std::map<Pacer::Key, std::deque<FileFrame>> files;
  Pacer::Key fileTurn;
  std::size_t fileBytes = 0;
  std::map<Pacer::Key, Credit> credits;  // sessions the parent grants credit for
  bool lowWater = false;        // the kernel keeps few unsent bytes (file data waits)
  Clock::time_point lastSent;   // last progress of out (or when it filled)
  Clock::time_point lastRecv;
  Clock::time_point lastPing;
  Clock::time_point deadline;  // of the login, or of the flush before a close
  std::string nonce;
  std::string user;
  std::string digest;
  std::shared_ptr<LoginWait> wait;
  bool closeAfterFlush = false;
  bool dead = false;

  std::size_t Unsent() const { return out.size() - outPos; }
};

// What the connections need of the layers above them.
class PeerHost {
 public:
  // A frame of a logged-in peer (PING and PONG are answered below). A
  // reason returned closes the connection.
  virtual const char* OnFrame(Peer& p, const vxproto::Frame& f) = 0;
  // A logged-in peer's connection ended; report: it was lost, not ended here.
  virtual void OnGone(Peer& p, bool report) = 0;
  // Called on the I/O thread when a parent logs in: the check returned runs
  // on the check thread and says whether the application accepts the login.
  virtual std::function<bool()> LoginCheck(const VxLoginCheck& check) = 0;
  // This child is not read for now: this node's application still has its
  // fill of data it may not lose or of state reports.
  virtual bool ReadPaused(const Peer& child) = 0;
  // A replay or download runs for this parent (its data may come any time).
  virtual bool FileSessions(long conn) const = 0;
  // A data frame of a file session entered a parent's byte queue.
  virtual void FileSent(const FileFrame& f) = 0;
  // Each round of the I/O thread, after the connections' own checks.
  virtual void OnTick(Clock::time_point now) = 0;

 protected:
  ~PeerHost() = default;
};

class Peers final : public Loop::Body {
 public:
  Peers(PeerHost& host, Loop& loop, Pacer& pacer) : host_(host), loop_(loop), pacer_(pacer) {}

  // Life: the check thread starts before the loop; at the end every
  // connection closes, then the checks stop, then (loop gone) all is freed.
  void Start();
  void CloseAll();
  void StopChecks();
  void Clear();

  Timings timings;                            // the I/O thread's
  std::atomic<int> loginMs{Timings{}.loginMs};  // read by callers of Login

  // The service toward parents.
  int StartService(const std::string& address, int port, int systemUsers);
  void StopService();
  bool Serving() const { return listenFd_ >= 0; }
  int ServicePort() const { return servicePort_; }
  void SetSystemUsers(int n) { systemUsers_ = n; }

  // A login to a child: connects; the wait completes with the handle (0: failed).
  std::shared_ptr<LoginWait> StartLogin(const std::string& address, int port, const std::string& user,
                                        const std::string& digest, long& handle);

  Peer* Find(bool toChild, long id);
  Peer* Ready(bool toChild, long id) {
    Peer* p = Find(toChild, id);
    return p && p->state == Peer::kReady ? p : nullptr;
  }
  std::size_t ReadyParents() const;
  // True when the I/O thread must look at the connections again: one has
  // bytes or file frames waiting to go (to be sent when it can take them),
  // or one was closed (to be reported and removed).
  bool NeedRound() const;
  template <class F>
  void ForEachReadyParent(F f) {
    for (auto& p : peers_)
      if (!p->dead && !p->toChild && p->state == Peer::kReady) f(*p);
  }

  void Send(Peer& p, std::uint8_t type, std::string_view body);
  // Queues a frame of a file session behind the connection's other frames.
  void SendFile(Peer& p, FileFrame f);
  // Drops what a session still had waiting (the parent stopped it).
  void PurgeFiles(Peer& p, const Pacer::Key& session);
  // The parent takes a session's data up to allowance (bytes from its start).
  void Grant(Peer& p, const Pacer::Key& session, std::int64_t allowance);
  // Ends a connection; a logged-in peer goes to PeerHost::OnGone.
  void Close(Peer& p, const char* reason, bool report);

  // Loop::Body
  int Prepare(std::vector<pollfd>& fds) override;
  void Dispatch(const std::vector<pollfd>& fds) override;
  void Tick() override;
  void Finish() override;

 private:
  std::size_t PendingLogins(const std::string& address = {}) const;
  static bool FileReady(const Peer& p);
  // The session's next frame may enter the connection: an end, or data within its credit.
  static bool Sendable(const Peer& p, const Pacer::Key& session, const FileFrame& next);
  void LogCreditWaits(Peer& p, Clock::time_point now);
  void Append(Peer& p, std::uint8_t type, std::string_view body);
  void FillFromFiles(Peer& p);
  void DropFiles(Peer& p);
  void Flush(Peer& p);
  void Refuse(Peer& p, std::int32_t code);
  void CloseListener();
  void Accept();
  void AskLoginCheck(Peer& p, const vxproto::LoginBody& login);
  void CheckDone(long conn, bool accepted);
  void OnFrame(Peer& p, const vxproto::Frame& f);
  void OnParentFrame(Peer& p, const vxproto::Frame& f);
  void OnChildFrame(Peer& p, const vxproto::Frame& f);
  void Read(Peer& p);
  void Connected(Peer& p);

  PeerHost& host_;
  Loop& loop_;
  Pacer& pacer_;
  std::unique_ptr<Dispatcher> checks_;
  std::vector<std::unique_ptr<Peer>> peers_;
  std::vector<Peer*> order_;  // the peers of the poll under way
  int listenFd_ = -1;
  int servicePort_ = 0;
  int systemUsers_ = 0;
  long nextConn_ = 1;
  long nextHandle_ = 1;
};

}  // namespace vx
