// What the alarm-server link's notices reach of the main window: the trees,
// the message box and the channels' control objects.
#include "mainwnd/IPCClientDlg.h"

#include "admin/CfgManagerDlg.h"
#include "cloud/CloudDeviceHost.h"
#include "devtree/ControlObjects.h"
#include "emap/MapDlg.h"
#include "emap/MapManagerDlg.h"
#include "live/RtspEvents.h"
#include "node/NodeReports.h"
#include "tvwall/TVWallManager.h"
#include "ui/ResMsgDlg.h"

namespace {

class MainWndCloudHost : public CloudDeviceHost {
public:
    explicit MainWndCloudHost(CIPCClientDlg& w) : w_(w) {}

    void RebuildAllDevTrees() override { w_.RebuildAllDevTrees(); }
    void ShowMessage(const QString& text, int kind) override
    {
        if (w_.m_pResMsgDlg)
            w_.m_pResMsgDlg->ShowMessage(text, kind);
    }
    void EquipDevice(DEV_INFO& dev) override { GiveStreamObjects(dev); }
    int RegisterDevice(const DEV_INFO& dev) override { return RegisterChannel(dev); }
    void StopStreams(DEV_INFO& dev) override
    {
        for (CRtspEvents* s : {dev.MainStream, dev.SubStream})
            if (s)
                s->StopRecord();
        dev.Recording = 0;
    }
    // The stream objects go with their record, and the registration with them.
    void ReleaseStreams(DEV_INFO& dev) override { ReleaseChannelObjects(dev); }
    void UnregisterDevice(int) override {}
    void NotifyUpdateDeviceList() override { VxNotifyUpdateDeviceList(); }
    void ReportDeviceState(const std::string& key, int channel, int state) override
    {
        VxReportDeviceState(key.c_str(), channel, state);
    }
    std::string LocalMac() const override { return w_.m_szLocalMac; }

    void ClearTvWallSource(const char* devId) override {
        if (w_.m_pTVWallManager) w_.m_pTVWallManager->ClearSourceDevice(devId);
    }
    // A removal: the caller refreshes the icons.
    void StopWatch(DEV_INFO& dev) override { w_.OnStopWatch(dev, 0); }
    void RemoveFromMaintenance(const char* ipAddr) override
    {
        if (w_.m_pCfgManagerDlg)
            w_.m_pCfgManagerDlg->RemoveMaintDevice(ipAddr);
    }
    void RemoveFromMap(const char* devName) override
    {
        if (w_.m_pMapManagerDlg && w_.m_pMapManagerDlg->MapView())
            w_.m_pMapManagerDlg->MapView()->RemoveDevice(devName);
    }

private:
    CIPCClientDlg& w_;
};

}  // namespace

CloudDeviceHost& CIPCClientDlg::CloudHost()
{
    if (!m_pCloudHost)
        m_pCloudHost = std::make_unique<MainWndCloudHost>(*this);
    return *m_pCloudHost;
}
