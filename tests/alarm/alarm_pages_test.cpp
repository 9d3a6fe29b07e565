// The alarm list pane (types, filter, sounds, linkage, report, remote
// channels), the linkage pop-up's list, the alarm query page over what the
// pane logged, and the alarm and time-sync settings page.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QDateTimeEdit>
#include <QDir>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QKeyEvent>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>

#include "alarm/AlarmListDlg.h"
#include "alarm/AlarmLogFiles.h"
#include "alarm/AlarmSound.h"
#include "app/Log.h"
#include "alarm/AlarmLogWriter.h"
#include "alarm/AlmActDlg.h"
#include "alarm/AlmActHost.h"
#include "alarm/SearchAlarmDlg.h"
#include "alarm/SettingAlarmAudio.h"
#include "app/AppGlobals.h"
#include "app/AppSettings.h"
#include "app/ConfigRecords.h"
#include "components/vx/VxTypes.h"
#include "fakes/FakeAlarmSound.h"
#include "fakes/FakeDeviceControl.h"
#include "fakes/FakeVx.h"
#include "platform/Clock.h"
#include "platform/StringTable.h"
#include "ui/ReportCtrl.h"
#include "ui/ResMsgDlg.h"
#include "support/WaitFor.h"

namespace fs = std::filesystem;

namespace {

// Fills a fixed char field the way the records expect it: the memset zeroes the whole array and at
// most N - 1 bytes are copied, so the last byte stays 0 and a longer text is cut instead of
// running over. N is deduced from the array, so passing a plain pointer does not compile.
template <std::size_t N>
void Set(char (&f)[N], const char* s)
{
    std::memset(f, 0, N);
    std::memcpy(f, s, strnlen(s, N - 1));
}

// Builds a device record from an all-default one, so fields not named here, such as CurNVRChannel
// and AuxPtz, keep their initial value until a test sets them. The display name and the id are
// separate on purpose: several tests depend on which of the two a list, a file name or a query key
// uses.
DEV_INFO Device(const char* name, const char* id, const char* ip, int type, int auxId = 0)
{
    DEV_INFO d{};
    Set(d.DevName, name);
    Set(d.DevId, id);
    Set(d.IPAddr, ip);
    d.DevType = type;
    d.AuxPtzId = auxId;
    return d;
}

// Dates the alarm today, because the query tests leave the page's date pickers as they open and
// still expect to find it. nExtra stays 0; a test that needs it sets it afterwards. The date is
// read at each call, so a test that reads it again relies on both falling on the same day.
DEV_ALARM_INFO Alarm(int type, int hour = 10, int minute = 0, int second = 0)
{
    const QDate today = QDate::currentDate();
    DEV_ALARM_INFO a{};
    a.nYear = today.year();
    a.nMonth = today.month();
    a.nDay = today.day();
    a.nHour = hour;
    a.nMinute = minute;
    a.nSecond = second;
    a.nType = type;
    return a;
}

// Saves a picture of the widget below QJ_TEST_BINARY_DIR, or below the working directory when that
// is not set. The folder is made first because saving an image does not create missing
// directories, and a failed save fails the test.
void Shot(QWidget& w, const char* name)
{
    const char* bin = std::getenv("QJ_TEST_BINARY_DIR");
    QDir dir(QString::fromUtf8(bin ? bin : "."));
    dir.mkpath(QStringLiteral("screenshots/alarm"));
    EXPECT_TRUE(w.grab().toImage().save(dir.filePath(QStringLiteral("screenshots/alarm/") + name)));
}

// Stands in for the main window towards the linkage pop-up: each flag is an answer the test can
// switch between two steps. CheckTalkFree gives 0 for free and -1 for a talk running elsewhere.
// ShowMainMessage only keeps the text, which lets a test tell a message sent to the main window
// from one in the pop-up's own box.
class MinimizedHost : public AlmActHost {
public:
    bool minimized = false;
    bool broadcast = false;
    bool talkElsewhere = false;
    QString mainMessage;
    bool MainMinimized() override { return minimized; }
    bool BroadcastRunning() override { return broadcast; }
    int CheckTalkFree() override { return talkElsewhere ? -1 : 0; }
    void ShowMainMessage(const QString& text) override { mainMessage = text; }
};

// Presses Query and lets the files be read; the page's answer is then shown.
void Query(CSearchAlarmDlg& page)
{
    // The click only starts the search, so the helper waits until Searching() turns false before
    // the caller looks at the message or the list. Tests that expect the page to refuse the search
    // call the click handler directly, as there is nothing to wait for.
    page.OnBnClickedBtnSearch();
    EXPECT_TRUE(testsupport::WaitFor([&] { return !page.Searching(); }, 10000));
}

class AlarmPagesTest : public ::testing::Test {
protected:
    // Loads the English texts once for all tests of the suite; the expected strings below are
    // compared word for word with them.
    static void SetUpTestSuite()
    {
        const char* bin = std::getenv("QJ_TEST_BINARY_DIR");
        platform::LoadLanguagePack(QString::fromUtf8(bin ? bin : ".") + "/bin/strings/en");
    }
    // Everything the pane may look up is in place before OnInitDialog runs: the empty application
    // folder, the test clock, the fake sounds, the zeroed modes and the device list. The folder is
    // named by process id alone, so each test clears what an earlier one in the same process may
    // have left.
    void SetUp() override
    {
        appDir_ = fs::temp_directory_path() / ("alarmpages-" + std::to_string(::getpid()));
        fs::remove_all(appDir_);
        fs::create_directories(appDir_);
        ::setenv("IPCCLIENT_APP_DIR", appDir_.c_str(), 1);
        platform::SetClock(&clock_);
        sounds_ = fakes::FakeAlarmSound::Install();
        vxfake::Reset();
        g_nAlarmAudio = 0;
        g_nFilterAlarm = 0;
        // One device for each way of naming: "gate" has the same id and name, "dvs-3" is a video
        // server whose channel shows only in its name, and "hall:2" is a recorder entry whose id,
        // NVR-A, differs from its name and whose colon cannot go into a file name unchanged.
        g_lstDevInfo = {Device("gate", "gate", "10.1.1.1", 1), Device("dvs-3", "DVS-A", "10.1.1.2", 0),
                        Device("hall:2", "NVR-A", "10.1.1.3", 4)};
        popup_.Create();
        popup_.SetHost(&host_);
        pane_.resize(219, 277);
        pane_.SetLinkagePopup(&popup_);
        pane_.SetLocalMac("00-11-22-33-44-55");
        pane_.OnInitDialog();
    }
    void TearDown() override
    {
        // The writer is stopped first, so that its thread no longer writes into the folder removed
        // at the end. The clock is detached because clock_ goes away with the fixture, and
        // g_lstVssInfo is emptied because its entries point at lists that were local to the test
        // and are already gone.
        pane_.StopLogWriter(5000);
        platform::SetClock(nullptr);
        SetAlarmSoundFactory(nullptr);
        g_lstDevInfo.clear();
        g_lstVssInfo.clear();
        ::unsetenv("IPCCLIENT_APP_DIR");
        fs::remove_all(appDir_);
    }
    // Gives the first record with this name, as a reference, so changes made by the pane can be
    // read back from it. Of two records with the same name the second cannot be reached this way.
    // An unknown name throws, which ends the test instead of handing out a bad reference.
    DEV_INFO& Dev(const char* name)
    {
        for (DEV_INFO& d : g_lstDevInfo)
            if (std::strcmp(d.DevName, name) == 0)
                return d;
        throw std::runtime_error(name);
    }
    CReportCtrl& Rows() { return *pane_.List(); }
    std::vector<std::string> Plays() { return sounds_->Calls(); }

    // The order of these members matters: they are destroyed from the last to the first, so the
    // pane goes while the pop-up it was given still exists, and the pop-up goes before its host.
    fs::path appDir_;
    platform::TestClock clock_{1000};
    std::shared_ptr<fakes::CallLog> sounds_;
    MinimizedHost host_;
    CAlmActDlg popup_;
    CAlarmListDlg pane_{nullptr};
};

// Runs codes through the tables of different device types. The same code can read differently: 1
// is "Device Disconnected" for the camera and "Disk Full" for the recorder, and 25 takes its text
// from nExtra. A null text means the alarm leaves no row; an empty text still gives a row and, for
// the recorder's codes 15 and 40, sound 5.
TEST_F(AlarmPagesTest, TypeTablesGiveTheTextAndTheSound)
{
    g_nAlarmAudio = 1;
    const struct {
        const char* dev;
        int code, extra;
        const char* text;  // null: ignored
        int sound;
    } cases[] = {
        {"gate", 14, 0, "Motion Detect", 1},         {"gate", 15, 0, "Alarm input high to low", 2},
        {"gate", 16, 0, "Alarm input low to high", 2}, {"gate", 1, 0, "Device Disconnected", 4},
        {"gate", 6, 0, "SD1 not Ready", 3},          {"gate", 18, 0, "Record Begin", 5},
        {"gate", 23, 0, "Control of front capture alarm", 0},
        {"gate", 25, 1, "IP address conflict", 0},   {"gate", 25, 0, "IP address conflict disappears", 0},
        {"gate", 0, 0, nullptr, 0},                  {"gate", 26, 0, nullptr, 0},
        {"hall:2", 1, 0, "Disk Full", 4},            {"hall:2", 11, 0, "Motion", 2},
        {"hall:2", 14, 0, "Video block", 1},         {"hall:2", 9, 0, nullptr, 0},
        {"hall:2", 15, 0, "", 5},                    {"hall:2", 40, 0, "", 5},
        {"dvs-3", 12, 0, "Video lost", 1},
    };
    for (const auto& c : cases) {
        // Timers of the previous case would still be running and would be taken for this one's
        // sound, so all five are stopped before each alarm.
        for (UINT_PTR t = 100; t <= 500; t += 100)
            pane_.Timers().KillTimer(t);
        const int before = Rows().GetItemCount();
        DEV_ALARM_INFO a = Alarm(c.code, 9, 8, 7);
        a.nExtra = c.extra;
        pane_.OnDisplayAlarmInfo(&Dev(c.dev), &a);
        if (!c.text) {
            EXPECT_EQ(Rows().GetItemCount(), before) << c.dev << " " << c.code;
            continue;
        }
        // The list holds 16 rows at most. The 15 cases with a text stay just below that; the
        // std::min keeps the check right if more are added.
        ASSERT_EQ(Rows().GetItemCount(), std::min(before + 1, 16)) << c.dev << " " << c.code;
        // Each by its name ("hall:2" is a recorder's own record: its name,
        // not its id before it).
        EXPECT_EQ(Rows().GetItemText(0, 0).toStdString(), c.dev);
        EXPECT_EQ(Rows().GetItemText(0, 1).toStdString(), c.text) << c.code;
        EXPECT_EQ(Rows().GetItemText(0, 2), "09:08:07");
        // Sound s runs on timer 100 * s, so a motion alarm with sound 1 must set timer 100 and
        // leave 200 to 500 unset. Sound 0 in the table means that none of the five may be set.
        for (int s = 1; s <= 5; ++s)
            EXPECT_EQ(pane_.Timers().IsTimerSet(100 * s), s == c.sound) << c.dev << " " << c.code << " sound " << s;
    }
}

TEST_F(AlarmPagesTest, TheListKeepsTheSixteenNewest)
{
    // The seconds 0 to 16 number the 17 alarms. New rows go in at the top, so second 16 is row 0,
    // second 1 is row 15, and second 0 has been pushed out.
    for (int i = 0; i < 17; ++i) {
        const DEV_ALARM_INFO a = Alarm(14, 10, 0, i);
        pane_.OnDisplayAlarmInfo(&Dev("gate"), &a);
    }
    ASSERT_EQ(Rows().GetItemCount(), 16);
    EXPECT_EQ(Rows().GetItemText(0, 2), "10:00:16");
    EXPECT_EQ(Rows().GetItemText(15, 2), "10:00:01");
}

TEST_F(AlarmPagesTest, FilteredAndBadlyDatedAlarmsLeaveNoTrace)
{
    // Sound on every alarm is switched on so that an alarm which slips through would also show as
    // a running timer, not just as a row.
    g_nAlarmAudio = 1;
    g_nFilterAlarm = 1;
    for (const char* dev : {"gate", "hall:2"})
        for (int code : {1, 2}) {
            const DEV_ALARM_INFO a = Alarm(code);
            pane_.OnDisplayAlarmInfo(&Dev(dev), &a);
        }
    g_nFilterAlarm = 0;
    // Each entry is a valid alarm with one field moved just outside its range, such as month 13 or
    // hour 24, so each limit is checked by itself. The filter is off again by now, which leaves
    // the date as the only ground for dropping them.
    DEV_ALARM_INFO bad[7];
    for (auto& b : bad)
        b = Alarm(14);
    bad[0].nYear = 1989;
    bad[1].nMonth = 0;
    bad[2].nMonth = 13;
    bad[3].nDay = 0;
    bad[4].nDay = 32;
    bad[5].nHour = 24;
    bad[6].nSecond = 60;
    for (const auto& b : bad)
        pane_.OnDisplayAlarmInfo(&Dev("gate"), &b);
    EXPECT_EQ(Rows().GetItemCount(), 0);
    EXPECT_EQ(pane_.LogWriter()->Pending(), 0u);
    EXPECT_TRUE(vxfake::Log().CallsOf("VX_ReportAlarmInfo").empty());
    for (int s = 1; s <= 5; ++s)
        EXPECT_FALSE(pane_.Timers().IsTimerSet(100 * s));
}

TEST_F(AlarmPagesTest, AlarmsAreReportedUpwardWithTheChannelOfAVideoServerOrARecorder)
{
    // A recorder's channel, whatever its name: its number goes up.
    DEV_INFO channel = Dev("hall:2");
    // The copy is renamed before it joins the list, so that Dev() finds both records. Its new name
    // carries no number at all: the 2 reported for it can only come from CurNVRChannel.
    std::snprintf(channel.DevName, sizeof channel.DevName, "Gate west");
    channel.CurNVRChannel = 2;
    g_lstDevInfo.push_back(channel);
    for (const char* dev : {"gate", "dvs-3", "hall:2", "Gate west"}) {
        const DEV_ALARM_INFO a = Alarm(14);
        pane_.OnDisplayAlarmInfo(&Dev(dev), &a);
    }
    // The key sent up is the local MAC, a colon and the device's address. "dvs-3" reports 3, which
    // only its name holds, while "hall:2" reports 0 because its CurNVRChannel was never set: the
    // digit in a recorder's name does not count.
    EXPECT_EQ(vxfake::Log().CallsOf("VX_ReportAlarmInfo"),
              (std::vector<std::string>{"VX_ReportAlarmInfo(\"00-11-22-33-44-55:10.1.1.1\", 0, 14)",
                                        "VX_ReportAlarmInfo(\"00-11-22-33-44-55:10.1.1.2\", 3, 14)",
                                        "VX_ReportAlarmInfo(\"00-11-22-33-44-55:10.1.1.3\", 0, 14)",
                                        "VX_ReportAlarmInfo(\"00-11-22-33-44-55:10.1.1.3\", 2, 14)"}));
}

TEST_F(AlarmPagesTest, SoundsFollowTheModeAndStopAfterTenTicks)
{
    // Linkage off, sound only with linkage: silence.
    DEV_ALARM_INFO motion = Alarm(14), input = Alarm(16);
    // SetUp left g_nAlarmAudio at 0, the mode that sounds only with linkage, and linkage starts
    // switched off. Three seconds of clock time would be three ticks if a timer had been set.
    pane_.OnDisplayAlarmInfo(&Dev("gate"), &motion);
    clock_.Advance(3000);
    EXPECT_TRUE(Plays().empty());

    // Sound on every alarm: Alarm1.wav from the first tick; a second motion
    // alarm at tick 5 does not lengthen it; an input alarm meanwhile plays
    // Alarm2.wav in turn.
    g_nAlarmAudio = 1;
    pane_.OnDisplayAlarmInfo(&Dev("gate"), &motion);
    clock_.Advance(1000);
    EXPECT_EQ(Plays(), (std::vector<std::string>{"Play(\"Alarm1.wav\")"}));
    clock_.Advance(4000);
    // Five plays of Alarm1.wav are done at this point. Had the second motion alarm started the
    // count again, the total below would be 15 instead of 10. The input alarm has its own timer
    // and its own ten ticks, so the two sounds alternate until the motion sound ends.
    pane_.OnDisplayAlarmInfo(&Dev("gate"), &motion);
    pane_.OnDisplayAlarmInfo(&Dev("gate"), &input);
    clock_.Advance(20000);
    const auto calls = Plays();
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "Play(\"Alarm1.wav\")"), 10);
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "Play(\"Alarm2.wav\")"), 10);
    // One Stop for each of the two sounds, and the last call must be a Stop, or a looped sound
    // would go on after its timer has ended.
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "Stop()"), 2);
    EXPECT_EQ(calls.back(), "Stop()");
    EXPECT_FALSE(pane_.Timers().IsTimerSet(100));
    EXPECT_FALSE(pane_.Timers().IsTimerSet(200));
}

TEST_F(AlarmPagesTest, LinkageFillsThePopupBlinksAndSoundsWhateverTheMode)
{
    // The toggle returns the new state, 1 for on. g_nAlarmAudio is still 0 here, so timer 200
    // below can only have been set because of the linkage.
    ASSERT_EQ(pane_.ToggleAlarmLinkage(), 1);
    const DEV_ALARM_INFO a = Alarm(15, 11, 12, 13);
    pane_.OnDisplayAlarmInfo(&Dev("gate"), &a);
    EXPECT_EQ(Dev("gate").Alarming, 1);
    EXPECT_EQ(Dev("gate").AlarmBlinkCount, 0);
    EXPECT_TRUE(pane_.Timers().IsTimerSet(200));
    ASSERT_EQ(popup_.List()->GetItemCount(), 1);
    EXPECT_EQ(popup_.List()->GetItemText(0, 1), "Alarm input high to low");
    EXPECT_EQ(popup_.List()->GetItemTextColor(0, 0), RGB(255, 0, 0)) << "no video shown yet";
    // The pop-up is not shown from inside the alarm call: it stays hidden until the event loop has
    // delivered the linkage message, hence the check on both sides of processEvents.
    EXPECT_TRUE(popup_.isHidden());
    QApplication::processEvents();
    EXPECT_TRUE(popup_.isVisible()) << "the linkage message brings it up";
    EXPECT_TRUE(popup_.windowFlags() & Qt::WindowStaysOnTopHint);

    // With the main window minimised the list changes but the pop-up stays hidden.
    popup_.OnClose();
    host_.minimized = true;
    // With gate's alarm this makes 21 entries for a list of 20. The seconds run from 0 to 19, so
    // row 0 shows 12:00:19, row 19 shows 12:00:00, and gate's 11:12:13 is the one that fell out.
    for (int i = 0; i < 20; ++i) {
        const DEV_ALARM_INFO b = Alarm(14, 12, 0, i);
        pane_.OnDisplayAlarmInfo(&Dev("dvs-3"), &b);
    }
    QApplication::processEvents();
    EXPECT_TRUE(popup_.isHidden());
    ASSERT_EQ(popup_.List()->GetItemCount(), 20) << "the pop-up keeps the 20 newest";
    EXPECT_EQ(popup_.List()->GetItemText(19, 2), "12:00:00") << "the oldest (gate's) went";
    EXPECT_EQ(popup_.List()->GetItemText(0, 2), "12:00:19");

    ASSERT_EQ(pane_.ToggleAlarmLinkage(), 0);
}

// Two states block the buttons, and they use different message boxes. Each box is closed with OK
// before the next click, so the text read afterwards belongs to that click.
TEST_F(AlarmPagesTest, PopupButtonsRefuseDuringABroadcastOrAnotherTalkAndTheFullScreenComesBack)
{
    host_.talkElsewhere = true;
    popup_.OnBnClickedSound();
    EXPECT_EQ(host_.mainMessage, "There is a device in speaking, please confirm it's on stop!");
    EXPECT_FALSE(popup_.MsgDlg()->isVisible()) << "the sound button uses the main window's box";
    popup_.OnBnClickedSpeak();
    EXPECT_EQ(popup_.MsgDlg()->Text(), "There is a device in speaking, please confirm it's on stop!");
    popup_.MsgDlg()->OnClickOk();

    // talkElsewhere is still true here, so both reasons to refuse apply at once and the broadcast
    // text must win. Unlike the talk message, it appears in the pop-up's own box for both buttons.
    host_.broadcast = true;
    for (auto click : {&CAlmActDlg::OnBnClickedSpeak, &CAlmActDlg::OnBnClickedSound}) {
        (popup_.*click)();
        EXPECT_EQ(popup_.MsgDlg()->Text(), "Ongoing radio, turn off and then operate");
        popup_.MsgDlg()->OnClickOk();
    }

    // Full screen takes its size from these two globals, so the test sets them and does not depend
    // on the screen it runs on. The second toggle must bring back the exact earlier geometry as
    // well as the list.
    g_nScreenWidth = 1280;
    g_nScreenHeight = 1024;
    const QRect before = popup_.geometry();
    popup_.ToggleFullScreen();
    EXPECT_EQ(popup_.geometry(), QRect(0, 0, 1280, 1024));
    EXPECT_TRUE(popup_.List()->isHidden());
    popup_.ToggleFullScreen();
    EXPECT_EQ(popup_.geometry(), before);
    EXPECT_FALSE(popup_.List()->isHidden());
}

TEST_F(AlarmPagesTest, PlatformChannelAlarmsAreCheckedListedAndLogged)
{
    // The kept item lives in this local list and g_lstVssInfo only gets a pointer to it, so the
    // list has to outlive every alarm sent below. The reference lets the test read the blink mark
    // the pane sets on the item.
    std::list<VSS_KEPT_ITEM> items(1);
    VSS_KEPT_ITEM& item = items.front();
    Set(item.Item.szNodeMac, "AA-BB-CC-DD-EE-FF");
    Set(item.Item.szAddress, "192.168.7.9");
    VSS_INFO vss{};
    vss.pDevList = &items;
    g_lstVssInfo.push_back(vss);
    VX_CHANNEL_NOTICE key{};
    // A notice names its channel by MAC, colon and address. The second key differs from the kept
    // item in the address alone, so a match on the MAC would wrongly accept it.
    Set(key.szKey, "AA-BB-CC-DD-EE-FF:192.168.7.9");
    VX_CHANNEL_NOTICE unknown{};
    Set(unknown.szKey, "AA-BB-CC-DD-EE-FF:192.168.7.10");

    DEV_ALARM_INFO bad = Alarm(14);
    bad.nMonth = 13;
    pane_.OnRemoteAlarm(key, bad);
    pane_.OnRemoteAlarm(unknown, Alarm(14));
    EXPECT_EQ(Rows().GetItemCount(), 0) << "an impossible date and an unknown channel are dropped";

    // Linkage is on so that the item blinks and timer 100 is set although g_nAlarmAudio is 0. It
    // also gives the check for an empty pop-up list its meaning, since a local device's alarm
    // would have been added there.
    pane_.ToggleAlarmLinkage();
    pane_.OnRemoteAlarm(key, Alarm(13, 8, 30, 0));
    ASSERT_EQ(Rows().GetItemCount(), 1);
    EXPECT_EQ(Rows().GetItemText(0, 0), "AA-BB-CC-DD-EE-FF:192.168.7.9");
    EXPECT_EQ(Rows().GetItemText(0, 1), "Video block");
    EXPECT_EQ(item.AlarmBlink, 1);
    EXPECT_TRUE(pane_.Timers().IsTimerSet(100));
    EXPECT_EQ(popup_.List()->GetItemCount(), 0) << "no pop-up for platform channels";
    EXPECT_TRUE(vxfake::Log().CallsOf("VX_ReportAlarmInfo").empty()) << "nor a report upward";

    // Stopping the writer puts the queued record on disk; before that the file may not exist yet.
    ASSERT_TRUE(pane_.StopLogWriter(5000));
    const QDate d = QDate::currentDate();
    const fs::path file = appDir_ / "Alarm" /
                          QString("%1-%2-%3").arg(d.year()).arg(d.month()).arg(d.day()).toStdString() /
                          "AA-BB-CC-DD-EE-FF_192.168.7.9.xml";
    std::ifstream in(file, std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(in)), {});
    // The line itself carries '_' where the list row showed ':', so for a platform channel the
    // logged name is already changed, not just the name of the file.
    EXPECT_NE(text.find("DevName=\"AA-BB-CC-DD-EE-FF_192.168.7.9\""), std::string::npos) << text;
}

// A child's recorder: its own item and its channels share the address; an
// alarm of channel 2 blinks the item of channel 2, whatever its name.
TEST_F(AlarmPagesTest, APlatformRecordersAlarmBlinksTheChannelItNames)
{
    std::list<VSS_KEPT_ITEM> items(3);
    int n = 0;
    for (VSS_KEPT_ITEM& k : items) {
        k.Item.nKind = DEV_TYPE_NVR;
        Set(k.Item.szNodeMac, "AA-BB-CC-DD-EE-FF");
        Set(k.Item.szAddress, "192.168.7.9");
        // All three items match the key by MAC and address, and their names hold no number. Only
        // Channel, counted 0, 1, 2, can tell them apart, so a notice for channel 2 must mark the
        // third item.
        Set(k.Item.szName, n == 0 ? "Mall" : n == 1 ? "Gate" : "Lobby");
        k.Channel = n++;
    }
    VSS_INFO vss{};
    vss.pDevList = &items;
    g_lstVssInfo.push_back(vss);
    VX_CHANNEL_NOTICE key{};
    Set(key.szKey, "AA-BB-CC-DD-EE-FF:192.168.7.9");
    key.nChannel = 2;
    pane_.ToggleAlarmLinkage();
    pane_.OnRemoteAlarm(key, Alarm(14));
    std::vector<int> blinks;
    for (const VSS_KEPT_ITEM& k : items)
        blinks.push_back(k.AlarmBlink);
    EXPECT_EQ(blinks, (std::vector<int>{0, 0, 1}));
}

TEST_F(AlarmPagesTest, QueryFindsARecorderChannelByItsRecorderAndName)
{
    CSearchAlarmDlg page(RECT{0, 0, 1000, 700});
    page.Create(nullptr);
    page.resize(1000, 700);

    page.OnBnClickedBtnSearch();
    EXPECT_EQ(page.MsgDlg()->Text(), "Please select device to be queried!");
    page.MsgDlg()->OnClickOk();

    // Four alarms that separate the query's rules: the recorder's codes 1 and 14 count, its code
    // 11 belongs to no box, and gate's 14 lies in the same time range but under another device.
    const DEV_ALARM_INFO disk = Alarm(1, 9, 0, 0), motion = Alarm(11, 9, 30, 0), other = Alarm(14, 9, 40, 0),
                         block = Alarm(14, 9, 50, 0);
    pane_.OnDisplayAlarmInfo(&Dev("hall:2"), &disk);
    pane_.OnDisplayAlarmInfo(&Dev("hall:2"), &motion);
    pane_.OnDisplayAlarmInfo(&Dev("gate"), &other);
    pane_.OnDisplayAlarmInfo(&Dev("hall:2"), &block);
    ASSERT_TRUE(pane_.StopLogWriter(5000));

    // The key joins the recorder's id and the channel's name with a hyphen, which keeps channels
    // of the same name on different recorders apart. The list below still shows only the name.
    page.SetSearchDevice(&Dev("hall:2"));
    EXPECT_EQ(page.Key(), "NVR-A-hall:2");
    page.AllBox()->click();
    for (int i = 0; i < CSearchAlarmDlg::kTypeBoxes; ++i)
        EXPECT_TRUE(page.TypeBox(i)->isChecked());
    Query(page);
    EXPECT_EQ(page.MsgDlg()->Text(), "Query complete!Total 2 alarm records!")
        << "the recorder's code 11 has no box; its codes 1 and 14 are boxes'";
    page.MsgDlg()->OnClickOk();
    ASSERT_EQ(page.List()->GetItemCount(), 2);
    // The type reads as the pane showed it: the recorder's own table.
    const struct {
        const char* time;
        const char* type;
    } shown[] = {{"09:00:00", "Disk Full"}, {"09:50:00", "Video block"}};
    for (int r = 0; r < 2; ++r) {
        EXPECT_EQ(page.List()->GetItemText(r, 0), "hall:2") << "filed by its id, shown by its name";
        EXPECT_EQ(page.List()->GetItemText(r, 1).toStdString(), shown[r].type);
        EXPECT_EQ(page.List()->GetItemText(r, 3).toStdString(), shown[r].type);
        EXPECT_TRUE(page.List()->GetItemText(r, 2).endsWith(shown[r].time));
    }
    Shot(page, "query_page.png");

    // Clearing one box clears "All"; only the ticked codes count then.
    page.TypeBox(0)->click();
    EXPECT_FALSE(page.AllBox()->isChecked());
    Query(page);
    EXPECT_EQ(page.MsgDlg()->Text(), "Query complete!Total 1 alarm records!");
    page.MsgDlg()->OnClickOk();

    // A start one second after the end is the smallest wrong range. The page refuses it before
    // searching, so no wait is needed.
    page.FromPicker()->setDateTime(page.ToPicker()->dateTime().addSecs(1));
    page.OnBnClickedBtnSearch();
    EXPECT_EQ(page.MsgDlg()->Text(), "Wrong time range,please reset!");
    page.MsgDlg()->OnClickOk();

    // Another device empties the result at once.
    page.SetSearchDevice(&Dev("gate"));
    EXPECT_EQ(page.List()->GetItemCount(), 0);
}

// Logs written before a recorder's channel carried its recorder's id kept
// it under its bare name, which every recorder's "Channel-2" shared: such a
// file is still read for a recorder channel of that name, its lines shown
// under the bare name they were logged with (so they never read as one
// recorder's), and no longer once a camera of that name logs there.
TEST_F(AlarmPagesTest, ARecorderChannelsOlderLogsStillReadUnderTheirBareName)
{
    // Two recorders with a channel of the same name: only the id tells them apart, and Dev() would
    // find just the first, which is why the records are reached by position in this test.
    DEV_INFO a2 = Device("Channel-2", "NVR-A", "10.1.1.3", DEV_TYPE_NVR),
             b2 = Device("Channel-2", "NVR-B", "10.1.1.4", 4);
    a2.CurNVRChannel = b2.CurNVRChannel = 2;
    g_lstDevInfo.push_back(a2);
    g_lstDevInfo.push_back(b2);
    const QDate day = QDate::currentDate();
    const fs::path folder = appDir_ / "Alarm" / AlarmDayFolderName(day.year(), day.month(), day.day());
    fs::create_directories(folder);
    // The older file is written by hand with a line at 9:00, its time in seconds since the epoch
    // taken from local time. The pane then logs the second recorder's alarm at 10:00 in today's
    // way, so the hour shows which file a row came from.
    const long long nine = QDateTime(day, QTime(9, 0, 0)).toSecsSinceEpoch();
    std::ofstream(folder / "Channel-2.xml", std::ios::binary)
        << kAlarmLogDeclaration << "\r\n<AlarmLog DevName=\"Channel-2\" DateTime=\"" << nine
        << "\" Type=\"14\" AlarmInfo=\"Motion Detect\" />\r\n";
    const DEV_ALARM_INFO motion = Alarm(14, 10, 0, 0);
    pane_.OnDisplayAlarmInfo(&g_lstDevInfo.back(), &motion);
    ASSERT_TRUE(pane_.StopLogWriter(5000));

    CSearchAlarmDlg page(RECT{0, 0, 1000, 700});
    page.Create(nullptr);
    page.AllBox()->click();
    // Queries one device and returns each row as its name and the last eight characters of its
    // date column, the time as hh:mm:ss.
    auto rows = [&page](const DEV_INFO& d) {
        page.SetSearchDevice(&d);
        Query(page);
        page.MsgDlg()->OnClickOk();
        std::vector<std::string> found;
        for (int r = 0; r < page.List()->GetItemCount(); ++r)
            found.push_back(
                (page.List()->GetItemText(r, 0) + " " + page.List()->GetItemText(r, 2).right(8)).toStdString());
        return found;
    };
    // Points at the first recorder's channel, two from the end at this moment. It is used again
    // after the camera has been appended, so the list must be of a kind whose iterators survive a
    // push_back.
    const auto before = std::next(g_lstDevInfo.end(), -2);
    EXPECT_EQ(rows(*before), (std::vector<std::string>{"Channel-2 09:00:00"}));
    EXPECT_EQ(rows(g_lstDevInfo.back()), (std::vector<std::string>{"Channel-2 09:00:00", "NVR-B-Channel-2 10:00:00"}));

    g_lstDevInfo.push_back(Device("Channel-2", "Channel-2", "10.1.1.5", DEV_TYPE_IPC));
    EXPECT_EQ(rows(*before), std::vector<std::string>{}) << "the bare name is the camera's file now";
}

// A day file that keeps every reader waiting until the test lets it go, as a
// stuck disk would: the query returns at once, its answer comes once the file
// is read, and a page closed while it reads neither waits nor takes it.
TEST_F(AlarmPagesTest, AQueryNeverWaitsOnTheFilesAndAClosedPageTakesNoAnswer)
{
    const QDate day = QDate::currentDate();
    const fs::path folder = appDir_ / "Alarm" / AlarmDayFolderName(day.year(), day.month(), day.day());
    fs::create_directories(folder);
    const fs::path file = folder / AlarmLogFileName("gate");
    // A named pipe takes the place of the day file: opening it for reading blocks until someone
    // opens it for writing, which holds the search thread exactly as long as the test wants.
    ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0);
    // Lets one reader of the file go: true once one had it open.
    auto release = [&file](int ms) {
        // Without a reader, a non-blocking open for writing fails at once, so the loop tries again
        // every 5 ms until the search is waiting in its own open. Success wakes that reader, and
        // the immediate close gives it an end of file: it sees an empty log, hence the 0 records
        // below.
        for (int waited = 0; waited < ms; waited += 5) {
            const int fd = ::open(file.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
            if (fd >= 0) {
                ::close(fd);
                return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return false;
    };

    auto page = std::make_unique<CSearchAlarmDlg>(RECT{0, 0, 1000, 700});
    page->Create(nullptr);
    page->SetSearchDevice(&Dev("gate"));
    page->AllBox()->click();
    page->OnBnClickedBtnSearch();
    EXPECT_TRUE(page->Searching());
    EXPECT_EQ(page->SearchAlarmLog(), -1) << "one search at a time";
    ASSERT_TRUE(release(10000)) << "the search never opened the file";
    ASSERT_TRUE(testsupport::WaitFor([&] { return !page->Searching(); }, 10000));
    EXPECT_EQ(page->MsgDlg()->Text(), "Query complete!Total 0 alarm records!");
    page->MsgDlg()->OnClickOk();

    page->OnBnClickedBtnSearch();
    EXPECT_TRUE(page->Searching());
    // The page is destroyed while its search is still held in the open, and the pipe is released
    // only afterwards. A destructor that waited for the search would hang here.
    page.reset();
    EXPECT_TRUE(release(10000));
    // The condition is never true, so this just gives a late answer 100 ms to arrive while the
    // test still runs. The result is ignored on purpose.
    testsupport::WaitFor([] { return false; }, 100);  // the answer finds no page
}

TEST_F(AlarmPagesTest, TheQueryKeyIsDrawnOnItsOwnBackgroundSoNoEarlierTextShowsThrough)
{
    CSearchAlarmDlg page(RECT{0, 0, 1000, 700});
    page.Create(nullptr);
    page.resize(1000, 700);
    page.show();
    page.SetSearchDevice(&Dev("gate"));
    QApplication::processEvents();

    // A label that claims its area but paints no background keeps whatever
    // was drawn there before (the prompt, the previous device).
    QWidget* key = page.KeyLabel();
    const QImage img = key->grab().toImage();
    ASSERT_FALSE(img.isNull());
    // A pixel two in from the bottom right corner lies clear of the short name and must have the
    // label's own background colour.
    EXPECT_EQ(QColor(img.pixel(img.width() - 2, img.height() - 2)), QColor(230, 229, 227));
    bool text = false;
    // Looks for one dark pixel in the left half, where the name starts; a grey value below 100
    // stands out clearly from a background of about 229.
    for (int x = 0; x < img.width() / 2 && !text; ++x)
        for (int y = 0; y < img.height() && !text; ++y)
            text = qGray(img.pixel(x, y)) < 100;
    EXPECT_TRUE(text) << "the device name is readable on the light background";
}

TEST_F(AlarmPagesTest, SettingsApplyAtOnceAndTimeSyncGoesToEveryDeviceWhenAnyValueChanged)
{
    fakes::FakeDeviceControl ctl;
    for (DEV_INFO& d : g_lstDevInfo)
        d.AuxPtz = &ctl;
    Dev("gate").AuxPtzId = 3;
    Dev("dvs-3").AuxPtzId = 4;
    Dev("hall:2").AuxPtzId = 5;
    // The globals are set before the page is built because it takes its first state from them:
    // with time sync off, the difference field starts disabled.
    g_nSyncTimeEnable = 0;
    g_nSyncTimeInterval = 60;
    g_nSyncTimeDiff = 10;
    CSettingAlarmAudio page;
    page.resize(500, 330);
    EXPECT_TRUE(page.m_radioLinkage->isChecked());
    EXPECT_FALSE(page.m_editDiff->isEnabled());

    // The sound mode and the filter take effect on the click itself. The time sync values below
    // wait for the OK button.
    page.m_radioAlways->click();
    EXPECT_EQ(g_nAlarmAudio, 1);
    page.m_radioLinkage->click();
    EXPECT_EQ(g_nAlarmAudio, 0);
    page.m_chkFilter->click();
    EXPECT_EQ(g_nFilterAlarm, 1);

    // A fourth digit cannot be typed.
    page.m_chkSync->click();
    EXPECT_TRUE(page.m_editDiff->isEnabled());
    page.m_editInterval->clear();
    // The digits are sent as key presses, as a user would type them, so that the field's input
    // limit is applied to each one: "3000" ends as "300".
    for (char c : std::string("3000")) {
        QKeyEvent press(QEvent::KeyPress, Qt::Key_0 + (c - '0'), Qt::NoModifier, QString(QChar(c)));
        QApplication::sendEvent(page.m_editInterval, &press);
    }
    EXPECT_EQ(page.m_editInterval->text(), "300");
    page.m_editInterval->setText("30");
    page.m_editDiff->setText("5");
    page.m_btnOk->click();
    // One call per device in list order, with the device's AuxPtzId, the enable flag, the
    // difference and then the interval: 5 comes before 30 although the interval was filled in
    // first.
    EXPECT_EQ(ctl.log.CallsOf("SetSyncTime"),
              (std::vector<std::string>{"SetSyncTime(3, 1, 5, 30)", "SetSyncTime(4, 1, 5, 30)",
                                        "SetSyncTime(5, 1, 5, 30)"}));
    Shot(page, "settings_page.png");

    // Nothing changed: nothing sent. Only a number changed: sent.
    ctl.log.Clear();
    page.m_btnOk->click();
    EXPECT_TRUE(ctl.log.CallsOf("SetSyncTime").empty());
    page.m_editInterval->setText("45");
    page.m_btnOk->click();
    EXPECT_EQ(ctl.log.CallsOf("SetSyncTime").size(), 3u);
    EXPECT_EQ(g_nSyncTimeInterval, 45);

    // 0 (or empty) is refused and nothing is kept.
    ctl.log.Clear();
    // A refused value must leave the earlier one in force, so the difference is still the 5
    // accepted before. The empty field takes the same path as 0.
    page.m_editDiff->setText("0");
    page.m_btnOk->click();
    EXPECT_TRUE(ctl.log.CallsOf("SetSyncTime").empty());
    EXPECT_EQ(g_nSyncTimeDiff, 5);
    EXPECT_FALSE(page.m_pMsgDlg->Text().isEmpty());
    page.m_pMsgDlg->OnClickOk();
    page.m_editDiff->clear();
    page.m_btnOk->click();
    EXPECT_TRUE(ctl.log.CallsOf("SetSyncTime").empty());
    g_nFilterAlarm = 0;
    // The fake is local to this test while the device list lives on until TearDown, so no record
    // may keep a pointer to it.
    for (DEV_INFO& d : g_lstDevInfo)
        d.AuxPtz = nullptr;
}

}  // namespace

// Without an audio output the alarm sounds cannot play: the log says so once,
// not at every alarm.
TEST(AlarmSoundTest, ASoundThatCannotPlayIsLoggedOnce)
{
    // With no factory installed, CreateAlarmSoundPlayer gives the player used outside the tests.
    // Three different files are then played, so the single log line cannot come from a check for a
    // repeated name.
    SetAlarmSoundFactory(nullptr);
    const std::filesystem::path dir = std::filesystem::temp_directory_path() / "qj-alarm-sound-log";
    std::filesystem::create_directories(dir);
    const std::string log = (dir / "clientlog.txt").string();
    // The folder has a fixed name, so a log left by an earlier run would add its lines to the
    // count. The log is closed again before it is read.
    std::filesystem::remove(log);
    ASSERT_EQ(OpenLog(log.c_str()), 0);
    std::unique_ptr<AlarmSoundPlayer> player = CreateAlarmSoundPlayer();
    for (int i = 1; i <= 3; ++i) {
        player->PlayLooped((dir / ("Alarm" + std::to_string(i) + ".wav")).string());
        player->Stop();
    }
    CloseLog();
    std::ifstream in(log);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::size_t n = 0;
    for (std::size_t at = text.find("Alarm sound:"); at != std::string::npos; at = text.find("Alarm sound:", at + 1))
        ++n;
    EXPECT_EQ(n, 1u) << text;
    std::filesystem::remove_all(dir);
}
