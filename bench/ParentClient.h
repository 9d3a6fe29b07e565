// The parent's side of the cascade benchmarks: the client's main window in
// a temporary folder of its own, set up as after an administrator's login,
// logged in to one child node on loopback; and the UI thread's longest turn
// measured with a 1 ms timer.
#pragma once

#include <QApplication>
#include <QElapsedTimer>
#include <QTimer>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "bench/BenchUtil.h"
#include "app/AdminPassword.h"
#include "app/AppGlobals.h"
#include "app/AppSettings.h"
#include "app/ConfigDocument.h"
#include "app/ConfigRecords.h"
#include "app/Log.h"
#include "app/PageGlobals.h"
#include "app/StartThread.h"
#include "components/vx/VxApi.h"
#include "components/vx/VxTypes.h"
#include "mainwnd/IPCClientDlg.h"
#include "mainwnd/MainWndIds.h"
#include "mainwnd/ScreenProvider.h"

namespace bench {

constexpr const char* kAdminDigest = "21232F297A57A5A743894A0E4A801FC3";  // "admin"

class OneScreen : public ScreenProvider {
public:
    std::vector<ScreenGeometry> Screens() const override
    {
        return {ScreenGeometry{"primary", {0, 0, 1920, 1080}, {0, 0, 1920, 1040}, true}};
    }
};

// A camera of a child's device list.
inline VSS_DEV_ITEM CameraItem(const std::string& address, const std::string& name, const char* mac, int index)
{
    VSS_DEV_ITEM it{};
    it.nKind = DEV_TYPE_IPC;
    std::snprintf(it.szAddress, sizeof it.szAddress, "%s", address.c_str());
    std::snprintf(it.szName, sizeof it.szName, "%s", name.c_str());
    std::snprintf(it.szNodeMac, sizeof it.szNodeMac, "%s", mac);
    it.nIndex = index;
    it.nState = 1;
    it.nStream = 1;
    return it;
}

// The longest gap between the ticks of a 1 ms timer on the UI thread, less
// the interval, from construction (or Reset) on; and when it ended.
class TurnMeter {
public:
    TurnMeter()
    {
        tick_.setTimerType(Qt::PreciseTimer);
        tick_.setInterval(1);
        QObject::connect(&tick_, &QTimer::timeout, [this] {
            const qint64 now = t_.nsecsElapsed();
            if (last_ && (now - last_) / 1e6 - 1.0 > worst_) {
                worst_ = (now - last_) / 1e6 - 1.0;
                worstAt_ = now / 1e6;
            }
            last_ = now;
        });
        t_.start();
        tick_.start();
    }
    // Milliseconds since construction.
    double Ms() const { return t_.nsecsElapsed() / 1e6; }
    double Worst() const { return worst_; }
    double WorstAt() const { return worstAt_; }
    void Reset() { worst_ = 0; }
    void Stop() { tick_.stop(); }

private:
    QElapsedTimer t_;
    QTimer tick_;
    qint64 last_ = 0;
    double worst_ = 0, worstAt_ = 0;
};

// The client in a temporary folder named after prefix: Start before the
// QApplication (the platform, unless one is given, and the folders the
// client finds are set then), Init after it,
// Open for the window (which goes before the QApplication), Close and End
// to tear it down in that order (the child may be released between the two).
class ParentClient {
public:
    bool Start(const char* prefix)
    {
        if (!std::getenv("QT_QPA_PLATFORM"))
            setenv("QT_QPA_PLATFORM", "offscreen", 1);
        std::string tmpl = std::string("/tmp/") + prefix + "_XXXXXX";
        if (!::mkdtemp(tmpl.data()))
            return false;
        root_ = tmpl;
        std::filesystem::create_directories(root_ / "app" / "Config");
        setenv("IPCCLIENT_APP_DIR", (root_ / "app").c_str(), 1);
        setenv("XDG_CONFIG_HOME", (root_ / "xdg").c_str(), 1);
        setenv("XDG_DATA_HOME", (root_ / "data").c_str(), 1);
        setenv(kAdminPasswordEnv, "Adm1n!pass", 1);
        return true;
    }
    // Logged in as the administrator, one group, the node library started.
    bool Init()
    {
        // The client's log written as the running client writes it.
        OpenLog((root_ / "clientlog.txt").c_str());
        SetScreenProvider(&screens_);
        g_nScreenWidth = 1920;
        g_nScreenHeight = 1080;
        g_nCurPage = 0;
        g_nCfgPage = -1;
        g_nExitConfirm = 0;
        g_LoginSession.Right = USER_RIGHT{1, 1, 1, 1, 1, 1, 1};
        std::snprintf(g_LoginSession.UserName, sizeof g_LoginSession.UserName, "admin");
        std::snprintf(g_LoginSession.Password, sizeof g_LoginSession.Password, "%s", kAdminDigest);
        DEV_GROUP_INFO g{};
        std::snprintf(g.GroupName, sizeof g.GroupName, "Default");
        g.nType = 1;
        g_lstDevGroupInfo.push_back(g);
        return VX_Init() == 1;
    }
    // The main window, told to log in to the child named devName on port.
    static std::unique_ptr<CIPCClientDlg> Open(const char* devName, int port)
    {
        WriteConfigText(ConfigFilePath("VssInfo.xml"),
                        "<?xml version=\"1.0\" encoding=\"gb2312\" ?>\n<VssList><Qj2Node DevName=\"" +
                            std::string(devName) + "\" IPAddr=\"127.0.0.1\" LoginName=\"admin\" Password=\"" +
                            std::string(kAdminDigest) + "\" nPort=\"" + std::to_string(port) +
                            "\"/></VssList>");
        auto dlg = std::make_unique<CIPCClientDlg>();
        // The watchdog program is not started: it would start the benchmark
        // again once it ends.
        dlg->m_pStartThread = new CStartThread(0);
        dlg->OnInitDialog();
        dlg->show();
        dlg->OnTimer(TIMER_VSS_LOGIN);
        return dlg;
    }
    static void Close(std::unique_ptr<CIPCClientDlg>& dlg)
    {
        VX_StopVX();
        for (const VSS_INFO& s : g_lstVssInfo)
            VX_LoginOut(static_cast<VX_HANDLE>(s.hLogin));
        dlg.reset();
        for (VSS_INFO& s : g_lstVssInfo)
            delete s.pDevList;
        g_lstVssInfo.clear();
    }
    void End()
    {
        VX_Release();
        SetScreenProvider(nullptr);
        CloseLog();
        std::filesystem::remove_all(root_);
    }

private:
    std::filesystem::path root_;
    OneScreen screens_;
};

}  // namespace bench
