// The live tools against simulated devices on loopback, with the real device
// control, puller, render and recorder: a talk whose microphone is a test
// tone comes back from the device and is decoded to the same samples; a
// voice broadcast to three devices of which one is off line; a snapshot and
// a manual recording of the selected pane from the toolbar; and the live
// page with four playing panes.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QVBoxLayout>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <ctime>
#include <deque>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "FakeToolbarHost.h"
#include "LiveTestDevice.h"
#include "SimControlServer.h"
#include "app/AppGlobals.h"
#include "app/AppSettings.h"
#include "app/ConfigRecords.h"
#include "app/PageGlobals.h"
#include "app/StrFunc.h"
#include "components/devctrl/DevProto.h"
#include "components/devctrl/DeviceControl.h"
#include "components/render/AudioOut.h"
#include "live/AudioCodec.h"
#include "live/AuxPTZEvents.h"
#include "live/DlgBroadcast.h"
#include "live/LiveHost.h"
#include "live/NvrTalkDecoder.h"
#include "live/RtspEvents.h"
#include "live/VideoManagerDlg.h"
#include "live/VideoToolbarDlg.h"
#include "live/VideoWnd.h"
#include "platform/WinMessages.h"
#include "support/PictureCheck.h"
#include "support/ToneTalkSource.h"
#include "support/WaitFor.h"
#include "tools/devsim/SimCamera.h"
#include "tools/devsim/SimVideoServer.h"

namespace fs = std::filesystem;
using livetest::Set;
using testsupport::WaitFor;

namespace {

// StartCamera gives it to the simulator, and AddCamera to the device record and the device
// control, so both ends of a login use the same text.
constexpr char kPassword[] = "tools-test";

// The microphone: a 1 kHz tone.
using ToneSource = testsupport::ToneTalkSource;

// What the talk decoder plays.
struct Played {
  // RecordingOut::Write and the polling test both take this lock, so the test never reads the
  // vector while an append moves its storage.
  std::mutex lock;
  std::vector<std::int16_t> samples;
};
// The factory set in SetUp makes a new object for each request, but they all append to the
// fixture's one Played. Samples therefore outlive the output that received them.
class RecordingOut : public render::AudioOutput {
 public:
  explicit RecordingOut(Played& p) : p_(p) {}
  bool Start(int, int, int) override { return true; }
  void Stop() override {}
  void Write(const std::uint8_t* pcm, size_t size) override {
    std::lock_guard<std::mutex> g(p_.lock);
    const auto* s = reinterpret_cast<const std::int16_t*>(pcm);
    // size counts bytes and a sample takes two, so a block of 320 bytes adds 160 samples.
    p_.samples.insert(p_.samples.end(), s, s + size / 2);
  }

 private:
  Played& p_;
};

// One simulated device: its protocol side and, for a camera, its video.
struct SimDev {
  // The control server holds the same object, so a test can read Stats() here to see what the
  // device received.
  std::shared_ptr<SimDevice> dev;
  std::unique_ptr<SimControlServer> control;
  // Stays null when StartCamera is called without video; TearDown checks for that before stopping
  // it.
  std::unique_ptr<SimVideoServer> video;
};

// The grid's toolbar host: the tools the test presses reach the grid.
struct GridToolbarHost : livetest::FakeToolbarHost {
  // MakeGrid fills this in before it builds the toolbar. The overrides below use it unchecked, so
  // no tool may be pressed on this host earlier.
  CVideoManagerDlg* grid = nullptr;
  void SnapShot(ToolbarGrid) override { grid->SnapShot(); }
  void ToggleManualRecord(ToolbarGrid) override { grid->ToggleManualRecord(); }
  int Speak(ToolbarGrid) override { return grid->OnSpeak(); }
  bool GridTalking(ToolbarGrid) override { return grid->m_bSpeakOn != 0; }
  bool GridSoundOn(ToolbarGrid) override { return grid->m_bSoundOn != 0; }
};

// Reached through g_pLiveHost: a button picture set by the live code lands on the test's toolbar,
// where Picture() can read it back. Until MakeGrid sets bar, the calls are ignored.
struct ButtonHost : CLiveHost {
  CVideoToolbarDlg* bar = nullptr;
  void SetToolbarButton(int button, int png, int tooltip) override {
    if (bar) bar->SetButtonImage(button, png, tooltip);
  }
};

class LiveToolsDevsimTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the final name over the six X characters, so this must be a writable array
    // and not a pointer to a literal.
    char tmpl[] = "/tmp/qj_tools_sim_XXXXXX";
    ASSERT_NE(::mkdtemp(tmpl), nullptr);
    appDir = tmpl;
    fs::create_directories(appDir / "Config");
    ::setenv("IPCCLIENT_APP_DIR", appDir.c_str(), 1);
    g_nScreenWidth = 1280;
    g_nCurPage = 0;
    savedAuto = g_nAutoSwitchStream;
    g_nAutoSwitchStream = 0;
    render::SetAudioOutputFactory([this] { return std::make_unique<RecordingOut>(played); });

    // The main window's part: device states and talk answers.
    mainWnd = std::make_unique<platform::MessageWindow>([this](UINT msg, WPARAM w, platform::Payload& p) -> LRESULT {
      // The status code travels as an LPARAM payload. A message of another kind, or one without
      // that payload, is answered with 0 and changes no record.
      const LPARAM* code = p.Get<LPARAM>();
      if (msg != WM_DEV_STATUS_RESPONSE || !code) return 0;
      std::lock_guard<CCriticalSection> lock(g_csConfig);
      for (DEV_INFO& d : g_lstDevInfo) {
        // w carries the id that AddDevice returned, which AddCamera stored in the record.
        if (d.AuxPtzId != static_cast<int>(w)) continue;
        if (*code == kAuxStatusLoginOk) d.Online = 1;
        if (*code == kAuxStatusOffline2 || *code == kAuxStatusOffline3) d.Online = 0;
        // The same answer serves two features. A record at TalkState 1 is waiting in a broadcast
        // and steps to 2; in any other state the answer is passed to the grid as a pane's talk,
        // found by device name.
        if (*code == EVENT_STARTAUDIOOK && d.TalkState == 1) d.TalkState = 2;
        else if (*code == EVENT_STARTAUDIOOK && grid) grid->SetSpeakStatus(d.DevName, 1);
      }
      return 0;
    });
    AuxEventTargets t;
    t.mainWnd = mainWnd->Hwnd();
    t.talk = &decoder;
    // The targets are in place before the device control exists, so its first event already has
    // somewhere to go.
    CAuxPTZEvents::SetTargets(t);

    devctrl::DevCtrlOptions o;
    // Short retry delays keep a failed first connection from using up the time that Online()
    // waits.
    o.timings.retryFirstMs = 100;
    o.timings.retryMaxMs = 400;
    o.talkSource = [] { return std::make_unique<ToneSource>(); };
    control = std::make_unique<devctrl::DeviceControl>(o);
    control->Advise(&sink);
    pull = CreateStreamPull();
  }

  void TearDown() override {
    // The toolbar and the grid are Qt children of page through its layout. They must go first:
    // deleting page would delete them too, and their unique_ptrs would then delete them again.
    bar.reset();
    grid.reset();
    page.reset();
    livetest::ReleaseTestDevices(pull.get());
    pull.reset();
    // The sink is detached before the device control is destroyed, and the event targets are
    // cleared only after that, while the window and decoder they point to still exist.
    control->Advise(nullptr);
    control.reset();
    CAuxPTZEvents::SetTargets({});
    decoder.CloseNvrTalkDecoder(0);
    render::SetAudioOutputFactory(nullptr);
    for (auto& s : sims) {
      if (s.video) s.video->Stop();
      s.control->Stop();
    }
    g_pLiveHost = nullptr;
    g_nAutoSwitchStream = savedAuto;
    ::unsetenv("IPCCLIENT_APP_DIR");
    // With an error_code, remove_all reports a failure instead of throwing out of TearDown.
    std::error_code ec;
    fs::remove_all(appDir, ec);
  }

  // Starts a simulated camera; with video it serves its streams too.
  SimDev& StartCamera(const char* serial, bool video) {
    DevSimSettings s;
    s.type = "camera";
    s.bind = "127.0.0.1";
    // Port 0 lets the system choose a free port, so the tests ask the running servers for the real
    // number with Port().
    s.ptzPort = 0;
    s.videoPort = 0;
    s.password = kPassword;
    s.serial = serial;
    s.lifetimeSeconds = 120;
    std::string error;
    // EXPECT is used because gtest's ASSERT macros return without a value, which a function
    // returning a reference cannot do.
    EXPECT_TRUE(FinishDevSimSettings(s, error)) << error;
    // The device and the video server get the same camera object, so control and streams belong to
    // one simulated camera.
    std::vector<std::shared_ptr<SimCamera>> cams = {std::make_shared<SimCamera>(serial, 1)};
    SimDev sim;
    sim.dev = std::make_shared<SimDevice>(s, cams);
    sim.control = std::make_unique<SimControlServer>(std::vector<std::shared_ptr<SimDevice>>{sim.dev});
    EXPECT_TRUE(sim.control->Start(error)) << error;
    if (video) {
      sim.video = std::make_unique<SimVideoServer>(s, cams);
      EXPECT_TRUE(sim.video->Start(error)) << error;
    }
    sims.push_back(std::move(sim));
    return sims.back();
  }

  // The camera's record, registered on the device control (ptzPort 0: an
  // address where nothing listens, a device off line).
  DEV_INFO& AddCamera(const char* name, int ptzPort, int videoPort) {
    DEV_INFO d = livetest::LoopCamera(name, videoPort, pull.get());
    Set(d.Resolution, "cif");
    Set(d.LoginName, "admin");
    Set(d.LoginPsw, kPassword);
    d.PtzPort = ptzPort;
    d.AuxPtz = control.get();
    // For ptzPort 0 the record keeps 0, while the device control is given port 9 on loopback to
    // try.
    d.AuxPtzId = control->AddDevice("127.0.0.1", ptzPort ? ptzPort : 9, "admin", kPassword);
    std::lock_guard<CCriticalSection> lock(g_csConfig);
    g_lstDevInfo.push_back(d);
    // The window handler updates the records in g_lstDevInfo, so callers need the stored element;
    // the local d would never change to on line.
    return g_lstDevInfo.back();
  }

  bool Online(const DEV_INFO& d) {
    return WaitFor([&] { return d.Online == 1; }, 8000);
  }

  void MakeGrid() {
    page = std::make_unique<QWidget>();
    page->resize(1024, 640);
    auto* layout = new QVBoxLayout(page.get());
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    grid = std::make_unique<CVideoManagerDlg>(RECT{0, 0, 1024, 576});
    grid->Create(page.get());
    grid->SetDispMode(4, false);
    grid->setFixedSize(1024, 576);
    layout->addWidget(grid.get());
    // Both hosts are wired from here on: toolbarHost carries presses from the toolbar to the grid,
    // and buttons carries picture changes back to the toolbar.
    toolbarHost.grid = grid.get();
    bar = std::make_unique<CVideoToolbarDlg>(page.get(), 0, &toolbarHost);
    bar->setFixedSize(1024, 40);
    bar->ShowPlaybackButtons(false);
    bar->SetMode(0, 0);
    layout->addWidget(bar.get());
    buttons.bar = bar.get();
    g_pLiveHost = &buttons;
    page->show();
    grid->show();
  }

  bool Playing(CVideoWnd* pane) {
    return WaitFor(
        [&] {
          // Events are processed before each grab so that queued frames and repaints reach the
          // surface. A pane counts as playing once more than 30 percent of its picture is lit.
          QApplication::processEvents();
          return testsupport::LitShare(pane->Surface()->grab().toImage()) > 0.3;
        },
        20000);
  }

  fs::path appDir;
  int savedAuto = 1;
  // Declared before decoder and so destroyed after it, which keeps the sample store alive for any
  // output the decoder still holds.
  Played played;
  NvrTalkDecoder decoder;
  CAuxPTZEvents sink;
  std::unique_ptr<platform::MessageWindow> mainWnd;
  std::unique_ptr<devctrl::DeviceControl> control;
  std::unique_ptr<IStreamPull> pull;
  std::deque<SimDev> sims;   // stable references
  GridToolbarHost toolbarHost;
  ButtonHost buttons;
  std::unique_ptr<QWidget> page;
  std::unique_ptr<CVideoManagerDlg> grid;
  std::unique_ptr<CVideoToolbarDlg> bar;
};

// The press goes through the toolbar host to the grid's OnSpeak. The device's answer returns by
// the window handler as SetSpeakStatus, and the echoed audio runs through decoder into
// RecordingOut.
TEST_F(LiveToolsDevsimTest, TalkWithACameraComesBackAsTheToneSent) {
  SimDev& cam = StartCamera("TALK-CAM", true);
  DEV_INFO& d = AddCamera("talk cam", cam.control->Port(0), cam.video->Port());
  ASSERT_TRUE(Online(d));
  MakeGrid();
  ASSERT_EQ(grid->AddWatch(0, &d, 0, 0, 0, 0, 0), 0);
  grid->SelectPane(0);
  // The toolbar's talk button on the selected pane.
  bar->OnButton(CVideoToolbarDlg::kTalk);
  ASSERT_TRUE(WaitFor([&] { return grid->Pane(0)->m_bSpeak == 1; }, 8000)) << "the device answers the talk";
  EXPECT_EQ(grid->m_bSpeakOn, 1);
  EXPECT_EQ(bar->Picture(CVideoToolbarDlg::kTalk), 211u);

  // The echo is decoded to exactly the samples the tone gave.
  const size_t n = 4000;   // half a second
  ASSERT_TRUE(WaitFor(
      [&] {
        std::lock_guard<std::mutex> g(played.lock);
        return played.samples.size() >= n;
      },
      10000));
  std::vector<std::int16_t> expected(n);
  // The tone source yields mu-law bytes and the decoder plays 16-bit linear samples. Converting
  // the expected bytes with the same table-free comparison of values allows an exact match, with
  // no tolerance.
  for (unsigned i = 0; i < n; ++i) expected[i] = MuLawToLinear(ToneSource::Sample(i));
  {
    std::lock_guard<std::mutex> g(played.lock);
    EXPECT_TRUE(std::equal(expected.begin(), expected.end(), played.samples.begin()))
        << "decoded talk-back differs from the tone sent";
  }
  // What the device received is the tone itself.
  std::string tone;
  // One byte per sample, so 800 bytes are a tenth of a second at the rate by which 4000 samples
  // make half a second.
  for (unsigned i = 0; i < 800; ++i) tone += static_cast<char>(ToneSource::Sample(i));
  EXPECT_EQ(cam.dev->Stats().audioHead.substr(0, 800), tone);
  // The same button ends the talk.
  bar->OnButton(CVideoToolbarDlg::kTalk);
  EXPECT_EQ(grid->Pane(0)->m_bSpeak, 0);
  EXPECT_EQ(grid->m_bSpeakOn, 0);
  grid->Pane(0)->StopWatch(0);
}

// No grid is needed here: the toolbar gets its own host, whose page is the broadcast page, and the
// fixture's window handler moves the talk states.
TEST_F(LiveToolsDevsimTest, BroadcastToThreeDevicesWithOneOffLine) {
  SimDev& a = StartCamera("BC-A", false);
  SimDev& b = StartCamera("BC-B", false);
  DEV_INFO& da = AddCamera("bc a", a.control->Port(0), 0);
  DEV_INFO& db = AddCamera("bc b", b.control->Port(0), 0);
  DEV_INFO& dc = AddCamera("bc c", 0, 0);   // nothing listens: off line
  ASSERT_TRUE(Online(da));
  ASSERT_TRUE(Online(db));
  EXPECT_EQ(dc.Online, 0);
  CDlgBroadcast broadcastPage;
  {
    std::lock_guard<CCriticalSection> lock(g_csConfig);
    broadcastPage.m_lstBroadcast.assign(g_lstDevInfo.begin(), g_lstDevInfo.end());
  }
  livetest::FakeToolbarHost host;
  host.page = &broadcastPage;
  CVideoToolbarDlg toolbar(nullptr, 0, &host);
  toolbar.OnButton(CVideoToolbarDlg::kBroadcast);
  EXPECT_EQ(toolbar.m_bBroadcast, 1);
  EXPECT_EQ(toolbar.Picture(CVideoToolbarDlg::kBroadcast), 968u) << "the toolbar shows the broadcast running";
  EXPECT_TRUE(host.messages.empty());
  // Waiting for 1600 bytes from each device guarantees that the 800 compared below have arrived.
  ASSERT_TRUE(WaitFor([&] { return a.dev->Stats().audioBytes >= 1600 && b.dev->Stats().audioBytes >= 1600; }, 8000));
  EXPECT_EQ(da.TalkState, 2);
  EXPECT_EQ(db.TalkState, 2);
  EXPECT_EQ(dc.TalkState, 0) << "the off-line device was skipped";
  // Both hear the microphone from its first sample.
  std::string tone;
  for (unsigned i = 0; i < 800; ++i) tone += static_cast<char>(ToneSource::Sample(i));
  EXPECT_EQ(a.dev->Stats().audioHead.substr(0, 800), tone);
  EXPECT_EQ(b.dev->Stats().audioHead.substr(0, 800), tone);

  toolbar.OnButton(CVideoToolbarDlg::kBroadcast);
  EXPECT_EQ(toolbar.m_bBroadcast, 0);
  EXPECT_EQ(toolbar.Picture(CVideoToolbarDlg::kBroadcast), 967u);
  EXPECT_EQ(da.TalkState, 0);
  const auto after = a.dev->Stats().audioBytes;
  // The condition is never true, so this is a plain pause. At 8000 bytes a second, 300 ms of
  // continuing audio would add about 2400 bytes; the 320 allowed cover only some 40 ms still under
  // way.
  WaitFor([] { return false; }, 300);
  EXPECT_LE(a.dev->Stats().audioBytes, after + 320) << "the audio stops with the broadcast";
}

TEST_F(LiveToolsDevsimTest, SnapshotAndManualRecordOfTheSelectedPaneAndFourPlayingPanes) {
  MakeGrid();
  const char* names[] = {"yard", "gate", "hall", "dock"};
  std::vector<DEV_INFO*> devs;
  for (int i = 0; i < 4; ++i) {
    SimDev& s = StartCamera((std::string("CAM-") + names[i]).c_str(), true);
    // The pointers stay in use while later cameras are added, so they must refer to the stored
    // records.
    devs.push_back(&AddCamera(names[i], s.control->Port(0), s.video->Port()));
  }
  // All four watches start before the first wait, so the panes have to play side by side and not
  // one after another.
  for (int i = 0; i < 4; ++i) ASSERT_EQ(grid->AddWatch(i, devs[i], 0, 0, 0, 0, 0), 0) << i;
  for (int i = 0; i < 4; ++i) ASSERT_TRUE(Playing(grid->Pane(i))) << names[i];

  const char* bin = std::getenv("QJ_TEST_BINARY_DIR");
  QDir shots(QString::fromUtf8(bin ? bin : "."));
  shots.mkpath("screenshots/live");
  EXPECT_TRUE(page->grab().toImage().save(shots.filePath("screenshots/live/four-playing-panes.png")));

  // The toolbar's capture and record buttons on the selected pane (gate).
  grid->SelectPane(1);
  bar->OnButton(CVideoToolbarDlg::kCapture);
  bar->OnButton(CVideoToolbarDlg::kManualRecord);
  EXPECT_EQ(bar->Picture(CVideoToolbarDlg::kManualRecord), 275u);
  // A pause that gives the recorder 2.5 seconds of video before the second press closes the file.
  WaitFor([] { return false; }, 2500);
  bar->OnButton(CVideoToolbarDlg::kManualRecord);
  EXPECT_EQ(bar->Picture(CVideoToolbarDlg::kManualRecord), 276u);

  const std::string app = GetAppDir();
  const QStringList pictures = QDir(QString::fromStdString(app + "Picture")).entryList(QDir::Files);
  // Exactly one picture shows that the capture took the selected pane and none of the other three
  // playing ones.
  ASSERT_EQ(pictures.size(), 1) << pictures.join(" ").toStdString();
  EXPECT_TRUE(pictures[0].startsWith("gate")) << pictures[0].toStdString();
  std::time_t now = std::time(nullptr);
  std::tm day{};
  localtime_r(&now, &day);
  char date[16];
  std::strftime(date, sizeof date, "%Y%m%d", &day);
  const QString folder = QString::fromStdString(app + "Video/gate/" + date);
  const QStringList records = QDir(folder).entryList({"*.avi"}, QDir::Files);
  ASSERT_EQ(records.size(), 1) << folder.toStdString();
  // Counting packets makes ffprobe read through the file and not just its header. The exit status
  // is the result, so a missing ffprobe fails the test as well.
  const std::string cmd = "ffprobe -v error -count_packets -show_entries stream=nb_read_packets -of csv=p=0 '" +
                          (folder + "/" + records[0]).toStdString() + "' > /dev/null 2>&1";
  EXPECT_EQ(std::system(cmd.c_str()), 0) << "a record file ffprobe reads";
  for (int i = 0; i < 4; ++i) grid->Pane(i)->StopWatch(0);
}

}  // namespace
