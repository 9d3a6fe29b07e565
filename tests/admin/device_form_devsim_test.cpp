// The device form against a simulated device speaking the device protocol:
// a camera added through the form logs in on the device control; one added
// with a wrong password does not, and the control reports it off line.
#include <gtest/gtest.h>

#include <QLineEdit>

#include <cstring>
#include <memory>
#include <vector>

#include "SimControlServer.h"
#include "TestPageHost.h"
#include "admin/DevPageStrings.h"
#include "admin/SettingDevInfoDlg.h"
#include "components/devctrl/DeviceControl.h"
#include "components/lansearch/CSearchIPCDriver.h"
#include "lansearch/SearchDevRecord.h"
#include "support/WaitFor.h"

using namespace admin_test;
using namespace devpage;

namespace {

// Records what the control reports so the tests can poll it from WaitFor. Only StatusEvent keeps
// anything; the other callbacks are empty because these tests judge login state alone.
class Statuses : public IDeviceControlEvents {
public:
    void StatusEvent(int id, int code, const std::string&) override { seen.push_back({id, code}); }
    void PTZResponse(int, int, const std::string&) override {}
    void AUXResponse(int, int, const std::string&) override {}
    void AlarmEvent(int, const DEV_ALARM_INFO&, int) override {}
    void MediaDataRecv(int, const unsigned char*, int, const media::FrameInfo&, int) override {}
    void MediaParamRecv(int, const std::string&, int) override {}
    void ReplayStateChange(int, int, int) override {}
    void ReplayProgress(int, int) override {}
    // Searches the whole history, not the latest state: one match of the id with any listed code
    // is enough, even if a different status followed it. An empty list of codes gives false.
    bool Has(int id, std::initializer_list<int> codes) const
    {
        for (const auto& [i, c] : seen)
            for (int code : codes)
                if (i == id && c == code)
                    return true;
        return false;
    }
    // Pairs of device id and status code in order of arrival. Nothing clears them, so an old login
    // still counts later in the same test.
    std::vector<std::pair<int, int>> seen;
};

TEST(DeviceFormOnSimulatedDevice, RightPasswordComesOnLineWrongOneGoesOffLine)
{
    ResetLists();
    DevSimSettings s;
    s.type = "camera";
    s.bind = "127.0.0.1";
    // The port to connect to is read back from server.Port(0) once the server has started.
    s.ptzPort = 0;
    s.password = "form-pass";
    s.lifetimeSeconds = 60;
    std::string error;
    ASSERT_TRUE(FinishDevSimSettings(s, error)) << error;
    auto dev = std::make_shared<SimDevice>(s, std::vector<std::shared_ptr<SimCamera>>{
                                                  std::make_shared<SimCamera>(s.serial, 1)});
    SimControlServer server({dev});
    ASSERT_TRUE(server.Start(error)) << error;

    devctrl::DevCtrlOptions o;
    // Short timings keep a refused login inside the 5000 ms waits below: one full connect timeout
    // plus one full login timeout is 1000 + 700 = 1700 ms.
    o.timings.connectTimeoutMs = 1000;
    o.timings.loginTimeoutMs = 700;
    o.timings.retryFirstMs = 100;
    o.timings.retryMaxMs = 400;
    devctrl::DeviceControl control(o);
    Statuses events;
    // Registered before the form adds the device, so that its first status is not missed.
    control.Advise(&events);
    TestPageHost host;
    host.control = &control;
    {
        // The page lives only in this block, so it is gone before the control is detached and the
        // device list is cleared.
        CSettingDevInfoDlg page(host, std::make_unique<CSearchIPCDriver>());
        DevForm f;
        f.group = "Default";
        f.name = "Sim camera";
        f.address = "127.0.0.1";
        f.videoPort = "554";
        f.ptzPort = std::to_string(server.Port(0));
        f.login = "admin";
        f.password = "form-pass";
        page.WriteForm(f);
        page.OnBnClickedBtnDevAdd();
        ASSERT_EQ(g_lstDevInfo.size(), 1u);
        // Copied out now, because the modify below may leave the record with another id.
        const int id = g_lstDevInfo.front().AuxPtzId;
        EXPECT_TRUE(testsupport::WaitFor([&] { return events.Has(id, {kAuxStatusLoginOk}); }, 5000));

        // The same camera under another name and a wrong password: the
        // control takes it and reports the refused login as off line.
        page.DisplayDevInfo(&g_lstDevInfo.front());
        f.name = "Sim camera";
        f.password = "wrong";
        page.WriteForm(f);
        page.OnBnClickedBtnDevModify();
        ASSERT_EQ(g_lstDevInfo.size(), 1u);
        const int again = g_lstDevInfo.front().AuxPtzId;
        // Any one of the three off line codes will do; the test does not depend on which one a
        // refused login yields.
        EXPECT_TRUE(testsupport::WaitFor(
            [&] { return events.Has(again, {kAuxStatusOffline2, kAuxStatusOffline3, kAuxStatusOffline5}); }, 5000));
        // A login counts against the modified device only under a new id. If the id stayed the
        // same, the first login is still in the history and Has is true for good reason: ids 1 and
        // 1 pass, while 1 and then 2 with a login on 2 fails.
        EXPECT_FALSE(events.Has(again, {kAuxStatusLoginOk}) && again != id);
    }
    // The events object is declared after the control and so is destroyed before it; detaching
    // here keeps the control from calling a dead listener.
    control.Advise(nullptr);
    g_lstDevInfo.clear();
    server.Stop();
}

// A multi-channel decoder as the LAN search adds it (its group "Decoder",
// made after the page was built, the search's default login) comes on line
// when its password is typed on the form, and keeps its group, its kind and
// its video port.
TEST(DeviceFormOnSimulatedDevice, ALanSearchDecoderComesOnLineWithItsPassword)
{
    ResetLists();
    DevSimSettings s;
    s.type = "mdecoder";
    s.bind = "127.0.0.1";
    s.ptzPort = 0;
    s.password = "decoder-pass";
    s.lifetimeSeconds = 60;
    std::string error;
    ASSERT_TRUE(FinishDevSimSettings(s, error)) << error;
    SimControlServer server({std::make_shared<SimDevice>(s, std::vector<std::shared_ptr<SimCamera>>{})});
    ASSERT_TRUE(server.Start(error)) << error;

    devctrl::DevCtrlOptions o;
    o.timings.connectTimeoutMs = 1000;
    o.timings.loginTimeoutMs = 700;
    o.timings.retryFirstMs = 100;
    o.timings.retryMaxMs = 400;
    devctrl::DeviceControl control(o);
    Statuses events;
    control.Advise(&events);
    TestPageHost host;
    host.control = &control;
    {
        CSettingDevInfoDlg page(host, std::make_unique<CSearchIPCDriver>());

        // The search's record, registered with its default login.
        SEARCH_IPC_INFO found{};
        std::strcpy(found.szSerial, "MDEC0001");
        std::strcpy(found.szModel, "MDCB-RK270");
        std::strcpy(found.szUser, "admin");
        // Differs from the simulated decoder's password, so the first login has to be refused.
        std::strcpy(found.szPassword, "admin");
        std::strcpy(found.szIp, "127.0.0.1");
        found.nVideoPort = 5554;
        found.nPtzPort = server.Port(0);
        DEV_INFO d = DevFromSearch(found, GetDefaultGroupName(), 1);
        ApplySearchDevKind(d, SearchDevKindOf(found.szModel, sizeof found.szModel));
        // Registered by hand here, since the page's own add is not used; the id returned is the
        // one the status events carry.
        d.AuxPtz = &control;
        d.AuxPtzId = control.AddDevice(d.IPAddr, d.PtzPort, d.LoginName, d.LoginPsw);
        // The list holds a copy, so d keeps the first id for the comparison after the modify.
        g_lstDevInfo.push_back(d);
        DEV_GROUP_INFO g{};
        std::strcpy(g.GroupName, "Decoder");
        g_lstDevGroupInfo.push_back(g);
        // Waiting for the refusal first shows that the default login fails, so the later success
        // comes from the typed password.
        EXPECT_TRUE(testsupport::WaitFor(
            [&] { return events.Has(d.AuxPtzId, {kAuxStatusOffline2, kAuxStatusOffline3, kAuxStatusOffline5}); },
            5000));

        page.DisplayDevInfo(&g_lstDevInfo.front());
        // Starting from what the form shows leaves the password as the only edit; group, kind and
        // ports must survive the round trip through the form.
        DevForm f = page.ReadForm();
        EXPECT_EQ(f.group, "Decoder");
        EXPECT_EQ(f.type, kTypeDecoder);
        f.password = "decoder-pass";
        page.WriteForm(f);
        page.OnBnClickedBtnDevModify();
        ASSERT_EQ(g_lstDevInfo.size(), 1u);
        const DEV_INFO& back = g_lstDevInfo.front();
        EXPECT_STREQ(back.GroupName, "Decoder");
        EXPECT_EQ(back.DevType, DEV_TYPE_MULTI_DECODER);
        EXPECT_EQ(back.VideoPort, 5554);
        const int id = back.AuxPtzId;
        // The modify has to register the device anew; the login awaited next is then looked up
        // under the new id.
        EXPECT_NE(id, d.AuxPtzId);
        EXPECT_TRUE(testsupport::WaitFor([&] { return events.Has(id, {kAuxStatusLoginOk}); }, 5000))
            << "the decoder did not log in with its typed password";
    }
    control.Advise(nullptr);
    // The list is global and outlives this test, while its record points at the local control, so
    // it is emptied before the control goes.
    g_lstDevInfo.clear();
    server.Stop();
}

}  // namespace
