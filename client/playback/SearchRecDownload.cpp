// The record query page's copies: a batch of ticked camera files fetched one
// after another with their progress in the list, and a recorder range
// exported as an MP4 file with its progress.
#include <QDateEdit>
#include <QLabel>
#include <QTimeEdit>

#include "app/AppSettings.h"
#include "app/StrFunc.h"
#include "app/Log.h"
#include "components/blocks/FixedText.h"
#include "components/devctrl/IDeviceControl.h"
#include "platform/StringTable.h"
#include "playback/RemoteRecText.h"
#include "playback/RulerRows.h"
#include "playback/SearchRecDlg.h"
#include "playback/SearchRunner.h"
#include "record/RecFolderTree.h"
#include "ui/GdipButton.h"
#include "ui/ReportCtrl.h"
#include "ui/ResMsgDlg.h"

// The row counts within the page now shown, and one outside the list is dropped, so a late report
// cannot write to a row that is gone.
void CSearchRecDlg::SetDownCell(int row, const QString& text)
{
    if (row >= 0 && row < m_ctlList->GetItemCount())
        m_ctlList->SetItemText(row, 2, text);
}

// Setting the lock also sets m_bDownload, which the event handlers test before they touch the
// list. Query and paging are off meanwhile, because a running batch remembers rows of the current
// page and another page would put other files under them.
void CSearchRecDlg::SetDownloadLock(bool on)
{
    m_bDownload = on ? 1 : 0;
    m_btnQuery->setEnabled(!on);
    if (on) {
        m_btnPrev->setEnabled(false);
        m_btnNext->setEnabled(false);
    } else {
        // Pages count from 1: on page 1 of 3 only the next button comes back, on page 3 only the
        // previous one.
        m_btnPrev->setEnabled(m_nCurPage >= 2);
        m_btnNext->setEnabled(m_nCurPage < m_nPageCount);
    }
    m_ctlList->SetCheckboxes(on ? 3 : 1);
    m_btnDownload->SetButtonText(LoadStr(on ? 464 : 465));
    m_btnDownload->update();
}

// Returns 0 when the device accepted the transfer, -1 when a check here failed, otherwise the
// device's own code.
int CSearchRecDlg::StartRowDownload(int row)
{
    // With m_nFirstRow 20, list row 3 is m_lstRecFile[23].
    const int index = m_nFirstRow + row;
    if (index < 0 || index >= int(m_lstRecFile.size()))
        return -1;
    const std::string& remote = m_lstRecFile[std::size_t(index)].path;
    const std::string local = pb::CameraLocalCopy(m_strDownloadPath, remote);
    DEV_INFO d{};
    if (local.empty() || !LiveDevice(d) || !d.AuxPtz)
        return -1;
    // Row and id are stored before the request, since OnDownloadProgress and OnTransferFailed
    // match events against them. They stay set even when the device refuses.
    m_nDownRow = row;
    m_nDownAuxPtzId = d.AuxPtzId;
    return d.AuxPtz->DownloadFile(d.AuxPtzId, 0, remote.c_str(), local.c_str());
}

// The same button starts and stops. A camera batch only gets its first ticked file here;
// OnTransferFailed starts each later one.
void CSearchRecDlg::OnBnClickedDownload()
{
    if (m_bDownload) {
        if (m_bRemoteDev)
            StopVssBatch();
        else
            StopDownloadBatch(true);
        return;
    }
    m_bBatchEnded = 0;
    if (m_bRemoteDev) {
        for (int row = 0; row < m_ctlList->GetItemCount(); ++row) {
            if (!m_ctlList->GetCheck(row))
                continue;
            // A file a pane plays is skipped.
            const int ret = StartVssDownload(row);
            // -1 passes on to the next ticked row, 0 ends the click without locking the page, and
            // any other value locks it and ends the search for a row.
            if (ret == -1)
                continue;
            if (ret == 0)
                return;
            SetDownloadLock(true);
            m_runner->Run(pb::SearchRunner::kDayLane,
                          [folder = m_strDownloadPath](const pb::CancelFn&) { rec::CreateFolderTree(folder); });
            return;
        }
        return;
    }
    for (int row = 0; row < m_ctlList->GetItemCount(); ++row) {
        if (!m_ctlList->GetCheck(row))
            continue;
        const int ret = StartRowDownload(row);
        const std::string remote = m_ctlList->GetItemText(row, 0).toStdString();
        if (ret != 0) {
            WriteLog(6, "Download failed. AuxPtzId=%ld, ret=%d, RemoteFilePath = %s", static_cast<long>(m_nDownAuxPtzId),
                     ret, remote.c_str());
            SetDownCell(row, LoadStr(506));
            return;
        }
        // Locked only after the device returned 0, so a refused first file leaves query and paging
        // usable.
        SetDownloadLock(true);
        SetDownCell(row, QStringLiteral("%1 (0%)...").arg(LoadStr(496)));
        WriteLog(6, "Download success. RemoteFilePath = %s", remote.c_str());
        return;
    }
}

// An operator's stop must also reach the device; at the natural end of a batch there is no
// transfer left to stop.
void CSearchRecDlg::StopDownloadBatch(bool byOperator)
{
    if (byOperator) {
        DEV_INFO d{};
        if (IDeviceControl* c = LiveDevice(d) ? d.AuxPtz : nullptr)
            c->StopDownload(m_nDownAuxPtzId);
    }
    SetDownloadLock(false);
    if (!m_bBatchEnded)
        SetDownCell(m_nDownRow, LoadStr(464));
}

// Reports for another id, or arriving after the batch was stopped, are ignored. Unreadable
// progress or a negative percentage leaves the last text in the cell.
void CSearchRecDlg::OnDownloadProgress(int auxPtzId, const std::optional<pb::TransferProgress>& p)
{
    if (auxPtzId != m_nDownAuxPtzId || !m_bDownload)
        return;
    if (!p) {
        WriteLog(6, "%s", "CSearchRecDlg::OnDownloadProgress():Parse download progress file failed.");
        return;
    }
    if (p->Percent() >= 0)
        SetDownCell(m_nDownRow, QStringLiteral("%1 (%2%)...").arg(LoadStr(496)).arg(p->Percent()));
}

// This also drives the batch: any event for the current id moves on to the next ticked row, even
// one that matches neither status below and so leaves the cell as it was.
void CSearchRecDlg::OnTransferFailed(int auxPtzId, int event)
{
    WriteLog(6, "CSearchRecDlg: receive download failed event. AuxPtzId=%ld", static_cast<long>(auxPtzId));
    if (auxPtzId != m_nDownAuxPtzId || !m_bDownload)
        return;
    if (event == kAuxStatusTransferFailed16)
        SetDownCell(m_nDownRow, LoadStr(494));
    else if (event == kAuxStatusTransferFailed17)
        SetDownCell(m_nDownRow, LoadStr(506));
    // The next ticked file; one the camera refuses is marked failed and the
    // batch goes on, so it never waits for a transfer that did not start.
    for (int row = m_nDownRow + 1; row < m_ctlList->GetItemCount(); ++row) {
        if (!m_ctlList->GetCheck(row))
            continue;
        const std::string remote = m_ctlList->GetItemText(row, 0).toStdString();
        // With rows 2, 5 and 7 ticked and row 2 finished, a refusal of row 5 marks it and row 7 is
        // tried at once.
        if (StartRowDownload(row) != 0) {
            WriteLog(6, "Download failed. RemoteFilePath = %s", remote.c_str());
            SetDownCell(row, LoadStr(506));
            continue;
        }
        WriteLog(6, "Download success. RemoteFilePath = %s", remote.c_str());
        SetDownCell(row, QStringLiteral("%1 (0%)...").arg(LoadStr(496)));
        return;
    }
    // Must be set before the stop call, which would otherwise overwrite the last row's result with
    // the stopped text.
    m_bBatchEnded = 1;
    StopDownloadBatch(false);
}

void CSearchRecDlg::OnBnClickedExport()
{
    if (m_oExportDevInfo.DevName[0] == 0)
        return;
    const QDate day = m_dtDay->date();
    const QTime from = m_tmExportFrom->time();
    const QTime to = m_tmExportTo->time();
    // Both times belong to the one chosen day, so a range across midnight is refused, as is an
    // empty one.
    if (from >= to) {
        Message(1479);
        return;
    }
    const int s0 = from.msecsSinceStartOfDay() / 1000;
    const int s1 = to.msecsSinceStartOfDay() / 1000;
    const std::string start = pb::CompactTimeText(day.year(), day.month(), day.day(), s0);
    const std::string end = pb::CompactTimeText(day.year(), day.month(), day.day(), s1);
    char name[128];
    // 5 March 2024 from 08:00:00 to 09:30:00 gives 20240305_080000-093000.mp4.
    std::snprintf(name, sizeof name, "%04d%02d%02d_%02d%02d%02d-%02d%02d%02d.mp4", day.year(), day.month(), day.day(),
                  from.hour(), from.minute(), from.second(), to.hour(), to.minute(), to.second());
    // The channel's download folder (a fixed drive in the original layout).
    const std::vector<pb::SchemeSnapshot> schemes = pb::SnapshotSchemes();
    // The program's folder serves only when no scheme has a path.
    std::string base = GetAppDir();
    for (const pb::SchemeSnapshot& s : schemes)
        if (!s.paths.empty()) {
            base = s.paths.front();
            break;
        }
    const std::string folder = pb::DownloadFolder(m_oExportDevInfo, schemes, base);
    // Nothing is put between the two, so the folder text has to end with its own separator.
    const std::string path = folder + name;
    // Copied because the export device can change, for instance in OpenReplay, before the queued
    // work runs.
    const DEV_INFO dev = m_oExportDevInfo;
    // The folder is made on the search thread; the export starts when it is there.
    m_runner->Run(pb::SearchRunner::kDayLane, [this, folder, path, dev, start, end](const pb::CancelFn&) {
        rec::CreateFolderTree(folder);
        // Queued back to the page's own thread, as widgets and members may not be touched from the
        // runner's.
        QMetaObject::invokeMethod(
            this,
            [this, path, dev, start, end] {
                DEV_INFO d{};
                const std::string key = g_nLoginType == 1 ? fixedtext::Text(dev.DevId)
                                                          : fixedtext::Text(dev.IPAddr);
                // The channel is looked up afresh, since it may have gone while the folder was
                // being made.
                if (!NvrChannel(key, dev.CurNVRChannel, d) || !d.AuxPtz) {
                    Message(5903);
                    return;
                }
                const int ret = d.AuxPtz->StartNVRExport(d.AuxPtzId, d.CurNVRChannel, start.c_str(), end.c_str(),
                                                         path.c_str());
                WriteLog(6, "OnBnClickedExport: AuxPtzId=%d, channel=%d, %s-%s, ret=%d, path=%s", d.AuxPtzId,
                         d.CurNVRChannel, start.c_str(), end.c_str(), ret, path.c_str());
                if (ret == kAuxBusyReplaying)
                    Message(1480);
                else if (ret == kAuxBusyDownloading)
                    Message(1481);
                else if (ret != 0)
                    Message(5903);
                else {
                    // Stored only after a successful start; OnBnClickedStopExport passes this id
                    // to the device.
                    m_oExportDevInfo.AuxPtzId = d.AuxPtzId;
                    m_strExportPath = path;
                    m_lblExportProgress->setText(QStringLiteral("0"));
                }
            },
            Qt::QueuedConnection);
    });
}

void CSearchRecDlg::OnBnClickedStopExport()
{
    if (m_oExportDevInfo.DevName[0] == 0)
        return;
    if (IDeviceControl* c = m_oExportDevInfo.AuxPtz)
        c->StopNVRExport(m_oExportDevInfo.AuxPtzId, m_oExportDevInfo.CurNVRChannel);
}
