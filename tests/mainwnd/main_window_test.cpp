// The main window: its geometry, the first page by rights, extended screens,
// the key rules, the messages and their payloads, the close sequence, page
// switching, menus, and a screenshot for review.
#include "mainwnd/IPCClientDlg.h"
#include "mainwnd/MainLiveHost.h"
#include "node/NodeServices.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QRegularExpression>
#include <QScreen>
#include <QSpinBox>
#include <QTabWidget>
#include <QTextBrowser>
#include <QTimer>
#include <QTreeWidget>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <thread>

#include "admin/AdminRight.h"
#include "admin/CfgManagerDlg.h"
#include "admin/SysSettingDlg.h"
#include "alarm/AlarmListDlg.h"
#include "alarm/AlmActDlg.h"
#include "alarm/SearchAlarmDlg.h"
#include "MainWindowTestEnv.h"
#include "live/VideoWnd.h"
#include "ui/ReportCtrl.h"
#include "app/AppGlobals.h"
#include "app/ConfigTestEnv.h"
#include "app/PageGlobals.h"
#include "app/RegSettings.h"
#include "emap/MapManagerDlg.h"
#include "fakes/FakeStreamPull.h"
#include "live/ConfigPatrol.h"
#include "live/RtspEvents.h"
#include "live/SetSwitchStreamDlg.h"
#include "live/VideoManagerDlg.h"
#include "live/VideoWnd.h"
#include "live/VideoToolbarDlg.h"
#include "devtree/ControlObjects.h"
#include "devtree/DeviceListDlg.h"
#include "mainwnd/LocalMac.h"
#include "mainwnd/MainWndDevicePage.h"
#include "mainwnd/MainWndIds.h"
#include "mainwnd/MainWndToolbarHost.h"
#include "mainwnd/LogToolDlg.h"
#include "mainwnd/ManualWindow.h"
#include "mainwnd/PageDlg.h"
#include "mainwnd/ScreenProvider.h"
#include "platform/Clock.h"
#include "platform/StringTable.h"
#include "platform/WinMessages.h"
#include "playback/SearchRecDlg.h"
#include "record/RecFileManager.h"
#include "record/RecSchemeManager.h"
#include "tvwall/TVWallManager.h"
#include "tvwall/TVWallDlg.h"
#include "fakes/FakeDeviceControl.h"
#include "fakes/FakeVx.h"
#include "live/AuxPTZEvents.h"
#include "ptz/PTZDlg.h"
#include "ui/GdipButton.h"
#include "ui/ResMsgDlg.h"
#include "ui/XImageButton.h"

namespace {

class FakeScreens : public ScreenProvider {
public:
    std::vector<ScreenGeometry> screens;
    std::vector<ScreenGeometry> Screens() const override { return screens; }
};

ScreenGeometry Screen(const char* name, int x, int y, int w, int h, bool primary)
{
    ScreenGeometry g;
    g.name = name;
    g.monitor = {x, y, x + w, y + h};
    g.work = {x, y, x + w, y + h - 40};
    g.primary = primary;
    return g;
}

DEV_INFO Device(const char* name, const char* devId, int auxPtzId)
{
    DEV_INFO d{};
    std::snprintf(d.DevName, sizeof d.DevName, "%s", name);
    std::snprintf(d.DevId, sizeof d.DevId, "%s", devId);
    d.AuxPtzId = auxPtzId;
    return d;
}

// A motion or input alarm of a valid date (the list drops impossible dates).
DEV_ALARM_INFO DatedAlarm(int type, int year, int month, int day, int hour)
{
    DEV_ALARM_INFO a{};
    a.nYear = year;
    a.nMonth = month;
    a.nDay = day;
    a.nHour = hour;
    a.nType = type;
    return a;
}

bool Shown(QWidget* w)
{
    return w && !w->isHidden();
}

class MainWindowTest : public ConfigTest {
protected:
    void SetUp() override
    {
        ConfigTest::SetUp();
        UseMainWindowTestGlobals();
        g_bShowChannels = 1;
        screens_.screens = {Screen("primary", 0, 0, 1280, 1024, true)};
        SetScreenProvider(&screens_);
    }
    void TearDown() override
    {
        dlg_.reset();
        SetScreenProvider(nullptr);
        platform::SetClock(nullptr);
        ConfigTest::TearDown();
    }

    CIPCClientDlg& Open()
    {
        dlg_ = std::make_unique<CIPCClientDlg>();
        dlg_->m_fnVerifyPassword = [this] { return verifyAnswer_; };
        dlg_->m_fnOpenFile = [this](const QString& path) {
            opened_ << path;
            return true;
        };
        dlg_->OnInitDialog();
        dlg_->show();
        return *dlg_;
    }

    FakeScreens screens_;
    std::unique_ptr<CIPCClientDlg> dlg_;
    int verifyAnswer_ = IDOK;
    QStringList opened_;
};

TEST_F(MainWindowTest, GeometryOfA1280x1024Screen)
{
    CIPCClientDlg& w = Open();
    EXPECT_EQ(CIPCClientDlg::BandHeight(), 69);
    EXPECT_EQ(CIPCClientDlg::PageRect(), (RECT{235, 108, 1272, 1014}));
    EXPECT_EQ(w.geometry(), QRect(0, 0, 1280, 1024));
    const struct {
        QWidget* widget;
        QRect rect;
    } table[] = {
        {w.m_btnClose, {1248, 2, 26, 17}},
        {w.m_btnMinimize, {1222, 2, 26, 17}},
        {w.m_btnSetting, {1196, 2, 26, 17}},
        {w.m_pPageDlg, {0, 34, 1280, 34}},
        {w.m_pVideoToolbarDlg, {10, 68, 1262, 40}},
        {w.m_pLogToolDlg, {10, 68, 1280, 40}},
        {w.m_pDeviceListDlg, {10, 108, 219, 860}},
        {w.m_btnPtz, {10, 968, 219, 23}},
        {w.m_btnAlarm, {10, 991, 219, 23}},
        {w.m_pAlarmListDlg, {10, 714, 219, 277}},
        {w.m_pVideoManagerDlg, {235, 108, 1037, 906}},
        {w.m_pCfgManagerDlg, {10, 68, 1262, 946}},
        {w.m_pSearchAlarmDlg, {235, 108, 1037, 906}},
        {w.m_pSearchRecDlg, {235, 108, 1037, 906}},
        {w.m_pTVWallManager, {235, 108, 1037, 906}},
        {w.m_pMapManagerDlg, {235, 108, 1037, 906}},
    };
    for (const auto& row : table)
        EXPECT_EQ(row.widget->geometry(), row.rect) << row.widget->objectName().toStdString();

    // What the live page shows at start; everything else waits hidden.
    for (QWidget* shown : {static_cast<QWidget*>(w.m_pPageDlg), static_cast<QWidget*>(w.m_pVideoToolbarDlg),
                           static_cast<QWidget*>(w.m_pDeviceListDlg), static_cast<QWidget*>(w.m_pVideoManagerDlg)})
        EXPECT_TRUE(Shown(shown)) << shown->objectName().toStdString();
    for (QWidget* hidden : {static_cast<QWidget*>(w.m_pLogToolDlg), static_cast<QWidget*>(w.m_pAlarmListDlg),
                            static_cast<QWidget*>(w.m_pPTZDlg), static_cast<QWidget*>(w.m_pCfgManagerDlg),
                            static_cast<QWidget*>(w.m_pSearchRecDlg), static_cast<QWidget*>(w.m_pSysSettingDlg),
                            static_cast<QWidget*>(w.m_pAlmActDlg), static_cast<QWidget*>(w.m_pDrawTVwallDlg)})
        EXPECT_FALSE(Shown(hidden)) << hidden->objectName().toStdString();
    EXPECT_EQ(g_pMainDlg, &w);
    EXPECT_EQ(w.m_pPTZKeyboardCtrl, nullptr);
}

TEST_F(MainWindowTest, StartUpTimersByLoginAndDeviceList)
{
    const struct {
        int loginType;
        bool devices;
        bool lanSearch;
        bool alarmServer;
    } cases[] = {{0, false, true, false}, {0, true, false, false}, {1, false, false, true}, {1, true, false, true}};
    for (const auto& c : cases) {
        g_nLoginType = c.loginType;
        dlg_.reset();  // the window goes before the records it may have equipped
        g_lstDevInfo.clear();
        if (c.devices)
            g_lstDevInfo.push_back(Device("cam", "1", 1));
        CIPCClientDlg& w = Open();
        SCOPED_TRACE(c.loginType * 10 + c.devices);
        EXPECT_EQ(w.Timers().IsTimerSet(TIMER_LAN_SEARCH), c.lanSearch);
        EXPECT_EQ(w.Timers().IsTimerSet(TIMER_ALARM_SVR_LOGIN), c.alarmServer);
        EXPECT_FALSE(w.Timers().IsTimerSet(TIMER_MARQUEE));   // empty DispInfo
        for (UINT_PTR id : {TIMER_INIT_TREE, TIMER_VSS_LOGIN, TIMER_REMOTE_DEV, TIMER_START_WATCH, TIMER_ARP_FLUSH,
                            TIMER_P2P_REPORT})
            EXPECT_TRUE(w.Timers().IsTimerSet(id)) << id;
    }
    g_strDispInfo = "notice";
    EXPECT_TRUE(Open().Timers().IsTimerSet(TIMER_MARQUEE));
}

// A window that goes without the close sequence (closed early, or a test's
// window) releases what its start timer made: every channel's stream objects
// and the drivers. They stayed behind with the device records before.
TEST_F(MainWindowTest, TheControlObjectsOfTheStartTimerGoWithTheWindow)
{
    g_lstDevInfo = {Device("porch", "porch", 7), Device("yard", "yard", 8)};
    CIPCClientDlg& w = Open();
    w.OnTimer(TIMER_INIT_TREE);
    for (const DEV_INFO& d : g_lstDevInfo) {
        EXPECT_NE(d.MainStream, nullptr);
        EXPECT_NE(d.SubStream, nullptr);
    }
    dlg_.reset();
    for (const DEV_INFO& d : g_lstDevInfo) {
        EXPECT_EQ(d.MainStream, nullptr) << d.DevName;
        EXPECT_EQ(d.SubStream, nullptr) << d.DevName;
    }
    EXPECT_EQ(g_pRtspPullCtrl, nullptr);
    EXPECT_EQ(g_pAuxPTZ, nullptr);

    // A window whose start timer never ran leaves the device records alone.
    Open();
    dlg_.reset();
    EXPECT_EQ(g_pRtspPullCtrl, nullptr);
}

TEST_F(MainWindowTest, FirstPageByRights)
{
    // Bits: SurPTZ, Record, Alarm, UserManager.
    for (int bits = 0; bits < 16; ++bits) {
        g_nCurPage = 0;
        g_nCfgPage = -1;
        g_LoginSession.Right = USER_RIGHT{};
        g_LoginSession.Right.SurPTZ = bits & 1;
        g_LoginSession.Right.Record = (bits >> 1) & 1;
        g_LoginSession.Right.Alarm = (bits >> 2) & 1;
        g_LoginSession.Right.UserManager = (bits >> 3) & 1;
        const int expected = (bits & 1) ? 0 : (bits & 2) ? 1 : (bits & 4) ? 2 : (bits & 8) ? 3 : -1;
        CIPCClientDlg& w = Open();
        SCOPED_TRACE(bits);
        EXPECT_EQ(g_nCurPage, expected < 0 ? 0 : expected);
        EXPECT_EQ(w.m_pPageDlg->m_nSelPage, expected < 0 ? 1 : expected + 1);
        EXPECT_EQ(Shown(w.m_pSearchRecDlg), expected == 1);
        EXPECT_EQ(Shown(w.m_pSearchAlarmDlg), expected == 2);
        EXPECT_EQ(Shown(w.m_pCfgManagerDlg), expected == 3);
        EXPECT_EQ(Shown(w.m_pVideoManagerDlg), expected <= 0);
        if (expected == 3) {
            EXPECT_EQ(g_nCfgPage, 0);
        }
    }
}

TEST_F(MainWindowTest, TwoInjectedExtraScreensGiveGridsOneAndTwo)
{
    screens_.screens = {Screen("left", -1920, 0, 1920, 1080, false), Screen("primary", 0, 0, 1280, 1024, true),
                        Screen("right", 1280, 0, 1600, 1200, false)};
    for (int mode : {1, 0}) {
        g_nMonitorMode = mode;
        CIPCClientDlg& w = Open();
        ASSERT_EQ(w.m_lstScreen.size(), 2u);
        const SCREEN_INFO& a = w.m_lstScreen.front();
        const SCREEN_INFO& b = w.m_lstScreen.back();
        EXPECT_EQ(a.rcMonitor, (RECT{-1920, 0, 0, 1080}));
        EXPECT_EQ(b.rcMonitor, (RECT{1280, 0, 2880, 1200}));
        EXPECT_EQ(a.rcWork.bottom, 1040);
        ASSERT_TRUE(a.pVideoManager && b.pVideoManager);
        EXPECT_EQ(a.pVideoManager->ScreenNum(), 1);
        EXPECT_EQ(b.pVideoManager->ScreenNum(), 2);
        EXPECT_EQ(a.pVideoManager->geometry(), QRect(-1920, 0, 1920, 1080));
        EXPECT_EQ(a.pVideoManager->isVisible(), mode != 0);
        EXPECT_EQ(b.pVideoManager->isVisible(), mode != 0);
        EXPECT_EQ(a.nPage, 0);
    }
    // No extra screen: only the main grid.
    screens_.screens = {Screen("primary", 0, 0, 1280, 1024, true)};
    EXPECT_TRUE(Open().m_lstScreen.empty());
}

TEST_F(MainWindowTest, NodeMacText)
{
    const unsigned char mac[6] = {0x00, 0x1a, 0x2B, 0xc3, 0x04, 0xff};
    EXPECT_EQ(FormatMacText(mac), "00-1A-2B-C3-04-FF");
    CIPCClientDlg& w = Open();
    const std::string text = w.m_szLocalMac;
    // Empty on a machine without such an interface; else the six-byte form.
    if (!text.empty()) {
        ASSERT_EQ(text.size(), 17u);
        for (size_t i = 2; i < 17; i += 3)
            EXPECT_EQ(text[i], '-');
        EXPECT_EQ(text, ReadLocalMacText());
    }
}

// A child that records the keys that reach it.
class KeyProbe : public QWidget {
public:
    using QWidget::QWidget;
    QList<int> keys;

protected:
    void keyPressEvent(QKeyEvent* e) override { keys << e->key(); }
};

TEST_F(MainWindowTest, KeyRules)
{
    CIPCClientDlg& w = Open();
    auto* probe = new KeyProbe(w.m_pDeviceListDlg);
    auto press = [&](QWidget* target, int key, Qt::KeyboardModifiers mods = Qt::NoModifier) {
        QKeyEvent e(QEvent::KeyPress, key, mods);
        QApplication::sendEvent(target, &e);
    };
    press(probe, Qt::Key_Return);
    press(probe, Qt::Key_Enter);
    press(probe, Qt::Key_Space);
    press(probe, Qt::Key_F4, Qt::AltModifier);
    EXPECT_TRUE(probe->keys.isEmpty());
    EXPECT_EQ(w.m_pVideoManagerDlg->m_nEscKeys, 0);
    press(probe, Qt::Key_Escape);
    EXPECT_EQ(w.m_pVideoManagerDlg->m_nEscKeys, 1);
    EXPECT_TRUE(probe->keys.isEmpty());
    // Esc on the page bar is the bar's own: swallowed before the grid.
    press(w.m_pPageDlg, Qt::Key_Escape);
    EXPECT_EQ(w.m_pVideoManagerDlg->m_nEscKeys, 1);
    press(probe, Qt::Key_A);
    press(probe, Qt::Key_F4);
    EXPECT_EQ(probe->keys, (QList<int>{Qt::Key_A, Qt::Key_F4}));
    EXPECT_TRUE(w.isVisible());

    // The window manager's close asks like the close button; the window stays.
    g_nExitConfirm = 1;
    verifyAnswer_ = IDCANCEL;
    w.close();
    QApplication::processEvents();
    EXPECT_TRUE(w.isVisible());
    EXPECT_EQ(w.m_bExiting, 0);
    EXPECT_FALSE(w.Timers().IsTimerSet(TIMER_EXIT));
    // A WM_CLOSE the window did not send itself does nothing.
    PostMessage(w.Hwnd(), WM_CLOSE);
    QApplication::processEvents();
    EXPECT_NE(w.m_pPageDlg, nullptr);
    EXPECT_TRUE(w.isVisible());
}

// A grid locked from the pane menu takes no keys but Esc in one of its panes,
// which asks for the unlock login: the window's own Esc rule must not take
// it first, or the grid could never be unlocked.
TEST_F(MainWindowTest, EscInAPaneOfALockedGridAsksForTheUnlockLogin)
{
    CIPCClientDlg& w = Open();
    int asked = 0;
    w.m_pLiveHost->m_fnUnlockLogin = [&] {
        ++asked;
        return IDOK;
    };
    CVideoManagerDlg& grid = *w.m_pVideoManagerDlg;
    grid.LockScreen();
    QKeyEvent esc(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QApplication::sendEvent(grid.Pane(0), &esc);
    EXPECT_EQ(asked, 1);
    EXPECT_FALSE(grid.IsLocked());
    EXPECT_EQ(grid.m_nEscKeys, 0);
    // Unlocked, Esc follows the window's rule again.
    QApplication::sendEvent(grid.Pane(0), &esc);
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(grid.m_nEscKeys, 1);
}

// Keys a text field handles are its own: Space and Enter reach a line edit on
// a page, Enter runs the device list's search; what the field leaves
// unhandled still meets the window's rules.
TEST_F(MainWindowTest, TextFieldsGetTheirKeys)
{
    CIPCClientDlg& w = Open();
    auto type = [](QWidget* target, int key, const QString& text = QString()) {
        QKeyEvent e(QEvent::KeyPress, key, Qt::NoModifier, text);
        QApplication::sendEvent(target, &e);
    };
    auto* edit = new QLineEdit(w.m_pCfgManagerDlg);
    int entered = 0;
    QObject::connect(edit, &QLineEdit::returnPressed, [&] { ++entered; });
    type(edit, Qt::Key_A, "a");
    type(edit, Qt::Key_Space, " ");
    type(edit, Qt::Key_B, "b");
    type(edit, Qt::Key_Return);
    EXPECT_EQ(edit->text(), "a b");
    EXPECT_EQ(entered, 1);
    type(edit, Qt::Key_Escape);  // not the field's: the grid's
    EXPECT_EQ(w.m_pVideoManagerDlg->m_nEscKeys, 1);

    auto* spin = new QSpinBox(w.m_pCfgManagerDlg);
    type(spin, Qt::Key_Up);
    type(spin, Qt::Key_Space, " ");
    EXPECT_EQ(spin->value(), 1);

    QLineEdit* search = w.m_pDeviceListDlg->SearchEdit();
    for (QChar c : QString("no such"))
        type(search, c == ' ' ? Qt::Key_Space : Qt::Key_N, c);
    EXPECT_EQ(search->text(), "no such");
    type(search, Qt::Key_Enter);
    auto* box = w.m_pDeviceListDlg->findChild<CResMsgDlg*>();
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->Text(), LoadStr(330));  // searched, found nothing
    EXPECT_TRUE(w.isVisible());
}

TEST_F(MainWindowTest, DeviceAlarmsCarryTaggedPayloads)
{
    g_lstDevInfo = {Device("cam-a", "10", 7), Device("cam-b", "cam-b-id", 8)};
    CIPCClientDlg& w = Open();
    w.m_pRecSchemeManager = new CRecSchemeManager(w.Hwnd());
    const DEV_ALARM_INFO motion = DatedAlarm(14, 2026, 3, 7, 10);
    const DEV_ALARM_INFO input = DatedAlarm(15, 2026, 3, 7, 10);
    PostMessage(w.Hwnd(), WM_DEV_ALARM, 0, platform::Payload::Make(DevAlarmMsg::FromChannel(7, 0, motion)));
    PostMessage(w.Hwnd(), WM_DEV_ALARM, 0, platform::Payload::Make(DevAlarmMsg::FromStream("cam-b-id", 0, input)));
    // An id that names no channel, and a device id that is a number text:
    // neither is read as the other.
    PostMessage(w.Hwnd(), WM_DEV_ALARM, 0, platform::Payload::Make(DevAlarmMsg::FromChannel(10, 0, motion)));
    PostMessage(w.Hwnd(), WM_DEV_ALARM, 0, platform::Payload::Make(DevAlarmMsg::FromStream("7", 0, motion)));
    EXPECT_FALSE(w.Timers().IsTimerSet(TIMER_ALARM_BUTTON));
    QApplication::processEvents();
    CReportCtrl* rows = w.m_pAlarmListDlg->List();
    ASSERT_EQ(rows->GetItemCount(), 2);
    EXPECT_EQ(rows->GetItemText(0, 0), "cam-b");   // newest first
    EXPECT_EQ(rows->GetItemText(1, 0), "cam-a");
    EXPECT_EQ(g_lstDevInfo.front().MotionState, 14);
    EXPECT_EQ(g_lstDevInfo.back().IoState, 15);
    EXPECT_TRUE(w.Timers().IsTimerSet(TIMER_ALARM_BUTTON));

    // The stream status names its device by a copy of the id.
    EXPECT_TRUE(PostMessage(w.Hwnd(), WM_STREAM_STATUS, 0,
                            platform::Payload::Make(StreamStatusMsg{"cam-b-id", 5})));
    QApplication::processEvents();

    // While closing, alarms are dropped.
    w.m_bClosing = 1;
    PostMessage(w.Hwnd(), WM_DEV_ALARM, 0, platform::Payload::Make(DevAlarmMsg::FromChannel(7, 0, motion)));
    QApplication::processEvents();
    EXPECT_EQ(w.m_pAlarmListDlg->List()->GetItemCount(), 2);
    w.m_bClosing = 0;
}

TEST_F(MainWindowTest, PostToAClosedWindowFreesThePayload)
{
    auto tracker = std::make_shared<int>(0);
    std::weak_ptr<int> weak = tracker;
    platform::HWND hwnd = 0;
    {
        CIPCClientDlg& w = Open();
        hwnd = w.Hwnd();
        // Queued before the window goes: freed with the window.
        DevAlarmMsg queued = DevAlarmMsg::FromStream(std::string(200, 'q'), 0, DEV_ALARM_INFO{});
        EXPECT_TRUE(PostMessage(hwnd, WM_DEV_ALARM, 0, platform::Payload::Make(std::move(queued))));
        EXPECT_TRUE(PostMessage(hwnd, WM_NVR_CHANNEL_STATUS, 3, platform::Payload::Make(tracker)));
        tracker.reset();
        dlg_.reset();
    }
    QApplication::processEvents();
    EXPECT_TRUE(weak.expired());
    EXPECT_FALSE(IsWindow(hwnd));
    // Posted after it went: refused, and freed at once.
    auto late = std::make_shared<int>(1);
    std::weak_ptr<int> lateWeak = late;
    DevAlarmMsg gone = DevAlarmMsg::FromStream(std::string(300, 'g'), 0, DEV_ALARM_INFO{});
    EXPECT_FALSE(PostMessage(hwnd, WM_DEV_ALARM, 0, platform::Payload::Make(std::move(gone))));
    EXPECT_FALSE(PostMessage(hwnd, WM_STREAM_STATUS, 0, platform::Payload::Make(std::move(late))));
    EXPECT_TRUE(lateWeak.expired());
}

// A scheduler that ignores its stop flag until the test lets it go.
class StuckScheduler : public CRecSchemeManager {
public:
    StuckScheduler(platform::HWND owner, std::shared_ptr<std::atomic<bool>> release)
        : CRecSchemeManager(owner), release_(std::move(release))
    {
    }
    ~StuckScheduler() override { StopAndJoin(); }
    DWORD Run() override
    {
        while (!release_->load())
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        return 0;
    }

private:
    std::shared_ptr<std::atomic<bool>> release_;
};

class StuckReplay : public CThread {
public:
    explicit StuckReplay(std::shared_ptr<std::atomic<bool>> release) : release_(std::move(release)) {}
    ~StuckReplay() override { StopAndJoin(); }
    DWORD Run() override
    {
        while (!release_->load())
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        return 0;
    }

private:
    std::shared_ptr<std::atomic<bool>> release_;
};

TEST_F(MainWindowTest, CloseSequenceEndsDespiteStuckWorkers)
{
    platform::TestClock clock(0);
    platform::SetClock(&clock);
    g_nExitConfirm = 1;
    g_lstVssInfo.push_back(VSS_INFO{});
    g_lstDevInfo = {Device("porch", "porch", 7)};
    CIPCClientDlg& w = Open();
    w.m_dwStopWaitMs = 200;
    // Ten alarms right before the exit: none may be lost.
    DEV_ALARM_INFO alarm = DatedAlarm(14, 2026, 2, 28, 23);
    for (int i = 0; i < 10; ++i) {
        alarm.nSecond = i;
        PostMessage(w.Hwnd(), WM_DEV_ALARM, 0, platform::Payload::Make(DevAlarmMsg::FromChannel(7, 0, alarm)));
    }
    QApplication::processEvents();
    ASSERT_EQ(w.m_pAlarmListDlg->List()->GetItemCount(), 10);
    auto release = std::make_shared<std::atomic<bool>>(false);
    auto* scheduler = new StuckScheduler(w.Hwnd(), release);
    ASSERT_TRUE(scheduler->Start());
    w.m_pRecSchemeManager = scheduler;
    w.m_pRecFileManager = new CRecFileManager(w.Hwnd());
    ASSERT_TRUE(w.m_pRecFileManager->Start());
    auto replay = std::make_unique<StuckReplay>(release);
    ASSERT_TRUE(replay->Start());
    w.Node().Replays().Add(std::move(replay));
    w.m_pAlarmListDlg->m_bLinkage = 1;
    w.m_pAlmActDlg->show();

    // Cancel at the password prompt: everything goes on.
    verifyAnswer_ = IDCANCEL;
    w.OnBnClickedClose();
    EXPECT_EQ(w.m_bExiting, 0);
    EXPECT_FALSE(w.Timers().IsTimerSet(TIMER_EXIT));
    EXPECT_EQ(w.m_pAlarmListDlg->m_bLinkage, 0);
    EXPECT_TRUE(w.m_pAlmActDlg->isHidden()) << "the close button closes the alarm pop-up first";
    EXPECT_NE(w.m_pRecSchemeManager, nullptr);

    verifyAnswer_ = IDOK;
    w.OnBnClickedClose();
    EXPECT_EQ(w.m_bExiting, 1);
    EXPECT_TRUE(w.Timers().IsTimerSet(TIMER_EXIT));
    EXPECT_EQ(w.m_bClosing, 0);
    const auto start = std::chrono::steady_clock::now();
    clock.Advance(500);
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(w.m_bClosing, 1);
    EXPECT_EQ(w.m_pRecSchemeManager, nullptr);
    EXPECT_EQ(w.m_pRecFileManager, nullptr);
    EXPECT_EQ(w.Node().Replays().Count(), 0);
    EXPECT_EQ(w.m_pPageDlg, nullptr);
    EXPECT_EQ(w.m_pVideoManagerDlg, nullptr);
    EXPECT_EQ(w.result(), IDOK);
    EXPECT_LT(took, std::chrono::seconds(3));
    std::ifstream log(appDir_ / "Alarm/2026-2-28/porch.xml", std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(log)), {});
    int lines = 0;
    for (std::size_t p = text.find("<AlarmLog "); p != std::string::npos; p = text.find("<AlarmLog ", p + 1))
        ++lines;
    EXPECT_EQ(lines, 10);
    release->store(true);
}

TEST_F(MainWindowTest, ModalRunEndsThroughTheCloseButton)
{
    CIPCClientDlg w;
    // OK of a kind-9 box stops the live video; OK of a kind-8 box closes.
    QTimer::singleShot(50, &w, [&w] {
        w.m_pResMsgDlg->ShowMessage("stop", 9);
        w.m_pResMsgDlg->OnClickOk();
        EXPECT_EQ(w.m_pVideoToolbarDlg->m_nStopAllWatch, 1);
        w.m_pResMsgDlg->ShowMessage("exit", 8);
        w.m_pResMsgDlg->OnClickOk();
    });
    EXPECT_EQ(w.DoModal(), IDOK);
    EXPECT_EQ(w.m_bClosing, 1);
    EXPECT_EQ(w.m_pPageDlg, nullptr);
}

TEST_F(MainWindowTest, PageSwitchingAndTheLeftColumn)
{
    CIPCClientDlg& w = Open();
    const int rebuilds = w.m_pDeviceListDlg->m_nRebuilds;
    w.ShowLivePage();   // already current: nothing
    EXPECT_EQ(w.m_pDeviceListDlg->m_nRebuilds, rebuilds);

    w.m_pPageDlg->OnBnClickedAlarmQuery();
    EXPECT_EQ(g_nCurPage, 2);
    EXPECT_EQ(g_bShowChannels, 1);
    EXPECT_TRUE(Shown(w.m_pSearchAlarmDlg));
    EXPECT_FALSE(Shown(w.m_pVideoManagerDlg));
    EXPECT_FALSE(Shown(w.m_pVideoToolbarDlg));
    EXPECT_FALSE(Shown(w.m_btnPtz));
    EXPECT_EQ(w.m_pDeviceListDlg->geometry(), QRect(10, 108, 219, 906));
    // The alarm query tab is selected: pieces 5, 6, 7 tall, their pictures.
    for (int i = 0; i < 13; ++i)
        EXPECT_EQ(w.m_pPageDlg->Piece(i)->height(), (i >= 4 && i <= 6) ? 34 : 31) << i;
    auto image = [&](int piece) {
        return std::filesystem::path(w.m_pPageDlg->Piece(piece)->ImageFile()).filename().string();
    };
    EXPECT_EQ(image(4), "tab7.png");
    EXPECT_EQ(image(5), "tab2.png");
    EXPECT_EQ(image(6), "tab3.png");
    EXPECT_EQ(image(0), "tab8.png");
    EXPECT_EQ(image(12), "tab6.png");

    // Configuration: the first visit opens the devices sub-page (local login).
    w.m_pPageDlg->OnBnClickedConfig();
    EXPECT_EQ(g_nCurPage, 3);
    EXPECT_EQ(g_nCfgPage, 0);
    EXPECT_EQ(g_bShowChannels, 0);
    EXPECT_FALSE(Shown(w.m_pDeviceListDlg));
    EXPECT_TRUE(Shown(w.m_pCfgManagerDlg));
    w.ShowUserManagePage();
    w.m_pPageDlg->OnBnClickedMap();
    EXPECT_EQ(g_nCurPage, 5);
    EXPECT_EQ(image(12), "tab9.png");
    EXPECT_EQ(w.m_pPageDlg->Piece(12)->height(), 34);
    EXPECT_EQ(w.m_pDeviceListDlg->m_nView, CDeviceListDlg::kViewMap);
    EXPECT_TRUE(w.m_pDeviceListDlg->m_bSceneButton);
    EXPECT_GE(w.m_pCfgManagerDlg->m_nRemoteCloses, 1);
    w.m_pPageDlg->OnBnClickedConfig();
    EXPECT_EQ(g_nCfgPage, 1);   // later visits reopen the last sub-page
    EXPECT_FALSE(w.m_pDeviceListDlg->m_bSceneButton);

    // A refused tab: the message, and nothing else changes.
    g_LoginSession.Right.Record = 0;
    w.m_pPageDlg->OnBnClickedRecordQuery();
    EXPECT_EQ(g_nCurPage, 3);
    EXPECT_EQ(w.m_pPageDlg->m_nSelPage, 4);
    EXPECT_EQ(w.m_pResMsgDlg->Text(), LoadStr(285));

    // The alarm list in the left column, closed again by the live page.
    w.m_pPageDlg->OnBnClickedLive();
    w.OnBnClickedAlarmList();
    EXPECT_EQ(w.m_bAlarmListFlag, 1);
    EXPECT_EQ(w.m_pDeviceListDlg->geometry(), QRect(10, 108, 219, 560));
    EXPECT_EQ(w.m_btnPtz->geometry().y(), 668);
    EXPECT_EQ(w.m_btnAlarm->geometry().y(), 691);
    EXPECT_TRUE(Shown(w.m_pAlarmListDlg));
    w.m_pPageDlg->OnBnClickedTVWall();
    EXPECT_EQ(w.m_pVideoToolbarDlg->m_nTvWallMode, 1);
    w.m_pPageDlg->OnBnClickedLive();
    EXPECT_EQ(w.m_bAlarmListFlag, 0);
    EXPECT_FALSE(Shown(w.m_pAlarmListDlg));
    EXPECT_EQ(w.m_pDeviceListDlg->geometry(), QRect(10, 108, 219, 860));
    EXPECT_EQ(w.m_btnPtz->geometry().y(), 968);

    // The PTZ button with an empty selected pane.
    w.OnBnClickedPtz();
    EXPECT_FALSE(Shown(w.m_pPTZDlg));
}

TEST_F(MainWindowTest, CloudLoginOpensTheRecordSettingsFirst)
{
    g_nLoginType = 1;
    CIPCClientDlg& w = Open();
    w.m_pPageDlg->OnBnClickedConfig();
    EXPECT_EQ(g_nCfgPage, 2);
    EXPECT_EQ(w.m_pCfgManagerDlg->m_nSubPage, 2);
}

TEST_F(MainWindowTest, PagesOnExtendedScreens)
{
    screens_.screens = {Screen("primary", 0, 0, 1280, 1024, true), Screen("one", 1280, 0, 1920, 1080, false),
                        Screen("two", 3200, 0, 1600, 900, false)};
    CIPCClientDlg& w = Open();
    CPageDlg& bar = *w.m_pPageDlg;
    SCREEN_INFO& one = w.m_lstScreen.front();
    SCREEN_INFO& two = w.m_lstScreen.back();

    EXPECT_FALSE(bar.CanOpenScreenMenu(IDC_PAGE_LIVE));
    EXPECT_TRUE(bar.CanOpenScreenMenu(IDC_PAGE_RECORD));
    bar.m_hMenuButton = IDC_PAGE_RECORD;
    w.OnMenuCommand(ID_MENU_SCREEN1);
    EXPECT_EQ(w.m_pSearchRecDlg->m_bExtendScreen, 1);
    EXPECT_EQ(w.m_pSearchRecDlg->m_nScreenNo, 1);
    EXPECT_TRUE(w.m_pSearchRecDlg->isWindow());
    EXPECT_EQ(w.m_pSearchRecDlg->geometry(), QRect(1280, 0, 1920, 1080));
    EXPECT_TRUE(w.m_pSearchRecDlg->isVisible());
    EXPECT_FALSE(one.pVideoManager->isVisible());
    EXPECT_EQ(one.nPage, 1);
    EXPECT_EQ(w.m_pSearchRecDlg->m_nTimeBarRedraws, 1);

    // Its menu shows screen 1 checked.
    auto menu = bar.BuildScreenMenu();
    bar.OnInitMenuPopup(menu.get());
    ASSERT_EQ(menu->actions().size(), 3);
    EXPECT_TRUE(menu->actions()[0]->isChecked());
    EXPECT_FALSE(menu->actions()[1]->isChecked());
    EXPECT_EQ(menu->actions()[0]->text(), LoadStr(948));

    // Its tab changes nothing; a device click still reaches it.
    bar.OnBnClickedRecordQuery();
    EXPECT_EQ(g_nCurPage, 0);
    EXPECT_TRUE(w.m_pSearchRecDlg->isVisible());
    const DEV_INFO cam = Device("cam-x", "1", 1);
    w.OnDevItemClicked(&cam);
    EXPECT_STREQ(w.m_pSearchRecDlg->m_oDevInfo.DevName, "cam-x");
    // Page switches in the main window leave it where it is.
    bar.OnBnClickedAlarmQuery();
    EXPECT_TRUE(w.m_pSearchRecDlg->isVisible());
    bar.OnBnClickedLive();

    // To screen 2: screen 1 shows its grid again.
    w.OnMenuCommand(ID_MENU_SCREEN2);
    EXPECT_EQ(w.m_pSearchRecDlg->m_nScreenNo, 2);
    EXPECT_TRUE(one.pVideoManager->isVisible());
    EXPECT_EQ(one.nPage, 0);
    EXPECT_FALSE(two.pVideoManager->isVisible());
    EXPECT_EQ(two.nPage, 1);

    // Another page onto screen 2 sends the first back to the main window.
    bar.m_hMenuButton = IDC_PAGE_TVWALL;
    w.OnMenuCommand(ID_MENU_SCREEN2);
    EXPECT_EQ(two.nPage, 4);
    EXPECT_EQ(w.m_pSearchRecDlg->m_bExtendScreen, 0);
    EXPECT_FALSE(w.m_pSearchRecDlg->isWindow());
    EXPECT_FALSE(Shown(w.m_pSearchRecDlg));
    EXPECT_EQ(w.m_pSearchRecDlg->geometry(), QRect(235, 108, 1037, 906));
    EXPECT_EQ(w.m_pTVWallManager->m_rcWall, (RECT{3200, 0, 4800, 900}));
    EXPECT_FALSE(two.pVideoManager->isVisible());

    // The same item again brings it back and shows the grid.
    w.OnMenuCommand(ID_MENU_SCREEN2);
    EXPECT_EQ(two.nPage, 0);
    EXPECT_TRUE(two.pVideoManager->isVisible());
    EXPECT_EQ(w.m_pTVWallManager->m_bExtendScreen, 0);
    EXPECT_EQ(w.m_pTVWallManager->m_rcWall, CIPCClientDlg::PageRect());

    // Screen 3 does not exist; MonitorMode 0 moves nothing and opens no menu.
    w.OnMenuCommand(ID_MENU_SCREEN3);
    EXPECT_EQ(w.m_pTVWallManager->m_bExtendScreen, 0);
    g_nMonitorMode = 0;
    EXPECT_FALSE(bar.CanOpenScreenMenu(IDC_PAGE_RECORD));
    bar.m_hMenuButton = IDC_PAGE_MAP;
    w.OnMenuCommand(ID_MENU_SCREEN1);
    EXPECT_EQ(w.m_pMapManagerDlg->m_bShowDevList, 0);
}

TEST_F(MainWindowTest, LivePagesOfTheSettingsDialogAndTheExtendedScreensSwitch)
{
    screens_.screens = {Screen("primary", 0, 0, 1280, 1024, true), Screen("one", 1280, 0, 1920, 1080, false),
                        Screen("two", 3200, 0, 1600, 900, false)};
    CIPCClientDlg& w = Open();
    QStringList tabs;
    for (int i = 0; i < w.m_pSysSettingDlg->Tabs()->count(); ++i)
        tabs << w.m_pSysSettingDlg->Tabs()->tabText(i);
    EXPECT_TRUE(tabs.contains(LoadStr(1053))) << tabs.join(",").toStdString();
    EXPECT_TRUE(tabs.contains(LoadStr(1056))) << tabs.join(",").toStdString();
    SCREEN_INFO& one = w.m_lstScreen.front();
    CVideoManagerDlg& two = *w.m_lstScreen.back().pVideoManager;

    // Screen 1 holds the record query page; screen 2's grid shows a camera on a tour.
    w.m_pPageDlg->m_hMenuButton = IDC_PAGE_RECORD;
    w.OnMenuCommand(ID_MENU_SCREEN1);
    ASSERT_EQ(one.nPage, 1);
    fakes::FakeStreamPull pull;
    DEV_INFO cam = Device("cam-x", "id-x", 0);
    std::snprintf(cam.IPAddr, sizeof cam.IPAddr, "10.0.0.5");
    cam.DevType = DEV_TYPE_IPC;
    cam.Online = 1;
    cam.MainStream = new CRtspEvents(nullptr, &pull);
    cam.SubStream = new CRtspEvents(nullptr, &pull);
    g_lstDevInfo.push_back(cam);
    ASSERT_EQ(two.AddWatch(1, &g_lstDevInfo.back(), 0, 0, 0, 0, 1), 0);
    PATROL_INFO tour;
    std::snprintf(tour.DecodeName, sizeof tour.DecodeName, "PlayerEx2-1");
    PATROL_POINT_INFO point{};
    std::snprintf(point.DevName[0], sizeof point.DevName[0], "cam-x");
    std::snprintf(point.StayTime, sizeof point.StayTime, "10");
    tour.lstPoint.push_back(point);
    w.m_pConfigPatrol->m_lstPatrol.push_back(tour);
    // The toolbar's tour button acts on the grid of the last selected pane.
    w.m_pActiveVideoManager = &two;
    w.m_pVideoToolbarDlg->OnButton(CVideoToolbarDlg::kPatrol);
    ASSERT_TRUE(two.IsPatrolRunning(0));
    EXPECT_EQ(w.m_pVideoToolbarDlg->Picture(CVideoToolbarDlg::kPatrol), 238u);
    EXPECT_FALSE(w.m_pVideoManagerDlg->IsPatrolRunning(0));

    // Off: the grids go with their video and tours; the page comes home.
    w.m_pSetSwitchStreamDlg->m_chkMonitor->click();
    EXPECT_EQ(g_nMonitorMode, 0);
    EXPECT_FALSE(Shown(one.pVideoManager));
    EXPECT_FALSE(Shown(&two));
    EXPECT_FALSE(two.Pane(1)->m_bWatching);
    EXPECT_FALSE(two.IsPatrolRunning(0));
    EXPECT_EQ(one.nPage, 0);
    EXPECT_EQ(w.m_pSearchRecDlg->m_bExtendScreen, 0);
    EXPECT_FALSE(w.m_pSearchRecDlg->isWindow());

    // On: the grids are back.
    w.m_pSetSwitchStreamDlg->m_chkMonitor->click();
    EXPECT_EQ(g_nMonitorMode, 1);
    EXPECT_TRUE(Shown(one.pVideoManager));
    EXPECT_TRUE(Shown(&two));

    dlg_.reset();
    delete g_lstDevInfo.back().MainStream;
    delete g_lstDevInfo.back().SubStream;
    g_lstDevInfo.clear();
}

TEST_F(MainWindowTest, SettingsMenuAutostartAndAutomaticLogin)
{
    LOGIN_INFO last{};
    std::snprintf(last.UserName, sizeof last.UserName, "%s", "op");
    std::snprintf(last.Password, sizeof last.Password, "%s", "0123456789ABCDEF0123456789ABCDEF");
    last.LastUsingFlg = 1;
    g_lstLoginInfo = {last};
    const fs::path entry = root_ / "xdg/autostart";
    CIPCClientDlg& w = Open();

    auto menu = w.BuildSettingsMenu();
    g_LoginSession.Right.UserManager = 0;
    w.OnInitMenuPopup(menu.get());
    QStringList texts;
    for (QAction* a : menu->actions())
        if (!a->isSeparator())
            texts << a->text();
    EXPECT_EQ(texts, (QStringList{LoadStr(860), LoadStr(861), LoadStr(1050), LoadStr(863), LoadStr(862)}));
    EXPECT_FALSE(menu->actions()[3]->isEnabled());   // system configuration greyed
    EXPECT_FALSE(menu->actions()[0]->isChecked());

    // Start with the system on: automatic login on too, the password saved.
    w.OnRunAtBoot();
    EXPECT_EQ(g_bAutoRun, 1);
    EXPECT_EQ(g_bAutoLogin, 1);
    EXPECT_EQ(g_lstLoginInfo.front().SaveFlg, 1);
    EXPECT_TRUE(fs::exists(entry) && !fs::is_empty(entry));
    w.OnInitMenuPopup(menu.get());
    EXPECT_TRUE(menu->actions()[0]->isChecked());
    EXPECT_TRUE(menu->actions()[1]->isChecked());
    // Off again: automatic login stays on.
    w.OnRunAtBoot();
    EXPECT_EQ(g_bAutoRun, 0);
    EXPECT_EQ(g_bAutoLogin, 1);
    EXPECT_TRUE(!fs::exists(entry) || fs::is_empty(entry));
    // Automatic login off also turns the autostart off.
    w.OnRunAtBoot();
    EXPECT_FALSE(fs::is_empty(entry));
    w.OnAutoLogin();
    EXPECT_EQ(g_bAutoLogin, 0);
    EXPECT_EQ(g_bAutoRun, 0);
    EXPECT_TRUE(fs::is_empty(entry));

    // Without the role's configuration right the settings stay closed.
    w.OnSystemConfig();
    EXPECT_TRUE(w.m_pSysSettingDlg->isHidden());
    EXPECT_EQ(w.m_pResMsgDlg->Text(), LoadStr(admin::kStrNoConfigRight));
    w.m_pResMsgDlg->OnClickOk();
    g_LoginSession.Right.UserManager = 1;
    w.OnSystemConfig();
    EXPECT_FALSE(w.m_pSysSettingDlg->isHidden());
    EXPECT_EQ(w.m_pSysSettingDlg->windowTitle(), LoadStr(1050));
    // Centred on the main window as far as its screen allows, not at 0,0
    // over its page bar.
    const QRect owner = w.frameGeometry(), dialog = w.m_pSysSettingDlg->frameGeometry();
    const QRect screen = w.screen()->availableGeometry();
    auto centred = [](int ownerCentre, int size, int lo, int hi) {
        return std::max(lo, std::min(ownerCentre - size / 2, hi - size + 1));
    };
    EXPECT_LE(std::abs(dialog.x() - centred(owner.center().x(), dialog.width(), screen.left(), screen.right())), 1);
    EXPECT_LE(std::abs(dialog.y() - centred(owner.center().y(), dialog.height(), screen.top(), screen.bottom())), 1);
    EXPECT_NE(dialog.topLeft(), QPoint(0, 0));
    EXPECT_EQ(w.m_pSysSettingDlg->m_nBroadcastRefills, 1);
    // Without a window manager there is no caption to close it with: Esc,
    // typed anywhere in it (even on a page that keeps Esc to itself), does.
    QTabWidget* tabs = w.m_pSysSettingDlg->Tabs();
    for (int i = 0; i < tabs->count(); ++i) {
        w.OnSystemConfig();
        tabs->setCurrentIndex(i);
        QWidget* typedIn = tabs->currentWidget();
        for (QWidget* field : typedIn->findChildren<QWidget*>())
            if (field->isVisible() && field->window() == w.m_pSysSettingDlg) {
                typedIn = field;
                break;
            }
        QKeyEvent esc(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
        QApplication::sendEvent(typedIn, &esc);
        EXPECT_TRUE(w.m_pSysSettingDlg->isHidden()) << tabs->tabText(i).toStdString();
    }
    EXPECT_TRUE(w.isVisible());

    w.OnAbout();
    const QString about = w.m_pResMsgDlg->Text();
    EXPECT_TRUE(about.startsWith("QJ " + LoadStr(259) + ":4.7_201400708_001")) << about.toStdString();
    for (const char* notice : {"Qt", "FFmpeg", "https://download.qt.io", "https://ffmpeg.org"})
        EXPECT_TRUE(about.contains(notice)) << notice;
}

// Automatic login turned on while the history holds no password for the
// last user: the logged-in user's digest is saved; another user is told
// that the password is saved at the next login.
TEST_F(MainWindowTest, AutomaticLoginWithoutASavedPassword)
{
    LOGIN_INFO last{};
    std::snprintf(last.UserName, sizeof last.UserName, "%s", "op");
    last.LastUsingFlg = 1;
    g_lstLoginInfo = {last};
    std::snprintf(g_LoginSession.UserName, sizeof g_LoginSession.UserName, "%s", "other");
    CIPCClientDlg& w = Open();
    w.OnAutoLogin();
    EXPECT_EQ(g_bAutoLogin, 1);
    EXPECT_FALSE(w.m_pResMsgDlg->isHidden());
    EXPECT_EQ(w.m_pResMsgDlg->Text(), LoadStr(39012));
    EXPECT_STREQ(g_lstLoginInfo.front().Password, "");
    w.m_pResMsgDlg->OnClickOk();
    w.OnAutoLogin();  // off again

    std::snprintf(g_LoginSession.UserName, sizeof g_LoginSession.UserName, "%s", "op");
    std::snprintf(g_LoginSession.Password, sizeof g_LoginSession.Password, "%s",
                  "0123456789ABCDEF0123456789ABCDEF");
    w.OnAutoLogin();
    EXPECT_TRUE(w.m_pResMsgDlg->isHidden());
    EXPECT_EQ(g_lstLoginInfo.front().SaveFlg, 1);
    EXPECT_STREQ(g_lstLoginInfo.front().Password, "0123456789ABCDEF0123456789ABCDEF");
}

// The settings button's menu, its Help entry chosen as the operator does.
void ChooseHelp(CIPCClientDlg& w)
{
    QTimer::singleShot(0, [] {
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        ASSERT_NE(menu, nullptr);
        for (QAction* a : menu->actions())
            if (a->text() == LoadStr(863))
                menu->setActiveAction(a);
        QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
        QApplication::sendEvent(menu, &enter);
    });
    w.m_btnSetting->click();
}

TEST_F(MainWindowTest, HelpShowsTheInstalledManualAndSaysWhenThereIsNone)
{
    CIPCClientDlg& w = Open();
    const fs::path bin = fs::path(std::getenv("QJ_TEST_BINARY_DIR")) / "bin";
    // No manual is installed for Traditional Chinese: the operator is told
    // which files were looked for.
    g_nLanguage = 2;
    ChooseHelp(w);
    EXPECT_TRUE(opened_.isEmpty());
    EXPECT_EQ(w.m_pManualWnd, nullptr);
    EXPECT_TRUE(w.m_pResMsgDlg->Text().startsWith(LoadStr(39011).section("%1", 0, 0)));
    EXPECT_TRUE(w.m_pResMsgDlg->Text().contains("manual/TC.md"));
    EXPECT_TRUE(w.m_pResMsgDlg->Text().contains("TC.pdf"));

    // The manuals the build installed beside the executable are shown in the
    // client's own window, also when the program folder is another one (the
    // test's); no program of the desktop's is run.
    struct Case {
        int language;
        const char* shown;
        const char* heading;
    } cases[] = {{0, "manual/CH.md", "使用手册"}, {1, "manual/EN.md", "Operator's Manual"}, {5, "manual/EN.md", "Operator's Manual"}};
    for (const Case& c : cases) {
        g_nLanguage = c.language;
        ChooseHelp(w);
        ASSERT_NE(w.m_pManualWnd, nullptr);
        EXPECT_TRUE(w.m_pManualWnd->isVisible());
        EXPECT_EQ(w.m_pManualWnd->Source(), QString::fromStdString((bin / c.shown).string()));
        EXPECT_EQ(w.m_pManualWnd->windowTitle(), QString::fromUtf8(c.heading));
        EXPECT_FALSE(fs::exists(appDir_ / "manual"));
        EXPECT_TRUE(opened_.isEmpty());
        EXPECT_EQ(w.m_bMinimized, 0);
        // Rendered whole: every heading of the source is in the window's
        // text, and no emphasis mark is left over as a literal.
        const QString shownText = w.m_pManualWnd->Browser()->toPlainText();
        QFile source(QString::fromStdString((bin / c.shown).string()));
        ASSERT_TRUE(source.open(QIODevice::ReadOnly));
        int headings = 0;
        for (const QString& line : QString::fromUtf8(source.readAll()).split('\n')) {
            if (!line.startsWith('#'))
                continue;
            QString heading = line;
            heading.remove(QRegularExpression(QStringLiteral("^#+\\s*"))).remove(QStringLiteral("**")).remove('`');
            ++headings;
            EXPECT_TRUE(shownText.contains(heading.trimmed())) << c.shown << ": not shown: " << line.toStdString();
        }
        EXPECT_GT(headings, 20) << c.shown;
        EXPECT_FALSE(shownText.contains(QStringLiteral("**"))) << c.shown;
        if (c.language <= 1) {
            QDir shots(QString::fromUtf8(std::getenv("QJ_TEST_BINARY_DIR")));
            shots.mkpath(QStringLiteral("screenshots/mainwnd"));
            EXPECT_TRUE(w.m_pManualWnd->grab().save(shots.filePath(
                QStringLiteral("screenshots/mainwnd/manual-%1.png").arg(c.language == 0 ? "zh" : "en"))));
        }
        // Esc in the text closes the window: there may be no window manager.
        QKeyEvent esc(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
        QApplication::sendEvent(w.m_pManualWnd->Browser(), &esc);
        EXPECT_FALSE(w.m_pManualWnd->isVisible());
        EXPECT_TRUE(w.isVisible());
    }
    // The pictures of the pages are there and load.
    const QString html = w.m_pManualWnd->Browser()->toHtml();
    EXPECT_TRUE(html.contains("<img")) << "the manual shows no picture";
    for (const char* name : {"CH.pdf", "EN.pdf"}) {
        const std::string pdf = ReadBytes(bin / name);
        EXPECT_EQ(pdf.rfind("%PDF-", 0), 0u) << name;
        EXPECT_GT(pdf.size(), 20000u) << name;
    }
}

TEST_F(MainWindowTest, TalkAndSoundArbitration)
{
    screens_.screens = {Screen("primary", 0, 0, 1280, 1024, true), Screen("one", 1280, 0, 800, 600, false)};
    CIPCClientDlg& w = Open();
    CVideoManagerDlg* ext = w.m_lstScreen.front().pVideoManager;
    EXPECT_EQ(w.CheckTalkFree(), 0);
    ext->m_bSpeakOn = 1;
    EXPECT_EQ(w.CheckTalkFree(), -1);
    w.m_pActiveVideoManager = ext;   // the active extended grid's own talk does not count
    EXPECT_EQ(w.CheckTalkFree(), 0);
    w.m_pVideoManagerDlg->m_bSpeakOn = 1;   // the main grid's always does
    EXPECT_EQ(w.CheckTalkFree(), -1);
    w.m_pVideoManagerDlg->m_bSpeakOn = 0;
    w.m_pAlmActDlg->Pane()->m_bSpeak = 1;
    EXPECT_EQ(w.CheckTalkFree(), -1);
    w.m_pAlmActDlg->Pane()->m_bSpeak = 0;
    w.m_pMapManagerDlg->MapView()->VideoDlg()->Pane()->m_bSpeak = 1;
    EXPECT_EQ(w.CheckTalkFree(), -1);
    w.m_pMapManagerDlg->MapView()->VideoDlg()->Pane()->m_bSpeak = 0;

    EXPECT_EQ(w.CloseOtherSound(), -1);
    ext->m_bSoundOn = 1;
    EXPECT_EQ(w.CloseOtherSound(), 0);
    EXPECT_EQ(ext->m_bSoundOn, 0);
}

TEST_F(MainWindowTest, RecordAllSwitchesEverySchemeTogether)
{
    for (int on : {1, 0, 1}) {
        auto* s = new REC_SCHEME_INFO();
        s->OnOff = on;
        g_lstRecSchemeInfo.push_back(s);
    }
    CIPCClientDlg& w = Open();
    w.OnDefaultRec();
    for (const REC_SCHEME_INFO* s : g_lstRecSchemeInfo)
        EXPECT_EQ(s->OnOff, 1);
    EXPECT_EQ(w.m_bAllRecording, 1);
    EXPECT_EQ(w.m_pVideoToolbarDlg->m_nRecordAllImage, 330u);
    EXPECT_EQ(w.m_pCfgManagerDlg->m_strRecordButton, LoadStr(253));
    w.OnDefaultRec();
    for (const REC_SCHEME_INFO* s : g_lstRecSchemeInfo)
        EXPECT_EQ(s->OnOff, 0);
    EXPECT_EQ(w.m_pVideoToolbarDlg->m_strRecordAllTip, LoadStr(318));
}

TEST_F(MainWindowTest, ScreenshotAt1920x1080)
{
    // The skin's pictures beside the program, as the client has them.
    const char* bin = std::getenv("QJ_TEST_BINARY_DIR");
    ASSERT_NE(bin, nullptr);
    const fs::path images = fs::path(bin) / "bin/Images";
    if (fs::exists(images))
        fs::create_directory_symlink(images, appDir_ / "Images");
    g_nScreenWidth = 1920;
    g_nScreenHeight = 1080;
    std::snprintf(g_LoginSession.UserName, sizeof g_LoginSession.UserName, "%s", "admin");
    CIPCClientDlg& w = Open();
    QApplication::processEvents();
    const QImage shot = w.grab().toImage();
    EXPECT_EQ(shot.size(), QSize(1920, 1080));
    const fs::path dir = fs::path(bin) / "screenshots";
    fs::create_directories(dir);
    EXPECT_TRUE(shot.save(QString::fromStdString((dir / "mainwnd.png").string())));
}

// The TV-wall page in the main window: drops from the device list reach the
// wall (an off-line device is refused), a decoder's answer reaches it
// through the device control's events, the toolbar's tour button and the
// layout dialog act on it, the device administration asks it.
TEST_F(MainWindowTest, TheTvWallPageTakesDropsAnswersAndTheToolbar)
{
    CIPCClientDlg& w = Open();
    fakes::FakeDeviceControl ctl;
    DEV_INFO dec = Device("wall-decoder", "dec-id", 0);
    dec.DevType = DEV_TYPE_DECODER;
    dec.AuxPtz = &ctl;
    dec.AuxPtzId = ctl.AddDevice("10.9.9.9", 8091, "admin", "pw");
    DEV_INFO cam = Device("wall-cam", "cam-id", 0);
    cam.DevType = DEV_TYPE_IPC;
    cam.Online = 1;
    std::snprintf(cam.IPAddr, sizeof cam.IPAddr, "10.9.9.8");
    g_lstDevInfo.push_back(dec);
    g_lstDevInfo.push_back(cam);
    DEV_INFO* d = &*std::next(g_lstDevInfo.end(), -2);
    DEV_INFO* c = &g_lstDevInfo.back();

    w.m_pPageDlg->OnBnClickedTVWall();
    ASSERT_EQ(g_nCurPage, 4);
    CTVWallDlg* wall = w.m_pTVWallManager->WallDlg();
    EXPECT_EQ(wall->size(), w.m_pTVWallManager->size());
    wall->OnLButtonDown(QPoint(10, 10));
    wall->OnMouseMove(QPoint(200, 200));
    wall->OnLButtonUp(QPoint(200, 200));
    ASSERT_EQ(wall->m_model.m_lstMonitor.size(), 1u);
    const QPoint at = wall->mapToGlobal(QPoint(60, 60));

    w.DropOnTVWall(at.x(), at.y(), d);
    EXPECT_EQ(w.m_pResMsgDlg->Text(), LoadStr(821));
    EXPECT_EQ(wall->m_model.m_lstMonitor[0].Status, kMonitorFree);
    w.m_pResMsgDlg->OnClickOk();
    d->Online = 1;
    w.DropOnTVWall(at.x(), at.y(), d);
    EXPECT_EQ(wall->m_model.m_lstMonitor[0].Status, kMonitorBound);
    EXPECT_TRUE(w.m_pTVWallManager->IsDecoderBound(*d, 0));

    w.DropCameraOnTVWall(at.x(), at.y(), c);
    ASSERT_EQ(ctl.log.CallsOf("SendMessage").size(), 1u);
    CAuxPTZEvents events;
    events.AUXResponse(d->AuxPtzId, PackHigh8Low24(0, kMsgDecoderStart), "");
    QApplication::processEvents();
    EXPECT_EQ(wall->m_model.m_lstMonitor[0].Status, kMonitorDecoding);
    EXPECT_EQ(wall->m_model.m_lstMonitor[0].DevName, "wall-cam");

    // The main bar's tour button on this page: the decoder has no tour.
    w.m_pVideoToolbarDlg->OnButton(CVideoToolbarDlg::kPatrol);
    EXPECT_EQ(wall->MsgDlg()->Text(), LoadStr(920));
    wall->MsgDlg()->OnClickOk();

    // The layout button shows the dialog with the wall's grid.
    w.m_pVideoToolbarDlg->OnButton(CVideoToolbarDlg::kTvWallDraw);
    EXPECT_TRUE(w.m_pDrawTVwallDlg->isVisible());
    EXPECT_EQ(w.m_pDrawTVwallDlg->Rows()->currentText(), QString::number(wall->m_nTVWallX));
    w.m_pDrawTVwallDlg->OnCancel();
    EXPECT_EQ(wall->m_model.m_lstMonitor.size(), 1u);

    // A deleted camera is cleared from the wall before its record goes.
    w.m_pTVWallManager->ClearSourceDevice("cam-id");
    EXPECT_EQ(wall->m_model.m_lstMonitor[0].DevName, "");
    wall->FlushSaves(5000);
}

TEST_F(MainWindowTest, TheMapPageTakesDropsToolsAlarmBlinksAndDeviceRemovals)
{
    const char* bin = std::getenv("QJ_TEST_BINARY_DIR");
    ASSERT_NE(bin, nullptr);
    fs::create_directory_symlink(fs::path(bin) / "bin/Images", appDir_ / "Images");
    fs::create_directories(appDir_ / "MapData");
    for (const char* icon : {"Point.png", "camera.png", "camera_alarm.png"})
        fs::copy_file(fs::path(bin) / "bin/MapData" / icon, appDir_ / "MapData" / icon);
    QImage plan(1200, 900, QImage::Format_RGB32);
    plan.fill(QColor(200, 215, 190));
    const QString picture = QString::fromStdString((appDir_ / "plan.jpg").string());
    ASSERT_TRUE(plan.save(picture, "JPG"));
    g_lstDevInfo.push_back(Device("lobby", "lobby", 0));

    CIPCClientDlg& w = Open();
    w.m_pPageDlg->OnBnClickedMap();
    ASSERT_EQ(g_nCurPage, 5);
    EXPECT_TRUE(Shown(w.m_pMapManagerDlg));
    EXPECT_EQ(w.m_pDeviceListDlg->m_nView, CDeviceListDlg::kViewMap);
    CMapDlg* view = w.m_pMapManagerDlg->MapView();
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->geometry(), QRect(QPoint(0, 0), w.m_pMapManagerDlg->size())) << "on the main screen";

    // A map added goes into the main window's tree, which serves the page.
    view->AddMap("Hall", picture);
    EXPECT_NE(w.m_pDeviceListDlg->Tree()->findItems("Hall", Qt::MatchRecursive).size(), 0);
    // A device dropped from the main window's list lands on the map.
    const QPoint at = view->mapToGlobal(QPoint(300, 200));
    w.m_pDeviceListDlg->Host()->DropOnMap(at, &g_lstDevInfo.front());
    ASSERT_NE(view->Model().FindPlacement("lobby"), nullptr);
    EXPECT_STREQ(view->Model().FindPlacement("lobby")->szMap, "Hall");
    // The toolbar's mouse tools reach the map while page 5 is shown.
    w.m_pToolbarHost->SetMapTool(2);
    EXPECT_EQ(view->m_nTool, 2);
    // The blink timer marks the icon; ten ticks later it is normal.
    g_lstDevInfo.front().Alarming = 1;
    w.OnTimer(TIMER_ALARM_BLINK);
    EXPECT_EQ(view->Model().FindPlacement("lobby")->nAlarm, 1);
    const fs::path shots = fs::path(bin) / "screenshots/emap";
    fs::create_directories(shots);
    EXPECT_TRUE(w.grab().save(QString::fromStdString((shots / "main_window_map_page.png").string())));
    for (int i = 0; i < 10; ++i)
        w.OnTimer(TIMER_ALARM_BLINK);
    EXPECT_EQ(view->Model().FindPlacement("lobby")->nAlarm, 0);
    // Leaving the page closes the pop-up; the map stays for the next visit.
    view->VideoDlg()->show();
    w.m_pPageDlg->OnBnClickedLive();
    EXPECT_FALSE(view->VideoDlg()->isVisible());
    w.m_pPageDlg->OnBnClickedMap();
    EXPECT_STREQ(view->CurMap(), "Hall");
    // A device deleted by the device pages leaves the map.
    w.m_pDevicePageHost->RemoveMapDevice(g_lstDevInfo.front());
    EXPECT_EQ(view->Model().FindPlacement("lobby"), nullptr);
    EXPECT_EQ(fs::file_size(appDir_ / "MapData/MapDevInfo.dll"), 0u);
}

// A parent's preset entries meant for the PTZ protocol library reach the
// camera as the library builds them for the camera's own bus address; with
// no library loaded such an entry sends nothing.
TEST_F(MainWindowTest, AParentsScanEntriesGoToTheCameraAsTheLibraryBuildsThem)
{
    CIPCClientDlg& w = Open();
    // The tree's start would give the camera the client's own device control
    // in place of the fake (a loaded machine reaches it within the test).
    w.Timers().KillTimer(TIMER_INIT_TREE);
    std::snprintf(w.m_szLocalMac, sizeof w.m_szLocalMac, "02-00-00-00-70-01");  // no card in the test's namespace
    fakes::FakeDeviceControl ctl;
    DEV_INFO cam = Device("dome", "dome-id", 0);
    cam.DevType = DEV_TYPE_IPC;
    cam.AuxPtz = &ctl;
    cam.AuxPtzId = ctl.AddDevice("10.9.9.7", 8091, "admin", "pw");
    cam.PtzAddr = 7;
    std::snprintf(cam.IPAddr, sizeof cam.IPAddr, "10.9.9.7");
    g_lstDevInfo.push_back(cam);
    auto ask = [&](const char* entry) {
        auto* r = vxfake::NewObject<VX_PTZ_REQUEST>("VX_PTZ_REQUEST");
        std::snprintf(r->szKey, sizeof r->szKey, "%.17s:10.9.9.7", w.m_szLocalMac);
        std::snprintf(r->preset.szPreset, sizeof r->preset.szPreset, "%s", entry);
        r->preset.nMode = 1;
        ASSERT_TRUE(vxfake::Post(WM_VX_PTZ_PRESET, r, 0));
        QApplication::processEvents();
    };
    ask("s3@12");
    EXPECT_TRUE(ctl.log.CallsOf("SendPtzCommand").empty()) << "no library: not an entry of the camera's";
    ASSERT_TRUE(w.m_ptzProtocol.Load(QJ_PTZ_TEST_LIB)) << w.m_ptzProtocol.LastError();
    ask("s3@12");
    ask("t@5");
    ask("s3@90");
    const auto sent = ctl.log.CallsOf("SendPtzCommand");
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_NE(sent[0].find("7:AddScan:3:12"), std::string::npos) << sent[0];
    EXPECT_NE(sent[1].find("7:SetScan:5:0"), std::string::npos) << sent[1];
    EXPECT_EQ(vxfake::LiveObjects(), 0u);
    w.m_ptzProtocol.Unload();
}

}  // namespace
