// A hostile device on loopback floods the device control while the window
// (this test's UI thread) runs none of its events: alarms and reports past
// the window's share are dropped with a bounded log; states are never
// dropped: the device is read no further until the window has caught up,
// and stays on line meanwhile.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "FakeDevice.h"
#include "components/devctrl/DevCtrlLog.h"
#include "components/devctrl/DeviceControl.h"
#include "support/WaitFor.h"

namespace {

using devtest::FakeDevice;
using testsupport::WaitFor;

std::mutex g_logMu;
std::vector<std::string> g_log;  // under g_logMu

void KeepLine(int, const char* text) {
  std::lock_guard<std::mutex> g(g_logMu);
  g_log.push_back(text);
}

std::vector<std::string> LogLines(const std::string& part) {
  std::lock_guard<std::mutex> g(g_logMu);
  std::vector<std::string> v;
  for (const auto& l : g_log)
    if (l.find(part) != std::string::npos) v.push_back(l);
  return v;
}

std::size_t LogSize() {
  std::lock_guard<std::mutex> g(g_logMu);
  return g_log.size();
}

// The sink; everything here runs on the test's thread.
class Sink : public IDeviceControlEvents {
 public:
  void StatusEvent(int, int code, const std::string& text) override { statuses.push_back({code, text}); }
  void PTZResponse(int, int, const std::string&) override {}
  void AUXResponse(int, int packed, const std::string&) override { reports.push_back(PackedLow24(packed)); }
  void AlarmEvent(int, const DEV_ALARM_INFO& a, int) override { alarms.push_back(a.nType); }
  void MediaDataRecv(int, const unsigned char*, int, const media::FrameInfo&, int) override {}
  void MediaParamRecv(int, const std::string&, int) override {}
  void ReplayStateChange(int, int, int) override {}
  void ReplayProgress(int, int) override {}

  int Count(int code) const {
    int n = 0;
    for (const auto& s : statuses) n += s.first == code;
    return n;
  }
  std::vector<std::pair<int, std::string>> statuses;
  std::vector<int> alarms, reports;
};

// Sleeps (the window runs nothing) until pred holds or ms pass.
bool Hold(const std::function<bool()>& pred, int ms) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (!pred()) {
    if (std::chrono::steady_clock::now() >= end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

std::string Alarm(int type) {
  return devproto::Encode(devproto::kAlarm, 1, 0,
                          R"(<Alarm Type=")" + std::to_string(type) + R"(" Time="20261215120000"/>)");
}

// A message the device sends on its own (sequence 0), as an upgrade result.
std::string Report(int code) {
  return devproto::Encode(devproto::kMessageReply, 0, 0,
                          R"(<MessageReply Result="0" Code=")" + std::to_string(code) + R"("/>)");
}

std::string Channels(int count) {
  return devproto::Encode(devproto::kChannels, 0, 0, R"(<Channels Count=")" + std::to_string(count) + R"("/>)");
}

class WindowShare : public ::testing::Test {
 protected:
  void SetUp() override {
    {
      std::lock_guard<std::mutex> g(g_logMu);
      g_log.clear();
    }
    devctrl::SetLogHook(&KeepLine);
    devctrl::DevCtrlOptions o;
    o.timings.keepAliveMs = 300;
    o.timings.deadAfterMs = 1200;
    o.timings.retryFirstMs = 100;
    control = std::make_unique<devctrl::DeviceControl>(o);
    control->Advise(&sink);
    ASSERT_GT(device.Port(), 0);
    id = control->AddDevice("127.0.34.1", device.Port(), "admin", "pw");
    ASSERT_TRUE(WaitFor([&] { return sink.Count(kAuxStatusLoginOk) == 1; }));
  }
  void TearDown() override {
    control->Advise(nullptr);
    control.reset();
    devctrl::SetLogHook(nullptr);
  }

  FakeDevice device{FakeDevice::Mode::kBurst};
  Sink sink;
  std::unique_ptr<devctrl::DeviceControl> control;
  int id = 0;
};

// 50,000 alarms, or 50,000 reports the device sends on its own, while the
// window runs nothing: the control reads them all (the device pings after
// its burst only once nothing is left to read), at most the window's share
// reaches the sink, the rest is counted in a few log lines, the device stays
// on line, and once the window has caught up the next one gets through.
TEST_F(WindowShare, AFloodOfAlarmsOrReportsIsCutToTheWindowsShare) {
  struct Case {
    const char* what;
    std::function<std::string(int)> frame;
    std::vector<int> Sink::*got;
  };
  const Case cases[] = {
      {"alarms", Alarm, &Sink::alarms},
      {"reports", Report, &Sink::reports},
  };
  constexpr int kFlood = 50000;
  int bursts = 0;
  std::size_t passedFloods = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<int>& got = sink.*c.got;
    const std::size_t logBefore = LogSize();
    device.SendBurst(FakeDevice::Repeat(c.frame(14), kFlood));
    ++bursts;
    ASSERT_TRUE(Hold([&] { return device.BurstsSent() == bursts && device.PingsAfterBurst() > 0; }, 60000));
    WaitFor([] { return false; }, 200);  // the window catches up
    EXPECT_GT(got.size(), 0u);
    EXPECT_LE(got.size(), static_cast<std::size_t>(devctrl::DeviceControl::kReportsWaiting));
    // One line as the dropping starts (again only after 10 s without a drop).
    EXPECT_GE(LogLines("faster than the window").size(), 1u);
    EXPECT_LE(LogLines("faster than the window").size(), static_cast<std::size_t>(&c - cases + 1));
    // Never a line per frame: the dropping's lines, and one per alarm passed.
    EXPECT_LT(LogSize() - logBefore, got.size() + 10);
    EXPECT_EQ(sink.Count(kAuxStatusLoginOk), 1);
    EXPECT_EQ(sink.Count(kAuxStatusOffline3), 0);

    const std::size_t passed = got.size();
    passedFloods += passed;
    device.SendBurst(c.frame(16));
    ++bursts;
    ASSERT_TRUE(WaitFor([&] { return got.size() == passed + 1; }));
    EXPECT_EQ(got.back(), 16);
    got.clear();
  }
  // The device's removal logs what was dropped: every frame of the floods
  // either reached the sink or is counted.
  ASSERT_EQ(control->RemoveDevice(id), 0);
  unsigned long long dropped = 0;
  for (const auto& l : LogLines("dropped.")) {
    unsigned long long n = 0;
    if (std::sscanf(l.c_str(), "Device %*d: %llu alarms and reports dropped.", &n) == 1) dropped += n;
  }
  EXPECT_EQ(dropped + passedFloods, std::size(cases) * kFlood);
}

// 20,000 channel lists while the window runs nothing for longer than the
// device's receive time-out: none is dropped and none coalesced (every one
// arrives, in order), no turn of the window finds more than its share
// waiting, and the device stays on line throughout and after.
TEST_F(WindowShare, AFloodOfStatesWaitsInTheSocketAndEveryOneArrivesInOrder) {
  constexpr int kFlood = 20000;
  std::string flood;
  for (int i = 0; i < kFlood; ++i) flood += Channels(i % 257);
  sink.statuses.clear();
  device.SendBurst(flood);
  // Twice the receive time-out without a turn of the window.
  std::this_thread::sleep_for(std::chrono::milliseconds(2400));
  std::size_t most = 0;
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (sink.statuses.size() < static_cast<std::size_t>(kFlood) && sink.Count(kAuxStatusOffline3) == 0 &&
         std::chrono::steady_clock::now() < end) {
    const std::size_t before = sink.statuses.size();
    QCoreApplication::sendPostedEvents();  // one turn: the events queued when it starts
    most = std::max(most, sink.statuses.size() - before);
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  EXPECT_GT(most, static_cast<std::size_t>(devctrl::DeviceControl::kStatesWaiting / 2));
  EXPECT_LE(most, static_cast<std::size_t>(devctrl::DeviceControl::kStatesWaiting));
  ASSERT_EQ(sink.statuses.size(), static_cast<std::size_t>(kFlood));
  for (int i = 0; i < kFlood; ++i) {
    ASSERT_EQ(sink.statuses[i].first, kAuxStatusNvrChannelList) << i;
    ASSERT_EQ(sink.statuses[i].second, std::to_string(i % 257)) << i;
  }
  // Past the flood it is kept alive as ever.
  WaitFor([] { return false; }, 1500);
  EXPECT_EQ(sink.Count(kAuxStatusOffline3), 0);
  EXPECT_TRUE(LogLines("off line").empty());
}

}  // namespace
