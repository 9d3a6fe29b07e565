// What the main window does when the areas ask it: a talk that starts while
// the device broadcasts marks both of its stream objects, the pop-up that
// asked for a talk becomes its owner, and a cloud device removed by the
// cloud leaves the maps and the maintenance list with its records.
#include "mainwnd/IPCClientDlg.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "MainWindowTestEnv.h"
#include "alarm/AlmActDlg.h"
#include "app/ConfigTestEnv.h"
#include "cloud/CloudDeviceRemoval.h"
#include "emap/MapDlg.h"
#include "emap/MapManagerDlg.h"
#include "live/RtspEvents.h"
#include "live/VideoWnd.h"

namespace {

class MainHostsTest : public ConfigTest {
protected:
    void SetUp() override
    {
        ConfigTest::SetUp();
        UseMainWindowTestGlobals();
        SetScreenProvider(&screens_);
        dlg_ = std::make_unique<CIPCClientDlg>();
        dlg_->OnInitDialog();
    }
    void TearDown() override
    {
        {
            std::lock_guard<CCriticalSection> lock(g_csConfig);
            for (DEV_INFO& d : g_lstDevInfo) {
                delete d.MainStream;
                delete d.SubStream;
                d.MainStream = d.SubStream = nullptr;
            }
            g_lstDevInfo.clear();
        }
        dlg_.reset();
        SetScreenProvider(nullptr);
        ConfigTest::TearDown();
    }
    DEV_INFO& AddCamera(const char* name, const char* id, int auxPtzId)
    {
        DEV_INFO d{};
        std::strcpy(d.DevName, name);
        std::strcpy(d.DevId, id);
        std::strcpy(d.IPAddr, "127.0.0.5");
        d.DevType = DEV_TYPE_IPC;
        d.AuxPtzId = auxPtzId;
        d.MainStream = new CRtspEvents(nullptr, nullptr);
        d.SubStream = new CRtspEvents(nullptr, nullptr);
        std::lock_guard<CCriticalSection> lock(g_csConfig);
        g_lstDevInfo.push_back(d);
        return g_lstDevInfo.back();
    }
    OneScreen screens_;
    std::unique_ptr<CIPCClientDlg> dlg_;
};

TEST_F(MainHostsTest, ATalkDuringABroadcastAndTheTalksOwner)
{
    DEV_INFO& d = AddCamera("Door", "id-door", 7);
    // The video toolbar's broadcast asked for the talk: both objects show it.
    d.TalkState = 1;
    dlg_->OnDevStatusResponse(7, 6);
    EXPECT_EQ(d.TalkState, 2);
    EXPECT_EQ(d.MainStream->m_nBroadcastState, 1);
    EXPECT_EQ(d.SubStream->m_nBroadcastState, 1);
    dlg_->OnDevStatusResponse(7, 7);
    EXPECT_EQ(d.TalkState, 0);
    EXPECT_EQ(d.MainStream->m_nBroadcastState, 0);
    EXPECT_EQ(d.SubStream->m_nBroadcastState, 0);

    // The alarm pop-up's pane asked: the stream in use gives it the talk.
    ASSERT_NE(dlg_->m_pAlmActDlg, nullptr);
    ASSERT_NE(dlg_->m_pAlmActDlg->Pane(), nullptr);
    d.SubStreamId = 12;
    dlg_->m_pAlmActDlg->Pane()->m_bSpeakPending = 1;
    dlg_->OnDevStatusResponse(7, 6);
    EXPECT_EQ(d.SubStream->m_nTalkTarget, 1);
    EXPECT_EQ(d.MainStream->m_nTalkTarget, 2);
    dlg_->m_pAlmActDlg->Pane()->m_bSpeakPending = 0;
}

TEST_F(MainHostsTest, ARemovedCloudDeviceLeavesTheMap)
{
    AddCamera("Cloud cam", "cloud-1", 0).nPltDev = 1;
    ASSERT_NE(dlg_->m_pMapManagerDlg, nullptr);
    CMapDlg* map = dlg_->m_pMapManagerDlg->MapView();
    ASSERT_NE(map, nullptr);
    map->Model().PlaceNew(g_lstDevInfo.back(), 40, 40);
    ASSERT_NE(map->Model().FindPlacement("Cloud cam"), nullptr);

    DeleteCloudDevice("cloud-1", dlg_->CloudHost());
    EXPECT_TRUE(g_lstDevInfo.empty());
    EXPECT_EQ(map->Model().FindPlacement("Cloud cam"), nullptr) << "the placement stayed on the map";
}

}  // namespace
