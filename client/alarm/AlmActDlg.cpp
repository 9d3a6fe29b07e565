/*
 * Runs the alarm pop-up: a list of recent alarms beside one live video pane with talk and sound
 * buttons. AddAlarm fills the list and starts video when the pane is idle, while a posted
 * WM_ALARM_LINKAGE separately brings the window up; a double click moves the pane to the channel
 * of that row. Talk and sound state lives in the pane's flags, and the buttons are set to follow
 * them. Questions about the rest of the program go through the host, and Create has to run before
 * the controls exist.
 */
#include "alarm/AlmActDlg.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QPushButton>
#include <QScreen>

#include <cstring>

#include "alarm/AlarmRows.h"
#include "alarm/AlmActHost.h"
#include "app/AppGlobals.h"
#include "app/DeviceLabel.h"
#include "app/CtrlId.h"
#include "app/DeviceRegistry.h"
#include "app/Log.h"
#include "app/StrFunc.h"
#include "live/RtspEvents.h"
#include "live/VideoWnd.h"
#include "platform/StringTable.h"
#include "platform/WinMessages.h"
#include "ui/ReportCtrl.h"
#include "ui/ResMsgDlg.h"
#include "ui/UiCommon.h"

namespace {

constexpr COLORREF kUnseen = RGB(255, 0, 0);
constexpr COLORREF kSeen = RGB(0, 0, 0);
constexpr int kWidth = 880;
constexpr int kHeight = 400;
constexpr int kListWidth = 300;
// A row's channel: its device and channel number (the name shown is not
// unique: every recorder has a "Channel-1").
constexpr int kRowDevIdRole = Qt::UserRole + 1;
constexpr int kRowChannelRole = Qt::UserRole + 2;

// One shared host with the base class's do-nothing answers, so callers of HostOf need no null test
// of their own.
AlmActHost& NullHost()
{
    static AlmActHost host;
    return host;
}

}  // namespace

// Only the message window exists after this. The list, pane and buttons stay null until Create,
// which is why several methods test the pane first.
CAlmActDlg::CAlmActDlg()
    : QWidget(nullptr), m_wnd([this](UINT msg, WPARAM wParam, platform::Payload& p) { return WindowProc(msg, wParam, p); })
{
    setObjectName(QStringLiteral("CAlmActDlg"));
}

CAlmActDlg::~CAlmActDlg()
{
    // A QObject deleted by hand leaves its parent's child list, so the base destructor does not
    // delete it a second time.
    delete m_pMsgDlg;
}

void CAlmActDlg::Create()
{
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    setWindowTitle(LoadStr(238));
    resize(kWidth, kHeight);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, QColor(236, 240, 245));
    setPalette(pal);
    setAutoFillBackground(true);

    m_pMsgDlg = new CResMsgDlg(this);

    m_ctlAlarmList = new CReportCtrl(this);
    SetCtrlId(m_ctlAlarmList, 1304);
    m_ctlAlarmList->setGeometry(5, 2, kListWidth, kHeight - 4);
    const int w = m_ctlAlarmList->width();
    // With the list 300 wide the columns are 150, 100 and 120, together 370, so they are wider
    // than the list itself.
    m_ctlAlarmList->SetHeadings(ReportHeadings({{400, w / 3 + 50}, {401, w / 3}, {402, w / 3 + 20}}));
    m_ctlAlarmList->SetGridLines(TRUE);
    connect(m_ctlAlarmList, &QTableWidget::cellDoubleClicked, this, [this] { OnNMDblclkAlarmList(); });

    m_pVideoWnd = new CVideoWnd(this, 1, 0);
    m_pVideoWnd->SetWndNo(kPaneNo);
    // QRect::right() is one less than the true edge: 5 + 300 gives 304, and the 1 makes it 305.
    // The pane then starts at 310 and is 880 - 305 - 15 = 560 wide.
    const int listRight = m_ctlAlarmList->geometry().right() + 1;
    m_pVideoWnd->MoveTo(listRight + 5, 2, kWidth - listRight - 15, m_ctlAlarmList->height() - 40);
    m_pVideoWnd->show();

    // Six pixels under the pane: the list is 396 high, the pane 356 from y 2, so the buttons start
    // at 364.
    const int buttonsY = 2 + m_ctlAlarmList->height() - 40 + 6;
    m_btnSpeak = new QPushButton(LoadStr(239), this);
    SetCtrlId(m_btnSpeak, 1021);
    m_btnSpeak->setGeometry(listRight + 5, buttonsY, 110, 28);
    connect(m_btnSpeak, &QPushButton::clicked, this, [this] { OnBnClickedSpeak(); });
    m_btnSound = new QPushButton(LoadStr(241), this);
    SetCtrlId(m_btnSound, 1307);
    m_btnSound->setGeometry(listRight + 125, buttonsY, 110, 28);
    connect(m_btnSound, &QPushButton::clicked, this, [this] { OnBnClickedSound(); });

    if (QScreen* s = QGuiApplication::primaryScreen())
        move(s->availableGeometry().center() - rect().center());
    hide();
}

LRESULT CAlmActDlg::WindowProc(UINT msg, WPARAM, platform::Payload&)
{
    if (msg == WM_ALARM_LINKAGE)
        BringToTop();
    return 0;
}

// Enter and Escape are accepted and dropped, so they neither act on the pop-up nor travel further.
void CAlmActDlg::keyPressEvent(QKeyEvent* e)
{
    if (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter || e->key() == Qt::Key_Escape) {
        e->accept();
        return;
    }
    QWidget::keyPressEvent(e);
}

void CAlmActDlg::closeEvent(QCloseEvent* e)
{
    // The close box hides the pop-up; it lives as long as the main window.
    e->ignore();
    OnClose();
}

static AlmActHost& HostOf(AlmActHost* h)
{
    return h ? *h : NullHost();
}

// The row keeps an id and a channel number instead of a pointer, and the registry is asked again
// at each use. A channel it no longer finds gives null, not a stale record.
DEV_INFO* CAlmActDlg::RowChannel(int row) const
{
    const QTableWidgetItem* item = m_ctlAlarmList->item(row, 0);
    if (!item)
        return nullptr;
    const QByteArray devId = item->data(kRowDevIdRole).toByteArray();
    return DeviceRegistry::Shared().FindChannel(std::string_view(devId.constData(), devId.size()),
                                                item->data(kRowChannelRole).toInt());
}

void CAlmActDlg::AddAlarm(DEV_INFO* pDev, const QString& typeText, const QString& timeText)
{
    if (!pDev || !m_ctlAlarmList)
        return;
    const int row =
        InsertNewestRow(*m_ctlAlarmList, kMaxRows, {WideText(DeviceLabel(*pDev).c_str()), typeText, timeText});
    if (QTableWidgetItem* item = m_ctlAlarmList->item(row, 0)) {
        // strnlen stops at the array's size, so an id that fills DevId without a terminating zero
        // is still read within bounds.
        item->setData(kRowDevIdRole,
                      QByteArray(pDev->DevId, static_cast<int>(strnlen(pDev->DevId, sizeof pDev->DevId))));
        item->setData(kRowChannelRole, DeviceRegistry::ChannelOf(*pDev));
    }
    m_ctlAlarmList->SetItemTextColor(row, -1, kUnseen, TRUE);
    // A busy pane is left alone and the new row stays red until it is double-clicked. With an idle
    // pane the row turns black only if AddWatch returns 0, so a failed start also leaves it red.
    if (m_pVideoWnd && !m_pVideoWnd->m_bWatching) {
        // The stream choice is changed in a copy, so the caller's record keeps its own Resolution.
        DEV_INFO want = *pDev;
        want.Resolution[0] = '\0';  // the main stream
        if (m_pVideoWnd->AddWatch(&want, 0) == 0)
            m_ctlAlarmList->SetItemTextColor(row, -1, kSeen, TRUE);
    }
}

void CAlmActDlg::BringToTop()
{
    if (HostOf(m_pHost).MainMinimized())
        return;
    // Changing the flags re-creates the window: only the first time.
    if (!(windowFlags() & Qt::WindowStaysOnTopHint))
        setWindowFlag(Qt::WindowStaysOnTopHint, true);
    // Has to follow the flag change, because Qt hides a window whose flags are set.
    show();
    raise();
}

void CAlmActDlg::OnNMDblclkAlarmList()
{
    const int row = m_ctlAlarmList->GetNextItem(-1, CReportCtrl::LVNI_SELECTED);
    if (row < 0)
        return;
    DEV_INFO* dev = RowChannel(row);
    if (!dev)
        return;
    // The pane already shows this channel, so the row is just marked seen and the running stream
    // is not restarted.
    if (m_pVideoWnd->m_bWatching && DeviceRegistry::SameChannel(m_pVideoWnd->m_DevInfo, *dev)) {
        m_ctlAlarmList->SetItemTextColor(row, -1, kSeen, TRUE);
        return;
    }
    // Talk and sound belong to the channel being left, so they are ended before its video stops.
    // RequestSpeak and OpenSound serve as toggles, hence the test of each flag before the call.
    if (m_pVideoWnd->m_bWatching) {
        if (m_pVideoWnd->m_bSpeak)
            m_pVideoWnd->RequestSpeak();
        if (m_pVideoWnd->m_bSound)
            m_pVideoWnd->OpenSound();
        ResetButtons();
        m_pVideoWnd->StopWatch(1);
    }
    DEV_INFO want = *dev;
    want.Resolution[0] = '\0';
    m_pVideoWnd->AddWatch(&want, 0);
    m_ctlAlarmList->SetItemTextColor(row, -1, kSeen, TRUE);
}

void CAlmActDlg::ResetButtons()
{
    m_btnSpeak->setText(LoadStr(239));
    m_btnSpeak->setEnabled(true);
    m_btnSound->setText(LoadStr(241));
    m_btnSound->setEnabled(true);
}

// Talk and sound exclude each other in the pane: while one runs, the button of the other is
// disabled. UpdateSoundButtons is the mirror of this.
void CAlmActDlg::UpdateSpeakButtons()
{
    m_btnSound->setEnabled(!m_pVideoWnd->m_bSpeak);
    m_btnSpeak->setText(LoadStr(m_pVideoWnd->m_bSpeak ? 240 : 239));
}

void CAlmActDlg::UpdateSoundButtons()
{
    m_btnSpeak->setEnabled(!m_pVideoWnd->m_bSound);
    m_btnSound->setText(LoadStr(m_pVideoWnd->m_bSound ? 242 : 241));
}

// A missing pane refuses silently; a running broadcast also shows text 1079 before refusing.
bool CAlmActDlg::RefusedDuringBroadcast()
{
    if (!m_pVideoWnd)
        return true;
    if (!HostOf(m_pHost).BroadcastRunning())
        return false;
    m_pMsgDlg->ShowMessage(LoadStr(1079), 2);
    return true;
}

void CAlmActDlg::OnBnClickedSpeak()
{
    if (RefusedDuringBroadcast())
        return;
    AlmActHost& host = HostOf(m_pHost);
    if (m_pVideoWnd->m_bSpeak) {
        if (DEV_INFO* d = DeviceRegistry::Shared().FindChannel(m_pVideoWnd->m_DevInfo)) {
            // The main stream is taken when it has both a positive id and an object, otherwise the
            // sub stream on the same terms. With neither, the target is left unset and the talk is
            // still ended below.
            CRtspEvents* ev = d->MainStreamId > 0 && d->MainStream ? d->MainStream
                              : d->SubStreamId > 0 && d->SubStream ? d->SubStream
                                                                    : nullptr;
            if (ev)
                ev->m_nTalkTarget = 1;
        }
        m_pVideoWnd->RequestSpeak();
        m_btnSound->setEnabled(true);
        m_btnSpeak->setText(LoadStr(239));
        return;
    }
    // A new talk starts only when no pane is talking; playing sounds are then closed before the
    // request goes out.
    if (host.CheckTalkFree() == -1) {
        m_pMsgDlg->ShowMessage(LoadStr(443), 2);
        return;
    }
    host.CloseOtherSound();
    // The caption does not change here. It follows in SetSpeakStatus, once the result of the talk
    // is known.
    m_pVideoWnd->RequestSpeak();
}

void CAlmActDlg::SetSpeakStatus(const DEV_INFO& dev, int value)
{
    if (!m_pVideoWnd || !m_pVideoWnd->m_bWatching)
        return;
    // The talk runs on the device-control channel: every channel of a
    // recorder shares it, so the channel id names the device.
    const DEV_INFO& shown = m_pVideoWnd->m_DevInfo;
    // If dev has AuxPtzId 7, a pane on any channel with AuxPtzId 7 matches. With 0 or less there
    // is no shared id to compare, so it must be the very same channel.
    const bool same = dev.AuxPtzId > 0 ? shown.AuxPtzId == dev.AuxPtzId : DeviceRegistry::SameChannel(shown, dev);
    if (!same)
        return;
    WriteLog(6, "CAlmActDlg: set alarm video speak status, nValue=%d", value);
    m_pVideoWnd->SetSpeakStatus(value);
    UpdateSpeakButtons();
}

void CAlmActDlg::OnBnClickedSound()
{
    if (RefusedDuringBroadcast())
        return;
    AlmActHost& host = HostOf(m_pHost);
    if (m_pVideoWnd->m_bSound) {
        // The host's call covers this pane as well, so OpenSound is not called here; as a toggle
        // it could turn the sound on again.
        host.CloseOtherSound();
    } else {
        if (host.CheckTalkFree() == -1) {
            host.ShowMainMessage(LoadStr(443));
            return;
        }
        host.CloseOtherSound();
        m_pVideoWnd->OpenSound();
    }
    // Reads the pane's flag after the calls above, so the caption shows what the pane did and not
    // what was asked for.
    UpdateSoundButtons();
}

int CAlmActDlg::ToggleFullScreen()
{
    if (!m_pVideoWnd)
        return 0;
    if (!m_bFullScreen) {
        m_ctlAlarmList->hide();
        // Both rectangles are saved before anything is moved, since leaving full screen restores
        // them from these members. Saved later, they would hold the full-screen size.
        m_pVideoWnd->GetPaneRect(m_rcPane[0], m_rcPane[1], m_rcPane[2], m_rcPane[3]);
        m_rcWindow = geometry();
        setGeometry(0, 0, g_nScreenWidth, g_nScreenHeight);
        m_pVideoWnd->MoveTo(0, 0, g_nScreenWidth, g_nScreenHeight);
        m_bFullScreen = 1;
    } else {
        m_ctlAlarmList->show();
        setGeometry(m_rcWindow);
        m_pVideoWnd->MoveTo(m_rcPane[0], m_rcPane[1], m_rcPane[2], m_rcPane[3]);
        m_bFullScreen = 0;
    }
    return 0;
}

// Ends talk, then sound, then video, and hides the window. The buttons are reset directly because
// SetSpeakStatus drops a talk result that arrives when the pane is no longer watching.
void CAlmActDlg::OnClose()
{
    if (!m_pVideoWnd) {
        hide();
        return;
    }
    AlmActHost& host = HostOf(m_pHost);
    if (m_pVideoWnd->m_bSpeak) {
        m_pVideoWnd->RequestSpeak();
        m_btnSound->setEnabled(true);
        m_btnSpeak->setText(LoadStr(239));
        host.ResetToolbarTalk();
    }
    if (m_pVideoWnd->m_bSound) {
        m_pVideoWnd->OpenSound();
        m_btnSpeak->setEnabled(true);
        m_btnSound->setText(LoadStr(241));
        host.ResetToolbarSound();
    }
    hide();
    if (m_pVideoWnd->m_bWatching)
        m_pVideoWnd->StopWatch(1);
}

bool CAlmActDlg::IsTalking() const
{
    return m_pVideoWnd && m_pVideoWnd->m_bSpeak;
}

// Also counts a talk that was requested but not yet confirmed, which IsTalking leaves out.
bool CAlmActDlg::WantsTalk() const
{
    return m_pVideoWnd && (m_pVideoWnd->m_bSpeak || m_pVideoWnd->m_bSpeakPending);
}

bool CAlmActDlg::IsSoundOn() const
{
    return m_pVideoWnd && m_pVideoWnd->m_bSound;
}

void CAlmActDlg::CloseSound()
{
    // Needed because OpenSound toggles: on a silent pane the call would turn the sound on.
    if (!IsSoundOn())
        return;
    m_pVideoWnd->OpenSound();
    UpdateSoundButtons();
}
