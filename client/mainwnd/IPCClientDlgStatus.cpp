// The main window's device status handlers: the events themselves are applied
// by DevStatusEvents; this file lends it the window's trees, alarms, grids
// and message box and the platform parent.
#include "mainwnd/IPCClientDlg.h"
#include "mainwnd/MainWndDevicePage.h"

#include "admin/CfgManagerDlg.h"
#include "alarm/AlmActDlg.h"
#include "emap/MapManagerDlg.h"
#include "live/RtspEvents.h"
#include "live/VideoManagerDlg.h"
#include "devtree/ControlObjects.h"
#include "mainwnd/DevStatusEvents.h"
#include "node/NodeReports.h"
#include "ui/ResMsgDlg.h"

namespace {

// Lends the main window to the device status logic and forwards the window's status messages to
// it. The four handlers at the end narrow or unpack their arguments and call the DevStatusEvents
// object, which StatusEvents() creates on first use and which acts on the window through this
// host. The host owns nothing and keeps only a reference to the window, so it must not outlive it.
// Pages and pop-ups are tested before use, since a status event may come while one of them does
// not exist.
class MainWndStatusHost : public DevStatusHost {
public:
    explicit MainWndStatusHost(CIPCClientDlg& w) : w_(w) {}

    void RefreshAllDevIcons() override { w_.RefreshAllDevIcons(); }
    void RebuildAllDevTrees() override { w_.RebuildAllDevTrees(); }
    void DispatchAlarm(DEV_INFO* dev, const DEV_ALARM_INFO* alarm) override { w_.DispatchAlarm(dev, alarm); }
    void ReportDeviceState(const char* key, int channel, int state) override
    {
        VxReportDeviceState(key, channel, state);
    }
    void NotifyUpdateDeviceList() override { VxNotifyUpdateDeviceList(); }
    std::string LocalMac() const override { return w_.m_szLocalMac; }
    IDeviceControl* DeviceControl() override { return g_pAuxPTZ; }
    void EquipDevice(DEV_INFO& dev) override { GiveStreamObjects(dev); }
    void OfferToDefaultScheme(const DEV_INFO& dev) override
    {
        if (w_.m_pDevicePageHost)
            w_.m_pDevicePageHost->OfferToDefaultScheme(dev);
    }
    // Resets the fields of the record only. The stream objects stay in place; giving them up is
    // the work of ReleaseStreams.
    void StopStreams(DEV_INFO& dev) override
    {
        dev.MainStreamId = 0;
        dev.SubStreamId = 0;
        dev.Recording = 0;
        // Pointer and name are cleared together, so the record does not go on naming a scheme it
        // no longer points to.
        dev.AlarmScheme = nullptr;
        dev.AlarmSchemeName[0] = '\0';
    }
    void ReleaseStreams(DEV_INFO& dev) override { ReleaseChannelObjects(dev); }
    void StopWatch(DEV_INFO& dev) override { w_.OnStopWatch(dev, 1); }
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
    void SetBroadcastState(DEV_INFO& dev, int state) override
    {
        // Both streams are told, whichever is playing; a stream that was not created is skipped.
        for (CRtspEvents* s : {dev.MainStream, dev.SubStream})
            if (s)
                s->SetBroadcastState(state);
    }
    bool MapPopupWantsTalk() override { return w_.m_pMapManagerDlg && w_.m_pMapManagerDlg->PopupWantsTalk(); }
    bool AlarmPopupWantsTalk() override { return w_.m_pAlmActDlg && w_.m_pAlmActDlg->WantsTalk(); }
    // The pop-up that asked for the talk takes the talk state: the stream
    // object in use learns which of its renders that is.
    void SetTalkOwner(DEV_INFO& dev, int owner) override
    {
        // An id above 0 marks the stream in use, and the main stream wins. With main id 0 and sub
        // id 7 the owner goes to SubStream; with both at 0 it is dropped.
        CRtspEvents* s = dev.MainStreamId > 0 ? dev.MainStream : dev.SubStreamId > 0 ? dev.SubStream : nullptr;
        if (s)
            s->m_nTalkTarget = owner;
    }
    void SetMapTalk(const std::string& label, int state) override
    {
        if (w_.m_pMapManagerDlg)
            w_.m_pMapManagerDlg->SetPopupTalk(label, state);
    }
    void SetAlarmTalk(const DEV_INFO& dev, int state) override
    {
        if (w_.m_pAlmActDlg)
            w_.m_pAlmActDlg->SetSpeakStatus(dev, state);
    }
    // The main grid counts as number 0. With two entries in m_lstScreen the result is 3 and the
    // valid numbers are 0 to 2.
    int GridCount() override { return 1 + static_cast<int>(w_.m_lstScreen.size()); }
    int SetGridSpeak(int grid, const std::string& label, int state) override
    {
        CVideoManagerDlg* g = Grid(grid);
        // A number with no grid behind it gives -1 and changes nothing.
        return g ? g->SetSpeakStatus(label.c_str(), state) : -1;
    }
    void ShowGridMessage(int, const std::string& text) override { Show(text); }
    void ShowMapMessage(const std::string& text) override { Show(text); }
    // The alarm pop-up's own message box is preferred; the main window's box serves when the
    // pop-up or its box is missing.
    void ShowAlarmMessage(const std::string& text) override
    {
        if (w_.m_pAlmActDlg && w_.m_pAlmActDlg->MsgDlg())
            w_.m_pAlmActDlg->MsgDlg()->ShowMessageA(text, 2);
        else
            Show(text);
    }

private:
    // May return null even for a valid number, when that screen has no grid, so callers must test
    // the result.
    CVideoManagerDlg* Grid(int n)
    {
        if (n == 0)
            return w_.m_pVideoManagerDlg;
        int i = 1;
        // Screens are numbered from 1 in list order. For n 2 the first entry compares 1, the
        // second compares 2 and is returned.
        for (SCREEN_INFO& s : w_.m_lstScreen)
            if (i++ == n)
                return s.pVideoManager;
        return nullptr;
    }
    void Show(const std::string& text)
    {
        if (w_.m_pResMsgDlg)
            w_.m_pResMsgDlg->ShowMessageA(text, 2);
    }

    CIPCClientDlg& w_;
};

}  // namespace

// Creation on first use takes no lock, so calls must come from one thread.
DevStatusEvents& CIPCClientDlg::StatusEvents()
{
    if (!m_pStatusEvents) {
        // The host comes first because the events object is built on a reference to it, and it has
        // to live as long as that object does.
        m_pStatusHost = std::make_unique<MainWndStatusHost>(*this);
        m_pStatusEvents = std::make_unique<DevStatusEvents>(*m_pStatusHost);
    }
    return *m_pStatusEvents;
}

void CIPCClientDlg::OnDevStatusResponse(WPARAM auxPtzId, LPARAM code)
{
    StatusEvents().OnDevStatusResponse(static_cast<int>(auxPtzId), static_cast<int>(code));
}

void CIPCClientDlg::OnStreamStatus(const StreamStatusMsg& status)
{
    StatusEvents().OnStreamStatus(status.devId, status.status);
}

void CIPCClientDlg::OnNvrChannelList(WPARAM auxPtzId, const std::string& count)
{
    // The text is passed by address and belongs to the caller, so the pointer is good only during
    // this call.
    StatusEvents().OnNvrChannelList(static_cast<int>(auxPtzId), &count);
}

void CIPCClientDlg::OnNvrChannelStatus(WPARAM auxPtzId, const std::string& states)
{
    StatusEvents().OnNvrChannelStatus(static_cast<int>(auxPtzId), &states);
}
