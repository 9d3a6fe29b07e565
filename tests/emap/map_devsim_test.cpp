// The e-map end to end against two simulated cameras: a map with its picture
// and a sub-map with its hotspot added through the menu and the dialog, both
// cameras placed, a click on one opens the pop-up with its moving picture,
// and a motion alarm of the other marks its icon through the alarm list and
// the main window's blink step. Screenshots go to <build>/screenshots/emap/.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QImage>
#include <QLineEdit>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>

#include "EmapTestEnv.h"
#include "alarm/AlarmListDlg.h"
#include "app/AppSettings.h"
#include "app/ConfigRecords.h"
#include "components/devctrl/IDeviceControl.h"
#include "components/streampull/IStreamPull.h"
#include "emap/AddMapDlg.h"
#include "emap/MapManagerDlg.h"
#include "fakes/FakeAlarmSound.h"
#include "live/RtspEvents.h"
#include "live/VideoWnd.h"
#include "mainwnd/MainWndTimers.h"
#include "platform/StringTable.h"
#include "support/WaitFor.h"
#include "ui/ReportCtrl.h"

using testsupport::WaitFor;

namespace {

constexpr char kPassword[] = "emap-pw";

// Pictures go below the folder named by QJ_TEST_BINARY_DIR, or below the working directory when it
// is unset. A failed save marks the test failed but lets it run on.
void Shot(QWidget& w, const char* name) {
  const char* bin = std::getenv("QJ_TEST_BINARY_DIR");
  QDir dir(QString::fromUtf8(bin ? bin : "."));
  dir.mkpath(QStringLiteral("screenshots/emap"));
  EXPECT_TRUE(w.grab().toImage().save(dir.filePath(QStringLiteral("screenshots/emap/") + name)));
}

// Samples one pixel in sixteen (each fourth column of each fourth row) and returns the share with
// a grey value above 24. An empty image gives 0 instead of dividing by zero, so a wait on the
// result simply polls again.
double Lit(const QImage& img) {
  long lit = 0, all = 0;
  for (int y = 0; y < img.height(); y += 4)
    for (int x = 0; x < img.width(); x += 4, ++all)
      if (qGray(img.pixel(x, y)) > 24) ++lit;
  return all ? double(lit) / all : 0;
}

// Pixels that differ clearly between two pictures (the simulated camera's
// clock ticks in its picture).
int ChangedPixels(const QImage& a, const QImage& b) {
  // Pictures of different sizes have no matching pixels to compare, and reading one by the other's
  // coordinates could leave it, so the whole first picture counts as changed.
  if (a.size() != b.size()) return a.width() * a.height();
  int changed = 0;
  for (int y = 0; y < a.height(); ++y)
    for (int x = 0; x < a.width(); ++x)
      if (std::abs(qGray(a.pixel(x, y)) - qGray(b.pixel(x, y))) > 40) ++changed;
  return changed;
}

// Stands where the main window would: it takes the device control's events and hands them to the
// alarm list and the map page. Both pointers stay null until the test sets them. Before that,
// statuses are still recorded but alarms and talk results go nowhere.
class Sink : public IDeviceControlEvents {
 public:
  CAlarmListDlg* pane = nullptr;
  CMapManagerDlg* page = nullptr;
  std::vector<int> statuses;
  // A talk result reaches the pop-up by the device's name, as the main
  // window's status handler passes it on.
  void StatusEvent(int id, int code, const std::string&) override {
    // Recorded before the filter below, because the test's login wait counts these codes while no
    // page is set.
    statuses.push_back(code);
    if (!page || (code != EVENT_STARTAUDIOOK && code != EVENT_STARTAUDIOFAILED)) return;
    // An event carries just the id that AddDevice returned, so the device list is searched to turn
    // it into the name the page works with.
    for (DEV_INFO& d : g_lstDevInfo)
      if (d.AuxPtzId == id) page->SetPopupTalk(d.DevName, code == EVENT_STARTAUDIOOK ? 1 : 0);
  }
  void PTZResponse(int, int, const std::string&) override {}
  void AUXResponse(int, int, const std::string&) override {}
  void AlarmEvent(int id, const DEV_ALARM_INFO& a, int) override {
    for (DEV_INFO& d : g_lstDevInfo)
      if (d.AuxPtzId == id && pane) {
        // The pane gets the list's own record, not a copy, so a change it makes there is what
        // Find() sees later.
        pane->OnDisplayAlarmInfo(&d, &a);
        break;
      }
  }
  void MediaDataRecv(int, const unsigned char*, int, const media::FrameInfo&, int) override {}
  void MediaParamRecv(int, const std::string&, int) override {}
  void ReplayStateChange(int, int, int) override {}
  void ReplayProgress(int, int) override {}
};

// One simulator process. A pid of -1 means none was started, a port of 0 that it has not been
// announced yet; out is the reading end of the child's standard output and ctl the path of its
// command file.
struct Devsim {
  pid_t pid = -1;
  FILE* out = nullptr;
  unsigned videoPort = 0, ctlPort = 0;
  std::string ctl;
};

class MapDevsimTest : public ::testing::Test {
 protected:
  // A fatal failure inside StartDevsim returns from that helper alone, but it makes gtest skip the
  // test body. TearDown still runs, so it has to cope with members that were never set.
  void SetUp() override {
    platform::LoadLanguagePack(QString::fromStdString((app_.BinDir() / "strings/en").string()));
    sounds_ = fakes::FakeAlarmSound::Install();
    for (int i = 0; i < 2; ++i) StartDevsim(sims_[i], i);
  }
  // The order follows the raw pointers: widgets first, then the device control, then the streams
  // in the device list, then the stream puller they were built with, and the simulators last.
  void TearDown() override {
    delete page_;
    delete alarms_;
    if (control_) control_->ReleaseAll();
    control_.reset();
    {
      // The list is global and outlives the fixture. Its records own their two streams through raw
      // pointers, so clearing it without these deletes would leak them.
      std::lock_guard<CCriticalSection> lock(g_csConfig);
      for (DEV_INFO& d : g_lstDevInfo) {
        delete d.MainStream;
        delete d.SubStream;
      }
      g_lstDevInfo.clear();
    }
    if (pull_) pull_->StopAll();
    pull_.reset();
    for (Devsim& s : sims_) {
      // The check matters: kill() with -1 would signal every process the user may signal, and with
      // 0 the test's own process group. waitpid then reaps the child so that no zombie stays.
      if (s.pid > 0) {
        ::kill(s.pid, SIGTERM);
        ::waitpid(s.pid, nullptr, 0);
      }
      if (s.out) std::fclose(s.out);
    }
    SetAlarmSoundFactory(nullptr);
    platform::UseBuiltInTable();
  }

  // Starts one simulator on ports the system picks (all given as 0) and learns them from what it
  // prints, so two simulators never compete for a fixed port.
  void StartDevsim(Devsim& s, int n) {
    const std::string conf = (app_.Dir() / ("dev" + std::to_string(n) + ".conf")).string();
    s.ctl = (app_.Dir() / ("ctl" + std::to_string(n) + ".txt")).string();
    std::ofstream(conf) << "password = " << kPassword << "\n";
    std::ofstream(s.ctl) << "# commands\n";
    const std::string exe = (app_.BinDir() / "devsim").string();
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    s.pid = ::fork();
    // The child's standard output becomes the pipe. execl returns only when it fails; _exit then
    // leaves without running the exit handlers and flushing the stdio buffers copied from the test
    // process.
    if (s.pid == 0) {
      ::dup2(fds[1], 1);
      ::execl(exe.c_str(), "devsim", "--config", conf.c_str(), "--type", "camera", "--bind", "127.0.0.1", "--port",
              "0", "--ptzport", "0", "--videoport", "0", "--lifetime", "120", "--control", s.ctl.c_str(),
              static_cast<char*>(nullptr));
      ::_exit(127);
    }
    ::close(fds[1]);
    s.out = ::fdopen(fds[0], "r");
    char line[200];
    while ((!s.videoPort || !s.ctlPort) && std::fgets(line, sizeof line, s.out)) {
      std::sscanf(line, "devsim video 127.0.0.1:%u", &s.videoPort);
      std::sscanf(line, "devsim control 127.0.0.1:%u", &s.ctlPort);
    }
    ASSERT_GT(s.videoPort, 0u);
    ASSERT_GT(s.ctlPort, 0u);
  }

  // Needs pull_ and control_ to exist already, since the record and its streams keep raw pointers
  // to them.
  void AddCamera(const char* name, const Devsim& s) {
    DEV_INFO d{};
    std::strcpy(d.DevName, name);
    std::strcpy(d.DevId, name);
    std::strcpy(d.IPAddr, "127.0.0.1");
    d.DevType = DEV_TYPE_IPC;
    d.VideoPort = static_cast<int>(s.videoPort);
    d.PtzPort = static_cast<int>(s.ctlPort);
    d.RtpOverRtsp = 1;
    d.MainStream = new CRtspEvents(nullptr, pull_.get());
    d.SubStream = new CRtspEvents(nullptr, pull_.get());
    pull_->Advise(d.MainStream);
    pull_->Advise(d.SubStream);
    d.AuxPtz = control_.get();
    // Logs in with the password written to the simulator's configuration. The id returned ties
    // later events to this record.
    d.AuxPtzId = control_->AddDevice("127.0.0.1", static_cast<int>(s.ctlPort), "admin", kPassword);
    std::lock_guard<CCriticalSection> lock(g_csConfig);
    g_lstDevInfo.push_back(d);
  }
  // Returns the list's own record, so a caller sees later changes to it, or null when no device
  // has the name.
  DEV_INFO* Find(const char* name) {
    for (DEV_INFO& d : g_lstDevInfo)
      if (std::strcmp(d.DevName, name) == 0) return &d;
    return nullptr;
  }
  // Through the view's menu and the dialog, as the operator does it.
  void AddThroughMenu(int command, QPoint at, const char* name, const QString& picture) {
    CMapDlg* view = page_->MapView();
    // Replaces the menu's wait for a user. It picks the command only if the view really offers it
    // enabled; otherwise it returns 0 and the assertion below fails.
    view->m_fnTrackMenu = [command](const std::vector<MapMenuItem>& items, QPoint) {
      for (const MapMenuItem& i : items)
        if (i.id == command) return i.enabled ? command : 0;
      return 0;
    };
    ASSERT_EQ(view->OnRButtonDown(at, view->mapToGlobal(at)), command);
    // A null name stands for a command that opens no dialog, such as Back.
    if (!name) return;
    CAddMapDlg* dlg = view->AddMapDlg();
    ASSERT_TRUE(dlg->isVisible());
    dlg->NameEdit()->setText(QString::fromUtf8(name));
    // Set before OnBrowse, which asks this function for the file in place of a file dialog.
    dlg->m_fnChooseFile = [picture](QWidget*) { return picture; };
    dlg->OnBrowse();
    Shot(*dlg, ("add_map_dialog_" + std::string(name) + ".png").c_str());
    dlg->OnAdd();
  }
  QRgb ViewPixel(QPoint p) { return page_->MapView()->grab().toImage().pixel(p); }

  // Declared first, so it is destroyed last: the program folder and its environment variable
  // outlast the other members.
  emaptest::AppDir app_{"emapsim"};
  Devsim sims_[2];
  std::shared_ptr<fakes::CallLog> sounds_;
  std::unique_ptr<IDeviceControl> control_;
  std::unique_ptr<IStreamPull> pull_;
  // Destroyed before control_, which was given its address, so TearDown has to reset control_
  // itself.
  Sink sink_;
  CMapManagerDlg* page_ = nullptr;
  CAlarmListDlg* alarms_ = nullptr;
};

TEST_F(MapDevsimTest, MapsCamerasPopUpAndAlarmMarkAgainstSimulatedCameras) {
  g_nAlarmAudio = 0;
  g_nFilterAlarm = 0;
  pull_ = CreateStreamPull();
  control_ = CreateDeviceControl();
  // Advised before the cameras are added, so that no login status can be missed.
  control_->Advise(&sink_);
  AddCamera("North gate", sims_[0]);
  AddCamera("Dock", sims_[1]);
  ASSERT_TRUE(WaitFor([&] {
    return std::count(sink_.statuses.begin(), sink_.statuses.end(), kAuxStatusLoginOk) >= 2;
  }, 15000));

  // The page as it sits on an extended screen: its own pane and bar.
  page_ = new CMapManagerDlg(RECT{0, 0, 1366, 768});
  page_->resize(1366, 768);
  page_->Create(nullptr);
  page_->m_fnConfirm = [](const QString&, bool) { return true; };
  page_->ShowDeviceList(1);
  page_->show();
  CMapDlg* view = page_->MapView();
  ASSERT_TRUE(WaitFor([&] { return view->isVisible(); }, 2000));

  const QString site = app_.Picture("site.jpg", 1600, 900, QColor(120, 170, 120));
  const QString store = app_.Picture("store.jpg", 800, 600, QColor(200, 180, 140));
  AddThroughMenu(CMapDlg::kAddMap, {30, 30}, "Site", site);
  ASSERT_STREQ(view->CurMap(), "Site");
  AddThroughMenu(CMapDlg::kAddSubMap, {600, 420}, "Store", store);
  ASSERT_STREQ(view->CurMap(), "Store");
  AddThroughMenu(CMapDlg::kBack, {10, 10}, nullptr, QString());
  ASSERT_STREQ(view->CurMap(), "Site");
  EXPECT_EQ(page_->OwnDeviceList()->m_lstMaps.size(), 2u);

  // Both cameras placed by a drop at a screen point.
  for (auto [name, at] : {std::pair{"North gate", QPoint(300, 200)}, std::pair{"Dock", QPoint(900, 500)}}) {
    // PlaceDevice takes screen coordinates, while the points here are the view's own.
    const QPoint g = view->mapToGlobal(at);
    view->PlaceDevice(g.x(), g.y(), Find(name));
  }
  EXPECT_EQ(view->m_lstMapDevInfo.size(), 2u);
  Shot(*page_, "page_site.png");

  // A click on the north gate opens the pop-up with its moving picture.
  view->OnLButtonDown({302, 198});
  CMapVideodlg* popup = view->VideoDlg();
  ASSERT_TRUE(popup->isVisible());
  ASSERT_TRUE(popup->Pane()->m_bWatching);
  EXPECT_STREQ(popup->Pane()->m_DevInfo.DevName, "North gate");
  QWidget* surface = popup->Pane()->Surface();
  ASSERT_TRUE(WaitFor([&] { return Lit(surface->grab().toImage()) > 0.3; }, 20000));
  // Taken only once the picture is lit; otherwise the change from a dark surface to the first
  // frame would pass for movement.
  const QImage first = surface->grab().toImage();
  EXPECT_TRUE(WaitFor([&] { return ChangedPixels(first, surface->grab().toImage()) >= 20; }, 15000))
      << "the picture moves";
  Shot(*popup, "video_popup.png");

  // Talk through the pop-up's pane; closing the pop-up ends it with the watch.
  sink_.page = page_;
  popup->Pane()->RequestSpeak();
  EXPECT_TRUE(WaitFor([&] { return popup->IsTalking(); }, 10000));
  EXPECT_TRUE(page_->PopupTalking());
  popup->OnClose();
  EXPECT_FALSE(popup->IsTalking());
  EXPECT_FALSE(popup->Pane()->m_bWatching);
  EXPECT_FALSE(popup->isVisible());
  view->OnLButtonDown({302, 198});
  ASSERT_TRUE(popup->Pane()->m_bWatching);

  // A motion alarm of the dock: listed with linkage on, blinked on the map.
  alarms_ = new CAlarmListDlg(nullptr);
  alarms_->SetLocalMac("00-11-22-33-44-55");
  alarms_->OnInitDialog();
  ASSERT_EQ(alarms_->ToggleAlarmLinkage(), 1);
  // Set after the pane is initialised and its linkage is on, so no alarm reaches a half-prepared
  // pane.
  sink_.pane = alarms_;
  // Dock is the second simulator. The temporary stream closes at the end of the statement, which
  // puts the line in the file at once.
  std::ofstream(sims_[1].ctl, std::ios::app) << "alarm 14 1\n";
  ASSERT_TRUE(WaitFor([&] { return Find("Dock")->Alarming == 1; }, 15000));
  AlarmBlinkSinks sinks;
  sinks.map = [this](const DEV_INFO& d, int state) { page_->SetDeviceAlarm(d, state); };
  AlarmBlinkStep(sinks);
  EXPECT_EQ(view->Model().FindPlacement("Dock")->nAlarm, 1);
  EXPECT_EQ(view->Model().FindPlacement("North gate")->nAlarm, 0);
  // Two pixels right of where Dock was placed, so inside its icon. The bare picture cannot pass:
  // its ground is 120,170,120 and its grid half as bright, too little red in both cases.
  const QRgb mark = ViewPixel({902, 500});
  EXPECT_GT(qRed(mark), 180);
  EXPECT_LT(qGreen(mark), 100);
  popup->OnClose();
  Shot(*page_, "alarm_mark.png");
  // Ten steps later the icon is normal again and the alarm is over.
  for (int i = 0; i < kAlarmBlinkSteps; ++i) AlarmBlinkStep(sinks);
  // Counting the single step above, AlarmBlinkStep has run kAlarmBlinkSteps + 1 times by here.
  EXPECT_EQ(view->Model().FindPlacement("Dock")->nAlarm, 0);
  EXPECT_EQ(Find("Dock")->Alarming, 0);

  // The sub-map through its hotspot.
  view->OnLButtonDown({600, 420});
  // The click is on the very point at which the sub-map was added.
  EXPECT_STREQ(view->CurMap(), "Store");
  Shot(*page_, "page_submap.png");
  EXPECT_FALSE(popup->Pane()->m_bWatching);
}

}  // namespace
