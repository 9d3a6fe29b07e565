// The device control's events as the sink hands them on: every event and
// code to its message, window, wParam and lParam, or to its direct call.
#include <gtest/gtest.h>

#include <QApplication>
#include <QThread>

#include <cstdlib>
#include <cstring>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <future>
#include <thread>
#include <string>
#include <vector>

#include "app/ConfigRecords.h"
#include "app/Log.h"
#include "app/MsgPayloads.h"
#include "app/PageGlobals.h"
#include "components/render/AudioOut.h"
#include "fakes/FakeDeviceControl.h"
#include "live/AuxPTZEvents.h"
#include "live/NvrTalkDecoder.h"
#include "platform/WinMessages.h"
#include "support/WaitFor.h"

namespace {

// What a window got: message, wParam and the lParam as text.
struct Got {
  std::string window;
  UINT msg;
  WPARAM wParam;
  std::string lParam;
  // GoogleTest compares the vectors of Got with this, so the window, the text and the number and
  // order of the messages must all match exactly.
  bool operator==(const Got& o) const {
    return window == o.window && msg == o.msg && wParam == o.wParam && lParam == o.lParam;
  }
};

// GoogleTest finds this operator when an expectation fails and prints the messages in readable
// form instead of as raw bytes.
std::ostream& operator<<(std::ostream& os, const Got& g) {
  return os << "{" << g.window << " " << g.msg << " " << g.wParam << " '" << g.lParam << "'}";
}

// Asks the payload for each known type in turn and puts a word for the type in front of its value,
// so a message carrying the right number in the wrong type still fails. A payload of a type not
// listed gives "?", and no payload gives "none".
std::string Describe(platform::Payload& p) {
  if (const LPARAM* v = p.Get<LPARAM>()) return "int " + std::to_string(*v);
  if (const std::string* s = p.Get<std::string>()) return "text " + *s;
  if (const MaintAnswer* a = p.Get<MaintAnswer>())
    return "block " + std::to_string(a->AuxPtzId) + " " + std::to_string(a->packed) + " " + a->xml;
  if (const DevAlarmMsg* a = p.Get<DevAlarmMsg>())
    return "alarm " + std::to_string(a->auxPtzId) + " type " + std::to_string(a->alarm.nType);
  if (const PtzAnswerMsg* a = p.Get<PtzAnswerMsg>()) return "ptz " + std::to_string(a->auxPtzId) + " " + a->text;
  return p ? "?" : "none";
}

// Direct calls of the record search page.
struct Replay : IReplayEvents {
  // Refers to the fixture's list, so a test reads and clears the same list the callbacks write to.
  std::vector<std::string>& calls;
  explicit Replay(std::vector<std::string>& c) : calls(c) {}
  // The bytes carry a length and no terminator, so the text is built from both. The suffix tells
  // whether the call came on the application's thread, which is what the thread tests compare.
  void OnMediaDataRecv(int id, const unsigned char* data, int len, const media::FrameInfo&, int first) override {
    calls.push_back("data " + std::to_string(id) + " " + std::string(reinterpret_cast<const char*>(data), len) + " " +
                    std::to_string(first) + (QThread::currentThread() == qApp->thread() ? " ui" : " other"));
  }
  void OnMediaParamRecv(int id, const ReplayMediaDesc& d, int kind) override {
    calls.push_back("param " + std::to_string(id) + " " + d.video + "/" + d.audio + "/" + std::to_string(d.seconds) +
                    " " + std::to_string(kind) + (QThread::currentThread() == qApp->thread() ? " ui" : " other"));
  }
  // Leaves out the thread suffix that media and descriptions carry, so expected texts for state
  // and progress end with their numbers.
  void OnReplayStateChange(int id, int state, int value) override {
    calls.push_back("state " + std::to_string(id) + " " + std::to_string(state) + " " + std::to_string(value));
  }
  void OnNVRReplayProgress(int id, int seconds) override {
    calls.push_back("progress " + std::to_string(id) + " " + std::to_string(seconds));
  }
};

// Joins a fake device control to the real sink and gives the sink four recording windows and a
// recording search page. The targets, the PTZ window handle and the device list are global, so
// SetUp fills them and TearDown empties them for the next test.
class AuxEventsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The order matters: the targets below take these windows by index, 0 to 3.
    for (const char* name : {"main", "maint", "search", "ptz"})
      windows.push_back(std::make_unique<platform::MessageWindow>(
          [this, name](UINT msg, WPARAM w, platform::Payload& p) -> LRESULT {
            // The payload is turned into text during the call, so the record holds nothing that
            // belongs to the message.
            got.push_back({name, msg, w, Describe(p)});
            return 0;
          }));
    AuxEventTargets t;
    t.mainWnd = windows[0]->Hwnd();
    t.maintPage = windows[1]->Hwnd();
    t.searchRecPage = windows[2]->Hwnd();
    t.replay = &replay;
    CAuxPTZEvents::SetTargets(t);
    g_hPtzDlg = windows[3]->Hwnd();
    control.Advise(&sink);
    a = control.AddDevice("127.0.0.1", 1, "u", "p");
    b = control.AddDevice("127.0.0.2", 1, "u", "p");
    std::lock_guard<CCriticalSection> lock(g_csConfig);
    g_lstDevInfo.clear();
    // The records stand as b, a, a. The repeated a shows whether an alarm is sent once per record
    // or once per channel, and b at the front lets the alarm test remove it with a single
    // pop_front.
    for (int id : {b, a, a}) {
      DEV_INFO d{};
      d.AuxPtzId = id;
      g_lstDevInfo.push_back(d);
    }
  }
  void TearDown() override {
    // Detaches the sink before its targets are cleared. The windows and the sink are members and
    // are destroyed only after this method.
    control.Advise(nullptr);
    CAuxPTZEvents::SetTargets({});
    g_hPtzDlg = 0;
    std::lock_guard<CCriticalSection> lock(g_csConfig);
    g_lstDevInfo.clear();
  }
  // Runs the UI thread until the posted messages are in.
  std::vector<Got> Take() {
    // Several rounds, so that messages posted while earlier ones are handled can arrive as well.
    for (int i = 0; i < 5; ++i) QApplication::processEvents();
    // Hands the messages over and leaves the list empty, so each call returns just what came since
    // the last one.
    return std::exchange(got, {});
  }

  std::vector<Got> got;
  std::vector<std::string> calls;
  // Must stay declared after calls, because members are built in declaration order and this one
  // binds to that list.
  Replay replay{calls};
  std::vector<std::unique_ptr<platform::MessageWindow>> windows;
  CAuxPTZEvents sink;
  fakes::FakeDeviceControl control;
  int a = 0, b = 0;
};

// Runs a table of events through the sink, one at a time. An empty expected list means that the
// event must post nothing to the four windows.
TEST_F(AuxEventsTest, EveryEventReachesItsWindow) {
  const int ok = 0, failed = -1;
  struct Case {
    const char* what;
    std::function<void(fakes::FakeDeviceControl&, int)> inject;
    std::vector<Got> expected;
  };
  // Returns an injector that holds its own copies of code and text, so it can be stored in the
  // table and run later with the device id.
  auto status = [](int code, std::string text = "t") {
    return [code, text](fakes::FakeDeviceControl& c, int id) { c.InjectStatus(id, code, text); };
  };
  // The result is the first argument of the packing call and the code the second, so aux(1017, 3)
  // injects code 1017 with result 3.
  auto aux = [](int code, int result, std::string xml = "<x/>") {
    return [=](fakes::FakeDeviceControl& c, int id) { c.InjectAuxResponse(id, PackHigh8Low24(result, code), xml); };
  };
  const WPARAM A = static_cast<WPARAM>(a);
  // The block messages are expected to carry the packed number unchanged, so the expected text is
  // made with the same call as the injected value.
  const std::string packed1014 = std::to_string(PackHigh8Low24(failed, 1014));
  const std::string packed1012 = std::to_string(PackHigh8Low24(ok, 1012));
  const std::string packed1021 = std::to_string(PackHigh8Low24(ok, 1021));
  const std::string packed1021f = std::to_string(PackHigh8Low24(failed, 1021));
  const std::string packed3001 = std::to_string(PackHigh8Low24(ok, 3001));
  const std::string packed3001f = std::to_string(PackHigh8Low24(failed, 3001));
  // What wParam holds depends on the event. Status and search messages carry the device id, 1012
  // and 1014 their own code, and 1017 and 1018 the result, so 1017 with result 3 gives wParam 3.
  // For 1009, result 0 becomes 20001 and result 5 becomes 20002. Where two windows are listed, the
  // maintenance page must get its message first.
  const Case cases[] = {
      {"status 4 (login)", status(4), {{"main", WM_DEV_STATUS_RESPONSE, A, "int 4"}}},
      {"status 6 (talk started)", status(6), {{"main", WM_DEV_STATUS_RESPONSE, A, "int 6"}}},
      {"status 15", status(15), {{"maint", WM_TRANSFER_FAILED, A, "int 15"}}},
      {"status 16",
       status(16),
       {{"maint", WM_TRANSFER_FAILED, A, "int 16"}, {"search", WM_TRANSFER_FAILED, A, "int 16"}}},
      {"status 17",
       status(17),
       {{"maint", WM_TRANSFER_FAILED, A, "int 17"}, {"search", WM_TRANSFER_FAILED, A, "int 17"}}},
      {"status 26", status(26, "4"), {{"main", WM_NVR_CHANNEL_LIST, A, "text 4"}}},
      {"status 27", status(27, "1011"), {{"main", WM_NVR_CHANNEL_STATUS, A, "text 1011"}}},
      {"status 30", status(30, "<p/>"), {{"search", WM_TRANSFER_PROGRESS, A, "text <p/>"}}},
      {"PTZ answer",
       [](fakes::FakeDeviceControl& c, int id) { c.InjectPtzResponse(id, PackHigh8Low24(2, 5), "3^a^"); },
       {{"ptz", WM_PTZ_RESPONSE, 0, "ptz " + std::to_string(a) + " 3^a^"}}},
      // Searches name the device, and a failure reaches the page too.
      {"1021 found",
       aux(1021, ok, "<r/>"),
       {{"search", WM_SEARCH_REC_FILE_RESPONSE, A, "block " + std::to_string(a) + " " + packed1021 + " <r/>"}}},
      {"1021 failed (-1)",
       aux(1021, failed),
       {{"search", WM_SEARCH_REC_FILE_RESPONSE, A, "block " + std::to_string(a) + " " + packed1021f + " <x/>"}}},
      {"3001 found",
       aux(3001, ok, "<d/>"),
       {{"search", WM_QUERY_NVR_REC_FILE_RESPONSE, A, "block " + std::to_string(a) + " " + packed3001 + " <d/>"}}},
      {"3001 failed",
       aux(3001, failed),
       {{"search", WM_QUERY_NVR_REC_FILE_RESPONSE, A, "block " + std::to_string(a) + " " + packed3001f + " <x/>"}}},
      {"1012", aux(1012, ok), {{"maint", WM_MAINT_RESPONSE, 1012, "block " + std::to_string(a) + " " + packed1012 + " <x/>"}}},
      {"1014 failed still posts",
       aux(1014, failed),
       {{"maint", WM_MAINT_RESPONSE, 1014, "block " + std::to_string(a) + " " + packed1014 + " <x/>"}}},
      {"1002 done", aux(1002, ok), {{"maint", WM_MAINT_RESPONSE, 1002, "int " + std::to_string(a)}}},
      {"1002 failed only logs", aux(1002, failed), {}},
      {"1017", aux(1017, 3), {{"maint", WM_DISK_FORMAT_RESULT, 3, "int " + std::to_string(a)}}},
      {"1018", aux(1018, ok), {{"maint", WM_DISK_UNMOUNT_RESULT, 0, "int " + std::to_string(a)}}},
      {"1009 done", aux(1009, ok), {{"maint", WM_MAINT_RESPONSE, 20001, "int " + std::to_string(a)}}},
      {"1009 failed", aux(1009, 5), {{"maint", WM_MAINT_RESPONSE, 20002, "int " + std::to_string(a)}}},
      {"other code", aux(1005, ok), {}},
  };
  for (const Case& c : cases) {
    c.inject(control, a);
    // Emptying the list after each case keeps a stray message from being blamed on the next one.
    EXPECT_EQ(Take(), c.expected) << c.what;
  }
}

TEST_F(AuxEventsTest, AlarmsGoOncePerChannelAndOnlyForKnownOnes) {
  DEV_ALARM_INFO alarm{};
  alarm.nType = 14;
  control.InjectAlarm(a, alarm);   // two records carry a: one message
  EXPECT_EQ(Take(), (std::vector<Got>{{"main", WM_DEV_ALARM, static_cast<WPARAM>(a),
                                        "alarm " + std::to_string(a) + " type 14"}}));
  {
    // The inner scope gives up the lock before the next alarm is injected, so the sink never runs
    // with it held by the test.
    std::lock_guard<CCriticalSection> lock(g_csConfig);
    g_lstDevInfo.pop_front();   // no record carries b any more
  }
  control.InjectAlarm(b, alarm);
  EXPECT_TRUE(Take().empty());
}

TEST_F(AuxEventsTest, ReplayEventsReachTheSearchPageOnTheUiThread) {
  media::FrameInfo info{};
  // The page's last number for media follows this flag: 1 here, and 0 in the later test that sends
  // a default FrameInfo.
  info.keyFrame = 1;
  // Descriptions and media come on the control's own thread; the page gets
  // each description read, ahead of the media that follow it.
  std::thread t([&] {
    // An empty AudioParam leaves nothing between the slashes, giving "QUJD//600". Kind 4 reaches
    // the page as 4, while kind 2 below reaches it as 1.
    control.InjectMediaParam(a, "<ReplayParam VideoParam=\"QUJD\" AudioParam=\"\" VideoSeconds=\"600\"/>", 4);
    // Any other kind is a camera file.
    control.InjectMediaParam(a, "<ReplayParam VideoParam=\"REVG\" AudioParam=\"R0hJ\" VideoSeconds=\"31\"/>", 2);
    control.InjectMediaParam(a, "", 4);           // empty: refused
    control.InjectMediaParam(a, "not xml <", 4);  // unreadable: refused
    const std::vector<unsigned char> data = {'a', 'b'};
    control.InjectMediaData(a, data, info, kAuxMediaReplay);
    control.InjectMediaData(a, data, info, 9);   // unknown kind: ignored
  });
  // Joining first fixes the order: everything from the other thread is handed over before the
  // state and progress events are injected here.
  t.join();
  control.InjectReplayState(a, 7, 1);
  control.InjectReplayProgress(a, 42);
  // Called only to run the event loop; the window messages it returns are not looked at.
  Take();
  const std::string id = std::to_string(a);
  EXPECT_EQ(calls, (std::vector<std::string>{"param " + id + " QUJD//600 4 ui", "param " + id + " REVG/R0hJ/31 1 ui",
                                              "data " + id + " ab 1 ui", "state " + id + " 7 1",
                                              "progress " + id + " 42"}));
  // Without a record search page nothing is called.
  calls.clear();
  // Changes a copy and sets it as a whole, so the other targets stay as SetUp left them.
  AuxEventTargets t2 = CAuxPTZEvents::Targets();
  t2.replay = nullptr;
  CAuxPTZEvents::SetTargets(t2);
  control.InjectReplayState(a, 7, 1);
  control.InjectMediaParam(a, "<ReplayParam VideoParam=\"QUJD\"/>", 4);
  Take();
  EXPECT_TRUE(calls.empty());
}

// An output that plays nothing.
struct SilentOut : render::AudioOutput {
  // Reports success, so the talk tests need no sound device.
  bool Start(int, int, int) override { return true; }
  void Stop() override {}
  void Write(const std::uint8_t*, size_t) override {}
};

TEST_F(AuxEventsTest, TalkAudioGoesToTheDecoderOnTheControlsThread) {
  render::SetAudioOutputFactory([] { return std::make_unique<SilentOut>(); });
  NvrTalkDecoder decoder;
  AuxEventTargets t = CAuxPTZEvents::Targets();
  t.talk = &decoder;
  CAuxPTZEvents::SetTargets(t);
  std::thread([&] {
    // Here the answer element sits two levels down and gives only a sample rate; the later test
    // sends it as the root element. Both forms must be read.
    control.InjectMediaParam(a, "<M><MESSAGE_BODY><RA_START_RESPONSE Samplerate=\"16000\"/></MESSAGE_BODY></M>", 3);
  }).join();
  // The settings reach the decoder through the UI thread's event loop, so they can be checked only
  // after this call.
  Take();
  int type = 0, rate = 0, bits = 0, channels = 0;
  ASSERT_TRUE(decoder.Settings(type, rate, bits, channels));
  EXPECT_EQ(rate, 16000);
  // Packets from the control's thread while the UI thread replaces and then
  // removes the decoder: the guard keeps every packet off a dying decoder.
  std::atomic<bool> stop{false};
  std::thread feeder([&] {
    // The packet is 20 + 160 = 180 bytes long, and byte 10 holds the same 160.
    std::vector<unsigned char> packet(20 + 160, 0xFF);
    packet[10] = 160;
    packet[14] = 1;
    while (!stop) control.InjectMediaData(a, packet, media::FrameInfo{}, kAuxMediaTalk);
  });
  for (int i = 0; i < 20; ++i) decoder.OnNVRSpeakParam(a, TalkAudioFormat{});
  // The target is removed while packets still arrive, so the feeder also runs against a sink
  // without a decoder. Stopping the feeder first would leave that moment untested.
  t.talk = nullptr;
  CAuxPTZEvents::SetTargets(t);
  stop = true;
  // The feeder uses local variables of this test and must end before they go; destroying a thread
  // not yet joined ends the program.
  feeder.join();
  decoder.CloseNvrTalkDecoder(0);
  render::SetAudioOutputFactory(nullptr);
}

// The largest body a device frame carries, nested about 22,000 levels deep:
// the XML library would take many seconds over it.
std::string Nested() {
  // Stops at 21,845 tags of three bytes, 65,535 in all, since one more would pass 65,536. No tag
  // is closed.
  std::string nested;
  while (nested.size() + 3 <= 64 * 1024) nested += "<a>";
  return nested;
}

// A device's texts are read on the control's thread: while it reads them the
// window's thread is held here, and afterwards that thread gets only what
// they said, in order; a hostile text gets nowhere.
TEST_F(AuxEventsTest, DescriptionsAndTalkAnswersAreReadOffTheWindowsThread) {
  render::SetAudioOutputFactory([] { return std::make_unique<SilentOut>(); });
  NvrTalkDecoder decoder;
  AuxEventTargets t = CAuxPTZEvents::Targets();
  t.talk = &decoder;
  CAuxPTZEvents::SetTargets(t);
  const std::string hostile = Nested();
  // An array and not a pointer to a literal, because mkdtemp writes the final name into it.
  char logDir[] = "/tmp/qj_aux_log_XXXXXX";
  ASSERT_NE(::mkdtemp(logDir), nullptr);
  const std::string logPath = std::string(logDir) + "/clientlog.txt";
  // The log is the only trace a refused text leaves, so it goes to a file the test can count in.
  ASSERT_EQ(OpenLog(logPath.c_str()), 0);
  // The future lets the test wait with a time limit, which a plain thread's join cannot do.
  auto control_thread = std::async(std::launch::async, [&] {
    control.InjectMediaParam(a, hostile, kAuxMediaReplay);
    control.InjectMediaParam(a, hostile, 1);
    control.InjectMediaParam(a, hostile, kAuxMediaTalk);
    control.InjectMediaParam(a, "<RA_START_RESPONSE Result=\"0\" AudioCodec=\"G711U\" Samplerate=\"16000\"/>",
                             kAuxMediaTalk);
    control.InjectMediaParam(a, "<ReplayParam VideoParam=\"QUJD\" VideoSeconds=\"600\"/>", kAuxMediaReplay);
    control.InjectMediaData(a, {'a', 'b'}, media::FrameInfo{}, kAuxMediaReplay);
  });
  // Nothing the control's thread does waits for the window's thread, and the
  // hostile texts were refused there, before that thread ran at all.
  ASSERT_EQ(control_thread.wait_for(std::chrono::seconds(60)), std::future_status::ready);
  // Closed before it is read, so that the file is complete.
  CloseLog();
  std::string log;
  {
    std::ifstream in(logPath);
    log.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  std::filesystem::remove_all(logDir);
  auto count = [&log](const std::string& what) {
    int n = 0;
    for (auto at = log.find(what); at != std::string::npos; at = log.find(what, at + 1)) ++n;
    return n;
  };
  // Two refusals, because both the replay kind and kind 1 are read as replay descriptions; the
  // talk text is counted by its own message below.
  EXPECT_EQ(count("Replay media description refused"), 2) << log;
  EXPECT_EQ(count("talk parameters refused"), 1) << log;
  // The good description and media are already handed over but still queued, as no event has run
  // on this thread. The decoder below has no settings yet for the same reason.
  EXPECT_TRUE(calls.empty());
  int type = 0, rate = 0, bits = 0, channels = 0;
  EXPECT_FALSE(decoder.Settings(type, rate, bits, channels));
  Take();
  const std::string id = std::to_string(a);
  // The description comes ahead of its media, in the order sent. The missing AudioParam reads as
  // empty text, just like an empty one.
  EXPECT_EQ(calls, (std::vector<std::string>{"param " + id + " QUJD//600 4 ui", "data " + id + " ab 0 ui"}));
  ASSERT_TRUE(decoder.Settings(type, rate, bits, channels));
  EXPECT_EQ(rate, 16000);
  // The decoder is a local and is gone before TearDown clears the targets, so it has to be taken
  // out of them here.
  t.talk = nullptr;
  CAuxPTZEvents::SetTargets(t);
  decoder.CloseNvrTalkDecoder(0);
  render::SetAudioOutputFactory(nullptr);
}

}  // namespace
