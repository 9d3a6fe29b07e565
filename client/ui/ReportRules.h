// The rules of the report list that do not need a window: heading texts,
// the comparison and quicksort used by column sorts, and row-state filters.
#pragma once

#include <QString>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/WinTypes.h"

namespace ui {

struct ReportHeading {
    QString text;
    int width = 100;
    int format = 0;   // 1 centre, 2 right, anything else left
};

// "name[,width[,format]]" pieces separated by ';'. Empty pieces and empty
// fields are dropped; nothing is trimmed.
std::vector<ReportHeading> ParseReportHeadings(const QString& headings);

// The first rule under which both texts qualify decides: whole-text
// hexadecimal numbers, decimal numbers (a last '%' allowed), dates and times,
// then code-page text order. Negative, zero or positive.
int CompareReportTexts(const QString& a, const QString& b);

// What the comparison needs of one text, worked out once per row so that a
// sort converts and parses each cell once, not once per comparison.
struct ReportSortKey {
    std::optional<std::uint32_t> hex;
    std::optional<double> number;
    std::string bytes;  // the text in the code page
    QString text;
    // The date or time the text gives, read at the first comparison that needs it.
    const std::optional<double>& DateTime() const;

private:
    mutable bool dateRead = false;
    mutable std::optional<double> dateTime;
};
ReportSortKey MakeReportSortKey(const QString& text);
int CompareReportKeys(const ReportSortKey& a, const ReportSortKey& b);

// Puts positions lo..hi of order in sorted order with the list's quicksort;
// cmp compares two entries of order (row indices). Equal rows keep no order.
void ReportQuickSort(std::vector<int>& order, int lo, int hi, bool ascending,
                     const std::function<int(int, int)>& cmp);

// Row-state bits used to count rows.
enum ReportRowState : DWORD {
    RVIS_ANY = 1,
    RVIS_SELECTED = 2,
    RVIS_UNSELECTED = 4,
    RVIS_CHECKED = 8,
    RVIS_UNCHECKED = 16,
    RVIS_FOCUSED = 32,
    RVIS_UNFOCUSED = 64,
};

// 0 matches no row, a filter with bit 1 every row, any other the rows whose
// state holds all of its bits.
bool ReportRowMatches(DWORD filter, bool selected, bool checked, bool focused);

// What a click that changed a row's check does, by check mode.
struct CheckClickOutcome {
    bool handled = false;       // the change was taken care of here
    bool revert = false;        // mode 3: the check goes back
    bool uncheckOthers = false; // mode 2: the row becomes the only checked one
    bool selectOnly = false;    // modes 1, 2: the row becomes the only selection
};
CheckClickOutcome DecideCheckClick(int mode, bool rowValid, bool before, bool after);

}  // namespace ui
