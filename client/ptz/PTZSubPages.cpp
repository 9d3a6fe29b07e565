/*
 * Turns clicks on the PTZ panel's list pages into command texts and hands them to the panel's
 * Send. RefreshList copies one of the panel's vectors into table rows, and the handlers read the
 * same vectors again for limits, free numbers and overlaps. A press in the table stores its row in
 * m_nSavedRow, which FillRows keeps within the rows and SelectionMark checks before a handler acts
 * on it. Apart from a newly set preset, the handlers change no list: a timed entry shows up once
 * RefreshList runs with a list that holds it.
 */
#include "ptz/PTZSubPages.h"

#include <QHeaderView>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QTableWidget>
#include <QSpinBox>
#include <QTimeEdit>

#include <algorithm>

#include "app/Log.h"
#include "app/StrFunc.h"
#include "components/blocks/FixedText.h"
#include "components/ptzloader/PtzProtocolLibrary.h"
#include "platform/StringTable.h"
#include "ptz/PTZDlg.h"
#include "ptz/PresetEntries.h"
#include "ptz/PtzCommands.h"
#include "ptz/PtzHost.h"

namespace {

// Room for six preset rows under the caption.
constexpr int kListHeight = 150;

// Reverses the AnsiToWide step of FillRows, because the ptz text builders take byte strings and
// the table holds QString.
std::string Gbk(const QString& s)
{
    std::string out;
    WideToAnsi(s, out);
    return out;
}

// The smallest number 1..max that no element carries; 0 when all are used.
template <class List, class NumberOf>
int SmallestFree(const List& list, int max, NumberOf numberOf)
{
    for (int n = 1; n <= max; ++n) {
        bool used = false;
        for (const auto& e : list)
            if (numberOf(e) == n) {
                used = true;
                break;
            }
        // The first gap wins: with 1, 2 and 4 taken the result is 3. An empty list gives 1.
        if (!used)
            return n;
    }
    return 0;
}

// The number getter that the homing, patrol and scan pages pass to SmallestFree.
int NumOf(const PTZ_TIME_INFO& t)
{
    return t.nNum;
}

// Keeps the order of the list, so row i shows element i. The Remove handlers of patrol and scan
// use the row as an index into their vector and depend on this.
std::vector<std::string> Texts(const std::vector<PTZ_TIME_INFO>& list)
{
    std::vector<std::string> rows;
    for (const PTZ_TIME_INFO& t : list)
        rows.push_back(fixedtext::Text(t.szText));
    return rows;
}

}  // namespace

// Equal starts or equal ends count as overlap by themselves; the other four terms test whether an
// end point of one window lies strictly inside the other. 60-120 against 120-180 gives false
// because 120 is inside neither, while 60-120 against 90-100 gives true through a < c < b. Both
// windows must have their start before their end.
bool IsTimeOverlap(int a, int b, int c, int d)
{
    return a == c || b == d || (c < a && a < d) || (c < b && b < d) || (a < c && c < b) || (a < d && d < b);
}

CPTZSubPage::CPTZSubPage(CPTZDlg* panel, unsigned captionId, QWidget* parent)
    : QWidget(parent), m_panel(panel)
{
    m_list = new QTableWidget(0, 1, this);
    m_list->setGeometry(4, 4, 205, kListHeight);
    m_list->setHorizontalHeaderLabels({LoadStr(captionId)});
    m_list->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
    m_list->horizontalHeader()->setDefaultAlignment(Qt::AlignCenter);
    m_list->verticalHeader()->hide();
    m_list->setShowGrid(true);
    m_list->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_list->setSelectionMode(QAbstractItemView::SingleSelection);
    m_list->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_list->setWordWrap(false);
    // Mouse presses are delivered to the table's viewport, not to the table, so the filter has to
    // be installed there.
    m_list->viewport()->installEventFilter(this);
}

bool CPTZSubPage::eventFilter(QObject* watched, QEvent* event)
{
    // A click stores its row (-1 outside the rows).
    if (watched == m_list->viewport() && event->type() == QEvent::MouseButtonPress) {
        const QPoint at = static_cast<QMouseEvent*>(event)->position().toPoint();
        m_nSavedRow = m_list->indexAt(at).row();
    }
    // The press is passed on and not consumed, so the table still handles the click itself.
    return QWidget::eventFilter(watched, event);
}

// The button is a child of the page, which deletes it. Nothing is connected here; each constructor
// connects the returned pointer.
QPushButton* CPTZSubPage::AddButton(int id, unsigned captionId, int x, int y, int w)
{
    auto* b = new QPushButton(LoadStr(captionId), this);
    b->setProperty("ctrlId", id);
    b->setGeometry(x, y, w, 24);
    return b;
}

// Creates m_start and m_end, which stay null on a page that never calls this. PickedWindow
// dereferences both, so it may be used only after this call.
void CPTZSubPage::AddPickers(int startId, int endId, int y)
{
    auto* l1 = new QLabel(LoadStr(1477), this);
    l1->setGeometry(4, y, 60, 22);
    m_start = new QTimeEdit(this);
    m_start->setProperty("ctrlId", startId);
    m_start->setDisplayFormat("HH:mm");
    m_start->setGeometry(64, y, 70, 22);
    auto* l2 = new QLabel(LoadStr(1478), this);
    l2->setGeometry(4, y + 24, 60, 22);
    m_end = new QTimeEdit(this);
    m_end->setProperty("ctrlId", endId);
    m_end->setDisplayFormat("HH:mm");
    m_end->setGeometry(64, y + 24, 70, 22);
}

// Minutes since midnight, so 08:30 becomes 510. A window cannot run past midnight: 22:00 to 06:00
// gives 1320 and 360 and is refused, as are equal times. Both outputs are written even when the
// result is false.
bool CPTZSubPage::PickedWindow(int& start, int& end, const QString& caption) const
{
    start = m_start->time().hour() * 60 + m_start->time().minute();
    end = m_end->time().hour() * 60 + m_end->time().minute();
    if (start < end)
        return true;
    m_panel->Host()->MessageBox(LoadStr(1492), caption);
    return false;
}

// Rebuilds the table from nothing; the old items are deleted with their rows and each new item
// belongs to the table after setItem.
void CPTZSubPage::FillRows(const std::vector<std::string>& rows)
{
    m_list->setRowCount(0);
    for (const std::string& r : rows) {
        const int at = m_list->rowCount();
        m_list->insertRow(at);
        QString text;
        AnsiToWide(r, text);
        auto* item = new QTableWidgetItem(text);
        item->setTextAlignment(Qt::AlignCenter);
        m_list->setItem(at, 0, item);
    }
    const int count = m_list->rowCount();
    // A shorter list pulls the saved row back to the last one: row 5 with three rows left becomes
    // 2. An empty list makes it -1, and later fills then select nothing until a click stores a row
    // again.
    if (m_nSavedRow >= count)
        m_nSavedRow = count - 1;
    if (m_nSavedRow >= 0) {
        m_list->scrollToItem(m_list->item(m_nSavedRow, 0));
        m_list->selectRow(m_nSavedRow);
        m_list->setCurrentCell(m_nSavedRow, 0);
    } else {
        m_list->clearSelection();
    }
}

// The handlers ask for the row here and not from the table's own selection. The row count is
// tested as well as the limit, so a result other than -1 always names an existing row.
int CPTZSubPage::SelectionMark(int limit) const
{
    const int row = m_nSavedRow;
    if (row < 0 || row >= limit || row >= m_list->rowCount())
        return -1;
    return row;
}

// item() returns null for a row that does not exist, which gives an empty string here.
QString CPTZSubPage::RowText(int row) const
{
    QTableWidgetItem* item = m_list->item(row, 0);
    return item ? item->text() : QString();
}

// The format must contain exactly one %s, since the text is the only argument passed on.
void CPTZSubPage::Log(const char* format, const std::string& text) const
{
    WriteLog(6, format, text.c_str());
}

// ---- presets ----

CPTZPresetDlg::CPTZPresetDlg(CPTZDlg* panel, QWidget* parent) : CPTZSubPage(panel, 1487, parent)
{
    connect(AddButton(1049, 356, 4, kListHeight + 10), &QPushButton::clicked, this, [this] { OnBnClickedAdd(); });
    connect(AddButton(1438, 359, 74, kListHeight + 10), &QPushButton::clicked, this, [this] { OnBnClickedGo(); });
    connect(AddButton(1053, 358, 144, kListHeight + 10), &QPushButton::clicked, this,
            [this] { OnBnClickedRemove(); });
    // The number Add stores the camera's position under: the smallest free
    // one unless the operator picks another (an existing one is set again).
    auto* label = new QLabel(LoadStr(352), this);
    label->setGeometry(4, kListHeight + 40, 96, 22);
    m_spinNumber = new QSpinBox(this);
    m_spinNumber->setRange(1, 255);
    m_spinNumber->setGeometry(104, kListHeight + 40, 60, 22);
    // Has to follow the creation of the spin box, and it reads the panel's preset list, so that
    // list must already exist when the page is built.
    FreeNumberToSpin();
}

// When all of 1 to 255 are taken SmallestFree returns 0, which is outside the spin box's range,
// and the number shown is left as it is.
void CPTZPresetDlg::FreeNumberToSpin()
{
    const int n = SmallestFree(m_panel->m_vecPreset, 255, [](int v) { return v; });
    if (n > 0)
        m_spinNumber->setValue(n);
}

// FreeNumberToSpin looks at the panel's m_vecPreset and not at the argument, so the panel's list
// has to be up to date before this call.
void CPTZPresetDlg::RefreshList(const std::vector<int>& presets)
{
    std::vector<std::string> rows;
    for (int n : presets)
        rows.push_back(std::to_string(n));
    FillRows(rows);
    FreeNumberToSpin();
}

void CPTZPresetDlg::OnBnClickedAdd()
{
    // A reference to the panel's own list, so the push_back below changes what the other pages
    // see, such as the patrol page's test for two presets.
    std::vector<int>& presets = m_panel->m_vecPreset;
    const int n = m_spinNumber->value();
    const bool known = std::find(presets.begin(), presets.end(), n) != presets.end();
    // A full list refuses only a new number; one that is already in it can still be set again.
    if (!known && presets.size() >= 255) {
        m_panel->Host()->MessageBox(LoadStr(1491), QString());
        return;
    }
    const std::string text = ptz::SetText("setpreset", std::to_string(n), ptz::kPageSetLayout);
    const bool sent = m_panel->Send(text, ptz::kPageCmdSize);
    Log("Action: set preset number, PtzCmd=%s", text);
    // The new preset shows at once; the next answer of the camera confirms it.
    if (sent && !known) {
        // Added only after Send reported success, and before RefreshList, so that the spin box
        // moves on to the next free number. A known number is not added twice.
        presets.push_back(n);
        RefreshList(presets);
    }
}

// The preset number is taken from the text of the row, and limit 64 admits rows 0 to 63. Without a
// valid row nothing is sent.
void CPTZPresetDlg::OnBnClickedGo()
{
    const int row = SelectionMark(64);
    if (row < 0)
        return;
    const std::string text = ptz::PresetText("callpreset", Gbk(RowText(row)), ptz::kPageCallLayout);
    Log("Action: call preset number, PtzCmd=%s", text);
    m_panel->Send(text, ptz::kPageCmdSize);
}

// Sends the command but leaves the row and the panel's list in place; the row goes when a refresh
// brings a list without it.
void CPTZPresetDlg::OnBnClickedRemove()
{
    const int row = SelectionMark(64);
    if (row < 0)
        return;
    const std::string text = ptz::PresetText("clearpreset", Gbk(RowText(row)), ptz::kPageCallLayout);
    Log("Action: delete preset, PtzCmd=%s", text);
    m_panel->Send(text, ptz::kPageCmdSize);
}

// ---- timed homing ----

CPTZHomingDlg::CPTZHomingDlg(CPTZDlg* panel, QWidget* parent) : CPTZSubPage(panel, 1488, parent)
{
    AddPickers(1441, 1446, kListHeight + 8);
    connect(AddButton(1443, 356, 144, kListHeight + 8), &QPushButton::clicked, this, [this] { OnBnClickedAdd(); });
    connect(AddButton(1444, 358, 144, kListHeight + 34), &QPushButton::clicked, this,
            [this] { OnBnClickedRemove(); });
}

void CPTZHomingDlg::RefreshList(const std::vector<PTZ_TIME_INFO>& homing)
{
    FillRows(Texts(homing));
}

// A timed homing entry is an ordinary "setpreset" with a start and an end time added. The checks
// run before any text is built, so a full list or a refused window sends nothing.
void CPTZHomingDlg::OnBnClickedAdd()
{
    const std::vector<PTZ_TIME_INFO>& homing = m_panel->m_vecHoming;
    if (homing.size() >= 8) {
        m_panel->Host()->MessageBox(LoadStr(1491), QString());
        return;
    }
    int start = 0, end = 0;
    if (!PickedWindow(start, end, QString()))
        return;
    // Cannot be 0: the size test above leaves at most seven entries, and these cannot use up the
    // numbers 1 to 8.
    const int n = SmallestFree(homing, 8, NumOf);
    const std::string text =
        ptz::SetText("setpreset", std::to_string(n), ptz::kPageSetLayout, ptz::HourMinute(start / 60, start % 60),
                     ptz::HourMinute(end / 60, end % 60));
    m_panel->Send(text, ptz::kPageCmdSize);
    Log("Action: set preset number, PtzCmd=%s", text);
}

// Passes on the full text of the row, where the patrol and scan pages take nNum from the panel's
// vector.
void CPTZHomingDlg::OnBnClickedRemove()
{
    const int row = SelectionMark(8);
    if (row < 0)
        return;
    const std::string text = ptz::PresetText("clearpreset", Gbk(RowText(row)), ptz::kPageCallLayout);
    Log("Action: delete preset, PtzCmd=%s", text);
    m_panel->Send(text, ptz::kPageCmdSize);
}

// ---- timed patrol ----

CPTZPatrolDlg::CPTZPatrolDlg(CPTZDlg* panel, QWidget* parent) : CPTZSubPage(panel, 1489, parent)
{
    AddPickers(1448, 1450, kListHeight + 8);
    connect(AddButton(1451, 356, 144, kListHeight + 8), &QPushButton::clicked, this, [this] { OnBnClickedAdd(); });
    connect(AddButton(1452, 358, 144, kListHeight + 34), &QPushButton::clicked, this,
            [this] { OnBnClickedRemove(); });
    connect(AddButton(1460, 359, 4, kListHeight + 60), &QPushButton::clicked, this, [this] { OnBnClickedGo(); });
    connect(AddButton(1461, 940, 74, kListHeight + 60), &QPushButton::clicked, this, [this] { OnBnClickedStop(); });
}

void CPTZPatrolDlg::RefreshList(const std::vector<PTZ_TIME_INFO>& patrol)
{
    FillRows(Texts(patrol));
}

// Checks in order: room in the list, at least two presets, a valid window, no clash with a scan.
// The first failure shows its message and ends the call before anything is sent.
void CPTZPatrolDlg::OnBnClickedAdd()
{
    IPtzHost* host = m_panel->Host();
    if (m_panel->m_vecPatrol.size() >= 8) {
        host->MessageBox(LoadStr(1491), QString());
        return;
    }
    if (m_panel->m_vecPreset.size() < 2) {
        host->MessageBox(LoadStr(1493), "QJ");
        return;
    }
    int start = 0, end = 0;
    if (!PickedWindow(start, end, "QJ"))
        return;
    // Patrol and scan windows must not overlap, and the scan page makes the same test against the
    // patrols. A window that starts just when a scan ends is accepted. The message shows the text
    // of the scan that is in the way.
    for (const PTZ_TIME_INFO& s : m_panel->m_vecScan) {
        if (IsTimeOverlap(start, end, s.nStartHour * 60 + s.nStartMin, s.nEndHour * 60 + s.nEndMin)) {
            host->MessageBox(LoadStr(1494) + ": " + QString::fromLatin1(s.szText), "QJ");
            return;
        }
    }
    const int n = SmallestFree(m_panel->m_vecPatrol, 8, NumOf);
    // The minutes are split again for the text: 510 becomes hour 8 and minute 30.
    const std::string text =
        ptz::SetText("SetOrbit", std::to_string(n), ptz::kPageSetLayout, ptz::HourMinute(start / 60, start % 60),
                     ptz::HourMinute(end / 60, end % 60));
    m_panel->Send(text, ptz::kPageCmdSize);
    Log("Action: set preset number, PtzCmd=%s", text);
}

void CPTZPatrolDlg::OnBnClickedRemove()
{
    const int row = SelectionMark(8);
    // The row is also tested against the vector, since it is used as an index into it and the
    // table may still show an earlier list.
    if (row < 0 || row >= static_cast<int>(m_panel->m_vecPatrol.size()))
        return;
    const std::string text =
        ptz::PresetText("DelOrbit", std::to_string(m_panel->m_vecPatrol[row].nNum), ptz::kPageCallLayout);
    Log("Action: delete preset, PtzCmd=%s", text);
    m_panel->Send(text, ptz::kPageCmdSize);
}

// Needs no selected row, but the same two presets as Add; the text carries no patrol number.
void CPTZPatrolDlg::OnBnClickedGo()
{
    if (m_panel->m_vecPreset.size() < 2) {
        m_panel->Host()->MessageBox(LoadStr(1493), "QJ");
        return;
    }
    const std::string text = ptz::CompactText("Orbit");
    Log("Action: PtzCmd=%s", text);
    m_panel->Send(text, ptz::kPageCmdSize);
}

void CPTZPatrolDlg::OnBnClickedStop()
{
    const std::string text = ptz::CompactText("OrbitStop");
    Log("Action: PtzCmd=%s", text);
    m_panel->Send(text, ptz::kPageCmdSize);
}

// ---- timed scan ----

CPTZScanDlg::CPTZScanDlg(CPTZDlg* panel, QWidget* parent) : CPTZSubPage(panel, 1490, parent)
{
    AddPickers(1453, 1454, kListHeight + 8);
    connect(AddButton(1455, 356, 144, kListHeight + 8), &QPushButton::clicked, this, [this] { OnBnClickedAdd(); });
    connect(AddButton(1456, 358, 144, kListHeight + 34), &QPushButton::clicked, this,
            [this] { OnBnClickedRemove(); });
    connect(AddButton(1462, 391, 4, kListHeight + 60, 68), &QPushButton::clicked, this,
            [this] { OnBnClickedScanBegin(); });
    connect(AddButton(1463, 392, 74, kListHeight + 60, 68), &QPushButton::clicked, this,
            [this] { OnBnClickedScanEnd(); });
    connect(AddButton(1458, 359, 144, kListHeight + 60, 30), &QPushButton::clicked, this,
            [this] { OnBnClickedButtonScanRun(); });
    connect(AddButton(1459, 940, 176, kListHeight + 60, 32), &QPushButton::clicked, this,
            [this] { OnBnClickedButtonScanStop(); });
}

void CPTZScanDlg::RefreshList(const std::vector<PTZ_TIME_INFO>& scan)
{
    FillRows(Texts(scan));
}

// Neither ScanBegin nor ScanEnd checks or keeps any state here, so nothing on this page enforces
// that they are pressed in order.
void CPTZScanDlg::OnBnClickedScanBegin()
{
    const std::string text = ptz::CompactText("ScanBegin");
    Log("Action: PtzCmd=%s", text);
    m_panel->Send(text, ptz::kPageCmdSize);
}

void CPTZScanDlg::OnBnClickedScanEnd()
{
    const std::string text = ptz::CompactText("ScanEnd");
    Log("Action: PtzCmd=%s", text);
    m_panel->Send(text, ptz::kPageCmdSize);
}

// Mirrors the patrol page's Add, with the test running against the patrol windows, but without the
// need for two presets.
void CPTZScanDlg::OnBnClickedAdd()
{
    IPtzHost* host = m_panel->Host();
    if (m_panel->m_vecScan.size() >= 8) {
        host->MessageBox(LoadStr(1491), QString());
        return;
    }
    int start = 0, end = 0;
    if (!PickedWindow(start, end, QString()))
        return;
    for (const PTZ_TIME_INFO& p : m_panel->m_vecPatrol) {
        if (IsTimeOverlap(start, end, p.nStartHour * 60 + p.nStartMin, p.nEndHour * 60 + p.nEndMin)) {
            host->MessageBox(LoadStr(1495) + ": " + QString::fromLatin1(p.szText), "QJ");
            return;
        }
    }
    const int n = SmallestFree(m_panel->m_vecScan, 8, NumOf);
    const std::string text =
        ptz::SetText("SetScan", std::to_string(n), ptz::kPageSetLayout, ptz::HourMinute(start / 60, start % 60),
                     ptz::HourMinute(end / 60, end % 60));
    m_panel->Send(text, ptz::kPageCmdSize);
    Log("Action: set preset number, PtzCmd=%s", text);
}

// Follows the patrol page's Remove, including the test against the vector, but DelScan is built
// with a layout constant of its own.
void CPTZScanDlg::OnBnClickedRemove()
{
    const int row = SelectionMark(8);
    if (row < 0 || row >= static_cast<int>(m_panel->m_vecScan.size()))
        return;
    const std::string text =
        ptz::PresetText("DelScan", std::to_string(m_panel->m_vecScan[row].nNum), ptz::kPageDelScanLayout);
    Log("Action: delete preset, PtzCmd=%s", text);
    m_panel->Send(text, ptz::kPageCmdSize);
}

// Unlike ScanBegin and ScanEnd, run and stop go through TextOrLibrary, which receives the host's
// protocol library, the address of the target camera and the plain "ScanOn" text.
void CPTZScanDlg::OnBnClickedButtonScanRun()
{
    const std::string text =
        ptz::TextOrLibrary(&m_panel->Host()->ProtocolLibrary(), m_panel->TargetPtzAddr(), "AutoScan", 0, 0,
                           ptz::CompactText("ScanOn"), "CPTZScanDlg::OnBnClickedButtonScanRun():");
    Log("Action:PtzCmd=%s", text);
    m_panel->Send(text, ptz::kPageCmdSize);
}

// The counterpart of the run button, with the library command "stop" and the plain text "ScanOff".
void CPTZScanDlg::OnBnClickedButtonScanStop()
{
    const std::string text =
        ptz::TextOrLibrary(&m_panel->Host()->ProtocolLibrary(), m_panel->TargetPtzAddr(), "stop", 0, 0,
                           ptz::CompactText("ScanOff"), "CPTZScanDlg::OnBnClickedButtonScanStop():");
    Log("Action: PtzCmd=%s", text);
    m_panel->Send(text, ptz::kPageCmdSize);
}
