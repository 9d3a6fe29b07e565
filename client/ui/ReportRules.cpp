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
    errno = 0;
    char* end = nullptr;
    const unsigned long long v = std::strtoull(s.c_str(), &end, 16);
    if (!end || *end != '\0' || end == s.c_str())
        return std::nullopt;
    const bool range = errno == ERANGE;
    std::size_t i = 0;
    while (i < s.size() && std::isspace(static_cast<unsigned char>(s[i])))
        ++i;
    const bool negative = i < s.size() && s[i] == '-';
    if (negative) {
        const unsigned long long magnitude = 0ULL - v;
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
    if (*end == '\0' || (*end == '%' && end[1] == '\0'))
        return v;
    return std::nullopt;
}

// Date and time texts as the locale and the common numeric forms write them;
// the value is seconds on one scale (a time alone lies on the zero day).
std::optional<double> DateTimeValue(const QString& text)
{
    const QString s = text.trimmed();
    if (s.isEmpty())
        return std::nullopt;
    static const QDate kZeroDay(1899, 12, 30);
    auto value = [](const QDateTime& dt) {
        return static_cast<double>(kZeroDay.daysTo(dt.date())) * 86400.0 + dt.time().msecsSinceStartOfDay() / 1000.0;
    };
    static const char* const kDateTimes[] = {
        "yyyy-M-d H:m:s", "yyyy-M-d H:m", "yyyy/M/d H:m:s", "yyyy/M/d H:m", "yyyy.M.d H:m:s",
        "M/d/yyyy H:m:s", "M/d/yyyy H:m", "yyyy-M-dTH:m:s",
    };
    for (const char* f : kDateTimes) {
        const QDateTime dt = QDateTime::fromString(s, QString::fromLatin1(f));
        if (dt.isValid())
            return value(dt);
    }
    static const char* const kDates[] = {"yyyy-M-d", "yyyy/M/d", "yyyy.M.d", "M/d/yyyy"};
    for (const char* f : kDates) {
        const QDate d = QDate::fromString(s, QString::fromLatin1(f));
        if (d.isValid())
            return value(QDateTime(d, QTime(0, 0)));
    }
    static const char* const kTimes[] = {"H:m:s", "H:m"};
    for (const char* f : kTimes) {
        const QTime t = QTime::fromString(s, QString::fromLatin1(f));
        if (t.isValid())
            return value(QDateTime(kZeroDay, t));
    }
    const QLocale loc = QLocale::system();
    for (QLocale::FormatType ft : {QLocale::ShortFormat, QLocale::LongFormat}) {
        const QDateTime dt = loc.toDateTime(s, ft);
        if (dt.isValid())
            return value(dt);
        const QDate d = loc.toDate(s, ft);
        if (d.isValid())
            return value(QDateTime(d, QTime(0, 0)));
    }
    return std::nullopt;
}

// Every date or time form above holds a digit; a text without one is never
// parsed (most cells of a name column).
bool MayBeDateTime(const QString& text)
{
    for (QChar c : text)
        if (c.isDigit())
            return true;
    return false;
}

template <class T>
int Order(T a, T b)
{
    return a < b ? -1 : (b < a ? 1 : 0);
}

}  // namespace

std::vector<ReportHeading> ParseReportHeadings(const QString& headings)
{
    std::vector<ReportHeading> out;
    const QStringList pieces = headings.split(QLatin1Char(';'), Qt::SkipEmptyParts);
    for (const QString& piece : pieces) {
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
    if (MayBeDateTime(text))
        k.dateTime = DateTimeValue(text);
    return k;
}

int CompareReportKeys(const ReportSortKey& a, const ReportSortKey& b)
{
    if (a.hex && b.hex)
        return Order(*a.hex, *b.hex);
    if (a.number && b.number)
        return Order(*a.number, *b.number);
    if (a.dateTime && b.dateTime)
        return Order(*a.dateTime, *b.dateTime);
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
    if (mode == 3) {
        o.revert = true;
        return o;
    }
    o.uncheckOthers = mode == 2 && after;
    o.selectOnly = mode == 1 || mode == 2;
    return o;
}

}  // namespace ui
