// The main window as the host of the node services: its grids, trees,
// message box, alarm list, record page and PTZ protocol library.
#pragma once

#include "node/NodeHost.h"

class CIPCClientDlg;

class MainWndNodeHost : public NodeHost {
public:
    explicit MainWndNodeHost(CIPCClientDlg& wnd) : m_wnd(wnd) {}

    bool Closing() const override;
    std::string LocalMac() const override;
    CVideoManagerDlg* MainGrid() const override;
    std::vector<CVideoManagerDlg*> ScreenGrids() const override;
    void ShowVssServer(std::uintptr_t handle) override;
    void ShowVssStates(const std::vector<const VSS_KEPT_ITEM*>& changed, bool onlineChanged) override;
    void ShowMessage(const QString& text) override;
    void ShowRemoteAlarm(const VX_CHANNEL_NOTICE& channel, const DEV_ALARM_INFO& alarm) override;
    CSearchRecDlg* RecordPage() const override;
    const PtzProtocolLibrary& PtzProtocol() const override;

private:
    CIPCClientDlg& m_wnd;
};
