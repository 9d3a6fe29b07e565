// A device link that cannot reach its device: the pause before each new
// attempt doubles from the first pause and then stays at the upper bound.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <vector>

#include "components/devctrl/DeviceLink.h"

namespace {

using devctrl::Clock;
using std::chrono::milliseconds;

class NoEvents : public devctrl::LinkEvents {
 public:
  void LinkStatus(int, int, const std::string&) override {}
  void LinkPtzAnswer(int, int, const std::string&) override {}
  void LinkAuxAnswer(int, int, const std::string&) override {}
  void LinkAlarm(int, const DEV_ALARM_INFO&) override {}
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

}  // namespace
