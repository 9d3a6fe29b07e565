/*
 * Runs a table with optional check boxes, colours for each cell, sorting by header click and
 * editing in place through one shared line edit. A row lives in two places kept in step by index:
 * Qt's cells hold text, icon and check, while records_ holds the colours and the caller's value,
 * so code that inserts, deletes or reorders rows must change both. Such changes first close an
 * open edit, because editRow_ and editColumn_ are plain indexes that would then point elsewhere.
 * Mouse presses pass through HandleClick, which settles the check, then the selection, then
 * whether an edit starts.
 */
#include "ui/ReportCtrl.h"

#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QStyle>
#include <QStyleOptionViewItem>

namespace {
// The row's check, kept apart from the shown check box so that it survives
// switching the boxes off and on.
constexpr int kCheckRole = Qt::UserRole + 1;

// 1 centres and 2 aligns right; every other value, 0 included, aligns left. The edit field uses
// the same rule as the heading.
Qt::Alignment HeadingAlignment(int format)
{
    if (format == 1)
        return Qt::AlignHCenter | Qt::AlignVCenter;
    if (format == 2)
        return Qt::AlignRight | Qt::AlignVCenter;
    return Qt::AlignLeft | Qt::AlignVCenter;
}
}  // namespace

CReportCtrl::CReportCtrl(QWidget* parent) : QTableWidget(parent)
{
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setShowGrid(false);
    setWordWrap(false);
    setSortingEnabled(false);
    setIconSize(QSize(16, 16));
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    verticalHeader()->hide();
    verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 6);
    horizontalHeader()->setSectionsClickable(true);
    horizontalHeader()->setHighlightSections(false);
    horizontalHeader()->setStretchLastSection(false);
    connect(horizontalHeader(), &QHeaderView::sectionClicked, this, &CReportCtrl::OnHeaderClicked);

    // As a child of the viewport the editor can take visualRect's coordinates unchanged. The
    // filter lets eventFilter see its keys before the line edit does.
    edit_ = new QLineEdit(viewport());
    edit_->hide();
    edit_->installEventFilter(this);
}

CReportCtrl::~CReportCtrl()
{
    // The line edit is a child that is deleted later, by the base class, so its last events must
    // no longer be sent here.
    edit_->removeEventFilter(this);
}

COLORREF CReportCtrl::SystemText() const { return ui::ToColorRef(palette().color(QPalette::Text)); }
COLORREF CReportCtrl::SystemBack() const { return ui::ToColorRef(palette().color(QPalette::Base)); }

// Gives the cell's item, creating one where the table has none, as in a freshly inserted row. New
// items carry neither the editable nor the user-checkable flag, so Qt's own editor and check
// toggling stay out of the way.
QTableWidgetItem* CReportCtrl::Cell(int row, int column)
{
    QTableWidgetItem* it = item(row, column);
    if (!it) {
        it = new QTableWidgetItem();
        it->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
        setItem(row, column, it);
    }
    return it;
}

BOOL CReportCtrl::SetHeadings(const QString& headings)
{
    // An open edit is dropped, not committed, since its row is about to go.
    EndEdit(FALSE);
    setRowCount(0);
    records_.clear();
    setColumnCount(0);
    formats_.clear();
    const auto parsed = ui::ParseReportHeadings(headings);
    for (const auto& h : parsed) {
        const int col = columnCount();
        insertColumn(col);
        auto* head = new QTableWidgetItem(h.text);
        head->setTextAlignment(HeadingAlignment(h.format));
        setHorizontalHeaderItem(col, head);
        setColumnWidth(col, h.width);
        formats_.push_back(h.format);
        for (RowRecord& r : records_) {
            r.text.push_back(SystemText());
            r.back.push_back(SystemBack());
        }
    }
    return parsed.empty() ? FALSE : TRUE;
}

// Returns the index used, or -1 for a negative row. A row past the end is appended: with 3 rows,
// 10 gives 3. With no columns the row is still added, but its text is not kept.
int CReportCtrl::InsertItem(int row, const QString& text)
{
    // Commits while editRow_ still names the right row; the insertion may shift it.
    EndEdit(TRUE);
    ForgetSort();
    if (row < 0)
        return -1;
    row = std::min(row, rowCount());
    insertRow(row);
    RowRecord rec;
    rec.text.assign(columnCount(), SystemText());
    rec.back.assign(columnCount(), SystemBack());
    // The record must be in place before the loop, because ApplyColors reads the colours from it.
    records_.insert(records_.begin() + row, rec);
    for (int c = 0; c < columnCount(); ++c) {
        QTableWidgetItem* it = Cell(row, c);
        if (c == 0) {
            it->setText(text);
            it->setData(kCheckRole, false);
            if (checkboxes_)
                it->setCheckState(Qt::Unchecked);
        }
        ApplyColors(row, c);
    }
    return row;
}

// An image index outside the list still inserts the row, just without an icon.
int CReportCtrl::InsertItemWithImage(int row, const QString& text, int image)
{
    const int at = InsertItem(row, text);
    if (at >= 0 && columnCount() > 0 && image >= 0 && image < images_.size())
        Cell(at, 0)->setIcon(images_[image]);
    return at;
}

BOOL CReportCtrl::DeleteItem(int row, BOOL selectNext)
{
    if (row < 0 || row >= rowCount())
        return FALSE;
    // An edit in the doomed row is discarded; one in another row is committed before the rows
    // below move up.
    EndEdit(row == editRow_ ? FALSE : TRUE);
    // The selection is made before the removal and moves up with its row: deleting row 2 selects
    // row 3, which then becomes row 2. Deleting the last row selects nothing new.
    if (selectNext && row + 1 < rowCount())
        SelectItem(row + 1, true);
    records_.erase(records_.begin() + row);
    removeRow(row);
    return TRUE;
}

BOOL CReportCtrl::SetItemText(int row, int column, const QString& text)
{
    EndEdit(TRUE);
    ForgetSort();
    if (row < 0 || row >= rowCount() || column < 0 || column >= columnCount())
        return FALSE;
    Cell(row, column)->setText(text);
    return TRUE;
}

QString CReportCtrl::GetItemText(int row, int column) const
{
    const QTableWidgetItem* it = item(row, column);
    return it ? it->text() : QString();
}

void CReportCtrl::SetGridLines(BOOL on) { setShowGrid(on != FALSE); }

// Modes 1 to 3 show the boxes and any other value hides them. The checks themselves stay in
// kCheckRole, so they reappear when the boxes return.
void CReportCtrl::SetCheckboxes(int mode)
{
    checkMode_ = mode;
    EndEdit(TRUE);
    checkboxes_ = mode >= 1 && mode <= 3;
    if (columnCount() == 0)
        return;
    for (int r = 0; r < rowCount(); ++r) {
        QTableWidgetItem* it = Cell(r, 0);
        // An invalid value in the check role removes the box, whereas Qt::Unchecked would draw an
        // empty one.
        if (checkboxes_)
            it->setCheckState(it->data(kCheckRole).toBool() ? Qt::Checked : Qt::Unchecked);
        else
            it->setData(Qt::CheckStateRole, QVariant());
    }
}

void CReportCtrl::SetEditable(BOOL on)
{
    if (!on)
        EndEdit(TRUE);
    editable_ = on;
}

BOOL CReportCtrl::GetCheck(int row) const
{
    const QTableWidgetItem* it = item(row, 0);
    return it && it->data(kCheckRole).toBool() ? TRUE : FALSE;
}

// kCheckRole is what GetCheck reads; the visible state merely follows it while boxes are shown. A
// row can therefore be checked with the boxes off.
BOOL CReportCtrl::SetCheck(int row, BOOL checked)
{
    if (row < 0 || row >= rowCount() || columnCount() == 0)
        return FALSE;
    QTableWidgetItem* it = Cell(row, 0);
    it->setData(kCheckRole, checked != FALSE);
    if (checkboxes_)
        it->setCheckState(checked ? Qt::Checked : Qt::Unchecked);
    return TRUE;
}

bool CReportCtrl::IsItemSelected(int row) const
{
    return row >= 0 && row < rowCount() && selectionModel()->isRowSelected(row, QModelIndex());
}

// Adds the row to the selection or takes it out, leaving other rows as they are. A caller wanting
// a single selected row calls clearSelection first.
void CReportCtrl::SelectItem(int row, bool select, bool focus)
{
    if (row < 0 || row >= rowCount())
        return;
    const QModelIndex idx = model()->index(row, 0);
    selectionModel()->select(idx, (select ? QItemSelectionModel::Select : QItemSelectionModel::Deselect) |
                                      QItemSelectionModel::Rows);
    // NoUpdate moves the current cell without touching the selection just made.
    if (focus)
        selectionModel()->setCurrentIndex(idx, QItemSelectionModel::NoUpdate);
}

int CReportCtrl::GetSelectedCount() const
{
    int n = 0;
    for (int r = 0; r < rowCount(); ++r)
        n += IsItemSelected(r) ? 1 : 0;
    return n;
}

// Looks below start, so -1 begins at row 0 and passing back each result walks all matches until
// -1. With both flags a row must be selected and current; with neither, the next row is taken.
int CReportCtrl::GetNextItem(int start, int flags) const
{
    for (int r = std::max(start + 1, 0); r < rowCount(); ++r) {
        if ((flags & LVNI_SELECTED) && !IsItemSelected(r))
            continue;
        if ((flags & LVNI_FOCUSED) && currentRow() != r)
            continue;
        return r;
    }
    return -1;
}

int CReportCtrl::CountItems(DWORD filter) const
{
    int n = 0;
    for (int r = 0; r < rowCount(); ++r)
        n += ui::ReportRowMatches(filter, IsItemSelected(r), GetCheck(r) != FALSE, currentRow() == r) ? 1 : 0;
    return n;
}

BOOL CReportCtrl::SetItemData(int row, std::intptr_t value)
{
    if (row < 0 || row >= static_cast<int>(records_.size()))
        return 0;
    records_[row].data = value;
    return TRUE;
}

// 0 also answers a row out of range, so callers cannot tell that from a stored 0.
std::intptr_t CReportCtrl::GetItemData(int row) const
{
    if (row < 0 || row >= static_cast<int>(records_.size()))
        return 0;
    return records_[row].data;
}

void CReportCtrl::SetImageList(const QVector<QIcon>& images) { images_ = images; }

// The view paints from the cell's item, not from records_, so a colour changed in the record shows
// only after this copy.
void CReportCtrl::ApplyColors(int row, int column)
{
    if (row < 0 || row >= static_cast<int>(records_.size()))
        return;
    const RowRecord& rec = records_[row];
    if (column < 0 || column >= static_cast<int>(rec.text.size()))
        return;
    QTableWidgetItem* it = Cell(row, column);
    it->setForeground(ui::ToQColor(rec.text[column]));
    it->setBackground(ui::ToQColor(rec.back[column]));
}

// An index out of range stands for all rows or all columns: (2, -1) colours the whole of row 2,
// (-1, 3) the whole of column 3, and (-1, -1) the table. The default colour is resolved to the
// palette's colour now and stored, so it does not follow a later palette change.
void CReportCtrl::SetColor(int row, int column, COLORREF color, bool text, BOOL redraw)
{
    if (color == kDefaultColor)
        color = text ? SystemText() : SystemBack();
    const bool rowValid = row >= 0 && row < rowCount();
    const bool colValid = column >= 0 && column < columnCount();
    const int r0 = rowValid ? row : 0, r1 = rowValid ? row + 1 : rowCount();
    const int c0 = colValid ? column : 0, c1 = colValid ? column + 1 : columnCount();
    for (int r = r0; r < r1 && r < static_cast<int>(records_.size()); ++r)
        for (int c = c0; c < c1; ++c) {
            auto& vec = text ? records_[r].text : records_[r].back;
            if (c < static_cast<int>(vec.size())) {
                vec[c] = color;
                ApplyColors(r, c);
            }
        }
    if (redraw)
        viewport()->repaint();
}

void CReportCtrl::SetItemTextColor(int row, int column, COLORREF color, BOOL redraw)
{
    SetColor(row, column, color, true, redraw);
}

void CReportCtrl::SetItemBkColor(int row, int column, COLORREF color, BOOL redraw)
{
    SetColor(row, column, color, false, redraw);
}

COLORREF CReportCtrl::GetItemTextColor(int row, int column) const
{
    if (row < 0 || row >= static_cast<int>(records_.size()) || column < 0 ||
        column >= static_cast<int>(records_[row].text.size()))
        return SystemText();
    return records_[row].text[column];
}

COLORREF CReportCtrl::GetItemBkColor(int row, int column) const
{
    if (row < 0 || row >= static_cast<int>(records_.size()) || column < 0 ||
        column >= static_cast<int>(records_[row].back.size()))
        return SystemBack();
    return records_[row].back[column];
}

// With no column remembered, the next header click sorts ascending, whichever column it hits.
void CReportCtrl::ForgetSort()
{
    sortColumn_ = -1;
    sortAscending_ = TRUE;
}

void CReportCtrl::OnHeaderClicked(int column)
{
    if (!m_bSortable)
        return;
    // Only a click on the column last sorted ascending gives descending; a third click on it gives
    // ascending again.
    const bool ascending = !(column == sortColumn_ && sortAscending_);
    SortItems(column, ascending ? TRUE : FALSE);
}

// Sorts a list of row numbers by keys made once for each row, then moves whole rows to match, so
// that colours, caller values, selection and current row travel with their texts.
void CReportCtrl::SortItems(int column, BOOL ascending)
{
    EndEdit(TRUE);
    if (column < 0 || column >= columnCount())
        return;
    // This also holds for direct calls: without a clickable, visible header nothing is sorted.
    if (horizontalHeader()->isHidden() || !horizontalHeader()->sectionsClickable())
        return;
    // Remembered even when there are fewer than two rows to move.
    sortColumn_ = column;
    sortAscending_ = ascending;
    const int n = rowCount();
    if (n < 2)
        return;
    std::vector<ui::ReportSortKey> keys(n);
    for (int r = 0; r < n; ++r)
        keys[r] = ui::MakeReportSortKey(GetItemText(r, column));
    std::vector<int> order(n);
    for (int r = 0; r < n; ++r)
        order[r] = r;
    // Afterwards order[p] is the old row that belongs at p: texts c, a, b sorted ascending give 1,
    // 2, 0.
    ui::ReportQuickSort(order, 0, n - 1, ascending != FALSE,
                        [&](int a, int b) { return ui::CompareReportKeys(keys[a], keys[b]); });

    // Rewrite the rows in the new order; the cells carry texts, images and
    // checks, the records carry colours and caller values.
    const int cols = columnCount();
    std::vector<std::vector<QTableWidgetItem*>> cells(n, std::vector<QTableWidgetItem*>(cols, nullptr));
    std::vector<bool> selected(n);
    const int current = currentRow();
    // takeItem releases a cell without deleting it, so every row can be emptied before the first
    // is refilled. Until setItem gives them back, the table does not own these items.
    for (int r = 0; r < n; ++r) {
        selected[r] = IsItemSelected(r);
        for (int c = 0; c < cols; ++c)
            cells[r][c] = takeItem(r, c);
    }
    std::vector<RowRecord> old = std::move(records_);
    records_.assign(n, RowRecord());
    // Selection belongs to positions, not to items, so it is cleared here and set again at each
    // row's new place.
    clearSelection();
    for (int p = 0; p < n; ++p) {
        const int src = order[p];
        for (int c = 0; c < cols; ++c)
            setItem(p, c, cells[src][c]);
        records_[p] = std::move(old[src]);
        if (selected[src])
            SelectItem(p, true);
        if (src == current)
            selectionModel()->setCurrentIndex(model()->index(p, 0), QItemSelectionModel::NoUpdate);
    }
}

// Asks the style where the box lies, describing the cell's text and icon as well because they take
// part in its layout. With no box shown the rectangle is empty and contains no point, so
// HitsCheckBox answers false.
QRect CReportCtrl::CheckBoxRect(int row) const
{
    if (!checkboxes_ || row < 0 || row >= rowCount() || columnCount() == 0)
        return QRect();
    QStyleOptionViewItem opt;
    initViewItemOption(&opt);
    const QModelIndex idx = model()->index(row, 0);
    opt.rect = visualRect(idx);
    opt.features |= QStyleOptionViewItem::HasCheckIndicator | QStyleOptionViewItem::HasDisplay;
    opt.text = GetItemText(row, 0);
    const QTableWidgetItem* it = item(row, 0);
    if (it && !it->icon().isNull()) {
        opt.features |= QStyleOptionViewItem::HasDecoration;
        opt.icon = it->icon();
        opt.decorationSize = iconSize();
    }
    return style()->subElementRect(QStyle::SE_ItemViewItemCheckIndicator, &opt, this);
}

bool CReportCtrl::HitsCheckBox(int row, const QPoint& pos) const
{
    return CheckBoxRect(row).contains(pos);
}

void CReportCtrl::mousePressEvent(QMouseEvent* e) { HandleClick(e, false); }

void CReportCtrl::mouseDoubleClickEvent(QMouseEvent* e) { HandleClick(e, true); }

void CReportCtrl::HandleClick(QMouseEvent* e, bool doubleClick)
{
    const QPoint pos = e->position().toPoint();
    const QModelIndex idx = indexAt(pos);
    const int row = idx.isValid() ? idx.row() : -1;
    const int col = idx.isValid() ? idx.column() : -1;
    const bool left = e->button() == Qt::LeftButton;
    // Taken before the click is handled, so that it can be compared with the check afterwards.
    const bool before = row >= 0 && GetCheck(row);
    const bool wasEditing = IsEditing();
    EndEdit(TRUE);
    // Must be read before the base class selects the clicked row; otherwise the first click on a
    // row would already open its editor.
    const bool wasSelectedFocused = left && row >= 0 && IsItemSelected(row) && currentRow() == row;

    // The list's own handling: a click on a check box flips it and leaves the
    // selection alone; any other click selects as usual.
    if (left && row >= 0 && HitsCheckBox(row, pos)) {
        SetCheck(row, before ? FALSE : TRUE);
        e->accept();
    } else if (doubleClick) {
        QTableWidget::mouseDoubleClickEvent(e);
    } else {
        QTableWidget::mousePressEvent(e);
    }

    const bool after = row >= 0 && GetCheck(row);
    // The outcome rests on the mode and on the check before and after, and may undo the flip, make
    // this row the only checked one, or select it alone.
    const ui::CheckClickOutcome o = ui::DecideCheckClick(checkMode_, row >= 0, before, after);
    if (o.revert)
        SetCheck(row, before ? TRUE : FALSE);
    if (o.uncheckOthers) {
        // This clears the clicked row as well, so it is checked again after the loop.
        for (int r = 0; r < rowCount(); ++r)
            if (GetCheck(r))
                SetCheck(r, FALSE);
        SetCheck(row, TRUE);
    }
    if (o.selectOnly) {
        clearSelection();
        SelectItem(row, true, true);
    }
    // By mouse only column 6 opens, and not with the click that has just closed another edit.
    // StartEdit itself takes any column, which is how Tab reaches the others.
    if (left && editable_ && !o.handled && !wasEditing && wasSelectedFocused && col == 6)
        StartEdit(row, 6);
}

void CReportCtrl::keyPressEvent(QKeyEvent* e)
{
    // Check boxes change by the mouse only.
    if (e->key() == Qt::Key_Space && !IsEditing()) {
        e->accept();
        return;
    }
    QTableWidget::keyPressEvent(e);
}

// -1 in either index means no edit, and the range tests cover that.
bool CReportCtrl::IsEditing() const
{
    return editable_ && editRow_ >= 0 && editRow_ < rowCount() && editColumn_ >= 0 && editColumn_ < columnCount();
}

BOOL CReportCtrl::StartEdit(int row, int column)
{
    if (!editable_ || row < 0 || row >= rowCount() || column < 0 || column >= columnCount())
        return FALSE;
    // Starting again on the open cell keeps what has been typed so far.
    if (row == editRow_ && column == editColumn_ && edit_->isVisible())
        return TRUE;
    // EndEdit reads the old indexes, so it must run before they are overwritten.
    EndEdit(TRUE);
    editRow_ = row;
    editColumn_ = column;
    clearSelection();
    SelectItem(row, true, true);

    const int format = column < static_cast<int>(formats_.size()) ? formats_[column] : 0;
    edit_->setAlignment(HeadingAlignment(format));
    edit_->setFont(font());
    const QModelIndex idx = model()->index(row, column);
    // Scrolling comes first because visualRect gives the cell's place at the current scroll
    // position.
    scrollTo(idx);
    QRect r = visualRect(idx);
    const QTableWidgetItem* it = item(row, column);
    // Leaves the icon visible beside the field: a cell starting at 100 puts the field at 116, with
    // its right edge unchanged.
    if (column != 0 && !images_.isEmpty() && it && !it->icon().isNull())
        r.setLeft(r.left() + 16);
    edit_->setGeometry(r);
    edit_->setText(GetItemText(row, column));
    edit_->selectAll();
    edit_->show();
    edit_->setFocus();
    return TRUE;
}

// TRUE only when a changed text was stored. No open edit, a discarded one, a vanished cell and an
// unchanged text all give FALSE.
BOOL CReportCtrl::EndEdit(BOOL commit)
{
    if (editRow_ < 0 && editColumn_ < 0)
        return FALSE;
    const int row = editRow_, column = editColumn_;
    // Read before hide(), which takes the focus away; the list gets it back only if the editor had
    // it.
    const bool hadFocus = edit_->hasFocus();
    edit_->hide();
    // Reset before setFocus and the write to the cell, so that a nested call finds no edit and
    // returns at once.
    editRow_ = editColumn_ = -1;
    if (hadFocus)
        setFocus();
    if (!commit || row < 0 || row >= rowCount() || column < 0 || column >= columnCount())
        return FALSE;
    const QString text = edit_->text();
    if (text == GetItemText(row, column))
        return FALSE;
    // The committed text becomes the cell's text.
    Cell(row, column)->setText(text);
    ForgetSort();
    return TRUE;
}

bool CReportCtrl::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == edit_ && event->type() == QEvent::KeyPress && IsEditing()) {
        auto* k = static_cast<QKeyEvent*>(event);
        // EndEdit sets both members to -1, so the place is saved for the StartEdit that follows.
        const int row = editRow_, col = editColumn_;
        switch (k->key()) {
        case Qt::Key_Tab:
            EndEdit(TRUE);
            // Tab goes round within the row: with 7 columns, column 6 is followed by 0.
            StartEdit(row, col + 1 < columnCount() ? col + 1 : 0);
            return true;
        case Qt::Key_Return:
        case Qt::Key_Enter:
            EndEdit(TRUE);
            return true;
        case Qt::Key_Escape:
            EndEdit(FALSE);
            return true;
        case Qt::Key_Up:
            // In the first row the key goes on to the base class and the edit stays open; Down
            // does the same in the last row.
            if (row > 0) {
                EndEdit(TRUE);
                StartEdit(row - 1, col);
                return true;
            }
            break;
        case Qt::Key_Down:
            if (row + 1 < rowCount()) {
                EndEdit(TRUE);
                StartEdit(row + 1, col);
                return true;
            }
            break;
        default:
            break;
        }
    }
    return QTableWidget::eventFilter(watched, event);
}
