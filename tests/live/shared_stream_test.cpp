// One camera, two consumers of its stream: both open, one closes, the other
// still receives pictures. Against a simulated camera, with every kind of
// consumer: a live pane, a pane on a second screen, the alarm pane, a tour
// point, the map's video pop-up, the recorder and the relay to a parent.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDirIterator>
#include <QFileInfo>
#include <QImage>
#include <QTemporaryDir>

#include <atomic>
#include <cstring>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>

#include "LiveTestDevice.h"
#include "SimCamera.h"
#include "SimVideoServer.h"
#include "app/ChannelStreamAddress.h"
#include "emap/MapVideodlg.h"
#include "live/LiveHost.h"
#include "live/PatrolInfo.h"
#include "live/RtspEvents.h"
#include "live/VideoManagerDlg.h"
#include "support/OwnProgramFolder.h"
#include "live/VideoRelay.h"
#include "live/VideoWnd.h"
#include "platform/Clock.h"
#include "support/PictureCheck.h"
#include "support/WaitFor.h"

using testsupport::WaitFor;

namespace {

// Counts the video frames a stream hands to its relay. The stream object takes ownership of the
// relay, so the counter is shared with the fixture and can still be read after the relay is gone.
struct CountingRelay : CVideoRelay {
  explicit CountingRelay(std::shared_ptr<std::atomic<int>> n) : frames(std::move(n)) {}
  bool Answered() const override { return answered; }
  void Answer(const media::VideoParams&, const media::AudioParams&) override { answered = true; }
  void SendVideo(const unsigned char*, int, const media::FrameInfo&) override { ++*frames; }
  void SendAudio(const unsigned char*, int, const media::FrameInfo&) override {}
  void Close() override {}
  bool answered = false;
  std::shared_ptr<std::atomic<int>> frames;
};

// Counts pixels whose grey value differs by more than 24: from 100 to 124 is no change, 100 to 125
// is one. Small differences in brightness are thus not taken for movement.
int ChangedPixels(const QImage& a, const QImage& b) {
  // Pictures of different size count as wholly changed, 352 x 288 giving 101,376. This also keeps
  // the loop from reading outside b.
  if (a.size() != b.size()) return a.width() * a.height();
  int changed = 0;
  for (int y = 0; y < a.height(); ++y)
    for (int x = 0; x < a.width(); ++x)
      if (std::abs(qGray(a.pixel(x, y)) - qGray(b.pixel(x, y))) > 24) ++changed;
  return changed;
}

// Adds up the file sizes below dir, subfolders included, as they are at the moment of the call. An
// empty folder gives 0.
qint64 FolderBytes(const QString& dir) {
  qint64 n = 0;
  QDirIterator it(dir, QDir::Files, QDirIterator::Subdirectories);
  while (it.hasNext()) n += QFileInfo(it.next()).size();
  return n;
}

class SharedStreamTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The host and the test clock are in place before any grid is created.
    g_pLiveHost = &host;
    platform::SetClock(&clock);
    // The second pane's tour: the camera alone.
    PATROL_INFO tour;
    // Names pane 2 of the main grid, which is index 1, the pane the screen tour consumer selects.
    std::strcpy(tour.DecodeName, "Player-2");
    PATROL_POINT_INFO point{};
    std::strcpy(point.DevName[0], "cam");
    // An hour's stay. The test clock moves one second per opened tour, so the point's time never
    // runs out during the test.
    std::strcpy(point.StayTime, "3600");
    tour.lstPoint.push_back(point);
    host.tours.push_back(tour);
    DevSimSettings s;
    s.type = "camera";
    s.bind = "127.0.0.1";
    s.videoPort = 0;
    cam = std::make_shared<SimCamera>("CAM-SHARED", 1);
    cam->SetAutoScan(true);  // the view sweeps: every picture differs
    sim = std::make_unique<SimVideoServer>(s, std::vector{cam});
    std::string error;
    ASSERT_TRUE(sim->Start(error)) << error;
    pull = CreateStreamPull();
    {
      std::lock_guard<CCriticalSection> lock(g_csConfig);
      // The record needs the port the simulator got, so it can only be made after Start. The list
      // is changed under its lock.
      g_lstDevInfo.push_back(livetest::LoopCamera("cam", sim->Port(), pull.get()));
      g_lstDevInfo.back().Online = 1;
    }
    gridA = std::make_unique<CVideoManagerDlg>(RECT{0, 0, 640, 480});
    gridA->Create(nullptr);
    gridA->SetDispMode(4, false);
    gridA->show();
    gridB = std::make_unique<CVideoManagerDlg>(RECT{0, 0, 640, 480});
    gridB->Create(nullptr);
    gridB->SetDispMode(4, false);
    gridB->move(700, 0);  // a window of its own, as on a second screen
    gridB->show();
    alarmTop.setGeometry(0, 520, 360, 300);
    alarmPane = new CVideoWnd(&alarmTop, 1, 0);
    alarmPane->MoveTo(0, 0, 352, 288);
    alarmTop.show();
    popup = std::make_unique<CMapVideodlg>(nullptr);
    popup->OnInitDialog();
    popup->move(700, 520);
  }
  // The consumers go first, then the device's stream objects while the puller still exists, then
  // the puller and the simulator. The clock and host pointers are cleared last, before the members
  // they point to are destroyed.
  void TearDown() override {
    popup.reset();
    delete alarmPane;
    gridA.reset();
    gridB.reset();
    livetest::ReleaseTestDevices(pull.get());
    pull.reset();
    sim->Stop();
    platform::SetClock(nullptr);
    g_pLiveHost = nullptr;
  }

  DEV_INFO& Dev() { return g_lstDevInfo.front(); }

  // The channel's running main stream, or null.
  CRtspEvents* Running() {
    // Either object can carry the main stream, so both are asked. A running stream of another type
    // is passed over, and null then means no main stream, not that nothing runs.
    for (CRtspEvents* ev : {Dev().MainStream, Dev().SubStream})
      if (ev->StreamId != 0 && ev->m_nStreamType == 1) return ev;
    return nullptr;
  }
  // What the scheduler and the node do when no pane carries the stream:
  // open it on a free object.
  CRtspEvents* RunningOrOpened() {
    // A main stream that already runs is shared; opening a second one would leave the test nothing
    // to prove.
    if (CRtspEvents* ev = Running()) return ev;
    // The main object is taken when it is free. If it is busy with the other stream type, the main
    // stream goes on the sub object, which is why Running looks at both.
    CRtspEvents* ev = Dev().MainStream->StreamId == 0 ? Dev().MainStream : Dev().SubStream;
    const StreamAddress a = ChannelStreamAddress(Dev(), 1);
    const int id = pull->AddStream(a.url.c_str(), "", "", Dev().RtpOverRtsp);
    if (id <= 0) return nullptr;
    (ev == Dev().MainStream ? Dev().MainStreamId : Dev().SubStreamId) = id;
    ev->SetStreamInfo(id, 1, 0, 0);
    return ev;
  }
  // What they do when they let go.
  void EndIfUnused(CRtspEvents* ev) {
    // Another consumer may still hold the stream, and then it must go on running.
    if (!ev || ev->InUse()) return;
    ev->StopStream();
    (ev == Dev().MainStream ? Dev().MainStreamId : Dev().SubStreamId) = 0;
  }

  // A surface shows the camera: lit, then moving.
  static bool PictureMoves(QWidget* surface) {
    if (!WaitFor([&] { return testsupport::LitShare(surface->grab().toImage()) > 0.3; }, 20000)) return false;
    // The reference is taken once the surface is lit, so the change from dark to the first picture
    // does not pass as movement. A frozen picture fails here.
    const QImage first = surface->grab().toImage();
    return WaitFor([&] { return ChangedPixels(first, surface->grab().toImage()) >= 200; }, 15000);
  }

  // One kind of stream user. close must leave things so that open works again, because each
  // consumer is used in many pairs, and receives must wait for new data, not accept what came
  // earlier.
  struct Consumer {
    const char* name;
    std::function<bool()> open;
    std::function<void()> close;
    std::function<bool()> receives;
  };

  std::vector<Consumer> Consumers() {
    auto pane = [](CVideoManagerDlg* g, int n) { return g->Pane(n)->Surface(); };
    return {
        {"live pane", [this] { return gridA->AddWatch(0, &Dev(), 0, 0, 0, 0, 0) == 0; },
         [this] { gridA->StopWatch(0, 1); }, [=, this] { return PictureMoves(pane(gridA.get(), 0)); }},
        {"pane on a second screen", [this] { return gridB->AddWatch(0, &Dev(), 0, 0, 0, 0, 0) == 0; },
         [this] { gridB->StopWatch(0, 1); }, [=, this] { return PictureMoves(pane(gridB.get(), 0)); }},
        {"screen tour",
         [this] {
           gridA->SelectPane(1);
           if (gridA->TogglePatrol() != 0) return false;
           // One second is the tick that opens the tour's first point. The pane may start a little
           // later, hence the wait.
           clock.Advance(1000);
           return WaitFor([&] { return gridA->Pane(1)->m_bWatching != 0; }, 5000);
         },
         [this] {
           // The second press stops the only tour; the pane's own watch is then ended separately.
           gridA->TogglePatrol();
           gridA->StopWatch(1, 1);
         },
         [=, this] { return PictureMoves(pane(gridA.get(), 1)); }},
        {"alarm pane", [this] { return alarmPane->AddWatch(&Dev(), 0) == 0; }, [this] { alarmPane->StopWatch(1); },
         [this] { return PictureMoves(alarmPane->Surface()); }},
        {"map pop-up",
         [this] {
           popup->PlayDevice(&Dev());
           popup->show();
           return popup->Pane()->m_bWatching != 0;
         },
         [this] { popup->OnClose(); }, [this] { return PictureMoves(popup->Pane()->Surface()); }},
        {"recorder",
         [this] {
           recorded = RunningOrOpened();
           // Recording starts only after the stream has delivered data.
           if (!recorded || !WaitFor([&] { return recorded->m_bDataReceived != 0; }, 20000)) return false;
           recorded->SetRecording(0);
           return recorded->StartRecord(recorded->StreamId, 3600, 600, recDir.path().toUtf8().constData(), 0) > 0;
         },
         [this] {
           // The recording ends before the check for other users, so that it does not itself keep
           // the stream open.
           recorded->StopRecord();
           EndIfUnused(recorded);
           recorded = nullptr;
         },
         [this] {
           // Files of earlier pairs stay in the folder, so only growth from here on counts.
           const qint64 before = FolderBytes(recDir.path());
           return WaitFor([&] { return FolderBytes(recDir.path()) > before + 1000; }, 15000);
         }},
        {"relay to a parent",
         [this] {
           relayed = RunningOrOpened();
           if (!relayed) return false;
           relayed->StartRelay(std::make_unique<CountingRelay>(relayFrames));
           return true;
         },
         [this] {
           relayed->StopRelay();
           EndIfUnused(relayed);
           relayed = nullptr;
         },
         [this] {
           // The counter runs on through all pairs: from 40, the relay passes at 51.
           const int before = *relayFrames;
           return WaitFor([&] { return *relayFrames > before + 10; }, 15000);
         }},
    };
  }

  struct TourHost : CLiveHost {
    const std::list<PATROL_INFO>* PatrolTours() override { return &tours; }
    std::list<PATROL_INFO> tours;
  } host;
  platform::TestClock clock{1000};
  std::shared_ptr<SimCamera> cam;
  std::unique_ptr<SimVideoServer> sim;
  std::unique_ptr<IStreamPull> pull;
  std::unique_ptr<CVideoManagerDlg> gridA, gridB;
  QWidget alarmTop;
  CVideoWnd* alarmPane = nullptr;
  std::unique_ptr<CMapVideodlg> popup;
  QTemporaryDir recDir;
  CRtspEvents* recorded = nullptr;
  CRtspEvents* relayed = nullptr;
  std::shared_ptr<std::atomic<int>> relayFrames = std::make_shared<std::atomic<int>>(0);
};

// Seven consumers give 42 ordered pairs, so each kind is closed first beside every other kind and
// also left as the survivor.
TEST_F(SharedStreamTest, ClosingOneConsumerLeavesTheOtherReceiving) {
  const std::vector<Consumer> all = Consumers();
  for (const Consumer& first : all) {
    for (const Consumer& second : all) {
      if (&first == &second) continue;
      SCOPED_TRACE(std::string(first.name) + " then " + second.name);
      // A failed open ends the whole test, as later pairs would start with consumers still open. A
      // missing picture is only recorded.
      ASSERT_TRUE(first.open());
      ASSERT_TRUE(second.open());
      EXPECT_TRUE(first.receives()) << first.name << " shows nothing beside " << second.name;
      first.close();
      // Asked after the close, so pictures that came before it do not count.
      EXPECT_TRUE(second.receives()) << second.name << " lost the stream when " << first.name << " closed";
      ASSERT_NE(Running(), nullptr);
      second.close();
      // The last consumer gone, nothing runs any more.
      EXPECT_EQ(Running(), nullptr) << second.name;
      // Both ids must be 0, which also catches a leftover stream of the other type that Running
      // would not report.
      EXPECT_EQ(Dev().MainStream->StreamId + Dev().SubStream->StreamId, 0);
      QApplication::processEvents();
    }
  }
}

}  // namespace
