// The record query page's search by file: the form's checks, the local
// search on the search thread with its time limit, the result list and its
// pages.
#include <QComboBox>
#include <QDateTimeEdit>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QTimer>

#include <cmath>
#include <cstring>

#include "app/Log.h"
#include "platform/StringTable.h"
#include "playback/SearchRecDlg.h"
#include "playback/SearchRunner.h"
#include "ui/GdipButton.h"
#include "ui/ReportCtrl.h"
#include "ui/ResMsgDlg.h"

namespace {

// Months and days stay as Qt counts them, from 1, and nothing finer than a second is carried over.
pb::DateTime FromQt(const QDateTime& t)
{
    return {t.date().year(), t.date().month(), t.date().day(), t.time().hour(), t.time().minute(),
            t.time().second()};
}

// Returns -1 for text that gives no usable size: empty, not a number, negative or too large for 64
// bits. " 2048 " gives 2048 and "0" gives 0, while "" and "-5" both give -1.
std::int64_t SizeEdit(const QLineEdit* e)
{
    bool ok = false;
    const qlonglong v = e->text().trimmed().toLongLong(&ok);
    return ok && v >= 0 ? v : -1;
}

}  // namespace

// Copies the whole form into a plain value on the UI thread, so that the search thread never has
// to touch a widget. Type, media and stream are passed on as positions in their combo boxes, which
// ties the order of those entries to the query.
pb::FileQuery CSearchRecDlg::ReadForm() const
{
    pb::FileQuery q;
    q.device = pb::SchemeDeviceOf(m_oDevInfo);
    q.recType = m_cmbType->currentIndex();
    q.media = m_cmbMedia->currentIndex();
    q.stream = m_cmbStream->currentIndex();
    q.minSize = SizeEdit(m_edMin);
    q.maxSize = SizeEdit(m_edMax);
    q.from = FromQt(m_dtFrom->dateTime());
    q.to = FromQt(m_dtTo->dateTime());
    return q;
}

// A row of -1 means that the pane has no row in the list, and SetPlayCell then writes nothing.
// This has to happen before the list is filled with other files, or a pane's play text would land
// on a stranger's row.
void CSearchRecDlg::ResetPaneRows()
{
    for (int& r : m_nPaneRow)
        r = -1;
}

void CSearchRecDlg::ClearRows()
{
    m_ctlList->setUpdatesEnabled(false);
    while (m_ctlList->GetItemCount() > 0)
        m_ctlList->DeleteItem(0);
    m_ctlList->setUpdatesEnabled(true);
}

// Shows the files from index first on, up to kRowsPerPage of them or to the end of m_lstRecFile,
// so a last page may be short. A first beyond the end leaves the list empty.
void CSearchRecDlg::ShowRows(int first)
{
    ClearRows();
    m_ctlList->setUpdatesEnabled(false);
    for (int i = first; i < int(m_lstRecFile.size()) && i < first + kRowsPerPage; ++i) {
        const int row = m_ctlList->InsertItem(m_ctlList->GetItemCount(),
                                              QString::fromUtf8(m_lstRecFile[std::size_t(i)].path.c_str()));
        m_ctlList->SetItemText(row, 1, QString::fromUtf8(m_lstRecFile[std::size_t(i)].size.c_str()));
    }
    m_ctlList->setUpdatesEnabled(true);
}

// Reads m_nPageCount and m_nCurPage as they stand, so both must be up to date before the call.
void CSearchRecDlg::SetPageText()
{
    SetStatus(QStringLiteral("%1 %2 %3, %4 %5 %6")
                  .arg(LoadStr(486))
                  .arg(m_nPageCount)
                  .arg(LoadStr(487))
                  .arg(LoadStr(488))
                  .arg(m_nCurPage)
                  .arg(LoadStr(487)));
}

void CSearchRecDlg::OnBnClickedBtnSearch()
{
    const bool picked = m_bRemoteDev ? m_oVssDevItem.Item.szAddress[0] != 0 : m_oDevInfo.DevName[0] != 0;
    if (!picked) {
        Message(485);
        return;
    }
    // Equal times pass; only a begin later than the end is refused.
    if (m_dtFrom->dateTime() > m_dtTo->dateTime()) {
        Message(491);
        return;
    }
    // Everything of the last result goes before the source is chosen, because all the searches
    // below fill the same list and page counters. m_nPageIndex counts from 0 and m_nCurPage from
    // 1, so the first page is 0 and 1.
    ResetPaneRows();
    m_btnPrev->setEnabled(false);
    m_btnNext->setEnabled(false);
    m_nCurPage = 1;
    m_nFirstRow = 0;
    m_nPageIndex = 0;
    m_nPageCount = 0;
    ClearRows();
    m_lstRecFile.clear();
    m_btnStopDown->setEnabled(false);
    SetStatus(LoadStr(507));
    if (m_bRemoteDev) {
        if (SearchVssRecFile(0) == 0)
            SetStatus(QString());
        return;
    }
    if (m_cmbSource->currentIndex() == 1) {
        StartRemoteSearch();
        return;
    }
    WriteLog(6, "%s", "CSearchRecDlg::OnBnClickedBtnSearch():Begin search local record file.");
    StartLocalFileSearch();
}

void CSearchRecDlg::StartLocalFileSearch()
{
    // The number ties an answer to this search. If this one gets 5 and the time limit raises the
    // member to 6, an answer still in the queue with 5 no longer matches and is dropped.
    const std::uint64_t ticket = ++m_fileTicket;
    const pb::FileQuery q = ReadForm();
    // Taken here and moved into the task, so the search works on its own copy of the schemes.
    std::vector<pb::SchemeSnapshot> schemes = pb::SnapshotSchemes();
    m_searchTimer->start(s_searchTimeoutMs);
    m_runner->Run(pb::SearchRunner::kFileLane, [this, ticket, q, schemes = std::move(schemes)](const pb::CancelFn& cancel) {
        std::vector<pb::RecFileItem> files;
        const int result = pb::SearchLocalRecFile(q, schemes, files, cancel);
        // A cancelled search posts nothing; OnSearchTimeout, which cancels this lane, puts the
        // page right itself.
        if (result == pb::kSearchCancelled)
            return;
        // The answer is queued to the page's own thread, where the ticket is also raised, so
        // comparing it needs no lock.
        QMetaObject::invokeMethod(
            this,
            [this, ticket, result, files = std::move(files)]() mutable {
                if (ticket == m_fileTicket)
                    OnLocalFileAnswer(result, std::move(files));
            },
            Qt::QueuedConnection);
    });
}

void CSearchRecDlg::OnLocalFileAnswer(int result, std::vector<pb::RecFileItem> files)
{
    m_searchTimer->stop();
    // Uses up the ticket, so nothing else that carries it can be taken as an answer.
    ++m_fileTicket;
    if (result == pb::kSearchNoScheme) {
        Message(492);
        SetStatus(QString());
        return;
    }
    m_lstRecFile = std::move(files);
    m_nFileCount = int(m_lstRecFile.size());
    ShowFirstResultPage();
    // Rounds up: with 20 rows a page, 41 files would give (41 + 19) / 20 = 3 pages, and no files
    // give 0.
    m_nPageCount = (int(m_lstRecFile.size()) + kRowsPerPage - 1) / kRowsPerPage;
    if (m_nPageCount == 0) {
        SetStatus(QString());
        return;
    }
    SetPageText();
    if (m_lstRecFile.size() < std::size_t(kRowsPerPage + 1)) {
        m_btnPrev->setEnabled(false);
        m_btnNext->setEnabled(false);
    } else {
        m_btnNext->setEnabled(true);
    }
}

// One timer serves both the local search and the camera's own search, so both are given up here,
// whichever was running. Raising the ticket shuts out a local answer that is already queued.
void CSearchRecDlg::OnSearchTimeout()
{
    // The page never stays locked at "searching": the search is given up.
    ++m_fileTicket;
    // The device id must be read before DropOwn, which takes away the search that holds it.
    const int aux = m_pending.Own() ? m_pending.Own()->auxPtzId : 0;
    m_pending.DropOwn();
    m_pending.DropDeferred();
    if (aux > 0)
        PumpCameraSearches(aux);  // parents that waited for the camera
    m_vssSearchKey.clear();
    m_runner->Cancel(pb::SearchRunner::kFileLane);
    SetStatus(QString());
    m_pMsgDlg->ShowMessage(LoadStr(5901), 2);
}

// Returns 0 when a page is shown and -1 when there is nothing to show. The page count comes from
// m_nFileCount and not from the list's size, because a camera's list holds one page while the
// count covers the whole result.
int CSearchRecDlg::ShowFirstResultPage()
{
    ClearRows();
    if (m_lstRecFile.empty()) {
        Message(489);
        SetStatus(QString());
        return -1;
    }
    ShowRows(0);
    m_nPageCount = (m_nFileCount + kRowsPerPage - 1) / kRowsPerPage;
    if (m_nPageCount == 0) {
        SetStatus(QString());
        return -1;
    }
    m_btnNext->setEnabled(m_nPageCount > 1 && m_nCurPage < m_nPageCount);
    if (m_nPageCount <= 1)
        m_btnPrev->setEnabled(false);
    SetPageText();
    return 0;
}

// Local results are all in memory and only the shown rows move, while a camera is asked again for
// the page. The buttons follow m_nCurPage in both cases.
void CSearchRecDlg::OnBnClickedBtnPrePage()
{
    ResetPaneRows();
    if (!m_bRemoteDev && m_cmbSource->currentIndex() == 1) {
        // The camera keeps the pages: it is asked for the one before.
        if (m_nPageIndex - 1 < 0) {
            m_nPageIndex = 0;
            return;
        }
        --m_nPageIndex;
        --m_nCurPage;
        SetStatus(LoadStr(507));
        if (WriteAUXStringEx(m_nPageIndex) != 0) {
            Message(490);
            SetStatus(QString());
        }
        m_btnNext->setEnabled(m_nCurPage < m_nPageCount);
        m_btnPrev->setEnabled(m_nCurPage >= 2);
        return;
    }
    if (m_nCurPage <= 1)
        return;
    // Steps back a full page in m_lstRecFile; the lower bound keeps the index from going below 0.
    m_nFirstRow = std::max(0, m_nFirstRow - kRowsPerPage);
    ShowRows(m_nFirstRow);
    --m_nCurPage;
    SetPageText();
    m_btnNext->setEnabled(m_nCurPage < m_nPageCount);
    m_btnPrev->setEnabled(m_nCurPage > 1);
}

void CSearchRecDlg::OnBnClickedBtnNextPage()
{
    ResetPaneRows();
    if (!m_bRemoteDev && m_cmbSource->currentIndex() == 1) {
        if (m_nCurPage >= m_nPageCount)
            return;
        // Both counters move together, so the index sent is one less than the page shown: going
        // from page 1 to page 2 asks the camera for index 1.
        ++m_nPageIndex;
        ++m_nCurPage;
        SetStatus(LoadStr(507));
        if (WriteAUXStringEx(m_nPageIndex) != 0) {
            Message(490);
            SetStatus(QString());
        }
        m_btnNext->setEnabled(m_nCurPage < m_nPageCount);
        m_btnPrev->setEnabled(m_nCurPage >= 2);
        return;
    }
    if (m_nCurPage >= m_nPageCount)
        return;
    m_nFirstRow += kRowsPerPage;
    ShowRows(m_nFirstRow);
    ++m_nCurPage;
    SetPageText();
    m_btnNext->setEnabled(m_nCurPage < m_nPageCount);
    m_btnPrev->setEnabled(m_nCurPage > 1);
}
