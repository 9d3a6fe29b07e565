// The one main window of the client. It covers the primary screen, owns every
// page, grid and worker, receives the window messages that cross classes and
// orders start-up and shutdown. Pages, threads and the node services reach
// it through small hosts (the MainWnd*Host classes beside it); only the page
// bar and the device tree's host still use g_pMainDlg. The cascade's messages
// go to the node services (client/node), which it makes and hands a host.
#pragma once

#include <QDialog>
#include <QPointer>
#include <QIcon>
#include <QPixmap>
#include <QRect>
#include <QString>

#include <atomic>
#include <deque>
#include <functional>
#include <list>
#include <memory>
#include <string>
#include <vector>

#include "app/ConfigRecords.h"
#include "app/Log.h"
#include "app/MsgPayloads.h"
#include "components/ptzloader/PtzProtocolLibrary.h"
#include "components/blocks/DevAlarmInfo.h"
#include "components/vx/VxTypes.h"
#include "mainwnd/MainWndIds.h"
#include "platform/MessageWindow.h"
#include "platform/Thread.h"
#include "platform/Timers.h"
#include "ui/GdiManger.h"
#include "ui/Rect.h"

class AlarmServerLink;
class CAlarmListDlg;
class CAlmActDlg;
class AlmActHost;
class NvrTalkDecoder;
class CCfgManagerDlg;
class CDeviceListDlg;
class CDrawTVwallDlg;
class CGdipButton;
class CLogToolDlg;
class CMapManagerDlg;
class MainWndDevicePage;
class MainWndCfgPage;
class CPTZDlg;
class CPTZKeyboardCtrl;
class CKbConfig;
class CConfigPatrol;
class CSetSwitchStreamDlg;
class MainLivePagesHost;
class CSettingPtzProtocol;
class MainPtzHost;
class CPageDlg;
class CRecFileManager;
class CRecSchemeManager;
class MainWndRecordHost;
class CResMsgDlg;
class ManualWindow;
class CSearchAlarmDlg;
class CSearchIPCDriver;
class CSearchRecDlg;
class CStartThread;
class NodeHost;
class NodeServices;
class CSysSettingDlg;
class CTVWallManager;
class CThread;
class CVideoManagerDlg;
class CVideoToolbarDlg;
class CDlgBroadcast;
class MainToolbarHost;
class CReportThread;
class CloudDeviceHost;
class DevStatusEvents;
class DevStatusHost;
class LanSearchPrompts;
class MainLanAutoSearch;
class QMenu;
class QPainter;

// One extra screen: its monitor and work-area rectangles, the page it shows
// (0 none, 1 record search, 2 alarm search, 3 configuration, 4 TV wall,
// 5 e-map) and its video grid.
struct SCREEN_INFO {
    int dwFlags = 0;   // always 0: the primary screen is never entered
    RECT rcMonitor;
    RECT rcWork;
    int nPage = 0;
    CVideoManagerDlg* pVideoManager = nullptr;
};

// A message as the main window's filter sees it: a key (virtual-key code in
// wParam, bit 29 of lParam set while Alt is held) or a posted message with
// its payload.
struct MSG {
    UINT message = 0;
    WPARAM wParam = 0;
    LPARAM lParam = 0;
    platform::Payload* payload = nullptr;
};

class CMainLiveHost;

class CIPCClientDlg : public QDialog {
public:
    explicit CIPCClientDlg(QWidget* parent = nullptr);
    ~CIPCClientDlg() override;

    // The window's handle for posted messages.
    platform::HWND Hwnd() const { return m_wnd.Hwnd(); }

    // Runs the window modally: start-up, then the event loop until the close
    // sequence ends it.
    int DoModal();
    BOOL OnInitDialog();
    void CreateActiveDlg();
    void DestroyActiveDlg();
    // This node's MAC text into out (at least 50 bytes); 0, or -1 when no
    // interface has one (out then stays empty).
    static int GetLocalMac(char* out, size_t size);
    // One SCREEN_INFO per extra screen of the screen provider, in its order.
    void EnumScreens();

    // Messages and keys.
    LRESULT WindowProc(UINT msg, WPARAM wParam, platform::Payload& payload);
    BOOL PreTranslateMessage(MSG& msg);
    void OnTimer(UINT_PTR id);

    // Shutdown.
    void OnBnClickedClose();
    void PrepareClose();
    void OnClose();

    // Page switching.
    void ShowLivePage();
    void ShowRecordSearchPage();
    void ShowAlarmSearchPage();
    void ShowConfigPage();
    void ShowTVWallPage();
    void ShowMapPage();
    // A device dropped while the e-map page is shown: placed on its map.
    void DropOnMap(int x, int y, DEV_INFO* dev);
    void ShowDevManagePage();
    void ShowUserManagePage();
    void ShowRecordManagePage();
    void ShowRemoteConfigPage();
    void ShowRemoteMaintPage();
    void OnBnClickedPtz();
    void OnBnClickedAlarmList();

    // Forwarding between pages, panes, threads and sinks.
    void RefreshUserTree();
    void RefreshRoleTree();
    void ShowUserInfo(const USER_INFO* info);
    void ShowUserGroupInfo(const USER_GROUP_INFO* info);
    void ShowRoleInfo(const ROLE_INFO* info);
    void ShowDevGroupInfo(const DEV_GROUP_INFO* info);
    void ShowRecordScheme(const REC_SCHEME_INFO* scheme);
    void RefreshAllDevIcons();
    void RebuildAllDevTrees();
    // A platform server's folder made again (or taken away) in every device
    // tree, one tree a turn.
    void SyncVssServerInTrees(std::uintptr_t handle);
    void ShowRecordSchemeTree();
    void SelectDevItemByName(const char* text);
    void SelectDevItem(const DEV_INFO* dev);
    void SelectVssItem(const VSS_KEPT_ITEM* item);
    int GetSelWndDev(DEV_INFO*& dev);
    int SendPtzCmd(const char* cmd);
    int OnKeyboardPtz(const char* cmd);
    int GetSelWndPtzAddr();
    void SetMouseMode(int mode);
    void ToggleFillAll();
    void SetMarquee(const std::string& text);
    void MarkPageSwitched();
    void DispatchAlarm(DEV_INFO* dev, const DEV_ALARM_INFO* alarm);
    int CheckTalkFree();
    int CloseOtherSound();
    void OnDevItemClicked(const DEV_INFO* dev);
    // A click on a tree item that selects the pane showing it remembers the
    // pane selected before; the double click that click began puts that
    // selection back, so that the item opens where the operator pointed.
    // The key names the item: a device by id and channel, a platform
    // channel by node and name.
    static std::string TreeClickKey(const DEV_INFO& dev);
    static std::string TreeClickKey(const VSS_KEPT_ITEM& item);
    void RememberSelectionBeforeClick(const std::string& key, int pane);
    void ReselectPaneBeforeClick(const std::string& key);
    // A recorder channel or video server stream (below its device).
    void OnChannelItemClicked(const DEV_INFO* dev);
    void OnVssItemClicked(const VSS_KEPT_ITEM* item);
    void OnVssServerClicked(const char* name);

    // Channels into panes (IPCClientDlgWatch.cpp).
    // The window under the cursor at a drop from a device tree.
    void DropOnPane(QWidget* under, DEV_INFO* dev);
    // A decoder (type 2 or 5) or another device dropped on the TV-wall page
    // at a screen point.
    void DropOnTVWall(int x, int y, DEV_INFO* dev);
    void DropCameraOnTVWall(int x, int y, DEV_INFO* dev);
    void PlayOnSelPane(DEV_INFO* dev);
    // Stops, in every grid, the first pane showing a device of that name.
    void OnStopWatch(const DEV_INFO& dev, int refresh);
    // Grid 0 is the main grid, 1..3 the extended screens' in list order;
    // null when there is none.
    CVideoManagerDlg* GridOfScreen(int n) const;

    // Menus, window buttons, extended screens.
    void OnBnClickedMinimize();
    void OnBnClickedSettings();
    // The settings menu (menu 210, first popup), unlabelled.
    std::unique_ptr<QMenu> BuildSettingsMenu();
    void OnInitMenuPopup(QMenu* menu);
    void OnMenuCommand(UINT id);
    void OnAutoLogin();
    // Automatic login was turned on: the last user's password must be saved.
    void TellWhenNoPasswordSaved();
    void OnRunAtBoot();
    void OnSystemConfig();
    void OnHelp();
    void OnAbout();
    void OnMoveToScreen1() { MovePageToScreen(1); }
    void OnMoveToScreen2() { MovePageToScreen(2); }
    void OnMoveToScreen3() { MovePageToScreen(3); }
    void OnSysCommand(UINT cmd);
    void OnLButtonUp();
    void ShowTVWallDraw();
    void OnDefaultRec();
    void MovePageToScreen(int n);
    void MovePageToMain(int page);
    void ReleaseScreen(int n);

    // Device status handlers (the status events fill them in).
    void OnDevStatusResponse(WPARAM auxPtzId, LPARAM code);
    void OnStreamStatus(const StreamStatusMsg& status);
    void OnNvrChannelList(WPARAM auxPtzId, const std::string& count);
    void OnNvrChannelStatus(WPARAM auxPtzId, const std::string& states);
    void OnStartThreadEnd();
    // Every device tree shows the new states of these platform items.
    void ApplyVssStatesToTrees(const std::vector<const VSS_KEPT_ITEM*>& changed, bool onlineChanged);
    // The node services (client/node): this client as a node of a cascade.
    NodeServices& Node() { return *m_pNode; }

    // The page's widget (1 record search .. 5 e-map), its extended-screen
    // flag and screen number.
    QWidget* PageWidget(int page) const;
    int PageOnExtScreen(int page) const;
    int PageScreenNo(int page) const;
    void SetPageExtScreen(int page, int flag, int screenNo);
    // The page area and the configuration area of the main window.
    static RECT PageRect();
    static RECT ConfigRect();
    static int BandHeight();   // T = H * 52 / 768

    // What tests and the client replace: the password prompt of the exit
    // (IDOK or IDCANCEL), the opening of a manual file (true when opened).
    std::function<int()> m_fnVerifyPassword;
    std::function<bool(const QString&)> m_fnOpenFile;
    // Bound of every worker stop at close.
    DWORD m_dwStopWaitMs = 3000;

    // Members (the hosts beside the window and the tests reach them).
    QIcon m_hIcon;
    CGdiManger m_bgImage;
    int m_bClosing = 0;
    // Set once the start timer made the control objects (every channel's
    // stream objects among them); cleared when they are released.
    bool m_bControlObjectsMade = false;
    std::unique_ptr<NodeHost> m_pNodeHost;   // what the node services reach of the window
    std::unique_ptr<NodeServices> m_pNode;
    CPageDlg* m_pPageDlg = nullptr;
    CVideoToolbarDlg* m_pVideoToolbarDlg = nullptr;
    CDeviceListDlg* m_pDeviceListDlg = nullptr;
    CPTZDlg* m_pPTZDlg = nullptr;
    CAlarmListDlg* m_pAlarmListDlg = nullptr;
    CVideoManagerDlg* m_pVideoManagerDlg = nullptr;
    CLogToolDlg* m_pLogToolDlg = nullptr;
    CCfgManagerDlg* m_pCfgManagerDlg = nullptr;
    CRecSchemeManager* m_pRecSchemeManager = nullptr;
    CRecFileManager* m_pRecFileManager = nullptr;
    CSearchAlarmDlg* m_pSearchAlarmDlg = nullptr;
    CSearchRecDlg* m_pSearchRecDlg = nullptr;
    CResMsgDlg* m_pResMsgDlg = nullptr;
    ManualWindow* m_pManualWnd = nullptr;   // Help's window, made at the first Help
    CAlmActDlg* m_pAlmActDlg = nullptr;
    std::unique_ptr<AlmActHost> m_pAlmActHost;  // what the pop-up asks of the window
    CPTZKeyboardCtrl* m_pPTZKeyboardCtrl = nullptr;
    CTVWallManager* m_pTVWallManager = nullptr;
    CDrawTVwallDlg* m_pDrawTVwallDlg = nullptr;
    CMapManagerDlg* m_pMapManagerDlg = nullptr;
    CSysSettingDlg* m_pSysSettingDlg = nullptr;
    std::list<SCREEN_INFO> m_lstScreen;
    int m_bExiting = 0;
    int m_nMarqueeX = 0;
    int m_bMarqueeBgSaved = 0;
    int m_bMarqueeReset = 0;
    QPixmap m_bmpMarquee;
    CVideoManagerDlg* m_pActiveVideoManager = nullptr;
    // The PTZ protocol library: in force while loaded (written only by the
    // PTZ protocol settings page); stays loaded until the window goes.
    PtzProtocolLibrary m_ptzProtocol;
    std::unique_ptr<MainPtzHost> m_pPtzHost;
    CSettingPtzProtocol* m_pSettingPtzProtocol = nullptr;   // a page of the settings dialog
    CKbConfig* m_pKbConfig = nullptr;                       // a page of the settings dialog
    CConfigPatrol* m_pConfigPatrol = nullptr;               // a page of the settings dialog
    CSetSwitchStreamDlg* m_pSetSwitchStreamDlg = nullptr;   // a page of the settings dialog
    std::unique_ptr<MainLivePagesHost> m_pLivePagesHost;    // what those two reach of the window
    CDlgBroadcast* m_pDlgBroadcast = nullptr;               // the broadcast page (a tab after a local login)
    std::unique_ptr<MainToolbarHost> m_pToolbarHost;        // what the video toolbar acts on
    char m_szLocalMac[260] = {};
    NvrTalkDecoder* m_pNvrTalkDecoder = nullptr;  // the one decoder of a recorder's talk-back audio
    AlarmServerLink* m_pUdpLogin = nullptr;
    CSearchIPCDriver* m_pLanSearch = nullptr;
    DWORD m_dwReportThreadId = 0;
    std::list<DEV_INFO> m_lstSearchDev;
    std::list<DEV_INFO> m_lstOtherSubnetDev;
    int m_bSecondSearch = 0;
    int m_bAlarmListShown = 0;
    int m_bAlarmListFlag = 0;
    CGdipButton* m_btnClose = nullptr;
    CGdipButton* m_btnMinimize = nullptr;
    CGdipButton* m_btnSetting = nullptr;
    CGdipButton* m_btnPtz = nullptr;
    CGdipButton* m_btnAlarm = nullptr;
    CStartThread* m_pStartThread = nullptr;
    int m_bMinimized = 0;
    int m_bAllRecording = 0;
    int m_bMonitorInvite = 0;   // the next platform video answer goes to a monitor grid

    platform::TimerHost& Timers() { return m_timers; }

    // The P2P report sender; stopped with a bound at close. Tests replace
    // what it calls to send (empty: the cloud account service).
    std::unique_ptr<CReportThread> m_pReportThread;
    std::function<int(const char* devId, int conStat, int p2pType)> m_fnPostReport;
    // This tick's marquee text rectangle; drawn while m_bMarqueeDraw is set.
    QRect m_rcMarquee;
    int m_bMarqueeDraw = 0;
    // The LAN auto-search, made at its first pass; tests put their own
    // prompts in place of the countdown box and the question.
    std::unique_ptr<MainLanAutoSearch> m_pLanAutoSearch;
    std::unique_ptr<CMainLiveHost> m_pLiveHost;  // installed while the window lives
    std::unique_ptr<MainWndRecordHost> m_pRecordHost;  // likewise
    LanSearchPrompts* m_pLanSearchPrompts = nullptr;
    // The device status events and what they reach of the window; made at
    // the first event.
    std::unique_ptr<DevStatusHost> m_pStatusHost;
    std::unique_ptr<DevStatusEvents> m_pStatusEvents;
    // What the device management page reaches of the window.
    std::unique_ptr<MainWndDevicePage> m_pDevicePageHost;
    std::unique_ptr<MainWndCfgPage> m_pCfgPageHost;
    DevStatusEvents& StatusEvents();
    // What the alarm-server link's notices reach of the window (trees,
    // message box, the control objects); made with the link.
    std::unique_ptr<CloudDeviceHost> m_pCloudHost;
    CloudDeviceHost& CloudHost();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* e) override;
    void closeEvent(QCloseEvent* e) override;
    void reject() override;
    void changeEvent(QEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;

private:
    void DoDataExchange();
    void PaintMarquee(QPainter& p);
    void OpenFirstPage();
    void HideForPageSwitch(int newPage);
    void PlaceLeftColumn(int devListHeight, int ptzY, int alarmY);
    void RepaintPageStrip();
    // Asks the worker to stop and waits at most m_dwStopWaitMs; a worker that
    // does not end in time is kept alive until its thread ends.
    template <class T>
    void StopThreadBounded(T*& thread, const char* log);
    void ShowMsg(UINT id, int kind = 2);
    QWidget* OwnerOf(QWidget* w) const;

    platform::MessageWindow m_wnd;
    platform::TimerHost m_timers;
    bool m_bFilterInstalled = false;
    // The main grid's pane selected before the last tree click moved the
    // selection (-1 none), and the item clicked (TreeClickKey).
    int m_nSelBeforeItemClick = -1;
    std::string m_strItemClickKey;
    // Platform server folders still to be made again, one tree a turn
    // (SyncVssServerInTrees); a tree and server pending once.
    void SyncNextVssTree();
    std::deque<std::pair<QPointer<CDeviceListDlg>, std::uintptr_t>> m_vssTreeSyncs;
    bool m_bVssTreeSyncArmed = false;
};

// The main window, from the first step of its start-up; never cleared.
extern CIPCClientDlg* g_pMainDlg;

template <class T>
void CIPCClientDlg::StopThreadBounded(T*& thread, const char* log)
{
    if (!thread)
        return;
    if (log)
        WriteLog(6, "%s", log);
    if (!CThread::Release(std::unique_ptr<CThread>(thread), m_dwStopWaitMs))
        WriteLog(2, "CIPCClientDlg: a worker did not end within %u ms; kept until it ends.",
                 static_cast<unsigned>(m_dwStopWaitMs));
    thread = nullptr;
}
