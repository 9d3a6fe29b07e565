// The grid's tools on the recording fakes: sound and talk exclusivity, the
// talk answers by key, keyboard PTZ to every pane, snapshot and manual
// record folders, the pane menu's contents per context, and the pane's status
// text readable over any picture.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>

#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <map>
#include <memory>
#include <sstream>
#include <string>

#include "app/AppSettings.h"
#include "app/ConfigRecords.h"
#include "app/StrFunc.h"
#include "fakes/FakeDeviceControl.h"
#include "fakes/FakeRecorder.h"
#include "fakes/FakeRender.h"
#include "fakes/FakeStreamPull.h"
#include "FakeToolbarHost.h"
#include "LiveTestDevice.h"
#include "live/VideoToolbarDlg.h"
#include "live/LiveHost.h"
#include "live/PaneMenu.h"
#include "live/PaneToolPaths.h"
#include "live/RtspEvents.h"
#include "live/VideoManagerDlg.h"
#include "live/VideoWnd.h"
#include "platform/StringTable.h"
#include "ui/ResMsgDlg.h"
#include "support/Contrast.h"
#include "support/WaitFor.h"
#include "ui/Skin.h"

namespace fs = std::filesystem;
using livetest::Set;

namespace {

struct ToolsHost : CLiveHost {
  std::map<int, int> buttons;  // button -> picture
  QStringList told;
  void SetToolbarButton(int button, int png, int) override { buttons[button] = png; }
  void WarnOperator(const QString& text) override { told << text; }
};

class GridToolsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    g_pLiveHost = &host;
    char tmpl[] = "/tmp/qj_tools_XXXXXX";
    ASSERT_NE(::mkdtemp(tmpl), nullptr);
    appDir = tmpl;
    ::setenv("IPCCLIENT_APP_DIR", appDir.c_str(), 1);
    saved = g_nDefDisplayMode;
    g_nDefDisplayMode = 16;
    grid = std::make_unique<CVideoManagerDlg>(RECT{0, 0, 800, 600});
    grid->Create(nullptr);
    grid->show();
  }
  void TearDown() override {
    grid.reset();
    {
      std::lock_guard<CCriticalSection> lock(g_csConfig);
      for (DEV_INFO& d : g_lstDevInfo) {
        delete d.MainStream;
        delete d.SubStream;
      }
      g_lstDevInfo.clear();
      g_lstLoginInfo.clear();
      g_LoginSession = LOGIN_SESSION{};
    }
    g_pLiveHost = nullptr;
    g_nDefDisplayMode = saved;
    g_nKbConfigMode = 0;
    g_nFilpMode = 0;
    ::unsetenv("IPCCLIENT_APP_DIR");
    std::error_code ec;
    fs::remove_all(appDir, ec);
  }

  DEV_INFO& AddDevice(const char* name, int type = DEV_TYPE_IPC, const char* ip = "10.0.0.5", int auxId = 7) {
    DEV_INFO d{};
    Set(d.DevName, name);
    Set(d.DevId, (std::string("id-") + name).c_str());
    Set(d.IPAddr, ip);
    Set(d.Resolution, "cif");
    Set(d.DefRes, "cif");
    d.VideoPort = 554;
    d.DevType = type;
    d.CurNVRChannel = type == DEV_TYPE_NVR ? 1 : 0;
    d.Online = 1;
    d.PtzAddr = 3;
    d.MainStream = new CRtspEvents(nullptr, &pull);
    d.SubStream = new CRtspEvents(nullptr, &pull);
    pull.Advise(d.MainStream);
    pull.Advise(d.SubStream);
    d.AuxPtz = &aux;
    d.AuxPtzId = auxId;
    std::lock_guard<CCriticalSection> lock(g_csConfig);
    g_lstDevInfo.push_back(d);
    return g_lstDevInfo.back();
  }
  // Pane n watches the device and gets its render.
  CVideoWnd* Open(int n, DEV_INFO& d) {
    EXPECT_EQ(grid->AddWatch(n, &d, 0, 0, 0, 0, 1), 0);
    for (CRtspEvents* ev : {d.MainStream, d.SubStream}) {
      if (ev->StreamId == 0) continue;
      pull.InjectMediaDescription(ev->StreamId, livetest::CifDescription());
      EXPECT_TRUE(testsupport::WaitFor([&] { return ev->HasMainRender(); }));
    }
    return grid->Pane(n);
  }
  // The device answers the talk request of pane p.
  void TalkStarts(CVideoWnd* p) {
    grid->SetSpeakStatus(p->m_DevInfo.DevName, 1);
  }
  int Pic(int button) { return host.buttons.count(button) ? host.buttons[button] : 0; }

  ToolsHost host;
  fakes::FakeStreamPull pull;
  fakes::FakeRenderFactory renders;
  fakes::FakeRecorderFactory recorders;
  fakes::FakeDeviceControl aux;
  std::unique_ptr<CVideoManagerDlg> grid;
  fs::path appDir;
  int saved = 16;
};

TEST_F(GridToolsTest, SoundAndTalkExcludeEachOtherWithinTheGrid) {
  CVideoWnd* p2 = Open(2, AddDevice("c2"));
  CVideoWnd* p5 = Open(5, AddDevice("c5"));

  // Sound on pane 2, then talk on pane 2: the sound closes first.
  grid->SelectPane(2);
  grid->OnSound();
  EXPECT_EQ(p2->m_bSound, 1);
  EXPECT_EQ(grid->m_bSoundOn, 1);
  EXPECT_EQ(Pic(1022), 212);
  grid->OnSpeak();
  EXPECT_EQ(p2->m_bSound, 0);
  EXPECT_EQ(grid->m_bSoundOn, 0);
  EXPECT_EQ(grid->m_bSpeakOn, 0) << "talk waits for the device's answer";
  TalkStarts(p2);
  EXPECT_EQ(p2->m_bSpeak, 1);
  EXPECT_EQ(grid->m_bSpeakOn, 1);
  EXPECT_EQ(Pic(1021), 211);

  // A talk is stopped only from its own pane.
  grid->SelectPane(5);
  EXPECT_EQ(grid->OnSpeak(), -1);
  EXPECT_EQ(p2->m_bSpeak, 1);

  // Sound on pane 5 while pane 2 talks: that talk stops.
  grid->OnSound();
  EXPECT_EQ(p2->m_bSpeak, 0);
  EXPECT_EQ(grid->m_bSpeakOn, 0);
  EXPECT_EQ(p5->m_bSound, 1);
  EXPECT_EQ(Pic(1021), 177);

  // A device gone off line refuses sound and talk, its picture still shown.
  grid->OnSound();   // off again
  {
    std::lock_guard<CCriticalSection> lock(g_csConfig);
    for (DEV_INFO& d : g_lstDevInfo)
      if (!std::strcmp(d.DevName, "c5")) d.Online = 0;
  }
  EXPECT_EQ(grid->OnSound(), 0);
  EXPECT_EQ(p5->m_bSound, 0);
  EXPECT_EQ(grid->OnSpeak(), -1);
  EXPECT_EQ(p5->m_bSpeakPending, 0);
}

TEST_F(GridToolsTest, TalkAnswersFindThePaneByKey) {
  DEV_INFO& camDev = AddDevice("cam");
  CVideoWnd* cam = Open(0, camDev);
  DEV_INFO& chDev = AddDevice("ch1", DEV_TYPE_NVR, "10.0.0.9", 8);
  CVideoWnd* ch = Open(1, chDev);
  // No request pending: the answer changes nothing.
  EXPECT_EQ(grid->SetSpeakStatus("cam", 1), 0);
  EXPECT_EQ(cam->m_bSpeak, 0);
  EXPECT_EQ(grid->SetSpeakStatus("nobody", 1), -1);

  grid->SelectPane(1);
  grid->OnSpeak();
  // A recorder channel answers under "address-name".
  EXPECT_EQ(grid->SetSpeakStatus("ch1", 1), -1);
  EXPECT_EQ(grid->SetSpeakStatus("10.0.0.9-ch1", 1), 0);
  EXPECT_EQ(ch->m_bSpeak, 1);
  EXPECT_EQ(grid->m_bSpeakOn, 1);
  // The audio format changed: the main window stops that channel's talk.
  EXPECT_EQ(grid->OnStopSpeak(camDev), -1);
  EXPECT_EQ(grid->OnStopSpeak(chDev), 0);
  EXPECT_EQ(ch->m_bSpeak, 0);
  EXPECT_EQ(grid->m_bSpeakOn, 0);
  EXPECT_EQ(aux.log.CallsOf("RequestSpeak").back(), "RequestSpeak(8, 0)");
}

TEST_F(GridToolsTest, KeyboardPtzReachesEveryWatchingPaneInModeOne) {
  Open(0, AddDevice("a", DEV_TYPE_IPC, "10.0.0.5", 1));
  Open(12, AddDevice("b", DEV_TYPE_IPC, "10.0.0.6", 2));
  grid->SetDispMode(4, false);   // pane 12 is hidden, still watching
  grid->SelectPane(0);
  EXPECT_EQ(grid->GetSelectedPtzAddr(), 3);
  g_nKbConfigMode = 0;
  grid->SendPtzCommandToAll("<cmd>up</cmd>");
  EXPECT_EQ(aux.log.CallsOf("SendPtzCommand").size(), 1u);
  g_nKbConfigMode = 1;
  grid->SendPtzCommandToAll("<cmd>up</cmd>");
  const auto calls = aux.log.CallsOf("SendPtzCommand");
  ASSERT_EQ(calls.size(), 3u);
  EXPECT_NE(calls[1].find("(1,"), std::string::npos);
  EXPECT_NE(calls[2].find("(2,"), std::string::npos);
  grid->SelectPane(3);
  EXPECT_EQ(grid->GetSelectedPtzAddr(), 0) << "an empty pane has no PTZ address";
}

TEST_F(GridToolsTest, SnapshotAndManualRecordGoWhereTheSettingsSay) {
  CVideoWnd* p = Open(0, AddDevice("../yard/cam"));
  grid->SelectPane(0);
  const std::string app = GetAppDir();
  std::time_t now = std::time(nullptr);
  std::tm day{};
  localtime_r(&now, &day);
  char date[16];
  std::strftime(date, sizeof date, "%Y%m%d", &day);

  // No save path: the program folder's Picture and Video folders; the
  // device name is one cleaned part.
  EXPECT_EQ(grid->SnapShot(), 0);
  const auto shots = renders.Last()->log.CallsOf("Snapshot");
  ASSERT_EQ(shots.size(), 1u);
  EXPECT_NE(shots[0].find(app + "Picture/.._yard_cam"), std::string::npos) << shots[0];
  // The message names the file written, not the start of its name.
  EXPECT_EQ(grid->MsgDlg()->Text(),
            LoadStr(440) + QString::fromStdString(app + "Picture/.._yard_cam-snap.jpg"));
  EXPECT_TRUE(fs::is_directory(app + "Picture"));

  grid->ToggleManualRecord();
  ASSERT_EQ(p->m_bManualRec, 1);
  EXPECT_EQ(Pic(1286), 275);
  const std::string folder = app + "Video/.._yard_cam/" + date + "/";
  EXPECT_EQ(std::string(p->m_szManualRecPath), folder);
  EXPECT_TRUE(fs::is_directory(folder));
  grid->ToggleManualRecord();
  EXPECT_EQ(p->m_bManualRec, 0);
  EXPECT_EQ(Pic(1286), 276);

  // The user's save path when set.
  LOGIN_INFO me{};
  Set(me.UserName, "op");
  Set(me.SavePath, (appDir / "store").c_str());
  g_lstLoginInfo.push_back(me);
  Set(g_LoginSession.UserName, "op");
  grid->ToggleManualRecord();
  EXPECT_EQ(std::string(p->m_szManualRecPath), (appDir / "store").string() + "/.._yard_cam/" + date + "/");
  grid->ToggleManualRecord();
}

// A manual recording whose file the disk refuses (full): the recording ends,
// the pane loses its record mark and the toolbar its pressed button, and the
// operator is told once however often the disk refuses again.
TEST_F(GridToolsTest, AManualRecordingTheDiskRefusesEndsAndIsToldOnce) {
  DEV_INFO& d = AddDevice("cam");
  CVideoWnd* p = Open(0, d);
  grid->SelectPane(0);
  CRtspEvents* ev = d.SubStream->StreamId ? d.SubStream : d.MainStream;
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    grid->ToggleManualRecord();
    ASSERT_EQ(p->m_bManualRec, 1);
    ASSERT_EQ(Pic(1286), 275);
    const int file = ev->m_lManualFileId;
    ASSERT_GT(file, 0);
    fakes::FakeRender* r = renders.Last();
    const std::string markOff = "SetRecordMark(" + std::to_string(ev->StreamId) + ", 0)";
    const size_t marksOff = r->log.CallsOf("SetRecordMark").size();
    auto* rec = static_cast<fakes::FakeRecorder*>(ev->Recorder());
    rec->InjectEvent(3, file, ENOSPC);
    ASSERT_TRUE(testsupport::WaitFor([&] { return p->m_bManualRec == 0; }));
    EXPECT_EQ(ev->m_bManualRec, 0);
    EXPECT_EQ(Pic(1286), 276);
    const auto marks = r->log.CallsOf("SetRecordMark");
    ASSERT_GT(marks.size(), marksOff);
    EXPECT_EQ(marks.back(), markOff);
    ASSERT_EQ(host.told.size(), 1) << host.told.join('|').toStdString();
    EXPECT_TRUE(host.told[0].contains(QString::fromStdString(p->m_szManualRecPath)))
        << host.told[0].toStdString();
  }
}

TEST(PaneToolPaths, DeviceNamesBecomeOneCleanPart) {
  std::string gbk;
  WideToAnsi(QString::fromUtf8("门口"), gbk);
  const struct {
    std::string in, out;
  } cases[] = {
      {"cam1", "cam1"}, {"a/b", "a_b"}, {"a\\b", "a_b"}, {"..", "_"}, {".", "_"}, {"", "_"},
      {"x\ny", "x_y"},  {gbk, "门口"},
  };
  for (const auto& c : cases) EXPECT_EQ(CleanPathComponent(c.in.c_str()), c.out) << c.in;
}

// The menu as text: one item a line, "id label [x] [grey]", sub-menus
// indented under their title.
std::string Dump(const std::vector<PaneMenuItem>& items, int depth = 0) {
  std::ostringstream os;
  for (const PaneMenuItem& i : items) {
    os << std::string(depth * 2, ' ');
    if (i.id == 0) {
      os << i.label.toStdString() << "\n" << Dump(i.children, depth + 1);
      continue;
    }
    os << i.id << " " << i.label.toStdString() << (i.checked ? " [x]" : "") << (i.enabled ? "" : " [grey]") << "\n";
  }
  return os.str();
}

TEST_F(GridToolsTest, PaneMenuContentsPerContext) {
  platform::UseBuiltInTable();
  platform::LoadLanguagePack(QString::fromStdString((fs::path(std::getenv("QJ_TEST_BINARY_DIR")) / "bin/strings/en").string()));
  CVideoWnd* p = Open(0, AddDevice("cam"));   // on the sub stream (16 panes)
  grid->SelectPane(0);
  grid->OnSound();
  grid->ToggleManualRecord();
  const std::string layouts =
      "Layout\n  32797 1\n  32798 4\n  32799 6\n  32800 8\n  32801 9\n  32873 10\n  32874 13\n  32802 16\n"
      "  32803 25\n  32804 36\n  32875 49\n  32876 64\n";
  const std::string ptz = "Digital Zoom\n  32826 Zoom In\n  32827 Zoom Out\n  32828 Moving\n  32829 Recover\n";
  const std::string tail =
      "32813 Display Main Stream\n32814 Start Speak\n32815 Open Sound [x]\n32816 Manual Record [x]\n"
      "32820 Capture\n32807 Stop\n32808 Stop All\n";
  struct Case {
    const char* what;
    int sub;
    bool fullScreen;
    int monitor;
    int fill;
    std::string expected;
  } cases[] = {
      {"grid pane", kPaneMenuGrid, false, 0, 0, layouts + ptz + "32818 Full Display\n32831 Full Screen\n" + tail},
      {"grid in full screen, filling", kPaneMenuFullScreen, true, 0, 1,
       ptz + "32818 Default Display\n32831 Exit Full Screen\n32891 Lock Screen\n" + tail},
      {"grid of an extended screen", kPaneMenuGrid, false, 2, 0,
       layouts + ptz + "32818 Full Display\n32831 Full Screen [grey]\n" + tail},
      {"map pane", kPaneMenuMap, false, 0, 0,
       "32852 Full Display\n32846 Display Main Stream\n32847 Start Speak\n32848 Open Sound [x]\n"
       "32849 Manual Record [x]\n32850 Capture\n32851 Stop\n"},
  };
  for (const Case& c : cases) {
    g_nFilpMode = c.fill;
    EXPECT_EQ(Dump(BuildPaneMenu(c.sub, *p, c.fullScreen, c.monitor)), c.expected) << c.what;
  }
  // After a switch to the main stream the menu offers the sub stream.
  grid->SwitchCifD1();
  const auto items = BuildPaneMenu(kPaneMenuGrid, *p, false, 0);
  EXPECT_NE(Dump(items).find("32813 Display Sub Stream"), std::string::npos);
  EXPECT_EQ(p->m_bManualRec, 0) << "the switch stopped the manual record";
  platform::UseBuiltInTable();
}

TEST_F(GridToolsTest, PaneMenuCommandsFollowTheTalkAndSoundRules) {
  livetest::FakeToolbarHost bar_host;
  CVideoToolbarDlg bar(nullptr, 0, &bar_host);
  CVideoWnd* p = Open(0, AddDevice("cam"));
  grid->SelectPane(0);
  // A broadcast runs: talk and sound refused.
  bar.m_bBroadcast = 1;
  RunPaneMenuCommand(32814, p, bar);
  RunPaneMenuCommand(32815, p, bar);
  EXPECT_EQ(bar_host.messages.size(), 2u);
  EXPECT_EQ(bar_host.messages[0].first, LoadStr(1079).toStdString());
  bar.m_bBroadcast = 0;
  // Another device talks: every sound goes, the talk is refused.
  bar_host.talkFree = -1;
  RunPaneMenuCommand(32814, p, bar);
  EXPECT_EQ(bar_host.calls, (std::vector<std::string>{"close other sound"}));
  EXPECT_EQ(bar_host.messages.back().first, LoadStr(443).toStdString());
  EXPECT_EQ(p->m_bSpeakPending, 0);
  // Free: the talk is asked for; sound opens on the pane.
  bar_host.talkFree = 0;
  RunPaneMenuCommand(32814, p, bar);
  EXPECT_EQ(p->m_bSpeakPending, 1);
  // Zoom items set the modes their labels name; a layout item lays out.
  RunPaneMenuCommand(32826, p, bar);
  RunPaneMenuCommand(32827, p, bar);
  EXPECT_EQ(bar_host.calls.back(), "mouse 2");
  EXPECT_EQ(bar_host.calls[bar_host.calls.size() - 2], "mouse 1");
  RunPaneMenuCommand(32798, p, bar);
  EXPECT_EQ(grid->m_nDispMode, 4);
  // Stop all asks first through the toolbar.
  bar_host.paneOpen = true;
  RunPaneMenuCommand(32808, p, bar);
  EXPECT_EQ(bar_host.messages.back(), std::make_pair(LoadStr(319).toStdString(), 9));
}

}  // namespace

// The pane's status text (a lost or missing stream) reads under the client's
// skin, on an empty black pane and over the last picture of a lost stream,
// however bright (a white surface stands for it).
TEST_F(GridToolsTest, ThePanesStatusTextReadsOnADarkAndABrightPicture) {
  ui::ApplyClientSkin(*qApp);
  CVideoWnd* p = Open(0, AddDevice("cam"));
  QLabel* status = p->Surface()->findChild<QLabel*>();
  ASSERT_NE(status, nullptr);
  for (int code : {kStreamStatusOffline, kStreamStatusNotFound}) {
    for (QColor picture : {QColor(Qt::black), QColor(Qt::white), QColor(0xF0, 0x80, 0x30)}) {
      SCOPED_TRACE(code);
      SCOPED_TRACE(picture.name().toStdString());
      QPalette pal = p->Surface()->palette();
      pal.setColor(QPalette::Window, picture);
      p->Surface()->setPalette(pal);
      p->OnStreamStatus(code);
      QApplication::processEvents();
      ASSERT_FALSE(p->StatusText().isEmpty());
      const QImage shot = p->Surface()->grab().toImage();
      EXPECT_GE(contrast::TextContrast(shot, status->geometry()), 3.0);
    }
  }
}
