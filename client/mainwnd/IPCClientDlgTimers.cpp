// The main window's timers: the deferred start-up chain, the alarm blink and
// the alarm button, the marquee, the exit and the P2P report ageing.
#include "emap/MapManagerDlg.h"
#include "mainwnd/IPCClientDlg.h"
#include "node/Qj2Login.h"

#include <QPainter>

#include <algorithm>

#include "app/AppGlobals.h"
#include "app/AppSettings.h"
#include "app/Log.h"
#include "app/PageGlobals.h"
#include "app/StrFunc.h"
#include "app/StartThread.h"
#include "live/VideoManagerDlg.h"
#include "cloud/AlarmServerLink.h"
#include "devtree/ControlObjects.h"
#include "devtree/DevTree.h"
#include "devtree/DeviceListDlg.h"
#include "mainwnd/MainWndDevicePage.h"
#include "mainwnd/MainWndLanAuto.h"
#include "mainwnd/MainWndTimers.h"
#include "node/NodeServices.h"
#include "cloud/P2PReport.h"
#include "platform/Clock.h"
#include "record/RecFileManager.h"
#include "record/RecSchemeManager.h"
#include "ui/GdipButton.h"

void CIPCClientDlg::OnTimer(UINT_PTR id)
{
    switch (id) {
    case TIMER_INIT_TREE:
        m_timers.KillTimer(id);
        // The device-control and stream-pull controls and every channel's
        // stream objects, then the list's group view.
        GetDevTree()->Init();
        m_bControlObjectsMade = true;
        if (m_pDeviceListDlg)
            m_pDeviceListDlg->OnBnClickedGroupView();
        m_timers.SetTimer(TIMER_START_RECORD, 2000);
        break;

    case TIMER_ARP_FLUSH:
        // Flushing the system's ARP cache needs administrator rights; this
        // client does not run outside commands with raised rights.
        break;

    case TIMER_START_RECORD:
        m_timers.KillTimer(id);
        if (m_pVideoManagerDlg)
            m_pVideoManagerDlg->RecoverWatchStatus();
        if (g_nMonitorMode != 0) {
            for (SCREEN_INFO& s : m_lstScreen)
                if (s.pVideoManager)
                    s.pVideoManager->RecoverWatchStatus();
        }
        if (!m_pRecSchemeManager) {
            m_pRecSchemeManager = new CRecSchemeManager(Hwnd());
            m_pRecSchemeManager->Start();
        }
        if (!m_pRecFileManager) {
            m_pRecFileManager = new CRecFileManager(Hwnd());
            m_pRecFileManager->Start();
        }
        m_timers.SetTimer(TIMER_ALARM_BLINK, 1000);
        break;

    case TIMER_VSS_LOGIN:
        m_timers.KillTimer(id);
        m_pNode->StartVssLogin();
        break;

    case TIMER_START_WATCH:
        m_timers.KillTimer(id);
        if (!m_pStartThread) {
            WriteLog(6, "%s", "begin new thread to start watch.");
            m_pStartThread = new CStartThread(Hwnd());
            m_pStartThread->Start();
        }
        break;

    case TIMER_ALARM_SVR_LOGIN:
        m_timers.KillTimer(id);
        delete m_pUdpLogin;
        m_pUdpLogin = new AlarmServerLink(CloudHost(), Hwnd());
        m_pUdpLogin->Start();
        break;

    case TIMER_REMOTE_DEV:
        m_timers.KillTimer(id);
        m_pNode->InviteRememberedChannels();
        break;

    case TIMER_LAN_SEARCH:
        if (!m_pLanAutoSearch) {
            MainLanAutoSearch::Hooks hooks;
            hooks.setTimer = [this](UINT_PTR t, UINT ms) { m_timers.SetTimer(t, ms); };
            hooks.killTimer = [this](UINT_PTR t) { m_timers.KillTimer(t); };
            hooks.rebuildTrees = [this] { RebuildAllDevTrees(); };
            hooks.offerToDefaultScheme = [this](const DEV_INFO& dev) {
                if (m_pDevicePageHost)
                    m_pDevicePageHost->OfferToDefaultScheme(dev);
            };
            hooks.createDefaultScheme = [this] {
                if (m_pDevicePageHost)
                    m_pDevicePageHost->CreateDefaultScheme();
            };
            m_pLanAutoSearch =
                std::make_unique<MainLanAutoSearch>(std::move(hooks), m_pLanSearch, m_pLanSearchPrompts,
                                                    g_pAuxPTZ);
        }
        m_pLanAutoSearch->OnLanSearchTimer();
        break;

    case TIMER_AUTO_PLAY:
        m_timers.KillTimer(id);
        // The group "Default" plays in the grids, as its menu command does.
        if (m_pDeviceListDlg && m_pDeviceListDlg->SelectGroupByName("Default") == 1)
            m_pDeviceListDlg->OnAutoPlayGroup();
        break;

    case TIMER_REFRESH_TREES:
        RefreshAllDevIcons();
        break;

    case TIMER_ALARM_BLINK: {
        AlarmBlinkSinks sinks;
        if (m_pDeviceListDlg) {
            CDeviceListDlg* list = m_pDeviceListDlg;
            sinks.devList = [list](const DEV_INFO& d, int state) { list->SetAlarmIcon(d, state); };
            sinks.vssList = [list](const VSS_DEV_ITEM& item, int state) {
                list->SetVssAlarmIcon(item, state);
            };
        }
        // The e-map page's list and map take the state too while the page
        // is shown or lives on an extended screen.
        if (m_pMapManagerDlg && (g_nCurPage == 5 || PageOnExtScreen(5))) {
            CMapManagerDlg* page = m_pMapManagerDlg;
            sinks.map = [page](const DEV_INFO& d, int state) { page->SetDeviceAlarm(d, state); };
        }
        AlarmBlinkStep(sinks);
        break;
    }

    case TIMER_ALARM_BUTTON:
        if (m_btnAlarm) {
            m_btnAlarm->SetCaptionColor(AlarmButtonNextColor());
            m_btnAlarm->update();
        } else {
            AlarmButtonNextColor();
        }
        break;

    case TIMER_MARQUEE: {
        const int right = MarqueeStep(m_nMarqueeX, g_nScreenWidth);
        const int textHeight = fontMetrics().height();
        const QRect band(0, 10, std::max(0, g_nScreenWidth - 100), textHeight);
        // The window repaints its own background under the band, so the
        // background strip needs no copy; the flag keeps the reset rule.
        m_bMarqueeBgSaved = 1;
        if (!m_bMarqueeReset) {
            m_rcMarquee = QRect(0, 10, right, textHeight);
            m_bMarqueeDraw = 1;
            update(band);
        } else {
            m_bMarqueeReset = 0;
            m_bMarqueeBgSaved = 0;
            m_bMarqueeDraw = 0;
            update(QRect(0, 10, right, textHeight));
        }
        break;
    }

    case TIMER_EXIT:
        m_timers.KillTimer(id);
        PrepareClose();
        break;

    case TIMER_P2P_REPORT:
        AgeRcvStatus(GetTickCount());
        break;

    default:
        break;
    }
}

void CIPCClientDlg::PaintMarquee(QPainter& p)
{
    if (!m_bMarqueeDraw || g_strDispInfo.empty())
        return;
    QString text;
    AnsiToWide(g_strDispInfo, text);
    p.save();
    // Light blue: the dark blue of the old light frame does not read on this skin's dark one.
    p.setPen(QColor(0x9C, 0xD2, 0xFF));
    p.setClipRect(QRect(0, 10, std::max(0, g_nScreenWidth - 100), m_rcMarquee.height()));
    p.drawText(m_rcMarquee, Qt::AlignRight | Qt::AlignTop | Qt::TextSingleLine, text);
    p.restore();
}

