// The client against the simulated cloud service (the cloudsim program) and
// a simulated camera on loopback: an operator's cloud login through the login
// dialog lists the account's devices with their states, the alarm server's
// notices take a device off line and back in the device tree, and a rename
// from the tree's menu reaches the web server.
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QKeyEvent>
#include <QTimer>

#include "cloud/CloudHttp.h"
#include "devtree/DevTree.h"
#include "devtree/RenameDlg.h"
#include "login/LoginDlg.h"
#include "mainwnd/MainWindowDevsim.h"
#include "platform/StringTable.h"
#include "support/ClientProcess.h"

namespace {

using namespace std::chrono_literals;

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


class CloudSimTest : public devsim_test::MainWindowDevsimTest {
 protected:
  void TearDown() override
  {
    devsim_test::MainWindowDevsimTest::TearDown();
    cloud_.Stop();
    SetCloudServers(CloudServers{});
    g_nLoginType = 0;
  }

  // The service with one account, its camera on line and a second device
  // that is not listed yet.
  bool StartCloud(int cameraPtzPort, int cameraVideoPort)
  {
    const std::string book = folder_.Sub("book.txt");
    control_ = folder_.Sub("control.txt");
    e2e::WriteTextFile(control_, "");
    e2e::WriteTextFile(book, "salt pepper\naccount alice wonder-land\n"
                             "device alice " + std::string(kDevId) + " SN64001 camera " + kCameraAddress + " " +
                                 std::to_string(cameraPtzPort) + " " + std::to_string(cameraVideoPort) +
                                 " online admin " + kPassword + " Front door\n");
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

  void Command(const std::string& line) { e2e::AppendTextFile(control_, line + "\n"); }
  e2e::LogWatch CloudOutput() const { return e2e::LogWatch(cloud_.OutputFile()); }

  QTreeWidgetItem* DevItem() { return TreeItem("Front door"); }
  bool ItemShows(int image)
  {
    return testsupport::WaitFor(
        [&] {
          QApplication::processEvents();
          QTreeWidgetItem* item = DevItem();
          return item && TreeItemImage(item) == image;
        },
        15000);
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

  e2e::TempFolder folder_{"cloudsim"};
  e2e::Process cloud_;
  std::string control_;
};

TEST_F(CloudSimTest, LoginListsDevicesNoticesChangeThemRenameReachesTheWebServer)
{
  devsim_test::SimDev& cam = StartSim("camera", kCameraAddress);
  ASSERT_TRUE(StartCloud(cam.PtzPort(), cam.VideoPort())) << e2e::TailOf(cloud_.OutputFile());
  e2e::LogWatch cloudOut = CloudOutput();

  // The operator's login: the cloud box, the server, the account and its password.
  {
    CLoginDlg login;
    login.OnInitDialog();
    login.show();
    login.CloudBox()->click();
    ASSERT_TRUE(login.CloudHostEdit()->isEnabled());
    Type(login.CloudHostEdit(), kCloudAddress);
    login.UserCombo()->lineEdit()->clear();
    Type(login.UserCombo()->lineEdit(), "alice");
    // A wrong password first: the service refuses it and the dialog stays.
    Type(login.PasswordEdit(), "wrong");
    login.OkButton()->click();
    ASSERT_TRUE(testsupport::WaitFor([&] { QApplication::processEvents(); return login.LastMessageId() == 226; },
                                     15000))
        << e2e::TailOf(cloud_.OutputFile());
    EXPECT_EQ(login.Result(), 0);
    login.PasswordEdit()->clear();
    Type(login.PasswordEdit(), "wonder-land");
    login.OkButton()->click();
    ASSERT_TRUE(testsupport::WaitFor([&] { QApplication::processEvents(); return login.Result() != 0; }, 15000))
        << e2e::TailOf(cloud_.OutputFile());
    ASSERT_EQ(login.Result(), CLoginDlg::IDOK) << login.LastMessage().toStdString();
  }
  EXPECT_TRUE(cloudOut.Has("cloudsim login alice: 1 device(s)")) << cloudOut.Text();
  EXPECT_FALSE(cloudOut.Has("wonder-land"));  // the password is never printed
  ASSERT_EQ(g_nLoginType, 1);

  // The main window lists the account's camera on line; its alarm-server
  // session starts by itself.
  Open();
  ASSERT_TRUE(ItemShows(kImgOnline)) << Shown();
  ASSERT_TRUE(Says(cloudOut, "cloudsim alarm login alice", 20000)) << cloudOut.Text();

  // The service says the camera went off line, then that it is back.
  Command(std::string("offline ") + kDevId);
  ASSERT_TRUE(Says(cloudOut, "to 1 client(s)")) << cloudOut.Text();
  EXPECT_TRUE(ItemShows(kImgOffline)) << Shown();
  cloudOut.Mark();
  Command(std::string("online ") + kDevId);
  ASSERT_TRUE(Says(cloudOut, "to 1 client(s)")) << cloudOut.Text();
  EXPECT_TRUE(ItemShows(kImgOnline)) << Shown();

  // A rename from the device tree's menu: the menu's entry, the name typed
  // in its dialog, then the web server's answer renames the item.
  cloudOut.Mark();
  QTreeWidgetItem* item = DevItem();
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
      Type(dlg->Edit(), "Back gate");
      typed = true;
      dlg->accept();
    }
  });
  operatorHand.start(50);
  QContextMenuEvent rightClick(QContextMenuEvent::Mouse, at, tree->viewport()->mapToGlobal(at));
  QApplication::sendEvent(tree->viewport(), &rightClick);
  EXPECT_TRUE(chose);
  EXPECT_TRUE(typed);
  ASSERT_TRUE(Says(cloudOut, std::string("cloudsim rename ") + kDevId + " Back gate")) << cloudOut.Text();
  EXPECT_TRUE(testsupport::WaitFor(
      [&] {
        QApplication::processEvents();
        return TreeItem("Back gate") != nullptr;
      },
      10000));
  operatorHand.stop();
}

}  // namespace
