// The record query page's device picks: the search target and its download
// folder in play by file, a ruler row filled from the local record folders
// in play by time, and the synchronous start of the ruler rows.
#include <QComboBox>
#include <QDateEdit>
#include <QLabel>
#include <QTimeEdit>

#include <cstdio>
#include <cstring>

#include "app/AppSettings.h"
#include "app/DeviceLabel.h"
#include "app/Log.h"
#include "app/StrFunc.h"
#include "components/blocks/FixedText.h"
#include "components/playback/IPlayBack.h"
#include "platform/StringTable.h"
#include "playback/PlayBackTollBar.h"
#include "playback/RecLengthCache.h"
#include "playback/SearchRecDlg.h"
#include "playback/SearchRunner.h"
#include "playback/VssRecordRoad.h"
#include "record/RecFolderTree.h"
#include "ui/GdipButton.h"
#include "ui/ReportCtrl.h"

namespace {

using fixedtext::Text;

}  // namespace

void CSearchRecDlg::SetSearchDevInfo(const DEV_INFO* dev)
{
    if (m_bDownload) {
        WriteLog(6, "%s", "SetSearchDevInfo: search record refused. m_bDownload=true.");
        return;
    }
    if (!dev || Searching())
        return;
    // A recorder's own record (its item in the tree) holds no recording:
    // its channels do. Picking it would search a channel 0 that is none.
    if (dev->DevType == DEV_TYPE_NVR && dev->CurNVRChannel <= 0)
        return;
    if (!m_bTimeMode) {
        // A recorder answers for a channel only by time (its day maps and
        // its replay by time): its channel's own files cannot be asked for
        // by file, so the source list offers "Local Record" alone and the
        // hint says where the recorder's recordings are.
        const bool recorder = dev->DevType == DEV_TYPE_NVR;
        const int sources = recorder ? 1 : 2;
        if (m_bRemoteDev || m_cmbSource->count() != sources) {
            m_cmbSource->clear();
            m_cmbSource->addItem(LoadStr(466));
            if (!recorder)
                m_cmbSource->addItem(LoadStr(467));
            m_cmbSource->setCurrentIndex(0);
            OnSourceChanged();
        }
        ResetPaneRows();
        m_btnPrev->setEnabled(false);
        m_btnNext->setEnabled(false);
        SetStatus(QString());
        ClearRows();
        m_lstRecFile.clear();
        m_btnStopDown->setEnabled(false);
        m_oDevInfo = *dev;
        m_lblDevice->setText(GbkToWide(DeviceLabel(*dev)));
        // A device no scheme holds downloads under the first storage path
        // there is (the program folder when there is none).
        const std::vector<pb::SchemeSnapshot> schemes = pb::SnapshotSchemes();
        std::string base = GetAppDir();
        for (const pb::SchemeSnapshot& s : schemes)
            if (!s.paths.empty()) {
                base = s.paths.front();
                break;
            }
        m_strDownloadPath = pb::DownloadFolder(*dev, schemes, base);
        // Made on the search thread: the window never waits on a disk.
        m_runner->Run(pb::SearchRunner::kDayLane,
                      [folder = m_strDownloadPath](const pb::CancelFn&) { rec::CreateFolderTree(folder); });
        if (recorder)
            m_lblHint->setText(LoadStr(kStrRecorderByTime));
        else if (m_lblHint->text().isEmpty() || m_lblHint->text() == LoadStr(kStrRecorderByTime))
            m_lblHint->setText(LoadStr(484));
        m_bRemoteDev = 0;
        return;
    }
    const int k = pb::ChooseRow(m_nNextRow, m_nRowCount, m_oPBStatus, m_oVssPBStatus);
    if (k < 0)
        return;
    const int channel = pb::DeviceChannel(*dev);
    const std::string key =
        g_nLoginType == 1 ? Text(dev->DevId) : Text(dev->IPAddr);
    if (g_nLoginType != 1 && dev->DevType == DEV_TYPE_NVR && !RecorderRowPlaying())
        SetExportDevice(*dev);
    if (pb::OnRuler(m_oPBStatus, pb::kRulerRows, key, channel)) {
        WriteLog(6, "%s", "SetSearchDevInfo: search record refused. the device in m_oPBStatus list.");
        return;
    }
    pb::VssPbStatus& vss = m_oVssPBStatus[k];
    if (vss.rowIndex >= 0 || vss.channel >= 0)
        vss = pb::VssPbStatus{};
    const QDate date = m_dtDay->date();
    pb::PbStatus& row = m_oPBStatus[k];
    row = pb::PbStatus{};
    row.dayInfo.year = date.year();
    row.dayInfo.month = date.month();
    row.dayInfo.day = date.day();
    row.dayInfo.address = Text(dev->IPAddr);
    row.dayInfo.channel = channel;
    row.dayInfo.devSN = Text(dev->DevSN);
    row.rowIndex = k;
    row.name = key;
    row.year = date.year();
    row.month = date.month();
    row.day = date.day();
    ++m_nNextRow;
    if (dev->DevType == DEV_TYPE_NVR) {
        // A recorder answers for its own days.
        row.nvr = 1;
        SearchNVRRecByDate(*dev, row.dayInfo);
        return;
    }
    StartDaySearch(k, row.dayInfo, GbkToWide(DeviceLabel(*dev)).toStdString());
}

void CSearchRecDlg::SetExportDevice(const DEV_INFO& channel)
{
    m_oExportDevInfo = channel;
    m_lblExportDev->setText(channel.DevId[0] == '\0' ? QString() : GbkToWide(DeviceLabel(channel)).left(63));
}

bool CSearchRecDlg::RecorderRowPlaying() const
{
    for (const pb::PbStatus& r : m_oPBStatus)
        if (r.rowIndex >= 0 && r.nvr && r.playing)
            return true;
    return false;
}

void CSearchRecDlg::StartDaySearch(int k, pb::RecDayInfo day, std::string name)
{
    const std::uint64_t ticket = ++m_dayTicket[k];
    std::vector<pb::SchemeSnapshot> schemes = pb::SnapshotSchemes();
    m_runner->Run(pb::SearchRunner::kDayLane,
                  [this, k, ticket, day = std::move(day), name = std::move(name),
                   schemes = std::move(schemes)](const pb::CancelFn& cancel) mutable {
                      if (pb::SearchLocalRecByDate(day, schemes, pb::SharedLengthCache(), cancel) ==
                          pb::kSearchCancelled)
                          return;
                      QMetaObject::invokeMethod(
                          this,
                          [this, k, ticket, day = std::move(day), name = std::move(name)]() mutable {
                              OnDayAnswer(k, ticket, std::move(day), std::move(name));
                          },
                          Qt::QueuedConnection);
                  });
}

void CSearchRecDlg::OnDayAnswer(int k, std::uint64_t ticket, pb::RecDayInfo day, std::string name)
{
    // A row taken again meanwhile waits for its own answer.
    if (ticket != m_dayTicket[k] || m_oPBStatus[k].rowIndex != k)
        return;
    m_oPBStatus[k].dayInfo = std::move(day);
    m_pTimeBar->ClearRow(k);
    m_pTimeBar->AddRow(m_oPBStatus[k].dayInfo.map.c_str(), name.c_str(), k);
    m_pTimeBar->SetRowDate(k, m_oPBStatus[k].year, m_oPBStatus[k].month, m_oPBStatus[k].day);
}

void CSearchRecDlg::SetSearchRemoteDevInfo(const VSS_KEPT_ITEM* item)
{
    if (m_bDownload || Searching() || !item)
        return;
    if (m_bTimeMode) {
        // A ruler row for the channel; its day comes from the platform.
        const int k = pb::ChooseRow(m_nNextRow, m_nRowCount, m_oPBStatus, m_oVssPBStatus);
        if (k < 0 || !m_vss)
            return;
        // The by-file search keeps its own target.
        const pb::VssTarget t = VssTargetOfItem(*item);
        for (int i = 0; i < m_nRowCount; ++i)
            if (m_oVssPBStatus[i].rowIndex >= 0 && m_oVssPBStatus[i].nodeKey == t.key &&
                m_oVssPBStatus[i].channel == t.channel)
                return;
        const QDate date = m_dtDay->date();
        if (m_oPBStatus[k].rowIndex >= 0) {
            m_pTimeBar->ClearRow(k);
            m_oPBStatus[k] = pb::PbStatus{};
        }
        {
            std::lock_guard<std::mutex> lock(m_vssLock);
            pb::VssPbStatus& r = m_oVssPBStatus[k];
            r = pb::VssPbStatus{};
            r.rowIndex = k;
            r.nodeKey = t.key;
            r.channel = t.channel;
            r.year = date.year();
            r.month = date.month();
            r.day = date.day();
        }
        ++m_nNextRow;
        m_vss->SearchByDate(t, date.year(), date.month(), date.day());
        return;
    }
    m_cmbSource->clear();
    m_cmbSource->addItem(LoadStr(466));
    m_cmbSource->setCurrentIndex(0);
    EnableTimeModeButton(true);
    ResetPaneRows();
    m_btnPrev->setEnabled(false);
    m_btnNext->setEnabled(false);
    SetStatus(QString());
    ClearRows();
    m_lstRecFile.clear();
    m_btnStopDown->setEnabled(false);
    m_oVssDevItem = *item;
    char key[600];
    std::snprintf(key, sizeof key, "%s:%s", item->Item.szNodeMac, item->Item.szAddress);
    m_lblDevice->setText(GbkToWide(key));
    if (m_lblHint->text().isEmpty() || m_lblHint->text() == LoadStr(kStrRecorderByTime))
        m_lblHint->setText(LoadStr(484));
    OnSourceChanged();
    m_bRemoteDev = 1;
    // The server that lists the channel names its download folder.
    std::string server = "NoName";
    bool found = false;
    for (const VSS_INFO& v : g_lstVssInfo) {
        if (!v.pDevList)
            continue;
        for (const VSS_KEPT_ITEM& k : *v.pDevList)
            if (std::strcmp(k.Item.szNodeMac, item->Item.szNodeMac) == 0 &&
                std::strcmp(k.Item.szAddress, item->Item.szAddress) == 0) {
                server = Text(v.DevName);
                found = true;
                break;
            }
        if (found)
            break;
    }
    m_strDownloadPath = pb::VssDownloadFolder(server, Text(item->Item.szName),
                                              pb::SnapshotSchemes(), GetAppDir());
    m_runner->Run(pb::SearchRunner::kDayLane,
                  [folder = m_strDownloadPath](const pb::CancelFn&) { rec::CreateFolderTree(folder); });
}

void CSearchRecDlg::OnSyncPlay()
{
    const QTime t = m_tmSync->time();
    const int second = t.hour() * 3600 + t.minute() * 60 + t.second();
    int idle = 0;
    for (int i = 0; i < kPanes && i < m_nLayout; ++i) {
        if (!m_pPlayer[i] || m_pPlayer[i]->isPlaying())
            continue;
        bool named = false;
        for (int k = 0; k < pb::kRulerRows; ++k)
            named = named || m_oPBStatus[k].pane == i || m_oVssPBStatus[k].pane == i;
        if (!named)
            ++idle;
    }
    const int saved = m_nCurPane;
    m_nCurPane = 200;
    int started = 0;
    // Local rows and platform rows alike, each by its own minute map.
    for (int k = 0; k < m_nRowCount && started < idle; ++k) {
        const pb::PbStatus& r = m_oPBStatus[k];
        const pb::VssPbStatus& v = m_oVssPBStatus[k];
        const std::string* map = nullptr;
        if (r.rowIndex >= 0 && !r.playing)
            map = &r.dayInfo.map;
        else if (v.rowIndex >= 0 && v.channel >= 0 && !v.playing)
            map = &v.map;
        if (!map || map->find_first_not_of(pb::kMarkNone) == std::string::npos)
            continue;
        OnTimebarSelect(k, second);
        ++started;
    }
    m_nCurPane = saved;
}
