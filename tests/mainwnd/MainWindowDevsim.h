// The running client against simulated devices on loopback: the main window
// with its real device control, stream puller and render, and simulated
// cameras and recorders speaking the device protocol and serving video.
#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <QTreeWidget>

#include <cstdio>
#include <cstdlib>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "MainWindowTestEnv.h"
#include "SimControlServer.h"
#include "admin/CfgManagerDlg.h"
#include "admin/DevForm.h"
#include "admin/SettingDevInfoDlg.h"
#include "app/ConfigTestEnv.h"
#include "app/StartThread.h"
#include "devtree/ControlObjects.h"
#include "devtree/DevTree.h"
#include "devtree/DeviceListDlg.h"
#include "live/AuxPTZEvents.h"
#include "live/VideoManagerDlg.h"
#include "live/VideoWnd.h"
#include "mainwnd/IPCClientDlg.h"
#include "mainwnd/MainWndIds.h"
#include "mainwnd/ScreenProvider.h"
#include "support/PictureCheck.h"
#include "support/WaitFor.h"
#include "tools/devsim/SimVideoServer.h"

namespace devsim_test {

// One simulated device: its protocol side and its video.
struct SimDev {
    DevSimSettings settings;
    std::shared_ptr<SimDevice> dev;
    std::unique_ptr<SimControlServer> control;
    std::unique_ptr<SimVideoServer> video;

    std::shared_ptr<SimCamera> Camera(int channel = 1) const { return dev->Camera(channel); }
    int PtzPort() const { return control->Port(0); }
    int VideoPort() const { return video->Port(); }
    void Stop()
    {
        if (video)
            video->Stop();
        if (control)
            control->Stop();
    }
};

class MainWindowDevsimTest : public ConfigTest {
protected:
    static constexpr const char* kPassword = "sim-pass";

    void SetUp() override
    {
        ConfigTest::SetUp();
        UseMainWindowTestGlobals();
        g_nDefDisplayMode = 4;
        g_nAutoSwitchStream = 0;
        SetScreenProvider(&screens_);
        DEV_GROUP_INFO g{};
        std::snprintf(g.GroupName, sizeof g.GroupName, "Default");
        g.nType = 1;
        g_lstDevGroupInfo.push_back(g);
    }
    void TearDown() override
    {
        dlg_.reset();
        // The program's close: sinks, stream objects, then the drivers.
        EXPECT_TRUE(ReleaseControlObjects(10000));
        for (SimDev& s : sims_)
            s.Stop();
        SetScreenProvider(nullptr);
        ConfigTest::TearDown();
    }

    // The main window as the program opens it.
    CIPCClientDlg& Open()
    {
        dlg_ = std::make_unique<CIPCClientDlg>();
        // The watchdog program is not started by tests.
        dlg_->m_pStartThread = new CStartThread(0);
        dlg_->OnInitDialog();
        dlg_->show();
        // The start-up chain's first step, now rather than after its delay:
        // the device control, the event sink, the stream puller and every
        // record's stream objects.
        dlg_->OnTimer(TIMER_INIT_TREE);
        return *dlg_;
    }

    // A simulated device of the type ("camera", "nvr") on the address;
    // ports 0 take free ones.
    SimDev& StartSim(const char* type, const char* address, int channels = 0, int ptzPort = 0, int videoPort = 0,
                     int alarmEvery = 0)
    {
        SimDev sim;
        DevSimSettings& s = sim.settings;
        s.type = type;
        s.bind = address;
        s.port = 0;
        s.ptzPort = ptzPort;
        s.videoPort = videoPort;
        s.channels = channels;
        s.password = kPassword;
        s.lifetimeSeconds = 120;
        s.alarmEvery = alarmEvery;
        std::string error;
        EXPECT_TRUE(FinishDevSimSettings(s, error)) << error;
        std::vector<std::shared_ptr<SimCamera>> cams;
        for (int c = 1; c <= (channels > 0 ? channels : 1); ++c)
            cams.push_back(std::make_shared<SimCamera>(s.serial, c));
        sim.dev = std::make_shared<SimDevice>(s, cams);
        sim.control = std::make_unique<SimControlServer>(std::vector<std::shared_ptr<SimDevice>>{sim.dev});
        EXPECT_TRUE(sim.control->Start(error)) << error;
        sim.video = std::make_unique<SimVideoServer>(s, cams);
        EXPECT_TRUE(sim.video->Start(error)) << error;
        sims_.push_back(std::move(sim));
        return sims_.back();
    }

    CDeviceListDlg& List() { return *dlg_->m_pDeviceListDlg; }
    CVideoManagerDlg& Grid() { return *dlg_->m_pVideoManagerDlg; }

    QTreeWidgetItem* TreeItem(const char* name)
    {
        const auto found =
            List().Tree()->findItems(QString::fromUtf8(name), Qt::MatchExactly | Qt::MatchRecursive);
        return found.isEmpty() ? nullptr : found.front();
    }

    DEV_INFO* Record(const char* name)
    {
        for (DEV_INFO& d : g_lstDevInfo)
            if (std::string(d.DevName) == name)
                return &d;
        return nullptr;
    }

    // A device added as an operator adds one: the device page's form, filled
    // and saved.
    void AddThroughForm(const char* name, int type, const std::string& address, int videoPort, int ptzPort)
    {
        CSettingDevInfoDlg& page = *dlg_->m_pCfgManagerDlg->DevicePage();
        DevForm f;
        f.group = "Default";
        f.name = name;
        f.type = type;
        f.address = address;
        f.videoPort = std::to_string(videoPort);
        f.ptzPort = std::to_string(ptzPort);
        f.login = "admin";
        f.password = kPassword;
        page.OnSourceLocal();
        page.WriteForm(f);
        page.OnBnClickedBtnDevAdd();
    }

    bool OnLine(const char* name)
    {
        return testsupport::WaitFor(
            [&] {
                QApplication::processEvents();
                const DEV_INFO* d = Record(name);
                return d && d->Online == 1;
            },
            10000);
    }

    // True once the pane shows a picture (frames reached its render).
    static bool Playing(CVideoWnd* pane)
    {
        return testsupport::WaitFor(
            [&] {
                QApplication::processEvents();
                return pane->m_bWatching && testsupport::LitShare(pane->Surface()->grab().toImage()) > 0.3;
            },
            20000);
    }

    OneScreen screens_;
    std::unique_ptr<CIPCClientDlg> dlg_;
    std::deque<SimDev> sims_;   // stable references
};

}  // namespace devsim_test
