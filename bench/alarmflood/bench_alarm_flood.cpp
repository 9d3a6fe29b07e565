// A parent's window while a hostile child floods it with alarms: the client
// logged in to a child written from the cascade protocol alone, which lists
// 100 cameras and then sends ALARM frames for them as fast as its socket
// takes them, for 20 s (BENCH_FLOOD_S). Measured: the longest turn of the
// parent's UI thread (the longest gap between the ticks of a 1 ms timer,
// less the interval) from the flood's start until 2 s after its end, and
// the growth of the process's resident memory from before the flood to
// after it, once the window has taken what was waiting.
// Goals: the longest turn under 200 ms; memory within 50 MB of before. No
// reference tool: the figures are ours.
#include <QApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QTimer>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "alarm/AlarmListDlg.h"
#include "app/AdminPassword.h"
#include "app/AppGlobals.h"
#include "app/AppSettings.h"
#include "app/ConfigDocument.h"
#include "app/ConfigRecords.h"
#include "app/Log.h"
#include "app/PageGlobals.h"
#include "app/StartThread.h"
#include "components/vx/VxApi.h"
#include "components/vx/VxProto.h"
#include "components/vx/VxTypes.h"
#include "mainwnd/IPCClientDlg.h"
#include "mainwnd/MainWndIds.h"
#include "mainwnd/ScreenProvider.h"
#include "ui/ReportCtrl.h"

namespace {

constexpr int kDevices = 100;
constexpr const char* kDigest = "21232F297A57A5A743894A0E4A801FC3";  // "admin"
constexpr const char* kMac = "02-00-00-00-49-01";

class OneScreen : public ScreenProvider {
public:
    std::vector<ScreenGeometry> Screens() const override
    {
        return {ScreenGeometry{"primary", {0, 0, 1920, 1080}, {0, 0, 1920, 1040}, true}};
    }
};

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
        for (int i = 0; i < kDevices; ++i) {
            VSS_DEV_ITEM it{};
            it.nKind = DEV_TYPE_IPC;
            std::snprintf(it.szAddress, sizeof it.szAddress, "%s", Address(i).c_str());
            std::snprintf(it.szName, sizeof it.szName, "flood camera %d", i);
            std::snprintf(it.szNodeMac, sizeof it.szNodeMac, "%s", kMac);
            it.nIndex = i + 1;
            it.nState = 1;
            it.nStream = 1;
            items.push_back(it);
        }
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

template <class Pred>
bool Serve(Pred pred, int ms)
{
    QElapsedTimer t;
    t.start();
    while (!pred()) {
        if (t.elapsed() > ms)
            return false;
        QApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    return true;
}

}  // namespace

int main(int argc, char** argv)
{
    if (!std::getenv("QT_QPA_PLATFORM"))
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    const int floodMs = 1000 * (std::getenv("BENCH_FLOOD_S") ? std::atoi(std::getenv("BENCH_FLOOD_S")) : 20);
    char tmpl[] = "/tmp/bench_alarm_flood_XXXXXX";
    if (!::mkdtemp(tmpl))
        return 1;
    const std::filesystem::path root = tmpl;
    std::filesystem::create_directories(root / "app" / "Config");
    setenv("IPCCLIENT_APP_DIR", (root / "app").c_str(), 1);
    setenv("XDG_CONFIG_HOME", (root / "xdg").c_str(), 1);
    setenv("XDG_DATA_HOME", (root / "data").c_str(), 1);
    setenv(kAdminPasswordEnv, "Adm1n!pass", 1);
    QApplication app(argc, argv);
    OpenLog((root / "clientlog.txt").c_str());
    OneScreen screens;
    SetScreenProvider(&screens);
    g_nScreenWidth = 1920;
    g_nScreenHeight = 1080;
    g_nCurPage = 0;
    g_nCfgPage = -1;
    g_nExitConfirm = 0;
    g_LoginSession.Right = USER_RIGHT{1, 1, 1, 1, 1, 1, 1};
    std::snprintf(g_LoginSession.UserName, sizeof g_LoginSession.UserName, "admin");
    std::snprintf(g_LoginSession.Password, sizeof g_LoginSession.Password, "%s", kDigest);
    DEV_GROUP_INFO g{};
    std::snprintf(g.GroupName, sizeof g.GroupName, "Default");
    g.nType = 1;
    g_lstDevGroupInfo.push_back(g);
    if (VX_Init() != 1)
        return 1;

    HostileChild child;
    std::atomic<int> served{-1};
    std::thread greeter([&] { served = child.Serve() ? 1 : 0; });
    WriteConfigText(ConfigFilePath("VssInfo.xml"),
                    "<?xml version=\"1.0\" encoding=\"gb2312\" ?>\n<VssList><Qj2Node DevName=\"Flood\" "
                    "IPAddr=\"127.0.0.1\" LoginName=\"admin\" Password=\"" +
                        std::string(kDigest) + "\" nPort=\"" + std::to_string(child.port) + "\"/></VssList>");
    auto dlg = std::make_unique<CIPCClientDlg>();
    dlg->m_pStartThread = new CStartThread(0);
    dlg->OnInitDialog();
    dlg->show();
    dlg->OnTimer(TIMER_VSS_LOGIN);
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
    double worst = 0, worstAt = 0;
    QElapsedTimer t;
    QTimer tick;
    tick.setTimerType(Qt::PreciseTimer);
    tick.setInterval(1);
    qint64 last = 0;
    QObject::connect(&tick, &QTimer::timeout, [&] {
        const qint64 now = t.nsecsElapsed();
        if (last && (now - last) / 1e6 - 1.0 > worst) {
            worst = (now - last) / 1e6 - 1.0;
            worstAt = now / 1e6;
        }
        last = now;
    });
    t.start();
    tick.start();
    // The same while idle, for comparison.
    Serve([] { return false; }, 1000);
    const double idle = worst;
    const long before = RssKb();
    worst = 0;
    const double floodStart = t.nsecsElapsed() / 1e6;
    std::atomic<long> sent{-1};
    std::thread flood([&] { sent = child.Flood(floodMs); });
    Serve([&] { return sent >= 0; }, floodMs + 60000);
    const double floodEnd = t.nsecsElapsed() / 1e6;
    Serve([&] { return t.nsecsElapsed() / 1e6 > floodEnd + 2000; }, 5000);
    tick.stop();
    flood.join();
    const long after = RssKb();
    const int rows = dlg->m_pAlarmListDlg ? dlg->m_pAlarmListDlg->List()->GetItemCount() : -1;
    std::fprintf(stderr, "idle: longest turn %.1f ms\n", idle);
    std::fprintf(stderr, "flood: the longest turn ended %.0f ms after the flood's start (the flood ended at %.0f ms)\n",
                 worstAt - floodStart, floodEnd - floodStart);
    std::fprintf(stderr, "flood: %ld alarms in %d ms; %d rows in the alarm list; rss %ld -> %ld kB\n", sent.load(),
                 floodMs, rows, before, after);

    VX_StopVX();
    for (const VSS_INFO& s : g_lstVssInfo)
        VX_LoginOut(static_cast<VX_HANDLE>(s.hLogin));
    dlg.reset();
    for (VSS_INFO& s : g_lstVssInfo)
        delete s.pDevList;
    g_lstVssInfo.clear();
    VX_Release();
    SetScreenProvider(nullptr);
    CloseLog();
    std::filesystem::remove_all(root);
    std::printf("RESULT alarm_flood_longest_turn ours=%.1f unit=ms\n", worst);
    std::printf("RESULT alarm_flood_memory_growth ours=%.1f unit=MB\n", (after - before) / 1024.0);
    return 0;
}
