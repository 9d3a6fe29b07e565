// A parent's window while a hostile child floods it with alarms: the client
// logged in to a child written from the cascade protocol alone, which lists
// 100 cameras and then sends ALARM frames for them as fast as its socket
// takes them, for 20 s (BENCH_FLOOD_S). Measured: the longest turn of the
// parent's UI thread (the longest gap between the ticks of a 1 ms timer,
// less the interval) from the flood's start until 2 s after its end, and
// the growth of the process's resident memory from before the flood to
// after it, once the window has taken what was waiting. Before the flood a
// simulated camera (devsim's library, in this process, on 127.0.49.2) is
// added through the device page and played in a pane by a double click in
// the tree, as an operator does; measured too: the longest gap between the
// pictures that pane paints, over a quiet spell of 5 s before the flood (the
// camera's frame interval and the window's own jitter) and over the flood
// until 2 s after its end.
// Goals: the longest turn under 200 ms; the pane's longest picture gap over
// the flood under 200 ms; memory within 50 MB of before. No reference tool:
// the figures are ours.
//
// The picture gap is a painting figure, measured on an X server only: run
// the benchmark on Xvfb with QT_QPA_PLATFORM=xcb and DISPLAY set. Without a
// platform it runs offscreen, where putting a picture on a screen costs
// nothing: the other figures are printed, the picture gap is not.
#include <QApplication>
#include <QDateTime>
#include <QElapsedTimer>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <QTimer>
#include <QTreeWidget>

#include "admin/CfgManagerDlg.h"
#include "admin/DevForm.h"
#include "admin/SettingDevInfoDlg.h"
#include "alarm/AlarmListDlg.h"
#include "bench/ParentClient.h"
#include "components/render/IRender.h"
#include "components/render/widgets/FfmpegRender.h"
#include "components/vx/VxProto.h"
#include "devtree/ControlObjects.h"
#include "devtree/DeviceListDlg.h"
#include "live/VideoManagerDlg.h"
#include "live/VideoWnd.h"
#include "tools/devsim/SimControlServer.h"
#include "tools/devsim/SimDevice.h"
#include "tools/devsim/SimVideoServer.h"
#include "ui/ReportCtrl.h"

namespace {

constexpr int kDevices = 100;
constexpr const char* kMac = "02-00-00-00-49-01";

std::string Address(int i) { return "10.49.0." + std::to_string(i + 1); }

long RssKb()
{
    std::ifstream in("/proc/self/status");
    for (std::string line; std::getline(in, line);)
        if (line.rfind("VmRSS:", 0) == 0)
            return std::atol(line.c_str() + 6);
    return 0;
}

// The hostile child: greets, takes any login, answers the list request and
// then floods.
class HostileChild {
public:
    HostileChild()
    {
        listen_ = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in sa{};
        sa.sin_family = AF_INET;
        inet_pton(AF_INET, "127.0.0.1", &sa.sin_addr);
        bind(listen_, reinterpret_cast<sockaddr*>(&sa), sizeof sa);
        listen(listen_, 1);
        socklen_t len = sizeof sa;
        getsockname(listen_, reinterpret_cast<sockaddr*>(&sa), &len);
        port = ntohs(sa.sin_port);
    }
    ~HostileChild()
    {
        if (fd_ >= 0)
            close(fd_);
        close(listen_);
    }
    // Until the parent asked for the list and got it.
    bool Serve()
    {
        fd_ = accept(listen_, nullptr, nullptr);
        if (fd_ < 0)
            return false;
        Send(vxproto::kHello, vxproto::MakeHello(std::string(32, 'b')));
        vxproto::Frame f;
        if (!Read(f) || f.type != vxproto::kLogin)
            return false;
        Send(vxproto::kLoginResult, vxproto::MakeInt(vxproto::kLoginOk));
        std::vector<VSS_DEV_ITEM> items;
        for (int i = 0; i < kDevices; ++i)
            items.push_back(bench::CameraItem(Address(i), "flood camera " + std::to_string(i), kMac, i + 1));
        while (Read(f))
            if (f.type == vxproto::kDevListRequest) {
                Send(vxproto::kDevList, vxproto::MakeDevList(0, items.data(), items.size()));
                return true;
            }
        return false;
    }
    // Alarms as fast as the socket takes them until ms pass; how many.
    long Flood(int ms)
    {
        DEV_ALARM_INFO a{};
        const QDateTime now = QDateTime::currentDateTime();
        a.nYear = now.date().year();
        a.nMonth = now.date().month();
        a.nDay = now.date().day();
        a.nHour = now.time().hour();
        a.nMinute = now.time().minute();
        a.nType = 14;
        std::vector<std::string> bodies;
        for (int i = 0; i < kDevices; ++i)
            bodies.push_back(vxproto::MakeAlarm((std::string(kMac) + ":" + Address(i)).c_str(), 0, a));
        QElapsedTimer t;
        t.start();
        long n = 0;
        std::string batch;
        while (t.elapsed() < ms) {
            batch.clear();
            for (int i = 0; i < 64; ++i, ++n) {
                seq_ = vxproto::NextSeq(seq_);
                batch += vxproto::Encode(vxproto::kAlarm, seq_, bodies[static_cast<std::size_t>(n % kDevices)]);
            }
            if (send(fd_, batch.data(), batch.size(), MSG_NOSIGNAL) < 0)
                break;
        }
        return n;
    }
    int port = 0;

private:
    void Send(std::uint8_t type, const std::string& body)
    {
        seq_ = vxproto::NextSeq(seq_);
        const std::string bytes = vxproto::Encode(type, seq_, body);
        (void)!send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    }
    bool Read(vxproto::Frame& f)
    {
        char buf[4096];
        while (reader_.Next(f) == vxproto::FrameReader::Result::kNeedMore) {
            const ssize_t n = recv(fd_, buf, sizeof buf, 0);
            if (n <= 0)
                return false;
            reader_.Feed(buf, static_cast<std::size_t>(n));
        }
        return !reader_.Failed();
    }
    int listen_ = -1;
    int fd_ = -1;
    std::uint32_t seq_ = 0;
    vxproto::FrameReader reader_;
};

// The simulated camera the parent's pane plays: its protocol side and its
// video, on one loopback address.
class SimCameraDevice {
public:
    static constexpr const char* kAddress = "127.0.49.2";
    static constexpr const char* kPassword = "sim-pass";
    bool Start(std::string& error)
    {
        settings.type = "camera";
        settings.bind = kAddress;
        settings.port = 0;
        settings.ptzPort = 0;
        settings.videoPort = 0;
        settings.password = kPassword;
        settings.lifetimeSeconds = 0;
        if (!FinishDevSimSettings(settings, error))
            return false;
        std::vector<std::shared_ptr<SimCamera>> cams{std::make_shared<SimCamera>(settings.serial, 1)};
        dev_ = std::make_shared<SimDevice>(settings, cams);
        control_ = std::make_unique<SimControlServer>(std::vector<std::shared_ptr<SimDevice>>{dev_});
        if (!control_->Start(error))
            return false;
        video_ = std::make_unique<SimVideoServer>(settings, cams);
        return video_->Start(error);
    }
    void Stop()
    {
        if (video_)
            video_->Stop();
        if (control_)
            control_->Stop();
    }
    int VideoPort() const { return video_->Port(); }
    int PtzPort() const { return control_->Port(0); }
    DevSimSettings settings;

private:
    std::shared_ptr<SimDevice> dev_;
    std::unique_ptr<SimControlServer> control_;
    std::unique_ptr<SimVideoServer> video_;
};

// Every render the window makes, to count the pictures they paint; only the
// one pane plays, so the sum changes when that pane paints a new picture.
// A render the window lets go keeps its count in the sum.
class CountedRender;
std::vector<CountedRender*> gRenders;
std::uint64_t gRetiredPictures = 0;

class CountedRender : public render::FfmpegRender {
public:
    explicit CountedRender(QWidget* parent) : FfmpegRender(parent) { gRenders.push_back(this); }
    ~CountedRender() override
    {
        gRetiredPictures += ShownPictures();
        gRenders.erase(std::find(gRenders.begin(), gRenders.end(), this));
    }
};

std::uint64_t ShownPictures()
{
    std::uint64_t n = gRetiredPictures;
    for (const CountedRender* r : gRenders)
        n += r->ShownPictures();
    return n;
}

// The longest gap between two new pictures painted, seen from a 1 ms timer
// on the UI thread (where the paint happens), from Reset on.
class PictureGapMeter {
public:
    PictureGapMeter()
    {
        tick_.setTimerType(Qt::PreciseTimer);
        tick_.setInterval(1);
        QObject::connect(&tick_, &QTimer::timeout, [this] {
            const std::uint64_t shown = ShownPictures();
            if (shown == shown_)
                return;
            const double now = t_.nsecsElapsed() / 1e6;
            if (last_ >= 0 && now - last_ > worst_)
                worst_ = now - last_;
            last_ = now;
            shown_ = shown;
            ++pictures_;
        });
        t_.start();
        tick_.start();
    }
    // A new spell: the gap that is open now is measured from its start.
    void Reset()
    {
        worst_ = 0;
        pictures_ = 0;
        if (last_ >= 0)
            last_ = t_.nsecsElapsed() / 1e6;
    }
    double Worst() const { return worst_; }
    // How long since the last new picture.
    double OpenGap() const { return last_ >= 0 ? t_.nsecsElapsed() / 1e6 - last_ : 0; }
    long Pictures() const { return pictures_; }
    // The end of the spell: a gap still open counts up to now.
    void Stop()
    {
        tick_.stop();
        if (last_ >= 0 && t_.nsecsElapsed() / 1e6 - last_ > worst_)
            worst_ = t_.nsecsElapsed() / 1e6 - last_;
    }

private:
    QElapsedTimer t_;
    QTimer tick_;
    std::uint64_t shown_ = 0;
    double last_ = -1, worst_ = 0;
    long pictures_ = 0;
};

// The camera added through the device page, on line, and played in the
// grid's selected pane by a double click in the tree; the pane once it
// paints pictures, or null.
CVideoWnd* PlayCamera(CIPCClientDlg& dlg, const SimCameraDevice& cam)
{
    constexpr const char* kName = "Pane camera";
    CSettingDevInfoDlg& page = *dlg.m_pCfgManagerDlg->DevicePage();
    DevForm f;
    f.group = "Default";
    f.name = kName;
    f.type = kTypeIpc;
    f.address = SimCameraDevice::kAddress;
    f.videoPort = std::to_string(cam.VideoPort());
    f.ptzPort = std::to_string(cam.PtzPort());
    f.login = "admin";
    f.password = SimCameraDevice::kPassword;
    page.OnSourceLocal();
    page.WriteForm(f);
    page.OnBnClickedBtnDevAdd();
    const auto record = [&]() -> DEV_INFO* {
        for (DEV_INFO& d : g_lstDevInfo)
            if (std::string(d.DevName) == kName)
                return &d;
        return nullptr;
    };
    if (!bench::Serve([&] { return record() && record()->Online == 1; }, 15000)) {
        std::fprintf(stderr, "the simulated camera did not come on line\n");
        return nullptr;
    }
    const auto found = dlg.m_pDeviceListDlg->Tree()->findItems(QString::fromUtf8(kName),
                                                               Qt::MatchExactly | Qt::MatchRecursive);
    if (found.isEmpty()) {
        std::fprintf(stderr, "the tree does not show the simulated camera\n");
        return nullptr;
    }
    dlg.m_pDeviceListDlg->OnDblClkTree(found.front());
    CVideoManagerDlg& grid = *dlg.m_pVideoManagerDlg;
    CVideoWnd* pane = grid.Pane(grid.m_nSelWnd);
    const std::uint64_t before = ShownPictures();
    if (!bench::Serve([&] { return pane->m_bWatching && ShownPictures() >= before + 25; }, 20000)) {
        std::fprintf(stderr, "the pane shows no pictures of the simulated camera\n");
        return nullptr;
    }
    return pane;
}

using bench::Serve;

}  // namespace

int main(int argc, char** argv)
{
    const int floodMs = 1000 * (std::getenv("BENCH_FLOOD_S") ? std::atoi(std::getenv("BENCH_FLOOD_S")) : 20);
    bench::ParentClient parent;
    if (!parent.Start("bench_alarm_flood"))
        return 1;
    QApplication app(argc, argv);
    if (!parent.Init())
        return 1;
    const bool onScreen = QGuiApplication::platformName() != QLatin1String("offscreen");
    RenderHook::Install([](QWidget* p) -> std::unique_ptr<IRender> { return std::make_unique<CountedRender>(p); });
    SimCameraDevice camera;
    std::string error;
    if (!camera.Start(error)) {
        std::fprintf(stderr, "the simulated camera did not start: %s\n", error.c_str());
        return 1;
    }

    HostileChild child;
    std::atomic<int> served{-1};
    std::thread greeter([&] { served = child.Serve() ? 1 : 0; });
    auto dlg = bench::ParentClient::Open("Flood", child.port);
    // The device control, the stream puller and the tree now rather than
    // after the window's start-up delay.
    dlg->OnTimer(TIMER_INIT_TREE);
    // No first-start LAN search (the window schedules one as its device list
    // is empty): it ends by playing the group "Default" in the grid, which
    // would restart the measured pane at a moment of its own.
    dlg->Timers().KillTimer(TIMER_LAN_SEARCH);
    const bool listed = Serve(
        [&] {
            for (const VSS_INFO& s : g_lstVssInfo)
                if (s.pDevList && s.pDevList->size() == static_cast<std::size_t>(kDevices))
                    return true;
            return false;
        },
        60000);
    greeter.join();
    if (!listed || served != 1) {
        std::fprintf(stderr, "the child's list did not reach the parent\n");
        return 1;
    }
    CVideoWnd* pane = PlayCamera(*dlg, camera);
    if (!pane)
        return 1;
    bench::TurnMeter turns;
    PictureGapMeter gaps;
    // The same while quiet, for comparison.
    Serve([] { return false; }, 5000);
    const double idle = turns.Worst();
    const double quietGap = std::max(gaps.Worst(), gaps.OpenGap());
    const long quietPictures = gaps.Pictures();
    const long before = RssKb();
    turns.Reset();
    gaps.Reset();
    const double floodStart = turns.Ms();
    std::atomic<long> sent{-1};
    std::thread flood([&] { sent = child.Flood(floodMs); });
    Serve([&] { return sent >= 0; }, floodMs + 60000);
    const double floodEnd = turns.Ms();
    Serve([&] { return turns.Ms() > floodEnd + 2000; }, 5000);
    turns.Stop();
    gaps.Stop();
    const bool stillPlaying = pane->m_bWatching != 0;
    flood.join();
    const long after = RssKb();
    const int rows = dlg->m_pAlarmListDlg ? dlg->m_pAlarmListDlg->List()->GetItemCount() : -1;
    std::fprintf(stderr, "quiet (5 s): longest turn %.1f ms; the pane painted %ld pictures, longest gap %.1f ms\n",
                 idle, quietPictures, quietGap);
    std::fprintf(stderr, "flood: the pane painted %ld pictures, longest gap %.1f ms; %s\n", gaps.Pictures(),
                 gaps.Worst(), stillPlaying ? "still playing at the end" : "NOT playing at the end");
    std::fprintf(stderr, "flood: the longest turn ended %.0f ms after the flood's start (the flood ended at %.0f ms)\n",
                 turns.WorstAt() - floodStart, floodEnd - floodStart);
    std::fprintf(stderr, "flood: %ld alarms in %d ms; %d rows in the alarm list; rss %ld -> %ld kB\n", sent.load(),
                 floodMs, rows, before, after);

    bench::ParentClient::Close(dlg);
    // The program's close: the stream objects, then the drivers.
    ReleaseControlObjects(10000);
    RenderHook::Reset();
    camera.Stop();
    parent.End();
    if (onScreen)
        std::printf("RESULT alarm_flood_longest_picture_gap ours=%.1f unit=ms quiet=%.1f goal=200\n", gaps.Worst(),
                    quietGap);
    else
        std::fprintf(stderr, "the picture gap is not given offscreen: run on an X server (QT_QPA_PLATFORM=xcb)\n");
    std::printf("RESULT alarm_flood_longest_turn ours=%.1f unit=ms\n", turns.Worst());
    std::printf("RESULT alarm_flood_memory_growth ours=%.1f unit=MB\n", (after - before) / 1024.0);
    return 0;
}
