// The device-control thread's longest stall while one logged-in device sends
// the worst bodies the parse bounds let through, against the same device
// sending ordinary frames (an alarm element), in the same run. The device is
// a small peer on 127.0.34.1 sending one frame every 2 ms; the link runs on
// this thread and each of its reactions to readiness is timed.
//   bench_hostile_frame [frames per kind, default 400]
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "components/blocks/XmlBounds.h"
#include "components/devctrl/DevCtrlLog.h"
#include "components/devctrl/DeviceLink.h"
#include "components/devctrl/IDeviceControl.h"

namespace {

using Clock = std::chrono::steady_clock;

struct Events : devctrl::LinkEvents {
  std::atomic<int> online{0}, offline{0}, alarms{0};
  void LinkStatus(int, int code, const std::string&) override {
    if (code == kAuxStatusLoginOk) ++online;
    else ++offline;
  }
  void LinkPtzAnswer(int, int, const std::string&) override {}
  void LinkAuxAnswer(int, int, const std::string&) override {}
  void LinkAlarm(int, const DEV_ALARM_INFO&, int) override { ++alarms; }
  void LinkMediaParam(int, const std::string&, int) override {}
  void LinkTalkAudio(int, std::string_view) override {}
  void LinkReplayMedia(int, std::string_view, const media::FrameInfo&) override {}
  void LinkReplayState(int, int, int) override {}
  void LinkReplayProgress(int, int) override {}
};

void Quiet(int, const char*) {}

// Bodies as large as a frame carries and as costly as the bounds allow:
// chains at the deepest level allowed up to the element bound, elements
// with the most attributes allowed, and an element followed by a handed-on
// document nested to the service bound.
std::vector<std::string> WorstBodies() {
  const auto& d = xmlbounds::kDeviceLimits;
  std::vector<std::string> out;
  {
    std::string chain;
    for (int i = 1; i < d.maxDepth; ++i) chain += "<a>";
    for (int i = 1; i < d.maxDepth; ++i) chain += "</a>";
    std::string b = "<Alarm Type=\"14\">";
    for (std::size_t n = 1; n + d.maxDepth - 1 <= d.maxElements && b.size() + chain.size() + 8 < devproto::kMaxBody;
         n += d.maxDepth - 1)
      b += chain;
    out.push_back(b + "</Alarm>");
  }
  {
    std::string one = "<a";
    for (std::size_t i = 0; i < d.maxAttributes; ++i) one += " a" + std::to_string(i) + "=\"\"";
    one += "/>";
    std::string b = "<Alarm Type=\"14\">";
    for (std::size_t n = 1; n < d.maxElements && b.size() + one.size() + 8 < devproto::kMaxBody; ++n) b += one;
    out.push_back(b + "</Alarm>");
  }
  {
    std::string b = "<Alarm Type=\"14\"/>";
    b.push_back('\0');
    std::string chain;
    for (int i = 1; i < xmlbounds::kServiceLimits.maxDepth; ++i) chain += "<a>";
    for (int i = 1; i < xmlbounds::kServiceLimits.maxDepth; ++i) chain += "</a>";
    while (b.size() + chain.size() < devproto::kMaxBody) b += chain;
    out.push_back(b);
  }
  for (const std::string& b : out) {
    devproto::Frame f;
    f.type = devproto::kAlarm;
    f.body = b;
    if (!devproto::OverBounds(f).empty()) std::fprintf(stderr, "bench: a worst body is over the bounds\n");
  }
  return out;
}

// A device that logs anyone in, then sends `bodies` in turn as alarm
// frames, `count` frames, one every 2 ms.
class Peer {
 public:
  Peer(std::vector<std::string> bodies, int count) : bodies_(std::move(bodies)), count_(count) {
    listen_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    ::inet_pton(AF_INET, "127.0.34.1", &a.sin_addr);
    socklen_t len = sizeof a;
    if (::bind(listen_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 && ::listen(listen_, 1) == 0 &&
        ::getsockname(listen_, reinterpret_cast<sockaddr*>(&a), &len) == 0)
      port_ = ntohs(a.sin_port);
    thread_ = std::thread([this] { Run(); });
  }
  ~Peer() {
    thread_.join();
    ::close(listen_);
  }
  int Port() const { return port_; }
  bool Done() const { return done_; }

 private:
  void Send(int fd, const std::string& s) {
    for (std::size_t at = 0; at < s.size();) {
      const ssize_t n = ::send(fd, s.data() + at, s.size() - at, MSG_NOSIGNAL);
      if (n <= 0) return;
      at += static_cast<std::size_t>(n);
    }
  }
  void Run() {
    pollfd p{listen_, POLLIN, 0};
    if (::poll(&p, 1, 10000) <= 0) {
      done_ = true;
      return;
    }
    const int fd = ::accept4(listen_, nullptr, nullptr, SOCK_CLOEXEC);
    Send(fd, devproto::Encode(devproto::kHello, 0, 0, "<Hello Nonce=\"00112233445566778899aabbccddeeff\"/>"));
    devproto::FrameReader reader;
    devproto::Frame f;
    char buf[4096];
    for (;;) {
      const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
      if (n <= 0) break;
      reader.Feed(buf, static_cast<std::size_t>(n));
      if (reader.Next(f) == devproto::FrameReader::Result::kFrame) break;
    }
    Send(fd, devproto::Encode(devproto::kLoginResult, 0, 0, "<LoginResult Result=\"0\"/>"));
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    for (int i = 0; i < count_; ++i) {
      Send(fd, devproto::Encode(devproto::kAlarm, 1, 0, bodies_[static_cast<std::size_t>(i) % bodies_.size()]));
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    ::close(fd);
    done_ = true;
  }

  std::vector<std::string> bodies_;
  int count_;
  int listen_ = -1;
  int port_ = 0;
  std::atomic<bool> done_{false};
  std::thread thread_;
};

// The longest reaction of the link to its socket while the peer sends, in ms.
// `taken`: the frames the link took as alarms (all of them: none was refused);
// `p99`: the 99th percentile of the reactions.
double LongestStall(const std::vector<std::string>& bodies, int count, int& taken, double& p99) {
  std::vector<double> times;
  Peer peer(bodies, count);
  Events events;
  devctrl::DevCtrlTimings t;
  devctrl::DeviceLink link(1, "127.0.34.1", peer.Port(), t, events);
  link.SetCredentials("admin", "pw");
  double longest = 0;
  const auto end = Clock::now() + std::chrono::seconds(60);
  // Until the link has read everything the peer sent and seen it close.
  while ((!peer.Done() || events.offline == 0) && Clock::now() < end) {
    link.Tick(Clock::now());
    if (link.Fd() < 0) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
      continue;
    }
    pollfd p{link.Fd(), static_cast<short>(POLLIN | (link.WantsWrite() ? POLLOUT : 0)), 0};
    if (::poll(&p, 1, 5) <= 0) continue;
    const auto t0 = Clock::now();
    link.OnIo((p.revents & (POLLIN | POLLHUP | POLLERR)) != 0, (p.revents & POLLOUT) != 0);
    if (events.online > 0 && events.offline == 0) {
      times.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
      longest = std::max(longest, times.back());
    }
  }
  taken = events.alarms;
  std::sort(times.begin(), times.end());
  p99 = times.empty() ? 0 : times[times.size() * 99 / 100];
  link.Shutdown();
  return longest;
}

}  // namespace

int main(int argc, char** argv) {
  const int count = argc > 1 ? std::max(10, std::atoi(argv[1])) : 400;
  devctrl::SetLogHook(&Quiet);
  int takenWorst = 0, takenOrdinary = 0;
  double p99Worst = 0, p99Ordinary = 0;
  const double ordinary =
      LongestStall({"<Alarm Type=\"14\" Time=\"20261215120000\"/>"}, count, takenOrdinary, p99Ordinary);
  const double worst = LongestStall(WorstBodies(), count, takenWorst, p99Worst);
  std::printf("frames per kind %d; taken as alarms: worst bodies %d, ordinary %d; 99th percentile %.3f ms "
              "against %.3f ms\n",
              count, takenWorst, takenOrdinary, p99Worst, p99Ordinary);
  std::printf("RESULT devctrl_longest_stall_worst_body ours=%.3f ref=%.3f unit=ms ratio=%.2f goal_ms=10\n", worst,
              ordinary, ordinary > 0 ? worst / ordinary : 0.0);
  return worst < 10.0 && takenWorst == count ? 0 : 1;
}
