// The main window's side of the configuration page and its tool bar.
#pragma once

#include "admin/CfgPageHost.h"

class CIPCClientDlg;

class MainWndCfgPage : public CfgPageHost {
public:
    explicit MainWndCfgPage(CIPCClientDlg& wnd) : wnd_(wnd) {}

    void ShowDevManagePage() override;
    void ShowUserManagePage() override;
    void ShowRecordManagePage() override;
    void ShowRemoteConfigPage() override;
    void ShowRemoteMaintPage() override;
    void SetMarquee(const std::string& text) override;
    void SetAllRecordState(int allRecord) override;
    IDeviceControl* DeviceControl() override;
    bool IsClosing() override;

private:
    CIPCClientDlg& wnd_;
};
