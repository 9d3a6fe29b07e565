/*
 * Builds the main window, starts it up and takes it apart again. DoModal runs OnInitDialog before
 * the event loop; that step publishes the window and its hosts, lets CreateActiveDlg make the
 * pages, and arms the timers whose ids OnTimer then serves. CreateActiveDlg works in a fixed
 * order, because later pages are handed pointers to earlier ones and to the hosts.
 * DestroyActiveDlg deletes the pages while those hosts still exist, and the destructor stops the
 * workers and withdraws the globals that still point at this window.
 */
#include "mainwnd/IPCClientDlg.h"
#include "node/ForwardDlg.h"
#include "node/NodeServices.h"
#include "app/ConfigSaveState.h"
#include "app/RegSettings.h"

#include <QApplication>
#include <QPainter>

#include <cstring>

#include "admin/CfgManagerDlg.h"
#include "admin/ModifyIPDlg.h"
#include "admin/SettingMaintDlg.h"
#include "admin/SettingSavePath.h"
#include "admin/SysSettingDlg.h"
#include "app/PageGlobals.h"
#include "devtree/ControlObjects.h"
#include "mainwnd/MainWndCfgPage.h"
#include "live/ConfigPatrol.h"
#include "live/SetSwitchStreamDlg.h"
#include "mainwnd/MainWndLivePages.h"
#include "alarm/AlarmListDlg.h"
#include "alarm/AlmActDlg.h"
#include "alarm/SearchAlarmDlg.h"
#include "alarm/SettingAlarmAudio.h"
#include "mainwnd/MainWndAlarmHost.h"
#include "app/AppGlobals.h"
#include "app/AppSettings.h"
#include "app/CtrlId.h"
#include "app/IPCClientApp.h"
#include "app/Log.h"
#include "app/PageGlobals.h"
#include "devtree/ControlObjects.h"
#include "app/RecoverFile.h"
#include "app/StartThread.h"
#include "app/StrFunc.h"
#include "emap/MapManagerDlg.h"
#include "live/VideoManagerDlg.h"
#include "live/VideoToolbarDlg.h"
#include "cloud/AlarmServerLink.h"
#include "live/AuxPTZEvents.h"
#include "live/DlgBroadcast.h"
#include "mainwnd/MainWndToolbarHost.h"
#include "live/NvrTalkDecoder.h"
#include "cloud/CloudDeviceHost.h"
#include "mainwnd/DevStatusEvents.h"
#include "devtree/DeviceListDlg.h"
#include "lansearch/LanAutoSearch.h"
#include "mainwnd/MainWndDevListHost.h"
#include "mainwnd/LocalMac.h"
#include "mainwnd/LogToolDlg.h"
#include "mainwnd/MainWndLanSearch.h"
#include "mainwnd/MainWndDevicePage.h"
#include "mainwnd/MainWndLanAuto.h"
#include "mainwnd/MainWndNodeHost.h"
#include "cloud/P2PReport.h"
#include "mainwnd/PageDlg.h"
#include "mainwnd/ScreenProvider.h"
#include "playback/SearchRecDlg.h"
#include "mainwnd/MainWndRecordHost.h"
#include "record/RecFileManager.h"
#include "record/RecSchemeManager.h"
#include "ptz/PTZDlg.h"
#include "ptz/PTZKeyboardCtrl.h"
#include "ptz/KbConfig.h"
#include "ptz/SettingPtzProtocol.h"
#include "mainwnd/MainWndPtz.h"
#include "platform/StringTable.h"
#include "tvwall/TVWallManager.h"
#include "mainwnd/MainLiveHost.h"
#include "ui/GdipButton.h"
#include "ui/ResMsgDlg.h"
#include "ui/SplashDlg.h"

// Set in OnInitDialog before the pages are made, and put back to null by the destructor of the
// window it names; the message-box actions test it before they use it.
CIPCClientDlg* g_pMainDlg = nullptr;

// Makes only the message window, the timers, the node services and the buttons; the pages wait for
// OnInitDialog. Both callbacks capture this and end with the members that hold them.
CIPCClientDlg::CIPCClientDlg(QWidget* parent)
    : QDialog(parent),
      m_wnd([this](UINT msg, WPARAM wParam, platform::Payload& payload) { return WindowProc(msg, wParam, payload); }),
      m_timers([this](UINT_PTR id) { OnTimer(id); })
{
    setObjectName("CIPCClientDlg");
    // The window draws its own caption buttons over the whole screen.
    setWindowFlags(Qt::Window | Qt::FramelessWindowHint);
    m_hIcon = QIcon(QStringLiteral(":/PNG/128"));
    m_pNodeHost = std::make_unique<MainWndNodeHost>(*this);
    m_pNode = std::make_unique<NodeServices>(*m_pNodeHost);
    DoDataExchange();
}

// Ends the callers of the window first and gives back its globals last. This body runs before any
// member is destroyed, so the hosts, m_pNode and the timers still exist throughout.
CIPCClientDlg::~CIPCClientDlg()
{
    // The installed notifier captures this, so it must not outlive the window.
    SetConfigSaveNotifier(nullptr);
    if (m_bFilterInstalled)
        qApp->removeEventFilter(this);
    // A window closed without the close sequence (tests) still frees its pages.
    if (m_pPageDlg)
        DestroyActiveDlg();
    m_pLanAutoSearch.reset();
    DeleteMainLanSearch(m_pLanSearch);
    m_pLanSearch = nullptr;
    m_pReportThread.reset();
    delete m_pUdpLogin;
    m_pUdpLogin = nullptr;
    // Returns at once when there is no worker; otherwise the pointer is null afterwards. Each call
    // has its own bound: with the default m_dwStopWaitMs of 3000 the three such calls here can
    // take 9 seconds together.
    StopThreadBounded(m_pStartThread, nullptr);
    m_pNode->StopLogins(m_dwStopWaitMs, nullptr);
    StopThreadBounded(m_pRecSchemeManager, nullptr);
    StopThreadBounded(m_pRecFileManager, nullptr);
    // What the start timer made goes with the window, also when it never ran
    // the close sequence; the channels' stream objects would stay behind.
    if (m_bControlObjectsMade)
        ReleaseControlObjects(m_dwStopWaitMs);
    // Another window may have installed its own host since, so only this window's is withdrawn;
    // the same test guards the record host and g_pMainDlg below.
    if (g_pLiveHost == m_pLiveHost.get())
        g_pLiveHost = nullptr;
    if (m_pRecordHost && &TheRecordHost() == m_pRecordHost.get())
        SetRecordHost(nullptr);
    if (g_pMainDlg == this)
        g_pMainDlg = nullptr;
}

void CIPCClientDlg::DoDataExchange()
{
    // The five skin buttons, in the order the window binds them.
    const struct {
        CGdipButton** button;
        int id;
    } buttons[] = {{&m_btnClose, IDC_BTN_CLOSE},
                   {&m_btnMinimize, IDC_BTN_MINIMIZE},
                   {&m_btnSetting, IDC_BTN_SETTINGS},
                   {&m_btnPtz, IDC_BTN_PTZ},
                   {&m_btnAlarm, IDC_BTN_ALARM_LIST}};
    for (const auto& b : buttons) {
        *b.button = new CGdipButton(this);
        SetCtrlId(*b.button, b.id);
    }
    connect(m_btnClose, &QPushButton::clicked, this, [this] { OnBnClickedClose(); });
    connect(m_btnMinimize, &QPushButton::clicked, this, [this] { OnBnClickedMinimize(); });
    connect(m_btnSetting, &QPushButton::clicked, this, [this] { OnBnClickedSettings(); });
    connect(m_btnPtz, &QPushButton::clicked, this, [this] { OnBnClickedPtz(); });
    connect(m_btnAlarm, &QPushButton::clicked, this, [this] { OnBnClickedAlarmList(); });
}

int CIPCClientDlg::DoModal()
{
    OnInitDialog();
    show();
    return exec();
}

// Scales a band of 52 pixels at height 768 to the real screen. The product comes first because 52
// / 768 is 0 in integers: a height of 1080 gives 56160 / 768 = 73.
int CIPCClientDlg::BandHeight()
{
    return g_nScreenHeight * 52 / 768;
}

// Starts right of the left column, which spans x 10 to 229, and below the 40-pixel toolbar strip.
// A screen of 1920 x 1080 has T = 73 and gives {235, 112, 1912, 1070}.
RECT CIPCClientDlg::PageRect()
{
    const int T = BandHeight();
    return {235, T + 39, g_nScreenWidth - 8, g_nScreenHeight - 10};
}

RECT CIPCClientDlg::ConfigRect()
{
    const int T = BandHeight();
    return {10, T - 1, g_nScreenWidth - 8, g_nScreenHeight - 10};
}

// On failure out is left as it was, so a caller clears it beforehand, as OnInitDialog does.
int CIPCClientDlg::GetLocalMac(char* out, size_t size)
{
    // A node address set for this program folder names the node instead of
    // the card (two clients on one machine).
    std::string mac = ReadNodeAddress();
    if (mac.empty())
        mac = ReadLocalMacText();
    if (mac.empty() || size == 0)
        return -1;
    std::snprintf(out, size, "%s", mac.c_str());
    return 0;
}

// Appends without clearing m_lstScreen, so a second call would double the entries. It has to run
// before CreateActiveDlg, which makes a grid for each entry.
void CIPCClientDlg::EnumScreens()
{
    for (const ScreenGeometry& s : CurrentScreenProvider().Screens()) {
        WriteLog(6, "DirectXEnumCallback: %s, %s", s.name.c_str(), s.primary ? "primary" : "secondary");
        WriteLog(6,
                 "DirectXEnumCallback: work.left=%d, work.top=%d,work.right=%d, work.bottom=%d;  "
                 "monitor.left=%d,monitor.top=%d, monitor.right=%d, monitor.bottom=%d, dwFlags=%d",
                 s.work.left, s.work.top, s.work.right, s.work.bottom, s.monitor.left, s.monitor.top,
                 s.monitor.right, s.monitor.bottom, s.primary ? 1 : 0);
        // The main window covers the primary screen, so only the others are listed: three screens
        // give two entries, later grids 1 and 2.
        if (s.primary)
            continue;
        SCREEN_INFO info;
        info.rcMonitor = s.monitor;
        info.rcWork = s.work;
        m_lstScreen.push_back(info);
    }
}

// Hosts and the screen list must be ready before CreateActiveDlg; the keyboard switch and the
// first page depend on it having run. The remaining start-up work is left to the timers, which
// OnTimer handles once the event loop runs.
BOOL CIPCClientDlg::OnInitDialog()
{
    setWindowIcon(m_hIcon);
    g_pMainDlg = this;
    m_pLiveHost = std::make_unique<CMainLiveHost>(*this);
    g_pLiveHost = m_pLiveHost.get();
    m_pRecordHost = std::make_unique<MainWndRecordHost>(*this);
    SetRecordHost(m_pRecordHost.get());
    setGeometry(0, 0, g_nScreenWidth, g_nScreenHeight);
    update();

    std::memset(m_szLocalMac, 0, sizeof m_szLocalMac);
    if (GetLocalMac(m_szLocalMac, sizeof m_szLocalMac) != 0)
        WriteLog(-2, "%s", "CIPCClientDlg::OnInitDialog(): no network interface with a hardware address, node MAC empty");

    m_btnPtz->LoadNormalImage(161, "PNG");
    m_btnPtz->SetButtonText(LoadStr(250));
    m_btnAlarm->LoadNormalImage(162, "PNG");
    m_btnAlarm->SetButtonText(LoadStr(251));

    EnumScreens();
    LoadRecoverInfo();
    CreateActiveDlg();

    // Testing this before CreateActiveDlg would miss the saved switch, which is read when the
    // keyboard page is made there.
    if (g_nKbSwitch != 0) {
        m_pPTZKeyboardCtrl = new CPTZKeyboardCtrl([this](const std::string& text) { OnKeyboardPtz(text.c_str()); });
        WriteLog(6, "%s", "CIPCClientDlg::OnInitDialog(): Begin init PTZ keyboard");
        m_pPTZKeyboardCtrl->StartHandleKCMsg();
        std::string params;
        m_pPTZKeyboardCtrl->GetKeyboardParams(params);
        m_pPTZKeyboardCtrl->SetKeyboardControlParams(params);
        WriteLog(6, "%s", "CIPCClientDlg::OnInitDialog(): End init PTZ keyboard");
    }

    m_pVideoManagerDlg->show();
    QString title;
    AnsiToWide(g_strTitle, title);
    setWindowTitle(title);

    m_timers.SetTimer(TIMER_INIT_TREE, 500);
    // A pane-restore file kept aside just now is told like those of the start.
    if (const QString notice = CIPCClientApp::SetAsideNotice(); !notice.isEmpty() && m_pResMsgDlg)
        m_pResMsgDlg->ShowMessage(notice, 2);
    if (!g_strDispInfo.empty())
        m_timers.SetTimer(TIMER_MARQUEE, 200);

    if (g_pSplash)
        g_pSplash->hide();

    OpenFirstPage();

    m_pNode->Attach();
    m_pUdpLogin = nullptr;
    // The driver exists even when the LAN search component cannot be made.
    m_pLanSearch = NewMainLanSearch();

    m_timers.SetTimer(TIMER_VSS_LOGIN, 3000);
    m_timers.SetTimer(TIMER_REMOTE_DEV, 5000);
    if (g_nLoginType != 0)
        m_timers.SetTimer(TIMER_ALARM_SVR_LOGIN, 5000);
    m_timers.SetTimer(TIMER_START_WATCH, 5000);
    m_timers.SetTimer(TIMER_ARP_FLUSH, 60000);

    // The mark by which a second start finds this window.
    if (CIPCClientApp* app = TheApp(); app && app->Instance())
        app->Instance()->SetFrontWindow(this);

    // Only a start with login type 0 and an empty device list arms the search; one device, or
    // another login type, is enough to leave it out.
    if (g_lstDevInfo.empty() && g_nLoginType == 0)
        m_timers.SetTimer(TIMER_LAN_SEARCH, 1500);
    if (!m_pReportThread)
        m_pReportThread = std::make_unique<CReportThread>(m_fnPostReport);
    m_timers.SetTimer(TIMER_P2P_REPORT, 1000);

    // Installed on the application, the filter sees events for every object of the GUI thread, not
    // just this window's. The flag lets the destructor remove it only when this point was reached.
    qApp->installEventFilter(this);
    m_bFilterInstalled = true;
    return TRUE;
}

// The first right held in this order decides, whatever else is allowed: Record and Alarm together
// open the record query. With none of the four, no page button is pressed.
void CIPCClientDlg::OpenFirstPage()
{
    const USER_RIGHT& r = g_LoginSession.Right;
    if (r.SurPTZ)
        m_pPageDlg->OnBnClickedLive();
    else if (r.Record)
        m_pPageDlg->OnBnClickedRecordQuery();
    else if (r.Alarm)
        m_pPageDlg->OnBnClickedAlarmQuery();
    else if (r.UserManager)
        m_pPageDlg->OnBnClickedConfig();
}

// Makes the pages and grids once, after EnumScreens; DestroyActiveDlg is the counterpart.
// Callbacks look their page up when called, since they can be installed before it exists or
// outlive it.
void CIPCClientDlg::CreateActiveDlg()
{
    const int W = g_nScreenWidth;
    const int H = g_nScreenHeight;
    const int T = BandHeight();
    const RECT P = PageRect();
    const RECT C = ConfigRect();
    WriteLog(6, "%s", "CIPCClientDlg::CreateActiveDlg():Begin create active dialog...");

    m_pSysSettingDlg = new CSysSettingDlg();
    m_pSysSettingDlg->Create(this);
    m_pNvrTalkDecoder = new NvrTalkDecoder(Hwnd());
    // The device control's events: device states, alarms and channel lists
    // to this window, the talk-back audio to the decoder.
    AuxEventTargets targets = CAuxPTZEvents::Targets();
    // The current targets are read, changed in part and set again, here and at the later places,
    // so that each keeps what the others have set.
    targets.mainWnd = Hwnd();
    targets.talk = m_pNvrTalkDecoder;
    CAuxPTZEvents::SetTargets(targets);
    m_pAlmActDlg = new CAlmActDlg();
    m_pAlmActDlg->Create();
    m_pAlmActHost = MakeMainWindowAlmActHost(*this);
    m_pAlmActDlg->SetHost(m_pAlmActHost.get());

    // Three buttons, each 26 wide, lie edge to edge from the right: at W = 1920 they start at
    // 1888, 1862 and 1836.
    m_btnClose->LoadNormalImage(150, "PNG");
    m_btnClose->setGeometry(W - 32, 2, 26, 17);
    m_btnClose->SetTooltip(LoadStr(255));
    m_btnMinimize->LoadNormalImage(152, "PNG");
    m_btnMinimize->setGeometry(W - 58, 2, 26, 17);
    m_btnMinimize->SetTooltip(LoadStr(256));
    m_btnSetting->LoadNormalImage(151, "PNG");
    m_btnSetting->setGeometry(W - 84, 2, 26, 17);
    m_btnSetting->SetTooltip(LoadStr(257));

    m_pPageDlg = new CPageDlg(this);
    m_pPageDlg->setGeometry(0, T - 35, W, 34);
    m_pPageDlg->OnInitDialog();
    m_pPageDlg->show();

    // Also handed to the record, TV-wall and e-map pages below; DestroyActiveDlg leaves it alone,
    // so it outlives them all.
    if (!m_pToolbarHost)
        m_pToolbarHost = std::make_unique<MainToolbarHost>(*this);
    m_pVideoToolbarDlg = new CVideoToolbarDlg(this, 0, m_pToolbarHost.get());
    m_pVideoToolbarDlg->setGeometry(10, T - 1, W - 18, 40);
    m_pVideoToolbarDlg->show();
    // The bar worked out whether every record scheme is on.
    m_bAllRecording = m_pVideoToolbarDlg->m_nRecordAllImage == 330 ? 1 : 0;

    m_pLogToolDlg = new CLogToolDlg(this);
    m_pLogToolDlg->setGeometry(10, T - 1, W, 40);
    m_pLogToolDlg->hide();

    // The left column is stacked without gaps. With H = 1080 and T = 73 the list runs from 112 to
    // 1024, the PTZ button from there to 1047 and the alarm button to 1070, level with the page
    // area.
    m_pDeviceListDlg = new CDeviceListDlg(this, MakeMainWindowDevListHost());
    m_pDeviceListDlg->setGeometry(10, T + 39, 219, H - T - 95);
    m_pDeviceListDlg->show();

    m_btnPtz->setGeometry(10, H - 56, 219, 23);
    if (!m_pPtzHost)
        m_pPtzHost = std::make_unique<MainPtzHost>(*this);
    m_pPTZDlg = new CPTZDlg(this, m_pPtzHost.get());
    m_pPTZDlg->setWindowFlags(Qt::Tool | Qt::WindowStaysOnTopHint);
    m_pPTZDlg->hide();
    m_btnAlarm->setGeometry(10, H - 33, 219, 23);

    // Ends at H - 33, the top of the alarm button, and lies over the lower device list and the PTZ
    // button, so it starts hidden. The pop-up and the MAC text are handed over before its
    // OnInitDialog.
    m_pAlarmListDlg = new CAlarmListDlg(this);
    m_pAlarmListDlg->setGeometry(10, H - 310, 219, 277);
    m_pAlarmListDlg->SetLinkagePopup(m_pAlmActDlg);
    m_pAlarmListDlg->SetLocalMac(m_szLocalMac);
    m_pAlarmListDlg->OnInitDialog();
    m_pAlarmListDlg->hide();

    // The main grid lies at the page area of the primary screen, which the
    // window covers from (0, 0): a child at the same place.
    m_pVideoManagerDlg = new CVideoManagerDlg(P);
    m_pVideoManagerDlg->Create(this);

    // Counting starts at 1 because 0 is the main grid; the number follows the order of
    // m_lstScreen.
    int n = 1;
    for (SCREEN_INFO& s : m_lstScreen) {
        auto* grid = new CVideoManagerDlg(s.rcMonitor);
        grid->Create(nullptr);
        grid->setWindowFlags(Qt::Window | Qt::FramelessWindowHint);
        grid->setGeometry(s.rcMonitor.ToQRect());
        // Full screen of a monitor's grid covers that monitor.
        grid->SetFullScreenRect(s.rcMonitor);
        s.pVideoManager = grid;
        if (g_nMonitorMode != 0)
            grid->show();
        else
            grid->hide();
        grid->SetScreenNum(n++);
    }

    m_pResMsgDlg = new CResMsgDlg(this);
    // A configuration save the disk refused, and its later success.
    SetConfigSaveNotifier([this](const QString& text) {
        // The box goes in DestroyActiveDlg but the notifier stays until the destructor; a notice
        // in between finds null here.
        if (m_pResMsgDlg)
            m_pResMsgDlg->ShowMessage(text, 2);
    });
    // Queued: the close destroys the box whose OK is still running.
    CResMsgDlg::SetOkAction(8, [] {
        if (g_pMainDlg)
            QMetaObject::invokeMethod(
                g_pMainDlg, [] { g_pMainDlg->PrepareClose(); }, Qt::QueuedConnection);
    });
    CResMsgDlg::SetOkAction(9, [] {
        if (g_pMainDlg && g_pMainDlg->m_pVideoToolbarDlg)
            g_pMainDlg->m_pVideoToolbarDlg->StopAllWatch();
    });

    m_pDevicePageHost = std::make_unique<MainWndDevicePage>(*this);
    m_pCfgPageHost = std::make_unique<MainWndCfgPage>(*this);
    m_pCfgManagerDlg = new CCfgManagerDlg(C);
    m_pCfgManagerDlg->Create(this, m_pDevicePageHost.get(), m_pCfgPageHost.get(), MakeMainWindowDevListHost());
    // The device-control event sink posts the maintenance answers here.
    if (m_pCfgManagerDlg->MaintPage()) {
        AuxEventTargets targets = CAuxPTZEvents::Targets();
        targets.maintPage = m_pCfgManagerDlg->MaintPage()->Hwnd();
        CAuxPTZEvents::SetTargets(targets);
    }
    // The LAN auto-search's question about another subnet opens the same
    // batch address change as the device page.
    SetBatchIpChangeHandler([](const std::list<DEV_INFO>& devices, CSearchIPCDriver* driver) {
        RunBatchIpChange(devices, driver, {});
    });
    m_pCfgManagerDlg->setGeometry(C.ToQRect());

    m_pSearchAlarmDlg = new CSearchAlarmDlg(P, MakeMainWindowDevListHost());
    m_pSearchAlarmDlg->Create(this);
    m_pSearchAlarmDlg->setGeometry(P.ToQRect());
    m_pSearchRecDlg = new CSearchRecDlg(P, MakeMainWindowDevListHost());
    m_pSearchRecDlg->Create(this, m_pToolbarHost.get());
    m_pSearchRecDlg->setGeometry(P.ToQRect());
    // A snapshot folder saved on the storage page reaches the record page's panes.
    if (CSettingSavePath* storage = m_pSysSettingDlg->SavePathPage())
        storage->setSnapshotPath = [this](int flag, const std::string& folder) {
            // The settings dialog is deleted after the record page, so the callback looks the page
            // up at each call.
            if (m_pSearchRecDlg)
                m_pSearchRecDlg->SetSnapshotPath(flag, folder);
        };
    {
        // The device answers, transfers and replays of the record page.
        AuxEventTargets targets = CAuxPTZEvents::Targets();
        targets.searchRecPage = m_pSearchRecDlg->Hwnd();
        targets.replay = m_pSearchRecDlg;
        CAuxPTZEvents::SetTargets(targets);
    }
    m_pTVWallManager = new CTVWallManager(P);
    m_pTVWallManager->Create(this, m_pToolbarHost.get(), MakeMainWindowDevListHost());
    // The tour page is made further down, so the list is looked up at each call and is null until
    // then, and again once the page has gone.
    m_pTVWallManager->SetTourSource([this]() -> const std::list<PATROL_INFO>* {
        return m_pConfigPatrol ? &m_pConfigPatrol->m_lstPatrol : nullptr;
    });
    m_pTVWallManager->SetMainPatrolLook([this](int png) {
        if (m_pVideoToolbarDlg)
            m_pVideoToolbarDlg->SetButtonImage(CVideoToolbarDlg::kPatrol, png, 0);
    });
    m_pTVWallManager->setGeometry(P.ToQRect());
    m_pMapManagerDlg = new CMapManagerDlg(P);
    m_pMapManagerDlg->Create(this, m_pToolbarHost.get(), MakeMainWindowDevListHost(), m_pDeviceListDlg,
                              m_pVideoToolbarDlg);
    m_pMapManagerDlg->setGeometry(P.ToQRect());

    m_pDrawTVwallDlg = new CDrawTVwallDlg(m_pTVWallManager->WallDlg());
    m_pDrawTVwallDlg->Create(this);

    // The tour page reads every tour now, for the grids' tour buttons.
    m_pLivePagesHost = std::make_unique<MainLivePagesHost>(*this);
    // The settings dialog owns the page, and the member is a second pointer to it;
    // DestroyActiveDlg therefore only nulls it. The factory must make the very type the cast
    // names, since static_cast checks nothing at run time. The PTZ, keyboard and stream-switch
    // pages follow the same pattern.
    m_pConfigPatrol = static_cast<CConfigPatrol*>(m_pSysSettingDlg->AddPage(
        CSysSettingDlg::kPatrol, 1053, [this](QWidget*) { return new CConfigPatrol(m_pLivePagesHost.get()); }));
    // The PTZ protocol and keyboard pages of the settings dialog; the
    // keyboard page reads the keyboard switch for the start-up that follows.
    m_pSettingPtzProtocol = static_cast<CSettingPtzProtocol*>(m_pSysSettingDlg->AddPage(
        CSysSettingDlg::kPtz, 1054, [this](QWidget*) { return new CSettingPtzProtocol(m_pPtzHost.get()); }));
    m_pKbConfig = static_cast<CKbConfig*>(m_pSysSettingDlg->AddPage(
        CSysSettingDlg::kJoystick, 1055, [this](QWidget*) { return new CKbConfig(m_pPtzHost.get()); }));
    m_pSysSettingDlg->AddPage(CSysSettingDlg::kTimeAlarm, 294, [](QWidget*) { return new CSettingAlarmAudio(); });
    m_pSetSwitchStreamDlg = static_cast<CSetSwitchStreamDlg*>(m_pSysSettingDlg->AddPage(
        CSysSettingDlg::kSwitchStream, 1056,
        [this](QWidget*) { return new CSetSwitchStreamDlg(m_pLivePagesHost.get()); }));
    // The broadcast page always exists (the toolbar reads its list); its tab
    // is offered after a local login only.
    m_pDlgBroadcast = static_cast<CDlgBroadcast*>(m_pSysSettingDlg->AddPage(
        CSysSettingDlg::kBroadcast, 1069,
        [this](QWidget*) {
            // Made without a parent. If its tab is not added it stays so, and DestroyActiveDlg
            // takes the missing parent as the sign to delete it itself.
            return new CDlgBroadcast(nullptr, [this](const QString& text) {
                if (m_pResMsgDlg)
                    m_pResMsgDlg->ShowMessage(text, 2);
            });
        },
        true));
    // The forwarding service toward parent nodes (a tab after a local login).
    m_pSysSettingDlg->AddPage(
        CSysSettingDlg::kForward, 1059,
        [this](QWidget* parent) {
            return new CForwardDlg(parent, CForwardDlg::LibraryService(), [this](const QString& text) {
                if (m_pResMsgDlg)
                    m_pResMsgDlg->ShowMessage(text, 2);
            });
        },
        true);
    m_pDlgBroadcast->m_fnIcon = [](int image) { return GetDevTree()->Image(image); };
    m_pDlgBroadcast->SetMainToolbar(m_pVideoToolbarDlg);
    m_pDlgBroadcast->FillDeviceTree();

    WriteLog(6, "%s", "CIPCClientDlg::CreateActiveDlg():End create active dialog...");
}

// Deletes the pages and nulls their pointers, by which callbacks and the destructor see that they
// are gone. The hosts stay until the window's members are destroyed, so a page can still use its
// host while it ends.
void CIPCClientDlg::DestroyActiveDlg()
{
    WriteLog(6, "%s", "CIPCClientDlg::DestroyActiveDlg(): Begin destroy active dialog.");
    m_bmpMarquee = QPixmap();
    m_bMarqueeBgSaved = 0;
    // Its callback enters the window through OnKeyboardPtz, so it ends before the pages.
    delete m_pPTZKeyboardCtrl;
    m_pPTZKeyboardCtrl = nullptr;

    if (m_pActiveVideoManager)
        m_pActiveVideoManager = nullptr;
    delete m_pVideoManagerDlg;
    m_pVideoManagerDlg = nullptr;
    for (SCREEN_INFO& s : m_lstScreen) {
        delete s.pVideoManager;
        s.pVideoManager = nullptr;
    }

    // Takes the member pointer by reference, so the member itself becomes null. Each class must be
    // fully defined here for delete to run its destructor, which is why the page headers are
    // included above.
    auto destroy = [](auto*& p) {
        delete p;
        p = nullptr;
    };
    destroy(m_pPageDlg);
    destroy(m_pVideoToolbarDlg);
    destroy(m_pLogToolDlg);
    destroy(m_pDeviceListDlg);
    destroy(m_pPTZDlg);
    destroy(m_pAlarmListDlg);
    destroy(m_pSearchAlarmDlg);
    if (m_pSearchRecDlg) {
        // No replay event reaches the page once it starts going.
        AuxEventTargets targets = CAuxPTZEvents::Targets();
        // Only the record page's two targets are cleared; the others stay until the decoder's turn
        // at the end.
        targets.searchRecPage = 0;
        targets.replay = nullptr;
        CAuxPTZEvents::SetTargets(targets);
        m_pSearchRecDlg->DestroyPlayers();
    }
    destroy(m_pSearchRecDlg);

    destroy(m_pCfgManagerDlg);
    // The actions are static and would outlast the box and the window.
    CResMsgDlg::SetOkAction(8, nullptr);
    CResMsgDlg::SetOkAction(9, nullptr);
    destroy(m_pResMsgDlg);
    destroy(m_pAlmActDlg);
    destroy(m_pTVWallManager);
    destroy(m_pMapManagerDlg);
    destroy(m_pDrawTVwallDlg);
    m_pSettingPtzProtocol = nullptr;   // pages of the settings dialog
    m_pKbConfig = nullptr;
    m_pConfigPatrol = nullptr;
    m_pSetSwitchStreamDlg = nullptr;
    // Has to come before the settings dialog is deleted: a page with a parent goes with that
    // dialog, and parent() could not be asked afterwards.
    if (m_pDlgBroadcast && !m_pDlgBroadcast->parent())
        delete m_pDlgBroadcast;   // its tab was never added
    m_pDlgBroadcast = nullptr;
    destroy(m_pSysSettingDlg);
    // No talk packet reaches the decoder once the targets are cleared.
    CAuxPTZEvents::SetTargets({});
    destroy(m_pNvrTalkDecoder);
    WriteLog(6, "%s", "CIPCClientDlg::DestroyActiveDlg(): End destroy active dialog.");
}

// Draws back to front: plain colour, background image, marquee. The colour shows wherever the
// image is missing or transparent.
void CIPCClientDlg::paintEvent(QPaintEvent*)
{
    // Painted whole also while minimised: whatever is painted then is what
    // the window shows when it comes back.
    QPainter p(this);
    p.fillRect(rect(), QColor(30, 58, 94));
    m_bgImage.DrawImageFile(GetResourceDir() + "Images/Maindlgbk.png", rect(), &p);
    PaintMarquee(p);
}
