// A parent's window while a big child logs in, is lost and comes back: the
// client logged in to two child nodes (the real node library on loopback,
// the children in the same process), one of 10,000 cameras that stays and
// one of 11,650 items (650 cameras and 1,000 recorders of ten channels)
// that is listed, stops its service, and starts it again, so that the
// parent holds 21,650 items at its largest. Measured: the longest turn of
// the parent's UI thread (the longest gap between the ticks of a 1 ms timer,
// less the interval) from the big child's list request until every device
// tree shows its items, from the stop of its service until every tree has
// taken them away, and from its return until they show again; beside it
// (cpu=) the longest CPU time the UI thread spent between two ticks, which a
// loaded machine does not stretch; the ms until the trees are right are
// printed above.
// Goal: each longest turn under 200 ms. No reference tool: the figure is ours.
#include <QApplication>
#include <QTreeWidget>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "admin/CfgManagerDlg.h"
#include "alarm/SearchAlarmDlg.h"
#include "bench/ParentClient.h"
#include "components/vx/VxNode.h"
#include "devtree/DevTree.h"
#include "devtree/DeviceListDlg.h"
#include "emap/MapManagerDlg.h"
#include "platform/MessageWindow.h"
#include "platform/WinMessages.h"
#include "tvwall/TVWallManager.h"

namespace {

constexpr const char* kStayMac = "02-00-00-00-52-01";
constexpr const char* kBigMac = "02-00-00-00-52-02";
constexpr int kStayCameras = 10000;
constexpr int kBigCameras = 650, kBigRecorders = 1000, kRecorderChannels = 10;
constexpr int kBigItems = kBigCameras + kBigRecorders * (1 + kRecorderChannels);
// What the group view shows directly in the big child's folder.
constexpr int kBigFolderRows = kBigCameras + kBigRecorders;

using bench::Serve;

std::string Address(int net, int i)
{
    return "10." + std::to_string(net) + "." + std::to_string(i / 250) + "." + std::to_string(i % 250 + 1);
}

std::vector<VSS_DEV_ITEM> StayList()
{
    std::vector<VSS_DEV_ITEM> items;
    for (int i = 0; i < kStayCameras; ++i)
        items.push_back(bench::CameraItem(Address(52, i), "stay camera " + std::to_string(i), kStayMac, i + 1));
    return items;
}

std::vector<VSS_DEV_ITEM> BigList()
{
    std::vector<VSS_DEV_ITEM> items;
    int index = 1;
    for (int i = 0; i < kBigCameras; ++i)
        items.push_back(bench::CameraItem(Address(53, i), "big camera " + std::to_string(i), kBigMac, index++));
    for (int r = 0; r < kBigRecorders; ++r) {
        const std::string address = Address(54, r);
        VSS_DEV_ITEM rec = bench::CameraItem(address, "recorder " + std::to_string(r), kBigMac, index++);
        rec.nKind = DEV_TYPE_NVR;
        items.push_back(rec);
        for (int c = 1; c <= kRecorderChannels; ++c) {
            VSS_DEV_ITEM ch = bench::CameraItem(address, "Channel-" + std::to_string(c), kBigMac, index++);
            ch.nKind = DEV_TYPE_NVR;
            items.push_back(ch);
        }
    }
    return items;
}

// A child node answering the parent's login and list requests.
struct Child {
    explicit Child(std::vector<VSS_DEV_ITEM> list)
        : items(std::move(list)),
          wnd([this](UINT msg, WPARAM, platform::Payload& p) -> LRESULT {
              if (msg == WM_VX_LOGIN_CHECK) {
                  auto* c = p.Get<VxLoginCheck>();
                  return c && std::strcmp(c->szUser, "admin") == 0 && VxLoginFits(*c, bench::kAdminDigest);
              }
              if (msg == WM_VX_DEVLIST_REQUEST)
                  if (auto* m = p.Get<VxMessage>())
                      requests.push_back(static_cast<int>(m->lParam));
              return 0;
          })
    {
        node.Init();
        node.SetMsgWnd(wnd.Hwnd());
    }
    bool Listen(int first)
    {
        for (int p = first; p < first + 100 && !port; ++p)
            if (node.StartVX("127.0.0.1", p, 100, 10) == 1)
                port = p;
        return port != 0;
    }
    void Answer()
    {
        for (int conn : requests)
            node.RspDeviceList(0, conn, items.data(), static_cast<int>(items.size()));
        requests.clear();
    }
    std::vector<VSS_DEV_ITEM> items;
    std::vector<int> requests;
    vx::Node node;
    platform::MessageWindow wnd;
    int port = 0;
};

std::string Node(const char* name, int port)
{
    return "<Qj2Node DevName=\"" + std::string(name) + "\" IPAddr=\"127.0.0.1\" LoginName=\"admin\" Password=\"" +
           bench::kAdminDigest + "\" nPort=\"" + std::to_string(port) + "\"/>";
}

// The rows a tree shows directly in the folder of the server of this name
// (-1 without such a folder).
int FolderRows(QTreeWidget* tree, const char* name)
{
    QTreeWidgetItem* root = TreeRoot(tree);
    QTreeWidgetItem* vss = root && root->childCount() > 0 ? root->child(root->childCount() - 1) : nullptr;
    if (!vss || vss->text(0) != QLatin1String("VSS"))
        return -1;
    for (int i = 0; i < vss->childCount(); ++i)
        if (vss->child(i)->text(0) == QLatin1String(name))
            return vss->child(i)->childCount();
    return -1;
}

double ThreadCpuMs()
{
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return ts.tv_sec * 1e3 + ts.tv_nsec / 1e6;
}

// Beside the wall-clock turn: the UI thread's own CPU time between two
// ticks, the longest. On a loaded machine a turn waits for a core as well;
// this is the part that is the window's own work.
class CpuTurnMeter {
public:
    CpuTurnMeter()
    {
        tick_.setTimerType(Qt::PreciseTimer);
        tick_.setInterval(1);
        QObject::connect(&tick_, &QTimer::timeout, [this] {
            const double now = ThreadCpuMs();
            if (last_ >= 0 && now - last_ > worst_)
                worst_ = now - last_;
            last_ = now;
        });
        tick_.start();
    }
    double Worst() const { return worst_; }

private:
    QTimer tick_;
    double last_ = -1, worst_ = 0;
};

struct Turn {
    double longest = 0, longestCpu = 0, untilMs = 0;
    bool reached = false;
};

template <class Work, class Done>
Turn Measure(Work work, Done done, int limitMs)
{
    bench::TurnMeter turns;
    CpuTurnMeter cpu;
    work();
    Turn t;
    t.reached = Serve(done, limitMs);
    t.untilMs = turns.Ms();
    // A little more, to see the last turn's own work.
    Serve([&] { return turns.Ms() > t.untilMs + 200; }, 1000);
    t.longest = turns.Worst();
    t.longestCpu = cpu.Worst();
    return t;
}

}  // namespace

int main(int argc, char** argv)
{
    bench::ParentClient parent;
    if (!parent.Start("bench_vss_logins"))
        return 1;
    QApplication app(argc, argv);
    if (!parent.Init())
        return 1;
    g_bShowChannels = 1;

    Child stay(StayList()), big(BigList());
    if (!stay.Listen(47300) || !big.Listen(47400)) {
        std::fprintf(stderr, "the children cannot listen\n");
        return 1;
    }
    // The parent logs in to both children (as after a start with both in
    // its server list); the big one's list is held back until the other's
    // is shown.
    WriteConfigText(ConfigFilePath("VssInfo.xml"), "<?xml version=\"1.0\" encoding=\"gb2312\" ?>\n<VssList>" +
                                                       Node("Stay", stay.port) + Node("Big", big.port) + "</VssList>");
    auto dlg = std::make_unique<CIPCClientDlg>();
    dlg->m_pStartThread = new CStartThread(0);  // no watchdog program
    dlg->OnInitDialog();
    dlg->show();
    // Every page's tree made, as after an operator went through the pages.
    dlg->RebuildAllDevTrees();
    dlg->OnTimer(TIMER_VSS_LOGIN);
    std::vector<CDeviceListDlg*> lists = {dlg->m_pDeviceListDlg, dlg->m_pCfgManagerDlg->DevTreePane(),
                                          dlg->m_pMapManagerDlg->OwnDeviceList(),
                                          dlg->m_pSearchAlarmDlg->OwnDeviceList(), dlg->m_pTVWallManager->DeviceList()};
    // The trees the pages made (the e-map page's own list is made when the
    // page shows it).
    std::erase_if(lists, [](CDeviceListDlg* list) { return !list || !TreeRoot(list->Tree()); });
    auto every = [&](const char* name, int rows) {
        for (CDeviceListDlg* list : lists)
            if (FolderRows(list->Tree(), name) != rows)
                return false;
        return true;
    };
    if (!Serve(
            [&] {
                stay.Answer();
                return every("Stay", kStayCameras) && !big.requests.empty();
            },
            120000)) {
        std::fprintf(stderr, "the staying child's list did not reach the parent's trees:");
        for (CDeviceListDlg* list : lists)
            std::fprintf(stderr, " %d (view %d)", FolderRows(list->Tree(), "Stay"), list->m_nView);
        std::fprintf(stderr, ", %zu list requests of the big child\n", big.requests.size());
        return 1;
    }
    const Turn idle = Measure([] {}, [] { return true; }, 0);
    const Turn login = Measure([&] { big.Answer(); }, [&] { return every("Big", kBigFolderRows); }, 120000);
    const Turn loss = Measure([&] { big.node.StopVX(); }, [&] { return every("Big", -1); }, 60000);
    const Turn back = Measure(
        [&] {
            if (big.node.StartVX("127.0.0.1", big.port, 100, 10) != 1)
                std::fprintf(stderr, "the big child cannot listen again\n");
        },
        [&] {
            big.Answer();
            return every("Big", kBigFolderRows);
        },
        120000);

    std::fprintf(stderr, "parent: %d platform items of the child that stays, %d of the big one, %zu trees\n",
                 kStayCameras, kBigItems, lists.size());
    std::fprintf(stderr, "idle: longest turn %.1f ms (its own CPU %.1f ms)\n", idle.longest, idle.longestCpu);
    std::fprintf(stderr, "login: every tree right after %.0f ms%s\n", login.untilMs, login.reached ? "" : " (NOT reached)");
    std::fprintf(stderr, "loss: every tree right after %.0f ms%s\n", loss.untilMs, loss.reached ? "" : " (NOT reached)");
    std::fprintf(stderr, "return: every tree right after %.0f ms (the login worker's pause included)%s\n",
                 back.untilMs, back.reached ? "" : " (NOT reached)");

    bench::ParentClient::Close(dlg);
    stay.node.Release();
    big.node.Release();
    parent.End();
    const bool right = login.reached && loss.reached && back.reached;
    for (const auto& [name, t] : {std::pair<const char*, const Turn&>{"login", login}, {"loss", loss}, {"return", back}})
        std::printf("RESULT vss_child_%s_longest_turn ours=%.1f unit=ms cpu=%.1f goal=200\n", name,
                    right ? t.longest : -1.0, right ? t.longestCpu : -1.0);
    return right ? 0 : 1;
}
