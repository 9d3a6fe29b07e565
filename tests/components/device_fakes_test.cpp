// The fakes of the device control, LAN search and playback record what the
// client calls and deliver injected events on the UI thread (device-control
// media data and their descriptions on the control's own thread).
#include <gtest/gtest.h>

#include <QWidget>

#include <atomic>
#include <chrono>
#include <thread>

#include "support/WaitFor.h"
#include "components/lansearch/CSearchIPCDriver.h"
#include "fakes/FakeDeviceControl.h"
#include "fakes/FakeLanSearch.h"
#include "fakes/FakePlayBack.h"

namespace {

using testsupport::WaitFor;

// The tests hand a fake a recording sink, raise events from worker threads, then compare what the
// sink noted and what the fake's call log holds. The test body runs on the UI thread, so events
// posted there show up only while WaitFor runs the event loop. The string lists need no lock
// because they are filled and read on that one thread; what other threads touch is atomic or read
// after a join. The LAN search test has no sink and instead takes one record through a read, an
// edit and a write by the driver.
struct AuxSink : IDeviceControlEvents {
  // Taken when the sink is built, so the sink has to be created on the UI thread for offUi to mean
  // anything.
  std::thread::id uiThread = std::this_thread::get_id();
  std::atomic<bool> offUi{false};
  std::vector<std::string> seen;
  std::atomic<int> media{0};
  std::atomic<bool> inMedia{false};
  std::atomic<bool> releaseMedia{false};
  // param and paramThread are written on the control thread without a lock; the test reads them
  // only after joining that thread.
  std::string param;
  std::thread::id paramThread;

  void Note(const std::string& s) {
    if (std::this_thread::get_id() != uiThread) offUi = true;
    seen.push_back(s);
  }
  void StatusEvent(int id, int code, const std::string& text) override {
    Note("status " + std::to_string(id) + " " + std::to_string(code) + " " + text);
  }
  void PTZResponse(int id, int packed, const std::string&) override {
    // Only the high byte is noted: PackHigh8Low24(3, 0) on channel 1 gives "ptz 1 3".
    Note("ptz " + std::to_string(id) + " " + std::to_string(PackedHigh8(packed)));
  }
  void AUXResponse(int id, int packed, const std::string& xml) override {
    Note("aux " + std::to_string(id) + " " + std::to_string(PackedLow24(packed)) + " " +
         std::to_string(PackedHigh8(packed)) + " " + xml);
  }
  void AlarmEvent(int id, const DEV_ALARM_INFO& a, int) override {
    Note("alarm " + std::to_string(id) + " " + std::to_string(a.nType));
  }
  // Holds the calling thread until releaseMedia is set, so that a test can stop a replay while a
  // callback is under way; inMedia shows that the callback has been entered.
  void MediaDataRecv(int, const unsigned char* data, int len, const media::FrameInfo&,
                     int kind) override {
    inMedia = true;
    // The length is checked before the bytes are read as a header, so a shorter packet is not
    // counted, though it still blocks below.
    if (kind == kAuxMediaReplay && len >= static_cast<int>(sizeof(MediaPacketHeader))) {
      auto* h = reinterpret_cast<const MediaPacketHeader*>(data);
      if (h->kind == kReplayKindNvrVideo) ++media;
    }
    while (!releaseMedia) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    inMedia = false;
  }
  // Does not go through Note: the call comes on the control's thread, where Note would set offUi
  // and write to seen without a lock.
  void MediaParamRecv(int id, const std::string& xml, int kind) override {
    paramThread = std::this_thread::get_id();
    param = std::to_string(id) + " " + std::to_string(kind) + " " + xml;
  }
  void ReplayStateChange(int id, int state, int) override {
    Note("state " + std::to_string(id) + " " + std::to_string(state));
  }
  void ReplayProgress(int id, int seconds) override {
    Note("progress " + std::to_string(id) + " " + std::to_string(seconds));
  }
};

}  // namespace

TEST(FakeDeviceControl, RecordsCallsAndDeliversEventsOnTheUiThreadAndMediaParamsOnTheControls) {
  fakes::FakeDeviceControl aux;
  AuxSink sink;
  aux.Advise(&sink);
  // Ids count up from 1 in the order of adding, so cam is 1 and nvr is 2 in the expected strings
  // below.
  int cam = aux.AddDevice("127.0.0.1", 8091, "admin", "pw");
  int nvr = aux.AddDeviceEx("SN42", 8091, "admin", "pw");
  aux.SetSyncTime(cam, 1, 30, 3600);
  EXPECT_EQ(0, aux.SendMessage(cam, kSystemControlMessage, kMsgRecordSearch, 0, "<x/>"));
  // Sets what the next call returns; that call is logged all the same.
  aux.log.SetAnswer("StartNVRReplay", kAuxBusyDownloading);
  EXPECT_EQ(kAuxBusyDownloading, aux.StartNVRReplay(nvr, 1, "20240102030405"));

  std::thread::id controlThread;
  std::thread control([&] {
    controlThread = std::this_thread::get_id();
    aux.InjectStatus(cam, kAuxStatusNvrChannelList, "4");
    aux.InjectPtzResponse(cam, PackHigh8Low24(3, 0), "ok");
    aux.InjectAuxResponse(cam, PackHigh8Low24(-1, kMsgRecordSearch), "<r/>");
    DEV_ALARM_INFO a{};
    a.nType = kAlarmInput1;
    aux.InjectAlarm(cam, a);
    aux.InjectMediaParam(nvr, "<p/>", kAuxMediaReplay);
    aux.InjectReplayState(nvr, kReplayStateEnded);
    aux.InjectReplayProgress(nvr, 12);
  });
  control.join();
  // Seven events were injected, but the media description went to param, so six entries are due in
  // seen.
  ASSERT_TRUE(WaitFor([&] { return sink.seen.size() == 6; }));
  EXPECT_FALSE(sink.offUi);
  EXPECT_EQ((std::vector<std::string>{"status 1 26 4", "ptz 1 3", "aux 1 1021 -1 <r/>",
                                      "alarm 1 15", "state 2 7", "progress 2 12"}),
            sink.seen);
  EXPECT_EQ("2 4 <p/>", sink.param);
  EXPECT_EQ(controlThread, sink.paramThread);

  // Media data runs on the control's thread; stopping the replay waits for
  // the callback in flight and then no more arrives.
  std::vector<unsigned char> packet(sizeof(MediaPacketHeader) + 8, 0);
  // Byte 14 is where the sink finds h->kind; with another value there the media count would stay
  // 0.
  packet[14] = kReplayKindNvrVideo;
  std::thread receiver([&] { aux.InjectMediaData(nvr, packet, media::FrameInfo{}, kAuxMediaReplay); });
  // The stop must not start before the callback is entered, or it would have nothing to wait for.
  ASSERT_TRUE(WaitFor([&] { return sink.inMedia.load(); }));
  std::atomic<bool> stopped{false};
  std::thread stopper([&] {
    aux.ControlNVRReplay(nvr, 1, kReplayCommandStop, 0, nullptr);
    stopped = true;
  });
  // Gives the stopper time to return too early; a stop that waits cannot finish here, since
  // releaseMedia is still false.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_FALSE(stopped);  // still waiting for the callback
  // Has to come before both joins: the receiver sits in the callback until this is set, and the
  // stopper waits for the receiver.
  sink.releaseMedia = true;
  receiver.join();
  stopper.join();
  EXPECT_TRUE(stopped);
  EXPECT_EQ(1, sink.media);

  // Events of a removed channel are dropped.
  aux.InjectStatus(cam, kAuxStatusOffline2);
  // No event loop has run since the status for cam was raised, so that event is still queued when
  // its channel goes.
  aux.RemoveDevice(cam);
  // Serves as a marker: if the event for cam were delivered, it would be the seventh entry and the
  // check of the last one would fail.
  aux.InjectStatus(nvr, kAuxStatusLoginOk);
  ASSERT_TRUE(WaitFor([&] { return sink.seen.size() == 7; }));
  EXPECT_EQ("status 2 4 ", sink.seen.back());

  EXPECT_EQ((std::vector<std::string>{
                "Advise(\"sink\")", "AddDevice(\"127.0.0.1\", 8091, \"admin\", \"pw\")",
                "AddDeviceEx(\"SN42\", 8091, \"admin\", \"pw\")", "SetSyncTime(1, 1, 30, 3600)",
                "SendMessage(1, \"SYSTEM_CONTROL_MESSAGE\", 1021, 0, \"<x/>\")",
                "StartNVRReplay(2, 1, \"20240102030405\")", "ControlNVRReplay(2, 1, 7, 0, null)",
                "RemoveDevice(1)"}),
            aux.log.Calls());
}

TEST(FakeLanSearch, DriverReadsFoundRecordsAndWritesBackUnreadBytes) {
  SEARCH_IPC_INFO dev{};
  std::strcpy(dev.szSerial, "abc123");
  std::strcpy(dev.szIp, "127.0.0.9");
  dev.nVideoPort = 554;
  // The value has to come back in Written(0), which shows that the client changes the record it
  // read and does not build a new one.
  dev.szStatus[100] = 'x';  // a stretch the client does not read
  auto fake = std::make_unique<fakes::FakeLanSearch>();
  fake->SetDevices({dev});
  fake->SetFreeIp("127.0.0.50");
  // The driver takes over the fake, so this plain pointer is good only as long as driver lives.
  auto* search = fake.get();
  CSearchIPCDriver driver(std::move(fake));

  driver.StartSearch();
  ASSERT_EQ(1, driver.GetDevCount());
  SEARCH_IPC_INFO got{};
  ASSERT_EQ(0, driver.GetDevInfo(0, reinterpret_cast<unsigned char*>(&got), sizeof got));
  EXPECT_STREQ("127.0.0.9", got.szIp);
  EXPECT_NE(0, driver.GetDevInfo(1, reinterpret_cast<unsigned char*>(&got), sizeof got));
  EXPECT_NE(0, driver.GetDevInfo(0, reinterpret_cast<unsigned char*>(&got), 100));  // wrong size

  // The batch change writes from a worker thread.
  std::strcpy(got.szIp, driver.GetFreeIp().c_str());
  std::thread worker([&] {
    EXPECT_EQ(0, driver.SetNetParam(0, reinterpret_cast<unsigned char*>(&got), sizeof got));
  });
  worker.join();
  driver.StopSearch();
  SEARCH_IPC_INFO written = search->Written(0);
  EXPECT_STREQ("127.0.0.50", written.szIp);
  EXPECT_EQ('x', written.szStatus[100]);
  // Refused calls are logged too, with the size they were given; 4124 is the full record size.
  EXPECT_EQ((std::vector<std::string>{"StartSearch()", "GetDevCount()", "GetDevInfo(0, 4124)",
                                      "GetDevInfo(1, 4124)", "GetDevInfo(0, 100)", "GetFreeIp()",
                                      "SetNetParam(0, 4124)", "StopSearch()"}),
            search->log.Calls());
}

namespace {
// Only OnPlayerNotify stores the thread, so the thread check needs at least one notify event.
// Mouse positions are dropped.
struct PlaySink : IPlayBackEvents {
  std::thread::id thread;
  std::vector<std::string> seen;
  void OnPlayerMouse(int msg, int, int) override { seen.push_back("mouse " + std::to_string(msg)); }
  void OnPlayerNotify(int kind, const std::string& text) override {
    thread = std::this_thread::get_id();
    seen.push_back("notify " + std::to_string(kind) + " " + text);
  }
  void OnPlayerCommand(int c, int a) override {
    seen.push_back("command " + std::to_string(c) + " " + std::to_string(a));
  }
};
}  // namespace

TEST(FakePlayBack, RecordsTheFedStartAndDeliversControlBarEventsOnTheUiThread) {
  QWidget page;
  fakes::FakePlayBack player(&page);
  PlaySink sink;
  player.Advise(&sink);
  EXPECT_EQ(0, player.isPlaying());
  player.stop();
  player.setSetting(kPlaySettingContext, 0);
  // The log keeps the length of the text in place of the text: "QUJD" has 4 characters, hence
  // setMediaParams(4, 536, 0).
  player.setMediaParams("QUJD", 536, kPlayParamsVideo);
  player.setTime(kPlayTimeLength, 600);
  player.setTime(kPlayTimePosition, 0);
  player.play();
  player.markFedStart(1);
  EXPECT_EQ(1, player.isPlaying());
  EXPECT_EQ(0, player.state(kPlayStatePosition));
  // A null frame of length 0 still counts as one video frame.
  std::thread feeder([&] { player.inputVideo(nullptr, 0, nullptr, 16); });
  feeder.join();
  EXPECT_EQ(1, player.VideoFrames());

  std::thread([&] {
    player.InjectCommand(kPlayCmdSeek, 30);
    player.InjectNotify(kPlayNotifyPosition, "31");
    player.InjectMouse(kPlayMouseDoubleClick);
  }).join();
  ASSERT_TRUE(WaitFor([&] { return sink.seen.size() == 3; }));
  EXPECT_EQ(std::this_thread::get_id(), sink.thread);
  EXPECT_EQ((std::vector<std::string>{"command 9 30", "notify 23 31", "mouse 515"}), sink.seen);
  // Queries such as isPlaying and state, the fed frame and the injected events leave no entry in
  // this log.
  EXPECT_EQ((std::vector<std::string>{"Advise(\"sink\")", "stop()", "setSetting(8, 0)",
                                      "setMediaParams(4, 536, 0)", "setTime(0, 600)",
                                      "setTime(1, 0)", "play()", "markFedStart(1)"}),
            player.log.Calls());
}
