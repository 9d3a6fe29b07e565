// One device link on its own: the pause before each new attempt doubles from
// the first pause up to its bound, and starts again only after a connection
// stayed up; a device that trickles bytes without finishing a frame is
// silent; a greeting nested thousands deep is refused at once.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "FakeDevice.h"
#include "components/devctrl/DeviceLink.h"
#include "components/devctrl/IDeviceControl.h"

namespace {

using devctrl::Clock;
using devtest::FakeDevice;
using std::chrono::milliseconds;

class NoEvents : public devctrl::LinkEvents {
 public:
  void LinkStatus(int, int, const std::string&) override {}
  void LinkPtzAnswer(int, int, const std::string&) override {}
  void LinkAuxAnswer(int, int, const std::string&) override {}
  void LinkAlarm(int, const DEV_ALARM_INFO&, int) override {}
  void LinkMediaParam(int, const std::string&, int) override {}
  void LinkTalkAudio(int, std::string_view) override {}
  void LinkReplayMedia(int, std::string_view, const media::FrameInfo&) override {}
  void LinkReplayState(int, int, int) override {}
  void LinkReplayProgress(int, int) override {}
};

// A loopback port that is bound but never listens: every connect is refused,
// and no other test can take the port meanwhile.
class RefusingPort {
 public:
  RefusingPort() {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    if (fd_ >= 0 && ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len) == 0)
      port_ = ntohs(a.sin_port);
  }
  ~RefusingPort() {
    if (fd_ >= 0) ::close(fd_);
  }
  int Port() const { return port_; }

 private:
  int fd_ = -1;
  int port_ = 0;
};

// One failed attempt, started at `at` on the link's own time line: returns
// the time the link then names for its next attempt, and the real time just
// before the failure (the link counts its pause from the failure).
std::pair<Clock::time_point, Clock::time_point> FailOnce(devctrl::DeviceLink& link, Clock::time_point at) {
  Clock::time_point before = Clock::now();
  Clock::time_point next = link.Tick(at);  // connects; a refusal may fail it at once
  if (link.Fd() >= 0) {
    // Still connecting: its deadline passes, which fails it.
    before = Clock::now();
    next = link.Tick(next);
  }
  EXPECT_LT(link.Fd(), 0) << "the attempt failed and the link waits";
  return {next, before};
}

TEST(DeviceLinkRetry, ThePauseDoublesAndStopsAtItsUpperBound) {
  // Pauses of minutes: the few milliseconds a busy machine adds between the
  // failure and the measure cannot blur one step into the next.
  constexpr int kMin = 60 * 1000;
  struct Case {
    int first, max;
    std::vector<int> pauses;  // minutes, attempt after attempt
  };
  const Case cases[] = {
      {kMin, 4 * kMin, {1, 2, 4, 4, 4}},
      {kMin, 3 * kMin, {1, 2, 3, 3}},  // a bound between two doublings is kept exactly
      {2 * kMin, 2 * kMin, {2, 2, 2}},
  };
  RefusingPort refusing;
  ASSERT_GT(refusing.Port(), 0);
  for (const Case& c : cases) {
    devctrl::DevCtrlTimings t;
    t.connectTimeoutMs = 1000;
    t.retryFirstMs = c.first;
    t.retryMaxMs = c.max;
    NoEvents events;
    devctrl::DeviceLink link(1, "127.0.0.1", refusing.Port(), t, events);
    Clock::time_point at = Clock::now();
    for (std::size_t i = 0; i < c.pauses.size(); ++i) {
      const auto [next, before] = FailOnce(link, at);
      const auto pause = std::chrono::duration_cast<milliseconds>(next - before);
      const milliseconds want(c.pauses[i] * kMin);
      EXPECT_GE(pause, want) << "case first " << c.first << " max " << c.max << ", attempt " << i + 1;
      EXPECT_LT(pause, want + milliseconds(20000)) << "case first " << c.first << " max " << c.max << ", attempt "
                                                   << i + 1;
      // Not a moment before its time: the link waits, then tries again.
      EXPECT_EQ(link.Tick(next - milliseconds(1)), next);
      EXPECT_LT(link.Fd(), 0);
      at = next;
    }
  }
}

// Statuses with the time they were reported.
class StatusLog : public NoEvents {
 public:
  void LinkStatus(int, int code, const std::string& text) override {
    std::lock_guard<std::mutex> g(mu);
    statuses.push_back({code, text, Clock::now()});
  }
  struct Entry {
    int code;
    std::string text;
    Clock::time_point at;
  };
  std::size_t Count() {
    std::lock_guard<std::mutex> g(mu);
    return statuses.size();
  }
  Entry Last() {
    std::lock_guard<std::mutex> g(mu);
    return statuses.back();
  }
  std::mutex mu;
  std::vector<Entry> statuses;
};

// Counts the alarms taken (and their frames' bytes, header included).
class AlarmCount : public NoEvents {
 public:
  void LinkAlarm(int, const DEV_ALARM_INFO&, int) override {
    ++alarms;
    bytes = alarms * kFrameBytes;
  }
  static inline const std::string kFrame =
      devproto::Encode(devproto::kAlarm, 0, 0, R"(<Alarm Type="14" Time="20261215120000"/>)");
  static inline const int kFrameBytes = static_cast<int>(kFrame.size());
  static constexpr int kBurstFrames = 2000;
  int alarms = 0;
  int bytes = 0;
};

// Runs the link on real time until done() or `ms` pass.
bool Drive(devctrl::DeviceLink& link, const std::function<bool()>& done, int ms) {
  const auto end = Clock::now() + milliseconds(ms);
  while (!done()) {
    const auto now = Clock::now();
    if (now >= end) return false;
    const auto next = link.Tick(now);
    if (link.Fd() < 0) {
      std::this_thread::sleep_for(milliseconds(10));
      continue;
    }
    const auto wait = std::clamp<long long>(std::chrono::duration_cast<milliseconds>(next - now).count(), 0, 20);
    pollfd p{link.Fd(), static_cast<short>(POLLIN | (link.WantsWrite() ? POLLOUT : 0)), 0};
    if (::poll(&p, 1, static_cast<int>(wait)) > 0)
      link.OnIo((p.revents & (POLLIN | POLLHUP | POLLERR)) != 0, (p.revents & POLLOUT) != 0);
  }
  return true;
}

// A device that drops the connection right after each login waits longer and
// longer, as one that cannot be reached; one whose connection stayed up is
// tried again after the first pause.
TEST(DeviceLinkRetry, ThePauseStartsAgainOnlyAfterAConnectionStayedUp) {
  constexpr int kMin = 60 * 1000;
  struct Case {
    int holdMs, stableAfterMs;
    std::vector<int> pauses;  // minutes, drop after drop
  };
  const Case cases[] = {
      {0, 60000, {1, 2, 4, 4}},  // dropped at once: the pause keeps growing
      {600, 300, {1, 1, 1}},     // stayed up long enough each time: the first pause again
  };
  for (const Case& c : cases) {
    FakeDevice device(FakeDevice::Mode::kDropAfterLogin, c.holdMs);
    ASSERT_GT(device.Port(), 0);
    devctrl::DevCtrlTimings t;
    t.retryFirstMs = kMin;
    t.retryMaxMs = 4 * kMin;
    t.stableAfterMs = c.stableAfterMs;
    StatusLog events;
    devctrl::DeviceLink link(1, "127.0.34.1", device.Port(), t, events);
    link.SetCredentials("admin", "pw");
    Clock::time_point at = Clock::now();
    for (std::size_t i = 0; i < c.pauses.size(); ++i) {
      const std::size_t before = events.Count();
      link.Tick(at);  // connects
      // On line, then off line when the device drops it.
      ASSERT_TRUE(Drive(link, [&] { return events.Count() >= before + 2; }, 10000)) << "drop " << i + 1;
      EXPECT_EQ(device.Logins(), static_cast<int>(i + 1));
      const auto dropped = events.Last();
      EXPECT_EQ(dropped.code, kAuxStatusOffline3);
      const Clock::time_point next = link.Tick(Clock::now());
      const auto pause = std::chrono::duration_cast<milliseconds>(next - dropped.at);
      const milliseconds want(c.pauses[i] * kMin);
      EXPECT_LE(pause, want) << "hold " << c.holdMs << ", drop " << i + 1;
      EXPECT_GT(pause, want - milliseconds(20000)) << "hold " << c.holdMs << ", drop " << i + 1;
      at = next;
    }
  }
}

// Bytes of a frame that never completes are no sign of life: the device is
// reported off line as a silent one would be.
TEST(DeviceLinkSilence, AFrameThatNeverCompletesIsSilence) {
  FakeDevice device(FakeDevice::Mode::kTrickle);
  ASSERT_GT(device.Port(), 0);
  devctrl::DevCtrlTimings t;
  t.keepAliveMs = 300;
  t.deadAfterMs = 1200;
  StatusLog events;
  devctrl::DeviceLink link(1, "127.0.34.1", device.Port(), t, events);
  link.SetCredentials("admin", "pw");
  ASSERT_TRUE(Drive(link, [&] { return events.Count() >= 1; }, 10000));
  EXPECT_EQ(events.Last().code, kAuxStatusLoginOk);
  ASSERT_TRUE(Drive(link, [&] { return events.Count() >= 2; }, 15000)) << "a trickling device stays on line";
  EXPECT_EQ(events.Last().code, kAuxStatusOffline3);
  EXPECT_NE(events.Last().text.find("keep-alive"), std::string::npos) << events.Last().text;
}

// A greeting of the largest body a frame carries, nested about 22,000 levels
// deep, is refused before it is parsed: the connection closes at once, with
// the reason.
TEST(DeviceLinkBounds, ADeeplyNestedGreetingIsRefusedAtOnce) {
  FakeDevice device(FakeDevice::Mode::kNestedGreeting);
  ASSERT_GT(device.Port(), 0);
  StatusLog events;
  devctrl::DeviceLink link(1, "127.0.34.1", device.Port(), devctrl::DevCtrlTimings{}, events);
  link.SetCredentials("admin", "pw");
  ASSERT_TRUE(Drive(link, [&] { return device.ClosedAfterMs() >= 0; }, 60000));
  EXPECT_LT(device.ClosedAfterMs(), 5000);
  ASSERT_EQ(events.Count(), 1u);
  EXPECT_EQ(events.Last().code, kAuxStatusOffline2);
  EXPECT_NE(events.Last().text.find("nested deeper"), std::string::npos) << events.Last().text;
  EXPECT_FALSE(link.Online());
}

// Frames that keep coming faster than the link handles them do not hold the
// device-control thread: one reaction to the socket reads once and handles
// the frames of that read, the rest waits for the next turn (the other
// devices' turns come in between).
TEST(DeviceLinkBounds, OneReactionHandlesOneReadAndLeavesTheRestForTheNextTurn) {
  FakeDevice device(FakeDevice::Mode::kBurst);
  ASSERT_GT(device.Port(), 0);
  AlarmCount events;
  devctrl::DeviceLink link(1, "127.0.34.1", device.Port(), devctrl::DevCtrlTimings{}, events);
  link.SetCredentials("admin", "pw");
  ASSERT_TRUE(Drive(link, [&] { return link.Online(); }, 10000));
  // Room for the whole burst, and all of it waiting in the socket.
  const int room = 4 << 20;
  ::setsockopt(link.Fd(), SOL_SOCKET, SO_RCVBUF, &room, sizeof room);
  device.SendBurst(FakeDevice::Repeat(AlarmCount::kFrame, AlarmCount::kBurstFrames));
  auto queued = [&] {
    int n = 0;
    ::ioctl(link.Fd(), FIONREAD, &n);
    return n;
  };
  const auto end = Clock::now() + std::chrono::seconds(10);
  // What the link has not read yet, less at most one frame it holds in part.
  auto arrived = [&] {
    return device.BurstBytes() > 0 &&
           queued() + events.bytes + AlarmCount::kFrameBytes > device.BurstBytes();
  };
  while (!arrived() && Clock::now() < end) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  ASSERT_GT(device.BurstBytes(), 64 * 1024 + AlarmCount::kFrameBytes);
  ASSERT_TRUE(arrived()) << "the burst never arrived whole";

  const int before = events.alarms;
  link.OnIo(true, false);
  const int one = events.alarms - before;
  EXPECT_GT(one, 0);
  EXPECT_LT(before + one, AlarmCount::kBurstFrames) << "one reaction handled the whole burst";
  EXPECT_GT(queued(), 0);
  ASSERT_TRUE(Drive(link, [&] { return events.alarms == AlarmCount::kBurstFrames; }, 10000));
  EXPECT_TRUE(link.Online());
}

}  // namespace
