// The fakes of the stream puller, render and recorder record what the client
// calls and deliver injected events on the UI thread.
#include <gtest/gtest.h>

#include <QWidget>

#include <atomic>
#include <thread>

#include "support/WaitFor.h"
#include "fakes/FakeRecorder.h"
#include "fakes/FakeRender.h"
#include "fakes/FakeStreamPull.h"

using fakes::FakeStreamPull;

namespace {

using testsupport::WaitFor;

// The tests drive the fakes through the client interfaces and compare the call log, the counters
// and what the sinks noted. Puller and recorder events are raised on a worker thread and reach the
// sink only while WaitFor runs the event loop, so the sinks need no lock. Render and recorder come
// from hooks, with the factory object created first so that the hook has a fake to hand out. The
// factory's Last() then gives the test access to the fake behind the interface.
struct Sink : IStreamPullEvents {
  std::thread::id thread;
  std::vector<std::string> seen;
  void OnStatus(int id, int type, const std::string& text, const DEV_ALARM_INFO* alarm) override {
    thread = std::this_thread::get_id();
    // An empty text leaves two spaces before the alarm part, as in "status 2 7  alarm14"; with no
    // alarm the string ends after the text.
    seen.push_back("status " + std::to_string(id) + " " + std::to_string(type) + " " + text +
                   (alarm ? " alarm" + std::to_string(alarm->nType) : ""));
  }
  void MediaRecv(int id, int type, const media::MediaDescription& d, int) override {
    thread = std::this_thread::get_id();
    seen.push_back("media " + std::to_string(id) + " " + std::to_string(type) +
                   (media::HasCodecTag(d) ? " tagged" : " untagged") + " " + d.video.codec);
  }
};

}  // namespace

TEST(FakeStreamPull, RecordsCallsAndDeliversEventsOnTheUiThread) {
  FakeStreamPull pull;
  Sink a, b;
  pull.Advise(&a);
  pull.Advise(&b);
  int s1 = pull.AddStream("rtsp://127.0.0.1:554/h264-", "admin", "pw", 1);
  int s2 = pull.AddStreamByAddr("SN1", 554, "mpeg4cif", "admin", "pw", 0);
  EXPECT_EQ(1, s1);
  EXPECT_EQ(2, s2);
  EXPECT_EQ(0, pull.RegisterReader(s1, s1));

  // Events raised on another thread reach both sinks on the UI thread.
  media::MediaDescription d;
  media::Clear(d);
  media::SetText(d.codecTag, media::kCodecTag);
  d.videoPresent = 1;
  media::SetText(d.video.codec, "H264");
  DEV_ALARM_INFO alarm{};
  alarm.nType = kAlarmMotion;
  std::thread raiser([&] {
    pull.InjectMediaDescription(s1, d);
    pull.InjectStatus(s2, kStreamStatusAlarm, "", &alarm);
  });
  raiser.join();
  // Waits on b, the sink advised last; the checks on a below rely on a having received both events
  // by then.
  ASSERT_TRUE(WaitFor([&] { return b.seen.size() == 2; }));
  EXPECT_EQ(std::this_thread::get_id(), a.thread);
  EXPECT_EQ((std::vector<std::string>{"media 1 17 tagged H264", "status 2 7  alarm14"}), a.seen);
  EXPECT_EQ(a.seen, b.seen);

  // Frames come through the reader path only, and a deleted stream's queued
  // events are dropped.
  pull.QueueVideoFrame(s1, {{0, 0, 0, 1, 0x65}, {1, 0, 40.0}});
  unsigned char buf[64];
  unsigned char info[16];
  // len goes in as the buffer's capacity and comes back as the frame's size, here 5.
  int len = sizeof buf, infoLen = 16;
  ASSERT_EQ(0, pull.ReadVideoFrame(s1, s1, buf, &len, info, &infoLen));
  EXPECT_EQ(5, len);
  // The first read set len to 5, so the capacity has to be restored before the next one.
  len = sizeof buf;
  EXPECT_NE(0, pull.ReadVideoFrame(s1, s1, buf, &len, info, &infoLen));  // none waiting
  // Stays queued, as no event loop runs before DeleteStream. The later status for s1 is the
  // marker: had this one been delivered, it would be a's third entry instead.
  pull.InjectStatus(s2, kStreamStatusOffline);
  pull.Unadvise(&b);
  pull.DeleteStream(s2);
  pull.InjectStatus(s1, kStreamStatusOnline);
  ASSERT_TRUE(WaitFor([&] { return a.seen.size() == 3; }));
  EXPECT_EQ("status 1 5 ", a.seen.back());
  // b was unadvised after two events and must not see the third.
  EXPECT_EQ(2u, b.seen.size());

  // Registering a reader is logged, but reading, queueing frames and injecting events are not.
  EXPECT_EQ((std::vector<std::string>{
                "Advise()", "Advise()",
                "AddStream(\"rtsp://127.0.0.1:554/h264-\", \"admin\", \"pw\", 1)",
                "AddStreamByAddr(\"SN1\", 554, \"mpeg4cif\", \"admin\", \"pw\", 0)",
                "RegisterReader(1, 1)", "Unadvise()", "DeleteStream(2)"}),
            pull.log.Calls());
}

TEST(FakeRender, RecordsTheOpenOrderAndCountsFramesOfOpenDecoders) {
  fakes::FakeRenderFactory factory;
  QWidget pane;
  // Gives the pane a known size, so the geometry check shows that the render's widget fills it.
  pane.resize(352, 288);
  std::unique_ptr<IRender> render = RenderHook::TryCreate(&pane);
  ASSERT_EQ(factory.Last(), render.get());
  EXPECT_EQ(&pane, render->Widget()->parentWidget());
  EXPECT_EQ(pane.rect(), render->Widget()->geometry());

  int id = render->OpenRender("TEST");
  render->SetFullDisplay(1);
  render->SetMouseMode(id, kMouseModePointer);
  media::VideoParams v;
  media::Clear(v);
  render->SetupDecoder(media::kKindVideo, id, &v, sizeof v);
  unsigned char frame[10] = {};
  media::FrameInfo fi{};
  // Frames come from the poll thread.
  std::thread poll([&] {
    for (int i = 0; i < 3; ++i)
      render->InputData(media::kKindVideo, id, frame, sizeof frame,
                        reinterpret_cast<unsigned char*>(&fi), 16);
    // Only a video decoder was set up, so this frame is logged but not counted.
    render->InputData(media::kKindAudio, id, frame, 4, reinterpret_cast<unsigned char*>(&fi), 16);
  });
  poll.join();
  render->CloseDecoder(media::kKindVideo, id);
  render->CloseDecoder(media::kKindAudio, id);
  render->ReleaseRender(id);
  auto* fake = factory.Last();
  EXPECT_EQ(3, fake->VideoFrames());
  EXPECT_EQ(0, fake->AudioFrames());  // no audio decoder was set up
  auto calls = fake->log.Calls();
  // Four calls up to SetupDecoder, four InputData calls, two CloseDecoder calls and one
  // ReleaseRender make 11.
  ASSERT_EQ(11u, calls.size());
  EXPECT_EQ("OpenRender(\"TEST\")", calls[0]);
  EXPECT_EQ("SetupDecoder(1, " + std::to_string(id) + ", <536 bytes>)", calls[3]);
  EXPECT_EQ("ReleaseRender(" + std::to_string(id) + ")", calls.back());
  // Destroys the fake, so the pointer in fake must not be used after this; calls is a separate
  // list taken before.
  render.reset();
  EXPECT_EQ(0, fakes::FakeRender::LiveCount());
}

namespace {
// An opened file is stored as its number and a closed one as the negative, so one list shows both
// kinds. The thread is stored on opening only.
struct RecSink : IRecorderEvents {
  std::thread::id thread;
  std::vector<int> events;
  void OnFileOpened(int f, int) override { events.push_back(f); thread = std::this_thread::get_id(); }
  void OnFileClosed(int f, int) override { events.push_back(-f); }
  void OnWriteError(int, int) override {}
};
}  // namespace

TEST(FakeRecorder, KeepsSeveralFilesPerStreamAndDeliversEventsOnTheUiThread) {
  fakes::FakeRecorderFactory factory;
  std::unique_ptr<IRecorder> rec = RecorderHook::TryCreate();
  RecSink sink;
  rec->Advise(&sink);
  media::VideoParams v;
  media::Clear(v);
  rec->BeginStream(7);
  rec->SetPreRecord(7, "", 5, 0, 0);
  rec->SetVideoParam(7, &v, sizeof v);
  int scheduled = rec->StartRecordFile(7, "/rec/a/", 5, 3600, 600, kRecordKindMain);
  int manual = rec->StartRecordFile(7, "/video/a/", 0, 2592000, 1800, kRecordKindMain);
  // File numbers are positive and rising, which leaves 0 free to mean that a start failed, as used
  // further down.
  EXPECT_GT(scheduled, 0);
  EXPECT_GT(manual, scheduled);
  EXPECT_EQ(2, factory.Last()->OpenFilesOf(7));
  EXPECT_EQ(0, rec->StopRecordFile(scheduled));
  EXPECT_EQ(1, factory.Last()->OpenFilesOf(7));
  // The second stop must fail and is still logged, hence StopRecordFile(1) twice in the list
  // below.
  EXPECT_NE(0, rec->StopRecordFile(scheduled));  // already closed

  // Set only after the two real starts, because it makes StartRecordFile return 0.
  factory.Last()->log.SetAnswer("StartRecordFile", 0);
  EXPECT_EQ(0, rec->StartRecordFile(7, "/full/", 0, 60, 60, kRecordKindSub));

  // Kind 1 arrives as OnFileOpened. As the list ends up with manual alone, the earlier starts and
  // stops gave the sink no events of their own.
  std::thread([&] { factory.Last()->InjectEvent(1, manual, 7); }).join();
  ASSERT_TRUE(WaitFor([&] { return !sink.events.empty(); }));
  EXPECT_EQ(std::this_thread::get_id(), sink.thread);
  EXPECT_EQ(std::vector<int>{manual}, sink.events);

  auto calls = factory.Last()->log.Calls();
  EXPECT_EQ((std::vector<std::string>{
                "Advise(\"sink\")", "BeginStream(7)", "SetPreRecord(7, \"\", 5, 0, 0)",
                "SetVideoParam(7, <536 bytes>)",
                "StartRecordFile(7, \"/rec/a/\", 5, 3600, 600, 1)",
                "StartRecordFile(7, \"/video/a/\", 0, 2592000, 1800, 1)",
                "StopRecordFile(1)", "StopRecordFile(1)",
                "StartRecordFile(7, \"/full/\", 0, 60, 60, 2)"}),
            calls);
}
