// The record query page's plays: a double click in the result list plays
// that file (a local file in the selected pane, a camera's file from the
// camera unless a copy was downloaded, a picture copy inside the client); a
// double click on the ruler plays the row from the clicked second (local
// files of the day, or the recorder by time).
#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QPixmap>
#include <QTimer>

#include "app/AppSettings.h"
#include "app/Log.h"
#include "components/playback/IPlayBack.h"
#include "platform/StringTable.h"
#include "playback/PlayBackTollBar.h"
#include "playback/RemoteRecText.h"
#include "playback/SearchRecDlg.h"
#include "playback/VssRecordRoad.h"
#include "ui/ReportCtrl.h"
#include "ui/ResMsgDlg.h"

void CSearchRecDlg::PlayFile(int pane, const std::string& path, int offset)
{
    IPlayBack* p = GetPlayer(pane);
    if (!p)
        return;
    // The pane leaves whatever it played before: a device's replay ends.
    EndCameraReplay(pane, true);
    for (pb::PbStatus& r : m_oPBStatus)
        if (r.pane == pane) {
            r.playing = 0;
            r.pane = -1;
        }
    SetPlayCell(pane, QString());
    m_nPaneRow[pane] = -1;
    p->stop();
    p->setSetting(kPlaySettingReset, 0);
    p->setSetting(kPlaySettingTimeMode, offset >= 0 ? 1 : 0);
    p->openFile(path.c_str());
    if (offset > 0)
        p->setTime(kPlayTimePosition, offset);
    update();
}

bool CSearchRecDlg::PaneAssigned(int pane) const
{
    for (int k = 0; k < pb::kRulerRows; ++k)
        if (m_oPBStatus[k].pane == pane || m_oVssPBStatus[k].pane == pane)
            return true;
    return false;
}

bool CSearchRecDlg::HasFreePane() const
{
    for (int i = 0; i < m_nLayout && i < kPanes; ++i)
        if (m_pPlayer[i] && !m_pPlayer[i]->isPlaying())
            return true;
    return false;
}

int CSearchRecDlg::FreePane(bool unassigned) const
{
    auto usable = [&](int i) {
        return i >= 0 && i < m_nLayout && i < kPanes && m_pPlayer[i] && !m_pPlayer[i]->isPlaying();
    };
    if (usable(m_nCurPane))
        return m_nCurPane;
    for (int i = 0; i < m_nLayout && i < kPanes; ++i)
        if (usable(i) && !(unassigned && PaneAssigned(i)))
            return i;
    return -1;
}

void CSearchRecDlg::OnListDoubleClick(int row)
{
    const int index = m_nFirstRow + row;
    if (row < 0 || index >= int(m_lstRecFile.size()) || !HasFreePane())
        return;
    const std::string path = m_lstRecFile[std::size_t(index)].path;
    if (m_bRemoteDev) {
        // A platform file: the pane is taken when the platform answers.
        bool busy = !m_vss || path.empty();
        for (int i = 0; i < kPanes && !busy; ++i)
            busy = SlotPath(i) == path;
        int playing = 0;
        for (int i = 0; i < kPanes; ++i)
            playing += m_pPlayer[i] && m_pPlayer[i]->isPlaying() ? 1 : 0;
        if (!busy && playing < kPanes)
            m_vss->ReplayStart(PickedVssTarget(), path);
        return;
    }
    std::string local = path;
    if (!path.empty() && path[0] == '/' && !m_bRemoteDev && m_cmbSource->currentIndex() == 1) {
        // A camera's file: a downloaded copy plays from the disk.
        local = pb::CameraLocalCopy(m_strDownloadPath, path);
        const bool copy = !local.empty() && QFile::exists(QString::fromStdString(local));
        if (path.size() > 4 && path.compare(path.size() - 4, 4, ".jpg") == 0) {
            // A picture opens inside the client, never in an outside program.
            QPixmap pic;
            if (!copy || !pic.load(QString::fromStdString(local))) {
                Message(493);
                return;
            }
            auto* view = new QLabel(nullptr);
            view->setAttribute(Qt::WA_DeleteOnClose);
            view->setWindowTitle(QString::fromStdString(local.substr(local.rfind('/') + 1)));
            view->setPixmap(pic);
            view->resize(pic.size());
            view->show();
            return;
        }
        if (!copy) {
            if (StartCameraReplay(path, row) != 0)
                Message(493);
            return;
        }
    }
    // The play-status column follows every pane from now on.
    m_playTimer->start();
    const int pane = FreePane(false);
    if (pane < 0)
        return;
    PlayFile(pane, local, -1);
    m_nPaneRow[pane] = row;
}

void CSearchRecDlg::OnPlaybackSeek(int row, int second)
{
    if (row < 0 || row >= pb::kRulerRows)
        return;
    pb::VssPbStatus& v = m_oVssPBStatus[row];
    if (v.rowIndex == row) {
        if (second < 0) {
            if (v.playing)
                return;
            m_pTimeBar->ClearRow(row);
            std::lock_guard<std::mutex> lock(m_vssLock);
            v = pb::VssPbStatus{};
            return;
        }
        OnTimebarSelect(row, second);
        return;
    }
    pb::PbStatus& r = m_oPBStatus[row];
    if (second == -100 || second < 0) {
        // A double click on the row's label empties the row, unless it plays.
        if (r.playing)
            return;
        m_pTimeBar->ClearRow(row);
        r = pb::PbStatus{};
        return;
    }
    if (r.rowIndex < 0)
        return;
    OnTimebarSelect(row, second);
}

void CSearchRecDlg::OnTimebarSelect(int row, int second)
{
    if (!m_pTimeBar || row < 0 || row >= pb::kRulerRows)
        return;
    const pb::VssPbStatus& v = m_oVssPBStatus[row];
    if (v.rowIndex == row) {
        if (m_vss && (HasFreePane() || v.playing))
            OpenVssReplay(row, second);
        return;
    }
    if (HasFreePane() || m_oPBStatus[row].playing)
        OpenReplay(row, second);
}

void CSearchRecDlg::OpenReplay(int row, int second)
{
    pb::PbStatus& r = m_oPBStatus[row];
    if (r.nvr) {
        if (r.rowIndex < 0) {
            WriteLog(6, "OpenReplay:m_oPBStatus[%d].nIndex == -1, OpenReplay refused.", row);
            return;
        }
        if (r.playing) {
            DEV_INFO d{};
            if (!NvrChannel(r.name, r.dayInfo.channel, d) || !d.AuxPtz)
                return;
            const std::string t = pb::CompactTimeText(r.year, r.month, r.day, second);
            d.AuxPtz->ControlNVRReplay(d.AuxPtzId, r.dayInfo.channel, kReplayCommandSeek, second, t.c_str());
            r.playSecond = second - second % pb::kSegmentSeconds;
            m_pTimeBar->SetRowTime(row, second);
            if (g_nLoginType != 1)
                SetExportDevice(d);
            return;
        }
        const int pane = OnNVRReplay(row, second);
        if (pane >= 0) {
            r.pane = pane;
            r.playing = 1;
            r.playSecond = second - second % pb::kSegmentSeconds;
            m_pTimeBar->SetRowTime(row, second);
            DEV_INFO d{};
            if (g_nLoginType != 1 && NvrChannel(r.name, r.dayInfo.channel, d))
                SetExportDevice(d);
        }
        return;
    }
    const std::vector<pb::RecDayFile>& files = r.dayInfo.files;
    int found = -1;
    for (int i = 0; i < int(files.size()) && found < 0; ++i) {
        const pb::RecDayFile& f = files[std::size_t(i)];
        if (second >= f.startSecond && second < f.startSecond + std::max(1, f.seconds))
            found = i;
    }
    for (int i = 0; i < int(files.size()) && found < 0; ++i)
        if (files[std::size_t(i)].startSecond > second)
            found = i;
    if (found < 0)
        return;
    int pane = r.playing ? r.pane : -1;
    if (pane < 0) {
        // The selected pane when it is free and no row holds it, else the
        // first free pane no row holds.
        const bool curFree = m_nCurPane >= 0 && m_nCurPane < m_nLayout && m_nCurPane < kPanes &&
                             m_pPlayer[m_nCurPane] && !m_pPlayer[m_nCurPane]->isPlaying();
        if (curFree)
            pane = PaneAssigned(m_nCurPane) ? -1 : m_nCurPane;
        else
            pane = FreePane(true);
    }
    if (pane < 0)
        return;
    const pb::RecDayFile& f = files[std::size_t(found)];
    const int offset = std::max(0, second - f.startSecond);
    PlayFile(pane, f.path, offset);
    r.playing = 1;
    r.pane = pane;
    r.playSecond = f.startSecond;
    r.dayInfo.currentFile = found + 1;
    m_pTimeBar->SetRowTime(row, f.startSecond + offset);
    WriteLog(6, "OpenReplay: SetPlaySeconds. ProgressSeconds=%d,StartSeconds=%d", offset, f.startSecond);
}
