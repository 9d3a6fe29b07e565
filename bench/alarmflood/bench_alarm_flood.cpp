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

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "alarm/AlarmListDlg.h"
#include "bench/ParentClient.h"
#include "components/vx/VxProto.h"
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

    HostileChild child;
    std::atomic<int> served{-1};
    std::thread greeter([&] { served = child.Serve() ? 1 : 0; });
    auto dlg = bench::ParentClient::Open("Flood", child.port);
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
    bench::TurnMeter turns;
    // The same while idle, for comparison.
    Serve([] { return false; }, 1000);
    const double idle = turns.Worst();
    const long before = RssKb();
    turns.Reset();
    const double floodStart = turns.Ms();
    std::atomic<long> sent{-1};
    std::thread flood([&] { sent = child.Flood(floodMs); });
    Serve([&] { return sent >= 0; }, floodMs + 60000);
    const double floodEnd = turns.Ms();
    Serve([&] { return turns.Ms() > floodEnd + 2000; }, 5000);
    turns.Stop();
    flood.join();
    const long after = RssKb();
    const int rows = dlg->m_pAlarmListDlg ? dlg->m_pAlarmListDlg->List()->GetItemCount() : -1;
    std::fprintf(stderr, "idle: longest turn %.1f ms\n", idle);
    std::fprintf(stderr, "flood: the longest turn ended %.0f ms after the flood's start (the flood ended at %.0f ms)\n",
                 turns.WorstAt() - floodStart, floodEnd - floodStart);
    std::fprintf(stderr, "flood: %ld alarms in %d ms; %d rows in the alarm list; rss %ld -> %ld kB\n", sent.load(),
                 floodMs, rows, before, after);

    bench::ParentClient::Close(dlg);
    parent.End();
    std::printf("RESULT alarm_flood_longest_turn ours=%.1f unit=ms\n", turns.Worst());
    std::printf("RESULT alarm_flood_memory_growth ours=%.1f unit=MB\n", (after - before) / 1024.0);
    return 0;
}
