// Alarms end to end against the simulated device: devsim raises a motion and
// an input alarm through its control file; the device control delivers them;
// the alarm list shows and sounds them, the linkage pop-up shows the camera's
// picture and takes the talk result of its device, the day's log file holds
// them byte for byte and the query page finds them. Screenshots of the pane,
// the pop-up and the query page go to <build>/screenshots/alarm/.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QDateTimeEdit>
#include <QDir>
#include <QImage>
#include <QPushButton>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "alarm/AlarmListDlg.h"
#include "alarm/AlarmTypes.h"
#include "alarm/AlmActDlg.h"
#include "alarm/SearchAlarmDlg.h"
#include "app/AppSettings.h"
#include "app/ConfigRecords.h"
#include "components/devctrl/IDeviceControl.h"
#include "components/streampull/IStreamPull.h"
#include "fakes/FakeAlarmSound.h"
#include "live/RtspEvents.h"
#include "live/VideoWnd.h"
#include "platform/StringTable.h"
#include "support/WaitFor.h"
#include "ui/ReportCtrl.h"
#include "ui/ResMsgDlg.h"

namespace fs = std::filesystem;
using testsupport::WaitFor;

namespace {

// Written to the simulator's configuration and also given to the device control. The two must
// agree, or the login the first test waits for never comes.
constexpr char kPassword[] = "alarm-pw";

// Takes the array by reference, so its size is known and a plain pointer does not compile. The
// field is cleared first and at most N - 1 characters are copied, which keeps it terminated:
// "abcdef" into a char[4] becomes "abc".
template <std::size_t N>
void Set(char (&f)[N], const char* s)
{
    std::memset(f, 0, N);
    std::memcpy(f, s, strnlen(s, N - 1));
}

void Shot(QWidget& w, const char* name)
{
    const char* bin = std::getenv("QJ_TEST_BINARY_DIR");
    QDir dir(QString::fromUtf8(bin ? bin : "."));
    dir.mkpath(QStringLiteral("screenshots/alarm"));
    EXPECT_TRUE(w.grab().toImage().save(dir.filePath(QStringLiteral("screenshots/alarm/") + name)));
}

// Share of bright pixels, from 0 to 1, sampled at every fourth pixel in both directions. An 8 by 8
// image gives four samples; two of them above grey 24 make 0.5. An empty image gives 0 instead of
// a division by zero.
double Lit(const QImage& img)
{
    long lit = 0, all = 0;
    for (int y = 0; y < img.height(); y += 4)
        for (int x = 0; x < img.width(); x += 4, ++all)
            if (qGray(img.pixel(x, y)) > 24)
                ++lit;
    return all ? double(lit) / all : 0;
}

// The device control's events as the main window applies them: an alarm to
// the pane for the channel it names, a talk result to the pop-up.
class Sink : public IDeviceControlEvents {
public:
    // Not owned. The test sets both after building the windows, and must do so before it raises an
    // alarm or starts to talk, since the handlers use them unchecked.
    CAlarmListDlg* pane = nullptr;
    CAlmActDlg* popup = nullptr;
    std::vector<DEV_ALARM_INFO> alarms;
    std::vector<int> statuses;

    void StatusEvent(int id, int code, const std::string&) override
    {
        // Each code is recorded before the filter below, because the test waits for the login
        // code, which has nothing to do with the pop-up.
        statuses.push_back(code);
        if (code != EVENT_STARTAUDIOOK && code != EVENT_STARTAUDIOFAILED)
            return;
        for (DEV_INFO& d : g_lstDevInfo)
            if (d.AuxPtzId == id) {
                // The talk answer names the device by its channel id; the
                // record found may be another channel of it.
                DEV_INFO other = d;
                Set(other.DevName, "another channel label");
                // other is a copy whose DevName matches no camera, so the pop-up has to recognise
                // its device by something other than the label.
                popup->SetSpeakStatus(other, code == EVENT_STARTAUDIOOK ? 1 : 0);
                break;
            }
    }
    void PTZResponse(int, int, const std::string&) override {}
    void AUXResponse(int, int, const std::string&) override {}
    void AlarmEvent(int id, const DEV_ALARM_INFO& a, int) override
    {
        // Kept in order of arrival; the log check later takes its times from these copies.
        alarms.push_back(a);
        for (DEV_INFO& d : g_lstDevInfo)
            if (d.AuxPtzId == id) {
                // The control knows a device only by the id that AddDevice returned. The pane
                // wants the record, so it is looked up by AuxPtzId first.
                pane->OnDisplayAlarmInfo(&d, &a);
                break;
            }
    }
    void MediaDataRecv(int, const unsigned char*, int, const media::FrameInfo&, int) override {}
    void MediaParamRecv(int, const std::string&, int) override {}
    void ReplayStateChange(int, int, int) override {}
    void ReplayProgress(int, int) override {}
};

// Starts a simulator process for each test and keeps what the tests share. Streams and device
// control are made by the tests themselves, as not every test needs both.
class AlarmDevsimTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        const char* bin = std::getenv("QJ_TEST_BINARY_DIR");
        binDir_ = std::string(bin ? bin : ".") + "/bin";
        // The tests compare English captions and messages, so the pack has to be loaded before a
        // window is built.
        platform::LoadLanguagePack(QString::fromStdString(binDir_ + "/strings/en"));
        // The process id keeps runs going on side by side apart. A folder left by an earlier
        // process with the same id is removed first.
        dir_ = fs::temp_directory_path() / ("alarmsim-" + std::to_string(::getpid()));
        fs::remove_all(dir_);
        fs::create_directories(dir_ / "app");
        // The program folder of the run: the sounds beside it as in the build.
        for (int i = 1; i <= 5; ++i)
            fs::copy_file(binDir_ + "/Alarm" + std::to_string(i) + ".wav",
                          dir_ / "app" / ("Alarm" + std::to_string(i) + ".wav"));
        ::setenv("IPCCLIENT_APP_DIR", (dir_ / "app").c_str(), 1);
        // Installed before a pane exists, so that no real sound is played. The returned log is
        // where the tests read which files were asked for.
        sounds_ = fakes::FakeAlarmSound::Install();
        // If an ASSERT in there fails, gtest skips the test body but still calls TearDown, which
        // therefore has to cope with a half-built fixture.
        StartDevsim();
    }
    void TearDown() override
    {
        // Still null when a test stopped before creating them, and deleting null does nothing. For
        // the same reason control_ and pull_ are checked before use; the second test never creates
        // a control.
        delete pane_;
        delete popup_;
        if (control_)
            control_->ReleaseAll();
        control_.reset();
        {
            std::lock_guard<CCriticalSection> lock(g_csConfig);
            for (DEV_INFO& d : g_lstDevInfo) {
                // AddCamera made these with new. Copies of a DEV_INFO share the pointers, so they
                // are freed here, through the list, and nowhere else.
                delete d.MainStream;
                delete d.SubStream;
            }
            g_lstDevInfo.clear();
        }
        if (pull_)
            pull_->StopAll();
        pull_.reset();
        // pid_ is -1 until the fork succeeds. The test matters, because kill with -1 would signal
        // every process the user may signal. waitpid then collects the child so that no zombie
        // remains.
        if (pid_ > 0) {
            ::kill(pid_, SIGTERM);
            ::waitpid(pid_, nullptr, 0);
        }
        if (out_)
            std::fclose(out_);
        // The factory is global; this takes the fake out again for tests that follow.
        SetAlarmSoundFactory(nullptr);
        ::unsetenv("IPCCLIENT_APP_DIR");
        fs::remove_all(dir_);
    }

    void StartDevsim()
    {
        const std::string conf = (dir_ / "dev.conf").string();
        ctl_ = (dir_ / "ctl.txt").string();
        // Both files must be complete before the fork, as the child reads them. Each stream is a
        // temporary, so it is closed and flushed at the end of its statement.
        std::ofstream(conf) << "password = " << kPassword << "\n";
        std::ofstream(ctl_) << "# commands\n";
        const std::string exe = binDir_ + "/devsim";
        // The child's standard output goes into this pipe, which is how the chosen ports come
        // back: with port 0 the system picks free ones, so runs do not collide.
        int fds[2];
        ASSERT_EQ(::pipe(fds), 0);
        // If the program cannot be started, the child leaves through _exit and does not go on
        // running the parent's test code. The parent closes its copy of the write end, so it then
        // reads end of file instead of waiting forever.
        pid_ = ::fork();
        if (pid_ == 0) {
            ::dup2(fds[1], 1);
            ::execl(exe.c_str(), "devsim", "--config", conf.c_str(), "--type", "camera", "--bind", "127.0.0.1",
                    "--port", "0", "--ptzport", "0", "--videoport", "0", "--lifetime", "90", "--control",
                    ctl_.c_str(), static_cast<char*>(nullptr));
            ::_exit(127);
        }
        ::close(fds[1]);
        out_ = ::fdopen(fds[0], "r");
        char line[200];
        while ((!videoPort_ || !ctlPort_) && std::fgets(line, sizeof line, out_)) {
            std::sscanf(line, "devsim video 127.0.0.1:%u", &videoPort_);
            std::sscanf(line, "devsim control 127.0.0.1:%u", &ctlPort_);
        }
        // Zero means that the simulator ended before naming its port.
        ASSERT_GT(videoPort_, 0u);
        ASSERT_GT(ctlPort_, 0u);
    }

    // A camera record on the simulated camera's streams (own stream objects).
    void AddCamera(const char* name)
    {
        DEV_INFO d{};
        Set(d.DevName, name);
        Set(d.DevId, name);
        Set(d.IPAddr, "127.0.0.1");
        d.DevType = DEV_TYPE_IPC;
        d.VideoPort = static_cast<int>(videoPort_);
        d.PtzPort = static_cast<int>(ctlPort_);
        // Carries the media inside the RTSP connection, so no separate UDP ports are needed.
        d.RtpOverRtsp = 1;
        // pull_ must exist by now: both streams are built on it and then registered with it, so
        // that they hear its events.
        d.MainStream = new CRtspEvents(nullptr, pull_.get());
        d.SubStream = new CRtspEvents(nullptr, pull_.get());
        pull_->Advise(d.MainStream);
        pull_->Advise(d.SubStream);
        // Without a control the camera has picture but no alarms or talk of its own; the second
        // test relies on that and hands in its alarms itself.
        if (control_) {
            d.AuxPtz = control_.get();
            d.AuxPtzId = control_->AddDevice("127.0.0.1", static_cast<int>(ctlPort_), "admin", kPassword);
        }
        // Locked only for the insertion. The list receives a copy of d, and with it the two stream
        // pointers.
        std::lock_guard<CCriticalSection> lock(g_csConfig);
        g_lstDevInfo.push_back(d);
    }
    // Gives a pointer into the global list, or null for an unknown name. The tests call it after
    // the last camera has been added.
    DEV_INFO* Find(const char* name)
    {
        for (DEV_INFO& d : g_lstDevInfo)
            if (std::strcmp(d.DevName, name) == 0)
                return &d;
        return nullptr;
    }
    // True once more than 30 percent of the sampled pixels are brighter than near-black, which
    // tells a decoded picture from an empty pane.
    bool PaneLit() { return Lit(popup_->Pane()->Surface()->grab().toImage()) > 0.3; }

    std::string binDir_, ctl_;
    fs::path dir_;
    pid_t pid_ = -1;
    FILE* out_ = nullptr;
    // 0 means not reported yet.
    unsigned videoPort_ = 0, ctlPort_ = 0;
    std::shared_ptr<fakes::CallLog> sounds_;
    std::unique_ptr<IDeviceControl> control_;
    std::unique_ptr<IStreamPull> pull_;
    Sink sink_;
    CAlarmListDlg* pane_ = nullptr;
    CAlmActDlg* popup_ = nullptr;
};

TEST_F(AlarmDevsimTest, MotionAndInputAlarmsAreListedSoundedLinkedLoggedAndFound)
{
    // Both settings are globals, so the test fixes them rather than take what an earlier test
    // left.
    g_nAlarmAudio = 0;
    g_nFilterAlarm = 0;
    pull_ = CreateStreamPull();
    control_ = CreateDeviceControl();
    // Advised before AddCamera logs in, so that the login status the test waits for is not missed.
    control_->Advise(&sink_);
    AddCamera("lobby");
    // The commands are written only after the login, since alarms reach this program over that
    // connection.
    ASSERT_TRUE(WaitFor([&] {
        return std::count(sink_.statuses.begin(), sink_.statuses.end(), kAuxStatusLoginOk) > 0;
    }, 10000));

    popup_ = new CAlmActDlg();
    popup_->Create();
    sink_.popup = popup_;
    pane_ = new CAlarmListDlg(nullptr);
    pane_->resize(219, 277);
    pane_->SetLinkagePopup(popup_);
    pane_->SetLocalMac("00-11-22-33-44-55");
    pane_->OnInitDialog();
    sink_.pane = pane_;
    // The toggle returns the new state; 1 means that alarms now open the pop-up.
    ASSERT_EQ(pane_->ToggleAlarmLinkage(), 1);

    // Appended, so the lines already there stay as they are, and closed at once so that the
    // simulator can read them. 14 is motion and 16 the input going high.
    std::ofstream(ctl_, std::ios::app) << "alarm 14 1\nalarm 16 1\n";
    ASSERT_TRUE(WaitFor([&] { return pane_->List()->GetItemCount() == 2; }, 10000));
    // Newest first: motion was raised first, so it has been pushed down to row 1.
    EXPECT_EQ(pane_->List()->GetItemText(0, 1), "Alarm input low to high");
    EXPECT_EQ(pane_->List()->GetItemText(1, 1), "Motion Detect");
    EXPECT_EQ(pane_->List()->GetItemText(1, 0), "lobby");
    ASSERT_EQ(sink_.alarms.size(), 2u);

    // Both sounds play within the next ticks (the newest wins each tick).
    ASSERT_TRUE(WaitFor([&] { return sounds_->CallsOf("Play").size() >= 2; }, 5000));
    // Looked up by name and not by position, because the test does not depend on which of the two
    // is played first.
    const auto plays = sounds_->CallsOf("Play");
    EXPECT_NE(std::find(plays.begin(), plays.end(), "Play(\"Alarm1.wav\")"), plays.end());
    EXPECT_NE(std::find(plays.begin(), plays.end(), "Play(\"Alarm2.wav\")"), plays.end());

    // The pop-up came up with the camera's picture; its row is black.
    ASSERT_TRUE(WaitFor([&] { return popup_->isVisible(); }, 2000));
    // Tells a pop-up that never started its stream from one whose picture is merely late.
    ASSERT_TRUE(popup_->Pane()->m_bWatching);
    EXPECT_TRUE(WaitFor([&] { return PaneLit(); }, 15000));
    // The pop-up lists newest first too, so row 1 is the motion alarm, the one that took the pane.
    EXPECT_EQ(popup_->List()->GetItemTextColor(1, 0), RGB(0, 0, 0));
    EXPECT_EQ(popup_->List()->GetItemTextColor(0, 0), RGB(255, 0, 0)) << "came while the pane was busy";

    // Talk: the device's answer reaches the pop-up even under another label.
    popup_->OnBnClickedSpeak();
    // The answer makes the full round: click, device, StatusEvent, and from there SetSpeakStatus
    // with the changed label.
    EXPECT_TRUE(WaitFor([&] { return popup_->IsTalking(); }, 10000));
    EXPECT_EQ(popup_->SpeakButton()->text(), "Stop speak");
    EXPECT_FALSE(popup_->SoundButton()->isEnabled());
    Shot(*popup_, "linkage_popup.png");
    Shot(*pane_, "alarm_list.png");
    // Ending the talk needs no answer from the device, so the state is checked without waiting.
    popup_->OnBnClickedSpeak();
    EXPECT_FALSE(popup_->IsTalking());
    EXPECT_EQ(popup_->SpeakButton()->text(), "Begin speak");

    // The day's file, byte for byte.
    ASSERT_TRUE(pane_->StopLogWriter(5000));
    // The log writer has been stopped by now, so the file is complete. The order is that of the
    // control file: motion, then input.
    const DEV_ALARM_INFO& m = sink_.alarms[0];
    const DEV_ALARM_INFO& in = sink_.alarms[1];
    // Month and day are not padded with zeros: the fifth of March 2024 gives the folder 2024-3-5.
    const fs::path file = dir_ / "app/Alarm" /
                          (std::to_string(m.nYear) + "-" + std::to_string(m.nMonth) + "-" + std::to_string(m.nDay)) /
                          "lobby.xml";
    std::ifstream f(file, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(f)), {});
    // The times come from the alarms received, not from the clock, so the comparison cannot fail
    // over a passing second. The file runs oldest first, the reverse of the list in the pane.
    const std::string expected = std::string("<?xml version=\"1.0\" encoding=\"gb2312\" />\r\n") +
                                 "<AlarmLog DevName=\"lobby\" DateTime=\"" + std::to_string(AlarmEpoch(m)) +
                                 "\" Type=\"14\" AlarmInfo=\"Motion Detect\" />\r\n"
                                 "<AlarmLog DevName=\"lobby\" DateTime=\"" + std::to_string(AlarmEpoch(in)) +
                                 "\" Type=\"16\" AlarmInfo=\"Alarm input low to high\" />\r\n";
    EXPECT_EQ(bytes, expected);

    // The query page finds both.
    CSearchAlarmDlg page(RECT{0, 0, 1000, 700});
    page.Create(nullptr);
    page.resize(1000, 700);
    page.SetSearchDevice(&g_lstDevInfo.front());
    page.AllBox()->click();
    // An hour to either side of the alarms. For one raised at 00:30 the range starts on the day
    // before.
    page.FromPicker()->setDateTime(QDateTime::fromSecsSinceEpoch(AlarmEpoch(m)).addSecs(-3600));
    page.ToPicker()->setDateTime(QDateTime::fromSecsSinceEpoch(AlarmEpoch(in)).addSecs(3600));
    page.OnBnClickedBtnSearch();
    // The search goes on after the click returns, so the rows may be read only once it has
    // finished.
    ASSERT_TRUE(WaitFor([&] { return !page.Searching(); }, 10000));
    EXPECT_EQ(page.MsgDlg()->Text(), "Query complete!Total 2 alarm records!");
    page.MsgDlg()->OnClickOk();
    ASSERT_EQ(page.List()->GetItemCount(), 2);
    // The query result runs oldest first, like the log file, so motion is now row 0.
    EXPECT_EQ(page.List()->GetItemText(0, 1), "Motion Detect");
    EXPECT_EQ(page.List()->GetItemText(1, 3), "Alarm input low to high");
    Shot(page, "query_page_devsim.png");

    popup_->OnClose();
    EXPECT_FALSE(popup_->Pane()->m_bWatching);
}

// Runs without a device control: the alarms are handed straight to the pane, which fixes their
// order and leaves only the streams to the simulator.
TEST_F(AlarmDevsimTest, APopupRowDoubleClickedPlaysItsDeviceInPlaceOfTheFirst)
{
    pull_ = CreateStreamPull();
    for (const char* name : {"east", "west", "north"})
        AddCamera(name);
    popup_ = new CAlmActDlg();
    popup_->Create();
    pane_ = new CAlarmListDlg(nullptr);
    pane_->SetLinkagePopup(popup_);
    pane_->OnInitDialog();
    pane_->ToggleAlarmLinkage();
    const QDate today = QDate::currentDate();
    // One alarm, used for all the cameras, so the rows differ only in their device. Fields not set
    // below stay zero.
    DEV_ALARM_INFO a{};
    a.nYear = today.year();
    a.nMonth = today.month();
    a.nDay = today.day();
    a.nHour = 8;
    a.nType = 14;
    for (const char* name : {"east", "west", "north"})
        pane_->OnDisplayAlarmInfo(Find(name), &a);

    // The first device plays; the others wait as red rows.
    CReportCtrl& rows = *popup_->List();
    // With the newest on top, north is row 0, west row 1 and east row 2. East came first and found
    // the pane free, so its row is the black one.
    ASSERT_EQ(rows.GetItemCount(), 3);
    EXPECT_STREQ(popup_->Pane()->m_DevInfo.DevName, "east");
    EXPECT_EQ(rows.GetItemTextColor(2, 0), RGB(0, 0, 0));
    EXPECT_EQ(rows.GetItemTextColor(1, 0), RGB(255, 0, 0));
    EXPECT_EQ(rows.GetItemTextColor(0, 0), RGB(255, 0, 0));
    ASSERT_TRUE(WaitFor([&] { return PaneLit(); }, 15000));

    // North's row: east stops, north plays, its row turns black.
    rows.SelectItem(0, true);
    // The handler works on the selected row, so the selection has to come first.
    popup_->OnNMDblclkAlarmList();
    EXPECT_STREQ(popup_->Pane()->m_DevInfo.DevName, "north");
    EXPECT_EQ(rows.GetItemTextColor(0, 0), RGB(0, 0, 0));
    // The stream given up must also be released in the device's record, or east would still count
    // as watched.
    EXPECT_EQ(Find("east")->Watching, 0);
    EXPECT_TRUE(WaitFor([&] { return PaneLit(); }, 15000));
    Shot(*popup_, "linkage_popup_three.png");

    // A new alarm of the device shown waits red; its double click only turns it black.
    pane_->OnDisplayAlarmInfo(Find("north"), &a);
    // The new row is on top, above the older north row, and is red although north is already
    // playing.
    ASSERT_EQ(rows.GetItemTextColor(0, 0), RGB(255, 0, 0));
    // The row selected before has moved from 0 to 1 with the insertion. It is deselected so that
    // the double click finds just the new one.
    rows.SelectItem(1, false);
    rows.SelectItem(0, true);
    popup_->OnNMDblclkAlarmList();
    EXPECT_EQ(rows.GetItemTextColor(0, 0), RGB(0, 0, 0));
    EXPECT_STREQ(popup_->Pane()->m_DevInfo.DevName, "north");
    // Still 1 and not 2: the stream already running was kept, not started a second time.
    EXPECT_EQ(Find("north")->Watching, 1);
    popup_->OnClose();
}

}  // namespace
