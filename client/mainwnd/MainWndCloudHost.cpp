// What the alarm-server link's notices reach of the main window: the trees,
// the message box and the channels' control objects.
#include "mainwnd/IPCClientDlg.h"

#include <mutex>

#include "admin/CfgManagerDlg.h"
#include "app/ConfigDocument.h"
#include "cloud/CloudDeviceHost.h"
#include "devtree/ControlObjects.h"
#include "emap/MapDlg.h"
#include "emap/MapManagerDlg.h"
#include "live/ConfigPatrol.h"
#include "live/PatrolText.h"
#include "live/RtspEvents.h"
#include "mainwnd/MovedDevicePanes.h"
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

    void MoveDevice(DEV_INFO& dev, const std::string& oldAddress, bool streamMoved) override
    {
        // Only a device the device control reached is given to it again: one
        // reached through the relay alone would only be reported lost there.
        const bool registered = dev.AuxPtzId != 0;
        if (streamMoved) {
            // The streams were opened at the old address: every pane showing
            // it stops, the stream objects (and any record file on them) end,
            // and new ones open at the new address.
            panes_.Take(dev);
            std::lock_guard<CCriticalSection> lock(g_csConfig);
            ReleaseChannelObjects(dev);
            dev.Recording = 0;
            dev.AlarmScheme = nullptr;
            dev.AlarmSchemeName[0] = '\0';
            GiveStreamObjects(dev);
        } else if (registered && g_pAuxPTZ) {
            g_pAuxPTZ->RemoveDevice(dev.AuxPtzId);
            dev.AuxPtzId = 0;
        }
        if (registered && dev.LoginName[0] != '\0' && dev.LoginPsw[0] != '\0')
            dev.AuxPtzId = RegisterChannel(dev);
        // A recorder's channels are named in the tours by its address.
        DEV_INFO before = dev;
        CopyField(before.IPAddr, oldAddress.c_str());
        if (w_.m_pConfigPatrol && PatrolDeviceKey(before) != PatrolDeviceKey(dev))
            w_.m_pConfigPatrol->RenamePoints({{PatrolDeviceKey(before), PatrolDeviceKey(dev)}});
        // The record scheduler starts the scheme's recording again on its
        // next pass, in a new file; the panes open again, each manual
        // recording in a new file.
        if (streamMoved)
            panes_.Reopen();
    }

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
    void RemoveFromMap(const DEV_INFO& dev) override
    {
        if (w_.m_pMapManagerDlg && w_.m_pMapManagerDlg->MapView())
            w_.m_pMapManagerDlg->MapView()->RemoveDevice(dev);
    }

private:
    CIPCClientDlg& w_;
    MovedDevicePanes panes_{w_};
};

}  // namespace

CloudDeviceHost& CIPCClientDlg::CloudHost()
{
    if (!m_pCloudHost)
        m_pCloudHost = std::make_unique<MainWndCloudHost>(*this);
    return *m_pCloudHost;
}
