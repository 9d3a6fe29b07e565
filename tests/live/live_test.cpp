// The stream object, the video pane and the platform stream player against
// the recording fakes of the puller, render, recorder, device control and
// node library.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QMouseEvent>
#include <QWidget>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "app/ConfigRecords.h"
#include "app/MsgPayloads.h"
#include "fakes/FakeDeviceControl.h"
#include "fakes/FakeRecorder.h"
#include "fakes/FakeRender.h"
#include "fakes/FakeStreamPull.h"
#include "fakes/FakeVx.h"
#include "live/LiveHost.h"
#include "live/RealDataPlayer.h"
#include "live/RtspEvents.h"
#include "live/VideoWnd.h"
#include "platform/WinMessages.h"
#include "LiveTestDevice.h"
#include "support/WaitFor.h"

using testsupport::WaitFor;

namespace {

using livetest::Set;

// Builds a description of an H264 picture and, if asked, G711 sound. Tests vary the width, the
// sound or the tag to make a description count as changed, extended or not meant for the stream
// object.
media::MediaDescription Desc(int width, bool audio = true, const char* tag = media::kCodecTag) {
  media::MediaDescription d{};
  media::SetText(d.codecTag, tag);
  d.videoPresent = 1;
  media::SetText(d.video.codec, "H264");
  d.video.width = width;
  d.video.height = 288;
  if (audio) {
    d.audioPresent = 1;
    media::SetText(d.audio.codec, "G711");
    d.audio.sampleRate = 8000;
  }
  return d;
}

fakes::FakeStreamPull::Frame Frame(int size) {
  fakes::FakeStreamPull::Frame f;
  f.data.assign(size, 0x11);
  return f;
}

// The cast is unchecked: it holds only while the fixture's recorder factory is the one that
// supplies the recorders.
fakes::FakeRecorder* RecorderOf(CRtspEvents* ev) { return static_cast<fakes::FakeRecorder*>(ev->Recorder()); }
// Collects what the stream objects post to the main window and the PTZ panel.
struct Host : CLiveHost {
  // Holds copies of the payload's fields, so a test can look at them after the message has been
  // handled. Fields that a message does not carry keep their empty or zero value.
  struct Got {
    UINT msg;
    WPARAM w;
    std::string devId, text;
    int status = 0;
    int alarmType = 0;
  };
  std::vector<Got> got;
  int refreshes = 0;
  // Get is tried for each payload type and gives null for the others, so a message without any of
  // the three is still logged with its number and WPARAM alone.
  platform::MessageWindow wnd{[this](UINT m, WPARAM w, platform::Payload& p) -> LRESULT {
    Got g{m, w, {}, {}};
    if (auto* s = p.Get<StreamStatusMsg>()) g.devId = s->devId, g.status = s->status;
    if (auto* a = p.Get<DevAlarmMsg>()) g.devId = a->devId, g.alarmType = a->alarm.nType;
    if (auto* t = p.Get<PtzAnswerMsg>()) g.devId = t->devId, g.text = t->text;
    got.push_back(g);
    return 0;
  }};
  platform::HWND MainHwnd() override { return wnd.Hwnd(); }
  platform::HWND PtzPanelHwnd() override { return wnd.Hwnd(); }
  void RefreshAllDevIcons() override { ++refreshes; }
};

// Gives each test two grid panes, an alarm pane and a device list whose stream objects all listen
// to one fake puller. Tests either drive a stream object directly or go through a pane's AddWatch
// and StopWatch.
class LiveTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Set before any pane or stream object exists, since what they post and ask goes through this
    // global.
    g_pLiveHost = &host;
    vxfake::Reset();
    top.resize(800, 600);
    paneA = new CVideoWnd(&top, 0, 0);
    paneB = new CVideoWnd(&top, 0, 0);
    // The second argument is what makes this the alarm pane; the two grid panes pass 0.
    alarm = new CVideoWnd(&top, 1, 0);
    for (CVideoWnd* p : {paneA, paneB, alarm}) p->MoveTo(0, 0, 352, 288);
  }
  void TearDown() override {
    // The panes are children of top, which would delete them only after TearDown. They have to go
    // first, while the stream objects they may still be watching and the host exist.
    delete paneA;
    delete paneB;
    delete alarm;
    std::lock_guard<CCriticalSection> lock(g_csConfig);
    // The list holds plain pointers, so its stream objects are freed here by hand, under the same
    // lock that AddDevice takes to add them.
    for (DEV_INFO& d : g_lstDevInfo) {
      delete d.MainStream;
      delete d.SubStream;
    }
    g_lstDevInfo.clear();
    g_pLiveHost = nullptr;
  }

  // Returns a reference into the global list, which tests keep while adding more devices (the loop
  // test holds 64 such pointers), so the list must not move its elements. The fixed values return
  // in expected texts: port 554, channel 3 and PTZ id 7.
  DEV_INFO& AddDevice(const char* name, int type = DEV_TYPE_IPC, int mode = 0) {
    DEV_INFO d{};
    Set(d.DevName, name);
    Set(d.DevId, (std::string("id-") + name).c_str());
    Set(d.IPAddr, "10.1.2.3");
    Set(d.LoginName, "admin");
    Set(d.LoginPsw, "secret");
    d.VideoPort = 554;
    d.DevType = type;
    d.VisitMod = mode;
    d.CurNVRChannel = 3;
    d.MainStream = new CRtspEvents(nullptr, &pull);
    d.SubStream = new CRtspEvents(nullptr, &pull);
    // Both objects are advised on the same puller, so each hears the events of every stream and
    // has to pick out its own by the stream id.
    pull.Advise(d.MainStream);
    pull.Advise(d.SubStream);
    d.AuxPtz = &aux;
    d.AuxPtzId = 7;
    std::lock_guard<CCriticalSection> lock(g_csConfig);
    g_lstDevInfo.push_back(d);
    return g_lstDevInfo.back();
  }
  // Delivers the media description of a stream and waits for the poll thread.
  void Describe(CRtspEvents* ev, int width = 352) {
    // The flag is set on another path than this call, hence the wait. A failed ASSERT here leaves
    // only this helper; the calling test goes on.
    pull.InjectMediaDescription(ev->StreamId, Desc(width));
    ASSERT_TRUE(WaitFor([&] { return ev->m_bDataReceived.load() != 0; }));
  }

  Host host;
  // Declared before the panes' parent and released in reverse order, so the puller and the fakes
  // below outlive the widgets.
  fakes::FakeStreamPull pull;
  // Neither factory is handed to any object in the tests: being alive is what puts the fake
  // renders and recorders in place, so they are members and exist before SetUp runs.
  fakes::FakeRenderFactory renders;
  fakes::FakeRecorderFactory recorders;
  fakes::FakeDeviceControl aux;
  QWidget top;
  CVideoWnd* paneA = nullptr;
  CVideoWnd* paneB = nullptr;
  CVideoWnd* alarm = nullptr;
};

// ------------------------------------------------------------ stream object

// The drag picture shows no mask colour (magenta) around its symbol.
TEST_F(LiveTest, DragPictureLeavesItsMaskColourOut) {
  // Converted to a format with an alpha channel, so that each pixel can be judged as transparent
  // or shown whatever format the pixmap had.
  const QImage drag = paneA->DragImage().toImage().convertToFormat(QImage::Format_ARGB32);
  ASSERT_FALSE(drag.isNull());
  int shown = 0, magenta = 0;
  for (int y = 0; y < drag.height(); ++y)
    for (int x = 0; x < drag.width(); ++x) {
      const QRgb p = drag.pixel(x, y);
      if (qAlpha(p) == 0) continue;
      ++shown;
      if (qRed(p) == 255 && qGreen(p) == 0 && qBlue(p) == 255) ++magenta;
    }
  // Without this a fully transparent picture would pass, as it has no magenta pixel either.
  EXPECT_GT(shown, 0);
  EXPECT_EQ(magenta, 0);
}

TEST_F(LiveTest, RecordingOnlyStreamPollsAndFeedsTheRecorder) {
  DEV_INFO& d = AddDevice("cam");
  CRtspEvents* ev = d.MainStream;
  const int id = pull.AddStream("rtsp://x/mpeg4", "", "", 1);
  d.MainStreamId = id;
  // The stream is handed to the object directly, with no pane in between, so whatever reaches the
  // recorder below got there without a render.
  ev->SetStreamInfo(id, 1, 0, 1);
  pull.InjectMediaDescription(id, Desc(352), 99);  // another media type: ignored
  pull.InjectMediaDescription(id, Desc(352, true, "Other"));
  pull.InjectMediaDescription(id + 50, Desc(352));  // another stream
  // Lets queued work run before the check that nothing happened; otherwise a poll start that was
  // merely pending would go unnoticed.
  QApplication::processEvents();
  EXPECT_FALSE(ev->PollRunning());
  // Called ahead of StartRecord with 1, which here lets the sound through: the audio frame queued
  // below must be counted as well as the five video frames.
  ev->SetRecording(1);
  ASSERT_GT(ev->StartRecord(id, 3600, 600, "/tmp/rec", 0), 0);
  Describe(ev);
  EXPECT_TRUE(ev->PollRunning());
  for (int i = 0; i < 5; ++i) pull.QueueVideoFrame(id, Frame(1000));
  pull.QueueAudioFrame(id, Frame(160));
  EXPECT_TRUE(WaitFor([&] { return RecorderOf(ev)->VideoFrames() == 5 && RecorderOf(ev)->AudioFrames() == 1; }));
  EXPECT_EQ(renders.Created(), 0);
  // Ending the record leaves the stream open. StopStream is what ends the poll thread, removes the
  // stream from the puller and gives up its reader, as the three checks after it show.
  ev->StopRecord();
  ev->StopStream();
  EXPECT_FALSE(ev->PollRunning());
  EXPECT_FALSE(pull.HasStream(id));
  EXPECT_EQ(pull.ReaderCount(id), 0);
}

TEST_F(LiveTest, SameDescriptionKeepsTheRecordFileAChangedOneReopensIt) {
  DEV_INFO& d = AddDevice("cam");
  CRtspEvents* ev = d.MainStream;
  const int id = pull.AddStream("rtsp://x/mpeg4", "", "", 1);
  ev->SetStreamInfo(id, 1, 0, 0);
  Describe(ev);
  ev->SetRecording(0);
  ASSERT_GT(ev->StartRecord(id, 3600, 600, "/tmp/rec", 0), 0);
  auto* rec = RecorderOf(ev);
  // Drops the calls made by the first StartRecord, so any stop or start found from here on comes
  // from a later description.
  rec->log.Clear();
  pull.InjectMediaDescription(id, Desc(352));
  QApplication::processEvents();
  EXPECT_TRUE(rec->log.CallsOf("StopRecordFile").empty());
  EXPECT_TRUE(rec->log.CallsOf("StartRecordFile").empty());
  // A new width, 704 instead of 352, means the open file no longer fits the picture: the object
  // closes it and starts another, which leaves one open file and the scheduled flag still set.
  pull.InjectMediaDescription(id, Desc(704));
  ASSERT_TRUE(WaitFor([&] { return !rec->log.CallsOf("StartRecordFile").empty(); }));
  EXPECT_EQ(rec->log.CallsOf("StopRecordFile").size(), 1u);
  EXPECT_EQ(rec->OpenFilesOf(id), 1);
  EXPECT_TRUE(ev->m_bScheduleRec);
  // A reopen the recorder refuses leaves no recording flag behind.
  rec->log.SetAnswer("StartRecordFile", -1);
  pull.InjectMediaDescription(id, Desc(1280));
  // Waits for the flag to fall rather than for a StartRecordFile call, because the log already
  // holds one from the reopen at width 704.
  ASSERT_TRUE(WaitFor([&] { return !ev->m_bScheduleRec.load(); }));
  EXPECT_FALSE(ev->m_bRecording);
  ev->StopStream();
}

TEST_F(LiveTest, ManualAndScheduledRecordingOnOneObjectStopIndependently) {
  DEV_INFO& d = AddDevice("cam");
  CRtspEvents* ev = d.MainStream;
  const int id = pull.AddStream("rtsp://x/mpeg4", "", "", 1);
  ev->SetStreamInfo(id, 1, 0, 0);
  Describe(ev);
  auto* rec = RecorderOf(ev);
  // The same object goes through both orders, so the second round also proves that the first left
  // no flag or file behind.
  for (int order = 0; order < 2; ++order) {
    SCOPED_TRACE(order == 0 ? "manual stops first" : "scheduled stops first");
    ev->SetRecording(1);
    ASSERT_GT(ev->StartRecord(id, 3600, 600, "/tmp/sched", 0), 0);
    ASSERT_GT(ev->StartManualRecord("/tmp/manual"), 0);
    // The scheduled and the manual recording each have a file of their own on the same stream id.
    EXPECT_EQ(rec->OpenFilesOf(id), 2);
    if (order == 0)
      ev->StopManualRecord();
    else
      ev->StopRecord();
    EXPECT_EQ(rec->OpenFilesOf(id), 1) << "the other file still writes";
    EXPECT_TRUE(ev->m_bRecording) << "frames still reach the recorder";
    // In round 0 the manual recording has stopped, so the scheduled flag must be the one left; in
    // round 1 it is the other way round.
    EXPECT_EQ(order == 0, ev->m_bScheduleRec.load() != 0);
    EXPECT_EQ(order == 1, ev->m_bManualRec.load() != 0);
    // The log runs on through both rounds, so the count is taken here and compared with one more
    // after the last file closes. Ending the stream at the first stop would cut off the file still
    // being written.
    const size_t ends = rec->log.CallsOf("EndStream").size();
    pull.QueueVideoFrame(id, Frame(500));
    const int before = rec->VideoFrames();
    EXPECT_TRUE(WaitFor([&] { return rec->VideoFrames() > before; }));
    if (order == 0)
      ev->StopRecord();
    else
      ev->StopManualRecord();
    EXPECT_EQ(rec->OpenFilesOf(id), 0);
    EXPECT_EQ(rec->log.CallsOf("EndStream").size(), ends + 1) << "the stream ends with its last file";
    EXPECT_FALSE(ev->m_bRecording);
  }
  // A manual file the recorder refuses sets no recording flag.
  rec->log.SetAnswer("StartRecordFile", 0);
  EXPECT_EQ(ev->StartManualRecord("/tmp/manual"), 0);
  EXPECT_FALSE(ev->m_bRecording);
  EXPECT_FALSE(ev->m_bManualRec);
  ev->StopStream();
}

// A recording begun before the stream said what it carries (a pane recorded
// as it opens) gets the description when it comes, and a later one that
// brings sound: the recorder then writes every track the stream holds.
TEST_F(LiveTest, ARecordingBegunBeforeTheDescriptionTakesItsTracksWhenTheyCome) {
  // Each round adds a device of its own, so the second starts with a fresh stream object and
  // recorder, not with one that already knows its tracks.
  for (const bool manual : {true, false}) {
    SCOPED_TRACE(manual ? "manual" : "scheduled");
    DEV_INFO& d = AddDevice(manual ? "manual" : "scheduled");
    CRtspEvents* ev = d.MainStream;
    const int id = pull.AddStream("rtsp://x/mpeg4", "", "", 1);
    ev->SetStreamInfo(id, 1, 0, 0);
    auto* rec = RecorderOf(ev);
    if (manual) {
      ASSERT_GT(ev->StartManualRecord("/tmp/manual"), 0);
    } else {
      ev->SetRecording(1);
      ASSERT_GT(ev->StartRecord(id, 3600, 600, "/tmp/sched", 0), 0);
    }
    // Whatever the start itself told the recorder is dropped, so the parameter calls counted next
    // can only come from the description.
    rec->log.Clear();
    // Picture only at first: exactly one SetVideoParam and no SetAudioParam may follow.
    pull.InjectMediaDescription(id, Desc(352, false));
    ASSERT_TRUE(WaitFor([&] { return ev->m_bDataReceived.load() != 0; }));
    EXPECT_EQ(rec->log.CallsOf("SetVideoParam").size(), 1u) << "the picture reaches the recorder";
    EXPECT_TRUE(rec->log.CallsOf("SetAudioParam").empty());
    rec->log.Clear();
    // The width stays 352 and only the sound is new. Unlike the change of width in the earlier
    // test, this must add a track to the open file and not close it.
    pull.InjectMediaDescription(id, Desc(352, true));
    ASSERT_TRUE(WaitFor([&] { return !rec->log.CallsOf("SetAudioParam").empty(); })) << "and the sound";
    EXPECT_TRUE(rec->log.CallsOf("StopRecordFile").empty()) << "the same recording goes on";
    EXPECT_EQ(rec->OpenFilesOf(id), 1);
    EXPECT_EQ(manual, ev->m_bManualRec.load() != 0);
    EXPECT_EQ(!manual, ev->m_bScheduleRec.load() != 0);
    ev->StopStream();
  }
}

// A manual recording takes the stream's sound whichever recording of the
// stream began first, and a scheme without sound starting beside it does not
// stop the sound reaching the recorder.
TEST_F(LiveTest, AManualRecordingKeepsTheSoundBesideAScheduledOneWithout) {
  for (const bool manualFirst : {true, false}) {
    SCOPED_TRACE(manualFirst ? "manual first" : "scheduled first");
    DEV_INFO& d = AddDevice(manualFirst ? "manual-first" : "scheduled-first");
    CRtspEvents* ev = d.MainStream;
    const int id = pull.AddStream("rtsp://x/mpeg4", "", "", 1);
    ev->SetStreamInfo(id, 1, 0, 0);
    Describe(ev);
    auto* rec = RecorderOf(ev);
    rec->log.Clear();
    for (int step = 0; step < 2; ++step) {
      // With manualFirst true, step 0 starts the manual recording and step 1 the scheduled one.
      // With false, step 0 compares true with false and takes the scheduled branch, and step 1
      // compares false with false and takes the manual one.
      if ((step == 0) == manualFirst) {
        ASSERT_GT(ev->StartManualRecord("/tmp/manual"), 0);
      } else {
        // The 0 is the scheme without sound. It must hold for the scheduled recording alone and
        // not switch off the sound that the manual one needs.
        ev->SetRecording(0);
        ASSERT_GT(ev->StartRecord(id, 3600, 600, "/tmp/sched", 0), 0);
      }
    }
    EXPECT_FALSE(rec->log.CallsOf("SetAudioParam").empty());
    // Read before the frames are queued, so the poll thread cannot deliver the audio frame ahead
    // of the count it is compared with.
    const int before = rec->AudioFrames();
    pull.QueueVideoFrame(id, Frame(500));
    pull.QueueAudioFrame(id, Frame(160));
    EXPECT_TRUE(WaitFor([&] { return rec->AudioFrames() > before; })) << "the sound reaches the recorder";
    ev->StopStream();
  }
}

TEST_F(LiveTest, StatusEventsBecomeMessagesWithCopiedPayloads) {
  DEV_INFO& d = AddDevice("cam");
  const int id = pull.AddStream("rtsp://x/mpeg4", "", "", 1);
  // AddWatch would fill this in. Here it is set by hand, since the device's stream id is what
  // links an event to the device named in the message.
  d.MainStreamId = id;
  d.MainStream->SetStreamInfo(id, 1, 0, 0);
  DEV_ALARM_INFO a{};
  a.nType = 14;
  pull.InjectStatus(id, kStreamStatusOffline);
  pull.InjectStatus(id, kStreamStatusOnline);
  pull.InjectStatus(id, kStreamStatusAlarm, {}, &a);
  pull.InjectStatus(id, kStreamStatusPtzAnswer, "<presets/>");
  pull.InjectStatus(id + 40, kStreamStatusOffline);  // no device has it
  // Both objects of the device hear every event; only the owner posts.
  ASSERT_TRUE(WaitFor([&] { return host.got.size() >= 4; }));
  // The wait ends at the fourth message. Running the queue once more gives a duplicate from the
  // second object, or one for the unknown stream, the chance to arrive and break the exact count.
  QApplication::processEvents();
  ASSERT_EQ(host.got.size(), 4u);
  EXPECT_EQ(host.got[0].msg, WM_STREAM_STATUS);
  EXPECT_EQ(host.got[0].status, 6);
  EXPECT_EQ(host.got[0].devId, "id-cam");
  EXPECT_EQ(host.got[1].status, 5);
  EXPECT_EQ(host.got[2].msg, WM_DEV_ALARM);
  EXPECT_EQ(host.got[2].alarmType, 14);
  EXPECT_EQ(host.got[3].msg, WM_PTZ_RESPONSE);
  EXPECT_EQ(host.got[3].text, "<presets/>");
  d.MainStream->StopStream();
}

TEST_F(LiveTest, ChangedAudioParametersNotifyTheTalk) {
  DEV_INFO& d = AddDevice("cam");
  const int id = pull.AddStream("rtsp://x/mpeg4", "", "", 1);
  d.MainStream->SetStreamInfo(id, 1, 0, 0);
  Describe(d.MainStream);
  // Same picture and codec; only the sample rate goes from 8000 to 16000, so the message can have
  // no other cause than the sound.
  media::MediaDescription other = Desc(352);
  other.audio.sampleRate = 16000;
  pull.InjectMediaDescription(id, other);
  ASSERT_TRUE(WaitFor([&] { return !host.got.empty(); }));
  EXPECT_EQ(host.got[0].msg, WM_TALK_PARAM_CHANGED);
  // The message names the stream by its id in WPARAM, not by a device id in a payload.
  EXPECT_EQ(static_cast<int>(host.got[0].w), id);
  d.MainStream->StopStream();
}

// ------------------------------------------------------------ pane watch lifecycle

TEST_F(LiveTest, PaneOpensRendersAndStopsItsStream) {
  DEV_INFO& d = AddDevice("cam");
  ASSERT_EQ(paneA->AddWatch(&d, 0), 0);
  ASSERT_EQ(pull.log.CallsOf("AddStream").size(), 1u);
  // The address is put together from the device's IP, video port and main stream path, with the
  // login passed separately. An empty Resolution gives mpeg4; "cif" gives mpeg4cif in the switch
  // test.
  EXPECT_EQ(pull.log.CallsOf("AddStream")[0], "AddStream(\"rtsp://10.1.2.3:554/mpeg4\", \"admin\", \"secret\", 0)");
  EXPECT_TRUE(paneA->m_bWatching);
  EXPECT_EQ(d.Watching, 1);
  EXPECT_EQ(d.WatchStreamType, 1);
  const int id = d.MainStreamId;
  ASSERT_GT(id, 0);
  // The render is looked up only after the description has come in, as the frames queued below
  // need its decoder set up first.
  Describe(d.MainStream);
  fakes::FakeRender* r = renders.Last();
  ASSERT_NE(r, nullptr);
  // The picture is a child of the pane's surface, so the pane's own moves and size carry it along.
  EXPECT_EQ(r->Widget()->parentWidget(), paneA->Surface());
  pull.QueueVideoFrame(id, Frame(2000));
  pull.QueueAudioFrame(id, Frame(160));
  EXPECT_TRUE(WaitFor([&] { return r->VideoFrames() == 1 && r->AudioFrames() == 1; }));
  // A lost and found stream is said on the pane.
  pull.InjectStatus(id, kStreamStatusOffline);
  ASSERT_TRUE(WaitFor([&] { return !paneA->StatusText().isEmpty(); }));
  pull.InjectStatus(id, kStreamStatusOnline);
  ASSERT_TRUE(WaitFor([&] { return paneA->StatusText().isEmpty(); }));

  // Stopping the last watcher undoes everything the open did: the stream, the ids on the device
  // and on the object, the watch flag and the render. A second stop finds nothing to end and
  // returns -1.
  EXPECT_EQ(paneA->StopWatch(1), 0);
  EXPECT_FALSE(pull.HasStream(id));
  EXPECT_EQ(d.MainStreamId, 0);
  EXPECT_EQ(d.Watching, 0);
  EXPECT_EQ(d.MainStream->StreamId, 0);
  EXPECT_EQ(fakes::FakeRender::LiveCount(), 0);
  EXPECT_EQ(paneA->StopWatch(1), -1);
}

TEST_F(LiveTest, SecondPaneSharesTheObjectAndAlarmPaneKeepsBothPictures) {
  DEV_INFO& d = AddDevice("cam");
  ASSERT_EQ(paneA->AddWatch(&d, 0), 0);
  Describe(d.MainStream);
  ASSERT_GT(paneA->StartManualRec("/tmp/manual"), 0);
  // An object has one main render, so the second pane takes it over instead of opening a stream.
  // The first pane loses the picture, its manual recording and, with them, the right to a
  // snapshot.
  ASSERT_EQ(paneB->AddWatch(&d, 0), 0);
  EXPECT_EQ(pull.log.CallsOf("AddStream").size(), 1u) << "one stream serves both";
  EXPECT_EQ(RecorderOf(d.MainStream)->OpenFilesOf(d.MainStreamId), 0) << "the first pane's manual file ends with it";
  EXPECT_FALSE(paneA->m_bWatching) << "the picture moved";
  EXPECT_TRUE(paneB->m_bWatching);
  EXPECT_EQ(d.MainStream->RenderParent(), paneB->Surface());
  EXPECT_EQ(paneA->SnapShot("/tmp/x"), -1);

  // The alarm pane gets an extra player on the same object, so the main render stays where it was,
  // in paneB.
  ASSERT_EQ(alarm->AddWatch(&d, 0), 0);
  EXPECT_EQ(pull.log.CallsOf("AddStream").size(), 1u);
  EXPECT_TRUE(d.MainStream->HasAlarmPlayer());
  EXPECT_TRUE(d.MainStream->HasMainRender());
  // The grid pane stops: the alarm player keeps the stream.
  paneB->StopWatch(0);
  EXPECT_NE(d.MainStream->StreamId, 0);
  // Watching stays 1 as long as some pane shows the device; it falls to 0 only when the alarm
  // pane, the last one, stops.
  EXPECT_EQ(d.Watching, 1);
  alarm->StopWatch(0);
  EXPECT_EQ(d.MainStream->StreamId, 0);
  EXPECT_EQ(d.Watching, 0);
}

TEST_F(LiveTest, RecordingChannelKeepsItsStreamWhenThePaneStops) {
  DEV_INFO& d = AddDevice("nvr-ch", DEV_TYPE_NVR);
  ASSERT_EQ(paneA->AddWatch(&d, 0), 0);
  const int id = d.MainStreamId;
  Describe(d.MainStream);
  d.MainStream->SetRecording(1);
  ASSERT_GT(d.MainStream->StartRecord(id, 3600, 600, "/tmp/r", 0), 0);
  // The record was started on the stream object directly, so the device's recording fields are set
  // by hand. AddWatch below uses them to choose the stream.
  d.Recording = 1;
  d.RecordingStreamType = 1;
  paneA->StopWatch(1);
  EXPECT_TRUE(pull.HasStream(id));
  EXPECT_EQ(d.MainStreamId, id) << "the id stays while the stream lives";
  EXPECT_FALSE(d.MainStream->HasMainRender());
  // An NVR channel that records is shown on its recording stream.
  Set(d.Resolution, "cif");
  ASSERT_EQ(paneB->AddWatch(&d, 0), 0);
  EXPECT_EQ(pull.log.CallsOf("AddStream").size(), 1u);
  EXPECT_EQ(d.MainStream->RenderParent(), paneB->Surface());
  paneB->StopWatch(0);
  // With the pane gone the recording was all that kept the stream, so the test ends the record
  // first and then the stream.
  d.MainStream->StopRecord();
  d.MainStream->StopStream();
}

TEST_F(LiveTest, FailedStreamAddIsAFailureThePaneShows) {
  DEV_INFO& d = AddDevice("cam");
  // The puller now refuses every new stream. The pane must report that and put back what it had
  // begun to set: no watch flag, no ids, and -1 as the object's stream type.
  pull.log.SetAnswer("AddStream", -1);
  EXPECT_EQ(paneA->AddWatch(&d, 0), -1);
  EXPECT_FALSE(paneA->m_bWatching);
  EXPECT_FALSE(paneA->StatusText().isEmpty());
  EXPECT_EQ(d.Watching, 0);
  EXPECT_EQ(d.MainStreamId, 0);
  EXPECT_EQ(d.MainStream->m_nStreamType, -1);
  EXPECT_EQ(d.MainStream->StreamId, 0);
}

TEST_F(LiveTest, BusyObjectsAreReusedOnlyWhenNoConsumerHoldsThem) {
  DEV_INFO& d = AddDevice("cam");
  // Both objects carry streams of other types than the one asked for.
  for (CRtspEvents* ev : {d.MainStream, d.SubStream}) ev->SetStreamInfo(pull.AddStream("x", "", "", 0), 7, 0, 0);
  d.MainStreamId = d.MainStream->StreamId;
  d.SubStreamId = d.SubStream->StreamId;
  d.MainStream->SetPreRecTime(5, 0);  // held by a pre-record
  const int held = d.MainStreamId, unused = d.SubStreamId;
  // The main object is held by its pre-record, so the request for a main stream goes to the sub
  // object, whose old stream is stopped and replaced by a new id.
  ASSERT_EQ(paneA->AddWatch(&d, 0), 0);
  EXPECT_TRUE(pull.HasStream(held));
  EXPECT_FALSE(pull.HasStream(unused)) << "the unused stream was stopped, not leaked";
  EXPECT_NE(d.SubStreamId, unused);
  paneA->StopWatch(0);
  // Now both are held: refused.
  d.SubStream->SetStreamInfo(pull.AddStream("y", "", "", 0), 7, 0, 0);
  d.SubStream->SetPreRecTime(5, 0);
  EXPECT_EQ(paneA->AddWatch(&d, 0), -1);
  // Setting the pre-record time back to 0 lets go of the objects, so that the streams can then be
  // stopped.
  d.MainStream->SetPreRecTime(0, 0);
  d.SubStream->SetPreRecTime(0, 0);
  d.MainStream->StopStream();
  d.SubStream->StopStream();
}

TEST_F(LiveTest, StreamSwitchesAndRefusals) {
  DEV_INFO& d = AddDevice("cam");
  ASSERT_EQ(paneA->AddWatch(&d, 0), 0);
  // The pane has just opened on the main stream and was never switched down automatically, so
  // there is nothing to recover from.
  EXPECT_EQ(paneA->OnRecoverSubStream(), -1);
  EXPECT_EQ(paneA->SwitchStream(), 0);
  // The resolution is read from the pane's own device record; the device in the list is checked
  // through WatchStreamType, which is 0 for the small stream.
  EXPECT_STREQ(paneA->m_DevInfo.Resolution, "cif");
  EXPECT_EQ(d.WatchStreamType, 0);
  EXPECT_EQ(paneA->m_bAutoStream, 0);
  EXPECT_EQ(paneA->SwitchStream(), 0);
  EXPECT_STREQ(paneA->m_DevInfo.Resolution, "");
  auto adds = pull.log.CallsOf("AddStream");
  // One for the open, one for the change to the small stream and one for the way back, so adds[1]
  // is the small stream. The list was copied before the automatic switches, which therefore do not
  // count.
  ASSERT_EQ(adds.size(), 3u);
  EXPECT_NE(adds[1].find("/mpeg4cif\""), std::string::npos);
  EXPECT_EQ(paneA->AutoSwitchCIF(), 0);
  EXPECT_EQ(paneA->RestoreMainStream(), 0);
  paneA->StopWatch(0);
  EXPECT_EQ(paneA->SwitchStream(), -1);
  DEV_INFO& dvs = AddDevice("server", DEV_TYPE_DVS);
  ASSERT_EQ(paneB->AddWatch(&dvs, 0), 0);
  EXPECT_EQ(paneB->SwitchStream(), -1) << "video servers never switch";
  paneB->StopWatch(0);
}

TEST_F(LiveTest, AddressModeTwoAddsBySerialAndLoginServerRefusesEmptySerial) {
  DEV_INFO& d = AddDevice("nvr", DEV_TYPE_NVR, 2);
  // In this mode the serial number takes the place of the address. The stream name in the expected
  // call is mpeg4cif from the "cif" resolution, then a dash and the recorder channel 3.
  Set(d.DevSN, "SN42");
  Set(d.Resolution, "cif");
  ASSERT_EQ(paneA->AddWatch(&d, 0), 0);
  ASSERT_EQ(pull.log.CallsOf("AddStreamByAddr").size(), 1u);
  EXPECT_EQ(pull.log.CallsOf("AddStreamByAddr")[0],
            "AddStreamByAddr(\"SN42\", 554, \"mpeg4cif-3\", \"admin\", \"secret\", 0)");
  paneA->StopWatch(0);
  // Answers 1 to the login server option, with which a device without a serial number cannot be
  // reached, so the watch is refused before a stream is added.
  struct LoginServer : Host {
    int LoginServerOption() override { return 1; }
  } ls;
  g_pLiveHost = &ls;
  Set(d.DevSN, "");
  EXPECT_EQ(paneA->AddWatch(&d, 0), -1);
  // The local host dies with the test body, so the global goes back to the fixture's host before
  // TearDown deletes the panes.
  g_pLiveHost = &host;
}

// ------------------------------------------------------------ pane operations

TEST_F(LiveTest, SnapshotSoundFlipAndMouseModeOnTheRenderingObject) {
  DEV_INFO& d = AddDevice("cam");
  EXPECT_EQ(paneA->SnapShot("/tmp/cam"), -1) << "idle pane";
  EXPECT_EQ(paneA->OpenSound(), -1);
  ASSERT_EQ(paneA->AddWatch(&d, 0), 0);
  Describe(d.MainStream);
  fakes::FakeRender* r = renders.Last();
  EXPECT_EQ(paneA->SnapShot("/tmp/cam"), 0);
  ASSERT_EQ(r->log.CallsOf("Snapshot").size(), 1u);
  EXPECT_NE(r->log.CallsOf("Snapshot")[0].find("\"/tmp/cam\""), std::string::npos);
  // A value other than -1, so the check can tell the render's own result from the pane's refusal
  // when idle.
  r->snapshotResult = -2;
  EXPECT_EQ(paneA->SnapShot("/tmp/cam"), -2) << "the render's failure is reported";
  EXPECT_EQ(paneA->OpenSound(), 0);
  EXPECT_EQ(paneA->m_bSound, 1);
  // The sound is already on, so this second call is a toggle that the render turns down: the code
  // -5 is passed on and the flag must still say what is really playing.
  r->log.SetAnswer("SetSound", -5);
  EXPECT_EQ(paneA->OpenSound(), -5);
  EXPECT_EQ(paneA->m_bSound, 1) << "a refused toggle leaves the flag";
  paneA->OnVideoFlip();
  EXPECT_EQ(r->log.CallsOf("Flip").size(), 1u);
  paneA->SetMouseMode(kMouseModeZoomIn);
  // The call carries the render's id, not the stream's, and the zoom-in mode shows up in the log
  // as 1.
  EXPECT_EQ(r->log.CallsOf("SetMouseMode").back(), "SetMouseMode(" + std::to_string(d.MainStream->RenderId()) + ", 1)");
  paneA->StopWatch(0);
}

TEST_F(LiveTest, PtzTextIsWrappedForRecorderChannelsAndSentOnceForP2P) {
  DEV_INFO& nvr = AddDevice("nvr", DEV_TYPE_NVR);
  EXPECT_EQ(paneA->SendPtzCommand("<up/>"), -1);
  ASSERT_EQ(paneA->AddWatch(&nvr, 0), 0);
  EXPECT_EQ(paneA->SendPtzCommand("<up/>"), 0);
  // The 7 is the device's PTZ id and the 3 its recorder channel. The channel tag goes in front
  // because one recorder takes the commands for several cameras.
  EXPECT_EQ(aux.log.CallsOf("SendPtzCommand").back(), "SendPtzCommand(7, \"<channelid>3</channelid>\n<up/>\")");
  paneA->StopWatch(0);

  DEV_INFO& p2p = AddDevice("p2p", DEV_TYPE_IPC, 3);
  ASSERT_EQ(paneA->AddWatch(&p2p, 0), 0);
  // Changed after paneA has opened, so paneB asks for the small stream and the camera now has two
  // streams, each of which could carry the command.
  Set(p2p.Resolution, "cif");
  ASSERT_EQ(paneB->AddWatch(&p2p, 1), 0);  // a second stream of the same camera
  const size_t before = aux.log.CallsOf("SendPtzCommand").size();
  paneB->SendPtzCommand("<left/>");
  EXPECT_EQ(pull.log.CallsOf("SendPtzCommand").size(), 1u) << "once, not once per stream";
  // In access mode 3 the text goes through the puller alone; the device control, used for the
  // recorder above, must get nothing more.
  EXPECT_EQ(aux.log.CallsOf("SendPtzCommand").size(), before);
  paneA->StopWatch(0);
  paneB->StopWatch(0);
}

TEST_F(LiveTest, TalkRequestAndGrantedState) {
  DEV_INFO& d = AddDevice("cam");
  EXPECT_EQ(paneA->RequestSpeak(), -1);
  ASSERT_EQ(paneA->AddWatch(&d, 0), 0);
  Describe(d.MainStream);
  // Asking only marks the talk as pending. SetSpeakStatus below plays the part of the device's
  // answer, and only then does the render learn of the talk.
  paneA->RequestSpeak();
  EXPECT_EQ(paneA->m_bSpeakPending, 1);
  EXPECT_EQ(paneA->m_bSpeak, 0) << "talk starts only on the device's answer";
  paneA->SetSpeakStatus(1);
  EXPECT_EQ(paneA->m_bSpeak, 1);
  EXPECT_EQ(renders.Last()->log.CallsOf("SetTalkState").back(), "SetTalkState(" + std::to_string(d.MainStreamId) + ", 1)");
  // The talk is still on here. The pane has to send the device a request with 0 before it lets go
  // of the stream, or the device would stay in talk.
  paneA->StopWatch(0);  // ends the talk first
  EXPECT_EQ(aux.log.CallsOf("RequestSpeak").back(), "RequestSpeak(7, 0)");
}

TEST_F(LiveTest, SixtyFourPanesOpenAndCloseInALoop) {
  std::vector<std::unique_ptr<CVideoWnd>> panes;
  std::vector<DEV_INFO*> devs;
  for (int i = 0; i < 64; ++i) {
    panes.push_back(std::make_unique<CVideoWnd>(&top, 0, 0));
    // An eight by eight grid that fills the 800 by 600 parent: pane 10 is in column 2, row 1, and
    // so at 200, 75.
    panes.back()->MoveTo((i % 8) * 100, (i / 8) * 75, 100, 75);
    devs.push_back(&AddDevice(("cam" + std::to_string(i)).c_str()));
  }
  for (int round = 0; round < 3; ++round) {
    for (int i = 0; i < 64; ++i) ASSERT_EQ(panes[i]->AddWatch(devs[i], 0), 0);
    // Each third pane, 22 of the 64, gets a description and a frame. The rest are closed while
    // still waiting for their stream, so both ways of stopping are run in every round.
    for (int i = 0; i < 64; i += 3) pull.InjectMediaDescription(devs[i]->MainStreamId, Desc(352));
    for (int i = 0; i < 64; i += 3) pull.QueueVideoFrame(devs[i]->MainStreamId, Frame(100));
    QApplication::processEvents();
    for (auto& p : panes) EXPECT_EQ(p->StopWatch(0), 0);
  }
  // The panes go before the fixture frees the stream objects; after that no render may be left
  // over from the three rounds.
  panes.clear();
  EXPECT_EQ(fakes::FakeRender::LiveCount(), 0);
}

TEST_F(LiveTest, DragStartsOnlyAfterTheHoldAndMenusSkipTheAlarmPane) {
  struct Recorder : Host {
    int menus = 0, mouse = 0, swaps = 0;
    bool locked = false;
    void ShowPaneMenu(CVideoWnd*, int, int, int) override { ++menus; }
    void PaneMouse(CVideoWnd*, int) override { ++mouse; }
    bool PaneLocked(CVideoWnd*) override { return locked; }
  } rec;
  g_pLiveHost = &rec;
  DEV_INFO& d = AddDevice("cam");
  ASSERT_EQ(paneA->AddWatch(&d, 0), 0);
  // On a release the list of buttons still held is empty, as Qt reports it for a single button.
  // The event goes straight to the surface, and what it queued is run before the checks.
  auto press = [](QWidget* w, Qt::MouseButton b, QEvent::Type t = QEvent::MouseButtonPress) {
    QMouseEvent e(t, QPointF(5, 5), w->mapToGlobal(QPointF(5, 5)), b, t == QEvent::MouseButtonRelease ? Qt::NoButton : b,
                  Qt::NoModifier);
    QApplication::sendEvent(w, &e);
    QApplication::processEvents();
  };
  press(paneA->Surface(), Qt::LeftButton);
  EXPECT_EQ(paneA->m_bLButtonHeld, 1);
  press(paneA->Surface(), Qt::LeftButton, QEvent::MouseButtonRelease);
  // The condition never holds, so this just lets 600 ms pass, longer than the 500 ms hold: a timer
  // that the release failed to stop would start the drag here.
  WaitFor([] { return false; }, 600);
  EXPECT_EQ(paneA->m_bDragging, 0) << "released within 500 ms: no drag";
  press(paneA->Surface(), Qt::LeftButton);
  // This time the button stays down, so the hold runs out and the drag begins. The limit of 2000
  // ms leaves room for a slow machine.
  EXPECT_TRUE(WaitFor([&] { return paneA->m_bDragging != 0; }, 2000));
  press(paneA->Surface(), Qt::LeftButton, QEvent::MouseButtonRelease);
  EXPECT_EQ(paneA->m_bDragging, 0);
  EXPECT_EQ(rec.swaps, 0) << "a drop outside every other pane swaps nothing";

  press(alarm->Surface(), Qt::RightButton);
  EXPECT_EQ(rec.menus, 0) << "no menu in the alarm pane";
  press(paneA->Surface(), Qt::RightButton);
  EXPECT_EQ(rec.menus, 1);
  // The earlier clicks have already been counted, so the locked click is compared with this number
  // and not with 0.
  const int before = rec.mouse;
  rec.locked = true;
  press(paneA->Surface(), Qt::LeftButton);
  EXPECT_EQ(rec.mouse, before) << "a locked grid takes no click";
  EXPECT_EQ(paneA->m_bLButtonHeld, 0);
  paneA->StopWatch(0);
  // The global must not keep pointing at the local host once the test body ends.
  g_pLiveHost = &host;
}

// ------------------------------------------------------------ platform player

TEST_F(LiveTest, PlatformWatchFeedsItsPlayerAndStopsCleanly) {
  VSS_KEPT_ITEM item{};
  item.Item.nKind = 1;
  Set(item.Item.szAddress, "10.9.9.9");
  Set(item.Item.szNodeMac, "AA-BB");
  Set(item.Item.szName, "far cam");
  media::VideoParams v{};
  media::SetText(v.codec, "H264");
  v.width = 352;
  // With no audio codec named, only the video decoder is set up, which is why exactly one
  // SetupDecoder call is expected below.
  media::AudioParams a{};  // empty text: no audio decoder
  // Success is 1 here, whereas AddWatch returns 0.
  ASSERT_EQ(paneA->AddPlatformWatch(item, 1, 0, &v, &a), 1);
  fakes::FakeRender* r = renders.Last();
  EXPECT_EQ(r->log.CallsOf("SetupDecoder").size(), 1u);
  VX_FRAME_HEADER h{};
  h.dTime = 1234;
  const unsigned char data[8] = {};
  // The session is found by the node's MAC and the address, joined by a colon, as the pane opened
  // it. The fourth argument tells picture (0) from sound (1).
  EXPECT_EQ(vxfake::DeliverRealData("AA-BB:10.9.9.9", 1, 0, 0, data, 8, h), 1);
  EXPECT_EQ(r->VideoFrames(), 1);
  EXPECT_EQ(vxfake::DeliverRealData("AA-BB:10.9.9.9", 1, 0, 1, data, 8, h), 1);
  EXPECT_NE(r->log.CallsOf("InputData").back().find("InputData(0, "), std::string::npos)
      << "audio frames pass without an audio decoder";
  EXPECT_EQ(paneA->SnapShot("/tmp/far"), 0);
  EXPECT_NE(r->log.CallsOf("Snapshot").back().find(", 1, \"/tmp/far\")"), std::string::npos) << "always JPG";
  EXPECT_EQ(paneA->StopPlatformWatch(), 0);
  EXPECT_FALSE(vxfake::Log().CallsOf("VX_InviteCloseDeviceVideo").empty());
  // The render is already gone when StopPlatformWatch returns, so no frame that comes late can
  // reach it.
  EXPECT_EQ(fakes::FakeRender::LiveCount(), 0);
}

// Runs without the fixture and so needs its own render factory, which must exist before the player
// opens.
TEST(RealDataPlayerTest, KindsHeadersAndClose) {
  fakes::FakeRenderFactory renders;
  QWidget parent;
  CRealDataPlayer player;
  player.Open(&parent);
  ASSERT_TRUE(player.HasControl());
  media::VideoParams v{};
  v.width = 352;
  player.SetVideoParam(&v);
  const unsigned char data[4] = {};
  // A kind that is neither video nor audio is refused and does not count as a frame.
  EXPECT_EQ(player.InputData(2, data, 4, nullptr), -1);
  VX_FRAME_HEADER h{};
  h.nKeyFrame = 1;
  h.dTime = 500;
  EXPECT_EQ(player.InputData(CRealDataPlayer::kVideo, data, 4, &h), 0);
  // The header may be missing: the frame is still passed on, which makes two video frames in all.
  EXPECT_EQ(player.InputData(CRealDataPlayer::kVideo, data, 4, nullptr), 0);
  EXPECT_EQ(renders.Last()->VideoFrames(), 2);
  player.Close();
  EXPECT_EQ(player.InputData(CRealDataPlayer::kVideo, data, 4, &h), -1) << "nothing reaches a closed player";
  EXPECT_EQ(player.Snapshot("/tmp/x"), -1);

  // A player whose render cannot be created reports it.
  RenderHook::Install([](QWidget*) { return std::unique_ptr<IRender>(); });
  CRealDataPlayer none;
  none.Open(&parent);
  EXPECT_FALSE(none.HasControl());
  // The same failure seen through a pane: with no render, the platform watch returns -1 and the
  // pane does not count as watching.
  CVideoWnd pane(&parent, 0, 0);
  VSS_KEPT_ITEM item{};
  EXPECT_EQ(pane.AddPlatformWatch(item, 1, 0, nullptr, nullptr), -1);
  EXPECT_FALSE(pane.m_bVssWatch);
  // Takes the empty hook away again, so that it does not outlast this test and leave later ones
  // without renders.
  RenderHook::Reset();
}

}  // namespace
