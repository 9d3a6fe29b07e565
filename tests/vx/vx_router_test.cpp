// The node library's router with no socket and no window: tables of frames
// from parents and a child (and the application's answers) go in; what it
// sends on which connection, what it posts to the application, and which
// connections it closes come out through a recording sink.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "components/vx/VxLog.h"
#include "components/vx/VxObjects.h"
#include "components/vx/VxRouter.h"

namespace {

using vx::AppEvent;
using namespace vxproto;

constexpr long kP1 = 1, kP2 = 2;  // parents' connections
constexpr long kC = 7;            // the login to the child
const std::string kChildMac = "0C-0C-0C-0C-0C-0C";
const std::string kCam = kChildMac + ":192.168.46.10";  // served by the child
const std::string kCam2 = kChildMac + ":192.168.46.11";
const std::string kOwn = "00-11-22-33-44-55:10.0.0.1";  // this node's own
const std::string kOwn2 = "00-11-22-33-44-55:10.0.0.2";

struct Sent {
  bool toChild;
  long id;
  std::uint8_t type;
  bool operator==(const Sent&) const = default;
};
struct Posted {
  AppEvent event;
  long lParam;
  bool operator==(const Posted&) const = default;
};

std::ostream& operator<<(std::ostream& os, const Sent& s) {
  return os << (s.toChild ? "child " : "parent ") << s.id << " type 0x" << std::hex << int(s.type) << std::dec;
}
std::ostream& operator<<(std::ostream& os, const Posted& p) {
  return os << "event " << static_cast<int>(p.event) << " lParam " << p.lParam;
}

// Records what the router sends and posts; the peers are logged in.
struct Sink final : vx::RouterSink {
  std::map<std::pair<bool, long>, vx::Peer> peers;
  std::vector<Sent> sent;
  std::vector<std::string> bodies;  // of sent, in order
  std::vector<Posted> posted;
  std::vector<void*> objects;  // of posted
  std::vector<VxMessage> messages;
  std::vector<std::string> delivered;  // tags of data for callbacks
  std::vector<std::pair<long, vx::Pacer::Key>> purged;
  std::vector<std::pair<vx::Pacer::Key, std::int64_t>> granted;
  bool room = true;  // the window takes alarms

  Sink() {
    for (auto [toChild, id] : {std::pair{false, kP1}, {false, kP2}, {true, kC}}) {
      vx::Peer& p = peers[{toChild, id}];
      p.toChild = toChild;
      p.id = id;
      p.state = vx::Peer::kReady;
      p.address = "127.0.0.1";
    }
  }
  vx::Peer* ReadyPeer(bool toChild, long id) override {
    auto it = peers.find({toChild, id});
    return it == peers.end() || it->second.dead ? nullptr : &it->second;
  }
  void Send(vx::Peer& p, std::uint8_t type, std::string_view body) override {
    sent.push_back({p.toChild, p.id, type});
    bodies.emplace_back(body);
  }
  void SendFile(vx::Peer& p, vx::FileFrame f) override {
    sent.push_back({p.toChild, p.id, f.type});
    bodies.push_back(std::move(f.body));
  }
  void PurgeFiles(long conn, const vx::Pacer::Key& k) override { purged.emplace_back(conn, k); }
  void Grant(vx::Peer&, const vx::Pacer::Key& k, std::int64_t allowance) override { granted.emplace_back(k, allowance); }
  bool Room(vx::AppEvent e) const override { return room || e != AppEvent::kAlarm; }
  void Post(AppEvent e, void* object, VxMessage m) override {
    posted.push_back({e, static_cast<long>(m.lParam)});
    objects.push_back(object);
    messages.push_back(std::move(m));
  }
  void AfterData(std::function<void()> post) override { post(); }
  void Deliver(const std::string& tag, std::shared_ptr<const std::string>, const vx::AppData&,
               const vx::Taken&) override {
    delivered.push_back(tag);
  }
  void Clear() {
    sent.clear();
    bodies.clear();
    posted.clear();
    objects.clear();
    messages.clear();
    delivered.clear();
  }
  template <class T>
  T Object(std::size_t i) const {
    T v{};
    std::memcpy(&v, objects.at(i), sizeof v);
    return v;
  }
};

// ---- bodies

std::string VideoReq(const std::string& key) {
  VX_VIDEO_REQUEST q{};
  CopyText(q.szKey, sizeof q.szKey, key.c_str());
  q.nStream = 1;
  return Raw(q);
}
std::string PtzReq(const std::string& key) {
  VX_PTZ_REQUEST q{};
  CopyText(q.szKey, sizeof q.szKey, key.c_str());
  return Raw(q);
}
std::string SearchReq(const std::string& key, int id) {
  VX_SEARCH_REQUEST q{};
  CopyText(q.szKey, sizeof q.szKey, key.c_str());
  q.nRequestId = id;
  return Raw(q);
}
std::string FileReq(const std::string& key, int id) {
  VX_FILE_REQUEST q{};
  CopyText(q.szKey, sizeof q.szKey, key.c_str());
  q.nStream = 1;
  CopyText(q.szFilePath, sizeof q.szFilePath, "/rec/a.avi");
  q.nRequestId = id;
  return Raw(q);
}
std::string DateReplayReq(const std::string& key, int id) {
  VX_DATE_REPLAY_REQUEST q{};
  CopyText(q.szKey, sizeof q.szKey, key.c_str());
  q.nRequestId = id;
  return Raw(q);
}
std::string Control(std::int32_t what, int value, const std::string& key, int id = 5) {
  VX_REPLAY_CONTROL c{};
  CopyText(c.szKey, sizeof c.szKey, key.c_str());
  c.nStream = 1;
  c.nValue = value;
  CopyText(c.szFilePath, sizeof c.szFilePath, "/rec/a.avi");
  std::string body;
  Pack(body, ControlHead{what, id});
  Pack(body, c);
  return body;
}
std::string DateControl(std::int32_t what, int value, const std::string& key, int id = 5) {
  VX_CHANNEL_NOTICE n{};
  CopyText(n.szKey, sizeof n.szKey, key.c_str());
  n.nValue = value;
  std::string body;
  Pack(body, ControlHead{what, id});
  Pack(body, n);
  return body;
}
std::string VideoAnswer(std::int32_t result, const std::string& key) {
  return vx::Router::VideoAnswerBody(result, key, 1, 0, nullptr, nullptr);
}
std::string AvData(const std::string& key, int kind) {
  VX_CHANNEL_NOTICE n{};
  CopyText(n.szKey, sizeof n.szKey, key.c_str());
  n.nStream = 1;
  n.nValue = kind;
  VX_FRAME_HEADER h{};
  h.nKeyFrame = 1;
  std::string body;
  Pack(body, n);
  Pack(body, h);
  return body + "picture";
}
std::string SearchAnswer(int id, const std::string& key) {
  SearchAnswerHead head{};
  head.requestId = id;
  head.count = 1;
  CopyText(head.key, sizeof head.key, key.c_str());
  std::string body;
  Pack(body, head);
  return body + "/rec/a.avi?100|";
}
std::string PresetList(const std::string& key) {
  VX_PRESET_LIST_ANSWER a{};
  CopyText(a.szKey, sizeof a.szKey, key.c_str());
  CopyText(a.szList, sizeof a.szList, "1|2|");
  return Raw(a);
}
std::string ReplayData(int id) {
  FileDataHead head{};
  head.requestId = id;
  std::string body;
  Pack(body, head);
  return body + "bytes";
}
std::string DloadData(int id, std::size_t bytes) {
  DloadDataHead head{};
  head.requestId = id;
  std::string body;
  Pack(body, head);
  return body + std::string(bytes, 'd');
}
std::string Credit(std::uint8_t session, int id, std::int64_t allowance) {
  return Raw(CreditBody{session, id, allowance});
}
std::string ReplayStopped(int id) {
  std::string body;
  Pack(body, static_cast<std::int32_t>(id));
  Pack(body, VX_FILE_NOTICE{});
  return body;
}

// ---- the table

enum class Do { kParent, kChild, kParentGone, kChildGone, kAppAnswer, kLimit };
struct Step {
  Do what;
  long id = 0;  // the connection, the login, the video handle, the limit
  std::uint8_t type = 0;
  std::string body = {};  // the frame's body; the key of an application's answer
};
Step FromP(long conn, std::uint8_t type, std::string body) { return {Do::kParent, conn, type, std::move(body)}; }
Step FromC(std::uint8_t type, std::string body) { return {Do::kChild, kC, type, std::move(body)}; }

struct Case {
  const char* what;
  std::vector<Step> steps;
  std::vector<Sent> sent;
  std::vector<Posted> posted;
  std::vector<std::string> closes = {};  // reasons given to close a connection
};

// A router whose child listed kChildMac's devices (records cleared).
struct Fixture {
  vx::Pacer pacer{1 << 20};
  Sink sink;
  vx::Router router{sink, pacer};
  std::vector<std::string> closes;

  Fixture() {
    router.SetChannelUsers(100);
    VSS_DEV_ITEM it{};
    it.nKind = 1;
    CopyText(it.szNodeMac, sizeof it.szNodeMac, kChildMac.c_str());
    Run(FromC(kDevList, MakeDevList(0, &it, 1)));
    sink.Clear();
  }
  void Run(const Step& s) {
    const Frame f{s.type, 1, s.body};
    const char* reason = nullptr;
    switch (s.what) {
      case Do::kParent:
        reason = router.FromParent(sink.peers.at({false, s.id}), f);
        break;
      case Do::kChild:
        reason = router.FromChild(sink.peers.at({true, s.id}), f);
        break;
      case Do::kParentGone:
        sink.peers.at({false, s.id}).dead = true;
        router.ParentGone(s.id);
        break;
      case Do::kChildGone:
        sink.peers.at({true, s.id}).dead = true;
        router.ChildGone(s.id);
        break;
      case Do::kAppAnswer:
        router.AppVideoAnswer(kVideoOk, s.body, 1, 0, s.id, VideoAnswer(kVideoOk, s.body));
        break;
      case Do::kLimit:
        router.SetChannelUsers(static_cast<int>(s.id));
        break;
    }
    if (reason) closes.push_back(reason);
  }
};

TEST(VxRouterTable, FramesInSendsAndPostsOut) {
  const Case cases[] = {
      {"a parent asks for a stream of this node: the application is asked",
       {FromP(kP1, kVideoOpen, VideoReq(kOwn))},
       {},
       {{AppEvent::kVideoRequest, kP1}}},
      {"two parents ask for a child's stream: opened at the child once, both answered, both get its frames",
       {FromP(kP1, kVideoOpen, VideoReq(kCam)), FromP(kP2, kVideoOpen, VideoReq(kCam)),
        FromC(kVideoAnswer, VideoAnswer(kVideoOk, kCam)), FromC(kAvData, AvData(kCam, 0))},
       {{true, kC, kVideoOpen},
        {false, kP1, kVideoAnswer},
        {false, kP2, kVideoAnswer},
        {false, kP1, kAvData},
        {false, kP2, kAvData}},
       {}},
      {"a second parent of a running stream is answered at once; the last one leaving closes it",
       {FromP(kP1, kVideoOpen, VideoReq(kOwn)), {Do::kAppAnswer, 3, 0, kOwn}, FromP(kP2, kVideoOpen, VideoReq(kOwn)),
        FromP(kP1, kVideoClose, VideoReq(kOwn)), FromP(kP2, kVideoClose, VideoReq(kOwn))},
       {{false, kP1, kVideoAnswer}, {false, kP2, kVideoAnswer}},
       {{AppEvent::kVideoRequest, kP1}, {AppEvent::kVideoClose, kP2}}},
      {"over the channel-user limit: refused at once, the application not asked",
       {{Do::kLimit, 1}, FromP(kP1, kVideoOpen, VideoReq(kOwn)), FromP(kP2, kVideoOpen, VideoReq(kOwn2))},
       {{false, kP2, kVideoAnswer}},
       {{AppEvent::kVideoRequest, kP1}}},
      // Moved from the socket test of a parent gone before the answer.
      {"a parent gone before the answer: the stream opened then is closed, its slot is free for another",
       {{Do::kLimit, 1}, FromP(kP1, kVideoOpen, VideoReq(kOwn)), {Do::kParentGone, kP1},
        {Do::kAppAnswer, 3, 0, kOwn}, FromP(kP2, kVideoOpen, VideoReq(kOwn2)), {Do::kAppAnswer, 4, 0, kOwn2},
        FromP(kP2, kVideoClose, VideoReq(kOwn2))},
       {{false, kP2, kVideoAnswer}},
       {{AppEvent::kVideoRequest, kP1},
        {AppEvent::kVideoClose, kP1},
        {AppEvent::kVideoRequest, kP2},
        {AppEvent::kVideoClose, kP2}}},
      {"camera control: this node's camera is the application's, a child's goes to the child",
       {FromP(kP1, kPtzDirection, PtzReq(kOwn)), FromP(kP1, kPtzAdvance, PtzReq(kOwn)),
        FromP(kP1, kPtzPreset, PtzReq(kCam))},
       {{true, kC, kPtzPreset}},
       {{AppEvent::kPtzDirection, kP1}, {AppEvent::kPtzAdvance, kP1}}},
      {"a preset list through the middle goes to the parent that asked only, once",
       {FromP(kP1, kPresetListAsk, PtzReq(kCam)), FromC(kPresetList, PresetList(kCam)),
        FromC(kPresetList, PresetList(kCam))},
       {{true, kC, kPresetListAsk}, {false, kP1, kPresetList}},
       {}},
      {"searches: this node's own are the application's, a child's answer goes back to the asker",
       {FromP(kP1, kSearch, SearchReq(kOwn, 9)), FromP(kP2, kSearch, SearchReq(kCam, 9)),
        FromC(kSearchAnswer, SearchAnswer(1, kCam)), FromC(kSearchAnswer, SearchAnswer(1, kCam))},
       {{true, kC, kSearch}, {false, kP2, kSearchAnswer}},
       {{AppEvent::kSearchRequest, kP1}}},
      {"a replay of this node's: start, pause, seek, speed and stop reach the application",
       {FromP(kP1, kReplayStart, FileReq(kOwn, 5)), FromP(kP1, kReplayControl, Control(kReplayCode, kCodePause, kOwn)),
        FromP(kP1, kReplayControl, Control(kReplaySecond, 42, kOwn)),
        FromP(kP1, kReplayControl, Control(kReplaySpeed, 2, kOwn)),
        FromP(kP1, kReplayControl, Control(kReplayCode, kCodeStop, kOwn))},
       {},
       {{AppEvent::kReplayRequest, kP1},
        {AppEvent::kReplayControl, kP1},
        {AppEvent::kReplaySeek, kP1},
        {AppEvent::kReplaySpeed, kP1},
        {AppEvent::kReplayControl, kP1}}},
      {"a replay through the middle: data and its end go to the parent; its stop goes to the child",
       {FromP(kP1, kReplayStart, FileReq(kCam, 5)), FromC(kReplayData, ReplayData(1)),
        FromC(kReplayStopped, ReplayStopped(1)), FromP(kP1, kReplayStart, FileReq(kCam, 6)),
        FromP(kP1, kReplayControl, Control(kReplayCode, kCodeStop, kCam, 6)), FromC(kReplayData, ReplayData(2))},
       {{true, kC, kReplayStart},
        {true, kC, kFileCredit},
        {false, kP1, kReplayData},
        {false, kP1, kReplayStopped},
        {true, kC, kReplayStart},
        {true, kC, kFileCredit},
        {true, kC, kReplayControl}},
       {}},
      {"a download and a day replay of this node's: stopped by the parent",
       {FromP(kP1, kDloadStart, FileReq(kOwn, 5)), FromP(kP1, kDloadStop, Control(kStopDownload, 0, kOwn)),
        FromP(kP1, kDateReplayStart, DateReplayReq(kOwn, 6)),
        FromP(kP1, kDateReplayControl, DateControl(kDateReplaySecond, 3600, kOwn)),
        FromP(kP1, kDateReplayControl, DateControl(kDateReplayCode, kCodeStop, kOwn))},
       {},
       {{AppEvent::kDloadRequest, kP1},
        {AppEvent::kDloadStop, kP1},
        {AppEvent::kDateReplayRequest, kP1},
        {AppEvent::kDateReplaySeek, kP1},
        {AppEvent::kDateReplayControl, kP1}}},
      {"a parent gone: its stream closes and its replay is stopped for the application",
       {FromP(kP1, kVideoOpen, VideoReq(kOwn)), {Do::kAppAnswer, 3, 0, kOwn},
        FromP(kP1, kReplayStart, FileReq(kOwn, 5)), {Do::kParentGone, kP1}},
       {{false, kP1, kVideoAnswer}},
       {{AppEvent::kVideoRequest, kP1},
        {AppEvent::kReplayRequest, kP1},
        {AppEvent::kVideoClose, kP1},
        {AppEvent::kReplayControl, kP1}}},
      {"a grandparent gone: what it had running at the child is stopped there",
       {FromP(kP1, kDateReplayStart, DateReplayReq(kCam, 5)), FromP(kP1, kDloadStart, FileReq(kCam, 6)),
        {Do::kParentGone, kP1}},
       {{true, kC, kDateReplayStart},
        {true, kC, kFileCredit},
        {true, kC, kDloadStart},
        {true, kC, kFileCredit},
        {true, kC, kDateReplayControl},
        {true, kC, kDloadStop}},
       {}},
      {"the child lost: its stream ends for the viewer, a search through it fails for the asker",
       {FromP(kP1, kVideoOpen, VideoReq(kCam)), FromC(kVideoAnswer, VideoAnswer(kVideoOk, kCam)),
        FromP(kP2, kSearch, SearchReq(kCam, 9)), {Do::kChildGone, kC}},
       {{true, kC, kVideoOpen}, {false, kP1, kVideoAnswer}, {true, kC, kSearch}, {false, kP1, kVideoEnded},
        {false, kP2, kSearchAnswer}},
       {}},
      {"reports of a child reach the application; a device list request is posted once until answered",
       {FromC(kDevState, MakeNotice(kCam.c_str(), 0, 3, 1)), FromC(kAlarm, MakeAlarm(kCam.c_str(), 0, {})),
        FromC(kDevListChanged, ""), FromP(kP1, kDevListRequest, ""), FromP(kP1, kDevListRequest, "")},
       {},
       {{AppEvent::kDevState, 1},
        {AppEvent::kAlarm, 0},
        {AppEvent::kDevListChanged, kC},
        {AppEvent::kDevListRequest, kP1}}},
      {"frames a role does not send are ignored; a type nobody knows is answered with ERROR",
       {FromP(kP1, kDevList, ""), FromP(kP1, kVideoAnswer, ""), FromP(kP1, kHello, ""), FromP(kP1, kLoginResult, ""),
        FromC(kDevListRequest, ""), FromC(kVideoOpen, ""), FromC(kLogin, ""), FromC(kFileCredit, ""),
        FromP(kP1, 0x60, ""), FromC(0x61, "")},
       {{false, kP1, kError}, {true, kC, kError}},
       {}},
      {"malformed or out of place: each closes its connection",
       {FromP(kP1, kLogin, ""), FromP(kP1, kVideoOpen, "short"),
        FromP(kP1, kReplayControl, Control(kDateReplayCode, 1, kOwn)),
        FromP(kP1, kDateReplayControl, DateControl(kReplayCode, 1, kOwn)), FromC(kHello, ""),
        FromC(kDevState, MakeNotice(kCam.c_str(), 0, 0, 9)), FromC(kAvData, AvData(kCam, 2)), FromC(kDevList, "x"),
        FromC(kAlarm, ""), FromP(kP1, kFileCredit, Credit(kReplayData, 1, 100)),
        FromP(kP1, kFileCredit, Credit(kDloadStart, 1, -1)), FromP(kP1, kFileCredit, "short")},
       {},
       {},
       {"login frame after the login", "malformed request", "malformed request", "malformed request",
        "login frame after the login", "malformed state report", "malformed answer", "malformed device list",
        "malformed alarm", "malformed request", "malformed request", "malformed request"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    {
      Fixture fx;
      for (const Step& s : c.steps) fx.Run(s);
      EXPECT_EQ(c.sent, fx.sink.sent);
      // The alarm's lParam is its record, not a number to compare.
      std::vector<Posted> posted = fx.sink.posted;
      for (Posted& p : posted)
        if (p.event == AppEvent::kAlarm) p.lParam = 0;
      EXPECT_EQ(c.posted, posted);
      EXPECT_EQ(c.closes, fx.closes);
    }
    EXPECT_EQ(0u, vx::LiveObjects());
  }
}

// Two parents numbering their requests alike through a middle node: each
// answer goes to its own asker, with its own number.
TEST(VxRouterTable, RequestIdsAreRenumberedAtTheChildAndMappedBack) {
  Fixture fx;
  fx.Run(FromP(kP1, kSearch, SearchReq(kCam, 5)));
  fx.Run(FromP(kP2, kSearch, SearchReq(kCam, 5)));
  ASSERT_EQ(2u, fx.sink.sent.size());
  const auto first = ParseExact<VX_SEARCH_REQUEST>(fx.sink.bodies[0]);
  const auto second = ParseExact<VX_SEARCH_REQUEST>(fx.sink.bodies[1]);
  ASSERT_TRUE(first && second);
  EXPECT_NE(first->nRequestId, second->nRequestId);
  fx.Run(FromC(kSearchAnswer, SearchAnswer(second->nRequestId, kCam)));
  fx.Run(FromC(kSearchAnswer, SearchAnswer(first->nRequestId, kCam)));
  ASSERT_EQ(4u, fx.sink.sent.size());
  EXPECT_EQ((Sent{false, kP2, kSearchAnswer}), fx.sink.sent[2]);
  EXPECT_EQ((Sent{false, kP1, kSearchAnswer}), fx.sink.sent[3]);
  for (std::size_t i : {2u, 3u}) {
    SearchAnswerHead head{};
    std::size_t pos = 0;
    ASSERT_TRUE(Unpack(fx.sink.bodies[i], pos, head));
    EXPECT_EQ(5, head.requestId);
    EXPECT_EQ("/rec/a.avi?100|", fx.sink.bodies[i].substr(pos));
  }
}

// This node's own application as the asker: answers and data come to it,
// and a session's end after its data.
TEST(VxRouterTable, TheApplicationsOwnRequestsToAChildComeBackToIt) {
  Fixture fx;
  VX_SEARCH_REQUEST s{};
  CopyText(s.szKey, sizeof s.szKey, kCam.c_str());
  s.nStream = 1;
  ASSERT_TRUE(fx.router.AskChild(kC, kSearch, vx::Kind::kSearch, kCam, 1, 0, {}, Raw(s),
                                 offsetof(VX_SEARCH_REQUEST, nRequestId)));
  EXPECT_FALSE(fx.router.AskChild(kC + 1, kSearch, vx::Kind::kSearch, kCam, 1, 0, {}, Raw(s),
                                  offsetof(VX_SEARCH_REQUEST, nRequestId)));
  const auto asked = ParseExact<VX_SEARCH_REQUEST>(fx.sink.bodies.at(0));
  ASSERT_TRUE(asked);
  fx.Run(FromC(kSearchAnswer, SearchAnswer(asked->nRequestId, kCam)));
  ASSERT_EQ(1u, fx.sink.posted.size());
  EXPECT_EQ((Posted{AppEvent::kSearchAnswer, kC}), fx.sink.posted[0]);
  const auto answer = fx.sink.Object<VX_SEARCH_ANSWER>(0);
  EXPECT_EQ(1, answer.nStream);
  EXPECT_STREQ("/rec/a.avi?100|", answer.pList);

  VX_FILE_REQUEST r{};
  CopyText(r.szKey, sizeof r.szKey, kCam.c_str());
  ASSERT_TRUE(fx.router.AskChild(kC, kReplayStart, vx::Kind::kReplay, kCam, 0, 0, {}, Raw(r),
                                 offsetof(VX_FILE_REQUEST, nRequestId)));
  ASSERT_EQ((Sent{true, kC, kFileCredit}), fx.sink.sent.back());
  const auto start = ParseExact<VX_FILE_REQUEST>(fx.sink.bodies.at(fx.sink.bodies.size() - 2));
  ASSERT_TRUE(start);
  fx.Run(FromC(kReplayData, ReplayData(start->nRequestId)));
  fx.Run(FromC(kReplayStopped, ReplayStopped(start->nRequestId)));
  ASSERT_EQ(1u, fx.sink.delivered.size());
  EXPECT_EQ(vx::FileTag('R', kC, kCam, 0, 0, ""), fx.sink.delivered[0]);
  EXPECT_EQ((Posted{AppEvent::kReplayStopped, kC}), fx.sink.posted.back());

  // Its own pane joins a stream a parent of this node already watches.
  fx.Run(FromP(kP1, kVideoOpen, VideoReq(kCam)));
  fx.Run(FromC(kVideoAnswer, VideoAnswer(kVideoOk, kCam)));
  VX_VIDEO_REQUEST q{};
  CopyText(q.szKey, sizeof q.szKey, kCam.c_str());
  q.nStream = 1;
  const std::size_t sent = fx.sink.sent.size();
  fx.router.WatchLocal(kC, q);
  EXPECT_EQ(sent, fx.sink.sent.size());  // no second open at the child
  EXPECT_EQ((Posted{AppEvent::kVideoAnswer, kVideoOk}), fx.sink.posted.back());
  fx.Run(FromC(kAvData, AvData(kCam, 0)));
  EXPECT_EQ(vx::LiveTag(kCam, 1, 0), fx.sink.delivered.back());
  EXPECT_EQ((Sent{false, kP1, kAvData}), fx.sink.sent.back());
}

// Credit through a middle node: a parent's credit reaches its own session's
// queue only; the child is granted more as the data is taken; a child that
// sends far past its credit loses the session, and the parent is told.
TEST(VxRouterCredit, ParentsCreditTheirOwnSessionsAndTheChildIsGrantedWhatWasTaken) {
  Fixture fx;
  fx.Run(FromP(kP1, kDloadStart, FileReq(kCam, 6)));
  ASSERT_EQ(2u, fx.sink.sent.size());
  EXPECT_EQ((Sent{true, kC, kFileCredit}), fx.sink.sent[1]);
  const auto start = ParseExact<VX_FILE_REQUEST>(fx.sink.bodies[0]);
  const auto first = ParseExact<CreditBody>(fx.sink.bodies[1]);
  ASSERT_TRUE(start && first);
  EXPECT_EQ(kDloadStart, first->session);
  EXPECT_EQ(start->nRequestId, first->requestId);
  EXPECT_EQ(vx::kChildCredit, first->allowance);

  // The parent's credit for its download; credit for what it does not have
  // (another id, another kind, another parent) goes nowhere.
  fx.Run(FromP(kP1, kFileCredit, Credit(kDloadStart, 6, 5000)));
  fx.Run(FromP(kP1, kFileCredit, Credit(kDloadStart, 7, 5000)));
  fx.Run(FromP(kP1, kFileCredit, Credit(kReplayStart, 6, 5000)));
  fx.Run(FromP(kP2, kFileCredit, Credit(kDloadStart, 6, 5000)));
  ASSERT_EQ(1u, fx.sink.granted.size());
  EXPECT_EQ((vx::SessionKey(vx::Kind::kDload, kP1, 6)), fx.sink.granted[0].first);
  EXPECT_EQ(5000, fx.sink.granted[0].second);

  // Taken in steps: a new allowance once a quarter of the window was taken.
  const int id = start->nRequestId;
  fx.sink.Clear();
  fx.router.OnTaken(vx::Taken{kC, id, vx::kChildCredit / 4 - 1});
  EXPECT_TRUE(fx.sink.sent.empty());
  fx.router.OnTaken(vx::Taken{kC, id, 1});
  fx.router.OnTaken(vx::Taken{kC, id + 100, vx::kChildCredit});  // no such session
  ASSERT_EQ(1u, fx.sink.sent.size());
  const auto more = ParseExact<CreditBody>(fx.sink.bodies[0]);
  ASSERT_TRUE(more);
  EXPECT_EQ(vx::kChildCredit / 4 + vx::kChildCredit, more->allowance);

  // A child that ignores its credit: past 16 MiB more than was taken the
  // session ends at the child and for the parent; the parent stays.
  fx.sink.Clear();
  const std::string big = DloadData(id, 4 * 1024 * 1024 - 100);
  for (int i = 0; i < 5; ++i) fx.Run(FromC(kDloadData, big));
  const std::vector<Sent> ended = {{false, kP1, kDloadData}, {false, kP1, kDloadData}, {false, kP1, kDloadData},
                                   {false, kP1, kDloadData}, {true, kC, kDloadStop},   {false, kP1, kDloadAnswer}};
  EXPECT_EQ(ended, fx.sink.sent);
  DloadAnswerHead head{};
  std::size_t pos = 0;
  ASSERT_TRUE(Unpack(fx.sink.bodies.back(), pos, head));
  EXPECT_EQ(1, head.result);
  EXPECT_EQ(6, head.requestId);
  EXPECT_EQ((vx::SessionKey(vx::Kind::kDload, kP1, 6)), fx.sink.purged.back().second);
  fx.Run(FromC(kDloadData, DloadData(id, 10)));  // late data of the ended session goes nowhere
  EXPECT_EQ(ended.size(), fx.sink.sent.size());
  EXPECT_TRUE(fx.closes.empty());
}

// The allowance of the last FILE_CREDIT sent to the child, and its request id.
std::pair<int, std::int64_t> LastCredit(const Sink& s) {
  for (std::size_t i = s.sent.size(); i-- > 0;)
    if (s.sent[i] == Sent{true, kC, kFileCredit}) {
      const auto c = ParseExact<CreditBody>(s.bodies[i]);
      return c ? std::pair{c->requestId, c->allowance} : std::pair{0, std::int64_t{-1}};
    }
  return {0, -1};
}

// The sessions a node has at one child share one window of credit, so the
// file data that may still stand ahead of that child's live frames stays
// within it however many sessions run: a parent's, another parent's and the
// node's own sessions each get an even share, less what the others may
// still send, never below the floor; a window shrinks as sessions join and
// grows back as they end.
TEST(VxRouterCredit, TheSessionsAtOneChildShareItsCredit) {
  Fixture fx;
  constexpr std::int64_t kAll = vx::kChildCredit;
  fx.Run(FromP(kP1, kDloadStart, FileReq(kCam, 6)));
  const auto [first, firstGrant] = LastCredit(fx.sink);
  EXPECT_EQ(kAll, firstGrant);  // alone at the child: all of it

  // A second start while the first may still send all of its window: the floor.
  fx.Run(FromP(kP1, kDloadStart, FileReq(kCam, 7)));
  const auto [second, secondGrant] = LastCredit(fx.sink);
  EXPECT_EQ(vx::kMinSessionCredit, secondGrant);

  // Once the first's data arrived, the node's own download gets a third of it.
  for (int i = 0; i < 4; ++i) fx.Run(FromC(kDloadData, DloadData(first, kAll / 4)));
  ASSERT_TRUE(fx.router.AskChild(kC, kDloadStart, vx::Kind::kDload, kCam, 1, 0, "/rec/a.avi", FileReq(kCam, 0),
                                 offsetof(VX_FILE_REQUEST, nRequestId)));
  const auto [own, ownGrant] = LastCredit(fx.sink);
  EXPECT_EQ(kAll / 3, ownGrant);

  // Its data arrived too (handed to the application): another parent's
  // replay gets a quarter, the second still holding its floor.
  fx.Run(FromC(kDloadData, DloadData(own, kAll / 3)));
  fx.Run(FromP(kP2, kReplayStart, FileReq(kCam, 6)));
  const auto [replay, replayGrant] = LastCredit(fx.sink);
  EXPECT_EQ(kAll / 4, replayGrant);

  // The first session's data taken: its new allowance is what it took plus
  // its share now, a quarter (what the others may still send leaves room for it).
  fx.router.OnTaken(vx::Taken{kC, first, kAll});
  EXPECT_EQ((std::pair{first, kAll + kAll / 4}), LastCredit(fx.sink));

  // The others end: the first has the whole window again.
  fx.Run(FromC(kDloadFinished, ReplayStopped(second)));
  fx.Run(FromC(kDloadFinished, ReplayStopped(own)));
  fx.Run(FromC(kReplayStopped, ReplayStopped(replay)));
  fx.router.OnTaken(vx::Taken{kC, first, 1});
  EXPECT_EQ((std::pair{first, kAll + 1 + kAll}), LastCredit(fx.sink));

  // Many sessions at once: each past the first gets no more than the floor,
  // so all of them together let the child send about two windows ahead.
  Fixture many;
  std::int64_t total = 0;
  for (int i = 0; i < kVxMaxFileSessions; ++i) {
    many.Run(FromP(kP1, kDloadStart, FileReq(kCam, 100 + i)));
    total += LastCredit(many.sink).second;
  }
  EXPECT_EQ(kAll + (kVxMaxFileSessions - 1) * vx::kMinSessionCredit, total);
}

std::vector<std::string> g_logged;
void KeepLog(int, const char* text) { g_logged.emplace_back(text); }

// Counts what a parent was sent and what the application was asked since the last Clear.
std::size_t CountSent(const Sink& s, long conn, std::uint8_t type) {
  return static_cast<std::size_t>(std::count(s.sent.begin(), s.sent.end(), Sent{false, conn, type}));
}
std::size_t CountPosted(const Sink& s, AppEvent e) {
  return static_cast<std::size_t>(
      std::count_if(s.posted.begin(), s.posted.end(), [&](const Posted& p) { return p.event == e; }));
}

// One parent holds at most kVxMaxFileSessions replays, day replays and
// downloads at a node, its own and those passed on to a child alike: the
// next start is refused at once with the failed start's answer and reaches
// neither the application nor the child; a slot freed by a stop or an end
// is taken again; another parent is not held by the first one's count.
TEST(VxRouterSessions, OneParentHoldsAtMostTheBoundOfSessions) {
  Fixture fx;
  g_logged.clear();
  vx::SetLogHook(&KeepLog);
  const int half = kVxMaxFileSessions / 2;
  for (int i = 0; i < half; ++i) fx.Run(FromP(kP1, kDloadStart, FileReq(kOwn, 100 + i)));
  for (int i = 0; i < kVxMaxFileSessions - half - 1; ++i) fx.Run(FromP(kP1, kReplayStart, FileReq(kCam, 200 + i)));
  fx.Run(FromP(kP1, kDateReplayStart, DateReplayReq(kCam, 300)));
  EXPECT_EQ(std::size_t(half), CountPosted(fx.sink, AppEvent::kDloadRequest));
  const std::size_t toChild = std::count_if(fx.sink.sent.begin(), fx.sink.sent.end(), [](const Sent& s) {
    return s.toChild && (s.type == kReplayStart || s.type == kDateReplayStart);
  });
  EXPECT_EQ(std::size_t(kVxMaxFileSessions - half), toChild);
  EXPECT_TRUE(g_logged.empty());

  // At the bound: each kind refused with its own answer, for this node's
  // own channels and a child's; nothing is asked of anyone.
  fx.sink.Clear();
  fx.Run(FromP(kP1, kReplayStart, FileReq(kOwn, 400)));
  fx.Run(FromP(kP1, kDloadStart, FileReq(kCam, 401)));
  fx.Run(FromP(kP1, kDateReplayStart, DateReplayReq(kCam, 402)));
  const std::vector<Sent> refused = {
      {false, kP1, kReplayAnswer}, {false, kP1, kDloadAnswer}, {false, kP1, kDateReplayStopped}};
  ASSERT_EQ(refused, fx.sink.sent);
  EXPECT_TRUE(fx.sink.posted.empty());
  std::int32_t id = 0;
  VX_REPLAY_ANSWER a{};
  std::size_t pos = 0;
  ASSERT_TRUE(Unpack(fx.sink.bodies[0], pos, id) && Unpack(fx.sink.bodies[0], pos, a));
  EXPECT_EQ(400, id);
  EXPECT_EQ(1, a.nResult);
  EXPECT_STREQ("/rec/a.avi", a.szFilePath);
  DloadAnswerHead d{};
  pos = 0;
  ASSERT_TRUE(Unpack(fx.sink.bodies[1], pos, d));
  EXPECT_EQ(1, d.result);
  EXPECT_EQ(401, d.requestId);
  VX_DATE_REPLAY_REQUEST r{};
  pos = 0;
  ASSERT_TRUE(Unpack(fx.sink.bodies[2], pos, r));
  EXPECT_EQ(402, r.nRequestId);
  ASSERT_EQ(1u, g_logged.size()) << "one line for a parent at its bound, however many it starts";
  EXPECT_NE(std::string::npos, g_logged[0].find("refused")) << g_logged[0];

  // Another parent is served meanwhile.
  fx.sink.Clear();
  fx.Run(FromP(kP2, kDloadStart, FileReq(kOwn, 100)));
  fx.Run(FromP(kP2, kReplayStart, FileReq(kCam, 100)));
  EXPECT_EQ(1u, CountPosted(fx.sink, AppEvent::kDloadRequest));
  EXPECT_EQ(0u, CountSent(fx.sink, kP2, kReplayAnswer));

  // Slots freed: a stop of an own download, and a replay the child ended;
  // two starts fit again, the third does not.
  // (All of them are of one file: the stop ends the one its request id names.)
  fx.Run(FromP(kP1, kDloadStop, Control(kStopDownload, 0, kOwn, 100)));
  fx.sink.Clear();
  fx.Run(FromP(kP1, kReplayStart, FileReq(kCam, 500)));
  ASSERT_EQ(kReplayStart, fx.sink.sent.at(0).type);
  const int childId = ParseExact<VX_FILE_REQUEST>(fx.sink.bodies[0])->nRequestId;
  ASSERT_EQ(2u, g_logged.size()) << "the count, once below the bound again";
  EXPECT_NE(std::string::npos, g_logged[1].find("3 replays and downloads of parent 1 were refused")) << g_logged[1];
  fx.Run(FromP(kP1, kReplayStart, FileReq(kCam, 501)));
  EXPECT_EQ(1u, CountSent(fx.sink, kP1, kReplayAnswer)) << "still at the bound";
  fx.Run(FromC(kReplayStopped, ReplayStopped(childId)));
  fx.sink.Clear();
  fx.Run(FromP(kP1, kDloadStart, FileReq(kOwn, 502)));
  EXPECT_EQ(1u, CountPosted(fx.sink, AppEvent::kDloadRequest));

  fx.Run(FromP(kP1, kDloadStart, FileReq(kOwn, 503)));
  EXPECT_EQ(1u, CountSent(fx.sink, kP1, kDloadAnswer));
  // The application ending a session itself frees its slot as well.
  fx.router.SessionEnded(vx::Kind::kDload, kP1, 502);
  fx.sink.Clear();
  fx.Run(FromP(kP1, kDloadStart, FileReq(kOwn, 504)));
  EXPECT_EQ(1u, CountPosted(fx.sink, AppEvent::kDloadRequest));
  EXPECT_TRUE(fx.closes.empty());
  vx::SetLogHook(nullptr);
}

// A flood of alarms the window cannot take: one line when the dropping
// starts, and the count within 2 s of its end without waiting for the child
// to send again; a later flood starts anew.
TEST(VxRouterAlarms, TheCountOfDroppedAlarmsIsLoggedSoonAfterTheFloodsEnd) {
  Fixture fx;
  g_logged.clear();
  vx::SetLogHook(&KeepLog);
  fx.sink.room = false;
  for (int i = 0; i < 8; ++i) fx.Run(FromC(kAlarm, MakeAlarm(kCam.c_str(), 0, {})));
  const auto last = std::chrono::steady_clock::now();
  ASSERT_EQ(1u, g_logged.size());
  EXPECT_NE(std::string::npos, g_logged[0].find("the surplus is dropped"));
  fx.router.Tick(last + std::chrono::milliseconds(1900));
  EXPECT_EQ(1u, g_logged.size()) << "the flood may go on";
  fx.router.Tick(last + std::chrono::seconds(2));
  fx.router.Tick(last + std::chrono::seconds(30));
  ASSERT_EQ(2u, g_logged.size());
  EXPECT_NE(std::string::npos, g_logged[1].find("8 alarms of child 7 were dropped"));
  fx.Run(FromC(kAlarm, MakeAlarm(kCam.c_str(), 0, {})));
  ASSERT_EQ(3u, g_logged.size());
  EXPECT_NE(std::string::npos, g_logged[2].find("the surplus is dropped"));
  vx::SetLogHook(nullptr);
}

}  // namespace
