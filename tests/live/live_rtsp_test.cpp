// The pane and its stream object with the real puller, render and recorder
// against the test RTSP server on loopback: moving pictures on the main and
// the sub stream, manual and scheduled recording on one stream, snapshots,
// and a camera that goes away and comes back; and a pane on a simulated
// camera.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QTemporaryDir>
#include <QWidget>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "app/ConfigRecords.h"
#include "live/LiveHost.h"
#include "live/RtspEvents.h"
#include "live/VideoWnd.h"
#include "RtspTestServer.h"
#include "app/AppSettings.h"
#include "LiveTestDevice.h"
#include "support/PictureCheck.h"
#include "support/WaitFor.h"
#include "tools/devsim/DevSimSettings.h"
#include "tools/devsim/SimCamera.h"
#include "tools/devsim/SimVideoServer.h"

using testsupport::RtspTestServer;
using testsupport::WaitFor;

namespace {

using livetest::Set;

double Lit(const QImage& img) { return testsupport::LitShare(img); }

// A pane on a loopback camera whose streams some server serves at port.
class PaneTest : public ::testing::Test {
 protected:
  // The puller has to exist first, because the device record is built around it. The port must
  // already be served, so the fixtures call this after starting their server.
  void OpenPane(int port) {
    pull = CreateStreamPull();
    top.resize(360, 300);
    pane = new CVideoWnd(&top, 0, 0);
    pane->MoveTo(0, 0, 356, 292);
    top.show();
    std::lock_guard<CCriticalSection> lock(g_csConfig);
    g_lstDevInfo.push_back(livetest::LoopCamera("loop cam", port, pull.get()));
    dev = &g_lstDevInfo.back();
  }
  // The order matters: the pane goes first because it may still be watching, then the devices are
  // released through the puller, and only then is the puller destroyed.
  void ClosePane() {
    delete pane;
    pane = nullptr;
    livetest::ReleaseTestDevices(pull.get());
    pull.reset();
  }

  QImage Grab() {
    QApplication::processEvents();
    return pane->Surface()->grab().toImage();
  }
  // Waits for a lit picture that keeps changing.
  bool Moving(int ms = 15000) {
    // The lit share rules out a black pane before movement is judged. Then one grab that differs
    // from the first is enough, so a failing call can take ms plus 5 seconds.
    if (!WaitFor([&] { return Lit(Grab()) > 0.3; }, ms)) return false;
    const QImage first = Grab();
    return WaitFor([&] { return Grab() != first; }, 5000);
  }

  std::unique_ptr<IStreamPull> pull;
  QWidget top;
  CVideoWnd* pane = nullptr;
  // Points into g_lstDevInfo and is not owned here; the tests read the stream ids and resolution
  // through it after the pane has changed them.
  DEV_INFO* dev = nullptr;
};

class LiveRtspTest : public PaneTest {
 protected:
  void SetUp() override {
    RtspTestServer::Options o;
    o.lifetimeSec = 120;
    o.gop = 10;  // record files start at a key frame
    ASSERT_TRUE(server.Start(o)) << server.Error();
    OpenPane(server.Port());
  }
  // The pane closes while the server still runs, so its streams end from the client side and not
  // as a lost connection.
  void TearDown() override {
    ClosePane();
    server.Stop();
  }

  RtspTestServer server;
};

// The simulated camera: its picture carries its clock, so it moves by itself.
class LiveDevsimTest : public PaneTest {
 protected:
  void SetUp() override {
    DevSimSettings s;
    s.type = "camera";
    s.bind = "127.0.0.1";
    // Port 0 lets the system pick a free port, so the real one is known only after Start and is
    // read back with Port().
    s.videoPort = 0;
    cam = std::make_shared<SimCamera>("CAM-PANE", 1);
    sim = std::make_unique<SimVideoServer>(s, std::vector{cam});
    std::string error;
    ASSERT_TRUE(sim->Start(error)) << error;
    OpenPane(sim->Port());
  }
  void TearDown() override {
    ClosePane();
    sim->Stop();
  }

  std::shared_ptr<SimCamera> cam;
  std::unique_ptr<SimVideoServer> sim;
};

TEST_F(LiveDevsimTest, PaneShowsTheSimulatedCameraOnTheMainAndTheSubStream) {
  ASSERT_EQ(pane->AddWatch(dev, 0), 0);
  EXPECT_TRUE(Moving()) << "main stream";
  // The new stream has to pass Moving() from the start, since a picture left over from the main
  // stream would not change.
  ASSERT_EQ(pane->SwitchStream(), 0);
  EXPECT_TRUE(Moving()) << "sub stream";
  pane->StopWatch(0);
  EXPECT_EQ(dev->MainStreamId, 0);
  EXPECT_EQ(dev->SubStreamId, 0);
}

TEST_F(LiveRtspTest, PaneShowsAMovingPictureOnTheMainAndTheSubStream) {
  ASSERT_EQ(pane->AddWatch(dev, 0), 0);
  EXPECT_TRUE(Moving()) << "main stream";
  ASSERT_EQ(pane->SwitchStream(), 0);
  // The switch is also written to the device record: "cif" there goes with the sub stream.
  EXPECT_STREQ(dev->Resolution, "cif");
  EXPECT_TRUE(Moving()) << "sub stream";
  pane->StopWatch(0);
  EXPECT_EQ(dev->MainStreamId, 0);
  EXPECT_EQ(dev->SubStreamId, 0);
}

TEST_F(LiveRtspTest, ManualAndScheduledRecordingShareTheStream) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const std::string sched = dir.filePath("sched").toStdString(), manual = dir.filePath("manual").toStdString();
  ASSERT_EQ(pane->AddWatch(dev, 0), 0);
  ASSERT_TRUE(Moving());
  CRtspEvents* ev = dev->MainStream;
  // Scheduled recording is started on the stream object and manual recording through the pane, so
  // both write from the one main stream opened by AddWatch.
  ev->SetRecording(1);
  ASSERT_GT(ev->StartRecord(ev->StreamId, 3600, 600, sched.c_str(), 0), 0);
  ASSERT_GT(pane->StartManualRec(manual.c_str()), 0);
  // The condition is never true, so this is a plain 1.5 second wait that gives both files
  // something to record.
  WaitFor([] { return false; }, 1500);
  pane->StopManualRec();
  const QStringList schedFiles = QDir(dir.filePath("sched")).entryList({"*.avi"}, QDir::Files);
  ASSERT_EQ(schedFiles.size(), 1) << QDir(dir.path()).entryList().join(" ").toStdString() << " / "
                                  << QDir(dir.filePath("sched")).entryList().join(" ").toStdString();
  const QString schedPath = dir.filePath("sched/" + schedFiles[0]);
  // Taken right after the manual stop, as the baseline for the growth check below. That check
  // builds a new QFileInfo because an existing one may return a cached size.
  const qint64 sizeAtManualStop = QFileInfo(schedPath).size();
  WaitFor([] { return false; }, 1500);
  EXPECT_GT(QFileInfo(schedPath).size(), sizeAtManualStop) << "the scheduled file goes on after the manual stop";
  // Both recordings are stopped before ffprobe opens the files, so it reads finished ones.
  ev->StopRecord();
  const QStringList manualFiles = QDir(dir.filePath("manual")).entryList({"*.avi"}, QDir::Files);
  ASSERT_EQ(manualFiles.size(), 1);
  for (const QString& f : {schedPath, dir.filePath("manual/" + manualFiles[0])}) {
    // Only the exit status counts; the packet numbers are thrown away. The quotes keep the path
    // one shell argument, and a machine without ffprobe on its PATH fails here too.
    const std::string cmd = "ffprobe -v error -count_packets -show_entries stream=nb_read_packets -of csv=p=0 '" +
                            f.toStdString() + "' > /dev/null 2>&1";
    EXPECT_EQ(std::system(cmd.c_str()), 0) << f.toStdString();
  }
  pane->StopWatch(0);
}

TEST_F(LiveRtspTest, SnapshotInEachFormat) {
  QTemporaryDir dir;
  ASSERT_EQ(pane->AddWatch(dev, 0), 0);
  ASSERT_TRUE(Moving());
  // The picture format is a global setting shared with other tests, so it is put back after the
  // loop.
  const int saved = g_nCapturePicFmt;
  for (int fmt : {kSnapshotYuv, kSnapshotJpg, kSnapshotBmp}) {
    g_nCapturePicFmt = fmt;
    // The format number leads the name, so the count below matches only this round's file although
    // all three formats share one folder. The space checks that such device names work.
    const std::string prefix = dir.filePath(QString("f%1-loop cam").arg(fmt)).toStdString();
    EXPECT_EQ(pane->SnapShot(prefix.c_str()), 0);
    EXPECT_EQ(QDir(dir.path()).entryList({QString("f%1-*").arg(fmt)}, QDir::Files).size(), 1) << fmt;
  }
  g_nCapturePicFmt = saved;
  // Folders cannot be created under /proc even by root, so this fails whatever rights the test
  // runs with.
  EXPECT_LT(pane->SnapShot("/proc/no-such-folder/x"), 0) << "a file that cannot be written is reported";
  pane->StopWatch(0);
}

TEST_F(LiveRtspTest, LostCameraIsSaidAndThePictureComesBackByItself) {
  ASSERT_EQ(pane->AddWatch(dev, 0), 0);
  ASSERT_TRUE(Moving());
  // Read before the stop, because the restarted server must use the same port: the device record
  // still names it, and nothing here calls AddWatch again.
  const int port = server.Port();
  server.Stop();
  EXPECT_TRUE(WaitFor([&] { return !pane->StatusText().isEmpty(); }, 15000)) << "the pane says the device is lost";
  RtspTestServer::Options o;
  o.port = port;
  o.lifetimeSec = 120;
  o.gop = 10;
  ASSERT_TRUE(server.Start(o)) << server.Error();
  EXPECT_TRUE(WaitFor([&] { return pane->StatusText().isEmpty(); }, 30000));
  // An empty status text alone would also fit a frozen last picture, so the pane must show
  // changing frames again.
  EXPECT_TRUE(Moving());
  pane->StopWatch(0);
}

}  // namespace
