// The client as a cascade node in tests: a parent node's window that keeps
// what it receives, and the fixture that opens the client against simulated
// devices with the real node library.
#pragma once

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QCheckBox>
#include <QComboBox>
#include <QDateTime>
#include <QLineEdit>
#include <QTabWidget>

#include <cstring>
#include <filesystem>
#include <future>

#include "MainWindowDevsim.h"
#include "live/RtspEvents.h"
#include "live/VideoWnd.h"
#include "support/DecodeCheck.h"
#include "support/NodeMessages.h"
#include "player/PlayerMedia.h"
#include "record/RecFolderTree.h"
#include "record/avi_test_media.h"
#include <fstream>
#include <iterator>
#include "admin/CfgManagerDlg.h"
#include "admin/DevForm.h"
#include "admin/SettingDevInfoDlg.h"
#include "admin/SysSettingDlg.h"
#include "alarm/AlarmListDlg.h"
#include "app/ConfigDocument.h"
#include "app/RegSettings.h"
#include "app/RegistryStore.h"
#include "components/vx/VxApi.h"
#include "components/vx/VxNode.h"
#include "components/vx/VxProtoMedia.h"
#include "lansearch/LanAutoSearch.h"
#include "node/ForwardDlg.h"
#include "node/NodeServices.h"
#include "platform/StringTable.h"
#include "platform/WinMessages.h"
#include "ui/ReportCtrl.h"

namespace cascade_test {

using devsim_test::MainWindowDevsimTest;
using testsupport::WaitFor;

inline const std::string kNodeAddress = "02-00-00-00-70-0A";
inline constexpr const char* kUserDigest = "21232F297A57A5A743894A0E4A801FC3";  // "admin"

inline int FreePort()
{
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa);
    socklen_t len = sizeof sa;
    getsockname(fd, reinterpret_cast<sockaddr*>(&sa), &len);
    close(fd);
    return ntohs(sa.sin_port);
}

// A camera as a child node lists it, on line.
inline VSS_DEV_ITEM CameraItem(const char* address, const char* name, const char* nodeMac)
{
    VSS_DEV_ITEM it{};
    it.nKind = DEV_TYPE_IPC;
    std::snprintf(it.szAddress, sizeof it.szAddress, "%s", address);
    std::snprintf(it.szName, sizeof it.szName, "%s", name);
    std::snprintf(it.szNodeMac, sizeof it.szNodeMac, "%s", nodeMac);
    it.nIndex = 1;
    it.nState = 1;
    it.nStream = 1;
    return it;
}

// The description a child answers a video request with (CIF H.264).
inline media::VideoParams CifH264()
{
    media::VideoParams v{};
    std::snprintf(v.codec, sizeof v.codec, "H264");
    v.width = 352;
    v.height = 288;
    v.frameRate = 25;
    return v;
}

// The LAN search at start is answered at once: its count-down box would hold
// the test's thread for ten seconds while the node goes on working.
class NoLanSearch : public LanSearchPrompts {
public:
    bool CountDown(int) override { return false; }
    bool AskChangeOtherSubnet(int) override { return false; }
    void ChangeAddresses(const std::list<DEV_INFO>&, CSearchIPCDriver*) override {}
};

// A node's window that keeps what it receives (tests/support), read the way
// the cascade tests ask.
struct NodeWindow : testsupport::NodeMessageWindow {
    // The last device list answer's items; the number of answers.
    const std::vector<VSS_DEV_ITEM>& list() const
    {
        static const std::vector<VSS_DEV_ITEM> none;
        const testsupport::NodeMessage* m = Last(WM_VX_DEVLIST_RESPONSE);
        return m ? m->items : none;
    }
    int lists() const { return Count(WM_VX_DEVLIST_RESPONSE); }
    std::vector<std::pair<std::string, int>> states() const  // key, state
    {
        std::vector<std::pair<std::string, int>> out;
        for (const testsupport::NodeMessage& m : All(WM_VX_DEV_STATE))
            out.emplace_back(m.key, static_cast<int>(m.lParam));
        return out;
    }
    std::vector<int> alarms() const
    {
        std::vector<int> out;
        for (const testsupport::NodeMessage& m : All(WM_VX_ALARM))
            out.push_back(m.alarm.nType);
        return out;
    }
    std::vector<int> listRequests() const { return Conns(WM_VX_DEVLIST_REQUEST); }
    std::vector<std::pair<VX_VIDEO_ANSWER, int>> videoAnswers() const  // answer, result
    {
        return WithLParam<VX_VIDEO_ANSWER>(WM_VX_VIDEO_RESPONSE);
    }
    std::vector<std::pair<VX_VIDEO_REQUEST, int>> videoRequests() const  // request, conn
    {
        return WithLParam<VX_VIDEO_REQUEST>(WM_VX_VIDEO_REQUEST);
    }
    std::vector<std::string> searchLists() const { return Texts(WM_VX_REC_SEARCH_RESPONSE); }  // "" when nothing found
    std::vector<int> searchCounts() const  // file counts of the search answers
    {
        std::vector<int> out;
        for (const testsupport::NodeMessage& m : All(WM_VX_REC_SEARCH_RESPONSE))
            out.push_back(m.As<VX_SEARCH_ANSWER>().nFileCount);
        return out;
    }
    std::vector<std::string> minuteMaps() const { return Texts(WM_VX_DATE_SEARCH_RESPONSE); }
    std::vector<VX_REPLAY_ANSWER> replayAnswers() const
    {
        std::vector<VX_REPLAY_ANSWER> out;
        for (const testsupport::NodeMessage& m : All(WM_VX_REPLAY_RESPONSE))
            out.push_back(m.As<VX_REPLAY_ANSWER>());
        return out;
    }
    int replayStops() const { return Count(WM_VX_REPLAY_STOPPED); }
    int dateReplayStops() const { return Count(WM_VX_DATE_REPLAY_STOPPED); }
    int downloadsFinished() const { return Count(WM_VX_DOWNLOAD_FINISHED); }
    std::vector<int> downloadResults() const { return Conns(WM_VX_DOWNLOAD_RESPONSE); }
    int videoCloses() const { return Count(WM_VX_VIDEO_CLOSE); }
    int presetListRequests() const { return Count(WM_VX_PRESET_LIST_REQUEST); }
    std::vector<VX_PTZ_REQUEST> ptzDirections() const
    {
        std::vector<VX_PTZ_REQUEST> out;
        for (const testsupport::NodeMessage& m : All(WM_VX_PTZ_DIRECTION))
            out.push_back(m.As<VX_PTZ_REQUEST>());
        return out;
    }

private:
    std::vector<int> Conns(UINT msg) const
    {
        std::vector<int> out;
        for (const testsupport::NodeMessage& m : All(msg))
            out.push_back(static_cast<int>(m.lParam));
        return out;
    }
    std::vector<std::string> Texts(UINT msg) const
    {
        std::vector<std::string> out;
        for (const testsupport::NodeMessage& m : All(msg))
            out.push_back(m.text);
        return out;
    }
    template <class T>
    std::vector<std::pair<T, int>> WithLParam(UINT msg) const
    {
        std::vector<std::pair<T, int>> out;
        for (const testsupport::NodeMessage& m : All(msg))
            out.emplace_back(m.As<T>(), static_cast<int>(m.lParam));
        return out;
    }
};

// A child node on loopback run by the real node library: it keeps what it
// receives and lists its devices to whoever asks.
struct ChildNode {
    vx::Node node;
    NodeWindow seen;
    int port = 0;
    std::vector<VSS_DEV_ITEM> devices;

    // Listening on a free loopback port; false when it cannot.
    bool Start()
    {
        if (node.Init() != 1)
            return false;
        node.SetMsgWnd(seen.Hwnd());
        port = FreePort();
        return node.StartVX("127.0.0.1", port, 100, 10) == 1;
    }
    // Answers every device list request not answered yet with its devices.
    void AnswerLists()
    {
        const std::vector<int> conns = seen.listRequests();
        for (; answered_ < conns.size(); ++answered_)
            node.RspDeviceList(0, conns[answered_], devices.data(), static_cast<int>(devices.size()));
    }
    // The requests not answered yet stay unanswered (their login is gone).
    void SkipLists() { answered_ = seen.listRequests().size(); }

private:
    size_t answered_ = 0;
};

class CascadeDevsimTest : public MainWindowDevsimTest {
protected:
    void SetUp() override
    {
        MainWindowDevsimTest::SetUp();
        std::snprintf(g_LoginSession.UserName, sizeof g_LoginSession.UserName, "admin");
        std::snprintf(g_LoginSession.Password, sizeof g_LoginSession.Password, "%s", kUserDigest);
        // The node's identity of its own: a private network namespace has no
        // card whose address could name it.
        const std::string key = std::string("HKEY_LOCAL_MACHINE\\") + kRegProductKey;
        if (regstore::WriteValue(key, "NodeAddress", kNodeAddress) == regstore::kNotFound) {
            std::filesystem::create_directories(std::filesystem::path(regstore::StorePath()).parent_path());
            std::ofstream store(regstore::StorePath(), std::ios::app);
            store << "[" << key << "]\n\"NodeAddress\"=\"" << kNodeAddress << "\"\n";
        }
        ASSERT_EQ(kNodeAddress, ReadNodeAddress());
        ASSERT_EQ(1, VX_Init());
    }
    void TearDown() override
    {
        if (dlg_) {
            VX_StopVX();
            for (const VSS_INFO& s : g_lstVssInfo)
                VX_LoginOut(static_cast<VX_HANDLE>(s.hLogin));
        }
        dlg_.reset();
        // The kept lists go before the configuration is cleared.
        for (VSS_INFO& s : g_lstVssInfo)
            delete s.pDevList;
        g_lstVssInfo.clear();
        MainWindowDevsimTest::TearDown();
        VX_Release();
    }
    // The client without its LAN search at start.
    void OpenClient()
    {
        Open();
        dlg_->m_pLanSearchPrompts = &noLanSearch_;
    }
    NoLanSearch noLanSearch_;
    // A simulated camera at that loopback address, added through the device
    // form of the client opened after it started.
    devsim_test::SimDev& CameraAdded(const char* name, const char* address, bool lanSearchAtStart = false)
    {
        devsim_test::SimDev& cam = StartSim("camera", address, 0, 0, 0, 0);
        if (lanSearchAtStart)
            Open();
        else
            OpenClient();
        AddThroughForm(name, kTypeIpc, address, cam.VideoPort(), cam.PtzPort());
        return cam;
    }
    CSettingDevInfoDlg& Page() { return *dlg_->m_pCfgManagerDlg->DevicePage(); }
    CForwardDlg* ForwardPage()
    {
        QTabWidget* tabs = dlg_->m_pSysSettingDlg->Tabs();
        for (int i = 0; i < tabs->count(); ++i)
            if (auto* p = dynamic_cast<CForwardDlg*>(tabs->widget(i)))
                return p;
        return nullptr;
    }
    // The client opened with that child as its platform server, the login to
    // it started.
    void OpenUnderChild(const ChildNode& child)
    {
        WriteVssInfo("Branch", child.port);
        Open();
        dlg_->OnTimer(TIMER_START_RECORD);
        dlg_->OnTimer(TIMER_VSS_LOGIN);
    }
    // VssInfo.xml naming one platform server on loopback.
    static void WriteVssInfo(const char* name, int port)
    {
        WriteConfigText(ConfigFilePath("VssInfo.xml"),
                        std::string("<?xml version=\"1.0\" encoding=\"gb2312\" ?>\n<VssList><Qj2Node DevName=\"") +
                            name + "\" IPAddr=\"127.0.0.1\" LoginName=\"admin\" Password=\"" + kUserDigest +
                            "\" nPort=\"" + std::to_string(port) + "\"/></VssList>");
    }
    // The main grid's pane that plays the platform channel of that name, or -1.
    int PlatformPane(const char* name)
    {
        for (int i = 0; i < CVideoManagerDlg::kPaneCount; ++i)
            if (CVideoWnd* w = Grid().Pane(i); w && w->m_bVssWatch && std::strcmp(w->m_VssItem.Item.szName, name) == 0)
                return i;
        return -1;
    }
    // Starts the client's forwarding service from its page on loopback; its port.
    int StartForwarding()
    {
        CForwardDlg* page = ForwardPage();
        EXPECT_NE(page, nullptr);
        if (!page)
            return 0;
        const int port = FreePort();
        page->m_cmbAddress->setCurrentIndex(page->m_cmbAddress->findText("127.0.0.1"));
        page->m_editPort->setText(QString::number(port));
        page->m_chkRun->setChecked(true);
        page->OnOK();
        EXPECT_TRUE(page->IsRunning());
        return port;
    }
    // The forwarding service started from its page, and a parent node, heard
    // by that window, logged in to it; its login, or 0.
    VX_HANDLE ForwardToParent(vx::Node& parent, NodeWindow& seen)
    {
        const int port = StartForwarding();
        EXPECT_GT(port, 0);
        return port > 0 ? ParentLogin(parent, seen, port) : 0;
    }
    // How a parent names this client's device at that address.
    std::string KeyOf(const char* address) const { return std::string(dlg_->m_szLocalMac) + ":" + address; }
    template <class F>
    static VX_HANDLE LoginServing(F login)
    {
        auto f = std::async(std::launch::async, login);
        EXPECT_TRUE(WaitFor([&] { return f.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }, 30000));
        return f.get();
    }
    // A parent node, heard by that window, logged in to the client's node on
    // that port; its login, or 0.
    static VX_HANDLE ParentLogin(vx::Node& parent, NodeWindow& seen, int port)
    {
        if (parent.Init() != 1) {
            ADD_FAILURE() << "the parent node did not start";
            return 0;
        }
        parent.SetMsgWnd(seen.Hwnd());
        return LoginServing([&] { return parent.Login("127.0.0.1", port, "admin", kUserDigest); });
    }
    const VSS_DEV_ITEM* Find(const std::vector<VSS_DEV_ITEM>& list, const char* name)
    {
        for (const VSS_DEV_ITEM& it : list)
            if (std::strcmp(it.szName, name) == 0)
                return &it;
        return nullptr;
    }
};

}  // namespace cascade_test
