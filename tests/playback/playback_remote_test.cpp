// The record query page against simulated devices on loopback, through the
// real device control and its event sink: a camera's own search and its
// pages, a camera file played and steered from the pane's control bar, a
// batch download, a recorder's day on the ruler played from a click and
// moved by 600 s, and a recorder range exported to MP4. The panes are fakes
// that keep the fed pictures, which are decoded to read the recording time
// the simulated device stamped on them.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QDateEdit>
#include <QDateTimeEdit>
#include <QApplication>
#include <QFile>
#include <QMouseEvent>
#include <QTemporaryDir>
#include <QTimeEdit>

#include <cstdio>
#include <chrono>
#include <mutex>
#include <thread>

#include "PlaybackTestSupport.h"
#include "SimControlServer.h"
#include "SimHistory.h"
#include "SimRecordMedia.h"
#include "components/devctrl/DeviceControl.h"
#include "components/devctrl/RecordProto.h"
#include "components/playback/widgets/PlayBackPane.h"
#include "components/render/AudioOut.h"
#include "fakes/FakePlayBack.h"
#include "live/AuxPTZEvents.h"
#include "platform/StringTable.h"
#include "playback/PlayBackTollBar.h"
#include "playback/RemoteRecText.h"
#include "playback/SearchRecDlg.h"
#include "support/SimStamp.h"
#include "support/WaitFor.h"
#include "ui/GdipButton.h"
#include "ui/ReportCtrl.h"
#include "ui/ResMsgDlg.h"

using testsupport::WaitFor;

namespace {

constexpr char kPassword[] = "pb-remote-pw";

// The real control, with the replay commands the page sends written down.
class LoggingControl final : public IDeviceControl {
public:
    explicit LoggingControl(IDeviceControl& c) : c_(c) {}
    std::vector<std::string> Commands()
    {
        std::lock_guard lk(mu_);
        return commands_;
    }
    void Note(const std::string& s)
    {
        std::lock_guard lk(mu_);
        commands_.push_back(s);
    }
    void Advise(IDeviceControlEvents* s) override { c_.Advise(s); }
    int AddDevice(const char* a, int p, const char* u, const char* w) override { return c_.AddDevice(a, p, u, w); }
    int AddDeviceEx(const char* a, unsigned short p, const char* u, const char* w) override
    {
        return c_.AddDeviceEx(a, p, u, w);
    }
    int RemoveDevice(int id) override { return c_.RemoveDevice(id); }
    int ReleaseAll() override { return c_.ReleaseAll(); }
    int SetSyncTime(int id, int e, int m, int i) override { return c_.SetSyncTime(id, e, m, i); }
    int SendPtzCommand(int id, const char* c) override { return c_.SendPtzCommand(id, c); }
    int RequestSpeak(int id, int s) override { return c_.RequestSpeak(id, s); }
    int RequestIFrame(int id, int s) override { return c_.RequestIFrame(id, s); }
    int StartBroadcast(int a, int b, int c, int d) override { return c_.StartBroadcast(a, b, c, d); }
    int AddBroadcastDevice(int id) override { return c_.AddBroadcastDevice(id); }
    int StopBroadcast() override { return c_.StopBroadcast(); }
    int SendMessage(int id, const char* t, int code, int f, const char* x) override
    {
        return c_.SendMessage(id, t, code, f, x);
    }
    int UploadFile(int id, int k, const char* p) override { return c_.UploadFile(id, k, p); }
    int DownloadFile(int id, int k, const char* r, const char* l) override
    {
        Note(std::string("download ") + r);
        return c_.DownloadFile(id, k, r, l);
    }
    int GetUploadProgress(int id) override { return c_.GetUploadProgress(id); }
    int GetDownloadProgress(int id) override { return c_.GetDownloadProgress(id); }
    int StopDownload(int id) override { return c_.StopDownload(id); }
    int StartFileReplay(int id, const char* p) override { return c_.StartFileReplay(id, p); }
    int ControlFileReplay(int id, int c, int a) override
    {
        const int r = c_.ControlFileReplay(id, c, a);
        Note("file " + std::to_string(c) + " " + std::to_string(a) + " -> " + std::to_string(r));
        return r;
    }
    unsigned int GetReplayContext(int id) override { return c_.GetReplayContext(id); }
    unsigned int CheckReplayReady(int id) override { return c_.CheckReplayReady(id); }
    int StartNVRReplay(int id, int ch, const char* s) override { return c_.StartNVRReplay(id, ch, s); }
    int ControlNVRReplay(int id, int ch, int c, int a, const char* t) override
    {
        const int r = c_.ControlNVRReplay(id, ch, c, a, t);
        Note("nvr " + std::to_string(c) + " " + std::to_string(a) + " " + (t ? t : "-") + " -> " + std::to_string(r));
        return r;
    }
    int StartNVRExport(int id, int ch, const char* s, const char* e, const char* p) override
    {
        return c_.StartNVRExport(id, ch, s, e, p);
    }
    int StopNVRExport(int id, int ch) override { return c_.StopNVRExport(id, ch); }

private:
    IDeviceControl& c_;
    std::mutex mu_;
    std::vector<std::string> commands_;
};

struct Pic {
    bool key;
    double timeMs;
    std::string bytes;
};

// The recording time stamped on a fed key picture, "YYYY-MM-DD hh:mm:ss".
std::string Stamp(const std::string& bytes) { return testsupport::DecodeSimStamp(bytes); }

std::string StampText(long long t)
{
    const std::string d = devproto::DayText(t), c = devproto::CompactTimeText(t);
    return d.substr(0, 4) + "-" + d.substr(4, 2) + "-" + d.substr(6, 2) + " " + c.substr(8, 2) + ":" + c.substr(10, 2) +
           ":" + c.substr(12, 2);
}

double ProbeSeconds(const std::string& path)
{
    const std::string cmd = "ffprobe -v error -show_entries format=duration -of csv=p=0 '" + path + "' 2>/dev/null";
    FILE* p = ::popen(cmd.c_str(), "r");
    if (!p)
        return -1;
    char line[128] = {0};
    const bool got = std::fgets(line, sizeof line, p) != nullptr;
    ::pclose(p);
    return got ? std::atof(line) : -1;
}

QDate DateOf(long long t) { return QDate::fromString(QString::fromStdString(devproto::DayText(t)), "yyyyMMdd"); }

class RemoteTest : public ::testing::Test {
protected:
    // A past day and channel recorded over the minutes [from, to) of each range.
    bool FindRecorded(const std::vector<std::pair<int, int>>& ranges, long long& day, int& channel)
    {
        const long long today = devproto::DayStart(Now());
        for (int back = 1; back < Settings().historyDays; ++back)
            for (int ch = 1; ch <= 4; ++ch) {
                const std::string map = History().DayMap(ch, today - back * 86400LL, Now());
                bool all = true;
                for (auto [from, to] : ranges)
                    all = all && map.substr(std::size_t(from), std::size_t(to - from)).find('C') == std::string::npos;
                if (all) {
                    day = today - back * 86400LL;
                    channel = ch;
                    return true;
                }
            }
        return false;
    }
    void SetUp() override
    {
        ASSERT_TRUE(dir_.isValid());
        root_ = dir_.path().toStdString();
        ::setenv("IPCCLIENT_APP_DIR", (root_ + "/app/").c_str(), 1);
        PlayBackHook::Install([this](QWidget* parent) {
            auto p = std::make_unique<fakes::FakePlayBack>(parent);
            auto* raw = p.get();
            const std::size_t pane = players_.size();
            raw->onVideo = [this, pane](const unsigned char* d, int n, const media::FrameInfo& fi) {
                std::lock_guard lk(mu_);
                pics_[pane].push_back({fi.keyFrame != 0, fi.timeMs, std::string(reinterpret_cast<const char*>(d), std::size_t(n))});
            };
            players_.push_back(raw);
            return p;
        });
    }
    void TearDown() override
    {
        CAuxPTZEvents::SetTargets({});
        if (page_)
            page_->DestroyPlayers();
        page_.reset();
        if (real_) {
            real_->Advise(nullptr);
            real_->ReleaseAll();
        }
        {
            std::lock_guard<CCriticalSection> lock(g_csConfig);
            g_lstDevInfo.clear();
        }
        logged_.reset();
        real_.reset();
        if (server_)
            server_->Stop();
        PlayBackHook::Reset();
        pbtest::ClearSchemes();
        CSearchRecDlg::s_searchTimeoutMs = 60000;
        ::unsetenv("IPCCLIENT_APP_DIR");
    }

    // A simulated camera or recorder, logged in through the real control
    // whose events reach the page through the client's sink.
    int StartDevice(const std::string& type, int channels, const std::string& misbehave = "none", int fps = 10)
    {
        DevSimSettings s;
        s.historyFps = fps;
        s.type = type;
        s.channels = channels;
        s.bind = "127.0.0.1";
        s.ptzPort = 0;
        s.ptzPortGiven = true;
        s.password = kPassword;
        s.lifetimeSeconds = 900;
        s.recordMisbehave = misbehave;
        std::string error;
        EXPECT_TRUE(FinishDevSimSettings(s, error)) << error;
        std::vector<std::shared_ptr<SimCamera>> cams;
        for (int ch = 1; ch <= (type == "camera" ? 1 : channels); ++ch)
            cams.push_back(std::make_shared<SimCamera>(s.serial, ch));
        server_ = std::make_unique<SimControlServer>(
            std::vector<std::shared_ptr<SimDevice>>{std::make_shared<SimDevice>(s, cams)});
        EXPECT_TRUE(server_->Start(error)) << error;
        real_ = std::make_unique<devctrl::DeviceControl>(options_);
        logged_ = std::make_unique<LoggingControl>(*real_);
        real_->Advise(&sink_);
        const int id = real_->AddDevice("127.0.0.1", server_->Port(0), "admin", kPassword);
        EXPECT_TRUE(WaitFor([&] { return real_->CheckReplayReady(id) != 0; }, 20000)) << "the device is on line";
        return id;
    }
    const DevSimSettings& Settings() { return server_->Device(0)->Settings(); }
    long long Now() { return devproto::ParseCompactTime(server_->Device(0)->ClockText()).value(); }
    SimHistory History() { return SimHistory(Settings().serial, Settings().historyDays); }

    DEV_INFO Record(int id, const char* name, int type, int channel)
    {
        DEV_INFO d = pbtest::Device(name, std::string("id-") + name, "127.0.0.1", type, Settings().serial, channel);
        d.AuxPtz = logged_.get();
        d.AuxPtzId = id;
        d.Online = 1;
        std::lock_guard<CCriticalSection> lock(g_csConfig);
        g_lstDevInfo.push_back(d);
        return d;
    }
    CSearchRecDlg& Open()
    {
        page_ = std::make_unique<CSearchRecDlg>(RECT{0, 0, 1123, 650});
        page_->Create(nullptr);
        page_->resize(1123, 650);
        page_->show();
        AuxEventTargets t;
        t.searchRecPage = page_->Hwnd();
        t.replay = page_.get();
        CAuxPTZEvents::SetTargets(t);
        return *page_;
    }
    std::vector<Pic> Pics(int pane)
    {
        std::lock_guard lk(mu_);
        return pics_[pane];
    }
    std::size_t PicCount(int pane)
    {
        std::lock_guard lk(mu_);
        return pics_[pane].size();
    }
    // The first key picture fed to the pane from index `from` on that fits.
    std::optional<Pic> WaitKey(int pane, std::size_t from, const std::function<bool(const Pic&)>& fits, int ms = 20000)
    {
        std::optional<Pic> found;
        WaitFor(
            [&] {
                const auto v = Pics(pane);
                for (std::size_t i = from; i < v.size() && !found; ++i)
                    if (v[i].key && fits(v[i]))
                        found = v[i];
                return found.has_value();
            },
            ms);
        return found;
    }
    // Searches the camera's card from the form, on the "Front-end Record" source.
    void StartCameraSearch(CSearchRecDlg& page, const DEV_INFO& cam, long long day)
    {
        page.SetSearchDevInfo(&cam);
        page.SourceList()->setCurrentIndex(1);
        page.OnSourceChanged();
        page.FromPicker()->setDateTime(QDateTime(DateOf(day), QTime(0, 0, 0)));
        page.ToPicker()->setDateTime(QDateTime(DateOf(day), QTime(23, 59, 59)));
        page.OnBnClickedBtnSearch();
    }
    void CameraSearch(CSearchRecDlg& page, const DEV_INFO& cam, long long day)
    {
        StartCameraSearch(page, cam, day);
        ASSERT_TRUE(WaitFor([&] { return !page.Searching(); }, 20000));
    }
    // A parent's search of a day's page sent to the camera as the node sends
    // it, then kept on the page.
    void ParentSearch(CSearchRecDlg& page, int id, long long day, int pageNo, const std::string& request)
    {
        pb::CameraQuery q;
        q.from = devproto::SearchTimeText(day);
        q.to = devproto::SearchTimeText(day + 86399);
        ASSERT_EQ(logged_->SendMessage(id, kSystemControlMessage, kMsgRecordSearch, 0,
                                       pb::CameraSearchText(q, pageNo).c_str()),
                  0);
        page.AddPendingSearch({{id, pageNo, q.from, q.to}, request, 4, 9, 0, 0, {}});
    }
    // The result text a parent gets for a page of a day's files.
    std::string ParentText(long long day, int pageNo)
    {
        devproto::RecordQuery q;
        q.start = day;
        q.end = day + 86399;
        const auto files = History().Search(q, Now());
        std::string text;
        for (std::size_t i = std::size_t(pageNo) * 20; i < files.size() && i < std::size_t(pageNo + 1) * 20; ++i)
            text += files[i].path + "?" + std::to_string(files[i].size) + "|";
        return std::to_string(files.size()) + " " + text;
    }
    QString TakeMessage()
    {
        const QString t = page_->MsgDlg()->isVisible() ? page_->MsgDlg()->Text() : QString();
        if (page_->MsgDlg()->isVisible())
            page_->MsgDlg()->OnClickOk();
        return t;
    }

    QTemporaryDir dir_;
    std::string root_;
    CAuxPTZEvents sink_;
    std::unique_ptr<SimControlServer> server_;
    std::unique_ptr<devctrl::DeviceControl> real_;
    std::unique_ptr<LoggingControl> logged_;
    std::vector<fakes::FakePlayBack*> players_;
    std::mutex mu_;
    std::map<std::size_t, std::vector<Pic>> pics_;
    std::unique_ptr<CSearchRecDlg> page_;
    devctrl::DevCtrlOptions options_;
};

TEST_F(RemoteTest, ACameraSearchPagesAndAFilePlaysSteeredFromThePane)
{
    const int id = StartDevice("camera", 0);
    const DEV_INFO cam = Record(id, "Porch", DEV_TYPE_IPC, 0);
    CSearchRecDlg& page = Open();
    const long long yesterday = devproto::DayStart(Now()) - 86400;
    devproto::RecordQuery q;
    q.start = yesterday;
    q.end = yesterday + 86399;
    const auto files = History().Search(q, Now());
    ASSERT_GT(files.size(), 20u);
    CameraSearch(page, cam, yesterday);
    ASSERT_EQ(page.List()->GetItemCount(), 20);
    for (int i = 0; i < 20; ++i)
        EXPECT_EQ(page.List()->GetItemText(i, 0).toStdString(), files[std::size_t(i)].path);
    EXPECT_EQ(page.List()->GetItemText(0, 1).toStdString(), std::to_string(files[0].size));
    const int pages = int((files.size() + 19) / 20);
    EXPECT_TRUE(page.StatusText().contains(QString::number(pages)));
    EXPECT_TRUE(page.NextButton()->isEnabled());
    // The camera keeps the pages: "Next Page" asks it for the second.
    page.OnBnClickedBtnNextPage();
    ASSERT_TRUE(WaitFor([&] {
        return !page.Searching() && page.List()->GetItemCount() > 0 &&
               page.List()->GetItemText(0, 0).toStdString() == files[20].path;
    }, 20000));
    EXPECT_TRUE(page.PrevButton()->isEnabled());

    // A double click plays the camera's file in the selected pane; the
    // first picture shows the file's start.
    const devproto::RecordFileInfo& f = files[20];
    page.OnListDoubleClick(0);
    ASSERT_EQ(page.PaneOf(id), 0);
    auto first = WaitKey(0, 0, [](const Pic&) { return true; });
    ASSERT_TRUE(first);
    EXPECT_EQ(Stamp(first->bytes), StampText(f.start + static_cast<long long>(first->timeMs / 1000)));
    EXPECT_LT(first->timeMs, 2000.0);
    EXPECT_EQ(players_[0]->log.CallsOf("play").size(), 1u);
    page.OnPlayStatusTimer();
    EXPECT_EQ(page.List()->GetItemText(0, 3), LoadStr(497) + "1:" + LoadStr(504));

    // Pause reaches the camera: no more pictures; continue: they come again.
    players_[0]->InjectCommand(kPlayCmdPause, 0);
    ASSERT_TRUE(WaitFor([&] { return !logged_->Commands().empty(); }));
    EXPECT_EQ(logged_->Commands().back(), "file 2 0 -> 0");
    WaitFor([] { return false; }, 500);
    const std::size_t paused = PicCount(0);
    WaitFor([] { return false; }, 1000);
    EXPECT_LE(PicCount(0), paused + 1);
    players_[0]->InjectCommand(kPlayCmdContinue, 0);
    EXPECT_TRUE(WaitFor([&] { return PicCount(0) > paused + 3; }, 10000));
    players_[0]->InjectCommand(kPlayCmdStep, 2);
    ASSERT_TRUE(WaitFor([&] { return logged_->Commands().size() >= 3; }));
    EXPECT_EQ(logged_->Commands()[2], "file 4 2 -> 0") << "speed 2";

    // Seek to 120 s: the pictures go on from the key picture at or before it.
    const std::size_t mark = PicCount(0);
    players_[0]->InjectCommand(kPlayCmdSeek, 120);
    auto sought = WaitKey(0, mark, [](const Pic& p) { return p.timeMs >= 110000 && p.timeMs <= 120000; });
    ASSERT_TRUE(sought);
    EXPECT_EQ(Stamp(sought->bytes), StampText(f.start + static_cast<long long>(sought->timeMs / 1000)));

    // Stop: the camera stops sending and the pane is free.
    players_[0]->InjectCommand(kPlayCmdStop, 0);
    ASSERT_TRUE(WaitFor([&] { return page.PaneOf(id) < 0; }));
    EXPECT_FALSE(players_[0]->isPlaying());
    EXPECT_EQ(logged_->Commands().back(), "file 7 0 -> 0");
    WaitFor([] { return false; }, 400);
    const std::size_t stopped = PicCount(0);
    WaitFor([] { return false; }, 800);
    EXPECT_EQ(PicCount(0), stopped);
    page.OnPlayStatusTimer();
    EXPECT_EQ(page.List()->GetItemText(0, 3), QString());
}

// A parent's search of the camera's card (sent to the camera as the node
// sends it, then kept on the page) is answered with the camera's reply,
// matched by the device, page and range the reply names; the operator's
// list is left alone, and his own search afterwards fills it.
TEST_F(RemoteTest, AParentsCameraSearchIsAnsweredWithTheCamerasReply)
{
    const int id = StartDevice("camera", 0);
    const DEV_INFO cam = Record(id, "Porch", DEV_TYPE_IPC, 0);
    CSearchRecDlg& page = Open();
    std::vector<std::string> answers;
    page.onParentAnswer = [&](const pb::ParentSearch& p, int result, int count, const std::string& text) {
        answers.push_back(p.request + " " + std::to_string(p.requestId) + " " + std::to_string(p.conn) + " " +
                          std::to_string(result) + " " + std::to_string(count) + " " + text);
    };
    const long long yesterday = devproto::DayStart(Now()) - 86400;
    const long long before = yesterday - 86400;
    devproto::RecordQuery q;
    q.start = before;
    q.end = before + 86399;
    const auto theirs = History().Search(q, Now());
    ASSERT_GT(theirs.size(), 20u);

    pb::CameraQuery parent;
    parent.from = devproto::SearchTimeText(before);
    parent.to = devproto::SearchTimeText(before + 86399);
    ASSERT_EQ(logged_->SendMessage(id, kSystemControlMessage, kMsgRecordSearch, 0,
                                   pb::CameraSearchText(parent, 1).c_str()),
              0);
    page.AddPendingSearch({{id, 1, parent.from, parent.to}, "key", 4, 9, 0, 0, {}});
    ASSERT_TRUE(WaitFor([&] { return !answers.empty(); }, 20000));
    std::string text;
    for (std::size_t i = 20; i < theirs.size() && i < 40; ++i)
        text += theirs[i].path + "?" + std::to_string(theirs[i].size) + "|";
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_EQ(answers[0], "key 4 9 0 " + std::to_string(theirs.size()) + " " + text);
    EXPECT_EQ(page.Pending().Parents(), 0u);
    EXPECT_EQ(page.List()->GetItemCount(), 0);
    EXPECT_FALSE(page.Searching());

    CameraSearch(page, cam, yesterday);
    ASSERT_EQ(page.List()->GetItemCount(), 20);
    q.start = yesterday;
    q.end = yesterday + 86399;
    EXPECT_EQ(page.List()->GetItemText(0, 0).toStdString(), History().Search(q, Now()).at(0).path);
    EXPECT_EQ(answers.size(), 1u);
}

// The operator's search and a parent's search of one camera cross (the
// camera answers each a second late), in either order and also when both
// ask the very same page: each is answered with its own page.
TEST_F(RemoteTest, CrossingSearchesOfOneCameraAreEachAnsweredWithTheirOwnPage)
{
    const int id = StartDevice("camera", 0, "search-late");
    const DEV_INFO cam = Record(id, "Porch", DEV_TYPE_IPC, 0);
    CSearchRecDlg& page = Open();
    std::vector<std::string> answers;
    page.onParentAnswer = [&](const pb::ParentSearch& p, int result, int count, const std::string& text) {
        answers.push_back(p.request + " " + std::to_string(result) + " " + std::to_string(count) + " " + text);
    };
    const long long yesterday = devproto::DayStart(Now()) - 86400;
    const long long before = yesterday - 86400;
    devproto::RecordQuery q;
    q.start = yesterday;
    q.end = yesterday + 86399;
    const std::string first = History().Search(q, Now()).at(0).path;
    auto done = [&](std::size_t n) {
        return WaitFor([&] { return answers.size() == n && !page.Searching(); }, 20000);
    };

    // The operator first, then a parent asking another day's second page.
    StartCameraSearch(page, cam, yesterday);
    ParentSearch(page, id, before, 1, "other day");
    EXPECT_TRUE(page.Searching());
    ASSERT_TRUE(done(1));
    EXPECT_EQ(answers[0], "other day 0 " + ParentText(before, 1));
    ASSERT_EQ(page.List()->GetItemCount(), 20);
    EXPECT_EQ(page.List()->GetItemText(0, 0).toStdString(), first);

    // The parent first, asking what the operator then asks too.
    ParentSearch(page, id, yesterday, 0, "same page");
    StartCameraSearch(page, cam, yesterday);
    ASSERT_TRUE(done(2));
    EXPECT_EQ(answers[1], "same page 0 " + ParentText(yesterday, 0));
    ASSERT_EQ(page.List()->GetItemCount(), 20);
    EXPECT_EQ(page.List()->GetItemText(0, 0).toStdString(), first);
    EXPECT_EQ(page.Pending().Parents(), 0u);
    WaitFor([] { return false; }, 1500);
    EXPECT_EQ(answers.size(), 2u) << "each answered once";
    EXPECT_EQ(TakeMessage(), QString());
}

// A camera that never answers: the page gives up its own search with a
// message and answers the parent "nothing found"; the failures the control
// reports later change nothing.
TEST_F(RemoteTest, ACameraThatNeverAnswersFreesTheOperatorAndTheParentOnTimeOut)
{
    options_.timings.requestTimeoutMs = 5000;
    CSearchRecDlg::s_searchTimeoutMs = 1000;
    const int id = StartDevice("camera", 0, "search-silent");
    const DEV_INFO cam = Record(id, "Porch", DEV_TYPE_IPC, 0);
    CSearchRecDlg& page = Open();
    std::vector<std::string> answers;
    page.onParentAnswer = [&](const pb::ParentSearch& p, int result, int count, const std::string& text) {
        answers.push_back(p.request + " " + std::to_string(result) + " " + std::to_string(count) + " " + text);
    };
    const long long yesterday = devproto::DayStart(Now()) - 86400;
    ParentSearch(page, id, yesterday, 0, "parent");
    StartCameraSearch(page, cam, yesterday);
    ASSERT_TRUE(WaitFor([&] { return answers.size() == 1 && !page.Searching(); }, 20000));
    EXPECT_EQ(answers[0], "parent 1 0 ");
    EXPECT_EQ(TakeMessage(), LoadStr(5901));
    EXPECT_EQ(page.Pending().Parents(), 0u);
    // The control's own time-out comes later, for both requests.
    WaitFor([] { return false; }, 6000);
    EXPECT_EQ(answers.size(), 1u);
    EXPECT_EQ(TakeMessage(), QString());
    EXPECT_EQ(page.List()->GetItemCount(), 0);
    // The page is free: the next search goes out.
    StartCameraSearch(page, cam, yesterday);
    EXPECT_TRUE(page.Searching());
}

TEST_F(RemoteTest, TwoTickedCameraFilesDownloadOneAfterAnotherIntoWholeFiles)
{
    const int id = StartDevice("camera", 0);
    const DEV_INFO cam = Record(id, "Porch", DEV_TYPE_IPC, 0);
    CSearchRecDlg& page = Open();
    const long long yesterday = devproto::DayStart(Now()) - 86400;
    devproto::RecordQuery q;
    q.start = yesterday;
    q.end = yesterday + 86399;
    const auto files = History().Search(q, Now());
    CameraSearch(page, cam, yesterday);
    ASSERT_GE(page.List()->GetItemCount(), 3);
    ASSERT_TRUE(page.DownloadButton()->isEnabled());
    ASSERT_TRUE(WaitFor([&] { return QFile::exists(QString::fromStdString(page.DownloadPath())); }));
    // The two shortest files of the page.
    std::vector<int> rows;
    for (int i = 0; i < page.List()->GetItemCount(); ++i)
        rows.push_back(i);
    std::sort(rows.begin(), rows.end(), [&](int a, int b) { return files[std::size_t(a)].size < files[std::size_t(b)].size; });
    rows.resize(2);
    std::sort(rows.begin(), rows.end());
    for (int r : rows)
        page.List()->SetCheck(r, TRUE);
    page.OnBnClickedDownload();
    ASSERT_EQ(page.m_bDownload, 1);
    EXPECT_FALSE(page.QueryButton()->isEnabled()) << "a batch locks the search";
    EXPECT_EQ(page.DownloadButton()->Caption(), LoadStr(464));
    ASSERT_TRUE(WaitFor([&] { return page.m_bDownload == 0; }, 240000));
    EXPECT_TRUE(page.QueryButton()->isEnabled());
    EXPECT_EQ(page.DownloadButton()->Caption(), LoadStr(465));
    const auto commands = logged_->Commands();
    ASSERT_EQ(commands.size(), 2u) << "one after another, the ticked ones only";
    for (int k = 0; k < 2; ++k) {
        const auto& f = files[std::size_t(rows[std::size_t(k)])];
        EXPECT_EQ(commands[std::size_t(k)], "download " + f.path);
        EXPECT_EQ(page.List()->GetItemText(rows[std::size_t(k)], 2), LoadStr(494));
        const std::string local = page.DownloadPath() + f.path.substr(f.path.rfind('/') + 1);
        EXPECT_EQ(QFile(QString::fromStdString(local)).size(), f.size) << local;
        EXPECT_NEAR(ProbeSeconds(local), double(f.end - f.start), 1.0) << local;
    }
}

class RecorderTest : public RemoteTest {};

TEST_F(RecorderTest, ADayOnTheRulerPlaysFromAClickMovesBy600AndExportsFiveMinutes)
{
    const int id = StartDevice("nvr", 4);
    long long day = 0;
    int ch = 0;
    ASSERT_TRUE(FindRecorded({{12 * 60 + 20, 12 * 60 + 41}, {10 * 60, 10 * 60 + 5}}, day, ch));
    const DEV_INFO nvr = Record(id, "Vault", DEV_TYPE_NVR, ch);
    CSearchRecDlg& page = Open();
    page.DayPicker()->setDate(DateOf(day));
    page.OnBnClickedBtnTimePlayback();
    page.SetSearchDevInfo(&nvr);
    ASSERT_TRUE(WaitFor([&] { return page.TimeBar()->HasRow(0); }, 20000));
    EXPECT_EQ(page.Row(0).dayInfo.map, History().DayMap(ch, day, Now())) << "minute by minute";
    EXPECT_EQ(page.Row(0).nvr, 1);

    // A click at 12:34:56: the first picture is stamped within a second of it.
    const int at = 12 * 3600 + 34 * 60 + 56;
    page.OnPlaybackSeek(0, at);
    ASSERT_EQ(page.Row(0).pane, 0);
    auto first = WaitKey(0, 0, [](const Pic&) { return true; });
    ASSERT_TRUE(first);
    const std::string stamp = Stamp(first->bytes);
    ASSERT_EQ(stamp.size(), 19u);
    const int shown = std::stoi(stamp.substr(11, 2)) * 3600 + std::stoi(stamp.substr(14, 2)) * 60 + std::stoi(stamp.substr(17, 2));
    EXPECT_LE(at - shown, 1);
    EXPECT_GE(at - shown, 0);
    // The pane plays the segment of 12:30:00; the ruler adds its start.
    EXPECT_EQ(page.Row(0).playSecond, 12 * 3600 + 30 * 60);
    EXPECT_NEAR(first->timeMs, (shown - page.Row(0).playSecond) * 1000.0, 1000.0);
    EXPECT_EQ(page.TimeBar()->GetRowTime(0), at);

    // Next: 12:40:00; previous from there: 12:30:00.
    struct Step {
        int command;
        int second;
    } steps[] = {{kPlayCmdNext, 12 * 3600 + 40 * 60}, {kPlayCmdPrevious, 12 * 3600 + 30 * 60}};
    for (const Step& s : steps) {
        const std::size_t mark = PicCount(0);
        players_[0]->InjectCommand(s.command, 0);
        auto pic = WaitKey(0, mark, [](const Pic& p) { return p.timeMs == 0; });
        ASSERT_TRUE(pic) << s.command;
        EXPECT_EQ(Stamp(pic->bytes), StampText(day + s.second)) << s.command;
        EXPECT_EQ(page.TimeBar()->GetRowTime(0), s.second);
        ASSERT_TRUE(WaitFor([&] { return page.Row(0).playSecond == s.second; }));
    }
    players_[0]->InjectCommand(kPlayCmdStop, 0);
    ASSERT_TRUE(WaitFor([&] { return page.Row(0).playing == 0; }));
    EXPECT_EQ(page.PaneOf(id), -1);
    EXPECT_EQ(logged_->Commands().back().substr(0, 6), "nvr 3 ");

    // Export 10:00:00 to 10:05:00: an MP4 of 300 s.
    page.ExportFrom()->setTime(QTime(10, 0, 0));
    page.ExportTo()->setTime(QTime(10, 0, 0));
    page.OnBnClickedExport();
    EXPECT_EQ(page.MsgDlg()->Text(), LoadStr(1479)) << "an empty range";
    page.MsgDlg()->OnClickOk();
    page.ExportTo()->setTime(QTime(10, 5, 0));
    page.OnBnClickedExport();
    ASSERT_TRUE(WaitFor([&] { return page.MsgDlg()->isVisible(); }, 240000));
    EXPECT_EQ(page.MsgDlg()->Text(), LoadStr(5904));
    EXPECT_EQ(page.ExportProgressText(), "100");
    const std::string path = page.ExportPath();
    EXPECT_NE(path.find("/Record/"), std::string::npos);
    EXPECT_NEAR(ProbeSeconds(path), 300.0, 1.0) << path;
}


// The page with its real player panes, as the running client has them: what
// a pane shows is what the operator sees.
class RealPaneTest : public RemoteTest {
protected:
    struct Shown {
        double timeMs;
        bool key;
    };
    void SetUp() override
    {
        RemoteTest::SetUp();
        PlayBackHook::Reset();
        render::SetAudioOutputFactory([] { return std::unique_ptr<render::AudioOutput>(new QuietSound); });
    }
    void TearDown() override
    {
        RemoteTest::TearDown();
        render::SetAudioOutputFactory(nullptr);
    }
    // The page, with every picture pane 0 shows written down.
    CSearchRecDlg& OpenWithPanes()
    {
        CSearchRecDlg& page = Open();
        pane_ = dynamic_cast<playback::PlayBackPane*>(page.GetPlayer(0));
        EXPECT_NE(pane_, nullptr);
        if (pane_)
            pane_->Engine().SetObserver([this](const playback::ShownPicture& p) {
                std::lock_guard lk(mu_);
                shown_.push_back({p.timeMs, p.key});
            });
        return page;
    }
    std::vector<Shown> ShownPics()
    {
        std::lock_guard lk(mu_);
        return shown_;
    }
    std::size_t ShownCount()
    {
        std::lock_guard lk(mu_);
        return shown_.size();
    }
    // The operator's double click on a result row.
    void DoubleClickRow(CSearchRecDlg& page, int row)
    {
        QWidget* vp = page.List()->viewport();
        page.List()->scrollTo(page.List()->model()->index(row, 0));
        QApplication::processEvents();
        const QPoint at = page.List()->visualRect(page.List()->model()->index(row, 0)).center();
        for (QEvent::Type t : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease, QEvent::MouseButtonDblClick,
                               QEvent::MouseButtonRelease}) {
            const bool down = t != QEvent::MouseButtonRelease;
            QMouseEvent e(t, at, at, vp->mapToGlobal(at), Qt::LeftButton, down ? Qt::LeftButton : Qt::NoButton,
                          Qt::NoModifier);
            QApplication::sendEvent(vp, &e);
        }
    }
    // No picture for a while: the pane stands still.
    std::size_t Settled(int ms = 1200)
    {
        std::size_t n = ShownCount();
        for (int i = 0; i < 20; ++i) {
            WaitFor([] { return false; }, ms / 4);
            const std::size_t m = ShownCount();
            if (m == n)
                return n;
            n = m;
        }
        return n;
    }
    struct QuietSound : render::AudioOutput {
        bool Start(int, int, int) override { return true; }
        void Stop() override {}
        void Write(const std::uint8_t*, size_t) override {}
    };

    playback::PlayBackPane* pane_ = nullptr;
    std::vector<Shown> shown_;
};

// A camera file downloaded plays from its row as a local file, with its play
// status; at its end the pane is free, and in the one-pane layout the next
// double click plays the next file (from the camera, which has no copy of it).
TEST_F(RealPaneTest, ADownloadedCameraFilePlaysFromItsRowAndFreesItsPaneAtItsEnd)
{
    const int id = StartDevice("camera", 0, "none", 2);
    const DEV_INFO cam = Record(id, "Porch", DEV_TYPE_IPC, 0);
    CSearchRecDlg& page = OpenWithPanes();
    ASSERT_TRUE(pane_);
    const long long yesterday = devproto::DayStart(Now()) - 86400;
    devproto::RecordQuery q;
    q.start = yesterday;
    q.end = yesterday + 86399;
    const auto files = History().Search(q, Now());
    // One pane shown (the toolbar's button).
    page.SetPlayerLayout(1);
    CameraSearch(page, cam, yesterday);
    ASSERT_GE(page.List()->GetItemCount(), 2);
    int row = 0;
    for (int i = 1; i < page.List()->GetItemCount(); ++i)
        if (files[std::size_t(i)].size < files[std::size_t(row)].size)
            row = i;
    const int other = row == 0 ? 1 : 0;
    const auto& f = files[std::size_t(row)];
    page.List()->SetCheck(row, TRUE);
    page.DownloadButton()->click();
    ASSERT_TRUE(WaitFor([&] { return page.m_bDownload == 0; }, 240000));
    ASSERT_EQ(page.List()->GetItemText(row, 2), LoadStr(494));
    const std::string local = page.DownloadPath() + f.path.substr(f.path.rfind('/') + 1);
    ASSERT_TRUE(QFile::exists(QString::fromStdString(local)));

    DoubleClickRow(page, row);
    EXPECT_EQ(page.PaneOf(id), -1) << "the copy plays, not the camera";
    ASSERT_TRUE(WaitFor([&] { return ShownCount() >= 3; }, 20000))
        << pane_->ErrorText().toStdString();
    EXPECT_TRUE(pane_->ErrorText().isEmpty());
    EXPECT_EQ(pane_->LengthSeconds(), int(f.end - f.start));
    EXPECT_TRUE(ShownPics().front().key);
    const QString playing = LoadStr(497) + "1:" + LoadStr(504);
    EXPECT_TRUE(WaitFor([&] { return page.List()->GetItemText(row, 3) == playing; }, 3000)) << "play status";

    // To its last seconds from the pane's bar: it ends, the pane is free.
    pane_->Command(kPlayCmdSeek, int(f.end - f.start) - 2);
    ASSERT_TRUE(WaitFor([&] { return pane_->isPlaying() == 0; }, 15000)) << "an ended file frees its pane";
    EXPECT_TRUE(WaitFor([&] { return page.List()->GetItemText(row, 3).isEmpty(); }, 3000));

    // One pane shown: the next double click plays at once.
    const std::size_t before = ShownCount();
    DoubleClickRow(page, other);
    EXPECT_EQ(page.PaneOf(id), 0) << "no copy: from the camera";
    EXPECT_TRUE(WaitFor([&] { return ShownCount() > before; }, 20000));
    EXPECT_TRUE(WaitFor([&] { return page.List()->GetItemText(other, 3) == playing; }, 3000));
}

// A camera's replay paused from the pane's bar obeys a seek and steps as a
// file does: the seek shows the key picture at or before the second and
// nothing more; each step shows the next picture.
TEST_F(RealPaneTest, APausedCameraReplaySeeksAndStepsAsAFileDoes)
{
    const int id = StartDevice("camera", 0);
    const DEV_INFO cam = Record(id, "Porch", DEV_TYPE_IPC, 0);
    CSearchRecDlg& page = OpenWithPanes();
    ASSERT_TRUE(pane_);
    const long long yesterday = devproto::DayStart(Now()) - 86400;
    CameraSearch(page, cam, yesterday);
    ASSERT_GT(page.List()->GetItemCount(), 0);
    DoubleClickRow(page, 0);
    ASSERT_EQ(page.PaneOf(id), 0);
    ASSERT_TRUE(WaitFor([&] { return ShownCount() >= 5; }, 20000)) << pane_->ErrorText().toStdString();
    const double frameMs = 1000.0 / Settings().historyFps;

    pane_->Command(kPlayCmdPause, 0);
    const std::size_t paused = Settled();
    ASSERT_LT(ShownPics().back().timeMs, 60000.0);

    // Seeks, forward and back: one picture each, the key picture of the second.
    for (int second : {120, 61, 300}) {
        const std::size_t mark = Settled();
        pane_->Command(kPlayCmdSeek, second);
        ASSERT_TRUE(WaitFor([&] { return ShownCount() > mark; }, 10000)) << "seek to " << second;
        const std::size_t after = Settled();
        const auto pics = ShownPics();
        EXPECT_EQ(after, mark + 1) << "one picture at the new place, seek to " << second;
        EXPECT_TRUE(pics[mark].key);
        EXPECT_LE(pics[mark].timeMs, second * 1000.0);
        EXPECT_GT(pics[mark].timeMs, (second - kSimKeySeconds) * 1000.0);
    }
    // Steps: the next picture each.
    for (int i = 0; i < 3; ++i) {
        const std::size_t mark = Settled();
        const double last = ShownPics().back().timeMs;
        pane_->Command(kPlayCmdStep, 0);
        ASSERT_TRUE(WaitFor([&] { return ShownCount() > mark; }, 10000)) << "step " << i;
        EXPECT_EQ(Settled(), mark + 1) << "one picture a step";
        EXPECT_NEAR(ShownPics().back().timeMs, last + frameMs, 1.0) << "step " << i;
    }
    EXPECT_GT(ShownCount(), paused);
    // Continue: the pictures flow again from there.
    const double at = ShownPics().back().timeMs;
    const std::size_t n = ShownCount();
    pane_->Command(kPlayCmdContinue, 0);
    ASSERT_TRUE(WaitFor([&] { return ShownCount() > n + 5; }, 10000));
    EXPECT_GT(ShownPics().back().timeMs, at);
    EXPECT_LT(ShownPics().back().timeMs, at + 30000);
}


// A recorder's day stepped by Next and Previous from the pane's bar: once
// the step is clicked nothing of the old place is shown, neither a picture
// that was waiting in the pane nor its second on the ruler.
TEST_F(RealPaneTest, ARecordersStepShowsNothingOfTheOldPlace)
{
    const int id = StartDevice("nvr", 4);
    long long day = 0;
    int ch = 0;
    ASSERT_TRUE(FindRecorded({{12 * 60 + 20, 12 * 60 + 41}}, day, ch));
    const DEV_INFO nvr = Record(id, "Vault", DEV_TYPE_NVR, ch);
    CSearchRecDlg& page = OpenWithPanes();
    ASSERT_TRUE(pane_);
    page.DayPicker()->setDate(DateOf(day));
    page.OnBnClickedBtnTimePlayback();
    page.SetSearchDevInfo(&nvr);
    ASSERT_TRUE(WaitFor([&] { return page.TimeBar()->HasRow(0); }, 20000));
    page.OnPlaybackSeek(0, 12 * 3600 + 34 * 60 + 56);  // 296 s into the segment of 12:30
    ASSERT_TRUE(WaitFor([&] { return ShownCount() >= 25; }, 20000)) << pane_->ErrorText().toStdString();

    struct Step {
        int command;
        int second;
    } steps[] = {{kPlayCmdNext, 12 * 3600 + 40 * 60}, {kPlayCmdPrevious, 12 * 3600 + 30 * 60}};
    for (const Step& s : steps) {
        // The pane has played a few seconds at the place it leaves.
        ASSERT_TRUE(WaitFor([&] { return ShownPics().back().timeMs > 5000.0; }, 20000)) << s.command;
        const int before = page.TimeBar()->GetRowTime(0);
        const std::size_t mark = ShownCount();
        const double left = ShownPics().back().timeMs;
        pane_->Command(s.command, 0);
        // Until the new place has played a second, from its segment's start:
        // every ruler second seen is the one at the click or one of the new
        // place.
        std::vector<int> ruler;
        ASSERT_TRUE(WaitFor(
            [&] {
                ruler.push_back(page.TimeBar()->GetRowTime(0));
                return ShownCount() > mark + 25;
            },
            20000))
            << s.command;
        const auto pics = ShownPics();
        for (std::size_t i = mark; i < pics.size(); ++i)
            EXPECT_LT(pics[i].timeMs, left - 2000.0) << "picture " << i - mark << " after step " << s.command
                                                     << " is of the old place";
        for (int at : ruler)
            EXPECT_TRUE(at == before || (at >= s.second && at < s.second + 60))
                << "ruler at " << at << " after step " << s.command << " from " << before;
    }
}

// The window busy for a while as Next is clicked: the recorder's pictures of
// the old place reached the pane together and wait there, decoded or queued,
// at the click. None of them is shown after it (one may be on its way).
TEST_F(RealPaneTest, ARecordersStepDropsThePicturesWaitingInThePane)
{
    const int id = StartDevice("nvr", 4);
    long long day = 0;
    int ch = 0;
    ASSERT_TRUE(FindRecorded({{12 * 60 + 20, 12 * 60 + 51}}, day, ch));
    const DEV_INFO nvr = Record(id, "Vault", DEV_TYPE_NVR, ch);
    CSearchRecDlg& page = OpenWithPanes();
    ASSERT_TRUE(pane_);
    page.DayPicker()->setDate(DateOf(day));
    page.OnBnClickedBtnTimePlayback();
    page.SetSearchDevInfo(&nvr);
    ASSERT_TRUE(WaitFor([&] { return page.TimeBar()->HasRow(0); }, 20000));
    page.OnPlaybackSeek(0, 12 * 3600 + 34 * 60 + 56);  // 296 s into the segment of 12:30
    ASSERT_TRUE(WaitFor([&] { return ShownCount() >= 25; }, 20000)) << pane_->ErrorText().toStdString();

    // Two seconds of the recorder's pictures wait in the window's queue, then
    // reach the pane at once: the pane shows the first of them (late) at
    // once, the rest wait their pace. Next is clicked between two pictures.
    std::this_thread::sleep_for(std::chrono::milliseconds(2000));
    const std::size_t held = ShownCount();
    ASSERT_TRUE(WaitFor([&] { return ShownCount() > held; }, 5000));
    WaitFor([] { return false; }, 40);
    const std::size_t mark = ShownCount();
    pane_->Command(kPlayCmdNext, 0);
    ASSERT_TRUE(WaitFor([&] { return ShownCount() > mark + 25; }, 20000));
    const auto pics = ShownPics();
    std::size_t old = 0;
    for (std::size_t i = mark; i < pics.size(); ++i)
        old += pics[i].timeMs >= 290000.0 ? 1 : 0;
    EXPECT_LE(old, 1u) << "pictures of the old place shown after Next";
}

}  // namespace
