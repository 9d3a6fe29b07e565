// The record scheduler's pass on the stream objects with a recording puller
// and recorder, a hand-moved clock and set free space: scheduled segments,
// the pane's own stream, alarm recordings, the storage failover and the
// closing of the streams the scheduler opened.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QTemporaryDir>

#include <algorithm>
#include <cerrno>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>

#include "RecTestSupport.h"
#include "app/AppSettings.h"
#include "app/Log.h"
#include "fakes/FakeDeviceControl.h"
#include "fakes/FakeRecorder.h"
#include "fakes/FakeStreamPull.h"
#include "live/RtspEvents.h"
#include "platform/StringTable.h"
#include "record/RecFileManager.h"
#include "record/RecSchemeManager.h"
#include "record/StorageNotices.h"

namespace {

using rectest::Segment;

media::MediaDescription Desc() {
  media::MediaDescription d{};
  media::SetText(d.codecTag, media::kCodecTag);
  d.videoPresent = 1;
  media::SetText(d.video.codec, "H264");
  d.video.width = 352;
  d.video.height = 288;
  return d;
}

fakes::FakeRecorder* RecorderOf(CRtspEvents* ev) { return static_cast<fakes::FakeRecorder*>(ev->Recorder()); }

class SchedulerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir.isValid());
    root = dir.path().toStdString();
    clock.Set(2026, 1, 5, 7, 0, 0);  // a Monday
    DEV_INFO d{};
    rectest::Set(d.DevName, "Gate");
    rectest::Set(d.DevId, "id-gate");
    rectest::Set(d.IPAddr, "127.0.0.1");
    d.VideoPort = 554;
    d.DevType = DEV_TYPE_IPC;
    d.Online = 1;
    d.CurStoragePath = 1;
    d.AuxPtz = &devctrl;
    d.AuxPtzId = 7;
    std::lock_guard<CCriticalSection> lock(g_csConfig);
    dev = Listed(d);
    mgr = std::make_unique<CRecSchemeManager>(0);
  }
  // The device in the list with streams of its own that the puller feeds;
  // its place there. The caller holds g_csConfig.
  DEV_INFO* Listed(DEV_INFO d) {
    d.MainStream = new CRtspEvents(nullptr, &pull);
    d.SubStream = new CRtspEvents(nullptr, &pull);
    pull.Advise(d.MainStream);
    pull.Advise(d.SubStream);
    g_lstDevInfo.push_back(d);
    return &g_lstDevInfo.back();
  }
  void TearDown() override {
    mgr.reset();
    std::lock_guard<CCriticalSection> lock(g_csConfig);
    for (REC_SCHEME_INFO* s : g_lstRecSchemeInfo) delete s;
    g_lstRecSchemeInfo.clear();
    for (DEV_INFO& d : g_lstDevInfo) {
      pull.Unadvise(d.MainStream);
      pull.Unadvise(d.SubStream);
      delete d.MainStream;
      delete d.SubStream;
    }
    g_lstDevInfo.clear();
    g_nLoginType = 0;
  }

  REC_SCHEME_INFO* Add(REC_SCHEME_INFO* s) {
    s->lstDevInfo.push_back(*dev);
    std::lock_guard<CCriticalSection> lock(g_csConfig);
    g_lstRecSchemeInfo.push_back(s);
    return s;
  }
  void Pass() {
    mgr->RunPass();
    QCoreApplication::processEvents();
  }
  // The media description of every stream the objects carry.
  void Feed() {
    for (CRtspEvents* ev : {dev->MainStream, dev->SubStream})
      if (ev->StreamId != 0 && !ev->m_bDataReceived) pull.InjectMediaDescription(ev->StreamId, Desc());
    QCoreApplication::processEvents();
  }
  // Passes (feeding new streams) until the channel records or n passes.
  bool PassUntilRecording(int n = 5) {
    for (int i = 0; i < n && !dev->Recording; ++i) {
      Pass();
      Feed();
    }
    return dev->Recording == 1;
  }
  std::string DayFolder(const std::string& path, const char* type, int y, int m, int d) {
    return path + "/Record/Gate/Local/" + type + "/" + std::to_string(y) + "/" + std::to_string(m) + "/" +
           std::to_string(d) + "/";
  }
  std::vector<std::string> Starts(CRtspEvents* ev) { return RecorderOf(ev)->log.CallsOf("StartRecordFile"); }

  QTemporaryDir dir;
  std::string root;
  rectest::ManualClock clock;
  rectest::FakeProbe probe;
  rectest::TestHost host;
  fakes::FakeRecorderFactory recorders;
  fakes::FakeStreamPull pull;
  fakes::FakeDeviceControl devctrl;
  DEV_INFO* dev = nullptr;
  std::unique_ptr<CRecSchemeManager> mgr;
};

TEST(FailoverTable, FollowsThePolicyAndThePathsThatAreSet) {
  struct Case {
    int cur, policy;
    bool p1, p2, p3;
    int want;
  } cases[] = {
      // stop when full: forward only, then off
      {1, 0, true, false, false, 0}, {1, 0, true, true, true, 2}, {1, 0, true, false, true, 3},
      {2, 0, true, true, false, 0},  {2, 0, true, true, true, 3},  {3, 0, true, true, true, 0},
      // overwrite: cycles through the paths that are set, else stays
      {1, 1, true, false, false, 1}, {1, 1, true, true, false, 2}, {1, 1, true, false, true, 3},
      {2, 1, true, true, false, 1},  {2, 1, false, true, false, 2}, {2, 1, true, true, true, 3},
      {3, 1, false, true, true, 2},  {3, 1, true, true, true, 1},  {3, 1, false, false, true, 3},
  };
  for (const Case& c : cases)
    EXPECT_EQ(rec::FailoverTarget(c.cur, c.policy, c.p1, c.p2, c.p3), c.want)
        << "path " << c.cur << " policy " << c.policy << " set " << c.p1 << c.p2 << c.p3;
}

// Each kind of storage event is told once; the same event again waits for
// its own path to have room, and another path's room does not count.
TEST(StorageNoticeTable, AnEventIsToldAgainOnlyAfterItsOwnPathHadRoom) {
  using rec::StorageEvent;
  const struct {
    StorageEvent::Kind kind;
    const char* to;
  } cases[] = {{StorageEvent::kMoved, "/two"}, {StorageEvent::kKept, ""}, {StorageEvent::kSwitchedOff, ""}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.kind);
    rec::StorageNotices notices;
    std::int64_t now = 1000;
    auto tell = [&](const char* channel) {
      notices.Add(c.kind, "Day", "/one", c.to, channel, now);
      notices.Add(StorageEvent::kKept, "Night", "/three", "", "Yard", now);  // another path's event
      now += rec::StorageNotices::kGatherSeconds;
      std::vector<std::string> told;
      for (const StorageEvent& e : notices.Due(now))
        if (e.scheme == "Day") told.insert(told.end(), e.channels.begin(), e.channels.end());
      return told;
    };
    EXPECT_EQ(tell("Gate"), std::vector<std::string>{"Gate"});
    EXPECT_TRUE(tell("Gate").empty()) << "told once";
    EXPECT_TRUE(tell("Door").empty()) << "a further channel of the told event";
    notices.PathHasRoom("/three");
    notices.PathHasRoom("/two");
    EXPECT_TRUE(tell("Gate").empty()) << "other paths had room, not the full one";
    notices.PathHasRoom("/one");
    EXPECT_EQ(tell("Door"), std::vector<std::string>{"Door"}) << "its path had room, then filled again";
  }
}

TEST_F(SchedulerTest, ASegmentRecordsStrictlyInsideItsTimesAndClosesItsOwnStream) {
  REC_SCHEME_INFO* s = Add(rectest::Scheme("Day", 0, {root}));
  s->lstTimeInfo.push_back(Segment(1, 8, 8, 0, 0, 12, 0, 0));
  clock.Set(2026, 1, 5, 8, 0, 0);
  Pass();
  Pass();
  EXPECT_EQ(dev->MainStream->StreamId, 0) << "not at the start time itself";
  clock.Set(2026, 1, 5, 8, 0, 1);
  ASSERT_TRUE(PassUntilRecording());
  EXPECT_TRUE(QDir(QString::fromStdString(DayFolder(root, "Schedule", 2026, 1, 5))).exists());
  const auto starts = Starts(dev->MainStream);
  ASSERT_EQ(starts.size(), 1u);
  EXPECT_NE(starts[0].find(DayFolder(root, "Schedule", 2026, 1, 5)), std::string::npos) << starts[0];
  EXPECT_NE(starts[0].find(", 0, 14400, 1800, 1)"), std::string::npos) << starts[0];
  EXPECT_EQ(pull.log.CallsOf("AddStream").size(), 1u);
  EXPECT_NE(pull.log.CallsOf("AddStream")[0].find("rtsp://127.0.0.1:554/mpeg4"), std::string::npos);
  EXPECT_EQ(pull.log.CallsOf("AddStream")[0].find("mpeg4cif"), std::string::npos) << "the main stream";
  EXPECT_STREQ(dev->AlarmSchemeName, "Day");
  EXPECT_EQ(dev->RecSegmentNo, 1);
  ASSERT_EQ(host.States(), std::vector<int>{2});
  EXPECT_EQ(host.reports[0].key, "00-11-22-33-44-55:127.0.0.1");

  clock.Set(2026, 1, 5, 11, 59, 59);
  Pass();
  EXPECT_EQ(dev->Recording, 1);
  clock.Set(2026, 1, 5, 12, 0, 0);
  Pass();
  EXPECT_EQ(dev->Recording, 0);
  EXPECT_EQ(dev->AlarmSchemeName[0], '\0');
  EXPECT_EQ(host.States(), (std::vector<int>{2, 3}));
  EXPECT_EQ(mgr->PendingCloses(), 0);
  EXPECT_EQ(dev->MainStream->StreamId, 0) << "the stream the scheduler opened is closed";
  EXPECT_EQ(dev->MainStreamId, 0);
  EXPECT_EQ(pull.log.CallsOf("DeleteStream").size(), 1u);
}

TEST_F(SchedulerTest, TheEndedRowLeavesTheChannelRecordingForTheNextRow) {
  REC_SCHEME_INFO* s = Add(rectest::Scheme("Two", 0, {root}));
  s->lstTimeInfo.push_back(Segment(1, 2, 8, 0, 0, 10, 0, 0));   // Monday
  s->lstTimeInfo.push_back(Segment(2, 2, 10, 0, 0, 12, 0, 0));
  clock.Set(2026, 1, 5, 9, 0, 0);
  ASSERT_TRUE(PassUntilRecording());
  EXPECT_EQ(dev->RecSegmentNo, 1);
  clock.Set(2026, 1, 5, 10, 0, 0);
  Pass();
  EXPECT_EQ(dev->Recording, 0);
  clock.Set(2026, 1, 5, 10, 0, 1);
  ASSERT_TRUE(PassUntilRecording());
  EXPECT_EQ(dev->RecSegmentNo, 2);
  clock.Advance(30);
  Pass();
  Pass();
  EXPECT_EQ(dev->Recording, 1) << "row 1's stop skips a channel recording for row 2";
  clock.Set(2026, 1, 6, 10, 30, 0);  // Tuesday: neither row
  Pass();
  EXPECT_EQ(dev->Recording, 1) << "a day without the rows leaves the recording to its own stop";
}

TEST_F(SchedulerTest, ACloudLoginRecordsTheSubStream) {
  g_nLoginType = 1;
  REC_SCHEME_INFO* s = Add(rectest::Scheme("Cloud", 0, {root}));
  s->lstTimeInfo.push_back(Segment(1, 8, 0, 0, 0, 23, 59, 59));
  clock.Set(2026, 1, 5, 9, 0, 0);
  ASSERT_TRUE(PassUntilRecording());
  ASSERT_EQ(pull.log.CallsOf("AddStream").size(), 1u);
  EXPECT_NE(pull.log.CallsOf("AddStream")[0].find("/mpeg4cif"), std::string::npos);
  EXPECT_EQ(dev->RecordingStreamType, 0);
}

TEST_F(SchedulerTest, AWatchedCameraRecordsFromThePanesStreamAndKeepsIt) {
  CRtspEvents* pane = dev->MainStream;
  const int id = pull.AddStream("rtsp://127.0.0.1:554/mpeg4", "", "", 1);
  pane->SetStreamInfo(id, 1, 0, 0);
  pane->m_bRenderMedia = 1;
  dev->MainStreamId = id;
  dev->Watching = 1;
  dev->WatchStreamType = 1;
  Feed();
  REC_SCHEME_INFO* s = Add(rectest::Scheme("Pane", 0, {root}));
  s->lstTimeInfo.push_back(Segment(1, 8, 8, 0, 0, 12, 0, 0));
  clock.Set(2026, 1, 5, 9, 0, 0);
  ASSERT_TRUE(PassUntilRecording());
  EXPECT_EQ(pull.log.CallsOf("AddStream").size(), 1u) << "no second stream";
  EXPECT_EQ(Starts(pane).size(), 1u);
  clock.Set(2026, 1, 5, 12, 0, 0);
  Pass();
  EXPECT_EQ(dev->Recording, 0);
  EXPECT_EQ(pane->StreamId, id) << "the pane keeps its stream";
  EXPECT_TRUE(pull.log.CallsOf("DeleteStream").empty());
}

// Two recorders' "Channel-2" in one motion scheme: the alarm of the second
// one's records that channel alone, and its end ends that recording alone.
TEST_F(SchedulerTest, AMotionAlarmRecordsTheAlarmedRecordersChannelOnly) {
  std::vector<DEV_INFO*> channels;
  for (const char* recorder : {"NVR1", "NVR2"}) {
    DEV_INFO d = *dev;
    rectest::Set(d.DevName, "Channel-2");
    rectest::Set(d.DevId, recorder);
    d.DevType = DEV_TYPE_NVR;
    d.CurNVRChannel = 2;
    std::lock_guard<CCriticalSection> lock(g_csConfig);
    channels.push_back(Listed(d));
  }
  REC_SCHEME_INFO* s = rectest::Scheme("Motion", 1, {root});
  s->PreRecTime = 0;
  for (DEV_INFO* c : channels) s->lstDevInfo.push_back(*c);
  s->lstTimeInfo.push_back(Segment(1, 8, 8, 0, 0, 20, 0, 0));
  {
    std::lock_guard<CCriticalSection> lock(g_csConfig);
    g_lstRecSchemeInfo.push_back(s);
  }
  clock.Set(2026, 1, 5, 10, 0, 0);
  channels[1]->MotionState = 14;
  for (int i = 0; i < 5 && !channels[1]->Recording; ++i) {
    Pass();
    for (DEV_INFO* c : channels)
      for (CRtspEvents* ev : {c->MainStream, c->SubStream})
        if (ev->StreamId != 0 && !ev->m_bDataReceived) pull.InjectMediaDescription(ev->StreamId, Desc());
    QCoreApplication::processEvents();
  }
  ASSERT_EQ(channels[1]->Recording, 1);
  EXPECT_EQ(channels[0]->Recording, 0);
  for (CRtspEvents* ev : {channels[0]->MainStream, channels[0]->SubStream})
    EXPECT_TRUE(!ev->Recorder() || Starts(ev).empty()) << "the first recorder's channel wrote no file";
  clock.Advance(61);
  Pass();
  EXPECT_EQ(channels[1]->Recording, 0) << "its alarm time is up";
}

TEST_F(SchedulerTest, AMotionAlarmRecordsWithPreRecordUntilItsTimeIsUp) {
  REC_SCHEME_INFO* s = Add(rectest::Scheme("Motion", 1, {root}));
  s->lstTimeInfo.push_back(Segment(1, 8, 8, 0, 0, 20, 0, 0));
  REC_SCHEME_INFO* io = Add(rectest::Scheme("Inputs", 2, {root}));
  io->lstTimeInfo.push_back(Segment(1, 8, 8, 0, 0, 20, 0, 0));
  clock.Set(2026, 1, 5, 10, 0, 0);
  Pass();
  Feed();
  Pass();
  ASSERT_NE(dev->MainStream->StreamId, 0) << "the pre-record stream is open";
  EXPECT_EQ(dev->MainStream->m_nRecBufTime, 5);
  EXPECT_EQ(dev->Recording, 0);

  dev->MotionState = 14;
  Pass();
  ASSERT_EQ(dev->Recording, 1);
  const auto starts = Starts(dev->MainStream);
  ASSERT_EQ(starts.size(), 1u);
  EXPECT_NE(starts[0].find(DayFolder(root, "Motion", 2026, 1, 5)), std::string::npos) << starts[0];
  EXPECT_NE(starts[0].find(", 5, 60, 1800, 1)"), std::string::npos) << "pre-record and alarm length: " << starts[0];
  EXPECT_EQ(devctrl.log.CallsOf("RequestIFrame").size(), 1u);
  EXPECT_EQ(host.States(), std::vector<int>{2});

  clock.Advance(30);
  dev->MotionState = 14;  // a second alarm meanwhile changes nothing
  Pass();
  EXPECT_EQ(Starts(dev->MainStream).size(), 1u);
  clock.Advance(30);
  Pass();
  EXPECT_EQ(dev->Recording, 0);
  EXPECT_EQ(dev->MotionState, 0);
  EXPECT_EQ(host.States(), (std::vector<int>{2, 3}));
  EXPECT_NE(dev->MainStream->StreamId, 0) << "the stream stays for the pre-record";
  Pass();
  EXPECT_EQ(Starts(dev->MainStream).size(), 1u) << "no new recording without a new alarm";

  dev->IoState = 15;  // only input schemes
  Pass();
  EXPECT_EQ(dev->Recording, 1);
  EXPECT_STREQ(dev->AlarmSchemeName, "Inputs");
}

TEST_F(SchedulerTest, AnAlarmBeforeTheDayFolderExistsMakesTheFolderFirst) {
  CRtspEvents* pane = dev->MainStream;
  const int id = pull.AddStream("rtsp://127.0.0.1:554/mpeg4", "", "", 1);
  pane->SetStreamInfo(id, 1, 5, 0);
  dev->MainStreamId = id;
  Feed();
  REC_SCHEME_INFO* s = Add(rectest::Scheme("Motion", 1, {root}));
  s->lstTimeInfo.push_back(Segment(1, 8, 8, 0, 0, 20, 0, 0));
  dev->MotionState = 14;
  clock.Set(2026, 1, 5, 10, 0, 0);
  Pass();
  EXPECT_TRUE(QDir(QString::fromStdString(DayFolder(root, "Motion", 2026, 1, 5))).exists());
  Pass();
  ASSERT_EQ(dev->Recording, 1);
  const auto starts = Starts(pane);
  ASSERT_EQ(starts.size(), 1u);
  EXPECT_NE(starts[0].find(DayFolder(root, "Motion", 2026, 1, 5)), std::string::npos) << starts[0];
}

// A week segment records on its own day only (day 8: every day), for a
// schedule and for an alarm alike; each day of one week, from a fresh start.
TEST_F(SchedulerTest, ASegmentRecordsOnItsOwnDayOfTheWeekOnly) {
  struct Case {
    int startType;  // 0 schedule, 1 motion alarm
    int day;        // 1 Sunday .. 7 Saturday, 8 every day
    const char* week;  // records or not, Sunday 4 .. Saturday 10 January 2026
  };
  const Case cases[] = {
      {0, 1, "1000000"}, {0, 2, "0100000"}, {0, 4, "0001000"}, {0, 7, "0000001"}, {0, 8, "1111111"},
      {1, 1, "1000000"}, {1, 2, "0100000"}, {1, 4, "0001000"}, {1, 7, "0000001"}, {1, 8, "1111111"},
  };
  for (const Case& c : cases) {
    std::string week;
    for (int date = 4; date <= 10; ++date) {
      TearDown();
      SetUp();
      clock.Set(2026, 1, date, 10, 0, 0);
      if (c.startType == 1) {
        // The pane's stream carries the alarm recording: only the alarm's
        // own day check decides.
        const int id = pull.AddStream("rtsp://127.0.0.1:554/mpeg4", "", "", 1);
        dev->MainStream->SetStreamInfo(id, 1, 5, 0);
        dev->MainStreamId = id;
        Feed();
        dev->MotionState = 14;
      }
      REC_SCHEME_INFO* s = Add(rectest::Scheme("Week", c.startType, {root}));
      s->lstTimeInfo.push_back(Segment(1, c.day, 8, 0, 0, 20, 0, 0));
      week += PassUntilRecording() ? '1' : '0';
    }
    EXPECT_EQ(week, c.week) << (c.startType ? "alarm" : "schedule") << " segment of day " << c.day;
  }
}

// An alarm records only strictly inside its segment's times, as a schedule
// does: not at the start or the end second itself.
TEST_F(SchedulerTest, AnAlarmRecordsStrictlyInsideItsSegmentsTimes) {
  struct Case {
    int h, m, s;
    bool records;
  };
  const Case cases[] = {{7, 59, 59, false}, {8, 0, 0, false}, {8, 0, 1, true},
                        {19, 59, 59, true}, {20, 0, 0, false}, {23, 0, 0, false}};
  for (const Case& c : cases) {
    TearDown();
    SetUp();
    clock.Set(2026, 1, 5, c.h, c.m, c.s);
    const int id = pull.AddStream("rtsp://127.0.0.1:554/mpeg4", "", "", 1);
    dev->MainStream->SetStreamInfo(id, 1, 5, 0);
    dev->MainStreamId = id;
    Feed();
    dev->MotionState = 14;
    REC_SCHEME_INFO* s = Add(rectest::Scheme("Motion", 1, {root}));
    s->lstTimeInfo.push_back(Segment(1, 2, 8, 0, 0, 20, 0, 0));
    EXPECT_EQ(PassUntilRecording(), c.records) << c.h << ":" << c.m << ":" << c.s;
  }
}

TEST_F(SchedulerTest, AFullPathFailsOverAsThePolicySays) {
  const std::string p1 = root + "/one", p3 = root + "/three";
  REC_SCHEME_INFO* s = Add(rectest::Scheme("Full", 0, {p1, "", p3}, 0));
  s->lstTimeInfo.push_back(Segment(1, 8, 0, 0, 0, 23, 59, 59));
  clock.Set(2026, 1, 5, 9, 0, 0);
  ASSERT_TRUE(PassUntilRecording());
  EXPECT_NE(Starts(dev->MainStream)[0].find(p1 + "/Record/"), std::string::npos);

  probe.SetBytes(p1, 5 * rec::kGiB - 1);  // one byte short of 5 GiB
  Pass();
  Pass();
  EXPECT_EQ(dev->CurStoragePath, 3);
  EXPECT_EQ(dev->Recording, 1);
  ASSERT_EQ(Starts(dev->MainStream).size(), 2u);
  EXPECT_NE(Starts(dev->MainStream)[1].find(p3 + "/Record/"), std::string::npos) << "the file goes on on path 3";
  EXPECT_NE(Starts(dev->MainStream)[1].find(", 5, 86399, 1800, 1)"), std::string::npos);

  probe.Set(p3, 0, 0, false);  // unreadable counts as full
  Pass();
  EXPECT_EQ(s->OnOff, 0) << "a stop-when-full scheme is switched off after its last path";
  EXPECT_EQ(dev->Recording, 0);
}

// A full disk under a scheme of eight channels: their streams' files are
// refused one after the other over several passes, while the free space of
// path 1 still reads as enough. The operator gets one message naming both
// paths and every channel, and every channel records on path 2.
TEST_F(SchedulerTest, AFailoverOfEightChannelsIsToldOnce) {
  const std::string p1 = root + "/one", p2 = root + "/two";
  REC_SCHEME_INFO* s = Add(rectest::Scheme("Eight", 0, {p1, p2}, 0));
  s->lstTimeInfo.push_back(Segment(1, 8, 0, 0, 0, 23, 59, 59));
  std::vector<DEV_INFO*> channels{dev};
  {
    std::lock_guard<CCriticalSection> lock(g_csConfig);
    for (int n = 2; n <= 8; ++n) {
      DEV_INFO d = *dev;
      rectest::Set(d.DevName, "Gate-" + std::to_string(n));
      channels.push_back(Listed(d));
      s->lstDevInfo.push_back(*channels.back());
    }
  }
  auto all = [&](auto pred) { return std::all_of(channels.begin(), channels.end(), pred); };
  clock.Set(2026, 1, 5, 9, 0, 0);
  for (int i = 0; i < 6 && !all([](DEV_INFO* d) { return d->Recording == 1; }); ++i) {
    Pass();
    for (DEV_INFO* d : channels)
      for (CRtspEvents* ev : {d->MainStream, d->SubStream})
        if (ev->StreamId != 0 && !ev->m_bDataReceived) pull.InjectMediaDescription(ev->StreamId, Desc());
    QCoreApplication::processEvents();
  }
  ASSERT_TRUE(all([](DEV_INFO* d) { return d->Recording == 1 && d->CurStoragePath == 1; }));

  for (std::size_t i = 0; i < channels.size(); ++i) {
    CRtspEvents* ev = channels[i]->MainStream;
    RecorderOf(ev)->InjectEvent(3, ev->m_lFileId, ENOSPC);
    if (i % 3 == 2) Pass();  // the refusals straddle passes
  }
  for (int i = 0; i < 4; ++i) {
    QCoreApplication::processEvents();
    Pass();
  }
  EXPECT_TRUE(host.warnings.empty()) << "the channels of the event are still gathered";
  clock.Advance(rec::StorageNotices::kGatherSeconds);
  for (int i = 0; i < 3; ++i) Pass();
  ASSERT_EQ(host.warnings.size(), 1u);
  const QString& told = host.warnings[0];
  EXPECT_TRUE(told.contains(QString::fromStdString(p1)) && told.contains(QString::fromStdString(p2))) << told.toStdString();
  EXPECT_TRUE(told.contains("Gate, Gate-2, Gate-3, Gate-4, Gate-5, Gate-6, Gate-7, Gate-8")) << told.toStdString();
  EXPECT_TRUE(all([](DEV_INFO* d) { return d->Recording == 1 && d->CurStoragePath == 2; }));
  EXPECT_EQ(s->OnOff, 1);

  // Later passes: nothing new to tell.
  clock.Advance(10);
  Pass();
  EXPECT_EQ(host.warnings.size(), 1u);
}

// The channel's current path cleared on the strategy page: its recording
// stops, and it records on the first path still set.
TEST_F(SchedulerTest, AClearedCurrentPathMovesTheChannelToTheFirstPathSet) {
  const std::string p2 = root + "/two", p3 = root + "/three";
  REC_SCHEME_INFO* s = Add(rectest::Scheme("Moved", 0, {root + "/one", p2, p3}, 1));
  s->lstTimeInfo.push_back(Segment(1, 8, 0, 0, 0, 23, 59, 59));
  clock.Set(2026, 1, 5, 9, 0, 0);
  ASSERT_TRUE(PassUntilRecording());
  ASSERT_EQ(dev->CurStoragePath, 1);
  {
    std::lock_guard<CCriticalSection> lock(g_csConfig);
    s->StoragePath1[0] = '\0';
  }
  Pass();
  EXPECT_EQ(dev->CurStoragePath, 2);
  EXPECT_EQ(RecorderOf(dev->MainStream)->log.CallsOf("StopRecordFile").size(), 1u) << "the recording stops first";
  ASSERT_TRUE(PassUntilRecording());
  ASSERT_EQ(Starts(dev->MainStream).size(), 2u);
  EXPECT_NE(Starts(dev->MainStream)[1].find(p2 + "/Record/"), std::string::npos) << Starts(dev->MainStream)[1];
}

// A stop-when-full scheme switched off by its full last path: the stream it
// had opened for a channel still waiting for its pictures is closed, and no
// pass opens one again.
TEST_F(SchedulerTest, ASchemeSwitchedOffClosesTheStreamsItOpened) {
  const std::string p1 = root + "/one";
  REC_SCHEME_INFO* s = Add(rectest::Scheme("Off", 0, {p1}, 0));
  s->lstTimeInfo.push_back(Segment(1, 8, 0, 0, 0, 23, 59, 59));
  DEV_INFO* waiting = nullptr;
  {
    std::lock_guard<CCriticalSection> lock(g_csConfig);
    DEV_INFO d = *dev;
    rectest::Set(d.DevName, "Yard");
    waiting = Listed(d);
    s->lstDevInfo.push_back(*waiting);
  }
  clock.Set(2026, 1, 5, 9, 0, 0);
  ASSERT_TRUE(PassUntilRecording());  // feeds the first channel only
  ASSERT_NE(waiting->MainStream->StreamId, 0) << "opened, its pictures not come yet";
  ASSERT_EQ(waiting->Recording, 0);

  probe.SetBytes(p1, rec::kGiB);
  Pass();
  ASSERT_EQ(s->OnOff, 0);
  const std::size_t opened = pull.log.CallsOf("AddStream").size();
  for (int i = 0; i < 3; ++i) Pass();
  EXPECT_EQ(mgr->PendingCloses(), 0);
  EXPECT_EQ(waiting->MainStream->StreamId, 0) << "the waiting channel's stream is closed";
  EXPECT_EQ(dev->MainStream->StreamId, 0);
  EXPECT_EQ(pull.log.CallsOf("AddStream").size(), opened) << "and none is opened again";
  clock.Advance(rec::StorageNotices::kGatherSeconds);
  Pass();
  ASSERT_EQ(host.warnings.size(), 1u);
  EXPECT_TRUE(host.warnings[0].contains("Gate, Yard")) << host.warnings[0].toStdString();
}

// A scheme of ten channels switched off: the message names the first eight
// and counts the rest.
TEST_F(SchedulerTest, AMessageNamesEightChannelsAndCountsTheRest) {
  const std::string p1 = root + "/one";
  REC_SCHEME_INFO* s = Add(rectest::Scheme("Ten", 0, {p1}, 0));
  s->lstTimeInfo.push_back(Segment(1, 8, 0, 0, 0, 23, 59, 59));
  for (int n = 2; n <= 10; ++n) {
    DEV_INFO d = *dev;
    rectest::Set(d.DevName, "Gate-" + std::to_string(n));
    d.MainStream = d.SubStream = nullptr;
    s->lstDevInfo.push_back(d);
  }
  clock.Set(2026, 1, 5, 9, 0, 0);
  ASSERT_TRUE(PassUntilRecording());
  probe.SetBytes(p1, rec::kGiB);
  Pass();
  ASSERT_EQ(s->OnOff, 0);
  clock.Advance(rec::StorageNotices::kGatherSeconds);
  Pass();
  ASSERT_EQ(host.warnings.size(), 1u);
  const QString named = "Gate, Gate-2, Gate-3, Gate-4, Gate-5, Gate-6, Gate-7, Gate-8";
  const QString& told = host.warnings[0];
  EXPECT_TRUE(told.contains(LoadStr(39605).arg(named).arg(2))) << told.toStdString();  // "%1 and %2 more"
  EXPECT_FALSE(told.contains("Gate-9")) << told.toStdString();
}

// It stays on its one full path (the recycler makes room there), and the
// log and the operator hear so when the path fills, not on every pass (five
// a second).
TEST_F(SchedulerTest, AnOverwriteSchemeWithOneFullPathKeepsRecordingThere) {
  const std::string logPath = root + "/clientlog.txt";
  ASSERT_EQ(OpenLog(logPath.c_str()), 0);
  struct Closer {
    ~Closer() { CloseLog(); }
  } closer;
  auto count = [&](const std::string& needle) {
    std::ifstream in(logPath);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    int n = 0;
    for (auto at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1)) ++n;
    return n;
  };
  const std::string lessThan5G = "less than 5G", staysThere = "it stays there";

  REC_SCHEME_INFO* s = Add(rectest::Scheme("Over", 0, {root}, 1));
  s->lstTimeInfo.push_back(Segment(1, 8, 0, 0, 0, 23, 59, 59));
  probe.Set(root, 4);
  clock.Set(2026, 1, 5, 9, 0, 0);
  ASSERT_TRUE(PassUntilRecording());
  // Twenty passes over ten seconds: the operator is told once too.
  auto passes = [&] {
    for (int i = 0; i < 20; ++i) {
      Pass();
      if (i % 2) clock.Advance(1);
    }
  };
  passes();
  EXPECT_EQ(dev->CurStoragePath, 1);
  EXPECT_EQ(s->OnOff, 1);
  EXPECT_EQ(dev->Recording, 1);
  EXPECT_EQ(count(lessThan5G), 1);
  EXPECT_EQ(count(staysThere), 1);
  EXPECT_EQ(host.warnings.size(), 1u);

  // The recycler made room, then the path filled again: told again, once.
  probe.Set(root, 6);
  Pass();
  probe.Set(root, 4);
  passes();
  EXPECT_EQ(count(lessThan5G), 2);
  EXPECT_EQ(count(staysThere), 2);
  EXPECT_EQ(host.warnings.size(), 2u);
}

// A file the disk refused on the one path of an overwrite scheme, whose free
// space still reads as enough: the channel stays on that path and starts a
// file there again after a minute, not on every pass.
TEST_F(SchedulerTest, APathThatRefusedAFileIsTriedAgainAfterAMinute) {
  REC_SCHEME_INFO* s = Add(rectest::Scheme("Over", 0, {root}, 1));
  s->lstTimeInfo.push_back(Segment(1, 8, 0, 0, 0, 23, 59, 59));
  clock.Set(2026, 1, 5, 9, 0, 0);
  ASSERT_TRUE(PassUntilRecording());
  CRtspEvents* ev = dev->MainStream;
  ASSERT_EQ(Starts(ev).size(), 1u);
  RecorderOf(ev)->InjectEvent(3, ev->m_lFileId, ENOSPC);
  QCoreApplication::processEvents();
  for (int i = 0; i < 6; ++i) {
    Pass();
    Feed();
    clock.Advance(9);
  }
  EXPECT_EQ(dev->Recording, 0);
  EXPECT_EQ(Starts(ev).size(), 1u) << "no file started within the minute";
  EXPECT_EQ(dev->CurStoragePath, 1);
  clock.Advance(7);
  EXPECT_TRUE(PassUntilRecording());
  EXPECT_EQ(Starts(dev->MainStream).size(), 2u);
}

TEST_F(SchedulerTest, ASchemeWithoutANameIsNeverRun) {
  REC_SCHEME_INFO* s = Add(rectest::Scheme("", 0, {root}));
  s->lstTimeInfo.push_back(Segment(1, 8, 0, 0, 0, 23, 59, 59));
  s->OnOff = 0;
  dev->Recording = 1;  // recording for something else, with no scheme name kept
  clock.Set(2026, 1, 5, 9, 0, 0);
  Pass();
  EXPECT_EQ(dev->Recording, 1);
  s->OnOff = 1;
  dev->Recording = 0;
  Pass();
  Pass();
  Feed();
  Pass();
  EXPECT_EQ(dev->Recording, 0);
  EXPECT_TRUE(pull.log.CallsOf("AddStream").empty());
}

TEST_F(SchedulerTest, StateReportsNameTheChannelNumber) {
  // A recorder's channel by its number, whatever its name; the recorder
  // itself and a camera are channel 0, whatever digits their names end in.
  struct Case {
    int type;
    const char* name;
    int nvrChannel;
    int channel;
  } cases[] = {{DEV_TYPE_NVR, "Gate", 12, 12},
               {DEV_TYPE_NVR, "Hall-12", 0, 0},
               {DEV_TYPE_IPC, "Cam-3", 0, 0},
               {DEV_TYPE_DVS, "Box-Stream3", 0, 3}};
  for (const Case& c : cases) {
    DEV_INFO d{};
    d.DevType = c.type;
    d.CurNVRChannel = c.nvrChannel;
    rectest::Set(d.DevName, c.name);
    rectest::Set(d.IPAddr, "10.0.0.9");
    mgr->ReportRecordState(d, 2);
  }
  QCoreApplication::processEvents();
  ASSERT_EQ(host.reports.size(), 4u);
  for (std::size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(host.reports[i].channel, cases[i].channel) << cases[i].name;
    EXPECT_EQ(host.reports[i].key, "00-11-22-33-44-55:10.0.0.9");
  }
}

TEST_F(SchedulerTest, ThreadsStopPromptlyOnTheirFlag) {
  ASSERT_TRUE(mgr->Start());
  CRecFileManager recycler(0);
  ASSERT_TRUE(recycler.Start());
  QCoreApplication::processEvents();
  mgr->RequestStop();
  recycler.RequestStop();
  EXPECT_TRUE(mgr->Wait(2000));
  EXPECT_TRUE(recycler.Wait(2000)) << "woken from its 5 s wait";
}

}  // namespace
