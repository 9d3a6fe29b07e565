// The main window's message table, its key filter and its timer dispatch.
#include "mainwnd/IPCClientDlg.h"

#include <QAbstractSpinBox>
#include <QComboBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTextEdit>

#include "app/DeviceRegistry.h"
#include "app/StartThread.h"
#include "live/AuxPTZEvents.h"
#include "live/PaneOwner.h"
#include "live/VideoManagerDlg.h"
#include "live/VideoWnd.h"
#include "cloud/AlarmServerLink.h"
#include "mainwnd/PageDlg.h"
#include "platform/StringTable.h"
#include "platform/WinMessages.h"
#include "tvwall/TVWallManager.h"
#include "ui/ResMsgDlg.h"

LRESULT CIPCClientDlg::WindowProc(UINT msg, WPARAM wParam, platform::Payload& payload)
{
    // The two messages the window takes before its table.
    if (msg == WM_DEV_ALARM || msg == WM_TALK_PARAM_CHANGED) {
        MSG m{msg, wParam, 0, &payload};
        PreTranslateMessage(m);
        return 0;
    }
    switch (msg) {
    case WM_CLOSE:
        OnClose();
        return 0;
    case WM_DEV_STATUS_RESPONSE: {
        const LPARAM* code = payload.Get<LPARAM>();
        OnDevStatusResponse(wParam, code ? *code : 0);
        return 0;
    }
    case WM_STREAM_STATUS:
        if (const StreamStatusMsg* s = payload.Get<StreamStatusMsg>())
            OnStreamStatus(*s);
        return 0;
    case WM_NVR_CHANNEL_LIST:
        if (const std::string* text = payload.Get<std::string>())
            OnNvrChannelList(wParam, *text);
        return 0;
    case WM_NVR_CHANNEL_STATUS:
        if (const std::string* text = payload.Get<std::string>())
            OnNvrChannelStatus(wParam, *text);
        return 0;
    case WM_ALARM_SVR_STATUS:
        if (m_pUdpLogin)
            m_pUdpLogin->OnAlarmSvrStatus(wParam);
        return 0;
    case WM_ALARM_SVR_NOTIFY:
        if (m_pUdpLogin)
            m_pUdpLogin->OnAlarmSvrNotify(wParam, payload);
        return 0;
    case WM_DECODER_ANSWER:
        if (const LPARAM* packed = payload.Get<LPARAM>(); packed && m_pTVWallManager)
            m_pTVWallManager->OnDecoderAnswer(static_cast<int>(wParam), PackedLow24(static_cast<int>(*packed)),
                                              PackedHigh8(static_cast<int>(*packed)));
        return 0;
    case WM_START_THREAD_END:
        OnStartThreadEnd();
        return 0;
    default:
        return 0;
    }
}

BOOL CIPCClientDlg::PreTranslateMessage(MSG& msg)
{
    if (msg.message == WM_KEYDOWN && (msg.wParam == VK_RETURN || msg.wParam == VK_SPACE))
        return TRUE;
    if (msg.message == WM_KEYDOWN && msg.wParam == VK_ESCAPE) {
        if (m_pVideoManagerDlg)
            m_pVideoManagerDlg->HandleKeyMessage(static_cast<int>(VK_ESCAPE));
        return TRUE;
    }
    if (msg.wParam == VK_F4 && (msg.lParam & kAltDownBit))
        return TRUE;

    if (msg.message == WM_DEV_ALARM) {
        DevAlarmMsg* alarm = msg.payload ? msg.payload->Get<DevAlarmMsg>() : nullptr;
        if (alarm) {
            // The channel the alarm names, never the first record of its
            // device: a recorder's channels share its link and its id.
            DeviceRegistry& devices = DeviceRegistry::Shared();
            DEV_INFO* found = alarm->source == DevAlarmMsg::Source::AuxPtzId
                                  ? devices.FindLinkChannel(alarm->auxPtzId, alarm->channel)
                                  : devices.FindChannel(alarm->devId, alarm->channel);
            if (found)
                DispatchAlarm(found, &alarm->alarm);
        }
        m_timers.SetTimer(TIMER_ALARM_BUTTON, 1000);
        if (msg.payload)
            msg.payload->Reset();
        return TRUE;
    }

    if (msg.message == WM_TALK_PARAM_CHANGED) {
        if (m_pVideoManagerDlg && m_pVideoManagerDlg->m_bSpeakOn) {
            const auto id = static_cast<std::int32_t>(msg.wParam);
            for (const DEV_INFO& d : g_lstDevInfo) {
                if (d.MainStreamId != id && d.SubStreamId != id)
                    continue;
                if (m_pVideoManagerDlg->OnStopSpeak(d) == 0 && m_pResMsgDlg)
                    m_pResMsgDlg->ShowMessage(LoadStr(276), 2);
                break;
            }
        }
        return FALSE;
    }
    return FALSE;
}

namespace {
bool TakesTextKeys(const QWidget* w)
{
    return qobject_cast<const QLineEdit*>(w) || qobject_cast<const QAbstractSpinBox*>(w) ||
           qobject_cast<const QComboBox*>(w) || qobject_cast<const QTextEdit*>(w) ||
           qobject_cast<const QPlainTextEdit*>(w);
}
}  // namespace

bool CIPCClientDlg::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() != QEvent::KeyPress)
        return QDialog::eventFilter(watched, event);
    auto* w = qobject_cast<QWidget*>(watched);
    if (!w || (w != this && !isAncestorOf(w)))
        return QDialog::eventFilter(watched, event);
    // A widget that holds the keyboard (the device tree while a row is
    // dragged: Esc ends the drag) takes every key itself.
    if (QWidget::keyboardGrabber())
        return QDialog::eventFilter(watched, event);
    // Dialogs and pop-ups opened from the window keep their own keys.
    if (QWidget* top = w->window(); top != this && (top->isModal() || top->windowType() == Qt::Popup))
        return QDialog::eventFilter(watched, event);
    // A field that takes text gets its keys; what it leaves unhandled comes
    // back here on its way to the parents, and the rules apply then.
    if (TakesTextKeys(w))
        return QDialog::eventFilter(watched, event);
    // A pane handles its keys before the window does: a pane of a locked grid
    // swallows them, and its Esc asks for the unlock login.
    for (QWidget* p = w; p && p != this; p = p->parentWidget())
        if (auto* pane = qobject_cast<CVideoWnd*>(p)) {
            if (const CPaneOwner* grid = OwnerOfPane(pane); grid && grid->IsLocked())
                return QDialog::eventFilter(watched, event);
            break;
        }
    const auto* key = static_cast<QKeyEvent*>(event);
    MSG m;
    m.message = WM_KEYDOWN;
    switch (key->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter: m.wParam = VK_RETURN; break;
    case Qt::Key_Space: m.wParam = VK_SPACE; break;
    case Qt::Key_Escape: m.wParam = VK_ESCAPE; break;
    case Qt::Key_F4: m.wParam = VK_F4; break;
    default: return QDialog::eventFilter(watched, event);
    }
    if (key->modifiers() & Qt::AltModifier)
        m.lParam |= kAltDownBit;
    // The page bar swallows Esc and Enter itself, before the window sees them.
    if (m_pPageDlg && (w == m_pPageDlg || m_pPageDlg->isAncestorOf(w)) &&
        (m.wParam == VK_ESCAPE || m.wParam == VK_RETURN))
        return true;
    if (PreTranslateMessage(m))
        return true;
    return QDialog::eventFilter(watched, event);
}

void CIPCClientDlg::OnStartThreadEnd()
{
    if (!m_pStartThread)
        return;
    if (m_pStartThread->Wait(m_dwStopWaitMs)) {
        delete m_pStartThread;
        m_pStartThread = nullptr;
    }
}
