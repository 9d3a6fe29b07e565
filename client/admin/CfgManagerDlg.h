// The configuration page with its five sub-pages. Sub-page 0 is the device
// management page; the others are not built yet: the page keeps the sub-page
// shown, where it is shown and what the main window hands its sub-pages.
#pragma once

#include <QString>

#include <memory>
#include <string>

#include "app/ConfigRecords.h"
#include "ui/EmptyPage.h"
#include "ui/Rect.h"

class CSettingDevInfoDlg;
class CSettingRecordDlg;
class QTreeWidget;
class DevicePageHost;

class CCfgManagerDlg : public CEmptyPage {
public:
    explicit CCfgManagerDlg(const RECT& rect);
    ~CCfgManagerDlg() override;
    // Template 324, as a child of the main window; host: what the device
    // page needs of the main window (null: no device page).
    void Create(QWidget* parent, DevicePageHost* host = nullptr);
    CSettingDevInfoDlg* DevicePage() const { return m_pDevInfoDlg; }

    void SetOnExtMonitor(int flag) { m_bOnExtMonitor = flag; }
    int m_bOnExtMonitor = 0;
    int m_nScreenNo = 0;
    RECT m_rcPage;   // the area the main window gives the page

    void LayoutPages() { ++m_nLayouts; }
    // Each shows its sub-page and sets g_nCfgPage to its number.
    void ShowDevicePage() { ShowSubPage(0); }
    void ShowUserPage() { ShowSubPage(1); }
    // Also makes or shows the default scheme and refills the page's trees.
    void ShowRecordPage();
    void ShowRemoteConfigPage() { ShowSubPage(3); }
    void ShowMaintPage() { ShowSubPage(4); }

    // Device page: stop its own LAN search; show or clear a device.
    void StopDevSearch();
    void DisplayDevInfo(const DEV_INFO* dev);
    void ClearDevInfo();
    void DisplayDevGroupInfo(const DEV_GROUP_INFO* group);
    void DisplayVssInfo(const char* name);
    // Remote configuration sub-page: open a device's window, or hide (0) /
    // end (1) the open one.
    void OpenRemoteConfig(const DEV_INFO* dev) { m_strRemoteDev = dev ? dev->DevName : ""; }
    void CloseRemoteConfig(int end);
    void ShowRemoteConfigWindow() {}
    void SelectMaintDevice(const DEV_INFO* dev) { m_strMaintDev = dev ? dev->DevName : ""; }
    // User editor and lists.
    void RefreshUserTree() {}
    void RefreshRoleTree() {}
    void ShowUserInfo(const USER_INFO*) {}
    void ShowUserGroupInfo(const USER_GROUP_INFO*) {}
    void ShowRoleInfo(const ROLE_INFO*) {}
    void ShowRecordScheme(const REC_SCHEME_INFO* scheme);
    // The record-strategy tree beside the record page (schemes and channels).
    void ShowRecordSchemeTree();
    CSettingRecordDlg* RecordPage() const { return m_pRecordDlg; }
    QTreeWidget* RecordSchemeTree() const { return m_pSchemeTree; }
    // The page's own device list.
    void RebuildDevTree() {}
    void RefreshDevIcons() {}
    // The record button of the record settings page.
    void SetRecordButtonText(const QString& text) { m_strRecordButton = text; }

    int m_nSubPage = -1;
    int m_nLayouts = 0;
    int m_nRemoteCloses = 0;
    std::string m_strShownDev;
    std::string m_strRemoteDev;
    std::string m_strMaintDev;
    QString m_strRecordButton;

protected:
    void resizeEvent(QResizeEvent* e) override;

private:
    void ShowSubPage(int n);
    void PlaceRecordPage();
    CSettingDevInfoDlg* m_pDevInfoDlg = nullptr;
    CSettingRecordDlg* m_pRecordDlg = nullptr;
    QTreeWidget* m_pSchemeTree = nullptr;
};
