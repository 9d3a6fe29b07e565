// The window-free rules of the toolkit: report headings, sort order and row
// filters, check clicks, message box arithmetic, group box captions and the
// static text styles.
#include <gtest/gtest.h>

#include <QFontMetrics>

#include <algorithm>
#include <vector>

#include "ui/ReportRules.h"
#include "ui/ResMsgDlg.h"
#include "ui/TGroupBox.h"
#include "ui/TransparentStatic.h"
#include "ui/UiCommon.h"

using namespace ui;

TEST(ReportHeadings, ParsesNameWidthAndFormat)
{
    struct Case {
        const char* text;
        std::vector<std::tuple<QString, int, int>> want;
    };
    const Case cases[] = {
        {"A,80;B;C,50,1", {{"A", 80, 0}, {"B", 100, 0}, {"C", 50, 1}}},
        {"A,80,2", {{"A", 80, 2}}},
        {"A;;B", {{"A", 100, 0}, {"B", 100, 0}}},
        {",40", {{"40", 100, 0}}},              // empty fields dropped: "40" is the name
        {"A; B", {{"A", 100, 0}, {" B", 100, 0}}},  // nothing trimmed
        {"", {}},
        {";;", {}},
        {"Name,abc,x", {{"Name", 0, 0}}},        // atoi of non-numbers
    };
    for (const Case& c : cases) {
        const auto got = ParseReportHeadings(QString::fromUtf8(c.text));
        ASSERT_EQ(got.size(), c.want.size()) << c.text;
        for (size_t i = 0; i < got.size(); ++i) {
            EXPECT_EQ(got[i].text, std::get<0>(c.want[i])) << c.text;
            EXPECT_EQ(got[i].width, std::get<1>(c.want[i])) << c.text;
            EXPECT_EQ(got[i].format, std::get<2>(c.want[i])) << c.text;
        }
    }
}

TEST(ReportSort, ComparisonRulesInOrder)
{
    struct Case {
        const char* a;
        const char* b;
        int sign;
    };
    const Case cases[] = {
        {"9", "10", -1},            // hex rule: decimal digits keep their order
        {"10", "100", -1},
        {"ff", "100", -1},          // 0xff < 0x100
        {"FF", "ff", 0},            // hex is case-blind
        {"-5", "7", 1},             // strtoul takes '-5' as a huge number
        {"2.5%", "10%", -1},        // number rule with a trailing '%'
        {"2.5", "10.25", -1},
        {"1e3", "999", -1},         // both hex: 0x1e3 = 483 < 0x999
        {"1.5e3", "999.5", 1},      // decimal: 1500 > 999.5
        {"2024-01-02", "2023-12-31", 1},   // dates
        {"2024-01-02 08:00:00", "2024-01-02 10:00:00", -1},
        {"9:30", "10:15", -1},      // times
        {"1/2/2024", "12/31/2023", 1},     // M/d/yyyy
        {"2024/1/2", "2023/12/31", 1},
        {"2024.01.02 08:00:00", "2024.01.02 07:59:59", 1},
        {"2024-01-02T08:00:00", "2024-01-02 07:00", 1},
        {"23:59", "2024-01-01", -1},       // a time alone lies before every date
        {"10%x", "9%x", -1},        // text: '1' < '9'
        {"abc", "abd", -1},         // both hexadecimal
        {"G", "g", -1},             // case-sensitive code-page order
        {"Zeta", "alpha", -1},
        {"", "a", -1},
        {"10", "xyz", -1},          // only one a number: text order
        {"9", "xyz", -1},
    };
    for (const Case& c : cases) {
        const int got = CompareReportTexts(QString::fromUtf8(c.a), QString::fromUtf8(c.b));
        EXPECT_EQ((got > 0) - (got < 0), c.sign) << c.a << " vs " << c.b;
        const int back = CompareReportTexts(QString::fromUtf8(c.b), QString::fromUtf8(c.a));
        EXPECT_EQ((back > 0) - (back < 0), -c.sign) << c.b << " vs " << c.a;
    }
}

TEST(ReportSort, ChineseTextsSortInCodePageOrder)
{
    // GBK orders the common characters by their reading: 北 (bei) < 上 (shang).
    EXPECT_LT(CompareReportTexts(QString::fromUtf8("北京"), QString::fromUtf8("上海")), 0);
}

TEST(ReportSort, QuickSortBothDirections)
{
    const std::vector<QString> texts = {"100", "9", "10", "2.5%", "abc", "10"};
    auto sorted = [&](bool asc, const std::vector<int>& rows) {
        std::vector<int> order = rows;
        ReportQuickSort(order, 0, static_cast<int>(order.size()) - 1, asc,
                        [&](int a, int b) { return CompareReportTexts(texts[a], texts[b]); });
        return order;
    };
    const std::vector<int> nums = {0, 1, 2};   // 100, 9, 10
    EXPECT_EQ(sorted(true, nums), (std::vector<int>{1, 2, 0}));
    EXPECT_EQ(sorted(false, nums), (std::vector<int>{0, 2, 1}));

    // Any mix of rules ends in a permutation, without running off the array.
    std::vector<int> all = {0, 1, 2, 3, 4, 5};
    auto out = sorted(true, all);
    std::sort(out.begin(), out.end());
    EXPECT_EQ(out, all);

    std::vector<int> one = {3};
    EXPECT_EQ(sorted(true, one), one);
}

TEST(ReportRows, StateFilters)
{
    // selected, checked, focused
    EXPECT_FALSE(ReportRowMatches(0, true, true, true));
    EXPECT_TRUE(ReportRowMatches(RVIS_ANY, false, false, false));
    EXPECT_TRUE(ReportRowMatches(RVIS_ANY | RVIS_CHECKED, false, false, false));  // bit 1 wins
    EXPECT_TRUE(ReportRowMatches(RVIS_SELECTED, true, false, false));
    EXPECT_FALSE(ReportRowMatches(RVIS_SELECTED, false, true, true));
    EXPECT_TRUE(ReportRowMatches(RVIS_CHECKED | RVIS_UNSELECTED, false, true, false));
    EXPECT_FALSE(ReportRowMatches(RVIS_CHECKED | RVIS_UNCHECKED, false, true, false));  // never both
    EXPECT_TRUE(ReportRowMatches(RVIS_FOCUSED | RVIS_UNCHECKED, true, false, true));
}

TEST(ReportRows, CheckClickByMode)
{
    // mode, row valid, before, after -> handled, revert, uncheck others, select only
    struct Case {
        int mode;
        bool valid, before, after;
        bool handled, revert, others, select;
    };
    const Case cases[] = {
        {0, true, false, true, false, false, false, false},
        {1, true, false, true, true, false, false, true},
        {1, true, true, false, true, false, false, true},
        {2, true, false, true, true, false, true, true},
        {2, true, true, false, true, false, false, true},   // unchecking a radio leaves the others
        {3, true, false, true, true, true, false, false},
        {3, true, true, false, true, true, false, false},
        {1, true, true, true, false, false, false, false},  // no change
        {2, false, false, true, false, false, false, false},
    };
    for (const Case& c : cases) {
        const auto o = DecideCheckClick(c.mode, c.valid, c.before, c.after);
        EXPECT_EQ(o.handled, c.handled) << c.mode;
        EXPECT_EQ(o.revert, c.revert) << c.mode;
        EXPECT_EQ(o.uncheckOthers, c.others) << c.mode;
        EXPECT_EQ(o.selectOnly, c.select) << c.mode;
    }
}

TEST(MessageBox, KindsAndSizeArithmetic)
{
    for (int kind : {0, 1, 2, 3, 4, 10, -1, 100}) {
        const MsgBoxLayout l = LayoutMsgBox(0, 0, kind);
        EXPECT_FALSE(l.showCancel) << kind;
        EXPECT_EQ(l.window, QSize(70, 96)) << kind;            // an empty text: 70 wide
        EXPECT_EQ(l.ok, QRect(35 - 30, 25, 60, 23)) << kind;   // OK alone, centred
        EXPECT_EQ(2 * l.ok.left() + l.ok.width(), 70) << kind;   // same margin left and right
    }
    for (int kind = 5; kind <= 9; ++kind) {
        const MsgBoxLayout l = LayoutMsgBox(201, 16, kind);
        EXPECT_TRUE(l.showCancel) << kind;
        EXPECT_EQ(l.window, QSize(271, 112));
        const int x = 271 / 2;   // 135
        EXPECT_EQ(l.ok, QRect(x - 55, 41, 50, 23));
        EXPECT_EQ(l.cancel, QRect(x + 5, 41, 50, 23));
        EXPECT_EQ(l.text, QRect(10, 10, 251, 26));
    }
    const MsgBoxLayout l = LayoutMsgBox(100, 40, 2);
    EXPECT_EQ(l.client, QSize(170 - kMsgFrameWidth, 136 - kMsgFrameHeight));
    // Everything fits inside the client area.
    EXPECT_TRUE(QRect(QPoint(0, 0), l.client).contains(l.ok));
    EXPECT_TRUE(QRect(QPoint(0, 0), l.client).contains(l.text));
}

TEST(MessageBox, TextMeasure)
{
    const QFontMetrics fm(SkinFont(90));
    const QString one = "Are you sure to close all surveillance video?";
    const QSize single = MeasureMsgText(one, fm, true);
    EXPECT_EQ(single, QSize(fm.horizontalAdvance(one), fm.height()));

    // Two lines: one line height more, as wide as the wider line.
    const QString two = "short\n" + one;
    for (bool wide : {true, false}) {
        const QSize s = MeasureMsgText(two, fm, wide);
        EXPECT_EQ(s.height(), 2 * fm.height());
        EXPECT_GE(s.width(), fm.horizontalAdvance(one));
    }
    // The wide measure counts characters times the average width ...
    EXPECT_EQ(MeasureMsgText("iiii\nx", fm, true).width(),
              std::max(4 * fm.averageCharWidth(), fm.horizontalAdvance("iiii")));
    // ... and never cuts a line of CJK characters.
    const QString cjk = QString::fromUtf8("设备不在线\n请检查网络连接");
    EXPECT_GE(MeasureMsgText(cjk, fm, true).width(), fm.horizontalAdvance(QString::fromUtf8("请检查网络连接")));
    // The text after the last line feed counts as a line.
    EXPECT_EQ(MeasureMsgText("a\n", fm, false).height(), 2 * fm.height());
    EXPECT_EQ(MeasureMsgText("", fm, true).width(), 0);
}

TEST(GroupBox, CaptionGeometry)
{
    const QRect r(0, 0, 300, 120);
    const int cx = 60, cy = 14;
    auto left = GroupBoxCaptionGeometry(r, cx, cy, 0);
    EXPECT_EQ(left.left, 10);
    EXPECT_EQ(left.right, 70);
    EXPECT_EQ(left.lineY, 7);
    EXPECT_EQ(GroupBoxCaptionGeometry(r, cx, cy, 0x100).left, 10);   // 0x100 is left as well
    auto right = GroupBoxCaptionGeometry(r, cx, cy, 0x200);
    EXPECT_EQ(right.right, 290);
    EXPECT_EQ(right.left, 230);
    auto centre = GroupBoxCaptionGeometry(r, cx, cy, 0x300);
    EXPECT_EQ(centre.left, 120);
    EXPECT_EQ(centre.right, 180);
    EXPECT_EQ(GroupBoxCaptionGeometry(r, 61, 15, 0x300).left, 119);   // integer division
}

TEST(GroupBox, EmptyCaptionLeavesTwoBlanks)
{
    CTGroupBox box;
    box.resize(200, 100);
    box.setTitle("");
    const QFontMetrics fm(box.font());
    const auto g = box.CaptionGeometry();
    EXPECT_EQ(g.right - g.left, fm.horizontalAdvance("  "));
    EXPECT_GT(g.right - g.left, 0);
}

TEST(TransparentStatic, StyleFlags)
{
    auto f = TransparentStaticFlags(0);
    EXPECT_EQ(f.align, Qt::AlignLeft | Qt::AlignTop);
    EXPECT_TRUE(f.wordBreak);
    EXPECT_FALSE(f.singleLine);

    f = TransparentStaticFlags(SS_RIGHT | SS_CENTERIMAGE);
    EXPECT_EQ(f.align, Qt::AlignRight | Qt::AlignVCenter);
    EXPECT_TRUE(f.singleLine);
    EXPECT_FALSE(f.wordBreak);   // 0x200 is one of 0xC20C

    f = TransparentStaticFlags(SS_CENTER | SS_NOPREFIX);
    EXPECT_EQ(f.align & Qt::AlignHorizontal_Mask, Qt::AlignHCenter);
    EXPECT_TRUE(f.noPrefix);
    EXPECT_TRUE(f.wordBreak);

    EXPECT_EQ(TransparentStaticFlags(SS_ENDELLIPSIS).ellipsis, StaticTextFlags::End);
    EXPECT_EQ(TransparentStaticFlags(SS_PATHELLIPSIS).ellipsis, StaticTextFlags::Path);
    EXPECT_EQ(TransparentStaticFlags(SS_WORDELLIPSIS).ellipsis, StaticTextFlags::Word);
    EXPECT_FALSE(TransparentStaticFlags(SS_ENDELLIPSIS).wordBreak);
    EXPECT_FALSE(TransparentStaticFlags(0x4).wordBreak);   // other 0xC20C bits stop breaking too
}

TEST(Colours, RefAndHighlight)
{
    EXPECT_EQ(RGB(247, 113, 33), kHighlightColor);
    EXPECT_EQ(ToQColor(kHighlightColor), QColor(247, 113, 33));
    EXPECT_EQ(ToColorRef(QColor(1, 2, 3)), RGB(1, 2, 3));
}
