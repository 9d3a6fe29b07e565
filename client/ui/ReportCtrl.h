// The multi-column list of the list pages: columns from one heading text,
// a text and background colour per cell, a caller value per row, sorting by
// a click on a heading, check boxes in several modes and an edit box over a
// cell.
#pragma once

#include <QIcon>
#include <QTableWidget>
#include <QVector>

#include <cstdint>
#include <vector>

#include "ui/ReportRules.h"
#include "ui/UiCommon.h"

class QLineEdit;

class CReportCtrl : public QTableWidget {
    Q_OBJECT
public:
    // Flags of GetNextItem, as the list pages pass them.
    static constexpr int LVNI_ALL = 0;
    static constexpr int LVNI_FOCUSED = 1;
    static constexpr int LVNI_SELECTED = 2;

    explicit CReportCtrl(QWidget* parent = nullptr);
    ~CReportCtrl() override;

    // A click on a heading sorts (pages switch it on right after their headings).
    BOOL m_bSortable = FALSE;

    BOOL SetHeadings(const QString& headings);
    int InsertItem(int row, const QString& text);
    int InsertItemWithImage(int row, const QString& text, int image);
    BOOL DeleteItem(int row, BOOL selectNext = FALSE);
    BOOL SetItemText(int row, int column, const QString& text);
    void SetGridLines(BOOL on);
    void SetCheckboxes(int mode);
    void SetEditable(BOOL on);
    int CountItems(DWORD filter) const;
    BOOL SetCheck(int row, BOOL checked);
    BOOL SetItemData(int row, std::intptr_t value);
    std::intptr_t GetItemData(int row) const;
    // Row and column valid: one cell; row valid: the row; column valid: the
    // column; neither: every cell. kDefaultColor is the system colour.
    void SetItemTextColor(int row, int column, COLORREF color, BOOL redraw = FALSE);
    void SetItemBkColor(int row, int column, COLORREF color, BOOL redraw = FALSE);
    COLORREF GetItemTextColor(int row, int column) const;
    COLORREF GetItemBkColor(int row, int column) const;
    // The small image list that InsertItemWithImage indexes.
    void SetImageList(const QVector<QIcon>& images);

    // Sorting and editing.
    void SortItems(int column, BOOL ascending);
    int SortColumn() const { return sortColumn_; }
    BOOL SortAscending() const { return sortAscending_; }
    BOOL StartEdit(int row, int column);
    // Ends a running edit; a commit writes the text into the cell. TRUE when
    // a committed text differed from the cell's.
    BOOL EndEdit(BOOL commit);
    bool IsEditing() const;
    int EditRow() const { return editRow_; }
    int EditColumn() const { return editColumn_; }
    QLineEdit* EditBox() const { return edit_; }
    int CheckMode() const { return checkMode_; }

    // What the pages read from the list directly.
    int GetItemCount() const { return rowCount(); }
    int GetColumnCount() const { return columnCount(); }
    QString GetItemText(int row, int column) const;
    BOOL GetCheck(int row) const;
    int GetSelectedCount() const;
    int GetSelectionMark() const { return currentRow(); }
    // The next row after start (start -1: from the top) that has the flags.
    int GetNextItem(int start, int flags) const;
    void SelectItem(int row, bool select, bool focus = false);
    bool IsItemSelected(int row) const;
    // The check box of a row in view coordinates (empty without check boxes).
    QRect CheckBoxRect(int row) const;

protected:
    void mousePressEvent(QMouseEvent* e) override;
    void mouseDoubleClickEvent(QMouseEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    struct RowRecord {
        std::intptr_t data = 0;
        std::vector<COLORREF> text;
        std::vector<COLORREF> back;
    };

    void HandleClick(QMouseEvent* e, bool doubleClick);
    void OnHeaderClicked(int column);
    void ForgetSort();
    void ApplyColors(int row, int column);
    COLORREF SystemText() const;
    COLORREF SystemBack() const;
    QTableWidgetItem* Cell(int row, int column);
    void SetColor(int row, int column, COLORREF color, bool text, BOOL redraw);
    bool HitsCheckBox(int row, const QPoint& pos) const;

    std::vector<RowRecord> records_;
    std::vector<int> formats_;
    QVector<QIcon> images_;
    QLineEdit* edit_ = nullptr;
    BOOL editable_ = FALSE;
    int editRow_ = -1;
    int editColumn_ = -1;
    int checkMode_ = 1;
    bool checkboxes_ = false;
    int sortColumn_ = -1;
    BOOL sortAscending_ = TRUE;
};
