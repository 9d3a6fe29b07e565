// A parent's window while a child of 1,500 devices floods it with state
// reports: the client logged in to a child node (the real node library on
// loopback) whose 1,500 cameras each go off line, come back and start
// recording (4,500 reports sent as fast as the child can). Measured: the
// longest turn of the parent's UI thread (the longest gap between the ticks
// of a 1 ms timer, less the interval) from the first report until every
// tree shows the last states, and, for information, the same while idle and
// the time until the trees are right.
// Goal: the longest turn under 100 ms. No reference tool: the figure is ours.
#include <QApplication>
#include <QTreeWidget>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "bench/ParentClient.h"
#include "components/vx/VxNode.h"
#include "devtree/DevTree.h"
#include "devtree/DeviceListDlg.h"
#include "platform/MessageWindow.h"
#include "platform/WinMessages.h"

namespace {

constexpr int kDevices = 1500;
constexpr const char* kMac = "02-00-00-00-48-01";

using bench::Serve;

std::string Address(int i) { return "10.48." + std::to_string(i / 250) + "." + std::to_string(i % 250 + 1); }

std::vector<VSS_DEV_ITEM> Devices()
{
    std::vector<VSS_DEV_ITEM> items;
    for (int i = 0; i < kDevices; ++i)
        items.push_back(bench::CameraItem(Address(i), "camera " + std::to_string(i), kMac, i + 1));
    return items;
}

// The longest gap between 1 ms ticks of the UI thread, less the interval,
// while work() runs and until done() holds; also the ms until then.
template <class Work, class Done>
std::pair<double, double> LongestTurn(Work work, Done done, int limitMs)
{
    bench::TurnMeter turns;
    work();
    Serve(done, limitMs);
    const double until = turns.Ms();
    // A little more, to see the last turn's own work.
    Serve([&] { return turns.Ms() > until + 200; }, 1000);
    return {turns.Worst(), until};
}

bool TreeShows(QTreeWidget* tree, int image)
{
    int right = 0;
    for (QTreeWidgetItemIterator it(tree); *it; ++it)
        if (TreeItemKindOf(*it) == TreeItemKind::Vss && TreeItemImage(*it) == image)
            ++right;
    return right == kDevices;
}

}  // namespace

int main(int argc, char** argv)
{
    bench::ParentClient parent;
    if (!parent.Start("bench_vss_states"))
        return 1;
    QApplication app(argc, argv);
    if (!parent.Init())
        return 1;

    // The child: answers the parent's login and list request.
    const std::vector<VSS_DEV_ITEM> devices = Devices();
    vx::Node child;
    std::vector<int> listRequests;
    platform::MessageWindow childWnd([&](UINT msg, WPARAM, platform::Payload& p) -> LRESULT {
        if (msg == WM_VX_LOGIN_CHECK) {
            auto* c = p.Get<VxLoginCheck>();
            return c && std::strcmp(c->szUser, "admin") == 0 && VxLoginFits(*c, bench::kAdminDigest);
        }
        if (msg == WM_VX_DEVLIST_REQUEST)
            if (auto* m = p.Get<VxMessage>())
                listRequests.push_back(static_cast<int>(m->lParam));
        return 0;
    });
    child.Init();
    child.SetMsgWnd(childWnd.Hwnd());
    int port = 0;
    for (int p = 47100; p < 47200 && !port; ++p)
        if (child.StartVX("127.0.0.1", p, 100, 10) == 1)
            port = p;
    if (!port) {
        std::fprintf(stderr, "the child cannot listen\n");
        return 1;
    }

    auto dlg = bench::ParentClient::Open("Branch", port);
    QTreeWidget* tree = dlg->m_pDeviceListDlg->Tree();
    const bool listed = Serve(
        [&] {
            for (int conn : listRequests)
                child.RspDeviceList(0, conn, devices.data(), kDevices);
            listRequests.clear();
            return TreeShows(tree, kImgOnline);
        },
        60000);
    if (!listed) {
        std::fprintf(stderr, "the child's list did not reach the parent's tree\n");
        return 1;
    }
    std::fprintf(stderr, "parent: %d platform items in the device tree\n", kDevices);

    const auto idle = LongestTurn([] {}, [] { return true; }, 0);
    std::thread flood;
    const auto burst = LongestTurn(
        [&] {
            flood = std::thread([&] {
                for (int state : {0, 1, 2})
                    for (const VSS_DEV_ITEM& d : devices)
                        child.ReportDeviceState((std::string(kMac) + ":" + d.szAddress).c_str(), 0, state);
            });
        },
        [&] { return TreeShows(tree, kImgRecording); }, 120000);
    flood.join();
    const bool right = TreeShows(tree, kImgRecording);
    std::fprintf(stderr, "idle: longest turn %.1f ms\n", idle.first);
    std::fprintf(stderr, "burst: %d reports, every tree right after %.0f ms%s\n", 3 * kDevices, burst.second,
                 right ? "" : " (NOT reached)");

    bench::ParentClient::Close(dlg);
    child.Release();
    parent.End();
    std::printf("RESULT vss_state_burst_longest_turn ours=%.1f unit=ms\n", right ? burst.first : -1.0);
    return right ? 0 : 1;
}
