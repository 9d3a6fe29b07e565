// The main window's timers on the test clock: the start-up chain with its
// order and times, the alarm blink and the alarm button, the marquee, and the
// P2P ageing across a tick-count wrap.
#include "mainwnd/IPCClientDlg.h"

#include <gtest/gtest.h>

#include <QApplication>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include "MainWindowTestEnv.h"
#include "app/AppGlobals.h"
#include "app/AppSettings.h"
#include "app/ConfigTestEnv.h"
#include "app/PageGlobals.h"
#include "app/StartThread.h"
#include "live/AuxPTZEvents.h"
#include "cloud/AlarmServerLink.h"
#include "cloud/AlarmSvrProto.h"
#include "devtree/ControlObjects.h"
#include "devtree/DevTree.h"
#include "devtree/DeviceListDlg.h"
#include "lansearch/LanAutoSearch.h"
#include "mainwnd/MainWndTimers.h"
#include "cloud/P2PReport.h"
#include "node/RemoteDevFile.h"
#include "mainwnd/ScreenProvider.h"
#include "platform/Clock.h"
#include "platform/WinMessages.h"
#include "record/RecFileManager.h"
#include "record/RecSchemeManager.h"
#include "ui/GdipButton.h"
#include "ui/ResMsgDlg.h"
#include "fakes/FakeDeviceControl.h"
#include "fakes/FakeRender.h"
#include "fakes/FakeStreamPull.h"
#include "app/RecoverFile.h"
#include "live/VideoManagerDlg.h"
#include "live/VideoWnd.h"
#include "platform/StringTable.h"
#include "SimControlServer.h"
#include "support/WaitFor.h"

namespace {

class CountingPrompts : public LanSearchPrompts {
public:
    std::vector<std::string> calls;
    bool CountDown(int seconds) override
    {
        calls.push_back("countdown " + std::to_string(seconds));
        return false;   // the operator cancels
    }
    bool AskChangeOtherSubnet(int) override
    {
        calls.push_back("ask");
        return false;
    }
    void ChangeAddresses(const std::list<DEV_INFO>&, CSearchIPCDriver*) override {}
};

DEV_INFO Device(const char* name)
{
    DEV_INFO d{};
    std::snprintf(d.DevName, sizeof d.DevName, "%s", name);
    std::snprintf(d.DevId, sizeof d.DevId, "%s", name);
    return d;
}

std::string ReadAll(const fs::path& p)
{
    std::ifstream in(p, std::ios::binary);
    std::ostringstream os;
    os << in.rdbuf();
    return os.str();
}

class MainTimersTest : public ConfigTest {
protected:
    void SetUp() override
    {
        ConfigTest::SetUp();
        UseMainWindowTestGlobals();
        g_nLoginType = 0;
        g_nAlarmButtonToggle = 1;
        SetScreenProvider(&screens_);
        g_lstRcvStatus.clear();
        // The window's LAN search asks loopback only.
        ::setenv("QJ_LANSEARCH_TARGETS", "127.0.0.1", 1);
    }
    void TearDown() override
    {
        dlg_.reset();
        // The tree set-up's objects: the records' stream objects and the
        // process-wide controls.
        for (DEV_INFO& d : g_lstDevInfo)
            ReleaseChannelObjects(d);
        ReleaseDeviceControl();
        delete g_pAuxPTZEvents;
        delete g_pRtspPullCtrl;
        g_pAuxPTZEvents = nullptr;
        g_pRtspPullCtrl = nullptr;
        g_lstRcvStatus.clear();
        {
            std::lock_guard<CCriticalSection> lock(g_csReport);
            g_lstConnectStatus.clear();
        }
        SetScreenProvider(nullptr);
        platform::SetClock(nullptr);
        ConfigTest::TearDown();
    }

    CIPCClientDlg& Open()
    {
        dlg_ = std::make_unique<CIPCClientDlg>();
        dlg_->m_pLanSearchPrompts = &prompts_;
        dlg_->m_fnPostReport = [this](const char* id, int stat, int type) {
            std::lock_guard<std::mutex> lock(sentMutex_);
            sent_.push_back(std::string(id) + "/" + std::to_string(stat) + "/" + std::to_string(type));
            return 0;
        };
        // A watchdog starter that never runs: the test must not start the
        // real watchdog program.
        dlg_->m_pStartThread = new CStartThread(0);
        dlg_->OnInitDialog();
        return *dlg_;
    }

    OneScreen screens_;
    CountingPrompts prompts_;
    std::unique_ptr<CIPCClientDlg> dlg_;
    std::mutex sentMutex_;
    std::vector<std::string> sent_;
};

TEST_F(MainTimersTest, StartUpChainRunsInOrderAtItsTimes)
{
    platform::TestClock clock(0);
    platform::SetClock(&clock);
    g_lstDevInfo.push_back(Device("cam"));
    g_lstDevInfo.back().Alarming = 1;
    CIPCClientDlg& w = Open();
    platform::TimerHost& t = w.Timers();
    CStartThread* starter = w.m_pStartThread;
    const fs::path remote = Config("RemoteDevInfo.xml");

    clock.Advance(499);
    EXPECT_TRUE(t.IsTimerSet(TIMER_INIT_TREE));
    EXPECT_FALSE(t.IsTimerSet(TIMER_START_RECORD));
    EXPECT_EQ(g_lstDevInfo.front().MainStream, nullptr);
    clock.Advance(1);   // 0.5 s: controls and stream objects, then the record step
    EXPECT_NE(g_lstDevInfo.front().MainStream, nullptr);
    EXPECT_NE(g_pRtspPullCtrl, nullptr);
    EXPECT_NE(g_pAuxPTZ, nullptr);  // the real device control
    EXPECT_FALSE(t.IsTimerSet(TIMER_INIT_TREE));
    EXPECT_TRUE(t.IsTimerSet(TIMER_START_RECORD));

    clock.Advance(1999);
    EXPECT_EQ(w.m_pRecSchemeManager, nullptr);
    EXPECT_TRUE(t.IsTimerSet(TIMER_VSS_LOGIN));
    clock.Advance(1);   // 2.5 s: record threads, then the alarm blink
    EXPECT_NE(w.m_pRecSchemeManager, nullptr);
    EXPECT_NE(w.m_pRecFileManager, nullptr);
    EXPECT_FALSE(t.IsTimerSet(TIMER_START_RECORD));
    EXPECT_TRUE(t.IsTimerSet(TIMER_ALARM_BLINK));
    EXPECT_EQ(g_lstDevInfo.front().AlarmBlinkCount, 0);

    clock.Advance(500);   // 3 s: platform logins
    EXPECT_FALSE(t.IsTimerSet(TIMER_VSS_LOGIN));
    clock.Advance(500);   // 3.5 s: first blink step
    EXPECT_EQ(g_lstDevInfo.front().AlarmBlinkCount, 1);
    EXPECT_EQ(g_lstDevInfo.front().AlarmBlinkOn, 1);

    clock.Advance(1499);
    EXPECT_FALSE(fs::exists(remote));
    EXPECT_TRUE(t.IsTimerSet(TIMER_REMOTE_DEV));
    clock.Advance(1);   // 5 s: remote channels (default file) and the watchdog step
    EXPECT_FALSE(t.IsTimerSet(TIMER_REMOTE_DEV));
    EXPECT_FALSE(t.IsTimerSet(TIMER_START_WATCH));
    EXPECT_EQ(ReadAll(remote), kDefaultRemoteDevText);
    EXPECT_EQ(w.m_pStartThread, starter);   // one starter at most
    EXPECT_EQ(w.m_pUdpLogin, nullptr);      // local login: no alarm-server link
    EXPECT_FALSE(t.IsTimerSet(TIMER_LAN_SEARCH));
    EXPECT_TRUE(prompts_.calls.empty());

    // Ten steps from 3.5 s to 12.5 s, normal again at 13.5 s.
    clock.Advance(7499);
    EXPECT_EQ(g_lstDevInfo.front().AlarmBlinkCount, 9);
    clock.Advance(1000);
    EXPECT_EQ(g_lstDevInfo.front().AlarmBlinkCount, 10);
    EXPECT_EQ(g_lstDevInfo.front().Alarming, 1);
    clock.Advance(1000);
    EXPECT_EQ(g_lstDevInfo.front().Alarming, 0);
    EXPECT_EQ(g_lstDevInfo.front().AlarmBlinkCount, 0);
    EXPECT_EQ(g_lstDevInfo.front().AlarmBlinkOn, 0);
    EXPECT_TRUE(t.IsTimerSet(TIMER_ALARM_BLINK));   // runs until the close
}

TEST_F(MainTimersTest, LanSearchAndCloudLinkStepsOfTheChain)
{
    platform::TestClock clock(0);
    platform::SetClock(&clock);
    {
        // Local login, empty list: the search's countdown at 1.5 s; a cancel
        // arms no automatic play.
        CIPCClientDlg& w = Open();
        clock.Advance(1499);
        EXPECT_TRUE(prompts_.calls.empty());
        clock.Advance(1);
        EXPECT_EQ(prompts_.calls, (std::vector<std::string>{"countdown 10"}));
        EXPECT_FALSE(w.Timers().IsTimerSet(TIMER_LAN_SEARCH));
        EXPECT_FALSE(w.Timers().IsTimerSet(TIMER_AUTO_PLAY));
    }
    {
        // Cloud login: the alarm-server link at 5 s.
        g_nLoginType = 1;
        std::snprintf(g_LoginSession.CloudHost, sizeof g_LoginSession.CloudHost, "127.0.0.1");
        CIPCClientDlg& w = Open();
        clock.Advance(4999);
        EXPECT_EQ(w.m_pUdpLogin, nullptr);
        clock.Advance(1);
        EXPECT_NE(w.m_pUdpLogin, nullptr);
        EXPECT_FALSE(w.Timers().IsTimerSet(TIMER_ALARM_SVR_LOGIN));
    }
}

CHS_DevAlarmNotify Notice(std::int64_t devid, std::uint32_t type, const char* text = "")
{
    CHS_DevAlarmNotify n{};
    n.devid = devid;
    n.AlarmType = type;
    std::strncpy(n.AlarmText, text, sizeof(n.AlarmText) - 1);
    return n;
}

// The link's notices reach what the window has: the trees, the message box
// and the channels' stream objects.
TEST_F(MainTimersTest, AlarmLinkNoticesReachTheTreesTheBoxAndTheStreamObjects)
{
    fakes::FakeStreamPull* pull = nullptr;
    StreamPullHook::Install([&] {
        auto p = std::make_unique<fakes::FakeStreamPull>();
        pull = p.get();
        return std::unique_ptr<IStreamPull>(std::move(p));
    });
    platform::TestClock clock(0);
    platform::SetClock(&clock);
    g_nLoginType = 1;
    std::snprintf(g_LoginSession.CloudHost, sizeof g_LoginSession.CloudHost, "127.0.0.1");
    DEV_INFO cam = Device("cam");
    std::snprintf(cam.DevId, sizeof cam.DevId, "77");
    std::snprintf(cam.IPAddr, sizeof cam.IPAddr, "1.1.1.1");
    cam.DevType = DEV_TYPE_IPC;
    std::snprintf(cam.GroupName, sizeof cam.GroupName, "g");
    g_lstDevGroupInfo.push_back(DEV_GROUP_INFO{});
    std::snprintf(g_lstDevGroupInfo.back().GroupName, sizeof g_lstDevGroupInfo.back().GroupName, "g");
    g_lstDevInfo.push_back(cam);
    CIPCClientDlg& w = Open();
    clock.Advance(5000);
    ASSERT_NE(w.m_pUdpLogin, nullptr);
    ASSERT_TRUE(pull);
    ASSERT_NE(g_lstDevInfo.front().MainStream, nullptr);
    EXPECT_EQ(pull->SinkCount(), 2u);

    // On line: the trees show it.
    w.m_pUdpLogin->ApplyNotice(Notice(77, kNoticeDevOnline));
    EXPECT_EQ(g_lstDevInfo.front().Online, 1);
    EXPECT_NE(DumpTree(w.m_pDeviceListDlg->Tree()).find("cam [" + std::to_string(kImgOnline) + "]"),
              std::string::npos)
        << DumpTree(w.m_pDeviceListDlg->Tree());

    // A new address: the old record's stream objects go, the new one has its own.
    w.m_pUdpLogin->ApplyNotice(
        Notice(77, kNoticeDevAddrChanged, "ip:2.2.2.2\r\nptz:81\r\nx:1\r\nvideo:555\r\ny:2"));
    ASSERT_EQ(g_lstDevInfo.size(), 1u);
    EXPECT_STREQ(g_lstDevInfo.front().IPAddr, "2.2.2.2");
    EXPECT_NE(g_lstDevInfo.front().MainStream, nullptr);
    EXPECT_NE(g_lstDevInfo.front().SubStream, nullptr);
    EXPECT_EQ(pull->SinkCount(), 2u);

    // A refused login is told in the window's box.
    w.m_pUdpLogin->OnAlarmSvrStatus(7);
    EXPECT_TRUE(w.m_pResMsgDlg->isVisible());
    EXPECT_EQ(w.m_pResMsgDlg->Text(), LoadStr(1433));
    StreamPullHook::Install(nullptr);
    g_lstDevGroupInfo.clear();
}

TEST_F(MainTimersTest, AlarmBlinkTenStepsAndRestart)
{
    g_lstDevInfo.push_back(Device("a"));
    g_lstDevInfo.push_back(Device("quiet"));
    DEV_INFO& d = g_lstDevInfo.front();
    d.Alarming = 1;
    VSS_INFO vss{};
    vss.pDevList = new std::list<VSS_KEPT_ITEM>(1);
    VSS_KEPT_ITEM& item = vss.pDevList->front();
    std::strcpy(item.Item.szName, "remote");
    std::strcpy(item.Item.szNodeMac, "AA:BB");
    item.AlarmBlink = 1;
    g_lstVssInfo.push_back(vss);

    std::vector<std::string> shown;
    AlarmBlinkSinks sinks;
    sinks.devList = [&](const DEV_INFO& d, int s) { shown.push_back(std::string(d.DevName) + "=" + std::to_string(s)); };
    sinks.vssList = [&](const VSS_DEV_ITEM& it, int s) {
        shown.push_back(std::string(it.szName) + "@" + it.szNodeMac + "=" + std::to_string(s));
    };

    for (int i = 0; i < 5; ++i)
        AlarmBlinkStep(sinks);
    EXPECT_EQ(shown, (std::vector<std::string>{"a=1", "remote@AA:BB=1", "a=0", "remote@AA:BB=0", "a=1",
                                               "remote@AA:BB=1", "a=0", "remote@AA:BB=0", "a=1",
                                               "remote@AA:BB=1"}));
    // A second alarm during the blinking starts ten new steps.
    d.AlarmBlinkCount = 0;
    shown.clear();
    int devSteps = 0;
    for (int i = 0; i < 11; ++i) {
        AlarmBlinkStep(sinks);
        devSteps += d.Alarming ? 1 : 0;
    }
    EXPECT_EQ(devSteps, 10);
    EXPECT_EQ(d.Alarming, 0);
    EXPECT_EQ(d.AlarmBlinkCount, 0);
    EXPECT_EQ(shown[shown.size() - 1].substr(0, 2), "a=");
    EXPECT_EQ(shown.back(), "a=0");
    // The platform item ended after its own ten steps.
    EXPECT_EQ(item.AlarmBlink, 0);
    for (const std::string& s : shown)
        EXPECT_EQ(s.find("quiet"), std::string::npos);

    delete g_lstVssInfo.front().pDevList;
    g_lstVssInfo.clear();
}

TEST_F(MainTimersTest, AlarmButtonBlinksRedAndBlack)
{
    platform::TestClock clock(0);
    platform::SetClock(&clock);
    g_lstDevInfo.push_back(Device("cam"));
    CIPCClientDlg& w = Open();
    w.Timers().SetTimer(TIMER_ALARM_BUTTON, 1000);
    std::vector<unsigned> colors;
    for (int i = 0; i < 4; ++i) {
        clock.Advance(1000);
        colors.push_back(w.m_btnAlarm->CaptionColor());
    }
    EXPECT_EQ(colors, (std::vector<unsigned>{255, 0, 255, 0}));
}

TEST_F(MainTimersTest, MarqueeArithmeticOnA1280PixelScreen)
{
    int x = 0;
    EXPECT_EQ(MarqueeStep(x, 1280), 5);
    EXPECT_EQ(x, 5);
    x = 1170;
    EXPECT_EQ(MarqueeStep(x, 1280), 1175);
    EXPECT_EQ(x, 1175);   // not past 1175 yet
    EXPECT_EQ(MarqueeStep(x, 1280), 1180);
    EXPECT_EQ(x, 0);      // starts again from the left
    // Full cycle: 236 ticks of 200 ms.
    int ticks = 0;
    do {
        MarqueeStep(x, 1280);
        ++ticks;
    } while (x != 0);
    EXPECT_EQ(ticks, 236);

    // On the window: every 200 ms the text's right edge moves 5 pixels; a
    // page switch skips one drawing so that the band is captured again.
    platform::TestClock clock(0);
    platform::SetClock(&clock);
    g_lstDevInfo.push_back(Device("cam"));
    g_strDispInfo = "notice";
    CIPCClientDlg& w = Open();
    // Opening the first page marked a page switch: the first tick only
    // captures the band again.
    EXPECT_EQ(w.m_bMarqueeReset, 1);
    clock.Advance(200);
    EXPECT_EQ(w.m_bMarqueeDraw, 0);
    EXPECT_EQ(w.m_bMarqueeReset, 0);
    clock.Advance(200);
    EXPECT_EQ(w.m_bMarqueeDraw, 1);
    EXPECT_EQ(w.m_rcMarquee.right() + 1, 10);
    EXPECT_EQ(w.m_rcMarquee.top(), 10);
    clock.Advance(200);
    EXPECT_EQ(w.m_rcMarquee.right() + 1, 15);
    w.MarkPageSwitched();
    clock.Advance(200);
    EXPECT_EQ(w.m_bMarqueeDraw, 0);
    clock.Advance(200);
    EXPECT_EQ(w.m_bMarqueeDraw, 1);
    EXPECT_EQ(w.m_rcMarquee.right() + 1, 25);
}

TEST_F(MainTimersTest, P2PEntriesAgeAcrossTheTickWrapAndAreSent)
{
    const std::uint64_t start = 0xFFFFFFFFull - 3000;   // the tick count wraps 3 s in
    platform::TestClock clock(start);
    platform::SetClock(&clock);
    g_lstDevInfo.push_back(Device("cam"));
    CIPCClientDlg& w = Open();
    (void)w;
    _RCV_STATUS e;
    std::strcpy(e.devid, "p2p-1");
    e.pStream = [] { return std::optional<int>(1); };
    e.p2ptype = 3;
    e.dwStartTick = GetTickCount();
    g_lstRcvStatus.push_back(e);

    clock.Advance(7999);   // ticks at 1 s .. 7 s: not yet
    EXPECT_EQ(g_lstRcvStatus.size(), 1u);
    clock.Advance(1);      // 8 s, after the wrap
    EXPECT_TRUE(g_lstRcvStatus.empty());
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    for (;;) {
        {
            std::lock_guard<std::mutex> lock(sentMutex_);
            if (!sent_.empty() || std::chrono::steady_clock::now() > deadline)
                break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    std::lock_guard<std::mutex> lock(sentMutex_);
    EXPECT_EQ(sent_, (std::vector<std::string>{"p2p-1/1/3"}));
}

}  // namespace

namespace {

TEST_F(MainTimersTest, StatusMessagesReachTheRecords)
{
    g_lstDevInfo.push_back(Device("cam"));
    g_lstDevInfo.back().Online = 1;
    g_lstDevInfo.back().AuxPtzId = 5;
    CIPCClientDlg& w = Open();
    platform::Payload stream = platform::Payload::Make(StreamStatusMsg{"cam", 6});
    w.WindowProc(WM_STREAM_STATUS, 0, stream);
    EXPECT_EQ(g_lstDevInfo.front().Online, 0);
    platform::Payload login = platform::Payload::Make<LPARAM>(4);
    w.WindowProc(WM_DEV_STATUS_RESPONSE, 5, login);
    EXPECT_EQ(g_lstDevInfo.front().Online, 1);
}

// The running client's road from a device to the window: the tree set-up
// registers a simulated camera on the real device control, the device's
// login and alarm come back through the event sink as window messages.
TEST_F(MainTimersTest, DeviceControlEventsReachTheWindow)
{
    DevSimSettings s;
    s.type = "camera";
    s.bind = "127.0.0.1";
    s.ptzPort = 0;
    s.password = "sink-test";
    s.lifetimeSeconds = 60;
    std::string error;
    ASSERT_TRUE(FinishDevSimSettings(s, error)) << error;
    auto dev = std::make_shared<SimDevice>(s, std::vector<std::shared_ptr<SimCamera>>{});
    SimControlServer server({dev});
    ASSERT_TRUE(server.Start(error)) << error;

    DEV_INFO cam = Device("sim cam");
    cam.DevType = DEV_TYPE_IPC;
    std::snprintf(cam.IPAddr, sizeof cam.IPAddr, "127.0.0.1");
    std::snprintf(cam.LoginName, sizeof cam.LoginName, "admin");
    std::snprintf(cam.LoginPsw, sizeof cam.LoginPsw, "sink-test");
    cam.PtzPort = server.Port(0);
    g_lstDevInfo.push_back(cam);
    Open();
    GetDevTree()->Init();
    ASSERT_GT(g_lstDevInfo.front().AuxPtzId, 0);
    EXPECT_TRUE(testsupport::WaitFor([] { return g_lstDevInfo.front().Online == 1; }, 8000))
        << "the login reached the window";
    server.Stop();
    EXPECT_TRUE(testsupport::WaitFor([] { return g_lstDevInfo.front().Online == 0; }, 8000))
        << "the loss reached the window";
}

// Three screens: the primary one and two extended monitors to its right.
class ThreeScreens : public ScreenProvider {
public:
    std::vector<ScreenGeometry> Screens() const override
    {
        return {ScreenGeometry{"primary", {0, 0, 1280, 1024}, {0, 0, 1280, 984}, true},
                ScreenGeometry{"right", {1280, 0, 2560, 1024}, {1280, 0, 2560, 984}, false},
                ScreenGeometry{"far right", {2560, 0, 3840, 1024}, {2560, 0, 3840, 984}, false}};
    }
};

// At start the record step gives every grid back the panes it showed at the
// last exit: the main grid and, while the monitors take part, each extended
// monitor's grid, each with its own layout.
TEST_F(MainTimersTest, TheRecordStepRestoresEveryGridsPanesFromTheLastExit)
{
    struct Kept {
        const char* device;
        int monitor, pane, layout;
    };
    const Kept kept[] = {{"hall", 0, 2, 4}, {"gate", 1, 5, 9}, {"yard", 2, 11, 16}};
    struct Want {
        int monitor, pane;
        const char* device;  // nullptr: the grid shows nothing there
        int layout;
    };
    struct Case {
        int monitorMode;
        std::vector<Want> want;
    };
    const Case cases[] = {
        {1, {{0, 2, "hall", 4}, {1, 5, "gate", 9}, {2, 11, "yard", 16}}},
        // Monitors switched off: their grids stay empty, the main grid comes back.
        {0, {{0, 2, "hall", 4}, {1, 5, nullptr, 0}, {2, 11, nullptr, 0}}},
    };
    ThreeScreens screens;
    SetScreenProvider(&screens);
    fakes::FakeRenderFactory renders;
    StreamPullHook::Install([] { return std::unique_ptr<IStreamPull>(std::make_unique<fakes::FakeStreamPull>()); });
    DeviceControlHook::Install([] { return std::unique_ptr<IDeviceControl>(std::make_unique<fakes::FakeDeviceControl>()); });
    std::snprintf(g_LoginSession.UserName, sizeof g_LoginSession.UserName, "admin");
    std::list<RECOVER_INFO> entries;
    for (const Kept& k : kept) {
        DEV_INFO d = Device(k.device);
        d.DevType = DEV_TYPE_IPC;
        d.Online = 1;
        g_lstDevInfo.push_back(d);
        RECOVER_INFO r{};
        std::snprintf(r.DevId, sizeof r.DevId, "%s", k.device);
        std::snprintf(r.DevName, sizeof r.DevName, "%s", k.device);
        r.MonitorNum = k.monitor;
        r.WndNo = k.pane;
        r.DispMode = k.layout;
        entries.push_back(r);
    }

    for (const Case& c : cases) {
        SCOPED_TRACE("monitor mode " + std::to_string(c.monitorMode));
        g_nMonitorMode = c.monitorMode;
        g_lstRecoverInfo = entries;
        SaveRecoverInfo();   // what the last exit left in Recover.xml
        g_lstRecoverInfo.clear();
        platform::TestClock clock(0);
        platform::SetClock(&clock);
        CIPCClientDlg& w = Open();
        ASSERT_EQ(w.m_lstScreen.size(), 2u);
        auto grid = [&](int monitor) {
            return monitor == 0 ? w.m_pVideoManagerDlg
                                : std::next(w.m_lstScreen.begin(), monitor - 1)->pVideoManager;
        };
        clock.Advance(2499);
        for (const Want& want : c.want)
            EXPECT_EQ(grid(want.monitor)->Pane(want.pane)->m_bWatching, 0) << "not before the record step";
        clock.Advance(1);
        for (const Want& want : c.want) {
            CVideoWnd* pane = grid(want.monitor)->Pane(want.pane);
            if (!want.device) {
                EXPECT_EQ(pane->m_bWatching, 0) << "monitor " << want.monitor;
                continue;
            }
            EXPECT_EQ(pane->m_bWatching, 1) << "monitor " << want.monitor;
            EXPECT_STREQ(pane->m_DevInfo.DevName, want.device) << "monitor " << want.monitor;
            EXPECT_EQ(grid(want.monitor)->m_nDispMode, want.layout) << "monitor " << want.monitor;
        }
        dlg_.reset();
        for (DEV_INFO& d : g_lstDevInfo)
            ReleaseChannelObjects(d);
        ReleaseDeviceControl();
        platform::SetClock(nullptr);
    }
    DeviceControlHook::Install(nullptr);
    StreamPullHook::Install(nullptr);
}

// What the operator had open on every screen comes back after an exit and a
// new start: the main grid and each monitor's grid, each with its layout.
TEST_F(MainTimersTest, ThePanesOfEveryScreenComeBackAfterAnExitAndAStart)
{
    struct Open_ {
        int monitor, layout, pane;
        const char* device;
    };
    const Open_ opened[] = {{0, 9, 7, "hall"}, {1, 4, 3, "gate"}, {2, 16, 12, "yard"}, {2, 16, 0, "door"}};
    ThreeScreens screens;
    SetScreenProvider(&screens);
    g_nMonitorMode = 1;
    fakes::FakeRenderFactory renders;
    StreamPullHook::Install([] { return std::unique_ptr<IStreamPull>(std::make_unique<fakes::FakeStreamPull>()); });
    DeviceControlHook::Install([] { return std::unique_ptr<IDeviceControl>(std::make_unique<fakes::FakeDeviceControl>()); });
    std::snprintf(g_LoginSession.UserName, sizeof g_LoginSession.UserName, "admin");
    for (const char* name : {"hall", "gate", "yard", "door"}) {
        DEV_INFO d = Device(name);
        d.DevType = DEV_TYPE_IPC;
        d.Online = 1;
        g_lstDevInfo.push_back(d);
    }
    auto record = [](const char* name) {
        for (DEV_INFO& d : g_lstDevInfo)
            if (std::strcmp(d.DevName, name) == 0)
                return &d;
        return static_cast<DEV_INFO*>(nullptr);
    };
    for (int run = 0; run < 2; ++run) {
        SCOPED_TRACE(run == 0 ? "first start" : "after the exit");
        platform::TestClock clock(0);
        platform::SetClock(&clock);
        CIPCClientDlg& w = Open();
        auto grid = [&](int monitor) {
            return monitor == 0 ? w.m_pVideoManagerDlg
                                : std::next(w.m_lstScreen.begin(), monitor - 1)->pVideoManager;
        };
        clock.Advance(2500);   // the start-up chain up to the record step
        for (const Open_& o : opened) {
            CVideoManagerDlg* g = grid(o.monitor);
            if (run == 0) {
                g->SetDispMode(o.layout, false);
                ASSERT_EQ(g->AddWatch(o.pane, record(o.device), 1, 0, 0, 0, 1), 0);
                continue;
            }
            EXPECT_EQ(g->m_nDispMode, o.layout) << "monitor " << o.monitor;
            EXPECT_EQ(g->Pane(o.pane)->m_bWatching, 1) << "monitor " << o.monitor << " pane " << o.pane;
            EXPECT_STREQ(g->Pane(o.pane)->m_DevInfo.DevName, o.device) << "monitor " << o.monitor;
        }
        if (run == 1) {
            EXPECT_EQ(grid(0)->Pane(0)->m_bWatching + grid(1)->Pane(0)->m_bWatching, 0) << "nothing else opens";
        }
        // The exit, as the close button does it.
        w.OnBnClickedClose();
        clock.Advance(500);
        EXPECT_EQ(w.m_bClosing, 1);
        dlg_.reset();
        for (DEV_INFO& d : g_lstDevInfo)
            ReleaseChannelObjects(d);
        ReleaseDeviceControl();
        platform::SetClock(nullptr);
        std::lock_guard<CCriticalSection> lock(g_csConfig);
        g_lstRecoverInfo.clear();   // a new process reads them from the file
    }
    DeviceControlHook::Install(nullptr);
    StreamPullHook::Install(nullptr);
}

}  // namespace
