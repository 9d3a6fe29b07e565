// The video toolbar: its visible buttons per host and page, what each button
// asks of its host, the talk, sound and broadcast refusals, close all, the
// lock and the clock; and the broadcast page with BroadcastInfo.xml.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QRadioButton>
#include <QTreeWidget>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>

#include "FakeToolbarHost.h"
#include "LiveTestDevice.h"
#include "app/AppGlobals.h"
#include "app/AppSettings.h"
#include "app/ConfigRecords.h"
#include "app/PageGlobals.h"
#include "fakes/FakeDeviceControl.h"
#include "live/BroadcastInfoFile.h"
#include "live/DlgBroadcast.h"
#include "live/VideoToolbarDlg.h"
#include "platform/StringTable.h"
#include "ui/GdipButton.h"

namespace fs = std::filesystem;
using livetest::FakeToolbarHost;
using livetest::Set;
using Bar = CVideoToolbarDlg;

namespace {

// Builds a bar over a FakeToolbarHost, presses its buttons through OnButton and compares what the
// host logged in calls and messages, along with pictures, positions and enabled states read from
// the bar. The bar also depends on globals for the current page, screen width and flip mode, so a
// test sets these before the step that reads them. The broadcast tests share the fixture: they
// fill the global device list, let CDlgBroadcast read and write its file in a temporary folder,
// and finally hand the page to the bar through the host.
std::set<int> Visible(const Bar& bar) {
  std::set<int> out;
  // isVisibleTo tells whether a button would show if the bar itself were shown. The bars counted
  // here are not shown, so plain isVisible would be false for their buttons.
  for (QObject* o : bar.children())
    if (auto* b = qobject_cast<CGdipButton*>(o); b && b->isVisibleTo(const_cast<Bar*>(&bar)))
      out.insert(b->property("ctrlId").toInt());
  return out;
}

// Both ends are included: Range(1352, 1355) gives four ids. With from above to the set is empty.
std::set<int> Range(int from, int to) {
  std::set<int> s;
  for (int i = from; i <= to; ++i) s.insert(i);
  return s;
}

std::set<int> Join(std::initializer_list<std::set<int>> parts) {
  std::set<int> s;
  for (const auto& p : parts) s.insert(p.begin(), p.end());
  return s;
}

class ToolbarTest : public ::testing::Test {
 protected:
  // Puts the globals that the bar reads back to known values, since they outlive a single test. A
  // width of 1280 lies above the 1152 at which the clock starts.
  void SetUp() override {
    g_nScreenWidth = 1280;
    g_nCurPage = 0;
    g_nLoginType = 0;
    g_nFilpMode = 0;
    // mkdtemp writes the final name over the six X's, so this has to be a writable array and not a
    // pointer to a literal.
    char tmpl[] = "/tmp/qj_toolbar_XXXXXX";
    ASSERT_NE(::mkdtemp(tmpl), nullptr);
    appDir = tmpl;
    // The tests write their files with std::ofstream, which does not create missing folders.
    fs::create_directories(appDir / "Config");
    ::setenv("IPCCLIENT_APP_DIR", appDir.c_str(), 1);
  }
  void TearDown() override {
    // The device list is changed under g_csConfig here as in the tests. It has to be emptied
    // because its records can hold the address of a device control that was local to the test
    // body.
    std::lock_guard<CCriticalSection> lock(g_csConfig);
    g_lstDevInfo.clear();
    g_nCurPage = 0;
    g_nFilpMode = 0;
    ::unsetenv("IPCCLIENT_APP_DIR");
    // With an error code remove_all reports a failure instead of throwing out of the teardown.
    std::error_code ec;
    fs::remove_all(appDir, ec);
  }
  fs::path Config(const char* name) const { return appDir / "Config" / name; }

  // Bars work with this object's address. They are locals of a test body and so end before it, and
  // assigning a new FakeToolbarHost to it resets the state while the address stays valid.
  FakeToolbarHost host;
  fs::path appDir;
};

const std::set<int> kLayouts = {1023, 1024, 1025, 1026, 1027, 1028, 1029, 1030, 1031, 1032, 1033, 1034};
const std::set<int> kTools = Range(1352, 1355);

TEST_F(ToolbarTest, VisibleButtonsPerHostAndPage) {
  // mode goes to the constructor and page to g_nCurPage; calls then repeats the host's calls in
  // order. The order of SetMode and ShowPlaybackButtons differs between cases, so it is part of
  // the input.
  struct Case {
    const char* what;
    int mode, page;
    std::function<void(Bar&)> calls;
    std::set<int> shown;
  } cases[] = {
      {"main bar, live page", 0, 0,
       [](Bar& b) {
         b.ShowPlaybackButtons(false);
         b.SetMode(0, 0);
       },
       Join({kTools, kLayouts, Range(1017, 1022), Range(1281, 1284), {1286, 1288, 1289, 1374, 1384, 1385}})},
      {"main bar, record search page", 0, 1,
       [](Bar& b) {
         b.SetMode(0, 0);
         b.ShowPlaybackButtons(true);
       },
       Join({kTools, {1017, 1283, 1384, 1385}, Range(1380, 1383)})},
      {"main bar, TV-wall page", 0, 4,
       [](Bar& b) {
         b.SetMode(1, 0);
         b.ShowPlaybackButtons(false);
       },
       {1284, 1285}},
      {"main bar, e-map page", 0, 5,
       [](Bar& b) {
         b.SetMode(0, 0);
         b.ShowPlaybackButtons(false);
       },
       kTools},
      {"TV-wall page's bar", 1, 4, [](Bar& b) { b.SetMode(1, 0); }, {1284, 1285}},
      {"e-map page's bar", 2, 5, [](Bar& b) { b.SetMode(0, 1); }, kTools},
      {"record search page's bar", 3, 1,
       [](Bar& b) {
         b.SetMode(0, 1);
         b.ShowPlaybackButtons(true);
       },
       Join({kTools, {1017, 1283, 1384, 1385}, Range(1380, 1383)})},
  };
  for (const Case& c : cases) {
    // Set before the bar is built, so that the constructor and the calls after it see the same
    // page.
    g_nCurPage = c.page;
    Bar bar(nullptr, c.mode, &host);
    bar.resize(1260, 40);
    c.calls(bar);
    EXPECT_EQ(Visible(bar), c.shown) << c.what;
    if (c.shown.count(1284)) {
      // The TV-wall layout moves this button: the main bar on the live page has it at 431, while
      // the main bar on page 4 and the bar of mode 1 have it at 200.
      EXPECT_EQ(bar.Button(1284)->x(), c.mode == 1 || c.page == 4 ? 200 : 431) << c.what;
    }
    if (c.page == 1) {
      EXPECT_EQ(bar.Button(1283)->x(), 233) << c.what;
      EXPECT_EQ(bar.Button(1385)->x(), 299) << c.what;
    }
  }
  // Back from the record search page to the live page.
  g_nCurPage = 1;
  Bar bar(nullptr, 0, &host);
  bar.SetMode(0, 0);
  bar.ShowPlaybackButtons(true);
  // The page changes first, then the playback buttons go, on the same bar. Button 1283 must move
  // from 233 back to 497 and 1385 from 299 to 663; a bar built anew would not show a position left
  // over from the search page.
  g_nCurPage = 0;
  bar.ShowPlaybackButtons(false);
  bar.SetMode(0, 0);
  EXPECT_EQ(bar.Button(1283)->x(), 497);
  EXPECT_EQ(bar.Button(1385)->x(), 663);
  EXPECT_EQ(bar.Picture(1283), 232u);
}

TEST_F(ToolbarTest, ButtonsActOnTheirGridOrPage) {
  Bar bar(nullptr, 0, &host);
  // Layout buttons: ids are not in pane order; always the main grid.
  for (int id : {1026, 1027, 1034}) bar.OnButton(id);
  // Stop does nothing before a pane was selected.
  bar.OnButton(Bar::kStop);
  // From here a current grid exists. The log below holds "stop current" once, so the earlier press
  // left no entry.
  host.currentGrid = true;
  bar.OnButton(Bar::kStop);
  bar.OnButton(Bar::kCapture);
  bar.OnButton(Bar::kManualRecord);
  bar.OnButton(Bar::kStream);
  bar.OnButton(Bar::kFullScreen);
  bar.OnButton(Bar::kMove);
  g_nCurPage = 5;
  bar.OnButton(Bar::kZoomIn);   // the e-map takes it as its map tool
  g_nCurPage = 0;
  // SetUp left g_nFilpMode at 0, so one press gives 1 and picture 233.
  bar.OnButton(Bar::kFill);
  EXPECT_EQ(g_nFilpMode, 1);
  EXPECT_EQ(bar.Picture(Bar::kFill), 233u);
  bar.OnButton(Bar::kLinkage);
  EXPECT_EQ(bar.Picture(Bar::kLinkage), 229u);
  host.recordRight = false;
  bar.OnButton(Bar::kRecordAll);
  // The whole log is compared, so order counts and an additional host call fails the test. Linkage
  // and the refused record-all leave no entry in it.
  EXPECT_EQ(host.calls, (std::vector<std::string>{"layout 9", "layout 8", "layout 64", "stop current",
                                                  "snapshot current-or-main", "record current-or-main",
                                                  "switch current-or-main", "full screen", "mouse 3",
                                                  "search zoom 3", "map tool 1", "fill all"}));
  ASSERT_EQ(host.messages.size(), 1u);
  EXPECT_EQ(host.messages[0].first, LoadStr(285).toStdString());
}

TEST_F(ToolbarTest, TalkAndSoundRefusals) {
  Bar bar(nullptr, 0, &host);
  // A talk running elsewhere.
  host.talkFree = -1;
  bar.OnButton(Bar::kTalk);
  // The press is refused like the talk, yet it still closes the other sound first: two messages,
  // but one entry in the log.
  bar.OnButton(Bar::kSound);
  EXPECT_EQ(host.messages, (std::vector<std::pair<std::string, int>>{{LoadStr(443).toStdString(), 2},
                                                                     {LoadStr(443).toStdString(), 2}}));
  EXPECT_EQ(host.calls, (std::vector<std::string>{"close other sound"}));
  // Sound pressed while a pane plays sound: that sound goes, none opens.
  host = FakeToolbarHost{};
  host.otherSound = 0;
  bar.OnButton(Bar::kSound);
  EXPECT_EQ(host.calls, (std::vector<std::string>{"close other sound"}));
  // -1 stands for no pane with sound, while 0 above was a pane. With -1 the press goes on to open
  // sound on the current or main grid.
  host.otherSound = -1;
  bar.OnButton(Bar::kSound);
  EXPECT_EQ(host.calls.back(), "sound current-or-main");
  // The main grid talks: the press ends that talk and nothing else.
  host = FakeToolbarHost{};
  host.talking = true;
  bar.OnButton(Bar::kTalk);
  EXPECT_EQ(host.calls, (std::vector<std::string>{"speak main"}));
}

TEST_F(ToolbarTest, CloseAllAsksOnlyWhenSomethingIsOpen) {
  Bar bar(nullptr, 0, &host);
  bar.OnButton(Bar::kStopAll);
  EXPECT_TRUE(host.messages.empty());
  host.paneOpen = true;
  bar.OnButton(Bar::kStopAll);
  ASSERT_EQ(host.messages.size(), 1u);
  // The number beside the text is 9 here, against 2 for the talk and sound refusals.
  EXPECT_EQ(host.messages[0], std::make_pair(LoadStr(319).toStdString(), 9));
  EXPECT_TRUE(host.calls.empty()) << "nothing stops before OK";
  // Sound is switched on first so that its return to picture 176 is a real change. The fake host
  // only records the question, so the test calls StopAllWatch itself in place of the OK.
  bar.SetSoundButton(true);
  bar.StopAllWatch();
  EXPECT_EQ(host.calls, (std::vector<std::string>{"stop all"}));
  EXPECT_EQ(bar.Picture(Bar::kSound), 176u);
  EXPECT_EQ(bar.Picture(Bar::kTalk), 177u);
}

TEST_F(ToolbarTest, LockNeedsTheLoginToOpenAgain) {
  Bar bar(nullptr, 0, &host);
  bar.OnButton(Bar::kLock);
  EXPECT_EQ(bar.m_bLocked, 1);
  EXPECT_EQ(bar.Picture(Bar::kLock), 279u);
  EXPECT_FALSE(bar.Button(1023)->isEnabled());
  EXPECT_FALSE(bar.Button(Bar::kTalk)->isEnabled());
  EXPECT_TRUE(bar.Button(Bar::kLinkage)->isEnabled()) << "linkage keeps its state";
  // The login fails: the bar stays locked, and the attempt still appears in the log, which is why
  // "unlock login" stands there twice.
  host.unlock = false;
  bar.OnButton(Bar::kLock);
  EXPECT_EQ(bar.m_bLocked, 1);
  host.unlock = true;
  bar.OnButton(Bar::kLock);
  EXPECT_EQ(bar.m_bLocked, 0);
  EXPECT_TRUE(bar.Button(Bar::kTalk)->isEnabled());
  EXPECT_EQ(host.calls, (std::vector<std::string>{"disable windows", "unlock login", "unlock login",
                                                  "enable windows"}));
}

TEST_F(ToolbarTest, ClockOnlyOnWideScreens) {
  // The two widths sit on either side of the limit: 1151 has no clock, 1152 has one.
  g_nScreenWidth = 1151;
  EXPECT_FALSE(Bar(nullptr, 0, &host).ClockRunning());
  g_nScreenWidth = 1152;
  Bar bar(nullptr, 0, &host);
  EXPECT_TRUE(bar.ClockRunning());
  EXPECT_EQ(bar.ClockBackground(), QColor(246, 244, 245));
  bar.SetDeviceListShown(1);
  EXPECT_EQ(bar.ClockBackground(), QColor(230, 230, 230));
}

// Four bars as their hosts show them, for the reviewer.
TEST_F(ToolbarTest, ScreenshotsOfTheFourModes) {
  const char* bin = std::getenv("QJ_TEST_BINARY_DIR");
  QDir dir(QString::fromUtf8(bin ? bin : "."));
  dir.mkpath("screenshots/toolbar");
  // tvWall and noLive are the two arguments of SetMode; playback decides whether the playback
  // buttons come on, and also whether that call stands before or after SetMode.
  struct Shot {
    const char* file;
    int mode, page, tvWall, noLive;
    bool playback;
  } shots[] = {{"main-live.png", 0, 0, 0, 0, false},
               {"tvwall.png", 1, 4, 1, 0, false},
               {"emap.png", 2, 5, 0, 1, false},
               {"record-search.png", 3, 1, 0, 1, true}};
  for (const Shot& s : shots) {
    g_nCurPage = s.page;
    Bar bar(nullptr, s.mode, &host);
    bar.resize(1262, 40);
    // In the order the hosts call them.
    if (!s.playback) bar.ShowPlaybackButtons(false);
    bar.SetMode(s.tvWall, s.noLive);
    if (s.playback) bar.ShowPlaybackButtons(true);
    bar.show();
    // Lets pending show and layout events run before the bar is grabbed.
    QApplication::processEvents();
    EXPECT_TRUE(bar.grab().toImage().save(dir.filePath(QString("screenshots/toolbar/") + s.file))) << s.file;
  }
}

// ---------------------------------------------------------------- broadcast page

DEV_INFO Device(const char* id, const char* name, int type = DEV_TYPE_IPC, int channel = 0) {
  DEV_INFO d{};
  Set(d.DevId, id);
  Set(d.DevName, name);
  d.DevType = type;
  // For a recorder, channel 0 marks its own record and higher numbers its channels, which the
  // broadcast tests rely on.
  d.CurNVRChannel = channel;
  d.Online = 1;
  return d;
}

// A missing file gives an empty string, so a later find returns npos and the check fails in the
// ordinary way.
std::string Slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST_F(ToolbarTest, BroadcastFileReadAndWritten) {
  {
    std::lock_guard<CCriticalSection> lock(g_csConfig);
    g_lstDevInfo = {Device("A", "cam"), Device("N", "nvr", DEV_TYPE_NVR, 0), Device("N", "ch1", DEV_TYPE_NVR, 1),
                    Device("N", "ch2", DEV_TYPE_NVR, 2)};
  }
  // No file: the default is written, saying G.711 as the page starts.
  {
    CDlgBroadcast page;
    EXPECT_TRUE(page.m_lstBroadcast.empty());
    // The file's number runs opposite to m_nCodec: audio="1" goes with codec 0 and audio="0" with
    // codec 1. An unknown value such as 7 also gives 0.
    EXPECT_EQ(page.m_nCodec, 0);
    EXPECT_NE(Slurp(Config("BroadcastInfo.xml")).find("audio=\"1\""), std::string::npos);
  }
  // names are the devices that survive loading. Id and name must both match a listed device: "A"
  // with the name "other" is dropped, and so is "cam" without an id.
  struct Case {
    const char* file;
    int codec;
    std::vector<std::string> names;
  } cases[] = {
      {"<BroadcastList audio=\"0\"><DevInfo DevId=\"A\" DevName=\"cam\"/></BroadcastList>", 1, {"cam"}},
      {"<BroadcastList audio=\"7\"><DevInfo DevId=\"A\" DevName=\"other\"/></BroadcastList>", 0, {}},
      // A recorder counts only by a channel: the recorder's own record is skipped.
      {"<BroadcastList audio=\"1\"><DevInfo DevId=\"N\" DevName=\"nvr\"/><DevInfo DevId=\"N\" DevName=\"ch1\"/>"
       "<DevInfo DevName=\"cam\"/></BroadcastList>",
       0,
       {"ch1"}},
      // A recorder's second channel, after its first in the list.
      {"<BroadcastList audio=\"1\"><DevInfo DevId=\"N\" DevName=\"ch2\"/></BroadcastList>", 0, {"ch2"}},
  };
  for (const Case& c : cases) {
    // The temporary stream closes at the end of this statement, so the text is on disk before the
    // page reads it.
    std::ofstream(Config("BroadcastInfo.xml")) << "<?xml version=\"1.0\" encoding=\"gb2312\" ?>\n" << c.file;
    CDlgBroadcast page;
    EXPECT_EQ(page.m_nCodec, c.codec) << c.file;
    std::vector<std::string> names;
    for (const DEV_INFO& d : page.m_lstBroadcast) names.push_back(d.DevName);
    EXPECT_EQ(names, c.names) << c.file;
  }
  // An unreadable file is kept aside and the operator told.
  std::ofstream(Config("BroadcastInfo.xml")) << "<BroadcastList audio=";
  QStringList told;
  { CDlgBroadcast page(nullptr, [&](const QString& t) { told << t; }); }
  // Counts names that begin with the file name and a further dot, so the file itself would not
  // count as a kept copy.
  int kept = 0;
  for (const auto& e : fs::directory_iterator(appDir / "Config"))
    kept += e.path().filename().string().rfind("BroadcastInfo.xml.", 0) == 0;
  EXPECT_EQ(kept, 1);
  EXPECT_EQ(told.size(), 1);

  // Add twice leaves one item; OK keeps the list and writes the file, also
  // after the file was deleted meanwhile.
  CDlgBroadcast page;
  page.FillDeviceTree();
  QTreeWidgetItem* root = page.DeviceTree()->topLevelItem(0);
  ASSERT_EQ(root->childCount(), 3);   // cam, ch1 and ch2: the recorder itself is not listed
  root->child(1)->setCheckState(0, Qt::Checked);
  page.OnBnClickedAdd();
  page.OnBnClickedAdd();
  EXPECT_EQ(page.BroadcastTree()->topLevelItem(0)->childCount(), 1);
  page.AacRadio()->setChecked(true);
  fs::remove(Config("BroadcastInfo.xml"));
  page.OnBnClickedOk();
  // Has to come before the file is read back below, so that the save started by OK is finished.
  page.FlushSave();
  ASSERT_EQ(page.m_lstBroadcast.size(), 1u);
  EXPECT_STREQ(page.m_lstBroadcast.front().DevName, "ch1");
  EXPECT_EQ(page.m_nCodec, 1);
  const std::string saved = Slurp(Config("BroadcastInfo.xml"));
  EXPECT_NE(saved.find("audio=\"0\""), std::string::npos) << saved;
  EXPECT_NE(saved.find("<DevInfo DevId=\"N\" DevName=\"ch1\" />"), std::string::npos) << saved;
}

TEST_F(ToolbarTest, BroadcastThatWouldReachNoDeviceIsNotStarted) {
  fakes::FakeDeviceControl aux;
  {
    std::lock_guard<CCriticalSection> lock(g_csConfig);
    g_lstDevInfo = {Device("A", "cam"), Device("B", "cam2")};
    for (DEV_INFO& d : g_lstDevInfo) {
      d.AuxPtz = &aux;
      d.AuxPtzId = aux.AddDevice(d.DevId, 1, "u", "p");
      // Overrides the on-line state that Device() gave, so the broadcast has nobody to reach.
      d.Online = 0;
    }
  }
  CDlgBroadcast page;
  // Through the host the bar finds the page whose list it is to broadcast to.
  host.page = &page;
  Bar bar(nullptr, 0, &host);
  // Empty list.
  bar.OnButton(Bar::kBroadcast);
  EXPECT_EQ(host.messages.back().first, LoadStr(1081).toStdString());
  // Every chosen device off line: it says why and stays off.
  {
    std::lock_guard<CCriticalSection> lock(g_csConfig);
    page.m_lstBroadcast.assign(g_lstDevInfo.begin(), g_lstDevInfo.end());
  }
  bar.OnButton(Bar::kBroadcast);
  EXPECT_EQ(host.messages.back().first, LoadStr(39801).toStdString());
  EXPECT_EQ(bar.m_bBroadcast, 0);
  EXPECT_EQ(bar.Picture(Bar::kBroadcast), 967u);
  EXPECT_TRUE(aux.log.CallsOf("StartBroadcast").empty());
  // A pane with sound, or a talk, refuses the broadcast first.
  host.soundOn = true;
  bar.OnButton(Bar::kBroadcast);
  EXPECT_EQ(host.messages.back().first, LoadStr(1088).toStdString());
  // Sound is still on and the devices are still off line, yet the text is now 443: the talk is
  // checked before the sound, and the sound before the devices.
  host.talkFree = -1;
  bar.OnButton(Bar::kBroadcast);
  EXPECT_EQ(host.messages.back().first, LoadStr(443).toStdString());
}

}  // namespace
