// Stored stream texts against the simulated devices: a camera, a recorder
// channel and a video server channel whose records carry "", "cif", "D1",
// "720P" or "20" (as older installations left them) are opened through the
// grid in a small and a large layout, with the real puller, and each pane must
// show the stream the text asks for. Every channel's streams have a picture
// width of their own, so the description that arrives names the stream the
// device served. A device that refuses an address is said to have no such
// stream, not to be lost.
#include <gtest/gtest.h>

#include <QApplication>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "LiveTestDevice.h"
#include "SimVideoServer.h"
#include "app/AppSettings.h"
#include "app/ConfigRecords.h"
#include "components/streampull/IStreamPull.h"
#include "live/LiveHost.h"
#include "live/RtspEvents.h"
#include "live/VideoManagerDlg.h"
#include "live/VideoWnd.h"
#include "platform/StringTable.h"
#include "support/WaitFor.h"

using testsupport::WaitFor;

namespace {

struct Host : CLiveHost {
  int offline = 0;
};

struct Sim {
  std::vector<std::shared_ptr<SimCamera>> cams;
  std::unique_ptr<SimVideoServer> server;
};

// A device of `type` on 127.0.0.1 whose channel c (1-based) sends main
// pictures firstWidth - 64 (c - 1) wide and sub pictures half that.
Sim StartSim(const char* type, int channels, int firstWidth) {
  Sim s;
  DevSimSettings set;
  set.type = type;
  set.bind = "127.0.0.1";
  set.videoPort = 0;
  set.channels = channels;
  for (int c = 1; c <= channels; ++c) {
    auto cam = std::make_shared<SimCamera>(std::string("SIM-") + type, c);
    const int w = firstWidth - 64 * (c - 1);
    cam->SetStream(0, {w, 288, 25, 512});
    cam->SetStream(1, {w / 2, 144, 25, 256});
    s.cams.push_back(cam);
  }
  s.server = std::make_unique<SimVideoServer>(set, s.cams);
  std::string error;
  EXPECT_TRUE(s.server->Start(error)) << error;
  return s;
}

class StreamTexts : public ::testing::Test {
 protected:
  void SetUp() override {
    savedAuto = g_nAutoSwitchStream;
    g_nAutoSwitchStream = 1;
    g_pLiveHost = &host;
    pull = CreateStreamPull();
    camera = StartSim("camera", 1, 704);
    recorder = StartSim("nvr", 2, 640);
    videoServer = StartSim("dvs", 4, 576);
    grid = std::make_unique<CVideoManagerDlg>(RECT{0, 0, 640, 480});
    grid->Create(nullptr);
    grid->show();
  }
  void TearDown() override {
    grid.reset();
    livetest::ReleaseTestDevices(pull.get());
    pull.reset();
    for (Sim* s : {&camera, &recorder, &videoServer})
      if (s->server) s->server->Stop();
    g_pLiveHost = nullptr;
    g_nAutoSwitchStream = savedAuto;
  }

  // A channel record as the device file holds it, put in the device list.
  DEV_INFO& Add(const char* name, int type, int visitMod, int port, int nvrChannel, const char* text) {
    DEV_INFO d = livetest::LoopCamera(name, port, pull.get());
    d.DevType = type;
    d.VisitMod = visitMod;
    d.CurNVRChannel = nvrChannel;
    livetest::Set(d.Resolution, text);
    std::lock_guard<CCriticalSection> lock(g_csConfig);
    g_lstDevInfo.push_back(d);
    return g_lstDevInfo.back();
  }
  void Remove() {
    livetest::ReleaseTestDevices(nullptr);
  }
  // The picture width the pane's stream announced; 0 when none came.
  int ShownWidth(int pane) {
    CVideoWnd* p = grid->Pane(pane);
    CRtspEvents* shown = nullptr;
    WaitFor([&] {
      for (const DEV_INFO& d : g_lstDevInfo)
        for (CRtspEvents* ev : {d.MainStream, d.SubStream})
          if (ev && ev->m_bRenderMedia && ev->RenderParent() && ev->RenderParent()->parentWidget() == p &&
              ev->m_bDataReceived && ev->VideoParam().width) {
            shown = ev;
            return true;
          }
      return false;
    }, 30000);
    return shown ? shown->VideoParam().width : 0;
  }

  int savedAuto = 1;
  Host host;
  std::unique_ptr<IStreamPull> pull;
  Sim camera, recorder, videoServer;
  std::unique_ptr<CVideoManagerDlg> grid;
};

TEST_F(StreamTexts, EveryStoredTextPlaysItsStreamInSmallAndLargeLayouts) {
  // Widths: camera main 704 / sub 352; recorder channel 2 main
  // 576 / sub 288; video server channel 1 main 576 / sub 288, channel 2 main 512.
  struct Kind {
    const char* name;
    int type, visitMod, nvrChannel;
    Sim* sim;
    int main, sub, channelTwo;  // channelTwo: what "20" picks, 0 when the text picks no channel
  } kinds[] = {
      {"camera", DEV_TYPE_IPC, 0, 0, &camera, 704, 352, 0},
      {"recorder-2", DEV_TYPE_NVR, 1, 2, &recorder, 576, 288, 0},
      {"server-stream", DEV_TYPE_DVS, 0, 0, &videoServer, 576, 288, 512},
  };
  for (const Kind& k : kinds)
    for (int layout : {4, 16})
      for (const char* text : {"", "cif", "D1", "720P", "20"}) {
        SCOPED_TRACE(std::string(k.name) + " layout " + std::to_string(layout) + " text '" + text + "'");
        grid->SetDispMode(layout, false);
        DEV_INFO& d = Add(k.name, k.type, k.visitMod, k.sim->server->Port(), k.nvrChannel, text);
        const bool cif = std::strcmp(text, "cif") == 0;
        int want;
        if (k.type == DEV_TYPE_DVS)
          // A video server's text picks its channel in every layout.
          want = cif ? k.sub : (k.channelTwo && std::strcmp(text, "20") == 0 ? k.channelTwo : k.main);
        else
          // Small layouts play the main stream; large ones the stored one,
          // any text but "cif" being the main stream.
          want = layout <= 8 || !cif ? k.main : k.sub;
        ASSERT_EQ(0, grid->AddWatch(0, &d, 0, 0, 0, 0, 1));
        EXPECT_EQ(want, ShownWidth(0));
        EXPECT_TRUE(grid->Pane(0)->StatusText().isEmpty()) << grid->Pane(0)->StatusText().toStdString();
        grid->Pane(0)->StopWatch(1);
        Remove();
      }
}

TEST_F(StreamTexts, AnAddressTheDeviceRefusesIsNotFoundNotLost) {
  // The recorder has two channels: its fifth does not exist there.
  DEV_INFO& d = Add("recorder-5", DEV_TYPE_NVR, 1, recorder.server->Port(), 5, "");
  grid->SetDispMode(4, false);
  ASSERT_EQ(0, grid->AddWatch(0, &d, 0, 0, 0, 0, 1));
  const QString notFound = LoadStr(39105);
  ASSERT_FALSE(notFound.isEmpty());
  EXPECT_TRUE(WaitFor([&] { return grid->Pane(0)->StatusText() == notFound; }, 20000))
      << grid->Pane(0)->StatusText().toStdString();
  EXPECT_NE(LoadStr(39101), grid->Pane(0)->StatusText());
}

}  // namespace
