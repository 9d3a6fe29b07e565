// The device control against simulated devices on loopback.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <functional>
#include <tuple>
#include <cstdio>
#include <fstream>
#include <mutex>
#include <sstream>
#include <thread>

#include "SimControlServer.h"
#include "components/devctrl/DeviceControl.h"
#include "components/p2p/SerialLookup.h"
#include "components/talkaudio/TalkAudio.h"
#include "support/ToneTalkSource.h"
#include "support/WaitFor.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/channel_layout.h>
#include <libavutil/frame.h>
}

using testsupport::WaitFor;

namespace {

// Runs the device control against simulated devices on loopback, most of them inside the test
// process and two as the separate devsim program. The fixture starts the servers, builds one
// control with short time-outs and hands it a recorder as event sink. A call that returns 0 has
// only been accepted; its outcome comes later as a status, answer, alarm or media packet, so tests
// wait on the recorder or on the simulated device's own counters. Devices are started first, then
// added, and the control is taken down before the servers.
constexpr char kPassword[] = "s3cret-pw";

// One shape for four lists. The code is a plain status in statuses, a result packed with a message
// code in ptz and aux, and the media kind in params.
struct Status {
  int id, code;
  std::string text;
};

// Keeps the events in the order they arrive. Statuses, answers and alarms have no lock, since they
// are delivered on the thread that runs the test; media and talk parameters come from the
// control's thread and need mu.
class Recorder : public IDeviceControlEvents {
 public:
  void StatusEvent(int id, int code, const std::string& text) override { statuses.push_back({id, code, text}); }
  void PTZResponse(int id, int packed, const std::string& text) override { ptz.push_back({id, packed, text}); }
  void AUXResponse(int id, int packed, const std::string& xml) override { aux.push_back({id, packed, xml}); }
  void AlarmEvent(int id, const DEV_ALARM_INFO& a, int) override { alarms.push_back({id, a}); }
  void MediaDataRecv(int id, const unsigned char* data, int len, const media::FrameInfo&, int kind) override {
    std::lock_guard lk(mu);
    // Other kinds of media are dropped, so a test that reads the bytes sees talk packets alone.
    if (kind == kAuxMediaTalk) media[id].append(reinterpret_cast<const char*>(data), static_cast<std::size_t>(len));
  }
  // On the control's thread, as media.
  void MediaParamRecv(int id, const std::string& xml, int kind) override {
    std::lock_guard lk(mu);
    params.push_back({id, kind, xml});
    // Once true it stays true, so one delivery on the wrong thread is not hidden by later correct
    // ones.
    paramOnUi = paramOnUi || std::this_thread::get_id() == uiThread;
  }
  void ReplayStateChange(int, int, int) override {}
  void ReplayProgress(int, int) override {}

  // Counts from the start of the test, not from the last look, so the second login of a device is
  // awaited as a count of 2.
  int Count(int id, int code) const {
    int n = 0;
    for (const auto& s : statuses) n += s.id == id && s.code == code;
    return n;
  }
  std::vector<int> Codes(int id) const {
    std::vector<int> v;
    for (const auto& s : statuses)
      if (s.id == id) v.push_back(s.code);
    return v;
  }
  // The pointer leads into the vector and holds only until the next status is added; use it before
  // waiting again.
  const Status* Last(int id, int code) const {
    for (auto it = statuses.rbegin(); it != statuses.rend(); ++it)
      if (it->id == id && it->code == code) return &*it;
    return nullptr;
  }
  // Gives the first answer with this code, whatever its result. A test that sends the same code
  // twice has to clear aux in between or it reads the old answer.
  const Status* Aux(int id, int code) const {
    for (const auto& a : aux)
      if (a.id == id && PackedLow24(a.code) == code) return &a;
    return nullptr;
  }
  // Returns a copy made under the lock, as packets may still be arriving; an id without audio
  // gives an empty string.
  std::string Media(int id) {
    std::lock_guard lk(mu);
    return media[id];
  }
  std::vector<Status> Params() {
    std::lock_guard lk(mu);
    return params;
  }

  std::vector<Status> statuses, ptz, aux;
  std::vector<Status> params;  // under mu
  // Taken when the recorder is built, which happens on the test's thread.
  const std::thread::id uiThread = std::this_thread::get_id();
  bool paramOnUi = false;  // under mu: a talk answer reached the sink on the UI thread
  std::vector<std::pair<int, DEV_ALARM_INFO>> alarms;
  std::mutex mu;
  std::map<int, std::string> media;  // talk packets as received, headers included
};

// Talk audio: a tone, or a known pattern of 160 bytes per call while running.
using ToneSource = testsupport::ToneTalkSource;

// The bytes run from 20 to 219 and start over, so after 200 bytes the pattern repeats. With blocks
// of 160 bytes the block boundaries meet the pattern's start again after 800 bytes, that is five
// blocks. A second source started afresh gives the same bytes and serves as the reference.
class PatternSource : public devctrl::ITalkSource {
 public:
  void Start() override { running_ = true; }
  void Stop() override { running_ = false; }
  std::string Take() override {
    if (!running_) return {};
    std::string s(160, '\0');
    for (char& c : s) c = static_cast<char>(next_++ % 200 + 20);
    return s;
  }

 private:
  std::atomic<bool> running_{false};
  // Neither Start nor Stop sets this back, so a source that is started again goes on where it
  // stopped.
  unsigned next_ = 0;
};

// The payloads of a run of talk packets.
std::string Payloads(const std::string& packets) {
  std::string out;
  // Each packet is a 20-byte header and its payload, with the payload's length as 16 bits at
  // offset 10. A packet with 160 bytes of audio takes 180, so the next header is at 180, then 360.
  // A rest shorter than a header ends the loop.
  for (std::size_t p = 0; p + 20 <= packets.size();) {
    std::uint16_t n;
    // Copied rather than read through a cast pointer, as the offset need not be aligned for a
    // 16-bit value.
    std::memcpy(&n, packets.data() + p + 10, 2);
    out.append(packets, p + 20, n);
    p += 20 + n;
  }
  return out;
}

// The restart takes one second so that tests waiting for a device to come back stay short. The
// settings are finished last, once type, channels and ports are in place.
DevSimSettings Sim(const std::string& type = "camera", int channels = 0) {
  DevSimSettings s;
  s.type = type;
  s.channels = channels;
  s.bind = "127.0.0.1";
  s.ptzPort = 0;
  s.password = kPassword;
  s.rebootSeconds = 1;
  s.lifetimeSeconds = 120;
  std::string error;
  FinishDevSimSettings(s, error);
  return s;
}

// Each server carries exactly one device, so a device's index is its server's index and inside the
// server it is always device 0. Control and servers are separate members because tests drop
// connections on one side and watch the other.
class DevCtrlTest : public ::testing::Test {
 protected:
  // The sink is detached before the control goes, and the servers stop last. In the other order
  // the stopping servers would look like lost connections and be reported to the recorder.
  void TearDown() override {
    if (control) {
      control->Advise(nullptr);
      control.reset();
    }
    for (auto& s : servers) s->Stop();
  }

  // Starts one simulated device; returns its index.
  std::size_t StartDevice(DevSimSettings s) {
    // A camera has one channel whatever the settings say, a recorder as many as set, and other
    // types such as the decoder none. Cameras are numbered from 1, as the channel numbers in
    // commands are.
    const int n = s.type == "camera" ? 1 : (s.type == "nvr" || s.type == "dvs") ? s.channels : 0;
    std::vector<std::shared_ptr<SimCamera>> cams;
    for (int ch = 1; ch <= n; ++ch) cams.push_back(std::make_shared<SimCamera>(s.serial, ch));
    auto dev = std::make_shared<SimDevice>(s, cams);
    servers.push_back(std::make_unique<SimControlServer>(std::vector<std::shared_ptr<SimDevice>>{dev}));
    std::string error;
    EXPECT_TRUE(servers.back()->Start(error)) << error;
    return servers.size() - 1;
  }
  SimControlServer& Server(std::size_t i) { return *servers.at(i); }
  SimDevice& Dev(std::size_t i) { return *servers.at(i)->Device(0); }

  // Read when the control is made, so a test that wants another source sets this before its first
  // call of Online or MakeControl.
  std::function<std::unique_ptr<devctrl::ITalkSource>()> talkSource = [] {
    return std::make_unique<PatternSource>();
  };

  // The times are cut so that failures show within a test's waits: a silent login ends after 700
  // ms, a silent connection counts as dead after 1200 ms, and retries pause between 100 and 400
  // ms.
  void MakeControl() {
    devctrl::DevCtrlOptions o;
    o.timings.connectTimeoutMs = 1000;
    o.timings.loginTimeoutMs = 700;
    o.timings.requestTimeoutMs = 1500;
    o.timings.keepAliveMs = 300;
    o.timings.deadAfterMs = 1200;
    o.timings.retryFirstMs = 100;
    o.timings.retryMaxMs = 400;
    o.talkSource = talkSource;
    o.audio = talkaudio::CreateTalkAudio();
    control = std::make_unique<devctrl::DeviceControl>(o);
    control->Advise(&events);
  }

  // Adds device i and waits for its login.
  int Online(std::size_t i, const char* password = kPassword) {
    if (!control) MakeControl();
    int id = control->AddDevice("127.0.0.1", Server(i).Port(0), "admin", password);
    EXPECT_GT(id, 0);
    EXPECT_TRUE(WaitFor([&] { return events.Count(id, kAuxStatusLoginOk) > 0; })) << "device " << i;
    return id;
  }

  // The count is the total since the test began. Waiting for a return after one loss needs 2,
  // because the first login is already recorded.
  bool WaitStatus(int id, int code, int count = 1, int ms = 5000) {
    return WaitFor([&] { return events.Count(id, code) >= count; }, ms);
  }

  Recorder events;
  std::vector<std::unique_ptr<SimControlServer>> servers;
  std::unique_ptr<devctrl::DeviceControl> control;
};

TEST_F(DevCtrlTest, LogsInAndSharesOneLinkPerAddress) {
  auto d = StartDevice(Sim());
  int id = Online(d);
  // A second registration of the same address (a recorder's channel record)
  // is the same device: one login, one reference more.
  EXPECT_EQ(control->AddDevice("127.0.0.1", Server(d).Port(0), "admin", kPassword), id);
  // Two registrations hold the link, so this takes one away and the link stays; the version
  // request below proves it still works.
  EXPECT_EQ(control->RemoveDevice(id), 0);
  EXPECT_TRUE(control->SendMessage(id, kSystemControlMessage, kMsgVersion, 0, "") == 0);
  ASSERT_TRUE(WaitFor([&] { return events.Aux(id, kMsgVersion) != nullptr; }));
  EXPECT_EQ(Dev(d).Stats().logins, 1);
  // The last removal ends it: no further events name the id.
  EXPECT_EQ(control->RemoveDevice(id), 0);
  // The references are used up, so the id is unknown from here on, and a command under it is
  // refused too.
  EXPECT_EQ(control->RemoveDevice(id), -1);
  EXPECT_EQ(control->SendPtzCommand(id, "<xml><cmd>stop</cmd></xml>"), -1);
  const auto before = events.statuses.size();
  Server(d).DropConnections(0);
  // A condition that never holds turns WaitFor into a pause that still lets events in, so a late
  // status for the removed id would be recorded and change the count.
  WaitFor([] { return false; }, 300);
  EXPECT_EQ(events.statuses.size(), before);
}

// Every misbehaviour ends in a clear off-line status, never a hang.
TEST_F(DevCtrlTest, MisbehavingDevicesGetAClearStatus) {
  // The list holds only the beginning of what is reported; retries may add more after it.
  struct Case {
    const char* misbehave;
    int dropAfter;
    bool wrongPassword;
    std::vector<int> first;  // the first statuses, in order
  };
  // The cases differ in where the connection breaks. Refused passwords and silence end before a
  // login, so off line is the first status; garbage and oversize come after it, so a login is
  // reported first. The last case also shows the return after a drop.
  const Case cases[] = {
      {"none", 0, true, {kAuxStatusOffline5}},
      {"wrong-password", 0, false, {kAuxStatusOffline5}},
      {"silent", 0, false, {kAuxStatusOffline2}},
      {"garbage", 0, false, {kAuxStatusLoginOk, kAuxStatusOffline3}},
      {"oversize", 0, false, {kAuxStatusLoginOk, kAuxStatusOffline3}},
      {"none", 1, false, {kAuxStatusLoginOk, kAuxStatusOffline3, kAuxStatusLoginOk}},
  };
  // One control takes all the cases at once, so they run side by side and a hang in one would show
  // in the others.
  MakeControl();
  std::vector<int> ids;
  for (const Case& c : cases) {
    DevSimSettings s = Sim();
    s.misbehave = c.misbehave;
    s.dropAfter = c.dropAfter;
    auto d = StartDevice(s);
    ids.push_back(control->AddDevice("127.0.0.1", Server(d).Port(0), "admin", c.wrongPassword ? "wrong" : kPassword));
  }
  // Nothing listens here: refused at once.
  const int closed = control->AddDevice("127.0.0.1", 1, "admin", kPassword);
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const auto& want = cases[i].first;
    EXPECT_TRUE(WaitFor([&] { return events.Codes(ids[i]).size() >= want.size(); }, 6000)) << i;
    auto got = events.Codes(ids[i]);
    // Cut to the expected length, since a device that keeps dropping adds statuses while the test
    // looks. A list that is too short stays short and fails the comparison.
    got.resize(std::min(got.size(), want.size()));
    EXPECT_EQ(got, want) << "case " << i << " " << cases[i].misbehave;
  }
  EXPECT_TRUE(WaitStatus(closed, kAuxStatusOffline2));
  // A device that stays off line is reported once, not at every retry.
  WaitFor([] { return false; }, 600);
  // The pause before this is 600 ms, longer than the longest retry pause of 400 ms, so further
  // attempts have failed by now without a second report.
  EXPECT_EQ(events.Count(ids[0], kAuxStatusOffline5), 1);
  EXPECT_EQ(events.Count(closed, kAuxStatusOffline2), 1);
  // The reason is in the text; the password never is.
  for (const auto& s : events.statuses) EXPECT_EQ(s.text.find(kPassword), std::string::npos);
  EXPECT_EQ(control->RemoveDevice(ids[2]), 0);  // removing a silent device does not hang
}

// A device that stayed on line a while and drops is tried again after the
// first pause, however often it dropped before: a connection that stayed up
// starts the pause over.
TEST_F(DevCtrlTest, AConnectionThatStayedUpStartsThePauseOver) {
  // Builds its own options instead of using MakeControl, because the long upper limit and the
  // stable time are what is being tested.
  devctrl::DevCtrlOptions o;
  o.timings.connectTimeoutMs = 2000;
  o.timings.loginTimeoutMs = 2000;
  o.timings.retryFirstMs = 50;
  // The pause doubles from 50 ms, so the tenth would be 50 times 2 to the 9th, or 25,600 ms. That
  // is far beyond the 8 s the loop allows for a return.
  o.timings.retryMaxMs = 120000;  // ten drops without the new start would wait 25 s
  o.timings.stableAfterMs = 200;
  control = std::make_unique<devctrl::DeviceControl>(o);
  control->Advise(&events);
  auto d = StartDevice(Sim());
  const int id = Online(d);
  for (int drop = 1; drop <= 10; ++drop) {
    WaitFor([] { return false; }, 300);  // stays up longer than stableAfterMs
    Server(d).DropConnections(0);
    ASSERT_TRUE(WaitStatus(id, kAuxStatusLoginOk, drop + 1, 8000)) << "back on line after drop " << drop;
  }
  // The first login and one for each of the ten drops. More would mean connections were lost that
  // the test did not drop.
  EXPECT_EQ(Dev(d).Stats().logins, 11);
}

// A device greeting with the largest body a frame carries, nested about
// 22,000 levels deep, is refused before the body is parsed, again at every
// retry; the control's one thread goes on serving the other devices.
TEST_F(DevCtrlTest, ANestedGreetingIsRefusedAndTheOthersAreServed) {
  // The well-behaved device is on line first, so whatever disturbs it later comes from the other
  // one.
  auto good = StartDevice(Sim());
  const int goodId = Online(good);
  DevSimSettings s = Sim();
  s.misbehave = "nested";
  auto bad = StartDevice(s);
  const int badId = control->AddDevice("127.0.0.1", Server(bad).Port(0), "admin", kPassword);
  ASSERT_TRUE(WaitStatus(badId, kAuxStatusOffline2, 1, 10000));
  EXPECT_NE(events.Last(badId, kAuxStatusOffline2)->text.find("nested deeper"), std::string::npos)
      << events.Last(badId, kAuxStatusOffline2)->text;
  // Meanwhile the hostile device is tried again every 400 ms; every request
  // to the good one is answered well within its time-out.
  for (std::size_t i = 0; i < 8; ++i) {
    // Answers are not cleared here; one more entry than before the request is taken as its reply.
    const std::size_t before = events.aux.size();
    ASSERT_EQ(control->SendMessage(goodId, kSystemControlMessage, kMsgVersion, 0, ""), 0);
    ASSERT_TRUE(WaitFor([&] { return events.aux.size() > before; }, 5000)) << "request " << i;
    EXPECT_EQ(events.aux.back().id, goodId);
    EXPECT_EQ(PackedHigh8(events.aux.back().code), 0);
  }
  // A control held up by the nested greetings would miss keep-alives on the good link and report
  // it lost.
  EXPECT_EQ(events.Count(goodId, kAuxStatusOffline3), 0);
  EXPECT_EQ(events.Count(badId, kAuxStatusLoginOk), 0);
}

// A device that hangs with its connection open (stopped, or its cable
// pulled) answers no keep-alive: it is reported off line, and on line again
// once it answers.
TEST_F(DevCtrlTest, AHungDeviceGoesOffLineAndComesBack) {
  // The device runs as a process of its own because it has to be stopped by a signal, which would
  // stop the test too if the two shared a process.
  char dir[] = "/tmp/qj_devsim_hung_XXXXXX";
  ASSERT_NE(::mkdtemp(dir), nullptr);
  const std::string folder = dir, conf = folder + "/dev.conf";
  std::ofstream(conf) << "password = " << kPassword << "\n";
  // The path is put together before the fork, so that the child has nothing to do but set up its
  // output and start the program.
  const std::string bin = std::string(std::getenv("QJ_TEST_BINARY_DIR")) + "/bin/devsim";
  int fds[2];
  // Carries the program's output back. It is told to use port 0, so the port it really got is
  // known only from the line it prints.
  ASSERT_EQ(::pipe(fds), 0);
  const pid_t pid = ::fork();
  if (pid == 0) {
    // A group of its own: should this test die while the device is stopped,
    // the orphaned group gets SIGHUP and SIGCONT and the device ends.
    ::setpgid(0, 0);
    ::dup2(fds[1], 1);
    ::execl(bin.c_str(), "devsim", "--config", conf.c_str(), "--type", "camera", "--bind", "127.0.0.1", "--port", "0",
            "--ptzport", "0", "--lifetime", "60", "--video", "0", static_cast<char*>(nullptr));
    ::_exit(127);
  }
  ::close(fds[1]);
  FILE* out = ::fdopen(fds[0], "r");
  unsigned port = 0;
  char line[200];
  while (!port && std::fgets(line, sizeof line, out)) std::sscanf(line, "devsim control 127.0.0.1:%u", &port);
  // Should the program fail to start, the child exits and the pipe closes. Reading then ends with
  // the port still 0 and the test stops here instead of waiting for a device.
  ASSERT_GT(port, 0u);
  MakeControl();
  const int id = control->AddDevice("127.0.0.1", static_cast<int>(port), "admin", kPassword);
  EXPECT_TRUE(WaitStatus(id, kAuxStatusLoginOk));
  ::kill(pid, SIGSTOP);
  // A stopped process keeps its connection open and the system still accepts bytes for it, so no
  // send or read fails. Only the missing answers give it away, after the 1200 ms set in
  // MakeControl.
  EXPECT_TRUE(WaitStatus(id, kAuxStatusOffline3, 1, 10000)) << "the silence is noticed";
  ::kill(pid, SIGCONT);
  // A count of 2, as the login before the stop is the first.
  EXPECT_TRUE(WaitStatus(id, kAuxStatusLoginOk, 2, 10000)) << "back on line once it answers";
  ::kill(pid, SIGTERM);
  ::waitpid(pid, nullptr, 0);
  std::fclose(out);
  std::system(("rm -rf '" + folder + "'").c_str());
}

// A device added by its serial number is found through the cloud's look-up
// before each attempt: without a look-up, or while the cloud does not know it,
// it is off line with the reason and tried again; a look-up that waits holds
// up no other device; once found it logs in, and a lost connection asks again.
TEST_F(DevCtrlTest, ADeviceBySerialNumberIsLookedUpBeforeEachAttempt) {
  auto byIp = StartDevice(Sim());
  const int ipId = Online(byIp);
  auto d = StartDevice(Sim());
  std::mutex mu;
  std::string answer;  // guarded by mu; empty: unknown
  std::atomic<int> asked{0};
  std::atomic<bool> slow{false};
  // Starts with no look-up installed, whatever ran earlier, so that the first status gives the
  // missing cloud login as its reason.
  p2p::SetSerialLookup(nullptr);

  const int id = control->AddDeviceEx("SN-LOOKUP-1", static_cast<unsigned short>(Server(d).Port(0)), "admin",
                                      kPassword);
  ASSERT_TRUE(WaitStatus(id, kAuxStatusOffline2));
  EXPECT_NE(events.Last(id, kAuxStatusOffline2)->text.find("needs a cloud login"), std::string::npos)
      << events.Last(id, kAuxStatusOffline2)->text;

  // This must not run on the thread that serves the links, or a slow look-up would hold up the
  // other device. Its state is therefore atomic or under mu, and as it captures locals by
  // reference it is taken out again before the test ends.
  p2p::SetSerialLookup([&](const std::string& serial, std::string& address, std::string& reason) {
    // Counted before the wait below, so a look-up that hangs is already visible in the count.
    ++asked;
    while (slow) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    std::lock_guard lk(mu);
    if (serial != "SN-LOOKUP-1" || answer.empty()) {
      reason = "the cloud does not know the serial number";
      return false;
    }
    address = answer;
    return true;
  });
  // Unknown to the cloud: asked again at the device's retries, still off line.
  ASSERT_TRUE(WaitFor([&] { return asked >= 2; }));
  EXPECT_EQ(events.Count(id, kAuxStatusLoginOk), 0);

  // A look-up that hangs: the device by address is served meanwhile.
  slow = true;
  ASSERT_TRUE(WaitFor([&] { return asked >= 3; }));
  // Noted before the command is sent, so the wait looks for one more and not for an earlier
  // command.
  const int sent = Dev(byIp).Stats().ptzCommands;
  ASSERT_EQ(control->SendPtzCommand(ipId, "<xml><cmd>stop</cmd></xml>"), 0);
  EXPECT_TRUE(WaitFor([&] { return Dev(byIp).Stats().ptzCommands > sent; }, 2000));
  {
    std::lock_guard lk(mu);
    // The answer is set before the look-up is let go, so the one that is waiting already returns
    // the address.
    answer = "127.0.0.1";
  }
  slow = false;
  ASSERT_TRUE(WaitStatus(id, kAuxStatusLoginOk, 1, 8000));
  EXPECT_EQ(Dev(d).Stats().logins, 1);

  // The connection lost: the address is asked for again before the next login.
  const int before = asked;
  Server(d).DropConnections(0);
  ASSERT_TRUE(WaitStatus(id, kAuxStatusLoginOk, 2, 8000));
  // An address kept from the last login would be enough to reconnect here; the higher count shows
  // that it is asked for anew.
  EXPECT_GT(asked, before);

  // Removal while a look-up waits does not hang, and nothing names the id later.
  slow = true;
  Server(d).DropConnections(0);
  // The first drop accounts for one question more than before. Two more means the question after
  // the second drop is now waiting.
  ASSERT_TRUE(WaitFor([&] { return asked > before + 1; }));
  EXPECT_EQ(control->RemoveDevice(id), 0);
  // Lets the waiting look-up return before the control and then the hook are taken down.
  slow = false;
  control->Advise(nullptr);
  control.reset();
  p2p::SetSerialLookup(nullptr);
}

TEST_F(DevCtrlTest, PtzMovesTheViewAndKeepsPresets) {
  auto d = StartDevice(Sim());
  int id = Online(d);
  auto cam = Dev(d).Camera(1);
  // Line breaks and tabs between the tags are part of the check, as the device has to read
  // commands laid out like this.
  ASSERT_EQ(control->SendPtzCommand(id, "<xml>\n\t\t<cmd>right</cmd>\n\t\t<panspeed>10</panspeed>\n\t\t<tiltspeed>5</tiltspeed>\n</xml>"), 0);
  ASSERT_TRUE(WaitFor([&] { return cam->Position().pan > 5; }));
  ASSERT_EQ(control->SendPtzCommand(id, "<xml>  <cmd>stop</cmd>  </xml>"), 0);
  // The stop is carried out some time after the call returns. Two readings 50 ms apart that agree
  // show that the view has come to rest, and only then is the position worth storing.
  ASSERT_TRUE(WaitFor([&] {
    auto a = cam->Position();
    QThread::msleep(50);
    return cam->Position() == a;
  }));
  const SimPtzPosition stored = cam->Position();
  control->SendPtzCommand(id, "<xml><cmd>setpreset</cmd><preset>3</preset><flag>1</flag></xml>");
  control->SendPtzCommand(id, "<xml><cmd>setpreset</cmd><preset>2</preset><flag>1</flag><r><b>08:00</b><e>09:30</e></r></xml>");
  // Moves the view away from the stored position, so that calling the preset has something to
  // undo.
  control->SendPtzCommand(id, "<xml><cmd>zoomtele</cmd></xml>");
  ASSERT_TRUE(WaitFor([&] { return cam->Position().zoom > 1.5; }));
  control->SendPtzCommand(id, "<xml><cmd>callpreset</cmd><preset>3</preset></xml>");
  ASSERT_TRUE(WaitFor([&] { return cam->Position() == stored; }));

  control->SendPtzCommand(id, "<xml>\n<cmd>GetPresetList</cmd>\n</xml>");
  ASSERT_TRUE(WaitFor([&] { return !events.ptz.empty(); }));
  // Preset 3 was stored without times and preset 2 with 08:00 to 09:30, which stand after the # in
  // the reply.
  EXPECT_EQ(events.ptz[0].text, "2^3^2#08:00-09:30^");
  EXPECT_EQ(PackedHigh8(events.ptz[0].code), 0);
  EXPECT_EQ(events.ptz.size(), 1u) << "only the preset list is an answer the panel sees";
}

TEST_F(DevCtrlTest, RecorderChannelsAndTheirPtz) {
  auto d = StartDevice(Sim("nvr", 4));
  int id = Online(d);
  // The list is read below without a wait of its own, so it has to arrive before the status.
  ASSERT_TRUE(WaitStatus(id, kAuxStatusNvrChannelStatus));
  EXPECT_EQ(events.Last(id, kAuxStatusNvrChannelList)->text, "4");
  // One digit for each channel, in channel order: four channels give four digits, and the command
  // below with 10 sets two channels.
  EXPECT_EQ(events.Last(id, kAuxStatusNvrChannelStatus)->text, "1111");

  Server(d).SetChannels(0, 6);
  ASSERT_TRUE(WaitStatus(id, kAuxStatusNvrChannelList, 2));
  EXPECT_EQ(events.Last(id, kAuxStatusNvrChannelList)->text, "6");
  std::string error;
  ASSERT_TRUE(Server(d).Command("channels 2 10", error)) << error;
  // Each change sends both the list and the status, so after the login and two changes this is the
  // third status.
  ASSERT_TRUE(WaitStatus(id, kAuxStatusNvrChannelStatus, 3));
  EXPECT_EQ(events.Last(id, kAuxStatusNvrChannelList)->text, "2");
  EXPECT_EQ(events.Last(id, kAuxStatusNvrChannelStatus)->text, "10");

  // The pane's channel prefix picks the recorder's channel.
  control->SendPtzCommand(id, "<channelid>3</channelid>\n<xml><cmd>setpreset</cmd><preset>7</preset><flag>1</flag></xml>");
  // Looks at channel 3 for the preset and then at channel 1, where a command with its prefix
  // ignored would have ended up.
  ASSERT_TRUE(WaitFor([&] { return Dev(d).Camera(3)->Presets().count(7) == 1; }));
  EXPECT_TRUE(Dev(d).Camera(1)->Presets().empty());
  // A key frame for the sub stream.
  ASSERT_EQ(control->RequestIFrame(id, 1), 0);
  // The request names a stream but no channel, and is counted at the first channel's camera.
  ASSERT_TRUE(WaitFor([&] { return Dev(d).Camera(1)->KeyFrameRequests(1) == 1; }));
}

TEST_F(DevCtrlTest, EveryMessageCodeIsAnswered) {
  auto cam = StartDevice(Sim());
  auto dec = StartDevice(Sim("decoder"));
  int c = Online(cam);
  int k = Online(dec);
  struct Case {
    int id;
    int code;
    int flag;
    const char* body;
    int result;
    const char* inReply;
  };
  // The decoder cases show that both device type and flag count: a play list without the flag is
  // refused by the decoder, and a stop with the flag is refused by the camera.
  const Case cases[] = {
      {c, kMsgFactoryDefault, 0, "", 0, "Result=\"0\""},
      {c, kMsgSetTime, 0, "<REQUEST_PARAM  Time=\"20300101 12:00:00\"  TimeZone=\"1200\" />", 0, ""},
      {c, kMsgVersion, 0, "", 0, "FileSystemVersion=\"V2.4.0"},
      {c, kMsgStorage, 0, "", 0, "DevName=\"sd2\" Mounted=\"0\""},
      {c, kMsgFormat, 0, "<REQUEST_PARAM DevName = \"sd1\" />", 0, ""},
      {c, kMsgFormat, 0, "<REQUEST_PARAM DevName = \"sd2\" />", -1, ""},  // nothing inserted
      {c, kMsgUnmount, 0, "<REQUEST_PARAM DevName = \"usb\" />", 0, ""},
      {c, kMsgRecordSearch, 0, "<x/>", -1, "bad search"},
      {c, kMsgNvrDayMap, 0, "<x/>", -1, "no such channel"},
      {k, kMsgDecoderStart, kDecoderMessageFlag,
       "<PlayListConfig><SchemeEntry><PlayEntry Url=\"rtsp://127.0.0.1:9/mpeg4\"/></SchemeEntry></PlayListConfig>", 0,
       ""},
      {k, kMsgDecoderStart, kDecoderMessageFlag, "<PlayListConfig><SchemeEntry/></PlayListConfig>", -1,
       "no camera"},
      {k, kMsgDecoderStart, 0, "<PlayListConfig></PlayListConfig>", -1, ""},
      {k, kMsgDecoderStop, kDecoderMessageFlag, "", 0, ""},
      {c, kMsgDecoderStop, kDecoderMessageFlag, "", -1, ""},
  };
  for (const Case& x : cases) {
    // Several cases share a code, and Aux gives the first match, so without this a second format
    // request would be judged by the first one's answer.
    events.aux.clear();
    ASSERT_EQ(control->SendMessage(x.id, kSystemControlMessage, x.code, x.flag, x.body), 0);
    ASSERT_TRUE(WaitFor([&] { return events.Aux(x.id, x.code) != nullptr; })) << x.code;
    const Status* a = events.Aux(x.id, x.code);
    // The upper eight bits come back signed, so a refusal compares as -1.
    EXPECT_EQ(PackedHigh8(a->code), x.result) << x.code << " " << x.body;
    EXPECT_NE(a->text.find(x.inReply), std::string::npos) << x.code << ": " << a->text;
  }
  // 12:00 at UTC+8 is 04:00 UTC.
  EXPECT_NEAR(static_cast<double>(Dev(cam).ClockUtc()), 1893470400.0, 5.0);

  // Reboot: answered, then the device drops off and comes back by itself.
  ASSERT_EQ(control->SendMessage(c, kSystemControlMessage, kMsgReboot, 0, ""), 0);
  // Waits for the loss before the return; the login that follows is the second one for this id.
  ASSERT_TRUE(WaitStatus(c, kAuxStatusOffline3));
  EXPECT_EQ(PackedHigh8(events.Aux(c, kMsgReboot)->code), 0);
  ASSERT_TRUE(WaitStatus(c, kAuxStatusLoginOk, 2, 6000));
}

TEST_F(DevCtrlTest, AlarmsArriveWithTheirRecord) {
  auto d = StartDevice(Sim());
  int id = Online(d);
  Dev(d).SetClockUtc(1893470400);  // 2030-01-01 04:00:00 UTC
  // One alarm is raised by a direct call and the next by a text command, so both ways into the
  // simulator are covered and their order is kept.
  Server(d).RaiseAlarm(0, kAlarmInput2, 1);
  std::string error;
  ASSERT_TRUE(Server(d).Command("alarm 14", error));
  ASSERT_TRUE(WaitFor([&] { return events.alarms.size() == 2; }));
  const DEV_ALARM_INFO& a = events.alarms[0].second;
  EXPECT_EQ(events.alarms[0].first, id);
  EXPECT_EQ(a.nType, kAlarmInput2);
  EXPECT_EQ(events.alarms[1].second.nType, kAlarmMotion);
  std::time_t t = 1893470400;
  std::tm tm{};
  // The record carries local time and not UTC, so the expected fields are worked out in the zone
  // the test runs in.
  localtime_r(&t, &tm);
  EXPECT_EQ(a.nYear, tm.tm_year + 1900);
  EXPECT_EQ(a.nMonth, tm.tm_mon + 1);
  EXPECT_EQ(a.nDay, tm.tm_mday);
  EXPECT_EQ(a.nHour, tm.tm_hour);
  EXPECT_FALSE(Server(d).Command("alarm x", error));
}

TEST_F(DevCtrlTest, TimeSyncSetsAClockThatDrifted) {
  auto d = StartDevice(Sim());
  int id = Online(d);
  const long long now = std::time(nullptr);
  // One hour behind, far over the 10 seconds of difference allowed in the call below.
  Dev(d).SetClockUtc(now - 3600);
  ASSERT_EQ(control->SetSyncTime(id, 1, 10, 1), 0);
  ASSERT_TRUE(WaitFor([&] { return std::llabs(Dev(d).ClockUtc() - std::time(nullptr)) <= 2; }));
  // Within the allowed difference nothing is set.
  Dev(d).SetClockUtc(std::time(nullptr) - 5);
  WaitFor([] { return false; }, 1500);
  // Five seconds behind is within the 10 allowed, so after 1.5 s the clock must still be five
  // behind. Both clocks run on, so the difference is compared and not a fixed time.
  EXPECT_NEAR(static_cast<double>(Dev(d).ClockUtc()), static_cast<double>(std::time(nullptr) - 5), 1.0);
}

TEST_F(DevCtrlTest, TalkBothWays) {
  auto echo = StartDevice(Sim("nvr", 1));
  DevSimSettings toneSettings = Sim();
  // This device sends a tone of its own, while the recorder keeps the default and sends back what
  // it hears.
  toneSettings.talk = "tone";
  auto tone = StartDevice(toneSettings);
  int e = Online(echo);
  int t = Online(tone);
  ASSERT_EQ(control->RequestSpeak(e, 1), 0);
  ASSERT_TRUE(WaitStatus(e, EVENT_STARTAUDIOOK));
  const std::vector<Status> params = events.Params();
  ASSERT_FALSE(params.empty());
  EXPECT_EQ(params[0].code, kAuxMediaTalk);
  EXPECT_NE(params[0].text.find("AudioCodec=\"G711U\""), std::string::npos);
  {
    // The flag is read directly and not through a method of the recorder, so the lock has to be
    // taken here.
    std::lock_guard lk(events.mu);
    EXPECT_FALSE(events.paramOnUi) << "the talk answer is read off the window's thread";
  }
  // What the microphone gave reaches the device and comes back unchanged.
  ASSERT_TRUE(WaitFor([&] { return Payloads(events.Media(e)).size() >= 800; }));
  // A fresh source begins at the same first byte as the one in the control. Five blocks of 160
  // give the 800 bytes compared with both the echo and what the device stored.
  PatternSource ref;
  ref.Start();
  std::string sent;
  for (int i = 0; i < 5; ++i) sent += ref.Take();
  EXPECT_EQ(Payloads(events.Media(e)).substr(0, 800), sent);
  EXPECT_EQ(Dev(echo).Stats().audioHead.substr(0, 800), sent);
  EXPECT_EQ(control->RequestSpeak(e, 0), 0);
  // Taken right after the stop returns, so even a packet already on its way must no longer be
  // passed on.
  const auto stopped = events.Media(e).size();
  WaitFor([] { return false; }, 200);
  EXPECT_EQ(events.Media(e).size(), stopped) << "no audio after the talk stopped";

  ASSERT_EQ(control->RequestSpeak(t, 1), 0);
  ASSERT_TRUE(WaitFor([&] { return Payloads(events.Media(t)).size() >= 320; }));
  // The expected tone starts at phase 0, so the device's first 320 samples must be the start of
  // the tone, with nothing lost before them.
  std::size_t phase = 0;
  EXPECT_EQ(Payloads(events.Media(t)).substr(0, 320), SimToneMuLaw(320, phase));
  control->RequestSpeak(t, 0);
}

TEST_F(DevCtrlTest, BroadcastReachesThreeDevices) {
  std::vector<std::size_t> devs = {StartDevice(Sim()), StartDevice(Sim()), StartDevice(Sim("nvr", 2))};
  std::vector<int> ids;
  for (auto d : devs) ids.push_back(Online(d));
  ASSERT_EQ(control->StartBroadcast(0, 8000, 16, 1), 0);
  for (int id : ids) ASSERT_EQ(control->AddBroadcastDevice(id), 0);
  for (int id : ids) ASSERT_TRUE(WaitStatus(id, EVENT_STARTAUDIOOK));
  for (auto d : devs) ASSERT_TRUE(WaitFor([&] { return Dev(d).Stats().audioBytes >= 480; })) << d;
  // The microphone runs from the start of the broadcast, and what it gave
  // before the first device was added went to no one. From then on every
  // device hears the same blocks from the same first sample.
  PatternSource ref;
  ref.Start();
  std::string pattern;
  // The pattern repeats every five blocks, so 64 blocks hold every possible starting block many
  // times over.
  for (int i = 0; i < 64; ++i) pattern += ref.Take();
  const std::string head = Dev(devs[0]).Stats().audioHead.substr(0, 480);
  bool fromABlock = false;
  // Steps by whole blocks: a match at another offset would mean a device began in the middle of
  // one. The 480 bytes compared are three blocks, so their order is checked as well.
  for (std::size_t at = 0; at + head.size() <= pattern.size() && !fromABlock; at += 160)
    fromABlock = pattern.compare(at, head.size(), head) == 0;
  EXPECT_TRUE(fromABlock) << "the device did not hear whole blocks of the microphone in order";
  // All devices are held against the first one's head, so one that joined a block later than the
  // others fails here.
  for (auto d : devs) EXPECT_EQ(Dev(d).Stats().audioHead.substr(0, 480), head) << "device " << d;
  EXPECT_TRUE(events.Params().empty()) << "a broadcast has no talk-back";
  ASSERT_EQ(control->StopBroadcast(), 0);
  WaitFor([] { return false; }, 200);
  // Read after a pause, so that audio sent before the stop has arrived; from then on the number
  // must stand still.
  const auto after = Dev(devs[0]).Stats().audioBytes;
  WaitFor([] { return false; }, 200);
  EXPECT_EQ(Dev(devs[0]).Stats().audioBytes, after);
}

// ADTS frames as a device received them, decoded: one vector per channel.
std::vector<std::vector<float>> DecodeAac(const std::vector<std::string>& frames, int* rate) {
  const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_AAC);
  AVCodecContext* ctx = avcodec_alloc_context3(codec);
  AVPacket* pkt = av_packet_alloc();
  AVFrame* frame = av_frame_alloc();
  std::vector<std::vector<float>> out;
  // If the decoder does not open, the result is empty and the rate is left as the caller set it,
  // which fails the caller's checks.
  if (avcodec_open2(ctx, codec, nullptr) == 0) {
    for (const std::string& f : frames) {
      // The packet gets a buffer of its own with the padding the decoder needs, which a plain
      // string does not offer.
      if (av_new_packet(pkt, static_cast<int>(f.size())) < 0) break;
      std::memcpy(pkt->data, f.data(), f.size());
      if (avcodec_send_packet(ctx, pkt) < 0) ADD_FAILURE() << "undecodable frame";
      av_packet_unref(pkt);
      // A packet can give no picture of its own yet or several frames, so all that are ready are
      // fetched before the next is sent.
      while (avcodec_receive_frame(ctx, frame) == 0) {
        *rate = frame->sample_rate;
        const int chans = frame->ch_layout.nb_channels;
        out.resize(static_cast<std::size_t>(chans));
        // The decoder's samples are taken as one plane of floats for each channel. With another
        // format the channels stay empty, and the caller's length check fails.
        for (int c = 0; c < chans && frame->format == AV_SAMPLE_FMT_FLTP; ++c) {
          auto* p = reinterpret_cast<const float*>(frame->data[c]);
          out[static_cast<std::size_t>(c)].insert(out[static_cast<std::size_t>(c)].end(), p, p + frame->nb_samples);
        }
      }
    }
  }
  av_frame_free(&frame);
  av_packet_free(&pkt);
  avcodec_free_context(&ctx);
  return out;
}

// Power of one frequency in the samples (Goertzel), normalised per sample.
double PowerAt(const std::vector<float>& x, double hz, int rate) {
  // The recurrence needs only its last two values, so one pass over the samples gives the power at
  // a single frequency without a full transform.
  const double w = 2 * M_PI * hz / rate, k = 2 * std::cos(w);
  double s1 = 0, s2 = 0;
  for (float v : x) {
    const double s0 = v + k * s1 - s2;
    s2 = s1;
    s1 = s0;
  }
  // Dividing by the square of the length makes the result independent of it: a pure sine of
  // amplitude A gives about A squared over 4.
  return (s1 * s1 + s2 * s2 - k * s1 * s2) / (static_cast<double>(x.size()) * x.size());
}

// The control codes nothing itself: with no audio part handed in (and none
// installed as the default), talk and broadcast send silence and an AAC
// broadcast is refused, while G.711 still runs.
TEST(DevCtrlAudioPart, WithoutOneAacIsRefusedAndG711Runs) {
  // A part installed by another test would make the refusal below meaningless, so this is settled
  // first.
  ASSERT_FALSE(devctrl::TalkAudioHook::Installed());
  devctrl::DeviceControl control{devctrl::DevCtrlOptions{}};
  EXPECT_EQ(control.StartBroadcast(1, 16000, 16, 2), -1);
  EXPECT_EQ(control.StartBroadcast(0, 8000, 16, 1), 0);
  EXPECT_EQ(control.StopBroadcast(), 0);
  // The hook is asked while the control is being built. It can be reset right after, and the
  // control keeps the part it was given.
  devctrl::TalkAudioHook::Install([] { return talkaudio::CreateTalkAudio(); });
  devctrl::DeviceControl withPart{devctrl::DevCtrlOptions{}};
  devctrl::TalkAudioHook::Reset();
  EXPECT_EQ(withPart.StartBroadcast(1, 16000, 16, 2), 0) << "the installed part codes AAC";
  EXPECT_EQ(withPart.StopBroadcast(), 0);
}

TEST_F(DevCtrlTest, AacBroadcastCarriesTheMicrophoneTone) {
  // Set before the first Online, which makes the control. A pure tone can be measured after lossy
  // coding, where a byte pattern could not be compared.
  talkSource = [] { return std::make_unique<ToneSource>(); };
  std::vector<std::size_t> devs = {StartDevice(Sim()), StartDevice(Sim()), StartDevice(Sim("nvr", 2))};
  std::vector<int> ids;
  for (auto d : devs) ids.push_back(Online(d));
  // Formats the encoder cannot take are refused before anything is sent.
  for (auto [rate, bits, chans] : {std::tuple{44100, 16, 2}, {16000, 8, 2}, {16000, 16, 3}, {16000, 16, 0}})
    EXPECT_EQ(control->StartBroadcast(1, rate, bits, chans), -1) << rate << " " << bits << " " << chans;
  ASSERT_EQ(control->StartBroadcast(1, 16000, 16, 2), 0);
  for (int id : ids) ASSERT_EQ(control->AddBroadcastDevice(id), 0);
  for (int id : ids) ASSERT_TRUE(WaitStatus(id, EVENT_STARTAUDIOOK));
  // An AAC frame holds 1024 samples per channel, so 24 frames make 24,576. That leaves room above
  // the 20,000 asked for below, even if the decoder holds some back.
  for (auto d : devs) ASSERT_TRUE(WaitFor([&] { return Dev(d).Stats().aacFrames.size() >= 24; })) << d;
  for (auto d : devs) {
    const SimDeviceStats st = Dev(d).Stats();
    EXPECT_EQ(st.talkCodec, "AAC");
    EXPECT_TRUE(st.audioHead.empty()) << "no G.711 in an AAC broadcast";
    int rate = 0;
    auto pcm = DecodeAac(st.aacFrames, &rate);
    EXPECT_EQ(rate, 16000);
    ASSERT_EQ(pcm.size(), 2u) << "stereo";
    for (auto& ch : pcm) {
      ASSERT_GT(ch.size(), 20000u);
      ch.erase(ch.begin(), ch.begin() + 4096);  // the encoder's start-up delay
      double energy = 0;
      for (float v : ch) energy += static_cast<double>(v) * v;
      const double rms = std::sqrt(energy / static_cast<double>(ch.size()));
      // The amplitude is in 16-bit units and the decoder gives floats up to 1, hence the division
      // by 32768. A sine's effective value is its amplitude over the square root of 2.
      const double expected = ToneSource::kAmplitude / 32768 / std::sqrt(2.0);
      EXPECT_NEAR(rms, expected, expected * 0.2) << "device " << d;
      // The energy sits at the tone, not elsewhere.
      const double tone = PowerAt(ch, ToneSource::kHz, rate);
      // With expected as A over the square root of 2, half its square is A squared over 4, just
      // what PowerAt gives for the pure tone. The factor 0.8 leaves room for coding losses.
      EXPECT_GT(tone, 0.8 * expected * expected / 2);
      // A frequency away from the tone must hold less than a thousandth of its power, which noise
      // of the right loudness would not pass.
      EXPECT_LT(PowerAt(ch, 2500, rate), tone / 1000);
    }
  }
  EXPECT_TRUE(events.Params().empty()) << "a broadcast has no talk-back";
  ASSERT_EQ(control->StopBroadcast(), 0);
  WaitFor([] { return false; }, 200);
  const auto after = Dev(devs[0]).Stats().audioBytes;
  WaitFor([] { return false; }, 200);
  EXPECT_EQ(Dev(devs[0]).Stats().audioBytes, after);
}

TEST_F(DevCtrlTest, UploadAndDownloadFiles) {
  auto d = StartDevice(Sim());
  int id = Online(d);
  char dir[] = "/tmp/qj_devctrl_XXXXXX";
  ASSERT_NE(::mkdtemp(dir), nullptr);
  const std::string folder = dir;
  // Grown past 100,000 bytes, more than the 64 KiB one frame can carry, so the transfer has to be
  // split and joined again.
  std::string config = "<DeviceConfig>";
  while (config.size() < 100000) config += "<Item Name=\"x\" Value=\"" + std::to_string(config.size()) + "\"/>";
  config += "</DeviceConfig>";
  std::ofstream(folder + "/up.xml") << config;

  // A local file that cannot be read is refused by the call itself, and no transfer begins.
  EXPECT_EQ(control->UploadFile(id, 0, (folder + "/missing.xml").c_str()), -1);
  ASSERT_EQ(control->UploadFile(id, 0, (folder + "/up.xml").c_str()), 0);
  ASSERT_TRUE(WaitFor([&] { return control->GetUploadProgress(id) == 100; }));
  // Compared inside EXPECT_TRUE so that a failure prints the size and not the whole document.
  EXPECT_TRUE(Dev(d).Stats().lastUpload == config) << Dev(d).Stats().lastUpload.size() << " bytes stored";

  ASSERT_EQ(control->DownloadFile(id, 0, "/mnt/nand/config.xml", (folder + "/cam1.xml").c_str()), 0);
  ASSERT_TRUE(WaitFor([&] { return control->GetDownloadProgress(id) == 100; }));
  std::ifstream in(folder + "/cam1.xml");
  std::stringstream got;
  got << in.rdbuf();
  EXPECT_TRUE(got.str() == config) << got.str().size() << " bytes downloaded";

  // A file the device does not have: failed, nothing left behind.
  ASSERT_EQ(control->DownloadFile(id, 0, "/etc/passwd", (folder + "/other.xml").c_str()), 0);
  ASSERT_TRUE(WaitStatus(id, kAuxStatusTransferFailed17));
  EXPECT_EQ(control->GetDownloadProgress(id), -1);
  struct stat st {};
  EXPECT_NE(::stat((folder + "/other.xml").c_str(), &st), 0);
  // Data is collected under this hidden name beside the target, so a failed download must remove
  // it as well.
  EXPECT_NE(::stat((folder + "/.other.xml.part").c_str(), &st), 0);
  // A target without a usable file name or folder is refused at once.
  EXPECT_EQ(control->DownloadFile(id, 0, "/mnt/nand/config.xml", (folder + "/..").c_str()), -1);
  EXPECT_EQ(control->DownloadFile(id, 0, "/mnt/nand/config.xml", (folder + "/no/such.xml").c_str()), -1);

  // Firmware: the device reports the upgrade and restarts with it.
  std::ofstream(folder + "/fw.bin") << std::string(200000, 'F');
  // The second argument 1 marks firmware, where 0 above was the configuration.
  ASSERT_EQ(control->UploadFile(id, 1, (folder + "/fw.bin").c_str()), 0);
  ASSERT_TRUE(WaitFor([&] { return events.Aux(id, kMsgUpgradeResult) != nullptr; }));
  EXPECT_EQ(PackedHigh8(events.Aux(id, kMsgUpgradeResult)->code), 0);
  EXPECT_EQ(control->GetUploadProgress(id), 100);
  ASSERT_TRUE(WaitStatus(id, kAuxStatusOffline3));
  // The restart with the new firmware is a second login, awaited longer because the device stays
  // away for a second.
  ASSERT_TRUE(WaitStatus(id, kAuxStatusLoginOk, 2, 6000));
  std::system(("rm -rf '" + folder + "'").c_str());
}

// The devsim program: commands appended to its control file while it runs.
TEST_F(DevCtrlTest, DevsimProgramTakesCommandsFromItsControlFile) {
  char dir[] = "/tmp/qj_devsim_ctl_XXXXXX";
  ASSERT_NE(::mkdtemp(dir), nullptr);
  const std::string folder = dir, conf = folder + "/dev.conf", ctl = folder + "/ctl.txt";
  std::ofstream(conf) << "password = " << kPassword << "\n";
  // The file exists before the program starts, with a comment line that must not be taken for a
  // command.
  std::ofstream(ctl) << "# commands\n";
  const std::string bin = std::string(std::getenv("QJ_TEST_BINARY_DIR")) + "/bin/devsim";
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(fds[1], 1);
    ::execl(bin.c_str(), "devsim", "--config", conf.c_str(), "--type", "nvr", "--channels", "2", "--bind",
            "127.0.0.1", "--port", "0", "--ptzport", "0", "--lifetime", "20", "--reboot-seconds", "1", "--control",
            ctl.c_str(), "--video", "0", static_cast<char*>(nullptr));
    ::_exit(127);
  }
  ::close(fds[1]);
  FILE* out = ::fdopen(fds[0], "r");
  unsigned port = 0;
  char line[200];
  while (!port && std::fgets(line, sizeof line, out)) std::sscanf(line, "devsim control 127.0.0.1:%u", &port);
  ASSERT_GT(port, 0u);
  MakeControl();
  const int id = control->AddDevice("127.0.0.1", static_cast<int>(port), "admin", kPassword);
  ASSERT_TRUE(WaitStatus(id, kAuxStatusLoginOk));
  // Appended in one go and carried out from top to bottom. The reboot comes last, so the alarm and
  // the channel change are sent before the connection drops.
  std::ofstream(ctl, std::ios::app) << "alarm 15 2\nchannels 3 101\nreboot\n";
  ASSERT_TRUE(WaitFor([&] { return !events.alarms.empty(); }));
  EXPECT_EQ(events.alarms[0].second.nType, kAlarmInput1);
  ASSERT_TRUE(WaitStatus(id, kAuxStatusOffline3));
  // Three channels with the second one off. The status was sent ahead of the reboot, so it is
  // recorded by the time the loss is seen.
  EXPECT_EQ(events.Last(id, kAuxStatusNvrChannelStatus)->text, "101");
  ASSERT_TRUE(WaitStatus(id, kAuxStatusLoginOk, 2));
  ::kill(pid, SIGTERM);
  ::waitpid(pid, nullptr, 0);
  std::fclose(out);
  std::system(("rm -rf '" + folder + "'").c_str());
}

TEST_F(DevCtrlTest, ReplayOfAnUnknownDeviceIsRefused) {
  // No device is added, so the id 1 used below is unknown and each call has to refuse at once.
  MakeControl();
  EXPECT_EQ(control->StartFileReplay(1, "/x"), -1);
  EXPECT_EQ(control->StartNVRReplay(1, 1, "20300101000000"), -1);
  EXPECT_EQ(control->StartNVRExport(1, 1, "a", "b", "/tmp/x.mp4"), -1);
  EXPECT_EQ(control->CheckReplayReady(1), 0u);
}

TEST(DevProto, FramesSplitAndRefuseOverLongOnes) {
  std::string stream = devproto::Encode(devproto::kPtz, 3, 7, "abc") + devproto::Encode(devproto::kPing, 0, 8, "");
  devproto::FrameReader r;
  devproto::Frame f;
  // The worst split a connection can deliver: the reader has to keep partial headers and bodies
  // between calls.
  for (char c : stream) r.Feed(&c, 1);  // byte by byte
  ASSERT_EQ(r.Next(f), devproto::FrameReader::Result::kFrame);
  EXPECT_EQ(f.type, devproto::kPtz);
  EXPECT_EQ(f.channel, 3);
  EXPECT_EQ(f.seq, 7u);
  EXPECT_EQ(f.body, "abc");
  ASSERT_EQ(r.Next(f), devproto::FrameReader::Result::kFrame);
  EXPECT_EQ(f.type, devproto::kPing);
  EXPECT_EQ(r.Next(f), devproto::FrameReader::Result::kNeedMore);

  std::string big = devproto::Encode(devproto::kAlarm, 0, 0, "");
  // Alters a byte of the length field in a valid frame. The reader must refuse on the header alone
  // and not wait for a body of that size.
  big[12] = 0x7F;  // a length far over the bound
  devproto::FrameReader r2;
  r2.Feed(big.data(), big.size());
  EXPECT_EQ(r2.Next(f), devproto::FrameReader::Result::kError);
  // The error stays with the reader, as after a bad length there is no telling where the next
  // frame begins.
  EXPECT_TRUE(r2.Failed());

  // The attribute holds characters that need escaping, and the text has a zero byte and something
  // that looks like markup. The length 10 is given because the string would otherwise end at the
  // zero.
  auto e = devproto::ParseElement(devproto::MakeElement({"M", {{"A", "x\"<&>"}}, std::string("raw\0<xml/>", 10)}));
  ASSERT_TRUE(e);
  EXPECT_EQ(e->Str("A"), "x\"<&>");
  EXPECT_EQ(e->text, std::string("raw\0<xml/>", 10));

  std::string ptz = "<channelid>12</channelid>\n<xml><cmd>up</cmd></xml>";
  // The prefix is cut from the string itself, line break included, so that what is left can go to
  // the camera as a plain command.
  EXPECT_EQ(devproto::TakeChannelPrefix(ptz), 12);
  EXPECT_EQ(ptz, "<xml><cmd>up</cmd></xml>");
  EXPECT_EQ(devproto::MuLawDecode(0x80), 32124);
  EXPECT_EQ(devproto::MuLawDecode(0x00), -32124);
  // The code is lossy, its steps growing with the value. 1000 plus the bias of 132 is 1132, in a
  // range with steps of 64, and it decodes to 988, which is 12 off and within the 40 allowed.
  EXPECT_NEAR(devproto::MuLawDecode(devproto::MuLawEncode(1000)), 1000, 40);
}

}  // namespace
