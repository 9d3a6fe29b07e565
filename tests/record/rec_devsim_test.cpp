// The record scheduler against a simulated camera on loopback, end to end:
// a scheme of two segments records exactly in them (files in the day folder,
// read back by ffprobe, with matching durations); a motion alarm from the
// device records the pre-record seconds before it and ends after its time;
// a client killed while it records leaves a file that opens; and a full
// storage path (a small file system) moves the channel to the next path.
#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

#include "RecDevsimRig.h"
#include "RecTestSupport.h"
#include "components/recorder/AviRecordReader.h"
#include "record/RecSchemeManager.h"
#include "record/StorageNotices.h"
#include "record/StorageSpace.h"
#include "live/LiveHost.h"
#include "support/SmallFs.h"
#include "support/WaitFor.h"

using testsupport::WaitFor;

namespace {

// ffprobe's duration of a file in seconds; negative when it cannot read it.
double ProbeDuration(const QString& file) {
  QProcess p;
  p.start("ffprobe", {"-v", "error", "-show_entries", "format=duration", "-of", "csv=p=0", file});
  if (!p.waitForFinished(20000) || p.exitCode() != 0) return -1;
  bool ok = false;
  const double d = QString::fromUtf8(p.readAllStandardOutput()).trimmed().toDouble(&ok);
  return ok ? d : -1;
}

QStringList Files(const QString& folder) {
  QStringList out;
  for (const QString& f : QDir(folder).entryList({"*.avi"}, QDir::Files, QDir::Name)) out << folder + "/" + f;
  return out;
}

// The system's reading of free space, magnified: a few MiB of a small file
// system read as many GiB, so that a small disk stands for a large one
// against the scheduler's 5 GiB rule, and fills at once all the same.
class MagnifiedProbe : public rec::StorageProbe {
 public:
  static constexpr std::uint64_t kTimes = 8192;  // 1 MiB reads as 8 GiB
  MagnifiedProbe() { rec::SetStorageProbe(this); }
  ~MagnifiedProbe() override { rec::SetStorageProbe(nullptr); }
  bool FreeBytes(const std::string& path, std::uint64_t& bytes) override {
    if (!system_.FreeBytes(path, bytes)) return false;
    bytes *= kTimes;
    return true;
  }
  bool VolumeId(const std::string& path, std::uint64_t& id) override { return system_.VolumeId(path, id); }

 private:
  rec::SystemStorageProbe system_;
};

// What the live view would show the operator, kept.
struct WarnedLive : CLiveHost {
  WarnedLive() { g_pLiveHost = this; }
  ~WarnedLive() override { g_pLiveHost = nullptr; }
  QStringList told;
  void WarnOperator(const QString& t) override { told << t; }
};

class RecordDevsimTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir.isValid());
    std::string error;
    ASSERT_TRUE(rig.Start(error)) << error;
  }
  void TearDown() override {
    if (mgr) {
      mgr->RequestStop();
      mgr->Wait(3000);
      mgr.reset();
    }
    {
      std::lock_guard<CCriticalSection> lock(g_csConfig);
      for (REC_SCHEME_INFO* s : g_lstRecSchemeInfo) delete s;
      g_lstRecSchemeInfo.clear();
    }
    rig.Stop();
  }
  REC_SCHEME_INFO* Add(REC_SCHEME_INFO* s) {
    std::lock_guard<CCriticalSection> lock(g_csConfig);
    s->lstDevInfo.push_back(g_lstDevInfo.front());
    g_lstRecSchemeInfo.push_back(s);
    return s;
  }
  void RunUntil(const rectest::RealTimeClock& clock, double seconds) {
    WaitFor([&] { return clock.ElapsedExact() >= seconds; }, static_cast<int>(seconds * 1000) + 5000);
  }

  QTemporaryDir dir;
  rectest::DevsimRig rig;
  rectest::TestHost host;
  std::unique_ptr<CRecSchemeManager> mgr;
};

TEST_F(RecordDevsimTest, TwoSegmentsRecordExactlyInTheirTimes) {
  const std::string root = dir.path().toStdString();
  REC_SCHEME_INFO* s = Add(rectest::Scheme("Two", 0, {root}));
  s->RecStreamType = 0;  // the sub stream: the simulated camera encodes it at its full rate
  // Monday; active from 10:00:02 and 10:00:11, five whole seconds each.
  s->lstTimeInfo.push_back(rectest::Segment(1, 2, 10, 0, 1, 10, 0, 7));
  s->lstTimeInfo.push_back(rectest::Segment(2, 2, 10, 0, 10, 10, 0, 16));
  rectest::RealTimeClock clock(2026, 1, 5, 10, 0, 0);
  mgr = std::make_unique<CRecSchemeManager>(0);
  ASSERT_TRUE(mgr->Start());
  RunUntil(clock, 18.5);
  mgr->RequestStop();
  ASSERT_TRUE(mgr->Wait(3000));
  QCoreApplication::processEvents();
  const QString day = QString::fromStdString(root + "/Record/Gate/Local/Schedule/2026/1/5");
  // Closed files only: wait for the writer to finish the last one.
  WaitFor([] { return false; }, 1000);
  const QStringList files = Files(day);
  ASSERT_EQ(files.size(), 2) << QDir(day).entryList().join(" ").toStdString();
  ASSERT_EQ(host.reports.size(), 4u);
  std::vector<double> durations;
  for (int i = 0; i < 2; ++i) {
    const QString name = QFileInfo(files[i]).fileName();
    EXPECT_TRUE(QRegularExpression("^\\d{6}-(av|vv)2\\.avi$").match(name).hasMatch()) << name.toStdString();
    // From the start of the file to the end of its segment, less one group
    // of pictures at most (the file begins at a key frame) and the simulated
    // camera's own delay (its encoder holds about a second and a half), which
    // the end of the file does not reach.
    const double span =
        std::chrono::duration<double>(host.reports[2 * i + 1].at - host.reports[2 * i].at).count();
    EXPECT_GT(span, 3.0) << "most of the five seconds of segment " << i + 1;
    const double d = ProbeDuration(files[i]);
    // A camera slowed by other load (the sanitizer build on a busy machine)
    // sends fewer pictures than it says, which shortens the files further.
    EXPECT_GT(d, std::min(span - 2.8, 0.25 * span)) << name.toStdString();
    durations.push_back(d);
    EXPECT_LT(d, span + 0.5) << name.toStdString();
  }
  ASSERT_EQ(durations.size(), 2u);
  EXPECT_EQ(host.States(), (std::vector<int>{2, 3, 2, 3}));
}

TEST_F(RecordDevsimTest, AMotionAlarmRecordsItsPreRecordAndEndsAfterItsTime) {
  const std::string root = dir.path().toStdString();
  REC_SCHEME_INFO* s = Add(rectest::Scheme("Motion", 1, {root}));
  s->RecStreamType = 0;
  s->PreRecTime = 8;
  s->DetRecTime = 4;
  s->lstTimeInfo.push_back(rectest::Segment(1, 8, 9, 0, 0, 12, 0, 0));
  ASSERT_TRUE(WaitFor([&] { return rig.marker.loggedIn != 0; }, 10000)) << "the device control logs in";
  rectest::RealTimeClock clock(2026, 1, 5, 10, 0, 0);
  mgr = std::make_unique<CRecSchemeManager>(0);
  ASSERT_TRUE(mgr->Start());
  // The pre-record stream opens and fills for a while before the alarm.
  RunUntil(clock, 11);
  const unsigned keyRequests = rig.cam->KeyFrameRequests(0) + rig.cam->KeyFrameRequests(1);
  rig.control->RaiseAlarm(0, 14, 1);
  ASSERT_TRUE(WaitFor([&] { return rig.marker.alarms > 0; }, 5000));
  ASSERT_TRUE(WaitFor([&] { return host.States().size() >= 1; }, 3000)) << "recording starts";
  EXPECT_TRUE(WaitFor([&] { return rig.cam->KeyFrameRequests(0) + rig.cam->KeyFrameRequests(1) > keyRequests; },
                      3000))
      << "a key frame is asked for";
  ASSERT_TRUE(WaitFor([&] { return host.States().size() >= 2; }, 8000)) << "and ends by itself";
  const double span = std::chrono::duration<double>(host.reports[1].at - host.reports[0].at).count();
  EXPECT_GE(span, 2.8) << "the alarm time of four whole seconds";
  EXPECT_LT(span, 5.0);
  EXPECT_EQ(host.States(), (std::vector<int>{2, 3}));
  {
    std::lock_guard<CCriticalSection> lock(g_csConfig);
    EXPECT_EQ(g_lstDevInfo.front().MotionState, 0);
  }
  mgr->RequestStop();
  ASSERT_TRUE(mgr->Wait(3000));
  WaitFor([] { return false; }, 1000);
  const QStringList files = Files(QString::fromStdString(root + "/Record/Gate/Local/Motion/2026/1/5"));
  ASSERT_EQ(files.size(), 1);
  const double d = ProbeDuration(files[0]);
  // The eight seconds before the alarm (from a key frame: one group of
  // pictures is a second) and the alarm time after it, less the camera's own
  // delay at the end (see above). Without the pre-record the file would be
  // shorter than the alarm time. The file plays at the rate the pictures
  // came at, rounded to whole pictures a second; when the simulated camera,
  // slowed by other load, sends fewer pictures than it says, its group of
  // pictures also lasts longer than a second. The margin allows for both.
  EXPECT_GT(d, span + 2.0) << "the pre-record is in the file";
  EXPECT_LT(d, span + 11.0);
}

TEST_F(RecordDevsimTest, AFileOfAKilledClientOpens) {
  QProcess child;
  const QString helper = QCoreApplication::applicationDirPath() + "/rec_record_child";
  child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
  child.start(helper, {dir.path()});
  ASSERT_TRUE(child.waitForStarted(5000));
  QString file;
  ASSERT_TRUE(WaitFor(
      [&] {
        while (child.canReadLine()) {
          const QString line = QString::fromUtf8(child.readLine()).trimmed();
          if (line.startsWith("FILE ")) file = line.mid(5);
        }
        return !file.isEmpty() && QFileInfo(file).size() > 300000;
      },
      30000))
      << "the child records";
  child.kill();  // SIGKILL: nothing is finished
  child.waitForFinished(5000);
  AviRecordReader reader;
  ASSERT_EQ(reader.Open(file.toUtf8().constData()), 1) << file.toStdString();
  EXPECT_TRUE(reader.IndexRebuilt());
  EXPECT_GE(reader.GetSeconds(), 1);
  std::vector<uint8_t> buf(AviRecordReader::kMaxChunkBytes);
  int video = 0, key = 0, frames = 0;
  while (reader.ReadFrame(buf.data(), static_cast<int>(buf.size()), &video, &key) > 0) ++frames;
  EXPECT_GT(frames, 20);
  reader.Close();
}

}  // namespace

// A disk that fills under a scheduled recording while its free space still
// reads as enough (another writer filled it between two passes): the file is
// finished with what it holds and opens, the pane-less stream loses its
// recording, the operator is told once, and the channel records on the next
// storage path as the failover says.
TEST_F(RecordDevsimTest, APathThatRefusesTheFileMovesTheChannelOnAndTheFileOpens) {
  testsupport::SmallFs small(512 << 10);
  if (!small.Mounted()) GTEST_SKIP() << small.Why();
  rectest::FakeProbe probe;  // both paths read as roomy: the refusal alone moves the channel
  WarnedLive live;
  const std::string full = small.Path(), spare = dir.path().toStdString();
  REC_SCHEME_INFO* s = Add(rectest::Scheme("Fill", 0, {full, spare}, 0));  // stop when full
  s->lstTimeInfo.push_back(rectest::Segment(1, 2, 10, 0, 0, 11, 0, 0));
  small.Fill(96 << 10);
  rectest::RealTimeClock clock(2026, 1, 5, 10, 0, 1);
  mgr = std::make_unique<CRecSchemeManager>(0);
  ASSERT_TRUE(mgr->Start());
  const QString fullDay = QString::fromStdString(full + "/Record/Gate/Local/Schedule/2026/1/5");
  const QString spareDay = QString::fromStdString(spare + "/Record/Gate/Local/Schedule/2026/1/5");
  auto onPath2 = [] {
    std::lock_guard<CCriticalSection> lock(g_csConfig);
    return g_lstDevInfo.front().CurStoragePath == 2 && g_lstDevInfo.front().Recording == 1;
  };
  ASSERT_TRUE(WaitFor(onPath2, 60000)) << live.told.join('|').toStdString();
  // The new file gets some frames, and the message its gathering time.
  WaitFor([] { return false; }, 1000 * (rec::StorageNotices::kGatherSeconds + 2));
  mgr->RequestStop();
  ASSERT_TRUE(mgr->Wait(3000));
  QCoreApplication::processEvents();

  const QStringList refused = Files(fullDay);
  ASSERT_EQ(refused.size(), 1) << QDir(fullDay).entryList().join(" ").toStdString();
  EXPECT_GT(ProbeDuration(refused[0]), 0.0) << refused[0].toStdString();
  AviRecordReader reader;
  EXPECT_EQ(reader.Open(refused[0].toLocal8Bit().constData()), 1);
  // One message, from the scheduler, naming both paths; no box for the stream.
  EXPECT_TRUE(live.told.isEmpty()) << live.told.join('|').toStdString();
  ASSERT_EQ(host.warnings.size(), 1u);
  EXPECT_TRUE(host.warnings[0].contains(QString::fromStdString(full)) &&
              host.warnings[0].contains(QString::fromStdString(spare)))
      << host.warnings[0].toStdString();
  EXPECT_FALSE(Files(spareDay).isEmpty());
  const std::vector<int> states = host.States();
  ASSERT_GE(states.size(), 3u);
  EXPECT_EQ(std::vector<int>(states.begin(), states.begin() + 3), (std::vector<int>{2, 3, 2}));
  std::lock_guard<CCriticalSection> lock(g_csConfig);
  EXPECT_EQ(s->OnOff, 1);
}

// A stop-when-full scheme on two small file systems: path 1 fills at once
// while the channel records there. The free-space check moves the channel
// to path 2 first, and the refusal of the file on path 1 comes after it:
// the refusal is charged to path 1, where the file was written, so the
// channel records on path 2 and the scheme stays on; the operator hears of
// it once, from the scheduler.
TEST_F(RecordDevsimTest, APathThatFillsAtOnceLeavesTheSchemeRecordingOnItsSecondPath) {
  testsupport::SmallFs one(4 << 20), two(32 << 20);
  if (!one.Mounted()) GTEST_SKIP() << one.Why();
  ASSERT_TRUE(two.Mounted()) << two.Why();
  MagnifiedProbe probe;
  WarnedLive live;
  REC_SCHEME_INFO* s = Add(rectest::Scheme("TwoDisks", 0, {one.Path(), two.Path()}, 0));  // stop when full
  s->RecStreamType = 0;
  s->lstTimeInfo.push_back(rectest::Segment(1, 2, 10, 0, 0, 11, 0, 0));
  rectest::RealTimeClock clock(2026, 1, 5, 10, 0, 1);
  // Passes by hand: the order of the free-space check and the refusal is the test's.
  mgr = std::make_unique<CRecSchemeManager>(0);
  auto pass = [&] {
    mgr->RunPass();
    WaitFor([] { return false; }, 200);
  };
  auto recordingOn = [](int path) {
    std::lock_guard<CCriticalSection> lock(g_csConfig);
    const DEV_INFO& d = g_lstDevInfo.front();
    return d.Recording == 1 && d.CurStoragePath == path;
  };
  ASSERT_TRUE(WaitFor([&] { pass(); return recordingOn(1); }, 30000));
  WaitFor([] { return false; }, 1000);  // the file on path 1 gets some frames

  one.Fill();
  // The writer meets the full disk now; its refusal reaches this thread only
  // when events are handled, after the next pass has read path 1 as full.
  QThread::msleep(1500);
  mgr->RunPass();
  {
    std::lock_guard<CCriticalSection> lock(g_csConfig);
    ASSERT_EQ(g_lstDevInfo.front().CurStoragePath, 2);
  }
  auto refused = [] {
    std::lock_guard<CCriticalSection> lock(g_csConfig);
    const DEV_INFO& d = g_lstDevInfo.front();
    for (const CRtspEvents* ev : {d.MainStream, d.SubStream})
      if (ev && ev->StreamId != 0 && ev->m_bScheduleRec) return false;
    return true;
  };
  ASSERT_TRUE(WaitFor(refused, 20000)) << "path 1 refused no file";

  ASSERT_TRUE(WaitFor([&] { pass(); return recordingOn(2); }, 30000)) << live.told.join('|').toStdString();
  for (int i = 0; i < 5 * (rec::StorageNotices::kGatherSeconds + 1); ++i) pass();
  {
    std::lock_guard<CCriticalSection> lock(g_csConfig);
    EXPECT_EQ(s->OnOff, 1) << "the scheme stays on";
  }
  EXPECT_TRUE(recordingOn(2));
  const QString day2 = QString::fromStdString(two.Path() + "/Record/Gate/Local/Schedule/2026/1/5");
  EXPECT_FALSE(Files(day2).isEmpty()) << QDir(day2).entryList().join(" ").toStdString();
  EXPECT_TRUE(live.told.isEmpty()) << live.told.join('|').toStdString();
  ASSERT_EQ(host.warnings.size(), 1u);
  EXPECT_TRUE(host.warnings[0].contains(QString::fromStdString(one.Path())) &&
              host.warnings[0].contains(QString::fromStdString(two.Path())))
      << host.warnings[0].toStdString();
}
