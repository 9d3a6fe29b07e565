// The video grid offscreen on the recording fakes: layouts with hidden panes
// kept watching, maximise/restore, full screen on its own screen, the
// automatic stream rules, next-free and same-device rules, swaps, tour
// points, the lock, and the panes kept in Recover.xml across a restart.
#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <QTemporaryDir>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <string>

#include "app/AppGlobals.h"
#include "app/AppSettings.h"
#include "app/ConfigRecords.h"
#include "app/RecoverFile.h"
#include "fakes/FakeDeviceControl.h"
#include "fakes/FakeRecorder.h"
#include "fakes/FakeRender.h"
#include "fakes/FakeStreamPull.h"
#include "fakes/FakeVx.h"
#include "live/LiveHost.h"
#include "live/PaneOwner.h"
#include "live/RtspEvents.h"
#include "live/VideoManagerDlg.h"
#include "live/VideoWnd.h"
#include "LiveTestDevice.h"
#include "support/WaitFor.h"

namespace fs = std::filesystem;
using livetest::Set;

namespace {

struct GridHost : CLiveHost {
  std::map<int, int> buttons;  // button -> picture
  CVideoManagerDlg* current = nullptr;
  std::string selectedDev;
  int unlocks = 0;
  int menus = 0;
  void ShowPaneMenu(CVideoWnd*, int, int, int) override { ++menus; }
  void SetToolbarButton(int button, int png, int) override { buttons[button] = png; }
  void SetCurrentGrid(CVideoManagerDlg* g) override { current = g; }
  void SelectDevItem(const DEV_INFO* d) override { selectedDev = d ? d->DevName : ""; }
  bool UnlockWithLogin(CVideoWnd* pane) override {
    ++unlocks;
    if (CPaneOwner* o = OwnerOfPane(pane)) o->Unlock();
    return true;
  }
};

QRect Rect(const CVideoWnd* p) {
  int x, y, w, h;
  p->GetPaneRect(x, y, w, h);
  return {x, y, w, h};
}

class GridTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Recover.xml and the other files go to a folder of the test's own, not
    // beside the build's program.
    ASSERT_TRUE(appDir.isValid());
    qputenv("IPCCLIENT_APP_DIR", appDir.path().toUtf8());
    g_pLiveHost = &host;
    vxfake::Reset();
    saved_ = {g_nDefDisplayMode, g_nAutoSwitchStream};
    g_nDefDisplayMode = 16;
    g_nAutoSwitchStream = 1;
    grid = MakeGrid({0, 0, 800, 600}, 0);
  }
  void TearDown() override {
    grids_.clear();
    std::lock_guard<CCriticalSection> lock(g_csConfig);
    for (DEV_INFO& d : g_lstDevInfo) {
      delete d.MainStream;
      delete d.SubStream;
    }
    g_lstDevInfo.clear();
    g_lstRecoverInfo.clear();
    g_lstVssInfo.clear();
    g_pLiveHost = nullptr;
    g_nDefDisplayMode = saved_.first;
    g_nAutoSwitchStream = saved_.second;
    qunsetenv("IPCCLIENT_APP_DIR");
  }

  CVideoManagerDlg* MakeGrid(RECT rc, int monitor) {
    auto g = std::make_unique<CVideoManagerDlg>(rc);
    g->Create(nullptr);
    g->SetScreenNum(monitor);
    g->show();
    grids_.push_back(std::move(g));
    return grids_.back().get();
  }
  void DropGrids() { grids_.clear(); }

  DEV_INFO& AddDevice(const char* name, const char* id = nullptr, const char* res = "cif", int type = DEV_TYPE_IPC) {
    DEV_INFO d = livetest::LoopCamera(name, 554, &pull);
    if (id) Set(d.DevId, id);
    Set(d.IPAddr, "10.0.0.5");
    Set(d.Resolution, res);
    Set(d.DefRes, res);
    d.DevType = type;
    d.Online = 1;
    d.AuxPtz = &aux;
    d.AuxPtzId = 7;
    std::lock_guard<CCriticalSection> lock(g_csConfig);
    g_lstDevInfo.push_back(d);
    return g_lstDevInfo.back();
  }
  // A drop of the device on pane n (no save: the file is not at hand).
  int Watch(CVideoManagerDlg* g, int n, DEV_INFO& d) { return g->AddWatch(n, &d, 0, 0, 0, 0, 1); }
  // The stream's description arrives: the pane gets its render.
  void Describe(const DEV_INFO& d) {
    for (CRtspEvents* ev : {d.MainStream, d.SubStream}) {
      if (ev->StreamId == 0) continue;
      pull.InjectMediaDescription(ev->StreamId, livetest::CifDescription());
      ASSERT_TRUE(testsupport::WaitFor([&] { return ev->HasMainRender(); }));
    }
  }
  size_t Adds() { return pull.log.CallsOf("AddStream").size(); }

  QTemporaryDir appDir;
  GridHost host;
  fakes::FakeStreamPull pull;
  fakes::FakeRenderFactory renders;
  fakes::FakeRecorderFactory recorders;
  fakes::FakeDeviceControl aux;
  CVideoManagerDlg* grid = nullptr;

 private:
  std::vector<std::unique_ptr<CVideoManagerDlg>> grids_;
  std::pair<int, int> saved_;
};

TEST_F(GridTest, LayoutChangesKeepHiddenPanesWatchingAndSwitchStreamsExceptHandSwitched) {
  ASSERT_EQ(grid->m_nDispMode, 16);
  DEV_INFO* cams[4];
  const char* names[] = {"c0", "c1", "c2", "c3"};
  for (int i = 0; i < 4; ++i) {
    cams[i] = &AddDevice(names[i]);
    ASSERT_EQ(Watch(grid, i, *cams[i]), 0);
  }
  DEV_INFO& c5 = AddDevice("c5");
  DEV_INFO& c10 = AddDevice("c10");
  ASSERT_EQ(Watch(grid, 5, c5), 0);
  ASSERT_EQ(Watch(grid, 10, c10), 0);
  for (int i : {0, 1, 2, 3, 5, 10}) EXPECT_STREQ(grid->Pane(i)->m_DevInfo.Resolution, "cif") << i;
  // The operator switches pane 1 by hand (to main and back to sub).
  ASSERT_EQ(grid->Pane(1)->SwitchStream(), 0);
  ASSERT_EQ(grid->Pane(1)->SwitchStream(), 0);
  EXPECT_EQ(grid->Pane(1)->m_bAutoStream, 0);
  const QRect r5 = Rect(grid->Pane(5)), r10 = Rect(grid->Pane(10));

  grid->SetDispMode(4, false);
  EXPECT_EQ(grid->m_nShowCount, 4);
  for (int i : {0, 2, 3}) EXPECT_STREQ(grid->Pane(i)->m_DevInfo.Resolution, "") << i;
  EXPECT_STREQ(grid->Pane(1)->m_DevInfo.Resolution, "cif") << "hand-switched pane left alone";
  for (int i : {5, 10}) {
    EXPECT_FALSE(grid->Pane(i)->isVisible()) << i;
    EXPECT_FALSE(grid->Pane(i)->IsInLayout()) << i;
    EXPECT_EQ(grid->Pane(i)->m_bWatching, 1) << "hidden pane keeps watching: " << i;
  }
  EXPECT_EQ(Rect(grid->Pane(3)), QRect(400, 300, 400, 300));

  grid->SetDispMode(16, false);
  for (int i : {0, 1, 2, 3}) EXPECT_STREQ(grid->Pane(i)->m_DevInfo.Resolution, "cif") << i;
  EXPECT_TRUE(grid->Pane(5)->isVisible());
  EXPECT_EQ(Rect(grid->Pane(5)), r5);
  EXPECT_EQ(Rect(grid->Pane(10)), r10);
  EXPECT_STREQ(grid->Pane(10)->m_DevInfo.DevName, "c10");

  // Selected pane 12, then nine panes: the selection falls back to pane 0.
  grid->SelectPane(12);
  grid->SetDispMode(9, false);
  EXPECT_EQ(grid->m_nSelWnd, 0);
  EXPECT_EQ(grid->Pane(10)->m_bWatching, 1);
  // The layout in force again: nothing changes, not even full screen.
  grid->SetDispMode(9, true);
  EXPECT_FALSE(grid->m_bFullScreen);
  // A count no layout has: nine panes rather than none.
  grid->SetDispMode(4, false);
  grid->SetDispMode(12, false);
  EXPECT_EQ(grid->m_nDispMode, 9);
  EXPECT_TRUE(grid->Pane(8)->isVisible());
  EXPECT_FALSE(grid->Pane(9)->isVisible());
}

TEST_F(GridTest, MaximiseAndRestoreGiveTheExactRectangle) {
  grid->SetDispMode(9, false);
  DEV_INFO& d = AddDevice("cam");
  ASSERT_EQ(Watch(grid, 4, d), 0);
  const QRect before = Rect(grid->Pane(4));
  EXPECT_EQ(before, QRect(266, 200, 266, 200));

  grid->OnPaneMouse(QEvent::MouseButtonDblClick, 4);
  EXPECT_TRUE(grid->m_bMaximized);
  EXPECT_EQ(grid->m_nShowCount, 1);
  EXPECT_EQ(grid->m_nDispMode, 9);
  EXPECT_EQ(Rect(grid->Pane(4)), QRect(0, 0, 800, 600));
  EXPECT_FALSE(grid->Pane(0)->isVisible());
  EXPECT_STREQ(grid->Pane(4)->m_DevInfo.Resolution, "") << "main stream while maximised";
  EXPECT_EQ(grid->Pane(4)->m_bTempMain, 1);

  grid->OnPaneMouse(QEvent::MouseButtonDblClick, 4);
  EXPECT_FALSE(grid->m_bMaximized);
  EXPECT_EQ(grid->m_nShowCount, 9);
  EXPECT_EQ(Rect(grid->Pane(4)), before);
  EXPECT_TRUE(grid->Pane(0)->isVisible());
  EXPECT_STREQ(grid->Pane(4)->m_DevInfo.Resolution, "cif");

  // Full screen while maximised: one pane, and it stays one after leaving.
  grid->OnPaneMouse(QEvent::MouseButtonDblClick, 4);
  grid->ToggleFullScreen();
  EXPECT_EQ(grid->m_nDispMode, 1);
  grid->HandleKeyMessage(27);
  EXPECT_FALSE(grid->m_bFullScreen);
  EXPECT_EQ(grid->m_nDispMode, 1);
  EXPECT_EQ(grid->geometry(), QRect(0, 0, 800, 600));
}

TEST_F(GridTest, FullScreenOfAMonitorGridCoversItsOwnScreenOnly) {
  // Extended screen 1 right of a 1280x1024 primary: the grid on its work
  // area, full screen on the whole monitor.
  CVideoManagerDlg* mon = MakeGrid({1280, 0, 3200, 1040}, 1);
  mon->SetFullScreenRect({1280, 0, 3200, 1080});
  mon->SetDispMode(1, false);
  EXPECT_EQ(mon->geometry(), QRect(1280, 0, 1920, 1040));
  mon->OnPaneMouse(QEvent::MouseButtonDblClick, 0);
  EXPECT_TRUE(mon->m_bFullScreen);
  EXPECT_EQ(mon->geometry(), QRect(1280, 0, 1920, 1080));
  EXPECT_EQ(Rect(mon->Pane(0)), QRect(0, 0, 1920, 1080));
  // Other code moving the grid does not stick; Esc in a pane leaves.
  mon->setGeometry(0, 0, 100, 100);
  EXPECT_EQ(mon->geometry(), QRect(1280, 0, 1920, 1080));
  QKeyEvent esc(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
  QApplication::sendEvent(mon->Pane(0), &esc);
  EXPECT_FALSE(mon->m_bFullScreen);
  EXPECT_EQ(mon->geometry(), QRect(1280, 0, 1920, 1040));
  EXPECT_TRUE(mon->isVisible()) << "Esc never closes the grid";
}

TEST_F(GridTest, StartWatchPicksTheNextFreePaneAndClearsTheSameDeviceByNameAndId) {
  grid->SetDispMode(9, false);
  DEV_INFO& a = AddDevice("a");
  DEV_INFO& b = AddDevice("b");
  ASSERT_EQ(Watch(grid, 3, a), 0);
  ASSERT_EQ(grid->m_nSelWnd, 3);
  // Double click in the tree: the selected pane is busy, pane 4 is next.
  ASSERT_EQ(grid->AddWatch(3, &b, 0, 1, 0, 0, 1), 0);
  EXPECT_EQ(grid->m_nSelWnd, 4);
  EXPECT_STREQ(grid->Pane(4)->m_DevInfo.DevName, "b");
  EXPECT_STREQ(grid->Pane(3)->m_DevInfo.DevName, "a");
  // Every pane busy: the selected pane's watch is replaced.
  for (int i = 0; i < 9; ++i)
    if (!grid->Pane(i)->m_bWatching) {
      ASSERT_EQ(Watch(grid, i, AddDevice(("x" + std::to_string(i)).c_str())), 0);
    }
  grid->SelectPane(3);
  DEV_INFO& c = AddDevice("c");
  ASSERT_EQ(grid->AddWatch(3, &c, 0, 1, 0, 0, 1), 0);
  EXPECT_STREQ(grid->Pane(3)->m_DevInfo.DevName, "c");
  // Outside the layout with the range check (group auto play).
  EXPECT_EQ(grid->AddWatch(9, &c, 0, 0, 0, 1, 1), -100);

  // Four panes: the device goes to the main stream, the pane that showed
  // it is emptied first; a device that only shares its name is left alone.
  grid->RemoveAllWatch();
  grid->SetDispMode(4, false);
  DEV_INFO& twinA = AddDevice("twin", "id-1");
  DEV_INFO& twinB = AddDevice("twin", "id-2");
  ASSERT_EQ(Watch(grid, 0, twinA), 0);
  ASSERT_EQ(Watch(grid, 1, twinB), 0);
  EXPECT_STREQ(twinA.Resolution, "");
  ASSERT_EQ(Watch(grid, 2, twinB), 0);
  EXPECT_EQ(grid->Pane(0)->m_bWatching, 1) << "same name, other device";
  EXPECT_EQ(grid->Pane(1)->m_bWatching, 0);
  EXPECT_STREQ(grid->Pane(2)->m_DevInfo.DevId, "id-2");

  // Sixteen panes: the device opens on its stored stream.
  grid->RemoveAllWatch();
  grid->SetDispMode(16, false);
  DEV_INFO& sub = AddDevice("sub");
  ASSERT_EQ(Watch(grid, 0, sub), 0);
  ASSERT_EQ(Watch(grid, 1, sub), 0);
  EXPECT_STREQ(sub.Resolution, "cif");
  EXPECT_STREQ(grid->Pane(1)->m_DevInfo.Resolution, "cif");
}

TEST_F(GridTest, SwapOntoAnEmptyPaneABusyPaneItselfAndAnotherGrid) {
  DEV_INFO& a = AddDevice("a");
  DEV_INFO& b = AddDevice("b");
  ASSERT_EQ(Watch(grid, 0, a), 0);
  ASSERT_EQ(Watch(grid, 1, b), 0);
  Describe(a);  // the pictures exist before the moves
  Describe(b);
  const size_t adds = Adds();

  grid->ChangeDispWnd(grid->Pane(0), grid->Pane(2)->Surface());
  EXPECT_STREQ(grid->Pane(2)->m_DevInfo.DevName, "a");
  EXPECT_EQ(grid->Pane(0)->m_bWatching, 0);
  EXPECT_EQ(a.Watching, 1);
  {
    // The moved picture belongs to its new pane only: a click on it selects
    // that pane, and a double click there fills the grid and goes back (the
    // stream kept, so the picture stays the same widget).
    const int autoSwitch = g_nAutoSwitchStream;
    g_nAutoSwitchStream = 0;
    ASSERT_NE(grid->Pane(2)->Surface()->childAt(5, 5), nullptr);
    const QRect before = Rect(grid->Pane(2));
    const QRect before0 = Rect(grid->Pane(0));
    auto mouse = [&](QEvent::Type t) {
      QMouseEvent e(t, QPointF(5, 5), QPointF(5, 5), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
      QApplication::sendEvent(grid->Pane(2)->Surface()->childAt(5, 5), &e);
    };
    grid->SelectPane(1);
    mouse(QEvent::MouseButtonPress);
    EXPECT_EQ(grid->m_nSelWnd, 2);
    for (int round = 0; round < 2; ++round) {
      mouse(QEvent::MouseButtonPress);
      mouse(QEvent::MouseButtonDblClick);
    }
    EXPECT_FALSE(grid->m_bMaximized);
    EXPECT_EQ(Rect(grid->Pane(2)), before);
    EXPECT_EQ(Rect(grid->Pane(0)), before0);
    g_nAutoSwitchStream = autoSwitch;
  }

  grid->ChangeDispWnd(grid->Pane(2), grid->Pane(1));
  EXPECT_STREQ(grid->Pane(1)->m_DevInfo.DevName, "a");
  EXPECT_STREQ(grid->Pane(2)->m_DevInfo.DevName, "b");
  EXPECT_EQ(a.MainStream->RenderParent() == grid->Pane(1)->Surface() ||
                a.SubStream->RenderParent() == grid->Pane(1)->Surface(),
            true);
  EXPECT_EQ(grid->m_nSelWnd, 2) << "the last start-watch selects its pane";

  grid->ChangeDispWnd(grid->Pane(1), grid->Pane(1));
  EXPECT_STREQ(grid->Pane(1)->m_DevInfo.DevName, "a");

  // Onto an empty pane of an extended screen's grid, even in four panes.
  CVideoManagerDlg* mon = MakeGrid({1280, 0, 2560, 1024}, 1);
  mon->SetDispMode(4, false);
  g_nAutoSwitchStream = 0;
  grid->ChangeDispWnd(grid->Pane(1), mon->Pane(3));
  EXPECT_STREQ(mon->Pane(3)->m_DevInfo.DevName, "a");
  EXPECT_EQ(grid->Pane(1)->m_bWatching, 0);
  EXPECT_EQ(Adds(), adds) << "no stream was closed and opened again";
}

TEST_F(GridTest, TourPointsInTheirFourFormsAndTheOnlineCheck) {
  DEV_INFO& cam = AddDevice("cam");
  DEV_INFO& nvr = AddDevice("nvr-1", nullptr, "cif", DEV_TYPE_NVR);
  Set(nvr.IPAddr, "10.0.0.9");
  nvr.Online = 0;
  auto* items = new std::list<VSS_KEPT_ITEM>;
  auto item = [&](int kind, const char* addr, const char* name, int state) {
    VSS_KEPT_ITEM k{};
    k.Item.nKind = kind;
    Set(k.Item.szAddress, addr);
    Set(k.Item.szName, name);
    Set(k.Item.szNodeMac, "00:11:22:33:44:55");
    k.Item.nState = state;
    k.Item.nStream = 1;
    items->push_back(k);
  };
  item(1, "10.1.1.1", "door", 1);
  item(4, "10.1.1.2", "Channel-3", 0);
  item(0, "10.1.1.3", "dvs-2", 1);
  VSS_INFO server{};
  server.hLogin = 42;
  server.pDevList = items;
  g_lstVssInfo.push_back(server);

  EXPECT_EQ(grid->OpenPatrolPoint(0, "cam"), 0);
  EXPECT_STREQ(grid->Pane(0)->m_DevInfo.DevName, "cam");
  EXPECT_EQ(grid->OpenPatrolPoint(1, "10.0.0.9:nvr-1"), 0);
  EXPECT_STREQ(grid->Pane(1)->m_DevInfo.DevName, "nvr-1");
  grid->OpenPatrolPoint(2, "00:11:22:33:44:55:door");
  grid->OpenPatrolPoint(2, "00:11:22:33:44:55:10.1.1.2:Channel-3");
  grid->OpenPatrolPoint(2, "00:11:22:33:44:55:dvs-2");
  const auto invites = vxfake::Log().CallsOf("VX_InviteDeviceVideo");
  ASSERT_EQ(invites.size(), 3u);
  EXPECT_EQ(invites[0], "VX_InviteDeviceVideo(42, \"00:11:22:33:44:55:10.1.1.1\", 1, 0)");
  EXPECT_EQ(invites[1], "VX_InviteDeviceVideo(42, \"00:11:22:33:44:55:10.1.1.2\", 1, 3)");
  EXPECT_EQ(invites[2], "VX_InviteDeviceVideo(42, \"00:11:22:33:44:55:10.1.1.3\", 1, 2)");
  // Unknown texts open nothing; the pane keeps what it showed.
  EXPECT_EQ(grid->OpenPatrolPoint(0, "nobody"), 0);
  EXPECT_STREQ(grid->Pane(0)->m_DevInfo.DevName, "cam");

  EXPECT_TRUE(grid->IsPatrolDevOnline("cam"));
  EXPECT_FALSE(grid->IsPatrolDevOnline("10.0.0.9:nvr-1"));
  EXPECT_TRUE(grid->IsPatrolDevOnline("00:11:22:33:44:55:door"));
  EXPECT_FALSE(grid->IsPatrolDevOnline("00:11:22:33:44:55:10.1.1.2:Channel-3"));
  EXPECT_FALSE(grid->IsPatrolDevOnline("nobody"));
  (void)cam;
  grid->RemoveAllWatch();
  delete items;
}

// A tour point whose stream a pane beside already shows: that pane keeps its
// picture (and loses only its sound), the tour's pane shows the same stream
// beside it. Recorder channels are named by "IPAddr:DevName" in a tour.
TEST_F(GridTest, TourPointLeavesThePaneBesideItsPicture) {
  for (int type : {DEV_TYPE_IPC, DEV_TYPE_NVR}) {
    SCOPED_TRACE(type);
    DEV_INFO& d = AddDevice(type == DEV_TYPE_NVR ? "nvr-2" : "cam", nullptr, "cif", type);
    const std::string text = type == DEV_TYPE_NVR ? "10.0.0.5:nvr-2" : "cam";
    ASSERT_EQ(Watch(grid, 0, d), 0);
    Describe(d);
    grid->SelectPane(0);
    grid->OnSound();
    ASSERT_EQ(grid->Pane(0)->m_bSound, 1);
    CRtspEvents* first = d.MainStream->StreamId ? d.MainStream : d.SubStream;
    ASSERT_EQ(first->RenderParent(), grid->Pane(0)->Surface());

    EXPECT_EQ(grid->OpenPatrolPoint(1, text.c_str()), 0);
    Describe(d);
    EXPECT_EQ(grid->Pane(0)->m_bWatching, 1);
    EXPECT_EQ(first->RenderParent(), grid->Pane(0)->Surface()) << "the pane beside keeps its picture";
    EXPECT_TRUE(first->m_bRenderMedia);
    EXPECT_EQ(grid->Pane(0)->m_bSound, 0);
    CRtspEvents* second = first == d.MainStream ? d.SubStream : d.MainStream;
    EXPECT_EQ(second->StreamId, 0) << "one stream serves both panes";
    EXPECT_TRUE(first->HasSideRender(grid->Pane(1)->Surface()));
    EXPECT_EQ(grid->Pane(1)->m_bWatching, 1);

    // The tour moves on: the pane beside still shows the channel.
    grid->Pane(1)->StopWatch(1);
    EXPECT_EQ(first->RenderParent(), grid->Pane(0)->Surface());
    EXPECT_NE(first->StreamId, 0);
    EXPECT_FALSE(first->HasSideRender(grid->Pane(1)->Surface()));
    EXPECT_TRUE(d.Watching);
    grid->RemoveAllWatch();
    EXPECT_EQ(first->StreamId, 0) << "the last pane ends the stream";
  }
}

TEST_F(GridTest, SelectionCarriesTheSoundAndTheLockSwallowsClicksUntilUnlocked) {
  DEV_INFO& a = AddDevice("a");
  DEV_INFO& b = AddDevice("b");
  ASSERT_EQ(Watch(grid, 0, a), 0);
  ASSERT_EQ(Watch(grid, 1, b), 0);
  Describe(a);
  Describe(b);
  grid->SelectPane(0);
  // No sound: clicking another pane opens none.
  grid->OnPaneMouse(QEvent::MouseButtonPress, 1);
  EXPECT_EQ(grid->Pane(1)->m_bSound, 0);
  EXPECT_EQ(host.current, grid);
  EXPECT_EQ(host.selectedDev, "b");
  grid->OnPaneMouse(QEvent::MouseButtonPress, 0);
  grid->OnSound();
  ASSERT_EQ(grid->Pane(0)->m_bSound, 1);
  grid->OnPaneMouse(QEvent::MouseButtonPress, 1);
  EXPECT_EQ(grid->Pane(0)->m_bSound, 0);
  EXPECT_EQ(grid->Pane(1)->m_bSound, 1);
  EXPECT_EQ(grid->m_bSoundOn, 1);
  EXPECT_EQ(host.buttons[1286], 276);

  grid->LockScreen();
  QMouseEvent press(QEvent::MouseButtonPress, QPointF(5, 5), QPointF(5, 5), Qt::LeftButton, Qt::LeftButton,
                    Qt::NoModifier);
  // The click lands on the picture (the render inside the surface).
  QWidget* picture = grid->Pane(0)->Surface()->childAt(5, 5);
  ASSERT_NE(picture, nullptr);
  QApplication::sendEvent(picture, &press);
  EXPECT_EQ(grid->m_nSelWnd, 1) << "a locked grid ignores the click";
  QKeyEvent esc(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
  QApplication::sendEvent(grid->Pane(0), &esc);
  EXPECT_EQ(host.unlocks, 1);
  EXPECT_FALSE(grid->IsLocked());
  QApplication::sendEvent(picture, &press);
  EXPECT_EQ(grid->m_nSelWnd, 0);

  // The toolbar's lock disables the grid: clicks, a right click (the pane
  // menu) and a double click on a picture do nothing until it is enabled again.
  grid->SelectPane(1);
  grid->setEnabled(false);
  QMouseEvent right(QEvent::MouseButtonPress, QPointF(5, 5), QPointF(5, 5), Qt::RightButton, Qt::RightButton,
                    Qt::NoModifier);
  QMouseEvent dbl(QEvent::MouseButtonDblClick, QPointF(5, 5), QPointF(5, 5), Qt::LeftButton, Qt::LeftButton,
                  Qt::NoModifier);
  for (QMouseEvent* e : {&press, &right, &dbl})
    QApplication::sendEvent(picture, e);
  QApplication::processEvents();  // the menu opens after the click's delivery
  EXPECT_EQ(grid->m_nSelWnd, 1);
  EXPECT_EQ(host.menus, 0);
  EXPECT_FALSE(grid->m_bMaximized);
  grid->setEnabled(true);
  QApplication::sendEvent(picture, &right);
  QApplication::processEvents();
  EXPECT_EQ(host.menus, 1);
}

TEST_F(GridTest, DestroyingTheGridStopsEveryPanesStream) {
  DEV_INFO& a = AddDevice("a");
  ASSERT_EQ(Watch(grid, 0, a), 0);
  const int id = a.SubStreamId ? a.SubStreamId : a.MainStreamId;
  ASSERT_TRUE(pull.HasStream(id));
  DropGrids();
  EXPECT_FALSE(pull.HasStream(id));
  EXPECT_EQ(a.Watching, 0);
}

// Two grids save their panes, the client restarts, each grid reopens its own
// panes in its own layout; a device now off line is skipped.
TEST_F(GridTest, TwoGridsSaveAndRestoreTheirPanesAcrossARestart) {
  char tmpl[] = "/tmp/qj_grid_XXXXXX";
  ASSERT_NE(::mkdtemp(tmpl), nullptr);
  const fs::path dir = tmpl;
  fs::create_directories(dir / "Config");
  ::setenv("IPCCLIENT_APP_DIR", dir.c_str(), 1);
  Set(g_LoginSession.UserName, "admin");
  LoadRecoverInfo();

  DEV_INFO& a = AddDevice("a");
  DEV_INFO& b = AddDevice("b");
  DEV_INFO& c = AddDevice("c");
  DEV_INFO& d = AddDevice("d");
  CVideoManagerDlg* mon = MakeGrid({1280, 0, 2560, 1024}, 1);
  grid->SetDispMode(9, false);
  mon->SetDispMode(4, false);
  ASSERT_EQ(grid->AddWatch(0, &a, 1, 0, 0, 0, 1), 0);
  ASSERT_EQ(grid->AddWatch(2, &b, 1, 0, 0, 0, 1), 0);
  ASSERT_EQ(grid->AddWatch(5, &c, 1, 0, 0, 0, 1), 0);
  ASSERT_EQ(mon->AddWatch(1, &d, 1, 0, 0, 0, 1), 0);
  const std::string file = (dir / "Config" / "Recover.xml").string();

  // Restart: the grids go, the list is read again from the file.
  grid->RemoveAllWatch();
  mon->RemoveAllWatch();
  DropGrids();
  g_lstRecoverInfo.clear();
  c.Online = 0;
  LoadRecoverInfo();
  ASSERT_EQ(g_lstRecoverInfo.size(), 4u);
  grid = MakeGrid({0, 0, 800, 600}, 0);
  mon = MakeGrid({1280, 0, 2560, 1024}, 1);
  grid->RecoverWatchStatus();
  mon->RecoverWatchStatus();
  EXPECT_EQ(grid->m_nDispMode, 9);
  EXPECT_EQ(mon->m_nDispMode, 4);
  EXPECT_STREQ(grid->Pane(0)->m_DevInfo.DevName, "a");
  EXPECT_STREQ(grid->Pane(2)->m_DevInfo.DevName, "b");
  EXPECT_EQ(grid->Pane(5)->m_bWatching, 0) << "off-line device skipped";
  EXPECT_STREQ(mon->Pane(1)->m_DevInfo.DevName, "d");
  EXPECT_EQ(grid->Pane(1)->m_bWatching + mon->Pane(0)->m_bWatching, 0);

  // A stored count no layout has restores nine panes.
  g_lstRecoverInfo.clear();
  RECOVER_INFO odd{};
  Set(odd.DevId, "id-a");
  Set(odd.DevName, "a");
  odd.WndNo = 3;
  odd.DispMode = 12;
  g_lstRecoverInfo.push_back(odd);
  grid->RemoveAllWatch();
  grid->SetDispMode(16, false);
  grid->RecoverWatchStatus();
  EXPECT_EQ(grid->m_nDispMode, 9);
  EXPECT_STREQ(grid->Pane(3)->m_DevInfo.DevName, "a");

  // One pane shows the selected pane, whichever it is: that is the pane kept,
  // and it comes back shown.
  grid->RemoveAllWatch();
  grid->SetDispMode(4, false);
  ASSERT_EQ(grid->AddWatch(2, &b, 1, 0, 0, 0, 1), 0);
  grid->SelectPane(2);
  grid->SetDispMode(1, false);
  grid->SaveWatchStatus();
  ASSERT_EQ(g_lstRecoverInfo.size(), 1u);
  EXPECT_EQ(g_lstRecoverInfo.front().WndNo, 2);
  EXPECT_EQ(g_lstRecoverInfo.front().DispMode, 1);
  grid->RemoveAllWatch();
  mon->RemoveAllWatch();
  DropGrids();
  grid = MakeGrid({0, 0, 800, 600}, 0);
  grid->RecoverWatchStatus();
  EXPECT_EQ(grid->m_nDispMode, 1);
  EXPECT_STREQ(grid->Pane(2)->m_DevInfo.DevName, "b");
  EXPECT_TRUE(grid->Pane(2)->IsInLayout());
  EXPECT_EQ(Rect(grid->Pane(2)), QRect(0, 0, 800, 600));

  grid->RemoveAllWatch();
  mon = nullptr;
  ::unsetenv("IPCCLIENT_APP_DIR");
  std::error_code ec;
  fs::remove_all(dir, ec);
}

}  // namespace
