// The configuration page: the tool bar across the top, the device tree or
// the user trees in a 220-pixel column on the left, and one of five
// sub-pages on the right (0 devices, 1 users, 2 record settings, 3 remote
// configuration, 4 maintenance). It creates, places, shows and hides the
// pages, gates them by the role's rights (the tool bar), and switches the
// "Default Strategy" record scheme on and off. UI thread.
#pragma once

#include <QString>

#include <memory>
#include <string>

#include "app/ConfigRecords.h"
#include "devtree/DeviceListDlg.h"
#include "ui/EmptyPage.h"
#include "ui/Rect.h"

class CConfigToolDlg;
class CDeviceListDlg;
class CDlgRemoteConfig;
class CGdipButton;
class CResMsgDlg;
class CSettingDevInfoDlg;
class CSettingMaintDlg;
class CSettingRecordDlg;
class CSettingUserInfoDlg;
class CUserListDlg;
class CfgPageHost;
class QTreeWidget;
class DevicePageHost;

class CCfgManagerDlg : public CEmptyPage {
public:
    explicit CCfgManagerDlg(const RECT& rect);
    ~CCfgManagerDlg() override;
    // Template 324, as a child of the main window. host: what the device
    // page needs of the main window (null: no device page); pageHost: what
    // the tool bar and the other sub-pages need (null: none of them);
    // treeHost: the device tree pane's host (null: no tree pane).
    void Create(QWidget* parent, DevicePageHost* host = nullptr, CfgPageHost* pageHost = nullptr,
                std::unique_ptr<DevListHost> treeHost = nullptr);

    CSettingDevInfoDlg* DevicePage() const { return m_pDevInfoDlg; }
    CSettingUserInfoDlg* UserPage() const { return m_pUserInfoDlg; }
    CUserListDlg* UserTrees() const { return m_pUserListDlg; }
    CSettingMaintDlg* MaintPage() const { return m_pMaintDlg; }
    CDlgRemoteConfig* RemotePane() const { return m_pRemoteConfigDlg; }
    CConfigToolDlg* ToolBar() const { return m_pToolDlg; }
    CDeviceListDlg* DevTreePane() const { return m_pDevListDlg; }
    CGdipButton* DefaultRecButton() const { return m_btnDefaultRec; }

    void SetOnExtMonitor(int flag) { m_bOnExtMonitor = flag; }
    int m_bOnExtMonitor = 0;
    int m_nScreenNo = 0;
    RECT m_rcPage;   // the area the main window gives the page
    RECT m_rcWork{};

    void LayoutPages();
    // Each shows its sub-page and sets g_nCfgPage to its number.
    void ShowDevicePage();
    void ShowUserPage();
    void ShowRecordPage();
    void ShowRemoteConfigPage();
    void ShowMaintPage();

    // Device page: stop its own LAN search; show or clear a device.
    void StopDevSearch();
    void DisplayDevInfo(const DEV_INFO* dev);
    void ClearDevInfo();
    void DisplayDevGroupInfo(const DEV_GROUP_INFO* group);
    void DisplayVssInfo(const char* name);
    // Remote configuration sub-page: open a device's window, or hide (0) /
    // end (1) the open one.
    void OpenRemoteConfig(const DEV_INFO* dev);
    void CloseRemoteConfig(int end);
    // A hidden window shows again only when a device is clicked again.
    void ShowRemoteConfigWindow() {}
    void SelectMaintDevice(const DEV_INFO* dev);
    void RemoveMaintDevice(const char* ipAddr);
    // User editor and lists.
    void RefreshUserTree();
    void RefreshRoleTree();
    void ShowUserInfo(const USER_INFO* info);
    void ShowUserGroupInfo(const USER_GROUP_INFO* info);
    void ShowRoleInfo(const ROLE_INFO* info);
    void ShowRecordScheme(const REC_SCHEME_INFO* scheme);
    // The record-strategy tree in the tree column (schemes and channels).
    void ShowRecordSchemeTree();
    CSettingRecordDlg* RecordPage() const { return m_pRecordDlg; }
    QTreeWidget* RecordSchemeTree() const { return m_pSchemeTree; }
    // The page's own device list.
    void RebuildDevTree();
    void RefreshDevIcons();
    // The caption of the record settings page's start/stop button, shown at once.
    void SetRecordButtonText(const QString& text);

    // 1297: switches the "Default Strategy" scheme on or off.
    void OnBnClickedDefaultRec();
    // 1298: shows the record strategy page over the work area.
    void OnBnClickedRecDetail();

    int m_nSubPage = -1;
    int m_nRemoteCloses = 0;  // hides and ends of the remote window asked for
    QString m_strRecordButton;

protected:
    void resizeEvent(QResizeEvent* e) override;
    void paintEvent(QPaintEvent* e) override;

private:
    void ShowSubPage(int n);
    void ShowMsg(UINT id);
    void UpdateDefaultRecCaption();

    CfgPageHost* pageHost_ = nullptr;
    int m_bInit = 0;
    CConfigToolDlg* m_pToolDlg = nullptr;
    CDeviceListDlg* m_pDevListDlg = nullptr;
    CUserListDlg* m_pUserListDlg = nullptr;
    CSettingUserInfoDlg* m_pUserInfoDlg = nullptr;
    CSettingDevInfoDlg* m_pDevInfoDlg = nullptr;
    CDlgRemoteConfig* m_pRemoteConfigDlg = nullptr;
    CSettingMaintDlg* m_pMaintDlg = nullptr;
    CSettingRecordDlg* m_pRecordDlg = nullptr;
    QTreeWidget* m_pSchemeTree = nullptr;
    CResMsgDlg* m_pMsgDlg = nullptr;
    CGdipButton* m_btnDefaultRec = nullptr;
    CGdipButton* m_btnRecDetail = nullptr;
};
