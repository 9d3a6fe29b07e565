#include "alarm/AlarmListDlg.h"

#include <QHeaderView>
#include <QKeyEvent>

#include <algorithm>
#include <cstring>

#include "alarm/AlarmLogWriter.h"
#include "alarm/AlarmRows.h"
#include "alarm/AlarmSound.h"
#include "alarm/AlarmTypes.h"
#include "alarm/AlmActDlg.h"
#include "app/AppSettings.h"
#include "app/ChannelFileName.h"
#include "app/DeviceLabel.h"
#include "app/ChannelKey.h"
#include "app/ChannelNumber.h"
#include "app/DeviceRegistry.h"
#include "app/Log.h"
#include "app/StrFunc.h"
#include "components/vx/VxApi.h"
#include "platform/StringTable.h"
#include "platform/WinMessages.h"
#include "ui/ElideName.h"
#include "ui/ReportCtrl.h"

namespace {

std::string Gbk(const QString& w)
{
    std::string s;
    WideToAnsi(w, s);
    return s;
}

}  // namespace

CAlarmListDlg::CAlarmListDlg(QWidget* parent)
    : QWidget(parent), m_timers([this](UINT_PTR id) { OnTimer(id); })
{
    setObjectName(QStringLiteral("CAlarmListDlg"));
    m_ctlAlarmList = new CReportCtrl(this);
    // The pane is narrow: a long device label keeps what tells it apart
    // (its start, a "(n)", the channel's number), with the whole label as
    // its tooltip.
    m_ctlAlarmList->setItemDelegateForColumn(0, new ui::ElideNameDelegate(m_ctlAlarmList));
}

CAlarmListDlg::~CAlarmListDlg()
{
    for (int i = 0; i < 5; ++i)
        m_timers.KillTimer(kSoundTimerBase * (i + 1));
    if (m_pSound)
        m_pSound->Stop();
}

BOOL CAlarmListDlg::OnInitDialog()
{
    Layout();
    m_ctlAlarmList->SetGridLines(TRUE);
    m_szAppPath = GetAppDir();
    m_pSound = CreateAlarmSoundPlayer();
    m_pLogWriter = std::make_unique<AlarmLogWriter>(m_szAppPath);
    m_pLogWriter->Start();
    m_bInitDone = 1;
    return TRUE;
}

void CAlarmListDlg::Layout()
{
    m_ctlAlarmList->setGeometry(rect());
    const int w = m_ctlAlarmList->width();
    m_ctlAlarmList->SetHeadings(ReportHeadings({{400, w / 3}, {401, w / 3}, {402, w / 3}}));
    FitColumns();
}

void CAlarmListDlg::FitColumns()
{
    // A third of the list each, but never narrower than the heading: the
    // list scrolls across when the headings need more than the column has.
    QHeaderView* head = m_ctlAlarmList->horizontalHeader();
    for (int c = 0; c < 3 && c < m_ctlAlarmList->columnCount(); ++c) {
        const QString text = m_ctlAlarmList->model()->headerData(c, Qt::Horizontal).toString();
        m_ctlAlarmList->setColumnWidth(c, std::max(width() / 3, head->fontMetrics().horizontalAdvance(text) + 12));
    }
}

void CAlarmListDlg::resizeEvent(QResizeEvent* e)
{
    QWidget::resizeEvent(e);
    if (m_bInitDone == 1) {
        m_ctlAlarmList->setGeometry(rect());
        FitColumns();
    }
}

void CAlarmListDlg::keyPressEvent(QKeyEvent* e)
{
    if (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter || e->key() == Qt::Key_Escape) {
        e->accept();
        return;
    }
    QWidget::keyPressEvent(e);
}

int CAlarmListDlg::ToggleAlarmLinkage()
{
    m_bLinkage = m_bLinkage ? 0 : 1;
    return m_bLinkage;
}

void CAlarmListDlg::ArmSound(int sound)
{
    if (sound >= 1 && sound <= 5)
        m_timers.SetTimer(kSoundTimerBase * sound, kSoundPeriodMs);
}

void CAlarmListDlg::OnTimer(UINT_PTR id)
{
    if (id % kSoundTimerBase != 0 || id < kSoundTimerBase || id > kSoundTimerBase * 5)
        return;
    const int i = static_cast<int>(id / kSoundTimerBase) - 1;
    if (m_nSoundTick[i] >= kSoundTicks) {
        m_timers.KillTimer(id);
        if (m_pSound)
            m_pSound->Stop();
        m_nSoundTick[i] = 0;
        return;
    }
    if (m_pSound)
        m_pSound->PlayLooped(GetResourceDir() + "Alarm" + std::to_string(i + 1) + ".wav");
    ++m_nSoundTick[i];
}

void CAlarmListDlg::QueueLog(const std::string& devName, const DEV_ALARM_INFO& a, const QString& typeText)
{
    if (!m_pLogWriter)
        return;
    AlarmLogRecord r;
    r.devName = devName;
    r.dateTime = AlarmEpoch(a);
    r.type = a.nType;
    r.info = Gbk(typeText);
    r.year = a.nYear;
    r.month = a.nMonth;
    r.day = a.nDay;
    m_pLogWriter->Queue(std::move(r));
}

void CAlarmListDlg::OnDisplayAlarmInfo(DEV_INFO* pDev, const DEV_ALARM_INFO* pAlarm)
{
    if (!pDev || !pAlarm)
        return;
    const DEV_ALARM_INFO& a = *pAlarm;
    if (!IsAlarmTimeValid(a)) {
        WriteLog(6, "%s", "OnDisplayAlarmInfo: recv error time alarm");
        return;
    }
    const QString timeText = AlarmTimeText(a);
    if (g_nFilterAlarm != 0 && (a.nType == kAlarmDeviceDisconnected || a.nType == kAlarmDeviceConnected))
        return;
    const AlarmTypeInfo type = LookupAlarmType(pDev->DevType, a.nType, a.nExtra);
    if (type.ignored)
        return;

    if (m_bLinkage == 1) {
        if (DEV_INFO* found = DeviceRegistry::Shared().FindChannel(*pDev)) {
            if (m_pAlmActDlg) {
                m_pAlmActDlg->AddAlarm(pDev, type.text, timeText);
                PostMessage(m_pAlmActDlg->Hwnd(), WM_ALARM_LINKAGE);
            }
            if (QWidget* main = window())
                main->activateWindow();
            found->Alarming = 1;
            found->AlarmBlinkCount = 0;
            ArmSound(type.sound);
        }
    } else if (g_nAlarmAudio == 1) {
        ArmSound(type.sound);
    }

    // A recorder's channels share their names ("Channel-2"): the row names
    // the recorder by its name, the log by its id (the log's file stays the
    // channel's across renames).
    InsertNewestRow(*m_ctlAlarmList, kMaxRows, {WideText(DeviceLabel(*pDev).c_str()), type.text, timeText});
    QueueLog(ChannelFileName(*pDev), a, type.text);

    const std::string key = m_strLocalMac + ":" + pDev->IPAddr;
    VX_ReportAlarmInfo(key.c_str(), DeviceRegistry::ChannelOf(*pDev), pAlarm);
}

void CAlarmListDlg::OnRemoteAlarm(const VX_CHANNEL_NOTICE& channel, const DEV_ALARM_INFO& a)
{
    const ChannelKey key = ChannelKey::Parse(channel.szKey);
    if (g_nFilterAlarm != 0 && (a.nType == kAlarmDeviceDisconnected || a.nType == kAlarmDeviceConnected))
        return;
    // The item of the alarm's channel (a recorder's channels share its
    // address), else the first of the address.
    VSS_KEPT_ITEM* item = nullptr;
    VSS_KEPT_ITEM* first = nullptr;
    for (VSS_INFO& vss : g_lstVssInfo) {
        if (!vss.pDevList)
            continue;
        for (VSS_KEPT_ITEM& k : *vss.pDevList) {
            if (!key.Names(k.Item))
                continue;
            if (!first)
                first = &k;
            const bool channels = k.Item.nKind == DEV_TYPE_DVS || k.Item.nKind == DEV_TYPE_NVR;
            if (!channels || KeptItemChannel(k) == channel.nChannel) {
                item = &k;
                break;
            }
        }
        if (item)
            break;
    }
    if (!item)
        item = first;
    if (!item)
        return;
    // The same date check as a local alarm: an impossible date is dropped.
    if (!IsAlarmTimeValid(a)) {
        WriteLog(6, "%s", "OnRemoteAlarm: recv error time alarm");
        return;
    }
    const QString timeText = AlarmTimeText(a);
    const AlarmTypeInfo type = LookupAlarmType(-1, a.nType, a.nExtra);
    if (type.ignored)
        return;
    // The row names the device as its server lists it; the key, which only
    // tells the node and the address, stands in for a device without a name.
    std::string shown = fixedtext::Text(item->Item.szName);
    if (shown.empty())
        shown = key.Text();
    InsertNewestRow(*m_ctlAlarmList, kMaxRows, {WideText(shown.c_str()), type.text, timeText});
    QueueLog(key.mac + "_" + key.address, a, type.text);
    if (g_nAlarmAudio == 1)
        ArmSound(type.sound);
    if (m_bLinkage == 1) {
        item->AlarmBlink = 1;
        item->BlinkCount = 0;
        ArmSound(type.sound);
    }
}

bool CAlarmListDlg::StopLogWriter(DWORD ms)
{
    return m_pLogWriter ? m_pLogWriter->Stop(ms) : true;
}
