// The client against the simulated cloud service (the cloudsim program) and
// a simulated camera on loopback: an operator's cloud login through the login
// dialog lists the account's devices with their states, the alarm server's
// notices take a device off line and back in the device tree, and a rename
// from the tree's menu reaches the web server; a camera registering with the
// service joins the tree at the address it gave. With our P2P relay (the
// p2prelay program) and the camera registered with it: the cloud device plays
// in a pane through the relay, turns with the PTZ panel (a peer without the
// camera's login moves nothing through the same relay), records from the
// toolbar's button into a file that decodes, is lost while the
// relay is down and comes back with it; a device added by its serial number
// is found through the cloud's look-up, shown on line and played from the
// tree.
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QDir>
#include <QThread>
#include <QFileInfo>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QMenu>
#include <QRadioButton>
#include <QDirIterator>
#include <QPushButton>
#include <QKeyEvent>
#include <QTimer>

#include "admin/CfgManagerDlg.h"
#include "admin/ConfigToolDlg.h"
#include "app/AccountConfigFiles.h"
#include "app/ConfigDocument.h"
#include "app/IPCClientApp.h"
#include "app/RecInfoFile.h"
#include "app/StrFunc.h"
#include "mainwnd/PageDlg.h"
#include "record/SettingRecordDlg.h"
#include "tvwall/TVWallDlg.h"
#include "tvwall/TVWallManager.h"
#include "ui/GdipButton.h"
#include "admin/DevForm.h"
#include "admin/SettingDevInfoDlg.h"
#include "cloud/CloudHttp.h"
#include "devtree/DevTree.h"
#include "devtree/RenameDlg.h"
#include "live/PaneToolPaths.h"
#include "live/RtspEvents.h"
#include "live/VideoToolbarDlg.h"
#include "ptz/PTZDlg.h"
#include "lansearch/LanAutoSearch.h"
#include "login/LoginDlg.h"
#include "mainwnd/MainWindowDevsim.h"
#include "mainwnd/TwoScreens.h"
#include "emap/MapDlg.h"
#include "emap/MapManagerDlg.h"
#include "emap/MapVideodlg.h"
#include "alarm/AlarmListDlg.h"
#include "ui/ReportCtrl.h"
#include "mainwnd/PageDlg.h"
#include "record/SettingRecordDlg.h"
#include "ui/GdipButton.h"
#include "ui/ResMsgDlg.h"
#include "app/CtrlId.h"
#include "platform/StringTable.h"
#include "support/ClientProcess.h"
#include "support/FfprobeFile.h"
#include "support/MouseButtons.h"
#include "tools/devsim/SimCloudRegistration.h"
#include "tools/devsim/SimP2pLink.h"
#include "components/p2p/P2pLink.h"

namespace {

using namespace std::chrono_literals;
using testsupport::DecodedFrames;
using testsupport::AudioPackets;
using testsupport::ProbedAudioCodec;
using testsupport::ProbedSize;

constexpr const char* kCloudAddress = "127.0.64.1";
constexpr const char* kCameraAddress = "127.0.64.10";
constexpr const char* kDevId = "6400001";

// Typed into a widget as key presses.
void Type(QWidget* w, const QString& text)
{
  for (const QChar c : text) {
    QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
    QApplication::sendEvent(w, &press);
  }
}

// The manual records of a device's panes made today, with their folder.
QStringList TodaysManualRecords(const char* devName)
{
  const std::time_t now = std::time(nullptr);
  std::tm day{};
  localtime_r(&now, &day);
  DEV_INFO camera{};
  std::snprintf(camera.DevName, sizeof camera.DevName, "%s", devName);
  camera.DevType = DEV_TYPE_IPC;
  const QString folder = QString::fromStdString(ManualRecordFolder(camera, day));
  QStringList out;
  for (const QString& f : QDir(folder).entryList({"*.avi"}, QDir::Files))
    out << folder + "/" + f;
  return out;
}

// A local user as the user file keeps it (the password's digest).
USER_INFO LocalUser(const char* name, const char* password)
{
  USER_INFO u{};
  char digest[33];
  Md5HexUpper(password, digest);
  CopyField(u.UserName, name);
  CopyField(u.Password, digest);
  CopyField(u.RoleName, "Administrator");
  return u;
}

// Keeps the window running for ms milliseconds.
void KeepRunning(int ms)
{
  testsupport::WaitFor(
      [] {
        QApplication::processEvents();
        return false;
      },
      ms);
}

// Waits for the service's line while the window keeps running.
bool Says(const e2e::LogWatch& out, const std::string& needle, int ms = 15000)
{
  return testsupport::WaitFor(
      [&] {
        QApplication::processEvents();
        return out.Has(needle);
      },
      ms);
}

// The operator's left click: pressed and released over the widget.
void Click(QWidget* w)
{
  ASSERT_NE(w, nullptr);
  testsupport::PressLeft(w);
  testsupport::ReleaseLeft(w);
  QApplication::processEvents();
}

// A double click on a tree's row, as the mouse sends it.
void DoubleClick(QTreeWidget* tree, QTreeWidgetItem* item)
{
  tree->scrollToItem(item);
  const QPoint p = tree->visualItemRect(item).center();
  QWidget* vp = tree->viewport();
  for (QEvent::Type t : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease, QEvent::MouseButtonDblClick,
                         QEvent::MouseButtonRelease}) {
    QMouseEvent e(t, p, vp->mapToGlobal(p), Qt::LeftButton,
                  t == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(vp, &e);
  }
  QApplication::processEvents();
}

// The operator's pick in a drop list.
void Pick(QComboBox* box, int index)
{
  ASSERT_NE(box, nullptr);
  box->setCurrentIndex(index);
  emit box->activated(index);
}

// A picture of a window for the reviewer, beside the build's screenshots.
void Shot(QWidget* w, const QString& name)
{
  const char* bin = std::getenv("QJ_TEST_BINARY_DIR");
  QDir dir(QString::fromUtf8(bin ? bin : "."));
  dir.mkpath(QStringLiteral("screenshots/cloud"));
  QApplication::processEvents();
  EXPECT_TRUE(w->grab().toImage().save(dir.filePath(QStringLiteral("screenshots/cloud/") + name)));
}

// A device's record files under a folder, at any depth.
QStringList RecordFiles(const std::string& folder, const QString& devName)
{
  QStringList out;
  QDirIterator it(QString::fromStdString(folder), {"*.avi"}, QDir::Files, QDirIterator::Subdirectories);
  while (it.hasNext()) {
    const QString f = it.next();
    if (f.contains("/" + devName + "/"))
      out << f;
  }
  return out;
}

// The language of the windows made after it: 0 Simplified Chinese, 1 English.
void UseLanguage(int language)
{
  g_nLanguage = language;
  if (language == 1) {
    const char* bin = std::getenv("QJ_TEST_BINARY_DIR");
    ASSERT_TRUE(platform::LoadLanguagePack(QString::fromUtf8(bin ? bin : ".") + "/bin/strings/en"));
  } else {
    platform::UseBuiltInTable();
  }
}

QString LanguageTag() { return g_nLanguage == 1 ? QStringLiteral("en") : QStringLiteral("zh"); }


class CloudSimTest : public devsim_test::MainWindowDevsimTest {
 protected:
  void TearDown() override
  {
    devsim_test::MainWindowDevsimTest::TearDown();
    cloud_.Stop();
    SetCloudServers(CloudServers{});
    g_nLoginType = 0;
    platform::UseBuiltInTable();
    g_nLanguage = language_;
    g_bLoginServer = 0;
    UseLocalConfigFiles();
  }

  // The service with one account and its camera on line; extra: more lines
  // of the book.
  bool StartCloud(int cameraPtzPort, int cameraVideoPort, const std::string& extra = "")
  {
    const std::string book = folder_.Sub("book.txt");
    control_ = folder_.Sub("control.txt");
    e2e::WriteTextFile(control_, "");
    e2e::WriteTextFile(book, "salt pepper\naccount alice wonder-land\n"
                             "device alice " + std::string(kDevId) + " SN64001 camera " + kCameraAddress + " " +
                                 std::to_string(cameraPtzPort) + " " + std::to_string(cameraVideoPort) +
                                 " online admin " + kPassword + " Front door\n" + extra);
    if (!cloud_.Start({e2e::ProgramDir() + "/cloudsim", "--book", book, "--bind", kCloudAddress, "--control",
                       control_, "--lifetime", "300"},
                      {}, folder_.Sub("cloudsim.txt")))
      return false;
    e2e::LogWatch out(cloud_.OutputFile());
    if (!out.WaitFor("cloudsim alarm ", 10s))
      return false;
    const std::string text = out.Text();
    auto portAfter = [&](const std::string& key) {
      const auto at = text.find(key);
      return at == std::string::npos ? 0 : std::atoi(text.c_str() + at + key.size());
    };
    CloudServers s;
    s.accountPort = s.webPort = s.reportPort = portAfter(std::string("cloudsim http ") + kCloudAddress + ":");
    s.alarmPort = portAfter(std::string("cloudsim alarm ") + kCloudAddress + ":");
    s.webHost = s.reportHost = kCloudAddress;
    s.salt = "pepper";
    SetCloudServers(s);
    return s.accountPort > 0 && s.alarmPort > 0;
  }

  // The operator's login: the cloud box, the server, the account and the
  // password typed into the dialog, then OK; the dialog's result.
  void TypeLogin(CLoginDlg& login, const char* password)
  {
    login.PasswordEdit()->clear();
    Type(login.PasswordEdit(), password);
    login.OkButton()->click();
  }
  void OpenLogin(CLoginDlg& login)
  {
    login.OnInitDialog();
    login.show();
    // A login after a cloud session finds the box ticked already.
    if (!login.CloudBox()->isChecked())
      login.CloudBox()->click();
    ASSERT_TRUE(login.CloudHostEdit()->isEnabled());
    login.CloudHostEdit()->clear();
    Type(login.CloudHostEdit(), kCloudAddress);
    login.UserCombo()->lineEdit()->clear();
    Type(login.UserCombo()->lineEdit(), "alice");
  }
  bool LoggedIn(CLoginDlg& login)
  {
    return testsupport::WaitFor([&] { QApplication::processEvents(); return login.Result() != 0; }, 15000) &&
           login.Result() == CLoginDlg::IDOK;
  }
  // Alice logged in through the dialog (loginServer: with the login-server
  // option ticked), then the main window open with the camera on line in
  // its tree.
  void LogInAndOpen(bool loginServer = false)
  {
    {
      CLoginDlg login;
      OpenLogin(login);
      if (loginServer)
        login.LoginServerBox()->click();
      TypeLogin(login, "wonder-land");
      ASSERT_TRUE(LoggedIn(login)) << login.LastMessage().toStdString() << e2e::TailOf(cloud_.OutputFile());
    }
    Open();
    ASSERT_TRUE(ItemShows(kImgOnline)) << Shown();
  }

  // The relay program on the cloud's address; port 0 takes a free one.
  bool StartRelay(int port)
  {
    relay_.Stop();
    if (!relay_.Start({e2e::ProgramDir() + "/p2prelay", "--bind", kCloudAddress, "--port", std::to_string(port),
                       "--lifetime", "300"},
                      {}, folder_.Sub("p2prelay-" + std::to_string(++relayStarts_) + ".txt")))
      return false;
    e2e::LogWatch out(relay_.OutputFile());
    const std::string key = std::string("p2prelay ") + kCloudAddress + ":";
    if (!out.WaitFor(key, 10s))
      return false;
    const std::string text = out.Text();
    relayPort_ = std::atoi(text.c_str() + text.find(key) + key.size());
    return relayPort_ > 0;
  }

  // The camera registered by its cloud device id with a relay of the test's
  // on the cloud's address, and the service naming that relay.
  void StartCloudWithRelay(devsim_test::SimDev& cam, SimP2pLink& p2p)
  {
    ASSERT_TRUE(StartRelay(0)) << e2e::TailOf(relay_.OutputFile());
    std::string error;
    ASSERT_TRUE(p2p.Start(std::string(kCloudAddress) + ":" + std::to_string(relayPort_), error)) << error;
    ASSERT_TRUE(testsupport::WaitFor([&] { return p2p.Registrations() > 0; }, 10000));
    ASSERT_TRUE(StartCloud(cam.PtzPort(), cam.VideoPort(),
                           std::string("p2p ") + kCloudAddress + ":" + std::to_string(relayPort_) + "\n"))
        << e2e::TailOf(cloud_.OutputFile());
  }

  void Command(const std::string& line) { e2e::AppendTextFile(control_, line + "\n"); }
  e2e::LogWatch CloudOutput() const { return e2e::LogWatch(cloud_.OutputFile()); }

  QTreeWidgetItem* DevItem() { return TreeItem("Front door"); }
  // "Change alias" as the operator uses it: a right click on the device in
  // the tree, the menu's entry, the new name typed in its dialog.
  void ChangeAlias(const char* devName, const char* newName)
  {
    QTreeWidgetItem* item = TreeItem(devName);
    ASSERT_NE(item, nullptr);
    QTreeWidget* tree = List().Tree();
    tree->scrollToItem(item);
    const QPoint at = tree->visualItemRect(item).center();
    QTimer operatorHand;
    bool chose = false, typed = false;
    QObject::connect(&operatorHand, &QTimer::timeout, [&] {
      if (auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget())) {
        for (QAction* a : menu->actions())
          if (a->text() == LoadStr(1485)) {
            chose = true;
            menu->setActiveAction(a);
            // Posted: the dialog it opens runs its own loop, outside this tick.
            QApplication::postEvent(menu, new QKeyEvent(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier));
            return;
          }
      }
      if (auto* dlg = dynamic_cast<CDlgModifyName*>(QApplication::activeModalWidget())) {
        dlg->Edit()->selectAll();
        Type(dlg->Edit(), newName);
        typed = true;
        dlg->accept();
      }
    });
    operatorHand.start(50);
    QContextMenuEvent rightClick(QContextMenuEvent::Mouse, at, tree->viewport()->mapToGlobal(at));
    QApplication::sendEvent(tree->viewport(), &rightClick);
    EXPECT_TRUE(chose);
    EXPECT_TRUE(typed);
    EXPECT_TRUE(testsupport::WaitFor(
        [&] {
          QApplication::processEvents();
          return TreeItem(newName) != nullptr;
        },
        10000));
  }
  // A double click on the camera in the tree, then the toolbar's record
  // button: the pane plays and records.
  void PlayAndRecord(CVideoWnd*& pane, CVideoToolbarDlg*& bar)
  {
    List().OnDblClkTree(DevItem());
    pane = Grid().Pane(Grid().m_nSelWnd);
    ASSERT_TRUE(Playing(pane)) << pane->StatusText().toStdString();
    bar = dlg_->m_pVideoToolbarDlg;
    ASSERT_NE(bar, nullptr);
    bar->OnButton(CVideoToolbarDlg::kManualRecord);
    ASSERT_EQ(pane->m_bManualRec, 1);
  }
  // Waits for the device's tree item to show the image.
  bool ItemShows(int image, const char* devName = "Front door")
  {
    return testsupport::WaitFor(
        [&] {
          QApplication::processEvents();
          QTreeWidgetItem* item = TreeItem(devName);
          return item && TreeItemImage(item) == image;
        },
        15000);
  }
  // The registration a camera of the test sends the account's service as
  // the cloud device devId at address ip, with the camera's password.
  static CloudRegistration Registration(const char* devId, const devsim_test::SimDev& sim, const char* ip)
  {
    CloudRegistration reg;
    reg.server = std::string(kCloudAddress) + ":" + std::to_string(GetCloudServers().accountPort);
    reg.devId = devId;
    reg.serial = sim.settings.serial;
    reg.password = kPassword;
    reg.ip = ip;
    reg.ptzPort = sim.PtzPort();
    reg.videoPort = sim.VideoPort();
    return reg;
  }

  // What the tree shows, for a failure message.
  std::string Shown()
  {
    std::string out;
    for (QTreeWidgetItem* i : List().Tree()->findItems("*", Qt::MatchWildcard | Qt::MatchRecursive))
      out += i->text(0).toStdString() + "=" + std::to_string(TreeItemImage(i)) + " ";
    for (const DEV_INFO& d : g_lstDevInfo)
      out += std::string("\nrecord ") + d.DevName + " online=" + std::to_string(d.Online) + " visit=" +
             std::to_string(d.VisitMod);
    return out;
  }

  const int language_ = g_nLanguage;
  e2e::TempFolder folder_{"cloudsim"};
  e2e::Process cloud_;
  std::string control_;
  e2e::Process relay_;
  int relayPort_ = 0;
  int relayStarts_ = 0;
};

TEST_F(CloudSimTest, LoginListsDevicesNoticesChangeThemRenameReachesTheWebServer)
{
  devsim_test::SimDev& cam = StartSim("camera", kCameraAddress);
  // A second camera the book knows by its serial number only: it joins the
  // account when it registers (the book's address is a placeholder). Its
  // owner named it in Chinese; the record keeps the name in GBK.
  const char kPorch[] = "门廊";
  const char kPorchGbk[] = "\xc3\xc5\xc0\xc8";
  devsim_test::SimDev& porch = StartSim("camera", "127.0.64.11");
  // A video server of the account, named as its owner named it.
  ASSERT_TRUE(StartCloud(cam.PtzPort(), cam.VideoPort(),
                         "device alice 6400003 " + porch.settings.serial + " camera 127.0.0.1 1 1 later admin " +
                             kPassword + " " + kPorch + "\n" + "device alice 6400004 SN64004 dvs 127.0.0.1 1 1 online admin " +
                             kPassword + " Good cam\n"))
      << e2e::TailOf(cloud_.OutputFile());
  e2e::LogWatch cloudOut = CloudOutput();

  // The operator's login: the cloud box, the server, the account and its password.
  {
    CLoginDlg login;
    OpenLogin(login);
    // A wrong password first: the service refuses it and the dialog stays.
    TypeLogin(login, "wrong");
    ASSERT_TRUE(testsupport::WaitFor([&] { QApplication::processEvents(); return login.LastMessageId() == 226; },
                                     15000))
        << e2e::TailOf(cloud_.OutputFile());
    EXPECT_EQ(login.Result(), 0);
    TypeLogin(login, "wonder-land");
    ASSERT_TRUE(LoggedIn(login)) << login.LastMessage().toStdString() << e2e::TailOf(cloud_.OutputFile());
  }
  EXPECT_TRUE(cloudOut.Has("cloudsim login alice: 2 device(s)")) << cloudOut.Text();
  EXPECT_FALSE(cloudOut.Has("wonder-land"));  // the password is never printed
  ASSERT_EQ(g_nLoginType, 1);

  // The next login dialog shows the login the operator used: the account,
  // the cloud box, the server; the password, not saved, is kept nowhere.
  for (int language : {0, 1}) {
    UseLanguage(language);
    CLoginDlg next;
    next.OnInitDialog();
    next.show();
    EXPECT_EQ(next.UserCombo()->currentText(), "alice");
    EXPECT_TRUE(next.CloudBox()->isChecked());
    EXPECT_EQ(next.CloudHostEdit()->text(), kCloudAddress);
    EXPECT_TRUE(next.CloudHostEdit()->isEnabled());
    EXPECT_TRUE(next.PasswordEdit()->text().isEmpty());
    Shot(&next, "login-after-cloud-session-" + LanguageTag() + ".png");
  }
  UseLanguage(0);
  ASSERT_EQ(g_lstLoginInfo.size(), 1u);
  EXPECT_STREQ(g_lstLoginInfo.front().Password, "");

  // The main window lists the account's camera on line; its alarm-server
  // session starts by itself. The video server's channel carries its whole
  // name.
  const int showChannels = g_bShowChannels;
  g_bShowChannels = 1;
  Open();
  ASSERT_TRUE(ItemShows(kImgOnline)) << Shown();
  {
    const auto named = List().Tree()->findItems("Good cam", Qt::MatchExactly | Qt::MatchRecursive);
    ASSERT_EQ(named.size(), 2) << Shown();  // the server and its channel
    EXPECT_EQ(named[1]->parent(), named[0]);
    Shot(dlg_.get(), "cloud-video-server-channel-zh.png");
    UseLanguage(1);
    dlg_->RebuildAllDevTrees();
    Shot(&List(), "cloud-video-server-channel-tree-en.png");
    UseLanguage(0);
    dlg_->RebuildAllDevTrees();
  }
  g_bShowChannels = showChannels;
  ASSERT_TRUE(Says(cloudOut, "cloudsim alarm login alice", 20000)) << cloudOut.Text();

  // The service says the camera went off line, then that it is back.
  Command(std::string("offline ") + kDevId);
  ASSERT_TRUE(Says(cloudOut, "to 1 client(s)")) << cloudOut.Text();
  EXPECT_TRUE(ItemShows(kImgOffline)) << Shown();
  cloudOut.Mark();
  Command(std::string("online ") + kDevId);
  ASSERT_TRUE(Says(cloudOut, "to 1 client(s)")) << cloudOut.Text();
  EXPECT_TRUE(ItemShows(kImgOnline)) << Shown();

  // The second camera registers, as "devsim --cloud ... --cloud-devid ..."
  // does: a wrong password is refused and changes nothing; its own joins the
  // tree at the address it gave, on line.
  CloudRegistration reg = Registration("6400003", porch, "127.0.64.11");
  reg.password = "not-its-password";
  std::string reason;
  EXPECT_FALSE(SimCloudRegistration::RegisterOnce(reg, reason));
  EXPECT_TRUE(Says(cloudOut, "cloudsim register 6400003 refused")) << cloudOut.Text();
  EXPECT_EQ(TreeItem(kPorch), nullptr);
  reg.password = kPassword;
  ASSERT_TRUE(SimCloudRegistration::RegisterOnce(reg, reason)) << reason << cloudOut.Text();
  ASSERT_TRUE(ItemShows(kImgOnline, kPorch)) << Shown() << cloudOut.Text();
  ASSERT_NE(Record(kPorchGbk), nullptr) << Shown();
  EXPECT_STREQ(Record(kPorchGbk)->IPAddr, "127.0.64.11");
  EXPECT_EQ(Record(kPorchGbk)->PtzPort, porch.PtzPort());

  // A rename from the device tree's menu: the menu's entry, the name typed
  // in its dialog, then the web server's answer renames the item.
  cloudOut.Mark();
  ASSERT_NO_FATAL_FAILURE(ChangeAlias("Front door", "Back gate"));
  EXPECT_TRUE(Says(cloudOut, std::string("cloudsim rename ") + kDevId + " Back gate")) << cloudOut.Text();
}

// A camera the default scheme records, renamed with "Change alias" on the
// live page's tree: the scheme takes the new name at once (the account's
// scheme file says so), and after the session ends and the account logs in
// again the camera is still in its scheme and recorded under its new name.
TEST_F(CloudSimTest, ACameraRenamedWithChangeAliasStaysInItsSchemeAcrossALogin)
{
  devsim_test::SimDev& cam = StartSim("camera", kCameraAddress);
  SimP2pLink p2p(cam.dev, kDevId, kCameraAddress, cam.VideoPort());
  ASSERT_NO_FATAL_FAILURE(StartCloudWithRelay(cam, p2p));
  ASSERT_NO_FATAL_FAILURE(LogInAndOpen());
  ASSERT_TRUE(testsupport::WaitFor(
      [&] {
        QApplication::processEvents();
        return dlg_->m_pRecSchemeManager != nullptr;
      },
      15000));

  // "Record Config": the default scheme into a folder of the test's, on.
  auto pageButton = [&](int id) { return FindCtrl(dlg_->m_pPageDlg, id); };
  Click(pageButton(IDC_PAGE_CONFIG));
  CCfgManagerDlg& cfg = *dlg_->m_pCfgManagerDlg;
  Click(cfg.ToolBar()->Button(1013));
  CSettingRecordDlg& rec = *cfg.RecordPage();
  ASSERT_NE(rec.m_pCurScheme, nullptr) << "the default scheme is shown";
  const std::string recFolder = folder_.Sub("records");
  ASSERT_TRUE(QDir().mkpath(QString::fromStdString(recFolder)));
  QString chosen = QString::fromStdString(recFolder);
  rec.m_fnChooseFolder = [&](QWidget*, const QString&) { return chosen; };
  Click(FindCtrl(&rec, 1184));
  chosen.clear();
  Click(FindCtrl(&rec, 1185));
  Click(FindCtrl(&rec, 1186));
  Pick(qobject_cast<QComboBox*>(FindCtrl(&rec, 1115)), 1);  // on
  Click(FindCtrl(&rec, 1171));
  ASSERT_EQ(rec.m_pCurScheme->OnOff, 1);
  auto recording = [&](const char* name) {
    return testsupport::WaitFor(
        [&] {
          QApplication::processEvents();
          const DEV_INFO* d = Record(name);
          return d && d->Recording == 1 && !RecordFiles(recFolder, name).isEmpty();
        },
        20000);
  };
  ASSERT_TRUE(recording("Front door")) << Shown();

  // The live page's tree: "Change alias".
  Click(pageButton(IDC_PAGE_LIVE));
  e2e::LogWatch cloudOut = CloudOutput();
  ASSERT_NO_FATAL_FAILURE(ChangeAlias("Front door", "Back gate"));
  ASSERT_TRUE(Says(cloudOut, std::string("cloudsim rename ") + kDevId + " Back gate")) << cloudOut.Text();
  auto inDefaultScheme = [](const char* name) {
    for (const REC_SCHEME_INFO* s : g_lstRecSchemeInfo)
      if (std::strcmp(s->SchemeName, "Default Strategy") == 0)
        for (const DEV_INFO& d : s->lstDevInfo)
          if (std::strcmp(d.DevName, name) == 0 && std::strcmp(d.DevId, kDevId) == 0)
            return true;
    return false;
  };
  EXPECT_TRUE(inDefaultScheme("Back gate"));
  const std::string schemes = e2e::ReadTextFile(SessionConfigPath("RecInfo.xml"));
  EXPECT_NE(schemes.find(std::string("DevId=\"") + kDevId + "\">Back gate</DevName>"), std::string::npos)
      << schemes;
  EXPECT_EQ(schemes.find("Front door"), std::string::npos) << schemes;

  // The session ends with the program; the account logs in again.
  dlg_.reset();
  EXPECT_TRUE(ReleaseControlObjects(10000));
  AppExit();
  {
    CLoginDlg login;
    OpenLogin(login);
    TypeLogin(login, "wonder-land");
    ASSERT_TRUE(LoggedIn(login)) << login.LastMessage().toStdString() << e2e::TailOf(cloud_.OutputFile());
  }
  Open();
  ASSERT_TRUE(ItemShows(kImgOnline, "Back gate")) << Shown();
  EXPECT_TRUE(inDefaultScheme("Back gate")) << "the camera kept its place in its scheme";
  EXPECT_TRUE(recording("Back gate")) << Shown();
}

TEST_F(CloudSimTest, P2pCameraPlaysTurnsAndComesBackWithItsRelaySerialNumberPlaysThroughTheLookUp)
{
  devsim_test::SimDev& cam = StartSim("camera", kCameraAddress);
  ASSERT_TRUE(StartRelay(0)) << e2e::TailOf(relay_.OutputFile());
  const int relayPort = relayPort_;
  // The camera registers with the relay by its cloud device id, as
  // "devsim --p2p-relay ... --p2p-devid ..." does.
  SimP2pLink p2p(cam.dev, kDevId, kCameraAddress, cam.VideoPort());
  std::string error;
  ASSERT_TRUE(p2p.Start(std::string(kCloudAddress) + ":" + std::to_string(relayPort), error)) << error;
  ASSERT_TRUE(testsupport::WaitFor([&] { return p2p.Registrations() > 0; }, 10000));
  // The service names the relay; a second relay of the list is down.
  ASSERT_TRUE(StartCloud(cam.PtzPort(), cam.VideoPort(),
                         std::string("p2p ") + kCloudAddress + ":1 " + kCloudAddress + ":" + std::to_string(relayPort) +
                             "\n"))
      << e2e::TailOf(cloud_.OutputFile());
  // The login-server option offers the access mode by serial number.
  ASSERT_NO_FATAL_FAILURE(LogInAndOpen(true));
  // The window's start-up timers run five seconds after it opens (the
  // alarm-server session begins); the pane is opened after them.
  {
    e2e::LogWatch cloudOut = CloudOutput();
    ASSERT_TRUE(Says(cloudOut, "cloudsim alarm login alice", 20000)) << cloudOut.Text();
  }
  ASSERT_NE(Record("Front door"), nullptr);
  EXPECT_EQ(Record("Front door")->VisitMod, 3);

  // A double click in the tree plays the camera through the relay.
  e2e::LogWatch relayOut(relay_.OutputFile());
  List().OnDblClkTree(DevItem());
  CVideoWnd* pane = Grid().Pane(Grid().m_nSelWnd);
  ASSERT_TRUE(Playing(pane)) << e2e::TailOf(relay_.OutputFile());
  EXPECT_TRUE(relayOut.Has(std::string("p2prelay stream ") + kDevId)) << relayOut.Text();

  // The PTZ panel's "right" button: the move and its stop reach the camera
  // through the relay (a P2P device has no device-protocol connection).
  const int before = cam.dev->Stats().ptzCommands;
  dlg_->OnBnClickedPtz();
  ASSERT_TRUE(dlg_->m_pPTZDlg->isVisible());
  QWidget* right = dlg_->m_pPTZDlg->Control(1036);
  ASSERT_NE(right, nullptr);
  testsupport::PressLeft(right);
  testsupport::ReleaseLeft(right);
  EXPECT_TRUE(testsupport::WaitFor([&] { return cam.dev->Stats().ptzCommands >= before + 2; }, 10000))
      << cam.dev->Stats().ptzCommands - before;
  EXPECT_EQ(cam.dev->Stats().logins, 0) << "nothing went over the device protocol";
  EXPECT_GE(cam.dev->Stats().relayLogins, 1) << "the pane's session proved the camera's login";

  // A peer of its own that knows only the device id opens a session through
  // the same relay and sends a turn at full speed: refused, the camera stays.
  {
    std::atomic<bool> stop{false};
    std::string reason, buffer, session;
    const int raw = p2p::Dial({kCloudAddress, relayPort}, std::string("P2P/1 OPEN ") + kDevId, p2p::NowMs() + 8000,
                              stop, reason, buffer, &session);
    ASSERT_GE(raw, 0) << reason;
    cam.Camera()->Stop();
    const SimPtzPosition at = cam.Camera()->Position();
    const int ptzBefore = cam.dev->Stats().ptzCommands;
    ASSERT_TRUE(p2p::WriteAll(raw, p2p::Frame(p2p::kFramePtz, "<xml>\n<cmd>right</cmd>\n<panspeed>10</panspeed>\n</xml>"),
                              p2p::NowMs() + 5000, stop));
    p2p::FrameInfo f;
    ASSERT_TRUE(testsupport::WaitFor([&] {
      char chunk[256];
      const ssize_t n = ::recv(raw, chunk, sizeof chunk, MSG_DONTWAIT);
      if (n > 0) buffer.append(chunk, static_cast<std::size_t>(n));
      return p2p::FrameAt(buffer, 0, f) && f.whole;
    }, 10000));
    std::int32_t result = 0;
    std::string text;
    EXPECT_EQ(f.type, p2p::kFramePtzAnswer);
    ASSERT_TRUE(p2p::ReadPtzAnswer(buffer.substr(p2p::kFrameHeader, f.body), result, text));
    EXPECT_EQ(result, -1);
    KeepRunning(300);
    EXPECT_EQ(cam.Camera()->Position(), at);
    EXPECT_EQ(cam.dev->Stats().ptzCommands, ptzBefore);
    ::close(raw);
  }

  // The toolbar's record button records the pane's relayed stream; the file
  // it leaves is read and decoded.
  CVideoToolbarDlg* bar = dlg_->m_pVideoToolbarDlg;
  ASSERT_NE(bar, nullptr);
  bar->OnButton(CVideoToolbarDlg::kManualRecord);
  ASSERT_EQ(pane->m_bManualRec, 1);
  KeepRunning(2500);
  bar->OnButton(CVideoToolbarDlg::kManualRecord);
  EXPECT_EQ(pane->m_bManualRec, 0);
  const QStringList records = TodaysManualRecords("Front door");
  ASSERT_EQ(records.size(), 1) << records.join(' ').toStdString();
  EXPECT_GT(DecodedFrames(records[0].toStdString()), 10);

  // The relay dies in the middle of the stream: the pane says the device is
  // lost; the relay back on its port, the camera registers again and the
  // pane plays again by itself.
  relay_.Kill();
  EXPECT_TRUE(testsupport::WaitFor(
      [&] {
        QApplication::processEvents();
        return pane->StatusText() == LoadStr(39101);
      },
      20000))
      << pane->StatusText().toStdString();
  ASSERT_TRUE(StartRelay(relayPort)) << e2e::TailOf(relay_.OutputFile());
  EXPECT_TRUE(testsupport::WaitFor(
      [&] {
        QApplication::processEvents();
        return pane->StatusText().isEmpty() && testsupport::LitShare(pane->Surface()->grab().toImage()) > 0.3;
      },
      40000))
      << pane->StatusText().toStdString() << e2e::TailOf(relay_.OutputFile());

  // A camera in the access mode by serial number (offered only by the
  // login-server option the login dialog keeps hidden; the records are put
  // in through the form's own handlers): the cloud's look-up gives its
  // address, the tree shows it on line and a double click plays it. A
  // serial the cloud does not know stays off line in the tree. An operator
  // adds a cloud camera by its identity instead (CloudRoadTest).
  e2e::LogWatch cloudOut = CloudOutput();
  CSettingDevInfoDlg& page = *dlg_->m_pCfgManagerDlg->DevicePage();
  for (const auto& [name, serial] : {std::pair{"By serial", "SN64001"}, std::pair{"Unknown serial", "SN64999"}}) {
    DevForm f;
    f.group = "Default";
    f.name = name;
    f.type = kTypeIpc;
    f.access = 2;
    f.address = serial;
    f.videoPort = std::to_string(cam.VideoPort());
    f.ptzPort = std::to_string(cam.PtzPort());
    f.login = "admin";
    f.password = kPassword;
    page.OnSourceLocal();
    page.WriteForm(f);
    page.OnBnClickedBtnDevAdd();
    ASSERT_NE(Record(name), nullptr) << Shown();
    EXPECT_EQ(Record(name)->VisitMod, 2);
  }
  auto imageOf = [&](const char* name) {
    QTreeWidgetItem* item = TreeItem(name);
    return item ? TreeItemImage(item) : -1;
  };
  ASSERT_TRUE(testsupport::WaitFor(
      [&] {
        QApplication::processEvents();
        return imageOf("By serial") == kImgOnline;
      },
      20000))
      << Shown();
  EXPECT_TRUE(Says(cloudOut, "cloudsim devinfo SN64999: unknown")) << cloudOut.Text();
  EXPECT_EQ(imageOf("Unknown serial"), kImgOffline) << Shown();
  EXPECT_EQ(Record("Unknown serial")->Online, 0);

  cloudOut.Mark();
  List().OnDblClkTree(TreeItem("By serial"));
  CVideoWnd* serialPane = Grid().Pane(Grid().m_nSelWnd);
  EXPECT_STREQ(serialPane->m_DevInfo.DevName, "By serial");
  ASSERT_TRUE(Playing(serialPane)) << serialPane->StatusText().toStdString();
  EXPECT_TRUE(cloudOut.Has("cloudsim devinfo SN64001: found")) << cloudOut.Text();
}

// A pane the operator opens from the tree right after a cloud login, with a
// recording started on it, keeps its stream and its recording when the main
// window's start-up steps run (the pane restore, the alarm-server session,
// the remote-device invitations).
TEST_F(CloudSimTest, APaneOpenedRightAfterTheLoginKeepsItsStreamAndRecordingThroughTheStartUp)
{
  devsim_test::SimDev& cam = StartSim("camera", kCameraAddress);
  SimP2pLink p2p(cam.dev, kDevId, kCameraAddress, cam.VideoPort());
  ASSERT_NO_FATAL_FAILURE(StartCloudWithRelay(cam, p2p));
  e2e::LogWatch cloudOut = CloudOutput();
  ASSERT_NO_FATAL_FAILURE(LogInAndOpen());
  CVideoWnd* pane = nullptr;
  CVideoToolbarDlg* bar = nullptr;
  ASSERT_NO_FATAL_FAILURE(PlayAndRecord(pane, bar));
  const std::string file = pane->m_szManualRecPath;

  // The start-up steps run within five seconds of the window's opening; the
  // alarm-server session is the last to show.
  ASSERT_TRUE(Says(cloudOut, "cloudsim alarm login alice", 20000)) << cloudOut.Text();
  KeepRunning(2000);
  EXPECT_EQ(pane->m_bManualRec, 1);
  EXPECT_EQ(pane->m_szManualRecPath, file);
  EXPECT_TRUE(pane->m_bWatching);
  bar->OnButton(CVideoToolbarDlg::kManualRecord);
  EXPECT_EQ(pane->m_bManualRec, 0);
  // One file, from the button to the button: at least three seconds of it.
  const QStringList records = TodaysManualRecords("Front door");
  ASSERT_EQ(records.size(), 1) << records.join(' ').toStdString();
  EXPECT_GT(DecodedFrames(records[0].toStdString()), 75);
}

// A local session reaches a camera of the cloud the way the configuration
// page offers it: the device form's P2P source, the camera's cloud identity
// (its device id and the cloud server), Add. The camera plays from the tree
// through the relay, and the default record scheme, switched on for the main
// stream on the record page, records the camera's main stream through the
// relay. Screenshots of the pages in both languages.
class CloudRoadTest : public CloudSimTest, public ::testing::WithParamInterface<int> {
 protected:
  // A local start with an empty list searches the LAN: here only the
  // camera's address, and its count-down box is closed at once.
  class NoLanSearch : public LanSearchPrompts {
   public:
    bool CountDown(int) override { return false; }
    bool AskChangeOtherSubnet(int) override { return false; }
    void ChangeAddresses(const std::list<DEV_INFO>&, CSearchIPCDriver*) override {}
  };
  void SetUp() override
  {
    CloudSimTest::SetUp();
    qputenv("QJ_LANSEARCH_TARGETS", kCameraAddress);
  }
  void TearDown() override
  {
    CloudSimTest::TearDown();
    qunsetenv("QJ_LANSEARCH_TARGETS");
  }
  NoLanSearch noLanSearch_;
};

TEST_P(CloudRoadTest, ACloudCameraAddedByItsIdentityPlaysAndItsMainStreamIsRecorded)
{
  UseLanguage(GetParam());
  const QString lang = LanguageTag();
  devsim_test::SimDev& cam = StartSim("camera", kCameraAddress);
  SimP2pLink p2p(cam.dev, kDevId, kCameraAddress, cam.VideoPort());
  ASSERT_NO_FATAL_FAILURE(StartCloudWithRelay(cam, p2p));
  ASSERT_EQ(g_nLoginType, 0) << "a local session";
  Open();
  dlg_->m_pLanSearchPrompts = &noLanSearch_;
  auto pageButton = [&](int id) { return FindCtrl(dlg_->m_pPageDlg, id); };

  // Configuration, "Device Config", the P2P source; the identity, the
  // camera's password, Add.
  Click(pageButton(IDC_PAGE_CONFIG));
  CCfgManagerDlg& cfg = *dlg_->m_pCfgManagerDlg;
  Click(cfg.ToolBar()->Button(1065));
  CSettingDevInfoDlg& page = *cfg.DevicePage();
  ASSERT_TRUE(page.isVisible());
  auto* p2pSource = qobject_cast<QRadioButton*>(FindCtrl(&page, 1398));
  ASSERT_NE(p2pSource, nullptr);
  // On its round mark.
  testsupport::PressLeft(p2pSource, QPoint(7, p2pSource->height() / 2));
  testsupport::ReleaseLeft(p2pSource, QPoint(7, p2pSource->height() / 2));
  ASSERT_TRUE(p2pSource->isChecked());
  auto* identity = qobject_cast<QLineEdit*>(FindCtrl(&page, 1049));
  auto* password = qobject_cast<QLineEdit*>(FindCtrl(&page, 1052));
  ASSERT_TRUE(identity && password);
  identity->clear();
  Type(identity, QString::fromLatin1(kDevId) + "." + kCloudAddress);
  Type(password, kPassword);
  QWidget* add = FindCtrl(&page, 1121);
  ASSERT_TRUE(add && add->isEnabled());
  Shot(dlg_.get(), "p2p-device-form-" + lang + ".png");
  e2e::LogWatch cloudOut = CloudOutput();
  // The page's box, once it shows.
  CResMsgDlg* told = nullptr;
  auto boxShown = [&] {
    told = nullptr;
    return testsupport::WaitFor(
        [&] {
          QApplication::processEvents();
          for (CResMsgDlg* m : page.findChildren<CResMsgDlg*>())
            if (m->isVisible())
              told = m;
          return told != nullptr;
        },
        15000);
  };
  Click(add);
  ASSERT_TRUE(boxShown()) << cloudOut.Text();
  EXPECT_EQ(told->Text(), LoadStr(609));
  Shot(dlg_.get(), "p2p-device-added-" + lang + ".png");
  Click(told->OkButton());
  EXPECT_TRUE(cloudOut.Has(std::string("cloudsim devinfo ") + kDevId + ": found")) << cloudOut.Text();
  ASSERT_NE(Record("Front door"), nullptr) << Shown();
  EXPECT_EQ(Record("Front door")->VisitMod, 3);

  // Add again: the cloud finds the camera, which is listed already; the page
  // says so by its name, and the list stays as it was.
  const size_t listed = g_lstDevInfo.size();
  const DEV_INFO* const record = Record("Front door");
  cloudOut.Mark();
  ASSERT_TRUE(testsupport::WaitFor(
      [&] {
        QApplication::processEvents();
        return add->isEnabled();
      },
      5000));
  Click(add);
  ASSERT_TRUE(boxShown()) << cloudOut.Text();
  EXPECT_EQ(told->Text(), LoadStr(608) + " (Front door)");
  Shot(dlg_.get(), "p2p-device-listed-" + lang + ".png");
  Click(told->OkButton());
  EXPECT_TRUE(cloudOut.Has(std::string("cloudsim devinfo ") + kDevId + ": found")) << cloudOut.Text();
  EXPECT_EQ(g_lstDevInfo.size(), listed);
  EXPECT_EQ(Record("Front door"), record);

  // The live page: a double click on the camera in the tree plays it
  // through the relay.
  Click(pageButton(IDC_PAGE_LIVE));
  ASSERT_TRUE(ItemShows(kImgOnline)) << Shown();
  e2e::LogWatch relayOut(relay_.OutputFile());
  DoubleClick(List().Tree(), DevItem());
  CVideoWnd* pane = Grid().Pane(Grid().m_nSelWnd);
  EXPECT_STREQ(pane->m_DevInfo.DevName, "Front door");
  ASSERT_TRUE(Playing(pane)) << pane->StatusText().toStdString() << e2e::TailOf(relay_.OutputFile());
  EXPECT_TRUE(relayOut.Has(std::string("p2prelay stream ") + kDevId)) << relayOut.Text();
  Shot(dlg_.get(), "p2p-device-playing-" + lang + ".png");

  // "Record Config": the default scheme, into a folder of the test's, on,
  // main stream, Modify. The scheduler records the camera's main stream.
  ASSERT_TRUE(testsupport::WaitFor(
      [&] {
        QApplication::processEvents();
        return dlg_->m_pRecSchemeManager != nullptr;
      },
      15000));
  Click(pageButton(IDC_PAGE_CONFIG));
  Click(cfg.ToolBar()->Button(1013));
  CSettingRecordDlg& rec = *cfg.RecordPage();
  ASSERT_TRUE(rec.isVisible());
  ASSERT_NE(rec.m_pCurScheme, nullptr) << "the default scheme is shown";
  const std::string recFolder = folder_.Sub("records");
  ASSERT_TRUE(QDir().mkpath(QString::fromStdString(recFolder)));
  QString chosen = QString::fromStdString(recFolder);
  rec.m_fnChooseFolder = [&](QWidget*, const QString&) { return chosen; };
  Click(FindCtrl(&rec, 1184));
  chosen.clear();  // the other two folders: chosen none
  Click(FindCtrl(&rec, 1185));
  Click(FindCtrl(&rec, 1186));
  Pick(qobject_cast<QComboBox*>(FindCtrl(&rec, 1115)), 1);  // on
  Pick(qobject_cast<QComboBox*>(FindCtrl(&rec, 1116)), 1);  // main stream
  Click(FindCtrl(&rec, 1171));
  ASSERT_EQ(rec.m_pCurScheme->OnOff, 1);
  ASSERT_EQ(rec.m_pCurScheme->RecStreamType, 1);
  Shot(dlg_.get(), "p2p-main-stream-scheme-" + lang + ".png");
  ASSERT_TRUE(testsupport::WaitFor(
      [&] {
        QApplication::processEvents();
        return !RecordFiles(recFolder, "Front door").isEmpty();
      },
      20000))
      << e2e::TailOf(relay_.OutputFile());
  KeepRunning(4000);
  // Off again: the file ends and is read.
  Pick(qobject_cast<QComboBox*>(FindCtrl(&rec, 1115)), 0);
  Click(FindCtrl(&rec, 1171));
  const QStringList files = RecordFiles(recFolder, "Front door");
  ASSERT_EQ(files.size(), 1) << files.join(' ').toStdString();
  // Read once its writer has closed it.
  std::string size;
  int frames = -1;
  EXPECT_TRUE(testsupport::WaitFor(
      [&] {
        QApplication::processEvents();
        size = ProbedSize(files[0].toStdString());
        frames = DecodedFrames(files[0].toStdString());
        return !size.empty() && frames > 25;
      },
      10000))
      << size << " " << frames;
  const SimStreamSettings main = cam.Camera()->Stream(0);
  EXPECT_EQ(size, std::to_string(main.width) + "x" + std::to_string(main.height)) << "the main stream's size";
}

INSTANTIATE_TEST_SUITE_P(BothLanguages, CloudRoadTest, ::testing::Values(0, 1));

// The alarm server's address notices for a playing, recording cloud camera:
// one that repeats the address it has changes nothing (the pane plays on
// without a gap over 2 s, the manual recording goes on in its file); one with
// a new address moves the device in place (the same record and tree item,
// the pane playing by itself, the recording going on).
TEST_F(CloudSimTest, AddressNoticesLeaveAPlayingRecordingCameraInPlace)
{
  devsim_test::SimDev& cam = StartSim("camera", kCameraAddress);
  SimP2pLink p2p(cam.dev, kDevId, kCameraAddress, cam.VideoPort());
  ASSERT_NO_FATAL_FAILURE(StartCloudWithRelay(cam, p2p));
  e2e::LogWatch cloudOut = CloudOutput();
  ASSERT_NO_FATAL_FAILURE(LogInAndOpen());
  ASSERT_TRUE(Says(cloudOut, "cloudsim alarm login alice", 20000)) << cloudOut.Text();
  CVideoWnd* pane = nullptr;
  CVideoToolbarDlg* bar = nullptr;
  ASSERT_NO_FATAL_FAILURE(PlayAndRecord(pane, bar));
  const std::string file = pane->m_szManualRecPath;
  const DEV_INFO* record = Record("Front door");
  ASSERT_NE(record, nullptr);
  CRtspEvents* const stream = record->SubStream;

  // Watches the pane for `ms`: it must show a lit picture at least every
  // 2 s, keep its stream object and its manual recording in its file, and
  // the file must grow.
  auto recorded = [] {
    qint64 bytes = 0;
    for (const QString& f : TodaysManualRecords("Front door"))
      bytes += QFileInfo(f).size();
    return bytes;
  };
  auto playsOn = [&](int ms) {
    QElapsedTimer clock, lastLit;
    clock.start();
    lastLit.start();
    const qint64 size = recorded();
    qint64 grown = 0;
    while (clock.elapsed() < ms) {
      QApplication::processEvents();
      if (testsupport::LitShare(pane->Surface()->grab().toImage()) > 0.3 && pane->StatusText().isEmpty())
        lastLit.restart();
      EXPECT_LT(lastLit.elapsed(), 2000) << "the pane went dark: " << pane->StatusText().toStdString();
      EXPECT_TRUE(pane->m_bWatching);
      EXPECT_EQ(pane->m_bManualRec, 1);
      EXPECT_EQ(pane->m_szManualRecPath, file);
      const DEV_INFO* now = Record("Front door");
      EXPECT_EQ(now, record) << "the record was replaced";
      if (now) {
        EXPECT_EQ(now->SubStream, stream);
      }
      grown = std::max(grown, recorded() - size);
      if (::testing::Test::HasFailure())
        return false;
      QThread::msleep(100);
    }
    return grown > 0;
  };

  // The address it has.
  cloudOut.Mark();
  Command(std::string("address ") + kDevId + " " + kCameraAddress + " " + std::to_string(cam.PtzPort()) + " " +
          std::to_string(cam.VideoPort()));
  ASSERT_TRUE(Says(cloudOut, "to 1 client(s)")) << cloudOut.Text();
  EXPECT_TRUE(playsOn(4000));
  EXPECT_STREQ(Record("Front door")->IPAddr, kCameraAddress);

  // A new address: the same record takes it, in place.
  cloudOut.Mark();
  Command(std::string("address ") + kDevId + " 127.0.64.12 " + std::to_string(cam.PtzPort()) + " " +
          std::to_string(cam.VideoPort()));
  ASSERT_TRUE(Says(cloudOut, "to 1 client(s)")) << cloudOut.Text();
  ASSERT_TRUE(testsupport::WaitFor(
      [&] {
        QApplication::processEvents();
        const DEV_INFO* d = Record("Front door");
        return d && std::strcmp(d->IPAddr, "127.0.64.12") == 0;
      },
      10000));
  EXPECT_NE(DevItem(), nullptr);
  EXPECT_TRUE(playsOn(4000));

  bar->OnButton(CVideoToolbarDlg::kManualRecord);
  EXPECT_EQ(pane->m_bManualRec, 0);
  const QStringList records = TodaysManualRecords("Front door");
  ASSERT_EQ(records.size(), 1) << records.join(' ').toStdString();
  EXPECT_GT(DecodedFrames(records[0].toStdString()), 150);
}

// A cloud session never rewrites the local schemes or the TV wall: the
// operator logs in to the account through the login dialog, switches its
// default scheme on from the configuration page, adds a scheme and draws a
// monitor on the wall, and quits; the local login that follows finds
// RecInfo.xml and TVWall.xml as they were, and the account finds its own
// changes at its next login.
TEST_F(CloudSimTest, ACloudSessionLeavesTheLocalSchemesAndWallWhole)
{
  devsim_test::SimDev& cam = StartSim("camera", kCameraAddress);
  ASSERT_TRUE(StartCloud(cam.PtzPort(), cam.VideoPort())) << e2e::TailOf(cloud_.OutputFile());
  const std::string recInfo = ConfigFilePath("RecInfo.xml"), tvWall = ConfigFilePath("TVWall.xml");
  const std::string localSchemes =
      "<?xml version=\"1.0\" encoding=\"gb2312\" ?>\n<RecInfo>\n    <RecScheme>\n"
      "        <SchemeName>Default Strategy</SchemeName>\n        <StoragePath1>/srv/local</StoragePath1>\n"
      "        <OnOff>0</OnOff>\n        <Dev>\n            <DevName DevId=\"127.0.64.20\">Yard</DevName>\n"
      "        </Dev>\n    </RecScheme>\n</RecInfo>\n";
  const std::string localWall =
      "<?xml version=\"1.0\" encoding=\"gb2312\" ?>\n<TVWallInfo>\n\t<TVWallX>4</TVWallX>\n\t<TVWallY>4</TVWallY>\n"
      "\t<MonitorList>\n\t\t<Monitor>\n\t\t\t<nBegin>1</nBegin>\n\t\t\t<nEnd>6</nEnd>\n"
      "\t\t\t<Status>1</Status>\n\t\t\t<DecName>Hall decoder</DecName>\n\t\t</Monitor>\n"
      "\t</MonitorList>\n</TVWallInfo>\n";
  ASSERT_TRUE(e2e::WriteTextFile(recInfo, localSchemes));
  ASSERT_TRUE(e2e::WriteTextFile(tvWall, localWall));
  LoadRecInfo();  // the program's start, before its login

  ASSERT_NO_FATAL_FAILURE(LogInAndOpen());

  // The configuration page's record page: the default scheme of the
  // account's camera switched on, and a second scheme added.
  dlg_->m_pPageDlg->OnBnClickedConfig();
  CCfgManagerDlg& cfg = *dlg_->m_pCfgManagerDlg;
  cfg.ToolBar()->OnBnClickedBtnRecord();
  cfg.DefaultRecButton()->click();
  CSettingRecordDlg& page = *cfg.RecordPage();
  page.OnRootClicked(page.m_treeScheme);  // the default's channels off the form
  page.OnBnClickedBtnRemoveDev();
  page.m_editName->setText("Night");
  page.m_chkRow[1]->setChecked(true);
  page.OnBnClickedBtnAddScheme();
  bool night = false, cameraOn = false;
  for (const REC_SCHEME_INFO* s : g_lstRecSchemeInfo) {
    night = night || std::strcmp(s->SchemeName, "Night") == 0;
    if (std::strcmp(s->SchemeName, "Default Strategy") == 0 && s->OnOff == 1)
      for (const DEV_INFO& d : s->lstDevInfo)
        cameraOn = cameraOn || std::strcmp(d.DevName, "Front door") == 0;
  }
  EXPECT_TRUE(night);
  EXPECT_TRUE(cameraOn);

  // The TV wall page: a monitor drawn with the mouse.
  dlg_->m_pPageDlg->OnBnClickedTVWall();
  CTVWallDlg* wall = dlg_->m_pTVWallManager->WallDlg();
  wall->OnLButtonDown(QPoint(10, 10));
  wall->OnMouseMove(QPoint(200, 200));
  wall->OnLButtonUp(QPoint(200, 200));
  ASSERT_FALSE(wall->m_model.m_lstMonitor.empty());
  ASSERT_TRUE(wall->FlushSaves(5000));

  // The session ends with the program.
  dlg_.reset();
  EXPECT_TRUE(ReleaseControlObjects(10000));
  AppExit();
  EXPECT_EQ(e2e::ReadTextFile(recInfo), localSchemes);
  EXPECT_EQ(e2e::ReadTextFile(tvWall), localWall);
  const std::string accountSchemes = e2e::ReadTextFile(SessionConfigPath("RecInfo.xml"));
  EXPECT_NE(accountSchemes.find("<SchemeName>Night</SchemeName>"), std::string::npos) << accountSchemes;
  EXPECT_NE(accountSchemes.find(">Front door</DevName>"), std::string::npos) << accountSchemes;
  EXPECT_NE(e2e::ReadTextFile(SessionConfigPath("TVWall.xml")).find("<Monitor>"), std::string::npos);

  // The local login that follows reads the local files, whole.
  g_lstUserInfo = {LocalUser("admin", "admin-pw")};
  {
    CLoginDlg login;
    login.OnInitDialog();
    login.show();
    if (login.CloudBox()->isChecked())
      login.CloudBox()->click();
    if (login.LoginServerBox()->isChecked())
      login.LoginServerBox()->click();
    login.UserCombo()->lineEdit()->clear();
    Type(login.UserCombo()->lineEdit(), "admin");
    TypeLogin(login, "admin-pw");
    ASSERT_TRUE(LoggedIn(login)) << login.LastMessage().toStdString();
  }
  EXPECT_EQ(g_nLoginType, 0);
  EXPECT_FALSE(AccountConfigFilesInUse());
  EXPECT_EQ(SessionConfigPath("RecInfo.xml"), recInfo);
  EXPECT_EQ(e2e::ReadTextFile(recInfo), localSchemes);
  EXPECT_EQ(e2e::ReadTextFile(tvWall), localWall);
}

// A cloud camera reached directly (it joined the account with its own
// address) and playing in a pane moves to a new address: its record stays
// where it is in the list and the tree, and the pane reopens by itself at the
// new address and plays from there.
TEST_F(CloudSimTest, ADirectCloudCameraMovedToANewAddressReopensItsPane)
{
  devsim_test::SimDev& cam = StartSim("camera", kCameraAddress);
  devsim_test::SimDev& porch = StartSim("camera", "127.0.64.11");
  devsim_test::SimDev& moved = StartSim("camera", "127.0.64.12");
  ASSERT_TRUE(StartCloud(cam.PtzPort(), cam.VideoPort(),
                         "device alice 6400003 " + porch.settings.serial + " camera 127.0.0.1 1 1 later admin " +
                             kPassword + " Porch\n"))
      << e2e::TailOf(cloud_.OutputFile());
  e2e::LogWatch cloudOut = CloudOutput();
  ASSERT_NO_FATAL_FAILURE(LogInAndOpen());
  ASSERT_TRUE(Says(cloudOut, "cloudsim alarm login alice", 20000)) << cloudOut.Text();
  const CloudRegistration reg = Registration("6400003", porch, "127.0.64.11");
  std::string reason;
  ASSERT_TRUE(SimCloudRegistration::RegisterOnce(reg, reason)) << reason << cloudOut.Text();
  ASSERT_TRUE(ItemShows(kImgOnline, "Porch")) << Shown();
  ASSERT_NE(Record("Porch")->VisitMod, 3) << "reached directly, not through a relay";
  List().OnDblClkTree(TreeItem("Porch"));
  CVideoWnd* pane = Grid().Pane(Grid().m_nSelWnd);
  ASSERT_TRUE(Playing(pane)) << pane->StatusText().toStdString();
  ASSERT_STREQ(pane->m_DevInfo.IPAddr, "127.0.64.11");
  const DEV_INFO* record = Record("Porch");
  const auto place = std::distance(g_lstDevInfo.begin(), std::find_if(g_lstDevInfo.begin(), g_lstDevInfo.end(),
                                                                      [](const DEV_INFO& d) {
                                                                        return std::strcmp(d.DevName, "Porch") == 0;
                                                                      }));

  cloudOut.Mark();
  Command("address 6400003 127.0.64.12 " + std::to_string(moved.PtzPort()) + " " +
          std::to_string(moved.VideoPort()));
  ASSERT_TRUE(Says(cloudOut, "to 1 client(s)")) << cloudOut.Text();
  ASSERT_TRUE(testsupport::WaitFor(
      [&] {
        QApplication::processEvents();
        return std::strcmp(record->IPAddr, "127.0.64.12") == 0;
      },
      10000));
  EXPECT_EQ(Record("Porch"), record) << "the same record, moved in place";
  EXPECT_EQ(std::distance(g_lstDevInfo.begin(), std::find_if(g_lstDevInfo.begin(), g_lstDevInfo.end(),
                                                             [](const DEV_INFO& d) {
                                                               return std::strcmp(d.DevName, "Porch") == 0;
                                                             })),
            place);
  EXPECT_NE(TreeItem("Porch"), nullptr);
  EXPECT_TRUE(testsupport::WaitFor(
      [&] {
        QApplication::processEvents();
        return pane->m_bWatching && std::strcmp(pane->m_DevInfo.IPAddr, "127.0.64.12") == 0;
      },
      15000))
      << pane->m_DevInfo.IPAddr;
  EXPECT_TRUE(Playing(pane)) << pane->StatusText().toStdString();
}

// Direct cloud cameras that move, in either order of the device going away
// and the address notice, all recorded by the default scheme: one playing in
// the map's pop-up, one in a main-grid pane and recorded by hand, one on the
// second screen.
// Each comes back at its new address: its pane plays there, each recording
// goes on in a new file that decodes, the device control reaches the device
// (its PTZ too), and nothing raises an alarm that its stream never lost -
// nor does an address notice for a camera reached through the relay alone.
class CloudMoveTest : public CloudSimTest, public ::testing::WithParamInterface<bool> {
 protected:
  void SetUp() override
  {
    CloudSimTest::SetUp();
    g_nMonitorMode = 1;
    SetScreenProvider(&twoScreens_);
  }
  // The alarm list's rows that tell a device was lost.
  int DisconnectAlarms()
  {
    CReportCtrl* list = dlg_->m_pAlarmListDlg->List();
    int n = 0;
    for (int r = 0; r < list->GetItemCount(); ++r)
      for (int c = 0; c < 6; ++c)
        n += list->GetItemText(r, c).contains(LoadStr(403));
    return n;
  }
  TwoScreens twoScreens_;
};

TEST_P(CloudMoveTest, DirectCamerasComeBackWholeAtTheirNewAddresses)
{
  const bool goneFirst = GetParam();
  devsim_test::SimDev& front = StartSim("camera", kCameraAddress);
  struct Row {
    const char* what;
    const char* name;
    const char* devId;
    const char* oldIp;
    const char* newIp;
    devsim_test::SimDev* old = nullptr;
    devsim_test::SimDev* moved = nullptr;
    CVideoWnd* pane = nullptr;
    qsizetype filesBefore = 0;  // the scheme's files before the move
  };
  Row rows[] = {
      {"scheduled recording, in the map's pop-up", "Yard", "6400011", "127.0.64.21", "127.0.64.31"},
      {"manual recording", "Gate", "6400012", "127.0.64.22", "127.0.64.32"},
      {"pane on the second screen", "Hall", "6400013", "127.0.64.23", "127.0.64.33"},
  };
  std::string book;
  for (Row& r : rows) {
    r.old = &StartSim("camera", r.oldIp);
    r.moved = &StartSim("camera", r.newIp);
    book += std::string("device alice ") + r.devId + " " + r.old->settings.serial + " camera 127.0.0.1 1 1 later admin " +
            kPassword + " " + r.name + "\n";
  }
  ASSERT_TRUE(StartCloud(front.PtzPort(), front.VideoPort(), book)) << e2e::TailOf(cloud_.OutputFile());
  e2e::LogWatch cloudOut = CloudOutput();
  ASSERT_NO_FATAL_FAILURE(LogInAndOpen());
  ASSERT_TRUE(Says(cloudOut, "cloudsim alarm login alice", 20000)) << cloudOut.Text();
  for (Row& r : rows) {
    std::string reason;
    ASSERT_TRUE(SimCloudRegistration::RegisterOnce(Registration(r.devId, *r.old, r.oldIp), reason)) << reason;
    ASSERT_TRUE(ItemShows(kImgOnline, r.name)) << Shown();
    ASSERT_NE(Record(r.name)->VisitMod, 3) << r.name << " is reached directly";
  }

  // The default scheme records every camera, into a folder of the test's.
  dlg_->m_pPageDlg->OnBnClickedConfig();
  const std::string recFolder = folder_.Sub("records");
  ASSERT_TRUE(QDir().mkpath(QString::fromStdString(recFolder)));
  dlg_->m_pCfgManagerDlg->ToolBar()->OnBnClickedBtnRecord();
  ASSERT_NE(dlg_->m_pCfgManagerDlg->RecordPage(), nullptr);
  for (const Row& r : rows)
    dlg_->m_pCfgManagerDlg->RecordPage()->AddDevToDefaultScheme(*Record(r.name));
  {
    std::lock_guard<CCriticalSection> lock(g_csConfig);
    for (REC_SCHEME_INFO* scheme : g_lstRecSchemeInfo)
      CopyField(scheme->StoragePath1, recFolder.c_str());
  }
  dlg_->m_pCfgManagerDlg->DefaultRecButton()->click();
  dlg_->m_pPageDlg->OnBnClickedLive();
  // Gate in the main grid, recorded by hand; Hall dropped on the second
  // screen's grid.
  List().OnDblClkTree(TreeItem("Gate"));
  rows[1].pane = Grid().Pane(Grid().m_nSelWnd);
  ASSERT_TRUE(Playing(rows[1].pane)) << rows[1].pane->StatusText().toStdString();
  dlg_->m_pVideoToolbarDlg->OnButton(CVideoToolbarDlg::kManualRecord);
  ASSERT_EQ(rows[1].pane->m_bManualRec, 1);
  ASSERT_FALSE(dlg_->m_lstScreen.empty());
  CVideoManagerDlg& ext = *dlg_->m_lstScreen.front().pVideoManager;
  dlg_->DropOnPane(ext.Pane(0), Record("Hall"));
  rows[2].pane = ext.Pane(0);
  ASSERT_TRUE(Playing(rows[2].pane)) << rows[2].pane->StatusText().toStdString();
  // Yard in the map's pop-up.
  CMapVideodlg* popup = dlg_->m_pMapManagerDlg->MapView()->VideoDlg();
  popup->PlayDevice(Record("Yard"));
  popup->show();
  rows[0].pane = popup->Pane();
  ASSERT_TRUE(Playing(rows[0].pane)) << rows[0].pane->StatusText().toStdString();
  auto scheduled = [&](const Row& r) { return RecordFiles(recFolder, r.name); };
  for (const Row& r : rows)
    ASSERT_TRUE(testsupport::WaitFor(
        [&] {
          QApplication::processEvents();
          return !scheduled(r).isEmpty();
        },
        20000))
        << r.name;
  KeepRunning(2000);
  // The files made so far (a scheme's file without sound ends where the
  // recording by hand begins: the next one has the sound).
  QStringList before = TodaysManualRecords("Gate");
  for (Row& r : rows) {
    r.filesBefore = scheduled(r).size();
    before << scheduled(r);
  }

  // The move, in the row's order; a camera reached through the relay alone
  // (Front door, from the login's list) gets a notice too.
  auto notices = [&] {
    for (const Row& r : rows)
      Command(std::string("address ") + r.devId + " " + r.newIp + " " + std::to_string(r.moved->PtzPort()) + " " +
              std::to_string(r.moved->VideoPort()));
    Command(std::string("address ") + kDevId + " 127.0.64.40 " + std::to_string(front.PtzPort()) + " " +
            std::to_string(front.VideoPort()));
    ASSERT_TRUE(testsupport::WaitFor(
        [&] {
          QApplication::processEvents();
          return std::all_of(std::begin(rows), std::end(rows),
                             [&](const Row& r) { return std::strcmp(Record(r.name)->IPAddr, r.newIp) == 0; }) &&
                 std::strcmp(Record("Front door")->IPAddr, "127.0.64.40") == 0;
        },
        15000));
  };
  if (goneFirst) {
    for (Row& r : rows) {
      r.old->Stop();
      Command(std::string("offline ") + r.devId);
    }
    // The device control lost them: the off-line handling moved them to the
    // relay; the cloud says they are off line, so their panes wait for the
    // login at the new address before they open again.
    ASSERT_TRUE(testsupport::WaitFor(
        [&] {
          QApplication::processEvents();
          return std::all_of(std::begin(rows), std::end(rows), [&](const Row& r) {
            return Record(r.name)->VisitMod == 3 && Record(r.name)->Online == 0;
          });
        },
        30000))
        << Shown();
  }
  const int alarms = DisconnectAlarms();
  ASSERT_NO_FATAL_FAILURE(notices());
  if (!goneFirst)
    for (Row& r : rows)
      r.old->Stop();

  for (Row& r : rows) {
    SCOPED_TRACE(std::string(r.what) + (goneFirst ? ", device gone first" : ", notice first"));
    EXPECT_TRUE(testsupport::WaitFor(
        [&] {
          QApplication::processEvents();
          return r.moved->dev->Stats().logins > 0 && Record(r.name)->Online == 1;
        },
        20000))
        << "the device control reaches it at its new address";
    EXPECT_NE(Record(r.name)->VisitMod, 3);
    if (r.pane) {
      EXPECT_TRUE(testsupport::WaitFor(
          [&] {
            QApplication::processEvents();
            return r.pane->m_bWatching && std::strcmp(r.pane->m_DevInfo.IPAddr, r.newIp) == 0;
          },
          20000))
          << r.pane->m_DevInfo.IPAddr;
      EXPECT_TRUE(Playing(r.pane)) << r.pane->StatusText().toStdString();
    }
    EXPECT_TRUE(testsupport::WaitFor(
        [&] {
          QApplication::processEvents();
          return scheduled(r).size() == r.filesBefore + 1;
        },
        20000))
        << "the scheme records in a new file: " << scheduled(r).join(' ').toStdString();
  }
  // Gate's manual recording goes on in a new file; the PTZ panel turns it.
  Grid().SelectPane(Grid().FindPaneOfDevice(*Record("Gate")));
  EXPECT_EQ(rows[1].pane->m_bManualRec, 1);
  const int ptzBefore = rows[1].moved->dev->Stats().ptzCommands;
  dlg_->OnBnClickedPtz();
  QWidget* right = dlg_->m_pPTZDlg->Control(1036);
  ASSERT_NE(right, nullptr);
  const QPoint in(right->width() / 2, right->height() / 2);
  for (QEvent::Type t : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease}) {
    QMouseEvent e(t, in, right->mapToGlobal(in), Qt::LeftButton,
                  t == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton, {});
    QApplication::sendEvent(right, &e);
  }
  EXPECT_TRUE(testsupport::WaitFor(
      [&] {
        QApplication::processEvents();
        return rows[1].moved->dev->Stats().ptzCommands > ptzBefore;
      },
      10000));
  KeepRunning(3000);
  EXPECT_EQ(DisconnectAlarms(), alarms) << "no alarm for a stream that was never lost";

  dlg_->m_pVideoToolbarDlg->OnButton(CVideoToolbarDlg::kManualRecord);
  const QStringList manual = TodaysManualRecords("Gate");
  EXPECT_EQ(manual.size(), 2) << manual.join(' ').toStdString();
  QStringList files = manual;
  for (const Row& r : rows)
    files << scheduled(r);
  for (const QString& f : files)
    EXPECT_TRUE(testsupport::WaitFor(
        [&] {
          QApplication::processEvents();
          return DecodedFrames(f.toStdString()) > 0;
        },
        10000))
        << f.toStdString();
  // Gate's stream has sound and is recorded by hand: every file of it made
  // after the move, the scheme's (which takes no sound of its own) as well,
  // holds the sound.
  for (const QString& f : manual + scheduled(rows[1])) {
    if (before.contains(f))
      continue;
    EXPECT_EQ(ProbedAudioCodec(f.toStdString()), "pcm_mulaw") << f.toStdString();
    EXPECT_GT(AudioPackets(f.toStdString()), 0) << f.toStdString();
  }
}

INSTANTIATE_TEST_SUITE_P(BothOrders, CloudMoveTest, ::testing::Values(true, false),
                         [](const ::testing::TestParamInfo<bool>& i) {
                           return i.param ? std::string("DeviceGoneFirst") : std::string("NoticeFirst");
                         });

// A camera recorded by hand in a main-grid pane while it moves: moved and
// moved back within a second, or given up by its pane to the operator while
// the pane waits for the camera at its new address.
class CloudMoveByHandTest : public CloudSimTest {
 protected:
  static constexpr const char* kGateId = "6400021";
  static constexpr const char* kHomeIp = "127.0.64.51";
  static constexpr const char* kAwayIp = "127.0.64.52";
  static constexpr const char* kLostIp = "127.0.64.54";  // nothing answers there
  static constexpr const char* kPorchId = "6400022";
  static constexpr const char* kPorchIp = "127.0.64.53";

  // Gate (and Porch, when given) join the account, Gate plays in a pane from
  // the tree and records from the toolbar's button.
  void JoinAndRecord(const devsim_test::SimDev& home, CVideoWnd*& pane, const devsim_test::SimDev* porch = nullptr)
  {
    devsim_test::SimDev& front = StartSim("camera", kCameraAddress);
    std::string book = std::string("device alice ") + kGateId + " " + home.settings.serial +
                       " camera 127.0.0.1 1 1 later admin " + kPassword + " Gate\n";
    if (porch)
      book += std::string("device alice ") + kPorchId + " " + porch->settings.serial +
              " camera 127.0.0.1 1 1 later admin " + kPassword + " Porch\n";
    ASSERT_TRUE(StartCloud(front.PtzPort(), front.VideoPort(), book)) << e2e::TailOf(cloud_.OutputFile());
    e2e::LogWatch cloudOut = CloudOutput();
    ASSERT_NO_FATAL_FAILURE(LogInAndOpen());
    ASSERT_TRUE(Says(cloudOut, "cloudsim alarm login alice", 20000)) << cloudOut.Text();
    std::string reason;
    ASSERT_TRUE(SimCloudRegistration::RegisterOnce(Registration(kGateId, home, kHomeIp), reason)) << reason;
    ASSERT_TRUE(ItemShows(kImgOnline, "Gate")) << Shown();
    if (porch) {
      ASSERT_TRUE(SimCloudRegistration::RegisterOnce(Registration(kPorchId, *porch, kPorchIp), reason)) << reason;
      ASSERT_TRUE(ItemShows(kImgOnline, "Porch")) << Shown();
    }
    List().OnDblClkTree(TreeItem("Gate"));
    pane = Grid().Pane(Grid().m_nSelWnd);
    ASSERT_TRUE(Playing(pane)) << pane->StatusText().toStdString();
    dlg_->m_pVideoToolbarDlg->OnButton(CVideoToolbarDlg::kManualRecord);
    ASSERT_EQ(pane->m_bManualRec, 1);
  }
  void Notice(const char* ip, int ptzPort, int videoPort)
  {
    Command(std::string("address ") + kGateId + " " + ip + " " + std::to_string(ptzPort) + " " +
            std::to_string(videoPort));
  }
  // Stops the selected pane's manual recording; the device's manual files,
  // each checked whole: it decodes and holds the stream's sound.
  QStringList StopAndCheckManualFiles(const char* devName)
  {
    dlg_->m_pVideoToolbarDlg->OnButton(CVideoToolbarDlg::kManualRecord);
    const QStringList files = TodaysManualRecords(devName);
    for (const QString& f : files) {
      EXPECT_TRUE(testsupport::WaitFor(
          [&] {
            QApplication::processEvents();
            return DecodedFrames(f.toStdString()) > 0;
          },
          10000))
          << f.toStdString();
      EXPECT_EQ(ProbedAudioCodec(f.toStdString()), "pcm_mulaw") << f.toStdString();
      EXPECT_GT(AudioPackets(f.toStdString()), 0) << f.toStdString();
    }
    return files;
  }
};

TEST_F(CloudMoveByHandTest, ACameraMovedAndMovedBackWithinASecondRecordsOnInANewFile)
{
  devsim_test::SimDev& home = StartSim("camera", kHomeIp);
  devsim_test::SimDev& away = StartSim("camera", kAwayIp);
  CVideoWnd* pane = nullptr;
  ASSERT_NO_FATAL_FAILURE(JoinAndRecord(home, pane));
  ASSERT_TRUE(testsupport::WaitFor(
      [&] {
        QApplication::processEvents();
        return TodaysManualRecords("Gate").size() == 1;
      },
      10000));
  KeepRunning(1000);

  e2e::LogWatch cloudOut = CloudOutput();
  cloudOut.Mark();
  Notice(kAwayIp, away.PtzPort(), away.VideoPort());
  Notice(kHomeIp, home.PtzPort(), home.VideoPort());
  ASSERT_TRUE(testsupport::WaitFor(
      [&] {
        QApplication::processEvents();
        const std::string text = cloudOut.Text();
        const auto first = text.find("to 1 client(s)");
        return first != std::string::npos && text.find("to 1 client(s)", first + 1) != std::string::npos;
      },
      10000))
      << cloudOut.Text();
  EXPECT_TRUE(testsupport::WaitFor(
      [&] {
        QApplication::processEvents();
        return pane->m_bWatching && std::strcmp(pane->m_DevInfo.IPAddr, kHomeIp) == 0 && pane->m_bManualRec == 1;
      },
      20000))
      << pane->m_DevInfo.IPAddr << " recording " << pane->m_bManualRec;
  EXPECT_TRUE(Playing(pane)) << pane->StatusText().toStdString();
  KeepRunning(3000);
  EXPECT_EQ(pane->m_bManualRec, 1) << "the recording goes on for good";
  Grid().SelectPane(Grid().FindPaneOfDevice(*Record("Gate")));
  const QStringList files = StopAndCheckManualFiles("Gate");
  EXPECT_GE(files.size(), 2) << "a new file after the moves: " << files.join(' ').toStdString();
}

TEST_F(CloudMoveByHandTest, APaneTheOperatorReusesWhileItWaitsForTheMovedCameraKeepsTheOperatorsCamera)
{
  devsim_test::SimDev& home = StartSim("camera", kHomeIp);
  devsim_test::SimDev& away = StartSim("camera", kAwayIp);
  devsim_test::SimDev& porch = StartSim("camera", kPorchIp);
  CVideoWnd* pane = nullptr;
  ASSERT_NO_FATAL_FAILURE(JoinAndRecord(home, pane, &porch));
  KeepRunning(1000);

  // Gate is lost, and its first notice names an address where nothing
  // answers: its pane waits, tried again every second.
  home.Stop();
  Command(std::string("offline ") + kGateId);
  ASSERT_TRUE(testsupport::WaitFor(
      [&] {
        QApplication::processEvents();
        return Record("Gate")->Online == 0;
      },
      30000))
      << Shown();
  Notice(kLostIp, 1, 1);
  ASSERT_TRUE(testsupport::WaitFor(
      [&] {
        QApplication::processEvents();
        return std::strcmp(Record("Gate")->IPAddr, kLostIp) == 0 && !pane->m_bWatching;
      },
      15000))
      << Record("Gate")->IPAddr << " watching " << pane->m_bWatching;
  KeepRunning(1500);
  ASSERT_FALSE(pane->m_bWatching) << "the pane waits for Gate";

  // The operator drops Porch on the waiting pane and records it.
  dlg_->DropOnPane(pane, Record("Porch"));
  ASSERT_TRUE(Playing(pane)) << pane->StatusText().toStdString();
  ASSERT_STREQ(pane->m_DevInfo.DevName, "Porch");
  dlg_->m_pVideoToolbarDlg->OnButton(CVideoToolbarDlg::kManualRecord);
  ASSERT_EQ(pane->m_bManualRec, 1);

  // Gate's next notice names where it answers; it comes on line there while
  // its pane's retries still run.
  Notice(kAwayIp, away.PtzPort(), away.VideoPort());
  EXPECT_TRUE(testsupport::WaitFor(
      [&] {
        QApplication::processEvents();
        return away.dev->Stats().logins > 0 && Record("Gate")->Online == 1;
      },
      20000))
      << Shown();
  KeepRunning(3000);
  EXPECT_STREQ(pane->m_DevInfo.DevName, "Porch");
  EXPECT_EQ(pane->m_bManualRec, 1) << "the operator's recording goes on";
  EXPECT_LT(Grid().FindPaneOfDevice(*Record("Gate")), 0) << "Gate is opened in no pane";
  const QStringList files = StopAndCheckManualFiles("Porch");
  EXPECT_EQ(files.size(), 1) << files.join(' ').toStdString();
}

}  // namespace
