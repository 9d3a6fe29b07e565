#pragma once
// The cascade's routing, over typed messages (VxMessages.h): the streams a
// parent watches (one per channel key, stream and channel, however many
// parents watch it), the requests a middle node passes on to the child that
// owns a channel and whose answers it maps back, and the replay and download
// sessions this node's application serves to its parents. It holds no
// socket and no window: what it sends and posts goes out through a
// RouterSink. Runs on the node's I/O thread.

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "components/vx/VxMessages.h"
#include "components/vx/VxObjects.h"
#include "components/vx/VxPacer.h"
#include "components/vx/VxPeer.h"
#include "components/vx/VxTypes.h"

namespace vx {

// What the router tells this node's application; the node maps each to
// its window message.
enum class AppEvent {
  kServerLost,
  kDevListRequest,
  kDevList,
  kDevListChanged,
  kDevState,
  kAlarm,
  kVideoRequest,
  kVideoAnswer,
  kVideoClose,
  kSearchRequest,
  kSearchAnswer,
  kReplayRequest,
  kReplayAnswer,
  kReplayControl,
  kReplaySeek,
  kReplaySpeed,
  kReplayStopped,
  kDloadRequest,
  kDloadAnswer,
  kDloadStop,
  kDloadFinished,
  kPtzDirection,
  kPresetListRequest,
  kPresetList,
  kPtzPreset,
  kPtzAdvance,
  kDateSearchRequest,
  kDateSearchAnswer,
  kDateReplayRequest,
  kDateReplayControl,
  kDateReplaySeek,
  kDateReplaySpeed,
  kDateReplayStopped,
};

// Data a child sent for this node's application's callbacks.
using AppData = std::variant<vxproto::AvDataMsg, vxproto::ReplayDataMsg, vxproto::DateDataMsg, vxproto::DloadDataMsg>;

// Data of a session at child login h (request id there) that this node
// took: passed on to a parent's connection, or handed to its application.
struct Taken {
  long h = 0;
  int id = 0;
  std::size_t bytes = 0;
};

// Where the router's output goes: the connections and the application.
class RouterSink {
 public:
  // A logged-in parent (toChild false, connection id) or child (login handle).
  virtual Peer* ReadyPeer(bool toChild, long id) = 0;
  virtual void Send(Peer& p, std::uint8_t type, std::string_view body) = 0;
  // File data, behind the parent's other frames.
  virtual void SendFile(Peer& parent, FileFrame f) = 0;
  // Drops what a session still had waiting for a parent (any but a closed one).
  virtual void PurgeFiles(long conn, const Pacer::Key& session) = 0;
  // A parent takes a session's data up to allowance.
  virtual void Grant(Peer& parent, const Pacer::Key& session, std::int64_t allowance) = 0;
  // The window takes more messages of this kind now (a child's alarms have
  // a bounded share of it).
  virtual bool Room(AppEvent e) const = 0;
  // A message with its object (owned by m).
  virtual void Post(AppEvent e, void* object, VxMessage m) = 0;
  // Runs post behind the data already handed to the callbacks.
  virtual void AfterData(std::function<void()> post) = 0;
  // Data for the callback of the session tag; body holds the frame. A file
  // session's data (taken.h set) is counted as taken by Router::OnTaken once
  // the callback ran or the data was dropped.
  virtual void Deliver(const std::string& tag, std::shared_ptr<const std::string> body, const AppData& data,
                       const Taken& taken) = 0;

 protected:
  ~RouterSink() = default;
};

// The kinds of requests passed on and of sessions served.
enum class Kind { kSearch, kDateSearch, kReplay, kDateReplay, kDload };

// The kinds whose data a parent paces with credit.
inline bool IsFileKind(Kind k) { return k == Kind::kReplay || k == Kind::kDateReplay || k == Kind::kDload; }

// File data a node lets one child send ahead of what it took, shared by all
// the replays and downloads it has at that child (its parents' and its own),
// so a live frame of that child never waits behind more file data than this
// in the connection, however many sessions run. Each session's window is a
// share of it (Router::CreditWindow), never below the floor.
constexpr std::int64_t kChildCredit = 1024 * 1024;
constexpr std::int64_t kMinSessionCredit = 64 * 1024;

inline Pacer::Key SessionKey(Kind kind, long conn, int requestId) {
  return Pacer::Key{conn, static_cast<int>(kind), requestId};
}

// The tags of the callback gate's sessions, and of the relays.
std::string Tag(const std::string& key, int stream, int ch);
std::string LiveTag(const std::string& key, int stream, int ch);
std::string FileTag(char kind, long h, const std::string& key, int stream, int ch, const std::string& path);
std::string DateTag(long h, const std::string& key, int ch);

class Router {
 public:
  Router(RouterSink& sink, Pacer& pacer) : sink_(sink), pacer_(pacer) {}

  void SetChannelUsers(int n) { channelUsers_ = n; }
  void Clear();

  // Frames of logged-in peers; a reason returned closes the connection.
  const char* FromParent(Peer& p, const vxproto::Frame& f);
  const char* FromChild(Peer& c, const vxproto::Frame& f);
  // A logged-in peer gone: what it had running here ends.
  void ParentGone(long conn);
  void ChildGone(long h);
  bool FileSessions(long conn) const;
  // File data of a session at a child was taken (passed on or handed to the
  // application): the child is granted as much more.
  void OnTaken(const Taken& t);
  // Each round of the I/O thread: the count of a flood's dropped alarms.
  void Tick(std::chrono::steady_clock::time_point now);

  // This node's application toward its parents.
  void AnswerDevList(long conn, std::string_view body);
  long NewVideoHandle() { return nextVideo_++; }
  void AppVideoAnswer(std::int32_t result, const std::string& key, int stream, int ch, long handle, std::string body);
  void AppVideoData(long handle, const std::string& key, int stream, int ch, bool keyFrame, const std::string& body);
  void AppVideoClosed(long handle);
  void AnswerPresetAskers(const std::string& key, int ch, const std::string& body);
  // A session the application ended itself: what it sent still goes.
  void SessionEnded(Kind kind, long conn, int requestId);
  static std::string VideoAnswerBody(std::int32_t result, const std::string& key, int stream, int ch,
                                     const media::VideoParams* video, const media::AudioParams* audio);

  // This node's application toward a child (login h).
  void WatchLocal(long h, const VX_VIDEO_REQUEST& q);
  void UnwatchLocal(long h, const std::string& key, int stream, int ch);
  void AskPtz(long h, std::uint8_t type, const VX_PTZ_REQUEST& r);
  // Sends a request under a request id of this node's; false when h is not logged in.
  bool AskChild(long h, std::uint8_t type, Kind kind, const std::string& key, int stream, int ch,
                const std::string& path, std::string body, std::size_t idOffset);
  // A control (what, then record) of a session this node's application has at h.
  void ControlAtChild(long h, std::uint8_t type, Kind kind, const vxproto::ControlHead& head, std::string_view record,
                      const std::string& key, int stream, int ch, const std::string& path, bool ends) {
    Control(h, 0, type, kind, head, record, key, stream, ch, path, ends);
  }

 private:
  // A stream parents (and this node's own panes) watch.
  struct Relay {
    std::string key;
    int stream = 0;
    int ch = 0;
    long route = 0;                // child login carrying it; 0 = this node's own device
    std::map<long, bool> viewers;  // parent conn -> waits for a key frame after a drop
    std::set<long> waiting;        // parents asked, not answered yet
    long handle = 0;               // video handle given to the application
    std::string answer;            // the VIDEO_ANSWER body for later viewers
    bool localWatch = false;       // this node's own pane watches it (route != 0)
    bool asked = false;            // the request went out (window or child)
  };
  // A request sent to a child login: who asked.
  struct Forward {
    Kind kind;
    long parent = 0;  // 0 = this node's application
    int origId = 0;   // the parent's request id
    std::string key;
    int stream = 0;
    int ch = 0;
    std::string path;
    // A file session's data: received from the child, taken (passed on or
    // handed to the application), and the allowance granted to the child.
    std::int64_t received = 0;
    std::int64_t taken = 0;
    std::int64_t granted = 0;
  };
  using Forwards = std::map<std::pair<long, int>, Forward>;
  // A session this node's application serves to a parent.
  struct Session {
    Kind kind;
    long conn = 0;
    int requestId = 0;
    std::string key;
    int stream = 0;
    int ch = 0;
    std::string path;
  };

  Peer* ReadyParent(long conn) { return sink_.ReadyPeer(false, conn); }
  Peer* ReadyChild(long h) { return sink_.ReadyPeer(true, h); }
  long RouteOf(const std::string& key);
  int ChannelUsersInUse() const;
  template <class T>
  void PostRecord(AppEvent e, const T& v, long lParam);
  template <class T>
  void PostAfterData(AppEvent e, const T& v, long lParam);

  // Live video (VxRouter.cpp).
  void OnVideoOpen(Peer& p, const VX_VIDEO_REQUEST& q);
  void Unwatch(const std::string& tag, long conn);
  void SendMedia(Relay& r, const std::string& body, bool keyFrame);
  void EndRelay(Relay& r, std::int32_t why);
  void PostVideoRequest(AppEvent e, const Relay& r, long conn);
  void PostLocalVideoAnswer(const VX_VIDEO_ANSWER& a, std::int32_t result);
  void OnVideoAnswer(Peer& c, const vxproto::Frame& f, const vxproto::VideoAnswerMsg& m);
  void OnAvData(Peer& c, const vxproto::Frame& f, const vxproto::AvDataMsg& m);
  void OnVideoEnded(Peer& c, const vxproto::VideoEndedMsg& m);

  // A parent's requests (VxRouter.cpp).
  void OnRequest(Peer& p, const vxproto::Frame& f, const vxproto::ParentRequest& r);
  void OnCredit(Peer& p, const vxproto::CreditBody& c);
  template <class Q>
  bool Pass(Peer& p, std::uint8_t type, Kind kind, const Q& q, int stream, const std::string& path);
  void SendRequest(Peer& child, std::uint8_t type, Kind kind, long parent, int origId, const std::string& key,
                   int stream, int ch, const std::string& path, std::string body, std::size_t idOffset);
  void Control(long h, long parent, std::uint8_t type, Kind kind, const vxproto::ControlHead& head,
               std::string_view record, const std::string& key, int stream, int ch, const std::string& path,
               bool ends);
  void ParentControl(Peer& p, const vxproto::Frame& f, Kind kind, const vxproto::ControlHead& head,
                     const std::string& key, int stream, int ch, const std::string& path, bool ends);
  void AddSession(Session s);
  // The replays, replays by day and downloads parent conn holds here, its
  // own and those passed on to a child.
  int FileSessionCount(long conn) const;
  // A start beyond the parent's bound: refused with result 1 (true).
  bool RefuseOverflow(Peer& p, std::uint8_t type, const std::string& key, int stream, int ch,
                      const std::string& path, int requestId, const std::string& startBody);
  // Logs the count of parent conn's starts refused at the bound (when any) and forgets it.
  void LogRefusals(long conn);
  template <class Pred>
  std::vector<Session> DropSessions(long conn, Pred pred);
  template <class Match>
  void DropStopped(long conn, Kind kind, int requestId, Match match);

  // A child's answers for sessions and searches (VxRouterFiles.cpp).
  void OnReport(Peer& c, const vxproto::Frame& f, const vxproto::ChildReport& r);
  void OnAlarm(Peer& c, const vxproto::AlarmMsg& m);
  // Logs the count of child h's dropped alarms (when any) and forgets it.
  void LogAlarmDrops(long h);
  void SendCredit(Peer& child, Kind kind, int id, std::int64_t allowance);
  // Session id's window of credit at child h: an even share of kChildCredit
  // among the file sessions there, less what the others may still send
  // (granted, not yet received), and at least kMinSessionCredit.
  std::int64_t CreditWindow(long h, int id) const;
  void OnSearchAnswer(Peer& c, const vxproto::Frame& f, const vxproto::SearchAnswerMsg& m);
  void OnDateSearchAnswer(Peer& c, vxproto::DateSearchAnswer a);
  void OnReplayAnswer(Peer& c, const vxproto::ReplayAnswerMsg& m);
  void OnReplayData(Peer& c, const vxproto::Frame& f, const vxproto::ReplayDataMsg& m);
  void OnFileEnd(Peer& c, const vxproto::FileEndMsg& m);
  void OnDateData(Peer& c, const vxproto::Frame& f, const vxproto::DateDataMsg& m);
  void OnDateStopped(Peer& c, vxproto::DateStoppedMsg m);
  void OnDloadAnswer(Peer& c, vxproto::DloadAnswerHead head);
  void OnDloadData(Peer& c, const vxproto::Frame& f, const vxproto::DloadDataMsg& m);
  void ForwardFile(Peer& child, Forwards::iterator it, std::uint8_t type, std::string body);
  void StopAtChild(long h, int id, const Forward& fw);
  void EndForParent(const Forward& fw);
  void EndForApp(const Forward& fw);
  void StopForApp(long conn, const Session& s);

  RouterSink& sink_;
  Pacer& pacer_;
  int channelUsers_ = 0;
  std::map<std::string, Relay> relays_;
  Forwards forwards_;
  std::vector<Session> sessions_;
  // Preset lists asked, by "key|0|ch": parents that asked; and by
  // "login|key|0|ch" what this node's application asked.
  std::map<std::string, std::set<long>> presetAsks_;
  std::set<std::string> localPresetAsks_;
  // Node MACs listed at the top of each child's device list: a request for a
  // channel of such a node goes to that child.
  std::map<long, std::set<std::string>> childMacs_;
  // Parents whose device list request waits for the application's answer.
  std::set<long> listAsked_;
  // Alarms of each child dropped since when the count was last logged, and
  // when the last one was.
  struct AlarmDrops {
    std::uint64_t count = 0;
    std::chrono::steady_clock::time_point since;
    std::chrono::steady_clock::time_point last;
  };
  std::map<long, AlarmDrops> alarmsDropped_;
  // Starts of each parent refused at its bound since that was logged.
  std::map<long, std::uint64_t> refused_;
  std::atomic<long> nextVideo_{1};
  std::atomic<int> nextRequest_{1};
};

// Posts a copy of a record as the object of a message.
template <class T>
void Router::PostRecord(AppEvent e, const T& v, long lParam) {
  std::uint64_t s = 0;
  auto* obj = NewObject<T>(s);
  *obj = v;
  VxMessage m(lParam);
  m.Own(obj, s);
  sink_.Post(e, obj, std::move(m));
}

// Posts a session's end to the application behind the data already handed
// to its callback, so the end never overtakes the last bytes.
template <class T>
void Router::PostAfterData(AppEvent e, const T& v, long lParam) {
  sink_.AfterData([this, e, v, lParam] { PostRecord(e, v, lParam); });
}

namespace detail {
template <class... F>
struct Overload : F... {
  using F::operator()...;
};
template <class... F>
Overload(F...) -> Overload<F...>;
}  // namespace detail

}  // namespace vx
