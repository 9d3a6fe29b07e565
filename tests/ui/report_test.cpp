// The report list: headings, sorting by heading clicks, what travels with a
// row, check modes, in-place editing.
#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>

#include <QHelpEvent>
#include <QToolTip>

#include "ui/ElideName.h"
#include "ui/ReportCtrl.h"

using namespace ui;

namespace {

class ReportFixture : public ::testing::Test {
protected:
    ReportFixture()
    {
        list.resize(900, 300);
        list.SetHeadings("Name,80;Value,60,2;When,120,1;D,40;E,40;F,40;Edit,80");
        list.SetGridLines(TRUE);
        list.show();
    }

    void Fill(const std::vector<QString>& values)
    {
        for (const QString& v : values) {
            const int row = list.InsertItem(list.GetItemCount(), "n" + v);
            list.SetItemText(row, 1, v);
            list.SetItemText(row, 6, "e" + v);
        }
    }

    std::vector<QString> Column(int c) const
    {
        std::vector<QString> out;
        for (int r = 0; r < list.GetItemCount(); ++r)
            out.push_back(list.GetItemText(r, c));
        return out;
    }

    void ClickHeading(int column) { emit list.horizontalHeader()->sectionClicked(column); }

    void Click(QPoint at, Qt::MouseButton button = Qt::LeftButton, bool dbl = false)
    {
        QWidget* vp = list.viewport();
        QMouseEvent press(dbl ? QEvent::MouseButtonDblClick : QEvent::MouseButtonPress, at, at,
                          vp->mapToGlobal(at), button, button, Qt::NoModifier);
        QApplication::sendEvent(vp, &press);
        QMouseEvent release(QEvent::MouseButtonRelease, at, at, vp->mapToGlobal(at), button, Qt::NoButton,
                            Qt::NoModifier);
        QApplication::sendEvent(vp, &release);
    }

    QPoint CellCentre(int row, int col) const { return list.visualRect(list.model()->index(row, col)).center(); }

    CReportCtrl list;
};

}  // namespace

TEST_F(ReportFixture, HeadingsMakeColumns)
{
    ASSERT_EQ(list.GetColumnCount(), 7);
    EXPECT_EQ(list.columnWidth(0), 80);
    EXPECT_EQ(list.horizontalHeaderItem(1)->textAlignment() & Qt::AlignHorizontal_Mask, Qt::AlignRight);
    EXPECT_EQ(list.horizontalHeaderItem(2)->textAlignment() & Qt::AlignHorizontal_Mask, Qt::AlignHCenter);
    Fill({"1"});
    // New headings drop every row and column.
    EXPECT_TRUE(list.SetHeadings("A;;B"));
    EXPECT_EQ(list.GetColumnCount(), 2);
    EXPECT_EQ(list.GetItemCount(), 0);
    EXPECT_FALSE(list.SetHeadings(";;"));
}

TEST_F(ReportFixture, HeadingClicksSortAscendingThenDescending)
{
    Fill({"10", "9", "100"});
    ClickHeading(1);   // not sortable yet
    EXPECT_EQ(Column(1), (std::vector<QString>{"10", "9", "100"}));

    list.m_bSortable = TRUE;
    ClickHeading(1);
    EXPECT_EQ(Column(1), (std::vector<QString>{"9", "10", "100"}));
    ClickHeading(1);
    EXPECT_EQ(Column(1), (std::vector<QString>{"100", "10", "9"}));
    ClickHeading(1);
    EXPECT_EQ(Column(1), (std::vector<QString>{"9", "10", "100"}));

    // Another column starts ascending; an insert forgets the sort.
    ClickHeading(1);   // descending
    list.InsertItem(3, "n50");
    list.SetItemText(3, 1, "50");
    EXPECT_EQ(list.SortColumn(), -1);
    ClickHeading(1);
    EXPECT_EQ(Column(1), (std::vector<QString>{"9", "10", "50", "100"}));
    EXPECT_EQ(Column(0), (std::vector<QString>{"n9", "n10", "n50", "n100"}));
}

TEST_F(ReportFixture, RowsKeepColoursChecksAndValuesThroughASort)
{
    list.SetCheckboxes(1);
    Fill({"3", "1", "2"});
    list.SetItemData(0, 33);
    list.SetItemData(1, 11);
    list.SetItemTextColor(0, -1, RGB(255, 0, 0));   // whole row red
    list.SetItemBkColor(-1, 2, RGB(0, 0, 255));      // whole column blue
    list.SetCheck(0, TRUE);
    list.SelectItem(0, true, true);
    list.m_bSortable = TRUE;
    ClickHeading(1);
    ASSERT_EQ(Column(1), (std::vector<QString>{"1", "2", "3"}));
    EXPECT_EQ(list.GetItemData(2), 33);
    EXPECT_EQ(list.GetItemData(0), 11);
    EXPECT_EQ(list.GetItemData(1), 0);
    EXPECT_EQ(list.GetItemTextColor(2, 5), RGB(255, 0, 0));
    EXPECT_NE(list.GetItemTextColor(0, 5), RGB(255, 0, 0));
    EXPECT_EQ(list.item(2, 5)->foreground().color(), QColor(255, 0, 0));
    for (int r = 0; r < 3; ++r)
        EXPECT_EQ(list.GetItemBkColor(r, 2), RGB(0, 0, 255));
    EXPECT_TRUE(list.GetCheck(2));
    EXPECT_FALSE(list.GetCheck(0));
    EXPECT_TRUE(list.IsItemSelected(2));
    EXPECT_EQ(list.currentRow(), 2);
    EXPECT_EQ(list.CountItems(RVIS_CHECKED | RVIS_SELECTED), 1);
    EXPECT_EQ(list.CountItems(RVIS_ANY), 3);
    EXPECT_EQ(list.CountItems(RVIS_UNCHECKED), 2);
    EXPECT_EQ(list.CountItems(0), 0);
}

TEST_F(ReportFixture, ColourAddressingAndDefaults)
{
    Fill({"1", "2"});
    list.SetItemTextColor(1, 3, RGB(1, 2, 3));
    EXPECT_EQ(list.GetItemTextColor(1, 3), RGB(1, 2, 3));
    EXPECT_NE(list.GetItemTextColor(1, 2), RGB(1, 2, 3));
    list.SetItemTextColor(-1, -1, RGB(9, 9, 9));   // every cell
    EXPECT_EQ(list.GetItemTextColor(0, 0), RGB(9, 9, 9));
    list.SetItemTextColor(0, 0, kDefaultColor, TRUE);
    EXPECT_EQ(list.GetItemTextColor(0, 0), ui::ToColorRef(list.palette().color(QPalette::Text)));
    EXPECT_EQ(list.GetItemData(7), 0);
    EXPECT_FALSE(list.SetItemData(7, 1));
}

TEST_F(ReportFixture, CheckModes)
{
    Fill({"a", "b", "c"});
    // Mode 1: a click on a box flips it and makes the row the only selection.
    list.SetCheckboxes(1);
    list.SelectItem(2, true);
    const QPoint box0 = list.CheckBoxRect(0).center();
    ASSERT_FALSE(list.CheckBoxRect(0).isEmpty());
    Click(box0);
    EXPECT_TRUE(list.GetCheck(0));
    EXPECT_EQ(list.GetSelectedCount(), 1);
    EXPECT_TRUE(list.IsItemSelected(0));
    Click(list.CheckBoxRect(1).center());
    EXPECT_TRUE(list.GetCheck(0));
    EXPECT_TRUE(list.GetCheck(1));

    // Mode 2: radio.
    list.SetCheckboxes(2);
    Click(list.CheckBoxRect(2).center());
    EXPECT_FALSE(list.GetCheck(0));
    EXPECT_FALSE(list.GetCheck(1));
    EXPECT_TRUE(list.GetCheck(2));

    // Mode 3: locked; the selection stays as it was.
    list.SetCheckboxes(3);
    list.clearSelection();
    list.SelectItem(1, true, true);
    Click(list.CheckBoxRect(0).center());
    EXPECT_FALSE(list.GetCheck(0));
    EXPECT_TRUE(list.IsItemSelected(1));
    EXPECT_FALSE(list.IsItemSelected(0));
    Click(list.CheckBoxRect(2).center());
    EXPECT_TRUE(list.GetCheck(2));

    // The space bar changes nothing.
    list.SetCheckboxes(1);
    list.setFocus();
    list.SelectItem(0, true, true);
    QKeyEvent space(QEvent::KeyPress, Qt::Key_Space, Qt::NoModifier, " ");
    QApplication::sendEvent(&list, &space);
    EXPECT_FALSE(list.GetCheck(0));
}

TEST_F(ReportFixture, EditOpensOnColumnSixOfTheFocusedRow)
{
    Fill({"1", "2", "3"});
    // Not editable: nothing.
    list.SelectItem(1, true, true);
    Click(CellCentre(1, 6));
    EXPECT_FALSE(list.IsEditing());

    list.SetEditable(TRUE);
    list.clearSelection();
    // First click selects, the second (on the selected, focused row) edits.
    Click(CellCentre(1, 6));
    EXPECT_FALSE(list.IsEditing());
    Click(CellCentre(1, 5));   // another column: no edit
    EXPECT_FALSE(list.IsEditing());
    Click(CellCentre(1, 6));
    ASSERT_TRUE(list.IsEditing());
    EXPECT_EQ(list.EditRow(), 1);
    EXPECT_EQ(list.EditColumn(), 6);
    EXPECT_TRUE(list.EditBox()->isVisible());
    EXPECT_EQ(list.EditBox()->text(), "e2");

    // Tab moves on (column 0 after the last), Up goes a row up, Esc cancels.
    auto key = [&](int k) {
        QKeyEvent e(QEvent::KeyPress, k, Qt::NoModifier);
        QApplication::sendEvent(list.EditBox(), &e);
    };
    list.EditBox()->setText("changed");
    key(Qt::Key_Tab);
    EXPECT_EQ(list.GetItemText(1, 6), "changed");   // committed into the cell
    EXPECT_EQ(list.EditColumn(), 0);
    key(Qt::Key_Up);
    EXPECT_EQ(list.EditRow(), 0);
    key(Qt::Key_Up);   // first row: stays
    EXPECT_EQ(list.EditRow(), 0);
    list.EditBox()->setText("dropped");
    key(Qt::Key_Escape);
    EXPECT_FALSE(list.IsEditing());
    EXPECT_EQ(list.GetItemText(0, 0), "n1");

    // Deleting the row under the edit box cancels the edit.
    ASSERT_TRUE(list.StartEdit(2, 6));
    list.EditBox()->setText("lost");
    list.DeleteItem(2);
    EXPECT_FALSE(list.IsEditing());
    EXPECT_FALSE(list.EditBox()->isVisible());
    EXPECT_EQ(list.GetItemCount(), 2);
}

TEST_F(ReportFixture, ImagesAndDeletes)
{
    QPixmap px(16, 16);
    px.fill(Qt::red);
    list.SetImageList({QIcon(px)});
    EXPECT_EQ(list.InsertItemWithImage(0, "cam", 0), 0);
    EXPECT_FALSE(list.item(0, 0)->icon().isNull());
    EXPECT_EQ(list.InsertItem(-1, "x"), -1);
    EXPECT_EQ(list.InsertItem(99, "end"), 1);   // appended
    EXPECT_FALSE(list.DeleteItem(5));
    EXPECT_TRUE(list.DeleteItem(0));
    EXPECT_EQ(list.GetItemText(0, 0), "end");
}

// Device labels cut to a narrow column keep what tells two apart: the start,
// the last "(n)" and the channel's number; a cut at the middle would drop
// exactly the "(2)".
TEST(ElideName, ACutLabelKeepsItsSuffixAndNumber)
{
    QFont font;
    font.setPixelSize(13);
    const QFontMetrics fm(font);
    const QString dots(QChar(0x2026));
    const int width = 80;
    const struct {
        QString text, starts, ends;
    } cases[] = {
        {"Gate", "Gate", "Gate"},
        {"Store(2)-Channel-2", "St", "-2"},
        {"Store(2)-Channel-12", "St", "-12"},
        {"StoreRen-Channel-2", "Store", dots + "-2"},
        {"127.0.51.13(2)", "127.0", dots + "(2)"},
        {"A long camera name without a number", "A long", dots},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        const QString shown = ElideName(fm, c.text, width);
        EXPECT_LE(fm.horizontalAdvance(shown), width) << shown.toStdString();
        EXPECT_TRUE(shown.startsWith(c.starts)) << shown.toStdString();
        EXPECT_TRUE(shown.endsWith(c.ends)) << shown.toStdString();
        if (c.text.contains("(2)")) {
            EXPECT_TRUE(shown.contains("(2)")) << shown.toStdString();
        }
    }
    // Two labels that differ in their "(2)" or in their start stay apart.
    EXPECT_NE(ElideName(fm, "Store(2)-Channel-2", width), ElideName(fm, "Store-Channel-2", width));
    EXPECT_NE(ElideName(fm, "StoreRen-Channel-2", width), ElideName(fm, "Store-Channel-2", width));
    // No room even for the kept parts: the end, within the width.
    EXPECT_LE(fm.horizontalAdvance(ElideName(fm, "Store(2)-Channel-2", 20)), 20);
}

// A column drawn by the delegate: a cut label has the whole label as its
// tooltip, a label that fits none.
TEST_F(ReportFixture, ACutLabelShowsItsWholeNameAsTooltip)
{
    list.setItemDelegateForColumn(0, new ElideNameDelegate(&list));
    list.InsertItem(0, "Store(2)-Channel-2 of the east warehouse");
    list.InsertItem(1, "Gate");
    QApplication::processEvents();
    auto tipOf = [&](int row) {
        // A tooltip hides after a short delay.
        QToolTip::hideText();
        QElapsedTimer hiding;
        hiding.start();
        while (QToolTip::isVisible() && hiding.elapsed() < 2000)
            QApplication::processEvents(QEventLoop::AllEvents, 20);
        const QRect cell = list.visualRect(list.model()->index(row, 0));
        QHelpEvent help(QEvent::ToolTip, cell.center(), list.viewport()->mapToGlobal(cell.center()));
        QApplication::sendEvent(list.viewport(), &help);
        return QToolTip::isVisible() ? QToolTip::text() : QString();
    };
    EXPECT_EQ(tipOf(0), "Store(2)-Channel-2 of the east warehouse");
    EXPECT_NE(tipOf(1), "Gate") << "a label that fits has no tooltip";
}
