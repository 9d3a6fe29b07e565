// What the PTZ panel and its settings pages reach of the main window: the
// selected pane, the protocol library, the message pane, the platform calls.
#pragma once

#include "ptz/PtzHost.h"

class CIPCClientDlg;

class MainPtzHost : public IPtzHost {
public:
    explicit MainPtzHost(CIPCClientDlg& dlg) : m_dlg(dlg) {}

    void SendPtzCmd(const char* text) override;
    void SetPlatformPtzDirection(int code, int pan, int tilt) override;
    void SetPlatformPtzAdvance(int code) override;
    bool SetPlatformPtzPreset(int operation, const char* entry) override;
    DEV_INFO* SelectedDevice() override;
    PtzProtocolLibrary& ProtocolLibrary() override;
    void ShowMessage(const QString& text) override;
    void MessageBox(const QString& text, const QString& caption) override;
    std::string LocalMac() override;
    void RspInvitePreset(const std::string& key, int channel, const std::string& answer) override;
    CPTZDlg* PtzPanel() override;
    CPTZKeyboardCtrl* KeyboardCtrl() override;

private:
    CIPCClientDlg& m_dlg;
};
