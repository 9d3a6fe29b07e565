// Streams through our P2P relay: the address forms, a simulated camera
// registered with an in-process relay, PTZ through it only after the
// device's own login, a relay that dies and comes back, a hostile relay, and
// serial-number addresses through a look-up.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "support/WaitFor.h"
#include "components/devctrl/DevProto.h"
#include "components/p2p/P2pLink.h"
#include "components/p2p/P2pWire.h"
#include "components/streampull/P2pBridge.h"
#include "components/streampull/StreamPuller.h"
#include "components/streampull/StreamPullLog.h"
#include "tools/devsim/SimDevice.h"
#include "tools/devsim/SimP2pLink.h"
#include "tools/devsim/SimVideoServer.h"
#include "tools/p2prelay/P2pRelay.h"

namespace {

bool WaitFor(const std::function<bool()>& pred, int ms = 30000) { return testsupport::WaitFor(pred, ms); }

std::mutex g_logMutex;
std::vector<std::string> g_log;
void CaptureLog(int, const char* text) {
  std::lock_guard<std::mutex> lock(g_logMutex);
  g_log.push_back(text);
}
void ClearLog() {
  std::lock_guard<std::mutex> lock(g_logMutex);
  g_log.clear();
}
bool Logged(const std::string& part) {
  std::lock_guard<std::mutex> lock(g_logMutex);
  for (const auto& l : g_log)
    if (l.find(part) != std::string::npos) return true;
  return false;
}

struct Status {
  int streamId;
  int type;
  std::string text;
};

class Sink : public IStreamPullEvents {
 public:
  void OnStatus(int streamId, int type, const std::string& text, const DEV_ALARM_INFO*) override {
    events.push_back({streamId, type, text});
  }
  void MediaRecv(int, int, const media::MediaDescription&, int) override {}
  int Count(int id, int type) const {
    int n = 0;
    for (const auto& e : events) n += e.streamId == id && e.type == type;
    return n;
  }
  // The stream's last status (on line or off line).
  int Last(int id) const {
    for (auto it = events.rbegin(); it != events.rend(); ++it)
      if (it->streamId == id && (it->type == kStreamStatusOnline || it->type == kStreamStatusOffline)) return it->type;
    return 0;
  }
  std::vector<Status> events;
};

bool ReadsPictures(IStreamPull& p, int id) {
  static std::vector<unsigned char> buf(media::kMaxFrameSize);
  int got = 0;
  WaitFor([&] {
    int len = media::kMaxFrameSize, infoLen = media::kFrameInfoSize;
    unsigned char info[media::kFrameInfoSize];
    if (p.ReadVideoFrame(id, id, buf.data(), &len, info, &infoLen) == 0 && len > 0) ++got;
    return got >= 10;
  });
  return got >= 10;
}

// The relay on its own thread, on a given port (0: any).
class RelayThread {
 public:
  explicit RelayThread(int port = 0) {
    p2prelay::RelayOptions o;
    o.port = port;
    relay_ = std::make_unique<p2prelay::Relay>(o);
    std::string error;
    started_ = relay_->Start(error);
    EXPECT_TRUE(started_) << error;
    thread_ = std::thread([this] {
      while (!stop_) relay_->Poll(50);
    });
  }
  ~RelayThread() {
    stop_ = true;
    thread_.join();
  }
  int Port() const { return relay_->Port(); }

 private:
  std::unique_ptr<p2prelay::Relay> relay_;
  bool started_ = false;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

int ConnectTo(int port);

// A port nothing listens on.
int DeadPort() {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
  socklen_t len = sizeof a;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
  ::close(fd);
  return ntohs(a.sin_port);
}

// A socket listening on a free loopback port, with that port.
void ListenOnLoopback(int backlog, int& fd, int& port) {
  fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  ASSERT_EQ(::listen(fd, backlog), 0);
  socklen_t len = sizeof a;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
  port = ntohs(a.sin_port);
}

// The simulated camera's login.
constexpr char kUser[] = "admin";
constexpr char kPassword[] = "secret-p2p";

// A simulated camera with its RTSP server, registered with the relays.
class Camera {
 public:
  Camera(const std::string& devId, const std::string& relays) {
    DevSimSettings s;
    s.type = "camera";
    s.bind = "127.0.0.1";
    s.videoPort = 0;
    s.serial = "SN-P2P";
    s.user = kUser;
    s.password = kPassword;
    camera_ = std::make_shared<SimCamera>(s.serial, 1);
    device_ = std::make_shared<SimDevice>(s, std::vector{camera_});
    video_ = std::make_unique<SimVideoServer>(s, std::vector{camera_});
    std::string error;
    EXPECT_TRUE(video_->Start(error)) << error;
    link_ = std::make_unique<SimP2pLink>(device_, devId, "127.0.0.1", video_->Port());
    EXPECT_TRUE(link_->Start(relays, error)) << error;
    EXPECT_TRUE(WaitFor([this] { return link_->Registrations() > 0; }));
  }
  ~Camera() {
    link_.reset();
    video_->Stop();
  }
  SimDevice& Device() { return *device_; }
  SimCamera& View() { return *camera_; }
  int VideoPort() const { return video_->Port(); }

 private:
  std::shared_ptr<SimCamera> camera_;
  std::shared_ptr<SimDevice> device_;
  std::unique_ptr<SimVideoServer> video_;
  std::unique_ptr<SimP2pLink> link_;
};

std::string Local(int port) { return "127.0.0.1:" + std::to_string(port); }

class P2pStreams : public ::testing::Test {
 protected:
  void SetUp() override {
    ClearLog();
    streampull::SetLogHook(&CaptureLog);
    puller_.Advise(&sink_);
  }
  void TearDown() override {
    puller_.StopAll();
    streampull::SetLogHook(nullptr);
    streampull::SetSerialLookup(nullptr);
  }
  streampull::StreamPuller puller_;
  Sink sink_;
};

}  // namespace

TEST(P2pAddress, FormsOfTheAddress) {
  struct Case {
    const char* text;
    bool ok;
    const char* devId;
    const char* servers;  // "host:port,..." in the order tried
    const char* path;
    int channel;
  };
  const Case cases[] = {
      {"p2p://6400001@10.0.0.5/mpeg4cif#10.0.0.6:7200;relay.example", true, "6400001",
       "10.0.0.5:7100,10.0.0.6:7200,relay.example:7100", "/mpeg4cif", 0},
      {"p2p://DEV-1@10.0.0.5:7101/mpeg4cif#10.0.0.5:7101,10.0.0.7-4", true, "DEV-1", "10.0.0.5:7101,10.0.0.7:7100",
       "/mpeg4cif-4", 4},
      {"P2P://d@h/mpeg4cif#", true, "d", "h:7100", "/mpeg4cif", 0},
      {"p2p://d@/mpeg4cif#relay:7300", true, "d", "relay:7300", "/mpeg4cif", 0},
      {"p2p://d@/mpeg4cif#", false, "", "", "", 0},             // no server at all
      {"p2p://bad id@h/mpeg4cif#", false, "", "", "", 0},        // a device id with a blank
      {"p2p://h/mpeg4cif#", false, "", "", "", 0},               // no device
      {"p2p://d@h/../etc#", false, "", "", "", 0},               // a path of another shape
      {"p2p://d@h:99999/mpeg4cif#", false, "", "", "", 0},       // a port out of range
      {"p2p://d@h/mpeg4cif#a;b b", false, "", "", "", 0},       // a list entry with a blank inside
      {"rtsp://h/x", false, "", "", "", 0},
  };
  for (const Case& c : cases) {
    std::string reason;
    const auto a = p2p::ParseAddress(c.text, reason);
    ASSERT_EQ(a.has_value(), c.ok) << c.text << ": " << reason;
    if (!a) {
      EXPECT_FALSE(reason.empty()) << c.text;
      continue;
    }
    std::string servers;
    for (const auto& s : a->servers) servers += (servers.empty() ? "" : ",") + s.host + ":" + std::to_string(s.port);
    EXPECT_EQ(a->devId, c.devId) << c.text;
    EXPECT_EQ(servers, c.servers) << c.text;
    EXPECT_EQ(a->path, c.path) << c.text;
    EXPECT_EQ(a->channel, c.channel) << c.text;
  }
}

TEST(P2pAddress, AMediaConnectionsPathNamesItsSession) {
  const std::string id = "0123456789abcdef";
  struct Case {
    std::string line;
    std::string session;  // "" when the line names none
  };
  const Case cases[] = {
      {"OPTIONS rtsp://10.0.0.5:7100/p2p/" + id + "/mpeg4cif RTSP/1.0\r", id},
      {"DESCRIBE rtsp://relay/p2p/" + id + " RTSP/1.0", id},
      {"OPTIONS rtsp://10.0.0.5:7100/p2p/" + id + "0/mpeg4cif RTSP/1.0", ""},     // 17 digits
      {"OPTIONS rtsp://10.0.0.5:7100/p2p/0123456789ABCDEF/x RTSP/1.0", ""},       // upper case
      {"OPTIONS rtsp://10.0.0.5:7100/x/p2p/" + id + "/mpeg4cif RTSP/1.0", ""},    // not in front
      {"OPTIONS rtsp://10.0.0.5:7100/p2p/" + id + "/mpeg4cif", ""},               // no version
      {"OPTIONS http://10.0.0.5/p2p/" + id + "/mpeg4cif RTSP/1.0", ""},
      {"P2P/1 OPEN " + id, ""},
  };
  for (const Case& c : cases) EXPECT_EQ(p2p::MediaSession(c.line), c.session) << c.line;
  EXPECT_EQ(p2p::MediaPath(id, "/mpeg4cif-2"), "/p2p/" + id + "/mpeg4cif-2");
  // The device serves its own path for the relayed one, and no other path changes.
  EXPECT_EQ(p2p::DevicePath("/p2p/" + id + "/mpeg4cif/stream=0"), "/mpeg4cif/stream=0");
  EXPECT_EQ(p2p::DevicePath("/p2p/" + id), "/");
  EXPECT_EQ(p2p::DevicePath("/p2p/" + id + "x/mpeg4cif"), "/p2p/" + id + "x/mpeg4cif");
  EXPECT_EQ(p2p::DevicePath("/mpeg4cif"), "/mpeg4cif");
}

TEST(P2pRelay, RefusesWhatItCannotServe) {
  RelayThread relay;
  const p2p::Server at{"127.0.0.1", relay.Port()};
  std::atomic<bool> stop{false};
  auto ask = [&](const std::string& line, std::string& reason) {
    std::string leftover;
    // Longer than the relay waits for a device's answer to a call (5 s).
    return p2p::Dial(at, line, p2p::NowMs() + 8000, stop, reason, leftover);
  };
  std::string reason;
  const int first = ask("P2P/1 REGISTER DEV-A", reason);
  ASSERT_GE(first, 0) << reason;
  struct Case {
    std::string line;
    const char* refusal;
  };
  const Case cases[] = {
      {"P2P/1 REGISTER DEV-A", "already-registered"},  // the id is held by the first
      {"P2P/1 REGISTER bad/id", "bad-devid"},
      {"P2P/1 OPEN NOBODY", "not-registered"},
      {"P2P/1 ACCEPT DEV-A 0123456789abcdef", "no-such-call"},  // no call was made
      {"P2P/2 OPEN DEV-A", "bad-request"},
      {"P2P/1 OPEN " + std::string(300, 'x'), "line-too-long"},
  };
  for (const Case& c : cases) {
    EXPECT_LT(ask(c.line, reason), 0) << c.line.substr(0, 40);
    EXPECT_NE(reason.find(c.refusal), std::string::npos) << c.line.substr(0, 40) << ": " << reason;
  }
  // A client asking for a device that never answers its call gets no-answer.
  EXPECT_LT(ask("P2P/1 OPEN DEV-A", reason), 0);
  EXPECT_NE(reason.find("no-answer"), std::string::npos) << reason;

  // A device's streams, waiting calls among them, are bounded: one more is
  // refused at once.
  std::vector<int> waiting;
  std::string calls, call;
  ASSERT_TRUE(p2p::ReadLine(first, calls, call, p2p::NowMs() + 5000, stop)) << "the unanswered call";
  for (std::size_t i = 0; i < p2prelay::Relay::kMaxStreamsPerDevice; ++i) {
    waiting.push_back(ConnectTo(relay.Port()));
    ASSERT_EQ(::send(waiting.back(), "P2P/1 OPEN DEV-A\n", 17, MSG_NOSIGNAL), 17);
    ASSERT_TRUE(p2p::ReadLine(first, calls, call, p2p::NowMs() + 5000, stop)) << "call " << i;
  }
  EXPECT_LT(p2p::Dial(at, "P2P/1 OPEN DEV-A", p2p::NowMs() + 2000, stop, reason, call), 0);
  EXPECT_NE(reason.find("busy"), std::string::npos) << reason;
  for (int fd : waiting) ::close(fd);
  ::close(first);
}

TEST_F(P2pStreams, PlaysThroughTheSecondServerOfTheListAndCarriesPtzBothWays) {
  RelayThread relay;
  Camera camera("6400001", Local(relay.Port()));
  // The first server of the address is down: the list's relay is tried next.
  const std::string url =
      "p2p://6400001@" + Local(DeadPort()) + "/mpeg4cif#" + Local(relay.Port());
  const int id = puller_.AddStream(url.c_str(), kUser, kPassword, 0);
  ASSERT_GT(id, 0);
  ASSERT_EQ(puller_.RegisterReader(id, id), 0);
  ASSERT_TRUE(WaitFor([&] { return sink_.Count(id, kStreamStatusOnline) > 0; }));
  EXPECT_TRUE(ReadsPictures(puller_, id));
  EXPECT_TRUE(Logged("goes through the relay " + Local(relay.Port())));
  EXPECT_FALSE(Logged("secret-p2p"));

  const int before = camera.Device().Stats().ptzCommands;
  EXPECT_EQ(puller_.SendPtzCommand(id, "<xml>\n<cmd>right</cmd>\n<panspeed>5</panspeed>\n</xml>"), 0);
  EXPECT_EQ(puller_.SendPtzCommand(id, "<xml>\n<cmd>GetPresetList</cmd>\n</xml>"), 0);
  ASSERT_TRUE(WaitFor([&] { return sink_.Count(id, kStreamStatusPtzAnswer) > 0; }));
  EXPECT_EQ(camera.Device().Stats().ptzCommands, before + 2);
  EXPECT_EQ(camera.Device().Stats().relayLogins, 1);
  EXPECT_EQ(camera.Device().Stats().refusedRelayPtz, 0);
  for (const Status& s : sink_.events) {
    if (s.type == kStreamStatusPtzAnswer) {
      EXPECT_EQ(s.text.back(), '^') << s.text;  // the preset list
    }
  }
  EXPECT_EQ(sink_.Last(id), kStreamStatusOnline);

  // A second stream of the camera with a wrong password plays (the
  // simulated camera's video port asks no login) but steers nothing: its
  // login is refused, said in the log, and its PTZ commands fail.
  const int wrong = puller_.AddStream(url.c_str(), kUser, "not-the-password", 0);
  ASSERT_EQ(puller_.RegisterReader(wrong, wrong), 0);
  ASSERT_TRUE(WaitFor([&] { return sink_.Count(wrong, kStreamStatusOnline) > 0; }));
  ASSERT_TRUE(WaitFor([&] { return Logged("6400001 refused the login (user \"admin\""); }, 10000));
  EXPECT_EQ(puller_.SendPtzCommand(wrong, "<xml>\n<cmd>right</cmd>\n<panspeed>5</panspeed>\n</xml>"), -1);
  EXPECT_EQ(camera.Device().Stats().ptzCommands, before + 2);
  EXPECT_EQ(camera.Device().Stats().refusedRelayLogins, 1);
  EXPECT_FALSE(Logged("not-the-password"));
  EXPECT_EQ(sink_.Last(wrong), kStreamStatusOnline);
}

TEST_F(P2pStreams, ARelayThatDiesIsLostAndTheStreamComesBackWithTheRelay) {
  auto relay = std::make_unique<RelayThread>();
  const int port = relay->Port();
  Camera camera("DEV-DIES", Local(port));
  const std::string url = "p2p://DEV-DIES@" + Local(port) + "/mpeg4cif#";
  const int id = puller_.AddStream(url.c_str(), "admin", "pw", 1);
  ASSERT_EQ(puller_.RegisterReader(id, id), 0);
  ASSERT_TRUE(WaitFor([&] { return sink_.Last(id) == kStreamStatusOnline; }));
  relay.reset();
  ASSERT_TRUE(WaitFor([&] { return sink_.Last(id) == kStreamStatusOffline; }));
  EXPECT_NE(puller_.SendPtzCommand(id, "<xml><cmd>stop</cmd></xml>"), 0);
  relay = std::make_unique<RelayThread>(port);  // the device registers again, the stream reconnects
  ASSERT_TRUE(WaitFor([&] { return sink_.Last(id) == kStreamStatusOnline; }, 60000));
  EXPECT_TRUE(ReadsPictures(puller_, id));
}

TEST_F(P2pStreams, AHostileRelayLosesOnlyItsOwnStream) {
  RelayThread relay;
  Camera camera("DEV-OK", Local(relay.Port()));
  // A "relay" that connects every device at once and then sends a frame of
  // no known type on the control link and the same garbage to FFmpeg's
  // media connection.
  int bad = -1, badPort = 0;
  ASSERT_NO_FATAL_FAILURE(ListenOnLoopback(8, bad, badPort));
  std::atomic<bool> stop{false};
  std::thread hostile([&] {
    std::vector<int> taken;
    while (!stop) {
      pollfd p{bad, POLLIN, 0};
      if (::poll(&p, 1, 50) <= 0) continue;
      const int c = ::accept(bad, nullptr, nullptr);
      if (c < 0) continue;
      taken.push_back(c);
      const std::string answer = "OK 0123456789abcdef\n" + std::string("\x09\x00\xff\xff", 4) + std::string(4096, 'x');
      [[maybe_unused]] const ssize_t n = ::send(c, answer.data(), answer.size(), MSG_NOSIGNAL);
    }
    for (int c : taken) ::close(c);
  });
  const int good = puller_.AddStream(("p2p://DEV-OK@" + Local(relay.Port()) + "/mpeg4cif#").c_str(), "", "", 1);
  const int hostileId = puller_.AddStream(("p2p://DEV-OK@" + Local(badPort) + "/mpeg4cif#").c_str(), "", "", 1);
  const int unknown = puller_.AddStream(("p2p://NOBODY@" + Local(relay.Port()) + "/mpeg4cif#").c_str(), "", "", 1);
  ASSERT_EQ(puller_.RegisterReader(good, good), 0);
  ASSERT_TRUE(WaitFor([&] {
    return sink_.Last(good) == kStreamStatusOnline && sink_.Last(hostileId) == kStreamStatusOffline &&
           sink_.Last(unknown) == kStreamStatusOffline;
  }));
  EXPECT_TRUE(Logged("not-registered"));
  EXPECT_TRUE(ReadsPictures(puller_, good));
  EXPECT_EQ(sink_.Count(good, kStreamStatusOffline), 0);
  EXPECT_EQ(sink_.Count(hostileId, kStreamStatusOnline), 0);
  stop = true;
  hostile.join();
  ::close(bad);
}

namespace {

int ConnectTo(int port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(static_cast<std::uint16_t>(port));
  EXPECT_EQ(::connect(fd, reinterpret_cast<const sockaddr*>(&a), sizeof a), 0);
  return fd;
}

// Sends an RTSP OPTIONS for path and returns what comes back before the
// answer's end or the connection's close ("" when closed unanswered).
std::string Options(int fd, const std::string& path) {
  const std::string options = "OPTIONS rtsp://127.0.0.1" + path + " RTSP/1.0\r\nCSeq: 1\r\n\r\n";
  EXPECT_EQ(::send(fd, options.data(), options.size(), MSG_NOSIGNAL), static_cast<ssize_t>(options.size()));
  std::string answer;
  WaitFor([&] {
    char buf[512];
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, 100) == 1) {
      const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
      if (n <= 0) return true;
      answer.append(buf, static_cast<std::size_t>(n));
    }
    return answer.find("\r\n\r\n") != std::string::npos;
  }, 10000);
  return answer;
}

}  // namespace

TEST_F(P2pStreams, AMediaConnectionIsTakenOnlyForItsOwnWaitingSession) {
  RelayThread relay;
  Camera camera("DEV-MEDIA", Local(relay.Port()));
  std::string reason;
  const auto address = p2p::ParseAddress("p2p://DEV-MEDIA@" + Local(relay.Port()) + "/mpeg4cif#", reason);
  ASSERT_TRUE(address) << reason;
  std::atomic<bool> stop{false};
  streampull::P2pBridge bridge(stop, nullptr);
  ASSERT_TRUE(bridge.Open(*address, 10000, reason)) << reason;
  const std::string url = bridge.MediaUrl("");
  const std::string path = url.substr(url.find('/', std::string("rtsp://").size()));
  ASSERT_EQ(path.rfind("/p2p/", 0), 0u) << url;
  const std::string session = path.substr(5, 16);
  ASSERT_TRUE(p2p::ValidSession(session)) << url;

  // No session, a session nobody was given, and a path of another shape:
  // closed unanswered, and the waiting session stays.
  std::string wrong = session;
  wrong[0] = wrong[0] == 'a' ? 'b' : 'a';
  for (const std::string& p : {std::string("/mpeg4cif"), "/p2p/" + wrong + "/mpeg4cif", "/p2p/" + session + "x/mpeg4cif"}) {
    const int fd = ConnectTo(relay.Port());
    EXPECT_EQ(Options(fd, p), "") << p;
    ::close(fd);
  }
  // The session's own is carried to the camera's RTSP server and answered.
  const int mine = ConnectTo(relay.Port());
  EXPECT_EQ(Options(mine, path).rfind("RTSP/1.0 200", 0), 0u);
  // A second connection naming the session is not taken.
  const int again = ConnectTo(relay.Port());
  EXPECT_EQ(Options(again, path), "");
  ::close(again);
  ::close(mine);
  bridge.Close();

  // A session whose client does not come for it in time ends, control link
  // and all.
  std::atomic<bool> ended{false};
  std::atomic<bool> stop2{false};
  {
    streampull::P2pBridge late(stop2, nullptr, [&] { ended = true; });
    ASSERT_TRUE(late.Open(*address, 10000, reason)) << reason;
    EXPECT_TRUE(WaitFor([&] { return ended.load(); }, 10000));
  }
}

TEST(P2pRelay, ADeviceSendingWhatItMayNotEndsOnlyItsSession) {
  RelayThread relay;
  const p2p::Server at{"127.0.0.1", relay.Port()};
  std::atomic<bool> stop{false};
  std::string reason, buffer, line;
  const int registration = p2p::Dial(at, "P2P/1 REGISTER DEV-BAD", p2p::NowMs() + 5000, stop, reason, buffer);
  ASSERT_GE(registration, 0) << reason;
  std::string why;
  const auto address = p2p::ParseAddress("p2p://DEV-BAD@" + Local(relay.Port()) + "/mpeg4cif#", why);
  ASSERT_TRUE(address) << why;
  std::atomic<bool> ended{false};
  streampull::P2pBridge bridge(stop, nullptr, [&] { ended = true; });
  bool opened = false;
  std::thread client([&] { opened = bridge.Open(*address, 8000, why); });
  ASSERT_TRUE(p2p::ReadLine(registration, buffer, line, p2p::NowMs() + 5000, stop));
  const std::vector<std::string> call = p2p::Words(line);
  ASSERT_EQ(call.size(), 2u);
  ASSERT_EQ(call[0], "CALL");
  std::string leftover;
  const int data = p2p::Dial(at, "P2P/1 ACCEPT DEV-BAD " + call[1], p2p::NowMs() + 5000, stop, reason, leftover);
  ASSERT_GE(data, 0) << reason;
  client.join();
  ASSERT_TRUE(opened) << why;

  // What the device says before the media connection comes waits for it.
  const std::string early = "RTSP/1.0 200 OK\r\nCSeq: 1\r\n\r\n";
  ASSERT_TRUE(p2p::WriteAll(data, p2p::Frame(p2p::kFrameStream, early), p2p::NowMs() + 2000, stop));
  const std::string url = bridge.MediaUrl("");
  const int media = ConnectTo(relay.Port());
  EXPECT_EQ(Options(media, url.substr(url.find('/', std::string("rtsp://").size()))), early);

  // A PTZ text from the device is not its to send: the session ends, its
  // three connections with it, and the registration stays.
  ASSERT_TRUE(p2p::WriteAll(data, p2p::Frame(p2p::kFramePtz, "<xml/>"), p2p::NowMs() + 2000, stop));
  EXPECT_TRUE(WaitFor([&] { return ended.load(); }, 5000));
  char byte;
  pollfd p{media, POLLIN, 0};
  EXPECT_EQ(::poll(&p, 1, 5000), 1);
  EXPECT_EQ(::recv(media, &byte, 1, 0), 0);
  ASSERT_TRUE(p2p::WriteAll(registration, "PING\n", p2p::NowMs() + 2000, stop));
  ASSERT_TRUE(p2p::ReadLine(registration, buffer, line, p2p::NowMs() + 5000, stop));
  EXPECT_EQ(line, "PONG");
  bridge.Close();
  ::close(media);
  ::close(data);
  ::close(registration);
}

// A waiting call is handed only to the device it was sent to: another
// registered device that names the call's session in its ACCEPT is refused,
// and the call still waits for its own device.
TEST(P2pRelay, ACallIsAnsweredOnlyByTheDeviceItWasSentTo) {
  RelayThread relay;
  const p2p::Server at{"127.0.0.1", relay.Port()};
  std::atomic<bool> stop{false};
  std::string reason, buffer, other;
  const int mine = p2p::Dial(at, "P2P/1 REGISTER DEV-MINE", p2p::NowMs() + 5000, stop, reason, buffer);
  ASSERT_GE(mine, 0) << reason;
  const int theirs = p2p::Dial(at, "P2P/1 REGISTER DEV-OTHER", p2p::NowMs() + 5000, stop, reason, other);
  ASSERT_GE(theirs, 0) << reason;
  std::string clientReason, clientLeftover, session;
  int client = -1;
  std::thread open([&] {
    client = p2p::Dial(at, "P2P/1 OPEN DEV-MINE", p2p::NowMs() + 8000, stop, clientReason, clientLeftover, &session);
  });
  struct Joined {
    std::thread& t;
    ~Joined() {
      if (t.joinable()) t.join();
    }
  } joined{open};
  std::string line;
  ASSERT_TRUE(p2p::ReadLine(mine, buffer, line, p2p::NowMs() + 5000, stop));
  const std::vector<std::string> call = p2p::Words(line);
  ASSERT_EQ(call.size(), 2u);
  ASSERT_EQ(call[0], "CALL");

  std::string leftover;
  EXPECT_LT(p2p::Dial(at, "P2P/1 ACCEPT DEV-OTHER " + call[1], p2p::NowMs() + 5000, stop, reason, leftover), 0);
  EXPECT_NE(reason.find("no-such-call"), std::string::npos) << reason;
  const int data = p2p::Dial(at, "P2P/1 ACCEPT DEV-MINE " + call[1], p2p::NowMs() + 5000, stop, reason, leftover);
  EXPECT_GE(data, 0) << reason;
  open.join();
  EXPECT_GE(client, 0) << clientReason;
  EXPECT_EQ(session, call[1]);
  for (int fd : {client, data, theirs, mine})
    if (fd >= 0) ::close(fd);
}

// A frame a connection does not carry, or one whose reserved byte is not 0,
// ends its session: the client's control connection and the device's data
// connection are both closed.
TEST(P2pRelay, AFrameAConnectionDoesNotCarryEndsItsSession) {
  RelayThread relay;
  const p2p::Server at{"127.0.0.1", relay.Port()};
  std::atomic<bool> stop{false};
  std::string reason, buffer;
  const int registration = p2p::Dial(at, "P2P/1 REGISTER DEV-FRAMES", p2p::NowMs() + 5000, stop, reason, buffer);
  ASSERT_GE(registration, 0) << reason;
  auto reserved = [](std::string frame) {
    frame[1] = 1;
    return frame;
  };
  const struct {
    const char* what;
    bool fromDevice;
    std::string frame;
  } cases[] = {
      {"stream bytes with a reserved byte from the device", true, reserved(p2p::Frame(p2p::kFrameStream, "RTSP"))},
      {"stream bytes on the control connection", false, p2p::Frame(p2p::kFrameStream, "RTSP")},
      {"a PTZ text with a reserved byte on the control connection", false, reserved(p2p::Frame(p2p::kFramePtz, "<xml/>"))},
  };
  for (const auto& c : cases) {
    std::string clientReason, clientLeftover, session, line, leftover;
    int control = -1;
    std::thread open([&] {
      control = p2p::Dial(at, "P2P/1 OPEN DEV-FRAMES", p2p::NowMs() + 8000, stop, clientReason, clientLeftover,
                          &session);
    });
    const bool called = p2p::ReadLine(registration, buffer, line, p2p::NowMs() + 5000, stop);
    const std::vector<std::string> call = p2p::Words(line);
    const int data = called && call.size() == 2
                         ? p2p::Dial(at, "P2P/1 ACCEPT DEV-FRAMES " + call[1], p2p::NowMs() + 5000, stop, reason, leftover)
                         : -1;
    open.join();
    ASSERT_TRUE(control >= 0 && data >= 0) << c.what << ": " << clientReason << reason;
    EXPECT_TRUE(p2p::WriteAll(c.fromDevice ? data : control, c.frame, p2p::NowMs() + 2000, stop));
    for (int fd : {control, data}) {
      char byte;
      pollfd p{fd, POLLIN, 0};
      EXPECT_TRUE(::poll(&p, 1, 5000) == 1 && ::recv(fd, &byte, 1, 0) == 0) << c.what;
      ::close(fd);
    }
  }
  ::close(registration);
}

TEST_F(P2pStreams, ASerialNumberIsOpenedAtTheAddressTheLookUpGives) {
  RelayThread relay;
  Camera camera("DEV-SN", Local(relay.Port()));
  std::atomic<int> asked{0};
  streampull::SetSerialLookup([&](const std::string& serial, std::string& address, std::string& reason) {
    ++asked;
    if (serial != "SN-P2P") {
      reason = "unknown serial";
      return false;
    }
    address = "127.0.0.1";
    return true;
  });
  const auto port = static_cast<unsigned short>(camera.VideoPort());
  const int found = puller_.AddStreamByAddr("SN-P2P", port, "mpeg4cif", "admin", "pw", 1);
  const int unknown = puller_.AddStreamByAddr("SN-NONE", port, "mpeg4cif", "admin", "pw", 1);
  ASSERT_EQ(puller_.RegisterReader(found, found), 0);
  ASSERT_TRUE(WaitFor([&] { return sink_.Last(found) == kStreamStatusOnline && sink_.Last(unknown) == kStreamStatusOffline; }));
  EXPECT_TRUE(ReadsPictures(puller_, found));
  EXPECT_TRUE(Logged("unknown serial"));
  EXPECT_GE(asked.load(), 2);
}

namespace {

// Reads from fd until a whole frame of type is in buffer; its body, or
// nullopt at the deadline or the close.
std::optional<std::string> ReadFrameOf(int fd, std::string& buffer, std::uint8_t type, int ms) {
  const std::int64_t deadline = p2p::NowMs() + ms;
  for (;;) {
    p2p::FrameInfo f;
    while (p2p::FrameAt(buffer, 0, f) && f.whole) {
      std::string body = buffer.substr(p2p::kFrameHeader, f.body);
      buffer.erase(0, p2p::kFrameHeader + f.body);
      if (f.type == type) return body;
    }
    const std::int64_t left = deadline - p2p::NowMs();
    pollfd p{fd, POLLIN, 0};
    if (left <= 0 || ::poll(&p, 1, static_cast<int>(left)) != 1) return std::nullopt;
    char chunk[4096];
    const ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
    if (n <= 0) return std::nullopt;
    buffer.append(chunk, static_cast<std::size_t>(n));
  }
}

}  // namespace

// PTZ answers nobody asked for, from a hostile relay and from a device behind
// our own relay: none reaches the stream's answer callback; a text sent is
// answered once, however many answers come for it.
TEST(P2pPtz, AnAnswerIsTakenOnlyWhileAPtzTextWaitsForIt) {
  std::atomic<int> answers{0};
  std::atomic<bool> stop{false};
  const auto count = [&](int, const std::string&) { ++answers; };
  const std::string answer = p2p::Frame(p2p::kFramePtzAnswer, p2p::PtzAnswerBody(0, "1,home^"));

  // A "relay" that opens the session and then sends answers as fast as the
  // bridge reads them: 100,000 unasked, then one more after the bridge's
  // text came, then 1,000 again.
  int bad = -1, badPort = 0;
  ASSERT_NO_FATAL_FAILURE(ListenOnLoopback(1, bad, badPort));
  std::atomic<bool> flooded{false};
  std::atomic<bool> asked{false};
  std::thread hostile([&] {
    const int c = ::accept(bad, nullptr, nullptr);
    std::string buffer, line;
    p2p::ReadLine(c, buffer, line, p2p::NowMs() + 5000, stop);
    p2p::WriteAll(c, "OK 0123456789abcdef\n", p2p::NowMs() + 5000, stop);
    std::string burst;
    for (int i = 0; i < 1000; ++i) burst += answer;
    for (int i = 0; i < 100; ++i) p2p::WriteAll(c, burst, p2p::NowMs() + 10000, stop);
    flooded = true;
    asked = ReadFrameOf(c, buffer, p2p::kFramePtz, 10000).has_value();
    p2p::WriteAll(c, burst, p2p::NowMs() + 10000, stop);
    ReadFrameOf(c, buffer, p2p::kFramePtz, 60000);  // until the bridge closes
    ::close(c);
  });
  std::string why;
  const auto hostileAddress = p2p::ParseAddress("p2p://DEV-ANS@" + Local(badPort) + "/mpeg4cif#", why);
  ASSERT_TRUE(hostileAddress) << why;
  {
    streampull::P2pBridge bridge(stop, count);
    ASSERT_TRUE(bridge.Open(*hostileAddress, 8000, why)) << why;
    ASSERT_TRUE(WaitFor([&] { return flooded.load(); }));
    EXPECT_EQ(answers.load(), 0);
    ASSERT_EQ(bridge.SendPtz("<xml>\n<cmd>GetPresetList</cmd>\n</xml>"), 0);
    // The protocol names no request: the first answer after the text is
    // taken (here one of the backlog, or the relay's after the text came).
    ASSERT_TRUE(WaitFor([&] { return answers.load() == 1 && asked.load(); }));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(answers.load(), 1);
  }
  hostile.join();
  ::close(bad);

  // A device registered with our relay under a free id answers unasked: the
  // relay drops what no text waits for.
  answers = 0;
  RelayThread relay;
  const p2p::Server at{"127.0.0.1", relay.Port()};
  std::string reason, buffer, line;
  const int registration = p2p::Dial(at, "P2P/1 REGISTER DEV-ANS", p2p::NowMs() + 5000, stop, reason, buffer);
  ASSERT_GE(registration, 0) << reason;
  const auto address = p2p::ParseAddress("p2p://DEV-ANS@" + Local(relay.Port()) + "/mpeg4cif#", why);
  ASSERT_TRUE(address) << why;
  streampull::P2pBridge bridge(stop, count);
  bool opened = false;
  std::thread client([&] { opened = bridge.Open(*address, 8000, why); });
  ASSERT_TRUE(p2p::ReadLine(registration, buffer, line, p2p::NowMs() + 5000, stop));
  const std::vector<std::string> call = p2p::Words(line);
  ASSERT_EQ(call.size(), 2u);
  std::string fromRelay;
  const int data = p2p::Dial(at, "P2P/1 ACCEPT DEV-ANS " + call[1], p2p::NowMs() + 5000, stop, reason, fromRelay);
  ASSERT_GE(data, 0) << reason;
  client.join();
  ASSERT_TRUE(opened) << why;
  std::string many;
  for (int i = 0; i < 1000; ++i) many += answer;
  for (int i = 0; i < 10; ++i) ASSERT_TRUE(p2p::WriteAll(data, many, p2p::NowMs() + 5000, stop));
  ASSERT_EQ(bridge.SendPtz("<xml>\n<cmd>GetPresetList</cmd>\n</xml>"), 0);
  ASSERT_TRUE(ReadFrameOf(data, fromRelay, p2p::kFramePtz, 5000).has_value());
  ASSERT_TRUE(p2p::WriteAll(data, answer + answer, p2p::NowMs() + 5000, stop));
  ASSERT_TRUE(WaitFor([&] { return answers.load() == 1; }));
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_EQ(answers.load(), 1);
  bridge.Close();
  ::close(data);

  // The relay's own filter, with no bridge behind it: a raw control
  // connection is handed exactly one answer for each text it sent, for its
  // first text and for later ones, however many the device sends.
  std::string session, leftover, openReason;
  int control = -1;
  std::thread opener([&] {
    control = p2p::Dial(at, "P2P/1 OPEN DEV-ANS", p2p::NowMs() + 8000, stop, openReason, leftover, &session);
  });
  ASSERT_TRUE(p2p::ReadLine(registration, buffer, line, p2p::NowMs() + 5000, stop));
  const std::vector<std::string> again = p2p::Words(line);
  ASSERT_EQ(again.size(), 2u);
  fromRelay.clear();
  const int device = p2p::Dial(at, "P2P/1 ACCEPT DEV-ANS " + again[1], p2p::NowMs() + 5000, stop, reason, fromRelay);
  opener.join();
  ASSERT_GE(device, 0) << reason;
  ASSERT_GE(control, 0) << openReason;
  for (int text = 1; text <= 3; ++text) {
    ASSERT_TRUE(p2p::WriteAll(control, p2p::Frame(p2p::kFramePtz, "<xml/>"), p2p::NowMs() + 5000, stop));
    ASSERT_TRUE(ReadFrameOf(device, fromRelay, p2p::kFramePtz, 5000).has_value()) << "text " << text;
    ASSERT_TRUE(p2p::WriteAll(device, answer + answer + answer, p2p::NowMs() + 5000, stop));
    EXPECT_TRUE(ReadFrameOf(control, leftover, p2p::kFramePtzAnswer, 5000).has_value()) << "text " << text;
    EXPECT_FALSE(ReadFrameOf(control, leftover, p2p::kFramePtzAnswer, 300).has_value())
        << "a second answer to text " << text;
  }
  ::close(control);
  ::close(device);
  ::close(registration);
}

namespace {

// The next whole frame from fd, of any type; nullopt at the deadline or the
// close.
std::optional<std::pair<std::uint8_t, std::string>> NextFrame(int fd, std::string& buffer, int ms) {
  const std::int64_t deadline = p2p::NowMs() + ms;
  for (;;) {
    p2p::FrameInfo f;
    if (p2p::FrameAt(buffer, 0, f) && f.whole) {
      std::pair<std::uint8_t, std::string> frame{f.type, buffer.substr(p2p::kFrameHeader, f.body)};
      buffer.erase(0, p2p::kFrameHeader + f.body);
      return frame;
    }
    const std::int64_t left = deadline - p2p::NowMs();
    pollfd p{fd, POLLIN, 0};
    if (left <= 0 || ::poll(&p, 1, static_cast<int>(left)) != 1) return std::nullopt;
    char chunk[4096];
    const ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
    if (n <= 0) return std::nullopt;
    buffer.append(chunk, static_cast<std::size_t>(n));
  }
}

std::string LoginBody(const std::string& user, const std::string& digest) {
  devproto::Element e;
  e.name = "Login";
  e.attrs = {{"User", user}, {"Digest", digest}};
  return devproto::MakeElement(e);
}

// A control connection of one's own to a device through the relay: what any
// peer that knows the device id can open.
class RawSession {
 public:
  RawSession(int relayPort, const std::string& devId) {
    std::string reason, session;
    fd_ = p2p::Dial({"127.0.0.1", relayPort}, "P2P/1 OPEN " + devId, p2p::NowMs() + 8000, stop_, reason, buffer_,
                    &session);
    EXPECT_GE(fd_, 0) << reason;
  }
  ~RawSession() {
    if (fd_ >= 0) ::close(fd_);
  }
  // Sends a request and reads its answer: the result and the text, or
  // nullopt when none of the wanted type came.
  std::optional<std::pair<std::int32_t, std::string>> Ask(std::uint8_t type, const std::string& body) {
    if (!p2p::WriteAll(fd_, p2p::Frame(type, body), p2p::NowMs() + 5000, stop_)) return std::nullopt;
    const auto answer = NextFrame(fd_, buffer_, 5000);
    const std::uint8_t wanted = type == p2p::kFrameLogin ? p2p::kFrameLoginAnswer : p2p::kFramePtzAnswer;
    std::pair<std::int32_t, std::string> r;
    if (!answer || answer->first != wanted || !p2p::ReadPtzAnswer(answer->second, r.first, r.second)) return std::nullopt;
    return r;
  }
  std::string Nonce() {
    const auto a = Ask(p2p::kFrameLogin, "");
    EXPECT_TRUE(a && a->first == 0 && a->second.size() == 32) << (a ? a->second : "no answer");
    return a ? a->second : std::string();
  }
  // The login's result (-2: no answer).
  int Prove(const std::string& user, const std::string& digest) {
    const auto a = Ask(p2p::kFrameLogin, LoginBody(user, digest));
    return a ? a->first : -2;
  }

 private:
  std::atomic<bool> stop_{false};
  std::string buffer_;
  int fd_ = -1;
};

}  // namespace

// Anyone who knows a device id can open a session through the relay; the
// camera moves and lists its presets only for a session that proved its own
// user and password. Every other session is answered with refusals and the
// camera stays where it was.
TEST(P2pPtz, ARelayedSessionSteersTheCameraOnlyAfterTheDevicesOwnLogin) {
  RelayThread relay;
  Camera camera("6400001", Local(relay.Port()));
  std::string seenNonce, seenDigest;  // the first session's, as a listener on the way saw them
  const struct {
    const char* what;
    std::function<int(RawSession&)> login;  // the login's last result (1: none tried)
    bool steers;
  } cases[] = {
      {"the device's own user and password", [&](RawSession& s) {
         seenNonce = s.Nonce();
         seenDigest = devproto::LoginDigest(kPassword, seenNonce);
         return s.Prove(kUser, seenDigest);
       }, true},
      {"no login at all", [](RawSession&) { return 1; }, false},
      {"a wrong password", [](RawSession& s) { return s.Prove(kUser, devproto::LoginDigest("guess", s.Nonce())); }, false},
      {"another user with the password", [](RawSession& s) { return s.Prove("root", devproto::LoginDigest(kPassword, s.Nonce())); }, false},
      {"the first session's digest again", [&](RawSession& s) {
         s.Nonce();
         return s.Prove(kUser, seenDigest);
       }, false},
      {"the password in place of the digest", [](RawSession& s) {
         s.Nonce();
         return s.Prove(kUser, kPassword);
       }, false},
      {"the right digest after a refused try on the same session", [](RawSession& s) {
         const std::string nonce = s.Nonce();
         EXPECT_EQ(s.Prove(kUser, devproto::LoginDigest("guess", nonce)), -1);
         EXPECT_EQ(s.Ask(p2p::kFrameLogin, "").value_or(std::make_pair(0, std::string("no answer"))).first, -1);
         return s.Prove(kUser, devproto::LoginDigest(kPassword, nonce));
       }, false},
  };
  const std::string move = "<xml>\n<cmd>right</cmd>\n<panspeed>10</panspeed>\n</xml>";
  const std::string list = "<xml>\n<cmd>GetPresetList</cmd>\n</xml>";
  const std::string stop = "<xml>\n<cmd>stop</cmd>\n</xml>";
  for (const auto& c : cases) {
    RawSession session(relay.Port(), "6400001");
    const int login = c.login(session);
    EXPECT_EQ(login, c.steers ? 0 : login == 1 ? 1 : -1) << c.what;
    const SimDeviceStats before = camera.Device().Stats();
    const SimPtzPosition at = camera.View().Position();
    const auto moved = session.Ask(p2p::kFramePtz, move);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    const auto listed = session.Ask(p2p::kFramePtz, list);
    const auto stopped = session.Ask(p2p::kFramePtz, stop);
    ASSERT_TRUE(moved && listed && stopped) << c.what << ": every text is answered";
    const SimDeviceStats after = camera.Device().Stats();
    if (c.steers) {
      EXPECT_EQ(moved->first, 0) << c.what;
      EXPECT_EQ(listed->second.back(), '^') << c.what << ": " << listed->second;
      EXPECT_GT(camera.View().Position().pan, at.pan) << c.what;
      EXPECT_EQ(after.ptzCommands, before.ptzCommands + 3) << c.what;
    } else {
      for (const auto* a : {&moved, &listed, &stopped}) {
        EXPECT_EQ((*a)->first, -1) << c.what;
        EXPECT_EQ((*a)->second, "") << c.what << ": no preset list";
      }
      EXPECT_EQ(camera.View().Position(), at) << c.what;
      EXPECT_EQ(after.ptzCommands, before.ptzCommands) << c.what;
      EXPECT_EQ(after.refusedRelayPtz, before.refusedRelayPtz + 3) << c.what;
    }
  }
  EXPECT_EQ(camera.Device().Stats().relayLogins, 1);
  EXPECT_EQ(camera.Device().Stats().logins, 0) << "the device port's own count stays apart";
}

// The client's side against a device of the test's own: the login goes
// first (nonce, then the digest; never the password), a text sent meanwhile
// waits for it, and a refused or unanswered login fails the texts with a log
// line instead of sending them.
TEST(P2pPtz, TheBridgeSendsItsTextsOnlyAfterTheDevicesLogin) {
  RelayThread relay;
  const p2p::Server at{"127.0.0.1", relay.Port()};
  std::atomic<bool> stop{false};
  std::string reason, registrationBuffer;
  const int registration = p2p::Dial(at, "P2P/1 REGISTER DEV-LOGIN", p2p::NowMs() + 5000, stop, reason, registrationBuffer);
  ASSERT_GE(registration, 0) << reason;
  std::string why;
  const auto address = p2p::ParseAddress("p2p://DEV-LOGIN@" + Local(relay.Port()) + "/mpeg4cif#", why);
  ASSERT_TRUE(address) << why;
  streampull::SetLogHook(&CaptureLog);
  enum class Device { kLetsIn, kRefuses, kIsSilent };
  const std::string text = "<xml>\n<cmd>left</cmd>\n</xml>";
  for (const Device d : {Device::kLetsIn, Device::kRefuses, Device::kIsSilent}) {
    SCOPED_TRACE(static_cast<int>(d));
    ClearLog();
    std::atomic<int> answers{0};
    streampull::P2pBridge bridge(stop, [&](int, const std::string&) { ++answers; });
    bool opened = false;
    std::thread client([&] { opened = bridge.Open(*address, 8000, why, {kUser, kPassword}); });
    std::string line;
    ASSERT_TRUE(p2p::ReadLine(registration, registrationBuffer, line, p2p::NowMs() + 5000, stop));
    const std::vector<std::string> call = p2p::Words(line);
    ASSERT_EQ(call.size(), 2u);
    std::string fromRelay;
    const int data = p2p::Dial(at, "P2P/1 ACCEPT DEV-LOGIN " + call[1], p2p::NowMs() + 5000, stop, reason, fromRelay);
    ASSERT_GE(data, 0) << reason;
    client.join();
    ASSERT_TRUE(opened) << why;

    const auto ask = NextFrame(data, fromRelay, 5000);
    ASSERT_TRUE(ask && ask->first == p2p::kFrameLogin && ask->second.empty()) << "a nonce is asked for first";
    EXPECT_EQ(bridge.SendPtz(text), 0) << "held until the login is done";
    if (d == Device::kIsSilent) {
      std::this_thread::sleep_for(std::chrono::milliseconds(streampull::P2pBridge::kLoginWaitMs + 200));
      EXPECT_EQ(bridge.SendPtz(text), -1);
      EXPECT_TRUE(Logged("DEV-LOGIN did not answer the login (user \"admin\""));
      EXPECT_FALSE(NextFrame(data, fromRelay, 300)) << "no text went";
    } else {
      const std::string nonce = "0123456789abcdef0123456789abcdef";
      ASSERT_TRUE(p2p::WriteAll(data, p2p::Frame(p2p::kFrameLoginAnswer, p2p::PtzAnswerBody(0, nonce)),
                                p2p::NowMs() + 5000, stop));
      const auto prove = NextFrame(data, fromRelay, 5000);
      ASSERT_TRUE(prove && prove->first == p2p::kFrameLogin) << "the digest comes before any text";
      EXPECT_EQ(prove->second, LoginBody(kUser, devproto::LoginDigest(kPassword, nonce)));
      EXPECT_EQ(prove->second.find(kPassword), std::string::npos);
      const bool in = d == Device::kLetsIn;
      ASSERT_TRUE(p2p::WriteAll(data, p2p::Frame(p2p::kFrameLoginAnswer, p2p::PtzAnswerBody(in ? 0 : -1, "")),
                                p2p::NowMs() + 5000, stop));
      if (in) {
        const auto held = NextFrame(data, fromRelay, 5000);
        ASSERT_TRUE(held && held->first == p2p::kFramePtz && held->second == text) << "the held text follows";
        ASSERT_TRUE(p2p::WriteAll(data, p2p::Frame(p2p::kFramePtzAnswer, p2p::PtzAnswerBody(0, "")),
                                  p2p::NowMs() + 5000, stop));
        EXPECT_TRUE(WaitFor([&] { return answers.load() == 1; }, 5000));
        EXPECT_EQ(bridge.SendPtz(text), 0);
        const auto next = NextFrame(data, fromRelay, 5000);
        EXPECT_TRUE(next && next->first == p2p::kFramePtz);
      } else {
        EXPECT_TRUE(WaitFor([&] { return Logged("DEV-LOGIN refused the login (user \"admin\""); }, 5000));
        EXPECT_EQ(bridge.SendPtz(text), -1);
        EXPECT_FALSE(NextFrame(data, fromRelay, 300)) << "the held text was dropped";
        EXPECT_EQ(answers.load(), 0);
      }
    }
    bridge.Close();
    ::close(data);
  }
  EXPECT_FALSE(Logged(kPassword));
  streampull::SetLogHook(nullptr);
  ::close(registration);
}
