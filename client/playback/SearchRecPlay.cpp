// The record query page's plays: a double click in the result list plays
// that file in the selected pane; a double click on the ruler plays the
// row's file that holds the clicked second (or the next one of the day).
#include "components/playback/IPlayBack.h"
#include "playback/PlayBackTollBar.h"
#include "playback/SearchRecDlg.h"

void CSearchRecDlg::PlayFile(int pane, const std::string& path, int offset)
{
    IPlayBack* p = GetPlayer(pane);
    if (!p)
        return;
    // The pane leaves whatever it played before.
    for (pb::PbStatus& r : m_oPBStatus)
        if (r.pane == pane) {
            r.playing = 0;
            r.pane = -1;
        }
    m_nPaneRow[pane] = -1;
    p->stop();
    p->setSetting(kPlaySettingReset, 0);
    p->setSetting(kPlaySettingTimeMode, offset >= 0 ? 1 : 0);
    p->openFile(path.c_str());
    if (offset > 0)
        p->setTime(kPlayTimePosition, offset);
    update();
}

void CSearchRecDlg::OnListDoubleClick(int row)
{
    const int index = m_nFirstRow + row;
    if (row < 0 || index >= int(m_lstRecFile.size()))
        return;
    const int pane = m_nCurPane >= 0 && m_nCurPane < kPanes ? m_nCurPane : 0;
    PlayFile(pane, m_lstRecFile[std::size_t(index)].path, -1);
    m_nPaneRow[pane] = row;
}

void CSearchRecDlg::OnPlaybackSeek(int row, int second)
{
    if (row < 0 || row >= pb::kRulerRows)
        return;
    pb::PbStatus& r = m_oPBStatus[row];
    if (second == -100) {
        // A double click on the row's label empties the row.
        if (r.playing && GetPlayer(r.pane))
            GetPlayer(r.pane)->stop();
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
    pb::PbStatus& r = m_oPBStatus[row];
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
    // The row's own pane, else the selected one, else the first free one.
    int pane = r.pane;
    if (pane < 0 && m_nCurPane >= 0 && m_nCurPane < m_nLayout)
        pane = m_nCurPane;
    for (int i = 0; pane < 0 && i < m_nLayout && i < kPanes; ++i) {
        bool named = false;
        for (const pb::PbStatus& o : m_oPBStatus)
            named = named || o.pane == i;
        if (!named && m_pPlayer[i] && !m_pPlayer[i]->isPlaying())
            pane = i;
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
}
