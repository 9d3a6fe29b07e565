// The remote configuration window against a simulated device: it reads the
// device's name, clock and streams, and what the operator changes there the
// device carries out (a stream's size, rate and bit rate, its name, its
// clock); a refused value changes nothing; a wrong password is told.
#include <gtest/gtest.h>

#include <QLineEdit>

#include <chrono>
#include <memory>
#include <vector>

#include "SimControlServer.h"
#include "components/remotecfg/widgets/DevConfigWindow.h"
#include "components/remotecfg/NvrConfig.h"
#include "components/remotecfg/widgets/NvrPassword.h"
#include "components/remotecfg/RemoteConfig.h"
#include "fakes/FakeDeviceControl.h"
#include "support/LoopDevSim.h"
#include "support/WaitFor.h"

using testsupport::WaitFor;

namespace {

class RemoteCfgTest : public ::testing::Test {
 protected:
  void SetUp() override {
    DevSimSettings s = testsupport::LoopDevSim("nvr", "SIM-CFG", "cfg-pass");
    s.channels = 2;
    std::string error;
    cams = {std::make_shared<SimCamera>(s.serial, 1), std::make_shared<SimCamera>(s.serial, 2)};
    sim = std::make_shared<SimDevice>(s, cams);
    server = std::make_unique<SimControlServer>(std::vector<std::shared_ptr<SimDevice>>{sim});
    ASSERT_TRUE(server->Start(error)) << error;
  }
  void TearDown() override { server->Stop(); }

  remotecfg::DeviceAddress Address(const char* password) const {
    return {"127.0.0.1", server->Port(0), "admin", password};
  }

  std::vector<std::shared_ptr<SimCamera>> cams;
  std::shared_ptr<SimDevice> sim;
  std::unique_ptr<SimControlServer> server;
};

TEST_F(RemoteCfgTest, ChangesAreCarriedOutByTheDevice) {
  remotecfg::DevConfigWindow w(Address("cfg-pass"), "en", nullptr);
  ASSERT_TRUE(WaitFor([&] { return w.Loaded(); }, 8000)) << w.StatusText().toStdString();
  EXPECT_EQ(w.Config().name, "SIM-CFG");
  ASSERT_EQ(w.StreamRows(), 4);
  EXPECT_EQ(w.Config().streams[0], (devproto::StreamConfig{1, 0, 704, 576, 25, 1024}));
  EXPECT_EQ(w.Config().streams[3], (devproto::StreamConfig{2, 1, 352, 288, 25, 256}));

  // Channel 2's main stream to 1280x720 at 15 pictures and 2048 kbit/s.
  w.SetStreamRow(2, 1280, 720, 15, 2048);
  w.Apply();
  EXPECT_TRUE(WaitFor([&] { return cams[1]->Stream(0) == SimStreamSettings{1280, 720, 15, 2048}; }, 8000));
  EXPECT_EQ(cams[0]->Stream(0), (SimStreamSettings{704, 576, 25, 1024}));
  EXPECT_TRUE(WaitFor([&] { return w.StatusText() == "Settings applied."; }));
  EXPECT_EQ(w.Config().streams[2], (devproto::StreamConfig{2, 0, 1280, 720, 15, 2048}));

  // The clock: the device takes this computer's time.
  sim->SetClockUtc(1000000000);
  w.SetClockToComputer();
  EXPECT_TRUE(WaitFor([&] {
    const long long now = std::chrono::duration_cast<std::chrono::seconds>(
                              std::chrono::system_clock::now().time_since_epoch()).count();
    return std::llabs(sim->ClockUtc() - now) <= 2;
  }));
}

// The name the operator types becomes the device's name (blanks at both
// ends dropped, Chinese sent in GBK), and the window reads it back; a blank
// name is refused by the device, which keeps its name, and the window says so.
TEST_F(RemoteCfgTest, TheNameTypedInTheWindowBecomesTheDevicesName) {
  struct Case {
    QString typed;
    std::string name;  // each differs from the one before: the window's reading shows it arrived
    const char* status;
  };
  const char* applied = "Settings applied.";
  const Case cases[] = {
      {QStringLiteral("Gate"), "Gate", applied},
      {QStringLiteral("  Back door  "), "Back door", applied},
      {QString::fromUtf8("大门"), "\xB4\xF3\xC3\xC5", applied},
      {QStringLiteral("   "), "\xB4\xF3\xC3\xC5", "The device refused the settings."},
  };
  remotecfg::DevConfigWindow w(Address("cfg-pass"), "en", nullptr);
  ASSERT_TRUE(WaitFor([&] { return w.Loaded(); }, 8000)) << w.StatusText().toStdString();
  const auto fields = w.findChildren<QLineEdit*>(Qt::FindDirectChildrenOnly);
  ASSERT_EQ(fields.size(), 1);  // the name is the window's one text field
  for (const Case& c : cases) {
    fields.front()->setText(c.typed);
    w.Apply();
    EXPECT_TRUE(WaitFor([&] { return w.StatusText() == c.status && w.Config().name == c.name; }, 8000))
        << c.typed.toStdString() << ": " << w.StatusText().toStdString();
    EXPECT_EQ(cams[0]->DeviceName(), c.name);
    EXPECT_EQ(cams[1]->DeviceName(), c.name);
  }
}

TEST_F(RemoteCfgTest, ABadValueIsRefusedWhole) {
  // Checked by the device: nothing changes when one value is out of range.
  devproto::Element m{"Message", {{"Type", "SYSTEM_CONTROL_MESSAGE"}, {"Code", "1102"}, {"Flag", "0"}}, {}};
  m.text = R"(<REQUEST_PARAM DeviceName="Gate" Ch1Main="640,360,25,512" Ch2Sub="99999,1,25,512" />)";
  EXPECT_EQ(sim->Message(m).result, -1);
  EXPECT_EQ(cams[0]->Stream(0), (SimStreamSettings{704, 576, 25, 1024}));
  EXPECT_EQ(cams[0]->DeviceName(), "SIM-CFG");
  m.text = R"(<REQUEST_PARAM DeviceName="Gate" Ch1Main="640,360,25,512" />)";
  EXPECT_EQ(sim->Message(m).result, 0);
  EXPECT_EQ(cams[0]->DeviceName(), "Gate");
  EXPECT_EQ(cams[1]->DeviceName(), "Gate");
}

TEST_F(RemoteCfgTest, AWrongPasswordIsToldAndTheLibraryPlacesItsWindows) {
  {
    remotecfg::DevConfigWindow w(Address("wrong"), "zh-cn", nullptr);
    EXPECT_TRUE(WaitFor([&] { return w.StatusText() == QString::fromUtf8("设备拒绝登录."); }, 8000))
        << w.StatusText().toStdString();
    EXPECT_FALSE(w.Loaded());
  }
  // The library: a window per handle over the rectangle, hidden by an empty
  // one, ended by UnInit; a bad address gives no handle.
  QWidget pane;
  pane.resize(800, 600);
  EXPECT_EQ(CFG_QJ_Init("", 1, "admin", "x", "en", &pane), -1);
  const int h = CFG_QJ_Init("127.0.0.1", server->Port(0), "admin", "cfg-pass", "en", &pane);
  ASSERT_GT(h, 0);
  const QPoint tl = pane.mapToGlobal(QPoint(0, 0));
  CFG_QJ_ShowModelessDlg(h, tl.x() + 10, tl.y() + 20, tl.x() + 510, tl.y() + 420);
  auto* w = pane.findChild<remotecfg::DevConfigWindow*>();
  ASSERT_TRUE(w);
  EXPECT_EQ(w->geometry(), QRect(10, 20, 500, 400));
  EXPECT_TRUE(WaitFor([&] { return w->Loaded(); }, 8000));
  CFG_QJ_ShowModelessDlg(h, 0, 0, 0, 0);
  EXPECT_TRUE(w->isHidden());
  CFG_QJ_UnInit(h);
  EXPECT_FALSE(pane.findChild<remotecfg::DevConfigWindow*>());

  // The recorder window asks for the password it is not given; cancelled,
  // nothing opens.
  bool asked = false;
  remotecfg::SetNvrPasswordPrompt([&](QWidget*, const std::string&, std::string&) { asked = true; return false; });
  NC_ShowConfigByQj("admin", "127.0.0.1", server->Port(0), &pane);
  EXPECT_TRUE(asked);
  EXPECT_FALSE(remotecfg::NvrWindow());
  remotecfg::SetNvrPasswordPrompt([](QWidget*, const std::string&, std::string& pw) { pw = "cfg-pass"; return true; });
  NC_ShowConfigByQj("admin", "127.0.0.1", server->Port(0), &pane);
  ASSERT_TRUE(remotecfg::NvrWindow());
  EXPECT_TRUE(WaitFor([&] { return remotecfg::NvrWindow()->Loaded(); }, 8000));
  NC_HideConfigByQj();
  EXPECT_FALSE(remotecfg::NvrWindow());
  remotecfg::SetNvrPasswordPrompt(nullptr);
}

// The device's answers are read on the window's reader, off the UI thread;
// a status that comes after an answer still comes after it.
TEST(RemoteCfgOrder, AStatusDoesNotOvertakeTheAnswerBeforeIt) {
  fakes::FakeDeviceControl* control = nullptr;
  DeviceControlHook::Install([&] {
    auto c = std::make_unique<fakes::FakeDeviceControl>();
    control = c.get();
    return std::unique_ptr<IDeviceControl>(std::move(c));
  });
  remotecfg::DevConfigWindow w({"127.0.0.1", 1, "admin", "pw"}, "en", nullptr);
  DeviceControlHook::Reset();
  ASSERT_TRUE(control);
  const int id = 1;
  control->InjectAuxResponse(id, PackHigh8Low24(0, kMsgGetConfig), "<RESPONSE_PARAM DeviceName=\"cam\" Channels=\"0\"/>");
  control->InjectStatus(id, kAuxStatusOffline2);
  ASSERT_TRUE(WaitFor([&] { return w.StatusText() == "The device cannot be reached."; }))
      << w.StatusText().toStdString();
  EXPECT_TRUE(w.Loaded());
  EXPECT_EQ(w.Config().name, "cam");
}

}  // namespace
