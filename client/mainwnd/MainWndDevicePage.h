// The main window's side of the device management page.
#pragma once

#include "admin/DevicePageHost.h"
#include "cloud/CloudUsageReport.h"

class CIPCClientDlg;

// Carries out the device page's requests on the main window, so that the page depends on
// DevicePageHost and not on the window's class. Calls that take a non-const DEV_INFO, such as
// EquipDevice and ReleaseChannel, can change the caller's own record; those that take it const
// can't do so through that reference.
class MainWndDevicePage : public DevicePageHost {
public:
    explicit MainWndDevicePage(CIPCClientDlg& wnd) : wnd_(wnd) {}

    IDeviceControl* DeviceControl() override;
    void EquipDevice(DEV_INFO& dev, bool streams) override;
    void ReleaseChannel(DEV_INFO& dev) override;
    void StopWatch(const DEV_INFO& dev, int flag) override;
    int FindMainGridPane(const DEV_INFO& dev) override;
    void RenamePaneDevice(int pane, const char* group, const char* name) override;
    bool ReopenPane(int pane, const DEV_INFO& dev) override;
    void RebuildAllDevTrees() override;
    void SelectDevItemByName(const char* name) override;
    bool IsDecoderBound(const DEV_INFO& dev) override;
    void ClearTvWallSource(const char* devId) override;
    void RemoveMaintDevice(const char* ip) override;
    void RemoveMapDevice(const DEV_INFO& dev) override;
    void RenameMapDevice(const char* oldName, const char* newName) override;
    void RenameWallDevice(const char* devId, const char* oldName, const char* newName) override;
    void RenameTourPoints(const std::vector<PatrolRename>& renames) override;
    void OfferToDefaultScheme(const DEV_INFO& dev) override;
    void CreateDefaultScheme() override;
    void ReportChannelGone(const DEV_INFO& dev) override;
    void NotifyUpdateDeviceList() override;
    PlatformLoginCalls PlatformLoginFunctions() override;
    int PlatformInviteDeviceList(long handle) override;
    void PlatformLogout(long handle) override;
    CloudLookup CloudLookupFunction() override;
    void ReportCloudUsage() override;

private:
    // Held by reference and not owned: the window must outlive this object, and the binding can't
    // change after construction.
    CIPCClientDlg& wnd_;
    // Held by value, so its state lasts as long as this host does.
    CloudUsageReport usage_;
};
