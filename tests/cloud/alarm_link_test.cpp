// The alarm-server link against a loopback fake server, with the test clock
// standing in for the passing of seconds.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <regex>
#include <thread>
#include <vector>

#include "support/WaitFor.h"
#include "FakeAlarmServer.h"
#include "SlowResolver.h"
#include "app/ConfigRecords.h"
#include "app/Log.h"
#include "cloud/AlarmServerLink.h"
#include "cloud/AlarmSvrProto.h"
#include "cloud/CloudDeviceHost.h"
#include "cloud/UdpLogin.h"
#include "platform/Clock.h"
#include "platform/Thread.h"
#include "platform/WinMessages.h"

namespace {

const char kPsw[] = "0123456789ABCDEF0123456789ABCDEF";

template <class Pred>
bool PumpUntil(Pred pred, int ms = 3000)
{
  return testsupport::WaitFor(pred, ms);
}

void Pump(int ms)
{
  PumpUntil([] { return false; }, ms);
}

std::string Expected(std::uint16_t type, std::uint32_t bodyLen)
{
  std::string h("kxbw", 4);
  h.append(reinterpret_cast<const char*>(&bodyLen), 4);
  std::uint16_t hl = 16;
  h.append(reinterpret_cast<const char*>(&hl), 2);
  h.append(reinterpret_cast<const char*>(&type), 2);
  h.append(4, '\0');
  return h;
}

std::string LoginBytes(std::uint16_t type)
{
  std::string m = Expected(type, 64);
  m += std::string("alice") + std::string(27, '\0');
  m += kPsw;
  return m;
}

class MessageHost : public NullCloudDeviceHost {
public:
  void ShowMessage(const QString& text, int kind) override { shown.push_back({text, kind}); }
  std::vector<std::pair<QString, int>> shown;
};

class AlarmLinkTest : public ::testing::Test {
protected:
  void SetUp() override { platform::SetClock(&clock); }
  void TearDown() override { platform::SetClock(nullptr); }

  std::vector<WPARAM> Statuses() const
  {
    std::vector<WPARAM> s;
    for (auto& m : msgs)
      if (m.first == WM_ALARM_SVR_STATUS)
        s.push_back(m.second);
    return s;
  }

  // The client's login started towards the window: the server has it.
  void StartLogin(CUdpLogin& udp)
  {
    udp.SetMsgWnd(wnd.Hwnd());
    udp.Start();
    ASSERT_TRUE(server.WaitFor(CHSMSG_LOGIN, 1));
  }

  platform::TestClock clock{5'000'000};
  FakeAlarmServer server;
  std::vector<std::pair<UINT, WPARAM>> msgs;
  std::vector<CHS_DevAlarmNotify> notices;
  AlarmServerLink* link = nullptr;  // forwards the link's messages when set
  CUdpLogin* taking = nullptr;      // the window takes its notices as they come when set
  platform::MessageWindow wnd{[this](UINT m, WPARAM w, platform::Payload& p) -> LRESULT {
    msgs.push_back({m, w});
    if (auto* n = p.Get<CHS_DevAlarmNotify>()) {
      notices.push_back(*n);
      if (taking)
        taking->NoticeTaken();
    }
    if (link && m == WM_ALARM_SVR_STATUS)
      link->OnAlarmSvrStatus(w);
    if (link && m == WM_ALARM_SVR_NOTIFY)
      link->OnAlarmSvrNotify(w, p);
    return 0;
  }};
};

TEST_F(AlarmLinkTest, LoginThenKeepAliveEverySevenSecondsAndDropAfterTwentyTwo)
{
  CUdpLogin udp("alice", kPsw, "127.0.0.1", server.Port());
  udp.SetMsgWnd(wnd.Hwnd());
  ASSERT_TRUE(udp.Start());
  ASSERT_TRUE(server.WaitFor(CHSMSG_LOGIN, 1));
  EXPECT_EQ(server.Received()[0], LoginBytes(CHSMSG_LOGIN));
  for (int i = 0; i < 300 && !udp.HadSession(); ++i)  // the login reply lands
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_TRUE(udp.HadSession());

  clock.Advance(6999);
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_EQ(server.Count(CHSMSG_KEEPALIVE), 0u);
  clock.Advance(1);
  ASSERT_TRUE(server.WaitFor(CHSMSG_KEEPALIVE, 1));
  std::string ka = Expected(CHSMSG_KEEPALIVE, 8);
  std::uint32_t ids[2] = {11, 22};
  ka.append(reinterpret_cast<const char*>(ids), 8);
  EXPECT_EQ(server.Received().back(), ka);

  // The login reply does not count as a reply: silence since the login ends
  // the session at 22 s.
  clock.Advance(14999);
  ASSERT_TRUE(server.WaitFor(CHSMSG_KEEPALIVE, 2));
  Pump(300);
  EXPECT_TRUE(Statuses().empty());
  clock.Advance(1);
  ASSERT_TRUE(PumpUntil([&] { return !Statuses().empty(); }));
  EXPECT_EQ(Statuses(), std::vector<WPARAM>{6});
}

TEST_F(AlarmLinkTest, KeepAliveRepliesKeepTheSessionOpen)
{
  server.answerKeepAlive = true;
  CUdpLogin udp("alice", kPsw, "127.0.0.1", server.Port());
  ASSERT_NO_FATAL_FAILURE(StartLogin(udp));
  for (size_t i = 1; i <= 5; ++i) {
    clock.Advance(7000);
    ASSERT_TRUE(server.WaitFor(CHSMSG_KEEPALIVE, i));
    std::this_thread::sleep_for(std::chrono::milliseconds(150));  // the reply lands
  }
  Pump(200);
  EXPECT_TRUE(Statuses().empty());  // 35 s and still open
}

TEST_F(AlarmLinkTest, ShortLoginReplyIsIgnored)
{
  server.loginReplySize = 159;
  CUdpLogin udp("alice", kPsw, "127.0.0.1", server.Port());
  ASSERT_NO_FATAL_FAILURE(StartLogin(udp));
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  clock.Advance(7000);
  ASSERT_TRUE(server.WaitFor(CHSMSG_KEEPALIVE, 1));
  EXPECT_EQ(server.Received().back(), Expected(CHSMSG_KEEPALIVE, 8) + std::string(8, '\0'));
  EXPECT_FALSE(udp.HadSession());
}

// The sum of the counts of the log's lines that match, the count first.
long long CountedInLog(const std::string& path, const std::regex& line)
{
  std::ifstream in(path);
  long long sum = 0;
  std::string text;
  std::smatch m;
  while (std::getline(in, text))
    if (std::regex_search(text, m, line))
      sum += std::stoll(m[1]);
  return sum;
}

// Malformed datagrams of the server never reach the window, and each is
// counted in the log; one from another port is not the server's.
TEST_F(AlarmLinkTest, OnlyWholeNoticesFromTheServerReachTheWindow)
{
  const std::string log = ::testing::TempDir() + "alarm-malformed-log.txt";
  std::remove(log.c_str());
  ASSERT_EQ(OpenLog(log.c_str()), 0);
  struct Closer {
    ~Closer() { CloseLog(); }
  } closer;
  CUdpLogin udp("alice", kPsw, "127.0.0.1", server.Port());
  ASSERT_NO_FATAL_FAILURE(StartLogin(udp));
  std::this_thread::sleep_for(std::chrono::milliseconds(100));

  server.SendForged(FakeAlarmServer::Notice(1, kNoticeDevOffline, ""));     // another port
  server.SendToClient(std::string("kxbw\x10", 5));                          // shorter than a header
  server.SendToClient(FakeAlarmServer::Notice(2, kNoticeDevOffline, "", 1231));  // cut record
  std::string badMagic = FakeAlarmServer::Notice(3, kNoticeDevOffline, "");
  badMagic[0] = 'X';
  server.SendToClient(badMagic);
  std::string badLength = FakeAlarmServer::Notice(4, kNoticeDevOffline, "");
  badLength[7] = '\x01';  // announces more body than the datagram holds
  server.SendToClient(badLength);
  server.SendToClient(FakeAlarmServer::Notice(-42, kNoticeDevAddrChanged, "ip:1.2.3.4", 1400));

  ASSERT_TRUE(PumpUntil([&] { return !notices.empty(); }));
  Pump(200);
  ASSERT_EQ(notices.size(), 1u);
  EXPECT_EQ(notices[0].devid, -42);
  EXPECT_EQ(notices[0].AlarmType, kNoticeDevAddrChanged);
  EXPECT_STREQ(notices[0].AlarmText, "ip:1.2.3.4");
  for (auto& m : msgs) {
    if (m.first == WM_ALARM_SVR_NOTIFY) {
      EXPECT_EQ(m.second, 2u);
    }
  }
  const std::regex refused("UdpLogin: (\\d+) malformed datagrams of the alarm server were refused\\.");
  EXPECT_TRUE(PumpUntil([&] { return CountedInLog(log, refused) >= 4; }));
  EXPECT_EQ(CountedInLog(log, refused), 4);  // all but the forged one
}

// A server flooding notices while the window is busy: a bounded number waits
// for the window, the rest is dropped; once the window took them, the next
// notice goes through.
TEST_F(AlarmLinkTest, NoticesWaitForTheWindowInBoundedNumbers)
{
  CUdpLogin udp("alice", kPsw, "127.0.0.1", server.Port());
  ASSERT_NO_FATAL_FAILURE(StartLogin(udp));
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  for (int i = 0; i < 3000; ++i) {
    server.SendToClient(FakeAlarmServer::Notice(i, kNoticeDevOnline, ""));
    if (i % 100 == 99)
      std::this_thread::sleep_for(std::chrono::milliseconds(2));  // within the socket's buffer
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  Pump(300);
  EXPECT_GT(notices.size(), 0u);
  EXPECT_LE(notices.size(), static_cast<size_t>(CUdpLogin::kMaxNoticesWaiting));
  for (size_t i = 0; i < notices.size(); ++i)
    udp.NoticeTaken();
  const size_t taken = notices.size();
  server.SendToClient(FakeAlarmServer::Notice(777777, kNoticeDevOffline, ""));
  ASSERT_TRUE(PumpUntil([&] { return notices.size() > taken && notices.back().devid == 777777; }));
  udp.RequestStop();
  EXPECT_TRUE(udp.Wait(1000));
}

// A burst of 2,000 notices over the loopback while the window takes them as
// fast as it can: each one reaches the window or is counted in the log, by
// the link (more were waiting than the window may have) or by the system (the
// receive buffer was full).
TEST_F(AlarmLinkTest, EveryNoticeOfABurstReachesTheWindowOrIsCountedInTheLog)
{
  const std::string log = ::testing::TempDir() + "alarm-burst-log.txt";
  std::remove(log.c_str());
  ASSERT_EQ(OpenLog(log.c_str()), 0);
  CUdpLogin udp("alice", kPsw, "127.0.0.1", server.Port());
  taking = &udp;
  ASSERT_NO_FATAL_FAILURE(StartLogin(udp));
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  constexpr int kBurst = 2000;
  std::thread burst([&] {
    for (int i = 0; i < kBurst; ++i)
      server.SendToClient(FakeAlarmServer::Notice(i, kNoticeDevAdded, ""));
  });
  const std::regex byLink("UdpLogin: (\\d+) notices of the alarm server were dropped\\.");
  const std::regex bySystem("UdpLogin: (\\d+) datagrams of the alarm server were dropped by the system");
  long long accounted = 0;
  PumpUntil(
      [&] {
        accounted = static_cast<long long>(notices.size()) + CountedInLog(log, byLink) + CountedInLog(log, bySystem);
        return accounted >= kBurst;
      },
      20000);
  burst.join();
  Pump(300);  // nothing more comes
  accounted = static_cast<long long>(notices.size()) + CountedInLog(log, byLink) + CountedInLog(log, bySystem);
  EXPECT_EQ(accounted, kBurst) << notices.size() << " reached the window";
  EXPECT_GT(notices.size(), 0u);
  udp.RequestStop();
  EXPECT_TRUE(udp.Wait(1000));
  taking = nullptr;
  CloseLog();
}

TEST_F(AlarmLinkTest, LogoutAndBoundedStop)
{
  CUdpLogin udp("alice", kPsw, "127.0.0.1", server.Port());
  ASSERT_NO_FATAL_FAILURE(StartLogin(udp));
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  udp.Logout();
  ASSERT_TRUE(server.WaitFor(CHSMSG_LOGOUT, 1));
  EXPECT_EQ(server.Received().back(), LoginBytes(CHSMSG_LOGOUT));
  udp.Logout();  // ids are 0 now: nothing more is sent

  auto t0 = std::chrono::steady_clock::now();
  udp.RequestStop();
  EXPECT_TRUE(udp.Wait(1000));
  EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(1));
  Pump(100);
  EXPECT_TRUE(Statuses().empty());  // a stop posts nothing
  EXPECT_EQ(server.Count(CHSMSG_LOGOUT), 1u);
}

// A refused login is told once and tried again with the growing pauses of a
// server that is down; once the server takes it again, the link goes on.
TEST_F(AlarmLinkTest, RefusedLoginIsShownOnceAndTriedAgainAfterGrowingPauses)
{
  server.loginResult = 1;
  MessageHost host;
  AlarmServerLink asl(host, wnd.Hwnd());
  link = &asl;
  std::strcpy(g_LoginSession.UserName, "alice");
  std::strcpy(g_LoginSession.Password, kPsw);
  std::strcpy(g_LoginSession.CloudHost, "127.0.0.1");
  asl.SetServerPort(server.Port());
  asl.Start();
  unsigned pause = AlarmServerLink::kFirstRetryMs;
  for (size_t attempt = 1; attempt <= 3; ++attempt, pause *= 2) {
    ASSERT_TRUE(PumpUntil([&] { return asl.RetryPending(); })) << attempt;
    EXPECT_FALSE(asl.HasSession());
    EXPECT_EQ(asl.RetryDelayMs(), pause * 2) << attempt;
    clock.Advance(pause - 1);
    EXPECT_FALSE(asl.HasSession());
    clock.Advance(1);
    EXPECT_TRUE(asl.HasSession());
    ASSERT_TRUE(server.WaitFor(CHSMSG_LOGIN, attempt + 1));
  }
  EXPECT_EQ(Statuses(), (std::vector<WPARAM>{7, 7, 7}));
  ASSERT_EQ(host.shown.size(), 1u);
  EXPECT_EQ(host.shown[0].second, 2);
  // A status queued behind the refusal belongs to the ended session.
  ASSERT_TRUE(PumpUntil([&] { return asl.RetryPending(); }));
  asl.OnAlarmSvrStatus(6);
  EXPECT_TRUE(asl.RetryPending());
  // The server takes the login again: a session, and nothing more is shown.
  server.loginResult = 0;
  clock.Advance(asl.RetryDelayMs());
  ASSERT_TRUE(asl.HasSession());
  ASSERT_TRUE(PumpUntil([&] { return asl.Session()->HadSession(); }));
  EXPECT_EQ(host.shown.size(), 1u);
  asl.Close();
  link = nullptr;
}

TEST_F(AlarmLinkTest, EndedSessionsAreRetriedAfterAGrowingPause)
{
  server.loginReplySize = 100;  // never a session: each try fails at 22 s
  MessageHost host;
  AlarmServerLink asl(host, wnd.Hwnd());
  link = &asl;
  std::strcpy(g_LoginSession.CloudHost, "127.0.0.1");
  asl.SetServerPort(server.Port());
  asl.Start();
  ASSERT_TRUE(server.WaitFor(CHSMSG_LOGIN, 1));

  unsigned pause = AlarmServerLink::kFirstRetryMs;
  for (size_t attempt = 1; attempt <= 3; ++attempt, pause *= 2) {
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    clock.Advance(22000);
    ASSERT_TRUE(PumpUntil([&] { return asl.RetryPending(); })) << attempt;
    EXPECT_FALSE(asl.HasSession());
    clock.Advance(pause - 1);
    EXPECT_FALSE(asl.HasSession());
    clock.Advance(1);
    EXPECT_TRUE(asl.HasSession());
    ASSERT_TRUE(server.WaitFor(CHSMSG_LOGIN, attempt + 1));
  }
  EXPECT_EQ(Statuses(), (std::vector<WPARAM>{6, 6, 6}));
  asl.Close();
  link = nullptr;
}

TEST_F(AlarmLinkTest, SilentKeepAlivesGrowThePauseAndOnlyAnAnswerResetsIt)
{
  MessageHost host;
  AlarmServerLink asl(host, wnd.Hwnd());
  link = &asl;
  std::strcpy(g_LoginSession.CloudHost, "127.0.0.1");
  asl.SetServerPort(server.Port());
  asl.Start();

  // The server takes every login but never answers a keep-alive.
  unsigned pause = AlarmServerLink::kFirstRetryMs;
  for (size_t attempt = 1; attempt <= 3; ++attempt, pause *= 2) {
    ASSERT_TRUE(server.WaitFor(CHSMSG_LOGIN, attempt));
    ASSERT_TRUE(PumpUntil([&] { return asl.Session() && asl.Session()->HadSession(); })) << attempt;
    clock.Advance(22000);
    ASSERT_TRUE(PumpUntil([&] { return asl.RetryPending(); })) << attempt;
    EXPECT_EQ(asl.RetryDelayMs(), pause * 2) << attempt;  // the pause grows in spite of the logins
    clock.Advance(pause);
    ASSERT_TRUE(asl.HasSession());
  }

  // A session whose keep-alive was answered: its end starts the pauses anew.
  server.answerKeepAlive = true;
  ASSERT_TRUE(server.WaitFor(CHSMSG_LOGIN, 4));
  std::this_thread::sleep_for(std::chrono::milliseconds(150));
  clock.Advance(7000);
  ASSERT_TRUE(PumpUntil([&] { return asl.Session() && asl.Session()->HadKeepAliveReply(); }));
  server.answerKeepAlive = false;
  clock.Advance(22000);
  ASSERT_TRUE(PumpUntil([&] { return asl.RetryPending(); }));
  EXPECT_EQ(asl.RetryDelayMs(), 2 * AlarmServerLink::kFirstRetryMs);
  asl.Close();
  link = nullptr;
}

// The server's name resolves slowly: closing or restarting the link meanwhile
// returns at once, the lookup happens on the session's thread only, and the
// session's object stays alive until its thread has left the lookup.
// The link's own handler frees each notice's place as it applies it: a
// session's notices keep reaching the device list long past the number that
// may wait for the window.
TEST_F(AlarmLinkTest, TheLinksHandlerTakesNoticesPastTheWaitingBound)
{
  MessageHost host;
  AlarmServerLink asl(host, wnd.Hwnd());
  link = &asl;
  std::strcpy(g_LoginSession.UserName, "alice");
  std::strcpy(g_LoginSession.Password, kPsw);
  std::strcpy(g_LoginSession.CloudHost, "127.0.0.1");
  DEV_INFO dev{};
  std::strcpy(dev.DevId, "12");
  g_lstDevInfo.push_back(dev);
  asl.SetServerPort(server.Port());
  asl.Start();
  ASSERT_TRUE(PumpUntil([&] { return asl.HasSession() && asl.Session()->HadSession(); }));
  // Batches of 100 (each well within what may wait), every notice of a batch
  // saying the same and the next batch the other.
  constexpr int kBatch = 100;
  for (int b = 0; b < 4; ++b) {
    const bool online = b % 2 == 0;
    for (int i = 0; i < kBatch; ++i)
      server.SendToClient(FakeAlarmServer::Notice(12, online ? kNoticeDevOnline : kNoticeDevOffline, ""));
    ASSERT_TRUE(PumpUntil([&] { return notices.size() == static_cast<size_t>((b + 1) * kBatch); }))
        << notices.size() << " notices reached the window";
    EXPECT_EQ(g_lstDevInfo.front().Online, online ? 1 : 0) << "batch " << b;
  }
  asl.Close();
  link = nullptr;
  g_lstDevInfo.clear();
}

TEST_F(AlarmLinkTest, CloseDuringASlowLookupNeitherWaitsNorFreesTheSession)
{
  SlowResolverDelayMs = 1500;
  const size_t lookupsBefore = SlowResolverCallers().size();
  const int keptBefore = CThread::KeptCount();
  MessageHost host;
  auto asl = std::make_unique<AlarmServerLink>(host, wnd.Hwnd());
  std::strcpy(g_LoginSession.CloudHost, "alarm.slow.test");
  asl->SetServerPort(server.Port());
  asl->Start();
  ASSERT_TRUE(PumpUntil([&] { return SlowResolverCallers().size() == lookupsBefore + 1; }));

  auto t0 = std::chrono::steady_clock::now();
  asl->Start();  // a restart while the first session is inside its lookup
  EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(1000));
  ASSERT_TRUE(PumpUntil([&] { return SlowResolverCallers().size() == lookupsBefore + 2; }));
  t0 = std::chrono::steady_clock::now();
  asl->Close();
  asl.reset();
  EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(1000));
  EXPECT_GE(CThread::KeptCount(), keptBefore + 1);

  // Both threads leave their lookups, see they were ended, and go.
  ASSERT_TRUE(PumpUntil([&] { return CThread::KeptCount() == keptBefore; }, 6000));
  EXPECT_EQ(server.Count(CHSMSG_LOGIN), 0u);  // an ended session sends nothing
  for (const std::thread::id& id : SlowResolverCallers())
    EXPECT_NE(id, std::this_thread::get_id());  // never on the UI thread

  // With a session up, a logout goes to the address already resolved.
  SlowResolverDelayMs = 50;
  asl = std::make_unique<AlarmServerLink>(host, wnd.Hwnd());
  asl->SetServerPort(server.Port());
  asl->Start();
  ASSERT_TRUE(server.WaitFor(CHSMSG_LOGIN, 1));
  ASSERT_TRUE(PumpUntil([&] { return asl->Session() && asl->Session()->HadSession(); }));
  const size_t lookups = SlowResolverCallers().size();
  asl->Close();
  ASSERT_TRUE(server.WaitFor(CHSMSG_LOGOUT, 1));
  EXPECT_EQ(SlowResolverCallers().size(), lookups);
}

}  // namespace
