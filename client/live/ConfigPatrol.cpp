/*
 * Shows and edits the tours held in m_lstPatrol, one tour at a time. The tab and the screen option
 * decide which names are listed, the selected name goes into m_szCurPatrol, and
 * AddRowsOfCurrentTour shows the points of the tour with that name. Adding, changing and deleting
 * work on the rows of the point list; SavePatrolInfo turns those rows back into a tour and posts a
 * job to the save queue. The queue's answer returns as a window message and ends in OnSaved, so
 * the page does not wait for the disk while it is in use.
 */
#include "live/ConfigPatrol.h"

#include <QKeyEvent>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QTabBar>

#include <cstring>
#include <mutex>
#include <string>

#include "app/ConfigDocument.h"
#include "app/ConfigRecords.h"
#include "app/CtrlId.h"
#include "app/StrFunc.h"
#include "live/AddPatrolDlg.h"
#include "live/PatrolSaveQueue.h"
#include "live/TourPageHost.h"
#include "platform/StringTable.h"
#include "ui/ReportCtrl.h"

namespace {

// These three tables share the screen number as index: screen 1 has control 1385, text 39164 and
// names such as PlayerEx1-7. The ids of screens 0 and 1 are not in numeric order, so they cannot
// be computed from the index.
constexpr int kScreenOptionIds[4] = {1386, 1385, 1387, 1388};
constexpr UINT kScreenOptionTexts[4] = {39163, 39164, 39165, 39166};
constexpr const char* kScreenPrefixes[4] = {"Player", "PlayerEx1", "PlayerEx2", "PlayerEx3"};
constexpr int kDecoderNameShift = 40;

}  // namespace

CConfigPatrol::CConfigPatrol(TourPageHost* host, QWidget* parent)
    : QWidget(parent), m_pHost(host), m_pSaves(std::make_unique<PatrolSaveQueue>()),
      m_wnd([this](UINT msg, WPARAM wParam, platform::Payload&) -> LRESULT {
          // The result of a save travels in wParam; the cast through intptr_t keeps the sign of a
          // negative value.
          if (msg == WM_PATROL_SAVED)
              OnSaved(static_cast<int>(static_cast<std::intptr_t>(wParam)));
          return 0;
      })
{
    m_fnRunEditor = [](CAddPatrolDlg& dlg) { return dlg.exec(); };
    OnInitDialog();
}

CConfigPatrol::~CConfigPatrol()
{
    // Gives the saves already asked for up to five seconds to reach the file before the page and
    // its queue go away.
    FlushSaves(5000);
}

void CConfigPatrol::OnInitDialog()
{
    setObjectName("CConfigPatrol");
    setWindowTitle(LoadStr(39160));
    resize(760, 530);

    m_tab = new QTabBar(this);
    SetCtrlId(m_tab, 1351);
    m_tab->addTab(LoadStr(39161));
    m_tab->addTab(LoadStr(39162));
    m_tab->setGeometry(10, 8, 300, 28);
    for (int i = 0; i < 4; ++i) {
        m_optScreen[i] = new QRadioButton(LoadStr(kScreenOptionTexts[i]), this);
        SetCtrlId(m_optScreen[i], kScreenOptionIds[i]);
        m_optScreen[i]->setGeometry(10 + i * 110, 44, 105, 24);
        connect(m_optScreen[i], &QRadioButton::clicked, this, [this, i] { OnScreenOption(i); });
    }
    m_lblNames = new QLabel(this);
    SetCtrlId(m_lblNames, 1347);
    m_lblNames->setGeometry(10, 76, 160, 22);
    m_lstNames = new QListWidget(this);
    SetCtrlId(m_lstNames, 1313);
    m_lstNames->setGeometry(10, 100, 160, 380);
    m_lstPoints = new CReportCtrl(this);
    SetCtrlId(m_lstPoints, 1314);
    m_lstPoints->setGeometry(180, 100, 570, 380);
    m_lstPoints->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_lstPoints->setEditTriggers(QAbstractItemView::NoEditTriggers);

    // Each entry refers to the member pointer itself, so the loop below creates a button and
    // stores it in its member in one step.
    struct {
        QPushButton*& button;
        int id;
        UINT text;
        int x;
    } buttons[] = {{m_btnAdd, 1144, 39169, 300},
                   {m_btnDelete, 1145, 39170, 410},
                   {m_btnModify, 1171, 39171, 520},
                   {m_btnSave, 1312, 39172, 640}};
    for (auto& b : buttons) {
        b.button = new QPushButton(LoadStr(b.text), this);
        SetCtrlId(b.button, b.id);
        b.button->setGeometry(b.x, 490, 100, 28);
        b.button->setAutoDefault(false);
    }
    m_btnDelete->setEnabled(false);
    m_btnModify->setEnabled(false);

    connect(m_tab, &QTabBar::currentChanged, this, [this](int tab) { OnTabChanged(tab); });
    connect(m_lstNames, &QListWidget::itemSelectionChanged, this, [this] { OnNameSelChanged(); });
    connect(m_lstPoints, &QTableWidget::itemSelectionChanged, this, [this] { OnPointSelChanged(); });
    connect(m_btnAdd, &QPushButton::clicked, this, [this] { OnBnClickedAdd(); });
    connect(m_btnModify, &QPushButton::clicked, this, [this] { OnBnClickedModify(); });
    connect(m_btnDelete, &QPushButton::clicked, this, [this] { OnBnClickedDelete(); });
    connect(m_btnSave, &QPushButton::clicked, this, [this] { OnBnClickedSave(); });

    // The tours must be in memory before ShowPaneTours, which fills the point list from them.
    LoadPatrolInfo();
    // Remembers the place of the name list below the screen options. ShowDecoderTours stretches
    // the list from this rectangle and ShowPaneTours puts it back.
    m_rcNames = m_lstNames->geometry();
    ShowPaneTours();
    // setChecked does not emit clicked, so OnScreenOption does not run here and the points are not
    // filled a second time.
    m_optScreen[0]->setChecked(true);
}

int CConfigPatrol::LoadPatrolInfo()
{
    return LoadPatrolFile(m_lstPatrol);
}

void CConfigPatrol::FillNames(const QStringList& names)
{
    // Filling the list is not an operator's choice: the caller fills the points.
    const QSignalBlocker block(m_lstNames);
    m_lstNames->clear();
    m_lstNames->addItems(names);
    // Cleared first, so that an empty name list leaves no current tour and SavePatrolInfo then
    // refuses to save. Otherwise the first name becomes the current tour, in GBK like the names in
    // the tours it is compared with.
    std::memset(m_szCurPatrol, 0, sizeof m_szCurPatrol);
    if (!names.isEmpty()) {
        m_lstNames->setCurrentRow(0);
        CopyField(m_szCurPatrol, WideToGbk(names.front()).c_str());
    }
}

void CConfigPatrol::ShowPaneTours()
{
    {
        // Without the blocker a change of tab here would call OnTabChanged, which would enter this
        // method again.
        const QSignalBlocker block(m_tab);
        m_tab->setCurrentIndex(0);
    }
    m_lblNames->setText(LoadStr(39167));
    QStringList names;
    for (int n = 1; n <= 64; ++n)
        names << QString("Player-%1").arg(n);
    FillNames(names);
    for (QRadioButton* o : m_optScreen)
        o->show();
    m_lstNames->setGeometry(m_rcNames);
    FillPanePoints();
}

void CConfigPatrol::OnScreenOption(int screen)
{
    {
        const QSignalBlocker block(m_tab);
        m_tab->setCurrentIndex(0);
    }
    QStringList names;
    for (int n = 1; n <= 64; ++n)
        names << QString("%1-%2").arg(kScreenPrefixes[screen]).arg(n);
    // The names built here are the keys of the tours: screen 2 lists PlayerEx2-1 to PlayerEx2-64,
    // and a tour is found only if its DecodeName is exactly that text.
    FillNames(names);
    FillPanePoints();
}

void CConfigPatrol::ShowDecoderTours()
{
    m_lblNames->setText(LoadStr(39168));
    QStringList names;
    {
        // The lock covers only the copying of the names; the widgets are filled after it is
        // released.
        std::lock_guard<CCriticalSection> lock(g_csConfig);
        for (const DEV_INFO& d : g_lstDevInfo)
            if (d.DevType == DEV_TYPE_DECODER || d.DevType == DEV_TYPE_MULTI_DECODER)
                names << GbkToWide(d.DevName);
    }
    FillNames(names);
    for (QRadioButton* o : m_optScreen)
        o->hide();
    // With the screen options hidden, the top edge moves up 40 pixels and the bottom stays: the
    // list goes from top 100 and height 380 to top 60 and height 420.
    m_lstNames->setGeometry(m_rcNames.adjusted(0, -kDecoderNameShift, 0, 0));
    FillDecoderPoints();
}

void CConfigPatrol::FillPanePoints()
{
    const int half = m_lstPoints->width() / 2;
    // Both columns get half the width, 285 each in a list 570 wide, because the second argument
    // replaces both %2 markers.
    m_lstPoints->SetHeadings(QString("%1,%2;%3,%2").arg(LoadStr(39173)).arg(half).arg(LoadStr(39174)));
    m_lstPoints->SetGridLines(TRUE);
    AddRowsOfCurrentTour();
}

void CConfigPatrol::FillDecoderPoints()
{
    const int sixth = m_lstPoints->width() / 6;
    QString headings = QString("%1,%2;%3,%2").arg(LoadStr(39175)).arg(sixth).arg(LoadStr(39174));
    // The slot columns are numbered from 1 in their headings but start at column 2, after the
    // display mode and the stay time.
    for (int k = 1; k <= kPatrolSlots; ++k)
        headings += QString(";%1%2,90").arg(LoadStr(39173)).arg(k);
    m_lstPoints->SetHeadings(headings);
    m_lstPoints->SetGridLines(TRUE);
    AddRowsOfCurrentTour();
}

// Appends one row per point of the current tour. Column 1 is the stay time on both tabs; column 0
// is the device for a pane tour and the display mode for a decoder tour, whose slot k is in column
// k + 2. SavePatrolInfo reads the cells back by the same layout, so the two must change together.
void CConfigPatrol::AddRowsOfCurrentTour()
{
    const bool decoder = m_tab->currentIndex() == 1;
    for (const PATROL_INFO& tour : m_lstPatrol) {
        if (std::strcmp(tour.DecodeName, m_szCurPatrol) != 0)
            continue;
        for (const PATROL_POINT_INFO& p : tour.lstPoint) {
            const int row = m_lstPoints->InsertItem(m_lstPoints->GetItemCount(),
                                                     GbkToWide(decoder ? p.DispMode : p.DevName[0]));
            m_lstPoints->SetItemText(row, 1, GbkToWide(p.StayTime));
            if (decoder)
                for (int k = 0; k < kPatrolSlots; ++k)
                    m_lstPoints->SetItemText(row, k + 2, GbkToWide(p.DevName[k]));
        }
    }
}

void CConfigPatrol::DeleteAllRows()
{
    // Goes from the last row up, so a deletion does not shift the rows still to be visited.
    for (int row = m_lstPoints->GetItemCount() - 1; row >= 0; --row)
        m_lstPoints->DeleteItem(row);
}

void CConfigPatrol::OnTabChanged(int tab)
{
    // Repainting is held back while the rows go one by one.
    m_lstPoints->setUpdatesEnabled(false);
    DeleteAllRows();
    m_lstPoints->setUpdatesEnabled(true);
    if (tab == 0)
        ShowPaneTours();
    else
        ShowDecoderTours();
}

void CConfigPatrol::OnNameSelChanged()
{
    // The rows are rebuilt from m_lstPatrol, so changes made only in the point list are dropped
    // when another name is selected.
    DeleteAllRows();
    QListWidgetItem* item = m_lstNames->currentItem();
    CopyField(m_szCurPatrol, item ? WideToGbk(item->text()).c_str() : "");
    AddRowsOfCurrentTour();
}

void CConfigPatrol::OnPointSelChanged()
{
    const bool selected = m_lstPoints->GetSelectedCount() > 0;
    m_btnDelete->setEnabled(selected);
    m_btnModify->setEnabled(selected);
}

// Returns 0 for pane tours. On the decoder tab it is the type of the first device with the tour's
// name, or DEV_TYPE_DECODER if that device has left the list.
int CConfigPatrol::EditorDevType() const
{
    if (m_tab->currentIndex() != 1)
        return 0;
    std::lock_guard<CCriticalSection> lock(g_csConfig);
    for (const DEV_INFO& d : g_lstDevInfo)
        if (!std::strcmp(d.DevName, m_szCurPatrol))
            return d.DevType;
    return DEV_TYPE_DECODER;
}

void CConfigPatrol::RunEditor(int modify, int row)
{
    // The editor is given the page's own point list and tours, not copies, and lives only for this
    // call. Add passes modify 0; Modify passes 1 and the selected row.
    CAddPatrolDlg dlg(EditorDevType(), modify, row, m_lstPoints, m_pHost, &m_lstPatrol, this);
    if (m_fnRunEditor)
        m_fnRunEditor(dlg);
}

void CConfigPatrol::OnBnClickedAdd()
{
    RunEditor(0, 0);
}

void CConfigPatrol::OnBnClickedModify()
{
    const int row = m_lstPoints->GetNextItem(-1, CReportCtrl::LVNI_SELECTED);
    if (row < 0)
        return;
    RunEditor(1, row);
}

void CConfigPatrol::OnBnClickedDelete()
{
    const int row = m_lstPoints->GetNextItem(-1, CReportCtrl::LVNI_SELECTED);
    if (row < 0)
        return;
    // Only the row goes; the tour in m_lstPatrol keeps the point until SavePatrolInfo runs.
    m_lstPoints->DeleteItem(row);
    if (m_lstPoints->GetItemCount() > 0)
        m_lstPoints->SelectItem(0, true, true);
    m_lstPoints->setFocus();
}

// Replaces the current tour by the rows on the page. The old tour is erased first and the new one
// is appended, so saving A in the order A, B, C gives B, C, A. With no rows nothing is appended,
// which deletes the tour: B, C remains and job.tour stays null.
int CConfigPatrol::SavePatrolInfo()
{
    if (!m_szCurPatrol[0])
        return -1;
    const bool decoder = m_tab->currentIndex() == 1;
    PatrolSaveJob job;
    job.name = m_szCurPatrol;
    const int rows = m_lstPoints->GetItemCount();
    auto first = m_lstPatrol.begin();
    while (first != m_lstPatrol.end() && job.name != first->DecodeName)
        ++first;
    if (first != m_lstPatrol.end())
        m_lstPatrol.erase(first);
    if (rows > 0) {
        auto tour = std::make_unique<PATROL_INFO>();
        CopyField(tour->DecodeName, m_szCurPatrol);
        for (int r = 0; r < rows; ++r) {
            PATROL_POINT_INFO p{};
            auto cell = [&](int c) { return WideToGbk(m_lstPoints->GetItemText(r, c)); };
            if (decoder) {
                CopyField(p.DispMode, cell(0).c_str());
                CopyField(p.StayTime, cell(1).c_str());
                for (int k = 0; k < kPatrolSlots; ++k)
                    CopyField(p.DevName[k], cell(k + 2).c_str());
            } else {
                CopyField(p.DevName[0], cell(0).c_str());
                CopyField(p.StayTime, cell(1).c_str());
            }
            tour->lstPoint.push_back(p);
        }
        // The copy for the page's list has to be made before the tour is moved into the job.
        m_lstPatrol.push_back(*tour);
        job.tour = std::move(tour);
    }
    // Taken after the change, so the job carries the list as it now stands.
    job.all = m_lstPatrol;
    m_pSaves->Post(std::move(job), m_wnd.Hwnd());
    // 0 means that the job was posted, not that the file was written; OnSaved gets that result.
    return 0;
}

void CConfigPatrol::OnBnClickedSave()
{
    SavePatrolInfo();
}

void CConfigPatrol::OnSaved(int result)
{
    if (!m_pHost)
        return;
    // Results other than these three show nothing.
    if (result == kPatrolSaved)
        m_pHost->ShowMessage(LoadStr(39176));
    else if (result == kPatrolLoadFailed || result == kPatrolWriteFailed)
        m_pHost->ShowMessage(LoadStr(39177).arg(QString::fromStdString(ConfigFilePath("PatrolInfo.xml"))));
}

void CConfigPatrol::RenamePoints(const std::vector<PatrolRename>& renames)
{
    // If no point used the old texts, neither the page nor the file is touched.
    if (renames.empty() || RenamePatrolPoints(m_lstPatrol, renames) == 0)
        return;
    DeleteAllRows();
    AddRowsOfCurrentTour();
    PatrolSaveJob job;
    job.renames = renames;
    job.all = m_lstPatrol;
    // Without a window to answer to, OnSaved is not called and the operator sees no message.
    m_pSaves->Post(std::move(job), platform::HWND{});
}

bool CConfigPatrol::FlushSaves(unsigned ms)
{
    return m_pSaves->Flush(ms);
}

void CConfigPatrol::keyPressEvent(QKeyEvent* e)
{
    // Returning without the base call leaves the event accepted, so Enter and Escape do not travel
    // on to a parent window, where a dialog would take them as OK or Cancel.
    if (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter || e->key() == Qt::Key_Escape)
        return;
    QWidget::keyPressEvent(e);
}
