/*
 * Turns the text of list cells into comparable keys and orders row numbers by them, with no access
 * to the widget itself. A key holds a cell's hexadecimal and decimal readings from the start and
 * its date reading once a comparison asks for it; comparing two keys tries these in turn before
 * plain byte order. The quicksort sees only row indices and a comparison passed in by the caller,
 * so keys must stay in place while it runs. Heading parsing, row filters and check clicks are
 * separate functions that decide from their arguments alone.
 */
#include "ui/ReportRules.h"

#include <QDateTime>
#include <QLocale>
#include <QStringList>

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "app/StrFunc.h"

namespace ui {

namespace {

std::string ToCodePage(const QString& s)
{
    std::string out;
    bool ascii = true;
    for (QChar c : s)
        ascii = ascii && c.unicode() < 0x80;
    if (ascii)
        return s.toStdString();  // the same bytes in every code page
    // Text that cannot be converted keeps its UTF-8 bytes, so it still has something to sort by.
    if (!WideToAnsi(s, out))
        out = s.toStdString();
    return out;
}

// strtoul as a 32-bit C library sees it: base 16, sign and "0x" accepted,
// out-of-range values saturate. Qualifies only when the whole text is taken.
std::optional<std::uint32_t> WholeHex(const std::string& s)
{
    if (s.empty())
        return std::nullopt;
    // strtoull sets errno on overflow but does not clear it on success, so an old ERANGE would
    // make a small number saturate.
    errno = 0;
    char* end = nullptr;
    const unsigned long long v = std::strtoull(s.c_str(), &end, 16);
    if (!end || *end != '\0' || end == s.c_str())
        return std::nullopt;
    const bool range = errno == ERANGE;
    std::size_t i = 0;
    while (i < s.size() && std::isspace(static_cast<unsigned char>(s[i])))
        ++i;
    // strtoull returns "-5" as 2^64 - 5, which looks like a huge positive number; only the text
    // shows the sign.
    const bool negative = i < s.size() && s[i] == '-';
    if (negative) {
        const unsigned long long magnitude = 0ULL - v;
        // On overflow v is ULLONG_MAX and the magnitude would come out as 1, so the range flag has
        // to count here too. "-5" passes with magnitude 5 and wraps to 0xFFFFFFFB, above the small
        // positive numbers.
        if (range || magnitude > 0xFFFFFFFFULL)
            return 0xFFFFFFFFu;
        return static_cast<std::uint32_t>(0u - static_cast<std::uint32_t>(magnitude));
    }
    if (range || v > 0xFFFFFFFFULL)
        return 0xFFFFFFFFu;
    return static_cast<std::uint32_t>(v);
}

std::optional<double> WholeNumber(const std::string& s)
{
    if (s.empty())
        return std::nullopt;
    char* end = nullptr;
    const double v = std::strtod(s.c_str(), &end);
    if (!end || end == s.c_str())
        return std::nullopt;
    // The percent sign does not scale the value: "50%" and "50" both give 50 and compare equal.
    if (*end == '\0' || (*end == '%' && end[1] == '\0'))
        return v;
    return std::nullopt;
}

const QDate kZeroDay(1899, 12, 30);

// Days before the zero day count negative. 1900-01-01 06:00 is 2 * 86400 + 21600 = 194400.
double DateTimeSeconds(const QDate& d, const QTime& t)
{
    return static_cast<double>(kZeroDay.daysTo(d)) * 86400.0 + t.msecsSinceStartOfDay() / 1000.0;
}

// The common numeric forms, read by hand (a sort reads thousands of them):
// yyyy-M-d, yyyy/M/d, yyyy.M.d and M/d/yyyy, each alone or followed by a
// space and H:m or H:m:s (the dotted form with seconds only), yyyy-M-dTH:m:s,
// and H:m or H:m:s alone. Years have four digits, the other fields one or two.
std::optional<double> NumericDateTime(const std::string& s)
{
    struct Num { int value, digits; char sep; };
    std::vector<Num> parts;
    size_t i = 0;
    while (i < s.size()) {
        int v = 0, n = 0;
        // Stopping at five digits keeps v from overflowing and still lets the length test below
        // reject a longer run.
        while (i < s.size() && s[i] >= '0' && s[i] <= '9' && n < 5) {
            v = v * 10 + (s[i] - '0');
            ++n;
            ++i;
        }
        if (n == 0 || n == 3 || n > 4)
            return std::nullopt;
        const char sep = i < s.size() ? s[i] : '\0';
        // strchr also finds the terminating zero, so the end of the text is tested first.
        if (sep && !std::strchr("-/.: T", sep))
            return std::nullopt;
        parts.push_back({v, n, sep});
        if (sep)
            ++i;
        if (parts.size() > 6)
            return std::nullopt;
    }
    // A separator left on the last part means the text broke off after it, as in "12:".
    if (parts.empty() || parts.back().sep != '\0')
        return std::nullopt;
    // Reads the parts from index from to the end as a time. QTime checks the ranges, so 25:00
    // fails here.
    auto time = [&](size_t from, bool needSeconds) -> std::optional<QTime> {
        const size_t n = parts.size() - from;
        if (n < 2 || n > 3 || (needSeconds && n != 3))
            return std::nullopt;
        for (size_t k = from; k < parts.size(); ++k)
            if (parts[k].digits > 2 || (k + 1 < parts.size() && parts[k].sep != ':'))
                return std::nullopt;
        const QTime t(parts[from].value, parts[from + 1].value, n == 3 ? parts[from + 2].value : 0);
        return t.isValid() ? std::optional<QTime>(t) : std::nullopt;
    };
    if (parts[0].sep == ':') {
        const auto t = time(0, false);
        return t ? std::optional<double>(DateTimeSeconds(kZeroDay, *t)) : std::nullopt;
    }
    if (parts.size() < 3)
        return std::nullopt;
    const char ds = parts[0].sep;
    if (parts[1].sep != ds)
        return std::nullopt;
    int y, m, d;
    // The four-digit field tells the order: "2024/3/5" and "3/5/2024" are both 5 March, whatever
    // the system locale.
    if (parts[0].digits == 4 && (ds == '-' || ds == '/' || ds == '.') && parts[1].digits <= 2 &&
        parts[2].digits <= 2) {
        y = parts[0].value, m = parts[1].value, d = parts[2].value;
    } else if (ds == '/' && parts[0].digits <= 2 && parts[1].digits <= 2 && parts[2].digits == 4) {
        m = parts[0].value, d = parts[1].value, y = parts[2].value;
    } else {
        return std::nullopt;
    }
    const QDate date(y, m, d);
    // "25/12/2024" fails here as month 25, and the caller then tries the locale's forms.
    if (!date.isValid())
        return std::nullopt;
    if (parts.size() == 3)
        return DateTimeSeconds(date, QTime(0, 0));
    const char after = parts[2].sep;
    std::optional<QTime> t;
    if (after == ' ')
        t = time(3, ds == '.');
    else if (after == 'T' && ds == '-')
        t = time(3, true);
    if (!t)
        return std::nullopt;
    return DateTimeSeconds(date, *t);
}

// Date and time texts as the common numeric forms and the locale write them;
// the value is seconds on one scale (a time alone lies on the zero day). The
// locale's forms are tried only for a text that starts with a digit.
std::optional<double> DateTimeValue(const QString& text)
{
    const QString s = text.trimmed();
    if (s.isEmpty() || !s[0].isDigit())
        return std::nullopt;
    if (const auto v = NumericDateTime(s.toStdString()))
        return v;
    const QLocale loc = QLocale::system();
    // Date with time goes before date alone within each format; a date alone counts as midnight.
    for (QLocale::FormatType ft : {QLocale::ShortFormat, QLocale::LongFormat}) {
        const QDateTime dt = loc.toDateTime(s, ft);
        if (dt.isValid())
            return DateTimeSeconds(dt.date(), dt.time());
        const QDate d = loc.toDate(s, ft);
        if (d.isValid())
            return DateTimeSeconds(d, QTime(0, 0));
    }
    return std::nullopt;
}

template <class T>
int Order(T a, T b)
{
    // Comparing instead of subtracting keeps unsigned values from wrapping.
    return a < b ? -1 : (b < a ? 1 : 0);
}

}  // namespace

std::vector<ReportHeading> ParseReportHeadings(const QString& headings)
{
    std::vector<ReportHeading> out;
    const QStringList pieces = headings.split(QLatin1Char(';'), Qt::SkipEmptyParts);
    for (const QString& piece : pieces) {
        // Dropped empty fields shift the later ones: "Name,,2" gives width 2 and the default
        // format, not format 2. A width that is not a number becomes 0, not 100.
        const QStringList fields = piece.split(QLatin1Char(','), Qt::SkipEmptyParts);
        if (fields.isEmpty())
            continue;
        ReportHeading h;
        h.text = fields[0];
        if (fields.size() > 1)
            h.width = std::atoi(fields[1].toLocal8Bit().constData());
        if (fields.size() > 2)
            h.format = std::atoi(fields[2].toLocal8Bit().constData());
        out.push_back(h);
    }
    return out;
}

ReportSortKey MakeReportSortKey(const QString& text)
{
    ReportSortKey k;
    k.bytes = ToCodePage(text);
    k.hex = WholeHex(k.bytes);
    k.number = WholeNumber(k.bytes);
    k.text = text;
    return k;
}

// dateRead also remembers a failed reading, so text that is no date is parsed once. The const call
// writes to the key, so threads must not compare the same key at once.
const std::optional<double>& ReportSortKey::DateTime() const
{
    if (!dateRead) {
        dateTime = DateTimeValue(text);
        dateRead = true;
    }
    return dateTime;
}

// The rule is chosen per pair, so a mixed column can run in a circle: "1e1" is above "20" as hex
// (481 to 32), "20" above "15%" as decimals, yet "15%" above "1e1" (15 to 10). std::sort does not
// allow such a comparison.
int CompareReportKeys(const ReportSortKey& a, const ReportSortKey& b)
{
    if (a.hex && b.hex)
        return Order(*a.hex, *b.hex);
    if (a.number && b.number)
        return Order(*a.number, *b.number);
    // Dates are read only when the rules above did not decide, once per row.
    if (a.DateTime() && b.DateTime())
        return Order(*a.DateTime(), *b.DateTime());
    const int c = std::strcmp(a.bytes.c_str(), b.bytes.c_str());
    return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

int CompareReportTexts(const QString& a, const QString& b)
{
    return CompareReportKeys(MakeReportSortKey(a), MakeReportSortKey(b));
}

void ReportQuickSort(std::vector<int>& order, int lo, int hi, bool ascending,
                     const std::function<int(int, int)>& cmp)
{
    if (lo < 0 || hi >= static_cast<int>(order.size()) || lo >= hi)
        return;
    // The pivot is held as a row index, not a position, because the swaps may move its entry.
    const int pivot = order[(lo + hi) / 2];
    int i = lo, j = hi;
    auto before = [&](int row) { return ascending ? cmp(row, pivot) < 0 : cmp(row, pivot) > 0; };
    auto after = [&](int row) { return ascending ? cmp(row, pivot) > 0 : cmp(row, pivot) < 0; };
    while (i <= j) {
        // The bounds only guard against a comparison that is not an order.
        while (i < hi && before(order[i]))
            ++i;
        while (j > lo && after(order[j]))
            --j;
        if (i <= j) {
            if (i != j)
                std::swap(order[i], order[j]);
            // Stepping past the pair even when i equals j is what ends the loop. Rows equal to the
            // pivot stop both scans and get swapped, which is why ties lose their order.
            ++i;
            --j;
        }
    }
    if (lo < j)
        ReportQuickSort(order, lo, j, ascending, cmp);
    if (i < hi)
        ReportQuickSort(order, i, hi, ascending, cmp);
}

bool ReportRowMatches(DWORD filter, bool selected, bool checked, bool focused)
{
    if (filter == 0)
        return false;
    if (filter & RVIS_ANY)
        return true;
    // Each row has one bit of every pair set. Filter 10 wants selected and checked rows; filter 6
    // asks for selected and unselected together and matches none.
    const DWORD state = (selected ? RVIS_SELECTED : RVIS_UNSELECTED) | (checked ? RVIS_CHECKED : RVIS_UNCHECKED) |
                        (focused ? RVIS_FOCUSED : RVIS_UNFOCUSED);
    return (state & filter) == filter;
}

CheckClickOutcome DecideCheckClick(int mode, bool rowValid, bool before, bool after)
{
    CheckClickOutcome o;
    if (mode == 0 || !rowValid || before == after)
        return o;
    o.handled = true;
    // Mode 3 undoes the check and leaves the selection alone.
    if (mode == 3) {
        o.revert = true;
        return o;
    }
    // Only setting a check clears the others; clearing the checked row in mode 2 leaves none
    // checked.
    o.uncheckOthers = mode == 2 && after;
    o.selectOnly = mode == 1 || mode == 2;
    return o;
}

}  // namespace ui
