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
#include <QElapsedTimer>
#include <QTimer>
#include <QTreeWidget>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "app/AdminPassword.h"
#include "app/AppGlobals.h"
#include "app/AppSettings.h"
#include "app/ConfigDocument.h"
#include "app/ConfigRecords.h"
#include "app/Log.h"
#include "app/PageGlobals.h"
#include "app/StartThread.h"
#include "components/vx/VxApi.h"
#include "components/vx/VxNode.h"
#include "components/vx/VxTypes.h"
#include "devtree/DevTree.h"
#include "devtree/DeviceListDlg.h"
#include "mainwnd/IPCClientDlg.h"
#include "mainwnd/MainWndIds.h"
#include "mainwnd/ScreenProvider.h"
#include "platform/MessageWindow.h"
#include "platform/WinMessages.h"

namespace {

constexpr int kDevices = 1500;
constexpr const char* kDigest = "21232F297A57A5A743894A0E4A801FC3";  // "admin"
constexpr const char* kMac = "02-00-00-00-48-01";

class OneScreen : public ScreenProvider {
public:
    std::vector<ScreenGeometry> Screens() const override
    {
        return {ScreenGeometry{"primary", {0, 0, 1920, 1080}, {0, 0, 1920, 1040}, true}};
    }
};

std::string Address(int i) { return "10.48." + std::to_string(i / 250) + "." + std::to_string(i % 250 + 1); }

std::vector<VSS_DEV_ITEM> Devices()
{
    std::vector<VSS_DEV_ITEM> items;
    for (int i = 0; i < kDevices; ++i) {
        VSS_DEV_ITEM it{};
        it.nKind = DEV_TYPE_IPC;
        std::snprintf(it.szAddress, sizeof it.szAddress, "%s", Address(i).c_str());
        std::snprintf(it.szName, sizeof it.szName, "camera %d", i);
        std::snprintf(it.szNodeMac, sizeof it.szNodeMac, "%s", kMac);
        it.nIndex = i + 1;
        it.nState = 1;
        it.nStream = 1;
        items.push_back(it);
    }
    return items;
}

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

// The longest gap between 1 ms ticks of the UI thread, less the interval,
// while work() runs and until done() holds; also the ms until then.
template <class Work, class Done>
std::pair<double, double> LongestTurn(Work work, Done done, int limitMs)
{
    double worst = 0;
    QElapsedTimer t;
    QTimer tick;
    tick.setTimerType(Qt::PreciseTimer);
    tick.setInterval(1);
    qint64 last = 0;
    QObject::connect(&tick, &QTimer::timeout, [&] {
        const qint64 now = t.nsecsElapsed();
        if (last)
            worst = std::max(worst, (now - last) / 1e6 - 1.0);
        last = now;
    });
    t.start();
    tick.start();
    work();
    Serve(done, limitMs);
    const double until = t.nsecsElapsed() / 1e6;
    // A little more, to see the last turn's own work.
    Serve([&] { return t.nsecsElapsed() / 1e6 > until + 200; }, 1000);
    return {std::max(worst, 0.0), until};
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
    if (!std::getenv("QT_QPA_PLATFORM"))
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    char tmpl[] = "/tmp/bench_vss_states_XXXXXX";
    if (!::mkdtemp(tmpl))
        return 1;
    const std::filesystem::path root = tmpl;
    std::filesystem::create_directories(root / "app" / "Config");
    setenv("IPCCLIENT_APP_DIR", (root / "app").c_str(), 1);
    setenv("XDG_CONFIG_HOME", (root / "xdg").c_str(), 1);
    setenv("XDG_DATA_HOME", (root / "data").c_str(), 1);
    setenv(kAdminPasswordEnv, "Adm1n!pass", 1);
    QApplication app(argc, argv);
    // The client's log written as the running client writes it.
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

    // The child: answers the parent's login and list request.
    const std::vector<VSS_DEV_ITEM> devices = Devices();
    vx::Node child;
    std::vector<int> listRequests;
    platform::MessageWindow childWnd([&](UINT msg, WPARAM, platform::Payload& p) -> LRESULT {
        if (msg == WM_VX_LOGIN_CHECK) {
            auto* c = p.Get<VxLoginCheck>();
            return c && std::strcmp(c->szUser, "admin") == 0 && VxLoginFits(*c, kDigest);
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
    WriteConfigText(ConfigFilePath("VssInfo.xml"),
                    "<?xml version=\"1.0\" encoding=\"gb2312\" ?>\n<VssList><Qj2Node DevName=\"Branch\" "
                    "IPAddr=\"127.0.0.1\" LoginName=\"admin\" Password=\"" +
                        std::string(kDigest) + "\" nPort=\"" + std::to_string(port) + "\"/></VssList>");

    auto dlg = std::make_unique<CIPCClientDlg>();
    // The watchdog program is not started: it would start the benchmark
    // again once it ends.
    dlg->m_pStartThread = new CStartThread(0);
    dlg->OnInitDialog();
    dlg->show();
    dlg->OnTimer(TIMER_VSS_LOGIN);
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

    VX_StopVX();
    for (const VSS_INFO& s : g_lstVssInfo)
        VX_LoginOut(static_cast<VX_HANDLE>(s.hLogin));
    dlg.reset();
    for (VSS_INFO& s : g_lstVssInfo)
        delete s.pDevList;
    g_lstVssInfo.clear();
    child.Release();
    VX_Release();
    SetScreenProvider(nullptr);
    CloseLog();
    std::filesystem::remove_all(root);
    std::printf("RESULT vss_state_burst_longest_turn ours=%.1f unit=ms\n", right ? burst.first : -1.0);
    return right ? 0 : 1;
}
