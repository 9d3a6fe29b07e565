// A screen tour of three simulated cameras on a real grid: the device
// control logs in to each, one camera reboots and is off line, and a test
// clock drives the tour's tick: the points open in order, the off-line one is
// passed over, and the tour takes it again once it is back.
#include <gtest/gtest.h>

#include <QApplication>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "LiveTestDevice.h"
#include "SimControlServer.h"
#include "SimVideoServer.h"
#include "app/AppSettings.h"
#include "app/ConfigRecords.h"
#include "components/devctrl/DeviceControl.h"
#include "components/streampull/IStreamPull.h"
#include "live/LiveHost.h"
#include "live/PatrolInfo.h"
#include "live/RtspEvents.h"
#include "live/VideoManagerDlg.h"
#include "live/VideoWnd.h"
#include "platform/Clock.h"
#include "support/WaitFor.h"

using testsupport::WaitFor;

namespace {

// Runs a screen tour against real control and video servers on the loopback interface. SetUp
// starts three simulated cameras, logs the device control in to them and waits until OnlineSink
// has marked them on line in the global device list; the grid reads the tour from TourHost. Two
// times run side by side: logins and the reboot take real time and are waited for, while the tour
// moves only when Seconds advances the test clock. TearDown takes things apart from the grid down
// to the servers.
constexpr char kPassword[] = "tour-pw";

// What the main window does with the device control's status: on line at
// login, off line when the device is lost.
struct OnlineSink : IDeviceControlEvents {
    void StatusEvent(int id, int code, const std::string&) override
    {
        // The id is the one AddDevice returned, kept in AuxPtzId. Codes other than the login and
        // the three off-line ones leave Online as it was.
        for (DEV_INFO& d : g_lstDevInfo)
            if (d.AuxPtzId == id) {
                if (code == kAuxStatusLoginOk)
                    d.Online = 1;
                else if (code == kAuxStatusOffline2 || code == kAuxStatusOffline3 || code == kAuxStatusOffline5)
                    d.Online = 0;
            }
    }
    void PTZResponse(int, int, const std::string&) override {}
    void AUXResponse(int, int, const std::string&) override {}
    void AlarmEvent(int, const DEV_ALARM_INFO&, int) override {}
    void MediaDataRecv(int, const unsigned char*, int, const media::FrameInfo&, int) override {}
    void MediaParamRecv(int, const std::string&, int) override {}
    void ReplayStateChange(int, int, int) override {}
    void ReplayProgress(int, int) override {}
};

struct TourHost : CLiveHost {
    // Hands out the live list, so a tour that a test adds after SetUp is seen when the patrol is
    // started.
    const std::list<PATROL_INFO>* PatrolTours() override { return &tours; }
    void SetToolbarButton(int button, int png, int) override
    {
        if (button == 1284)
            tourButton = png;
    }
    std::list<PATROL_INFO> tours;
    int tourButton = 0;
};

struct SimCam {
    std::unique_ptr<SimControlServer> control;
    std::unique_ptr<SimVideoServer> video;
};

class TourOnDevsim : public ::testing::Test {
protected:
    void SetUp() override
    {
        saved = g_nDefDisplayMode;
        // Has to be set before the grid is created below; TearDown puts the saved value back.
        g_nDefDisplayMode = 4;
        g_pLiveHost = &host;
        platform::SetClock(&clock);
        pull = CreateStreamPull();

        devctrl::DevCtrlOptions o;
        // Short times keep the test quick: a lost camera counts as dead after 1200 ms, within its
        // two-second reboot, and retries start at 100 ms and stay at or below 400 ms, so the login
        // soon returns.
        o.timings.keepAliveMs = 300;
        o.timings.deadAfterMs = 1200;
        o.timings.retryFirstMs = 100;
        o.timings.retryMaxMs = 400;
        control = std::make_unique<devctrl::DeviceControl>(o);
        // The sink is attached before the first AddDevice, so that no login goes unheard.
        control->Advise(&sink);

        for (const char* name : {"cam-a", "cam-b", "cam-c"}) {
            DevSimSettings s;
            s.type = "camera";
            s.serial = std::string("SN-") + name;
            s.bind = "127.0.0.1";
            // Port 0 lets the system choose a free port. The real one is asked for after Start,
            // when the device record is filled.
            s.ptzPort = 0;
            s.videoPort = 0;
            s.password = kPassword;
            s.rebootSeconds = 2;
            s.lifetimeSeconds = 120;
            std::string error;
            ASSERT_TRUE(FinishDevSimSettings(s, error)) << error;
            // The control and the video server share this one camera object.
            auto cam = std::make_shared<SimCamera>(s.serial, 1);
            SimCam sim;
            sim.control = std::make_unique<SimControlServer>(
                std::vector<std::shared_ptr<SimDevice>>{std::make_shared<SimDevice>(s, std::vector{cam})});
            sim.video = std::make_unique<SimVideoServer>(s, std::vector{cam});
            ASSERT_TRUE(sim.control->Start(error)) << error;
            ASSERT_TRUE(sim.video->Start(error)) << error;

            DEV_INFO d = livetest::LoopCamera(name, sim.video->Port(), pull.get());
            d.AuxPtz = control.get();
            d.AuxPtzId = control->AddDevice("127.0.0.1", sim.control->Port(0), "admin", kPassword);
            {
                std::lock_guard<CCriticalSection> lock(g_csConfig);
                g_lstDevInfo.push_back(d);
            }
            sims.push_back(std::move(sim));
        }
        // The tour passes over cameras that are off line, so starting before the three logins are
        // through would change the order of the points.
        ASSERT_TRUE(WaitFor([] {
            for (const DEV_INFO& d : g_lstDevInfo)
                if (!d.Online)
                    return false;
            return true;
        }, 10000));

        grid = std::make_unique<CVideoManagerDlg>(RECT{0, 0, 640, 480});
        grid->Create(nullptr);
        grid->show();
    }

    void TearDown() override
    {
        // The grid goes first, while the streams, the host and the clock it works with still
        // exist.
        grid.reset();
        if (control) {
            // Detached before the control is destroyed, so that its shutdown does not report to
            // the sink.
            control->Advise(nullptr);
            control.reset();
        }
        {
            std::lock_guard<CCriticalSection> lock(g_csConfig);
            for (DEV_INFO& d : g_lstDevInfo) {
                // The records hold plain pointers to their streams, and the fixture is what frees
                // them, before the stream puller goes.
                delete d.MainStream;
                delete d.SubStream;
            }
            g_lstDevInfo.clear();
        }
        if (pull)
            pull->StopAll();
        pull.reset();
        for (SimCam& s : sims) {
            s.video->Stop();
            s.control->Stop();
        }
        // The clock is a member of the fixture, so the global pointer to it must not outlive the
        // test.
        platform::SetClock(nullptr);
        g_pLiveHost = nullptr;
        g_nDefDisplayMode = saved;
    }

    DEV_INFO& Dev(int i) { return *std::next(g_lstDevInfo.begin(), i); }
    // The tick's seconds, then the posted step reaches the grid.
    void Seconds(int n)
    {
        // One jump of n seconds, not n single ticks. The cast makes the multiplication 64 bits
        // wide.
        clock.Advance(static_cast<std::uint64_t>(n) * 1000);
        QApplication::processEvents();
    }
    std::string Showing(int pane) const
    {
        const CVideoWnd* p = grid->Pane(pane);
        // An empty string means that the pane shows nothing, which no camera name can be mistaken
        // for.
        return p && p->m_bWatching ? p->m_DevInfo.DevName : "";
    }

    int saved = 9;
    platform::TestClock clock{1000};
    TourHost host;
    OnlineSink sink;
    std::unique_ptr<IStreamPull> pull;
    std::unique_ptr<devctrl::DeviceControl> control;
    std::vector<SimCam> sims;
    std::unique_ptr<CVideoManagerDlg> grid;
};

PATROL_POINT_INFO Point(const char* dev, const char* stay)
{
    PATROL_POINT_INFO p{};
    std::strcpy(p.DevName[0], dev);
    std::strcpy(p.StayTime, stay);
    return p;
}

}  // namespace

TEST_F(TourOnDevsim, PointsOpenInOrderTheOffLineOneIsSkippedAndTheTourResumes)
{
    PATROL_INFO tour;
    // Player names count from one and panes from zero: "Player-2" is the pane that Showing(1) asks
    // for.
    std::strcpy(tour.DecodeName, "Player-2");
    tour.lstPoint = {Point("cam-a", "10"), Point("cam-b", "10"), Point("cam-c", "10")};
    host.tours.push_back(tour);

    // cam-b reboots: off line for two seconds.
    sims[1].control->Reboot(0);
    // The tour may start only once the loss is noticed; otherwise cam-b would still count as on
    // line.
    ASSERT_TRUE(WaitFor([&] { return Dev(1).Online == 0; }, 5000));

    ASSERT_EQ(0, grid->TogglePatrol());
    EXPECT_EQ(238, host.tourButton);
    Seconds(1);
    EXPECT_EQ("cam-a", Showing(1));
    // cam-a opened at second 1 with a stay of 10, so at second 10 it is still there and at second
    // 11 the next point is due.
    Seconds(9);
    EXPECT_EQ("cam-a", Showing(1));
    Seconds(1);
    // Makes sure that the real reboot has not ended in the meantime; otherwise the skip below
    // would prove nothing.
    EXPECT_EQ(0, Dev(1).Online);
    EXPECT_EQ("cam-c", Showing(1));   // cam-b passed over
    EXPECT_EQ("", Showing(0));        // the other panes are left alone

    // This wait takes real time only. The test clock stands still, so the tour remains at second
    // 11 with cam-c.
    ASSERT_TRUE(WaitFor([&] { return Dev(1).Online == 1; }, 10000));
    // Second 21 ends cam-c's stay and the tour wraps to cam-a; second 31 brings cam-b.
    Seconds(10);
    EXPECT_EQ("cam-a", Showing(1));
    Seconds(10);
    EXPECT_EQ("cam-b", Showing(1));   // back on line: its turn comes again
    int pane = -1;
    ASSERT_TRUE(grid->FindPatrolPane("cam-b", &pane));
    EXPECT_EQ(1, pane);

    // A channel dropped onto the pane ends its tour; the pane shows it.
    ASSERT_EQ(0, grid->AddWatch(1, &Dev(2), 0, 0, 0, 0, 1));
    EXPECT_FALSE(grid->IsPatrolRunning(1));
    // Three full stays: a tour still running would have changed the picture by now.
    Seconds(30);
    EXPECT_EQ("cam-c", Showing(1));
}
