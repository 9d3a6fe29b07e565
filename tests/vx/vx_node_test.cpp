// The node library with two and three nodes in one process on loopback: the
// process-wide node of the VX_ functions as one side, vx::Node instances as
// the others. Logins run on their own threads while the test thread serves
// the message windows, as the client's UI thread does.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "components/blocks/Wire.h"
#include "components/vx/VxApi.h"
#include "components/vx/VxNode.h"
#include "components/vx/VxObjects.h"
#include "components/vx/VxProto.h"
#include "platform/WinMessages.h"
#include "support/NodeMessages.h"
#include "support/WaitFor.h"

using testsupport::WaitFor;

namespace {

constexpr const char* kAdminDigest = "21232F297A57A5A743894A0E4A801FC3";  // "admin"
constexpr const char* kLoop = "127.0.0.1";

using Window = testsupport::NodeMessageWindow;

// Logs in from a thread of its own and serves the windows until it ends.
template <class F>
VX_HANDLE LoginServing(F login) {
  auto f = std::async(std::launch::async, login);
  EXPECT_TRUE(WaitFor([&] { return f.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }, 30000));
  return f.get();
}

VSS_DEV_ITEM Item(int kind, const char* address, const char* name, int state) {
  VSS_DEV_ITEM it{};
  it.nKind = kind;
  std::strcpy(it.szAddress, address);
  std::strcpy(it.szName, name);
  std::strcpy(it.szNodeMac, "00-11-22-33-44-55");
  it.nState = state;
  it.nStream = 1;
  return it;
}

class VxNodeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(1, child.Init());
    child.SetMsgWnd(childWnd.Hwnd());
    ASSERT_EQ(1, child.StartVX(kLoop, 0, 100, 10));
    port = child.ServicePort();
    ASSERT_GT(port, 0);
    ASSERT_EQ(1, VX_Init());
    VX_SetMsgWnd(parentWnd.Hwnd());
  }
  void TearDown() override {
    // The windows go first, as the client's main window does: a login check
    // still under way is then answered (refused) at once. Messages still
    // queued die with them; nothing the library made stays.
    childWnd.wnd.reset();
    parentWnd.wnd.reset();
    VX_Release();
    child.Release();
    EXPECT_EQ(0u, vx::LiveObjects());
  }
  VX_HANDLE Login(const char* user = "admin", const char* digest = kAdminDigest) {
    return LoginServing([=, this] { return VX_Login(kLoop, port, user, digest); });
  }

  Window childWnd;
  Window parentWnd;
  vx::Node child;
  int port = 0;
};

}  // namespace

TEST_F(VxNodeTest, LoginIsCheckedByTheChildsWindowAndRefusedOnAWrongAnswer) {
  const VX_HANDLE h = Login();
  EXPECT_NE(0, h);
  EXPECT_EQ(1, VX_IsInnerIp(h));
  EXPECT_TRUE(WaitFor([&] { return child.ParentCount() == 1; }));

  // Wrong password, unknown user, and the digest's letter case ignored.
  EXPECT_EQ(0, Login("admin", "00000000000000000000000000000000"));
  EXPECT_EQ(0, Login("guest", kAdminDigest));
  const std::string lower = "21232f297a57a5a743894a0e4a801fc3";
  EXPECT_NE(0, Login("admin", lower.c_str()));
  EXPECT_EQ(4, childWnd.checks.load());

  // No window at the child: nobody can accept, so the login is refused.
  child.SetMsgWnd(0);
  EXPECT_EQ(0, Login());
  // Nothing listens: the login fails, without a disconnect notice.
  EXPECT_EQ(0, LoginServing([] { return VX_Login(kLoop, 1, "admin", kAdminDigest); }));
  EXPECT_EQ(0, LoginServing([] { return VX_Login("not an address", 8899, "admin", kAdminDigest); }));
  EXPECT_EQ(0, parentWnd.Count(WM_VX_SERVER_DISCONNECT));
}

TEST(VxProtoTest, TheLoginNeverCarriesThePasswordOrItsDigest) {
  const std::string nonce = vxproto::RandomNonce().value();
  ASSERT_EQ(32u, nonce.size());
  EXPECT_NE(nonce, vxproto::RandomNonce());
  const std::string proof = vxproto::LoginProof(kAdminDigest, nonce);
  const std::string body = vxproto::MakeLogin("admin", proof);
  EXPECT_EQ(std::string::npos, body.find(kAdminDigest));
  EXPECT_EQ(std::string::npos, body.find("21232f297a57a5a743894a0e4a801fc3"));
  // Another challenge, another answer: a recorded answer cannot be replayed.
  EXPECT_NE(proof, vxproto::LoginProof(kAdminDigest, vxproto::RandomNonce().value()));
  VxLoginCheck c;
  std::strcpy(c.szUser, "admin");
  std::strcpy(c.szNonce, nonce.c_str());
  std::strcpy(c.szProof, proof.c_str());
  EXPECT_TRUE(VxLoginFits(c, kAdminDigest));
  EXPECT_FALSE(VxLoginFits(c, "D41D8CD98F00B204E9800998ECF8427E"));
  EXPECT_FALSE(VxLoginFits(c, ""));
}

TEST_F(VxNodeTest, DeviceListIsAnsweredToTheAskingParentOnly) {
  vx::Node other;
  Window otherWnd;
  ASSERT_EQ(1, other.Init());
  other.SetMsgWnd(otherWnd.Hwnd());
  const VX_HANDLE h = Login();
  const VX_HANDLE h2 = LoginServing([&] { return other.Login(kLoop, port, "admin", kAdminDigest); });
  ASSERT_NE(0, h);
  ASSERT_NE(0, h2);

  ASSERT_EQ(1, VX_InviteDeviceList(h));
  ASSERT_TRUE(WaitFor([&] { return childWnd.Count(WM_VX_DEVLIST_REQUEST) == 1; }));
  const int conn = static_cast<int>(childWnd.Last(WM_VX_DEVLIST_REQUEST)->lParam);
  // 1,000 devices in one answer, texts as long as their fields allow.
  std::vector<VSS_DEV_ITEM> items;
  for (int i = 0; i < 1000; ++i) {
    items.push_back(Item(i % 2 ? 1 : 4, ("10.0." + std::to_string(i / 250) + "." + std::to_string(i % 250)).c_str(),
                         ("cam" + std::to_string(i)).c_str(), i % 4));
    items.back().nIndex = i + 1;
  }
  std::memset(items[0].szName, 'N', sizeof items[0].szName - 1);
  child.RspDeviceList(0, conn, items.data(), static_cast<int>(items.size()));
  ASSERT_TRUE(WaitFor([&] { return parentWnd.Count(WM_VX_DEVLIST_RESPONSE) == 1; }));
  const auto* got = parentWnd.Last(WM_VX_DEVLIST_RESPONSE);
  EXPECT_EQ(h, got->lParam);
  ASSERT_EQ(1000u, got->items.size());
  EXPECT_EQ(0, std::memcmp(items.data(), got->items.data(), items.size() * sizeof(VSS_DEV_ITEM)));

  // An empty list, and a failed one, arrive as an answer without items.
  ASSERT_EQ(1, VX_InviteDeviceList(h));
  ASSERT_TRUE(WaitFor([&] { return childWnd.Count(WM_VX_DEVLIST_REQUEST) == 2; }));
  child.RspDeviceList(1, conn, nullptr, 0);
  ASSERT_TRUE(WaitFor([&] { return parentWnd.Count(WM_VX_DEVLIST_RESPONSE) == 2; }));
  EXPECT_TRUE(parentWnd.Last(WM_VX_DEVLIST_RESPONSE)->items.empty());
  EXPECT_EQ(0, otherWnd.Count(WM_VX_DEVLIST_RESPONSE));

  // An unknown handle sends nothing.
  EXPECT_EQ(0, VX_InviteDeviceList(h + 100));
  other.Release();
}

TEST_F(VxNodeTest, StatesAlarmsAndListChangesReachEveryParent) {
  vx::Node other;
  Window otherWnd;
  ASSERT_EQ(1, other.Init());
  other.SetMsgWnd(otherWnd.Hwnd());
  ASSERT_NE(0, Login());
  ASSERT_NE(0, LoginServing([&] { return other.Login(kLoop, port, "admin", kAdminDigest); }));
  ASSERT_TRUE(WaitFor([&] { return child.ParentCount() == 2; }));

  child.ReportDeviceState("00-11-22-33-44-55:192.168.1.10", 3, 0);
  child.ReportDeviceState("00-11-22-33-44-55:192.168.1.10", 3, 9);  // not a state: never sent
  DEV_ALARM_INFO alarm{};
  alarm.nYear = 2026;
  alarm.nType = kAlarmMotion;
  child.ReportAlarmInfo("00-11-22-33-44-55:192.168.1.11", 0, &alarm);
  child.NotifyUpdateDeviceList();

  for (Window* w : {&parentWnd, &otherWnd}) {
    ASSERT_TRUE(WaitFor([&] { return w->Count(WM_VX_DEVLIST_CHANGED) == 1; }));
    ASSERT_EQ(1, w->Count(WM_VX_DEV_STATE));
    const auto* st = w->Last(WM_VX_DEV_STATE);
    EXPECT_EQ("00-11-22-33-44-55:192.168.1.10", st->key);
    EXPECT_EQ(3, st->channel);
    EXPECT_EQ(0, st->lParam);
    ASSERT_EQ(1, w->Count(WM_VX_ALARM));
    EXPECT_EQ(kAlarmMotion, w->Last(WM_VX_ALARM)->alarm.nType);
    EXPECT_EQ(2026, w->Last(WM_VX_ALARM)->alarm.nYear);
    // In the order the child reported them.
    EXPECT_EQ(WM_VX_DEV_STATE, w->got[0].msg);
    EXPECT_EQ(WM_VX_ALARM, w->got[1].msg);
  }
  other.Release();
}

TEST_F(VxNodeTest, TheUserLimitRefusesTheParentOverItUntilRaised) {
  child.StopVX();
  EXPECT_EQ(0, child.ModifyChannelCount(10, 2));  // not running: nothing to change
  ASSERT_EQ(1, child.StartVX(kLoop, 0, 1, 1));
  port = child.ServicePort();
  vx::Node other;
  Window otherWnd;
  ASSERT_EQ(1, other.Init());
  other.SetMsgWnd(otherWnd.Hwnd());
  ASSERT_NE(0, Login());
  EXPECT_EQ(0, LoginServing([&] { return other.Login(kLoop, port, "admin", kAdminDigest); }));
  EXPECT_EQ(1, child.ModifyChannelCount(1, 2));
  EXPECT_NE(0, LoginServing([&] { return other.Login(kLoop, port, "admin", kAdminDigest); }));
  EXPECT_EQ(2, child.ParentCount());
  // Lowering the limit keeps who is in.
  EXPECT_EQ(1, child.ModifyChannelCount(1, 1));
  EXPECT_EQ(2, child.ParentCount());
  other.Release();
}

TEST_F(VxNodeTest, EitherSideEndingIsSeenByTheOtherAndALostChildIsReportedOnce) {
  const VX_HANDLE h = Login();
  ASSERT_NE(0, h);
  ASSERT_TRUE(WaitFor([&] { return child.ParentCount() == 1; }));
  // The parent logs out: the child forgets it; no notice at the parent.
  VX_LoginOut(h);
  EXPECT_TRUE(WaitFor([&] { return child.ParentCount() == 0; }));
  EXPECT_EQ(0, VX_InviteDeviceList(h));

  // The child stops its service: the parent is told once, with the handle.
  const VX_HANDLE h2 = Login();
  ASSERT_NE(0, h2);
  child.StopVX();
  ASSERT_TRUE(WaitFor([&] { return parentWnd.Count(WM_VX_SERVER_DISCONNECT) == 1; }));
  EXPECT_EQ(h2, parentWnd.Last(WM_VX_SERVER_DISCONNECT)->lParam);
  EXPECT_EQ(0, VX_InviteDeviceList(h2));
  VX_LoginOut(h2);  // late logout of a lost handle: harmless
  // A child started again is logged in to again.
  ASSERT_EQ(1, child.StartVX(kLoop, port, 100, 10));
  EXPECT_NE(0, Login());
  QCoreApplication::processEvents();
  EXPECT_EQ(1, parentWnd.Count(WM_VX_SERVER_DISCONNECT));
}

TEST_F(VxNodeTest, NoMessageOfALoginAfterItsLogoutReturns) {
  const VX_HANDLE h = Login();
  ASSERT_NE(0, h);
  ASSERT_TRUE(WaitFor([&] { return child.ParentCount() == 1; }));
  std::atomic<bool> flood{true};
  std::thread reporter([&] {
    while (flood) {
      child.ReportDeviceState("00-11-22-33-44-55:10.0.0.1", 0, 1);
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
  });
  ASSERT_TRUE(WaitFor([&] { return parentWnd.Count(WM_VX_DEV_STATE) > 20; }));
  VX_LoginOut(h);
  // Anything posted for the login was posted before this marker.
  constexpr UINT kMarker = 0x7FF0;
  PostMessage(parentWnd.Hwnd(), kMarker, 0, platform::Payload::Make(VxMessage(0)));
  WaitFor([] { return false; }, 300);
  flood = false;
  reporter.join();
  bool afterMarker = false;
  for (auto& s : parentWnd.got) {
    if (s.msg == kMarker) afterMarker = true;
    else if (afterMarker) ADD_FAILURE() << "message " << s.msg << " after the logout returned";
  }
  EXPECT_TRUE(afterMarker);
}

namespace {

// One end of a raw connection: its socket, its sequence and the frames read
// from it.
struct RawConn {
  int fd = -1;
  std::uint32_t seq = 0;
  RawConn() = default;
  RawConn(const RawConn&) = delete;
  RawConn& operator=(const RawConn&) = delete;
  ~RawConn() {
    if (fd >= 0) close(fd);
  }
  vxproto::FrameReader reader;
  bool ReadFrame(vxproto::Frame& f) {
    char buf[4096];
    while (reader.Next(f) == vxproto::FrameReader::Result::kNeedMore) {
      const ssize_t n = recv(fd, buf, sizeof buf, 0);
      if (n <= 0) return false;
      reader.Feed(buf, static_cast<std::size_t>(n));
    }
    return !reader.Failed();
  }
};

// A raw peer on loopback that speaks as much of the protocol as a test needs.
struct RawPeer : RawConn {
  bool Connect(int port, const char* from = nullptr) {
    fd = socket(AF_INET, SOCK_STREAM, 0);
    if (from) {
      sockaddr_in src{};
      src.sin_family = AF_INET;
      inet_pton(AF_INET, from, &src.sin_addr);
      if (bind(fd, reinterpret_cast<sockaddr*>(&src), sizeof src) != 0) return false;
    }
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(static_cast<std::uint16_t>(port));
    inet_pton(AF_INET, kLoop, &sa.sin_addr);
    // Far past the flood test's 1.5 s login deadline, yet short of the
    // default 10 s: a close by a deadline that was not in force fails.
    timeval tv{8, 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    return connect(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) == 0;
  }
  void SendRaw(const std::string& bytes) { (void)!send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL); }
  void SendFrame(std::uint8_t type, const std::string& body) {
    seq = vxproto::NextSeq(seq);
    SendRaw(vxproto::Encode(type, seq, body));
  }
  // Answers the challenge as a parent does; true when logged in.
  bool Login() {
    vxproto::Frame f;
    if (!ReadFrame(f) || f.type != vxproto::kHello) return false;
    SendFrame(vxproto::kLogin, vxproto::MakeLogin("admin", vxproto::LoginProof(kAdminDigest, f.body)));
    return ReadFrame(f) && f.type == vxproto::kLoginResult && vxproto::ParseInt(f.body) == vxproto::kLoginOk;
  }
  // True when the other side closed the connection (within the receive timeout).
  bool ClosedByPeer() {
    char buf[4096];
    for (;;) {
      const ssize_t n = recv(fd, buf, sizeof buf, 0);
      if (n == 0) return true;
      if (n < 0) {
        // A reset is a close too (a refused connection may end that way).
        if (errno == ECONNRESET) return true;
        ADD_FAILURE() << "recv: " << std::strerror(errno);
        return false;
      }
    }
  }
};

}  // namespace

TEST_F(VxNodeTest, HostileInputClosesOnlyItsOwnConnection) {
  const VX_HANDLE h = Login();
  ASSERT_NE(0, h);
  struct Case {
    const char* what;
    std::string bytes;
  };
  std::string over = vxproto::Encode(vxproto::kLogin, 1, "");
  over[12] = 0x7F;  // a length far over the bound
  std::string badVersion = vxproto::Encode(vxproto::kPing, 1, "");
  badVersion[2] = 9;
  // A login announcing a body of 4 MB (within the frame bound): refused at
  // its header, before a byte of it is kept.
  std::string hugeLogin = vxproto::Encode(vxproto::kLogin, 1, std::string(1024, 'x'));
  hugeLogin[12] = 0x00;
  hugeLogin[13] = 0x3D;  // 4,000,000 bytes
  hugeLogin[14] = 0x09;
  hugeLogin[15] = 0x00;
  const Case cases[] = {
      {"garbage", std::string(64, '\xAB')},
      {"length over the bound", over},
      {"unknown version", badVersion},
      {"sequence out of order", vxproto::Encode(vxproto::kPing, 7, "")},
      {"request before the login", vxproto::Encode(vxproto::kDevListRequest, 1, "")},
      {"malformed login", vxproto::Encode(vxproto::kLogin, 1, "short")},
      {"a login body far over a login's size", hugeLogin},
  };
  for (const Case& c : cases) {
    RawPeer p;
    ASSERT_TRUE(p.Connect(port)) << c.what;
    p.SendRaw(c.bytes);
    EXPECT_TRUE(p.ClosedByPeer()) << c.what;
  }
  // The good parent is still served.
  child.ReportDeviceState("00-11-22-33-44-55:10.0.0.1", 0, 1);
  EXPECT_TRUE(WaitFor([&] { return parentWnd.Count(WM_VX_DEV_STATE) == 1; }));
  EXPECT_EQ(1, child.ParentCount());
  EXPECT_EQ(0, childWnd.Count(WM_VX_DEVLIST_REQUEST));
}

// A fixed nonce could be answered with a recorded proof: without a random
// source the child offers no login at all, and closes before any greeting.
TEST_F(VxNodeTest, WithoutARandomSourceNoLoginIsOffered) {
  const wire::RandomSource before = wire::SetRandomSource(+[](unsigned char*, std::size_t) { return false; });
  RawPeer refused;
  const bool connected = refused.Connect(port);
  char buf[64];
  const ssize_t n = connected ? recv(refused.fd, buf, sizeof buf, 0) : -1;
  const int err = errno;
  wire::SetRandomSource(before);
  ASSERT_TRUE(connected);
  EXPECT_TRUE(n == 0 || (n < 0 && err == ECONNRESET)) << "received " << n << " bytes, errno " << err;
  // With the source back, a parent logs in as ever.
  EXPECT_NE(0, Login());
}

TEST_F(VxNodeTest, ALoginFloodAndSilentPeersEndWithinTheirBounds) {
  child.SetTimings({200, 800, 1500});
  std::vector<std::unique_ptr<RawPeer>> flood;
  for (int i = 0; i < 40; ++i) {
    flood.push_back(std::make_unique<RawPeer>());
    ASSERT_TRUE(flood.back()->Connect(port));
  }
  // Every silent connection is closed by the login deadline (those over the
  // bound at once).
  for (auto& p : flood) EXPECT_TRUE(p->ClosedByPeer());
  EXPECT_NE(0, Login());

  // A child that answers the challenge and then falls silent is lost after
  // the keep-alive time, and reported once.
  int lfd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  inet_pton(AF_INET, kLoop, &sa.sin_addr);
  ASSERT_EQ(0, bind(lfd, reinterpret_cast<sockaddr*>(&sa), sizeof sa));
  ASSERT_EQ(0, listen(lfd, 4));
  socklen_t len = sizeof sa;
  getsockname(lfd, reinterpret_cast<sockaddr*>(&sa), &len);
  const int silentPort = ntohs(sa.sin_port);
  std::thread silent([lfd] {
    const int fd = accept(lfd, nullptr, nullptr);
    std::uint32_t seq = 0;
    auto sendFrame = [&](std::uint8_t type, const std::string& body) {
      seq = vxproto::NextSeq(seq);
      const std::string f = vxproto::Encode(type, seq, body);
      (void)!send(fd, f.data(), f.size(), MSG_NOSIGNAL);
    };
    sendFrame(vxproto::kHello, vxproto::MakeHello(vxproto::RandomNonce().value()));
    char buf[512];
    (void)!recv(fd, buf, sizeof buf, 0);  // the login
    sendFrame(vxproto::kLoginResult, vxproto::MakeInt(vxproto::kLoginOk));
    // Then nothing; the parent gives up and closes.
    while (recv(fd, buf, sizeof buf, 0) > 0) {
    }
    close(fd);
  });
  vx::Node parent;
  Window wnd;
  ASSERT_EQ(1, parent.Init());
  parent.SetMsgWnd(wnd.Hwnd());
  parent.SetTimings({200, 800, 3000});
  const VX_HANDLE h = LoginServing([&] { return parent.Login(kLoop, silentPort, "admin", kAdminDigest); });
  ASSERT_NE(0, h);
  ASSERT_TRUE(WaitFor([&] { return wnd.Count(WM_VX_SERVER_DISCONNECT) == 1; }, 20000));
  EXPECT_EQ(h, wnd.Last(WM_VX_SERVER_DISCONNECT)->lParam);
  WaitFor([] { return false; }, 300);
  EXPECT_EQ(1, wnd.Count(WM_VX_SERVER_DISCONNECT));
  silent.join();
  close(lfd);

  // A child that never says a word: the login fails by its deadline.
  RawPeer mute;
  int mfd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in ma{};
  ma.sin_family = AF_INET;
  inet_pton(AF_INET, kLoop, &ma.sin_addr);
  ASSERT_EQ(0, bind(mfd, reinterpret_cast<sockaddr*>(&ma), sizeof ma));
  ASSERT_EQ(0, listen(mfd, 4));
  len = sizeof ma;
  getsockname(mfd, reinterpret_cast<sockaddr*>(&ma), &len);
  EXPECT_EQ(0, LoginServing([&] { return parent.Login(kLoop, ntohs(ma.sin_port), "admin", kAdminDigest); }));
  close(mfd);
  parent.Release();
}

TEST(VxProtoTest, TheFrameReaderChecksEveryHeaderField) {
  struct Case {
    const char* what;
    std::string bytes;
    bool ok;
  };
  std::string two = vxproto::Encode(vxproto::kPing, 1, "") + vxproto::Encode(vxproto::kDevState, 2, "x");
  std::string over = vxproto::Encode(vxproto::kPing, 1, "");
  over[12] = 0x01;  // 16 MiB
  std::string badMagic = vxproto::Encode(vxproto::kPing, 1, "");
  badMagic[0] = 'X';
  const Case cases[] = {
      {"two frames", two, true},
      {"bad magic", badMagic, false},
      {"over the bound", over, false},
      {"first sequence not 1", vxproto::Encode(vxproto::kPing, 2, ""), false},
      {"sequence 0", vxproto::Encode(vxproto::kPing, 0, ""), false},
  };
  for (const Case& c : cases) {
    vxproto::FrameReader r;
    // Fed a byte at a time, as the network may cut it.
    int frames = 0;
    bool failed = false;
    for (char ch : c.bytes) {
      r.Feed(&ch, 1);
      vxproto::Frame f;
      for (;;) {
        auto res = r.Next(f);
        if (res == vxproto::FrameReader::Result::kFrame) ++frames;
        if (res == vxproto::FrameReader::Result::kError) failed = true;
        if (res != vxproto::FrameReader::Result::kFrame) break;
      }
    }
    EXPECT_EQ(c.ok, !failed) << c.what;
    if (c.ok) {
      EXPECT_EQ(2, frames) << c.what;
    }
  }
  EXPECT_EQ(1u, vxproto::NextSeq(0xFFFFFFFFu));
}

TEST(VxProtoTest, BodiesAreCheckedAndTheirTextsTerminated) {
  std::vector<VSS_DEV_ITEM> items(2);
  std::memset(items.data(), 'A', items.size() * sizeof(VSS_DEV_ITEM));
  std::string body = vxproto::MakeDevList(0, items.data(), items.size());
  std::int32_t result = -1;
  std::vector<VSS_DEV_ITEM> got;
  ASSERT_TRUE(vxproto::ParseDevList(body, result, got));
  ASSERT_EQ(2u, got.size());
  EXPECT_EQ(255u, std::strlen(got[1].szName));
  EXPECT_EQ(17u, std::strlen(got[1].szNodeMac));
  EXPECT_FALSE(vxproto::ParseDevList(body.substr(0, body.size() - 1), result, got));
  std::string lying = body;
  lying[4] = 3;  // count says 3, two follow
  EXPECT_FALSE(vxproto::ParseDevList(lying, result, got));
  lying[4] = '\xFF';
  lying[7] = '\xFF';  // negative
  EXPECT_FALSE(vxproto::ParseDevList(lying, result, got));
  EXPECT_FALSE(vxproto::ParseNotice("short").has_value());
  EXPECT_FALSE(vxproto::ParseHello(std::string(32, 'z')).has_value());
  // A cut never splits a GBK character.
  char field[4];
  vxproto::CopyText(field, sizeof field, "a\xC4\xE3\xBA\xC3");
  EXPECT_STREQ("a\xC4\xE3", field);
  vxproto::CopyText(field, sizeof field, "ab\xC4\xE3");
  EXPECT_STREQ("ab", field);
}

// The four calls whose names carry a slip stay spelled so: parents built
// against those names must link.
TEST(VxApiNames, TheSlippedNamesAreKept) {
  using Control = void (*)(VX_HANDLE, const char*, int, int, const char*);
  using ByDate = void (*)(VX_HANDLE, const char*, int);
  static_assert(std::is_same_v<decltype(&VX_InvitePeplayContinue), Control>);
  static_assert(std::is_same_v<decltype(&VX_InviteModulePeplayContinue), Control>);
  static_assert(std::is_same_v<decltype(&VX_InvitePeplayContinueByDate), ByDate>);
  static_assert(std::is_same_v<decltype(&VX_InviteModulePeplayByDateContinue), ByDate>);
  SUCCEED();
}

TEST_F(VxNodeTest, HalfOpenLoginsFromOneAddressLeaveRoomForOtherParents) {
  // 32 connections from one address that never log in: four wait for their
  // login, the others are closed at once; a parent elsewhere still logs in.
  std::vector<std::unique_ptr<RawPeer>> held;
  for (int i = 0; i < 32; ++i) {
    held.push_back(std::make_unique<RawPeer>());
    ASSERT_TRUE(held.back()->Connect(port, "127.0.0.2"));
  }
  EXPECT_NE(0, Login());
  int closedAtOnce = 0;
  for (auto& p : held) {
    timeval tv{0, 300 * 1000};
    setsockopt(p->fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    vxproto::Frame f;
    if (!p->ReadFrame(f)) ++closedAtOnce;  // a waiting one got its HELLO
  }
  EXPECT_EQ(28, closedAtOnce);
}

// Sends bytes one at a time, a pause apart, and reports how soon the other
// side closed the connection (false when it did not).
bool ClosedWhileDripping(RawPeer& peer, const std::string& bytes, int pauseMs, std::chrono::seconds within) {
  std::atomic<bool> dripping{true};
  std::thread drip([&] {
    for (std::size_t i = 0; i < bytes.size() && dripping; ++i) {
      peer.SendRaw(bytes.substr(i, 1));
      std::this_thread::sleep_for(std::chrono::milliseconds(pauseMs));
    }
  });
  const auto t0 = std::chrono::steady_clock::now();
  const bool closed = peer.ClosedByPeer();
  const bool soon = std::chrono::steady_clock::now() - t0 < within;
  dripping = false;
  drip.join();
  return closed && soon;
}

TEST_F(VxNodeTest, AParentThatTricklesBytesIsLostByTheKeepAliveTime) {
  child.SetTimings({300, 1500, 1500});
  // Before its login: the login deadline ends it, bytes or not.
  RawPeer early;
  ASSERT_TRUE(early.Connect(port));
  EXPECT_TRUE(ClosedWhileDripping(early, vxproto::Encode(vxproto::kLogin, 1, std::string(128, 'a')), 100,
                                  std::chrono::seconds(4)));

  // Logged in, it starts a frame and sends a byte of it every 200 ms: it is
  // not a frame in 1.5 s, so the parent is lost.
  RawPeer late;
  ASSERT_TRUE(late.Connect(port));
  ASSERT_TRUE(LoginServing([&] { return late.Login() ? 1L : 0L; }));
  ASSERT_TRUE(WaitFor([&] { return child.ParentCount() == 1; }));
  const std::string request =
      vxproto::Encode(vxproto::kDevListRequest, vxproto::NextSeq(late.seq), std::string(2000, 'p'));
  EXPECT_TRUE(ClosedWhileDripping(late, request, 200, std::chrono::seconds(6)));
  EXPECT_TRUE(WaitFor([&] { return child.ParentCount() == 0; }));
}

namespace {

// A child written from the protocol alone: it greets, accepts any login and
// then sends whatever the test gives it, as fast as the socket takes it.
struct RawChild : RawConn {
  int listenFd = -1;
  int port = 0;
  RawChild() {
    listenFd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    inet_pton(AF_INET, kLoop, &sa.sin_addr);
    bind(listenFd, reinterpret_cast<sockaddr*>(&sa), sizeof sa);
    listen(listenFd, 1);
    socklen_t len = sizeof sa;
    getsockname(listenFd, reinterpret_cast<sockaddr*>(&sa), &len);
    port = ntohs(sa.sin_port);
  }
  ~RawChild() { close(listenFd); }
  // Accepts the parent and logs it in (on a thread of the test's).
  bool Serve() {
    fd = accept(listenFd, nullptr, nullptr);
    if (fd < 0) return false;
    timeval tv{10, 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
    Send(vxproto::kHello, vxproto::MakeHello(std::string(32, 'a')));
    vxproto::Frame f;
    if (!ReadFrame(f) || f.type != vxproto::kLogin) return false;
    return Send(vxproto::kLoginResult, vxproto::MakeInt(vxproto::kLoginOk));
  }
  bool Send(std::uint8_t type, const std::string& body) {
    seq = vxproto::NextSeq(seq);
    const std::string bytes = vxproto::Encode(type, seq, body);
    return send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(bytes.size());
  }
  // A PING, and true once its PONG is back: the parent has read all before.
  bool RoundTrip() {
    if (!Send(vxproto::kPing, {})) return false;
    vxproto::Frame f;
    while (ReadFrame(f))
      if (f.type == vxproto::kPong) return true;
    return false;
  }
};

std::string Alarm(int channel) {
  DEV_ALARM_INFO a{};
  a.nYear = 2026;
  a.nMonth = 5;
  a.nDay = 4;
  a.nHour = 10;
  a.nType = 14;
  return vxproto::MakeAlarm("00-11-22-33-44-55:10.0.0.1", channel, a);
}

}  // namespace

// A child sending alarms and states without end: the window gets them in
// bounded numbers while it is busy elsewhere, the surplus alarms are dropped
// and the states wait in the child's socket; the connection stays and what
// comes after the flood arrives.
TEST_F(VxNodeTest, AChildsFloodReachesTheWindowInBoundedNumbers) {
  RawChild raw;
  std::future<bool> served = std::async(std::launch::async, [&] { return raw.Serve(); });
  const VX_HANDLE h = LoginServing([&] { return VX_Login(kLoop, raw.port, "admin", kAdminDigest); });
  ASSERT_NE(0, h);
  ASSERT_TRUE(served.get());
  const std::size_t before = vx::LiveObjects();

  // Alarms: the window is not served while 50,000 arrive. The parent reads
  // them all (the PING behind them is answered) and keeps a bounded number.
  constexpr int kAlarms = 50000;
  std::future<bool> flood = std::async(std::launch::async, [&] {
    for (int i = 0; i < kAlarms; ++i)
      if (!raw.Send(vxproto::kAlarm, Alarm(1))) return false;
    return raw.RoundTrip();
  });
  ASSERT_EQ(std::future_status::ready, flood.wait_for(std::chrono::seconds(60)));
  ASSERT_TRUE(flood.get());
  // Each alarm waiting for the window holds its key, its record and its ticket.
  EXPECT_LE(vx::LiveObjects() - before, 3u * 256);
  EXPECT_TRUE(WaitFor([&] { return vx::LiveObjects() == before; }));
  const int alarms = parentWnd.Count(WM_VX_ALARM);
  EXPECT_GT(alarms, 0);
  EXPECT_LE(alarms, 256);
  // Once the window caught up, the next alarm goes through.
  ASSERT_TRUE(raw.Send(vxproto::kAlarm, Alarm(7)));
  ASSERT_TRUE(WaitFor([&] { return parentWnd.Count(WM_VX_ALARM) == alarms + 1; }));
  EXPECT_EQ(7, parentWnd.got.back().channel);

  // States are never dropped: past their share the parent stops reading
  // the child until the window takes them, then every one arrives.
  constexpr int kStates = 20000;
  flood = std::async(std::launch::async, [&] {
    for (int i = 0; i < kStates; ++i)
      if (!raw.Send(vxproto::kDevState, vxproto::MakeNotice("00-11-22-33-44-55:10.0.0.1", 0, 0, i % 2))) return false;
    return raw.RoundTrip();
  });
  // Not served: the states waiting for the window stop at their share.
  for (int i = 0; i < 100 && vx::LiveObjects() - before < 2u * 4096; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  // Each holds its notice and its ticket; the frames of the read that
  // reached the share are taken whole (64 KiB of 68-byte frames at most).
  EXPECT_LE(vx::LiveObjects() - before, 2u * (4096 + 1024));
  EXPECT_TRUE(WaitFor([&] { return flood.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }, 60000));
  EXPECT_TRUE(flood.get());
  EXPECT_TRUE(WaitFor([&] { return parentWnd.Count(WM_VX_DEV_STATE) == kStates; }));
  EXPECT_EQ(0, parentWnd.Count(WM_VX_SERVER_DISCONNECT));
  VX_LoginOut(h);
}
