// The time ruler, rendered to an image and sampled: the minute colours in
// the three zoom modes, the play markers, the row rules, and clicks and
// double clicks turned into seconds.
#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QHelpEvent>
#include <QMouseEvent>
#include <QSlider>
#include <QToolTip>

#include <string>

#include "playback/PlayBackTollBar.h"

namespace {

// 720 ruler pixels: two minutes a pixel for the whole day.
constexpr int kW = 84 + 720;
constexpr int kH = 62 + 24 * 4 + 4;  // four rows fit, with four pixels to spare

std::string Map()
{
    std::string m(1440, 'C');
    std::fill(m.begin() + 600, m.begin() + 660, 'A');  // 10:00 to 10:59
    std::fill(m.begin() + 720, m.begin() + 730, 'B');  // 12:00 to 12:09
    return m;
}

class RulerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        bar = new CPlayBackTollBar(&parent);
        bar->resize(kW, kH);
        bar->onSeek = [this](int row, int second) { seeks.push_back({row, second}); };
    }
    QColor At(int x, int y) { return QColor(bar->Render().pixel(x, y)); }
    // The middle of row r's coloured strip.
    static int BandY(int r) { return 28 + 24 * r + 10; }
    void Click(int x, int y, bool dbl = false)
    {
        const QPointF p(x, y);
        if (dbl) {
            QMouseEvent e(QEvent::MouseButtonDblClick, p, bar->mapToGlobal(p), Qt::LeftButton, Qt::LeftButton,
                          Qt::NoModifier);
            QApplication::sendEvent(bar, &e);
        } else {
            QMouseEvent e(QEvent::MouseButtonRelease, p, bar->mapToGlobal(p), Qt::LeftButton, Qt::NoButton,
                          Qt::NoModifier);
            QApplication::sendEvent(bar, &e);
        }
    }

    QWidget parent;
    CPlayBackTollBar* bar = nullptr;
    std::vector<std::pair<int, int>> seeks;
};

TEST_F(RulerTest, RowsThatFitAndTheirRules)
{
    const std::string map = Map();
    EXPECT_EQ(bar->AddRow(map.c_str(), "gate", -1), -1);
    EXPECT_EQ(bar->AddRow(map.c_str(), "gate", 5), -2);
    EXPECT_EQ(bar->AddRow(map.c_str(), "gate", 4), -3) << "inside the area, but not a whole row";
    bar->resize(kW, kH + 24);
    EXPECT_EQ(bar->AddRow(map.c_str(), "gate", 4), 0);
    EXPECT_EQ(bar->AddRow(nullptr, nullptr, 1), 0);
    EXPECT_EQ(bar->RowName(1), "video1");
    EXPECT_EQ(bar->AddRow(map.c_str(), std::string(40, 'n').c_str(), 2), 0);
    EXPECT_EQ(bar->RowName(2).size(), 31u);

    EXPECT_EQ(bar->SetRowTime(4, 86400), 0);
    EXPECT_EQ(bar->SetRowTime(4, 86401), -1);
    EXPECT_EQ(bar->SetRowTime(4, -1), -1);
    EXPECT_EQ(bar->SetRowTime(3, 10), -2) << "no such row";
    EXPECT_EQ(bar->GetRowTime(4), 86400);
    bar->ClearRow(4);
    EXPECT_EQ(bar->SetRowTime(4, 10), -2) << "a cleared row";
    EXPECT_EQ(bar->GetRowTime(4), 0);
    EXPECT_FALSE(bar->HasRow(4));
    EXPECT_EQ(bar->DrawRuler(7), -10001);
}

TEST_F(RulerTest, MinuteColoursInTheThreeZoomModes)
{
    const std::string map = Map();
    ASSERT_EQ(bar->AddRow(map.c_str(), "gate", 0), 0);
    ASSERT_EQ(bar->AddRow(nullptr, "empty", 1), 0);
    // Hours: minute m at pixel m / 2.
    struct Sample {
        int minute;
        QColor colour;
    } hours[] = {{100, CPlayBackTollBar::kNone}, {600, CPlayBackTollBar::kScheduled},
                 {658, CPlayBackTollBar::kScheduled}, {660, CPlayBackTollBar::kNone},
                 {720, CPlayBackTollBar::kAlarm}, {728, CPlayBackTollBar::kAlarm}, {730, CPlayBackTollBar::kNone}};
    for (const Sample& s : hours)
        EXPECT_EQ(At(84 + s.minute / 2, BandY(0)), s.colour) << "minute " << s.minute;
    EXPECT_EQ(At(84 + 300, BandY(1)), CPlayBackTollBar::kBackground) << "a row without a map";
    EXPECT_EQ(At(84 + 300, 28 + 24 * 3 + 10), CPlayBackTollBar::kBackground) << "no row";

    // Minutes: a click at 10:00 selects it; the view centres there, four
    // pixels a minute from a whole minute.
    Click(84 + 300, BandY(0));
    ASSERT_EQ(bar->SelectedSecond(), 36000);
    Click(30 + 6, 16 + 7);  // "M"
    ASSERT_EQ(bar->ZoomMode(), 2);
    const int start = 36000 - 60 * (720 / 4) / 2;
    ASSERT_EQ(bar->StartSecond(), start);
    const int first = start / 60;
    EXPECT_EQ(At(84 + 4 * (599 - first) + 1, BandY(0)), CPlayBackTollBar::kNone);
    EXPECT_EQ(At(84 + 4 * (600 - first) + 1, BandY(0)), CPlayBackTollBar::kScheduled);
    EXPECT_EQ(At(84 + 4 * (659 - first) + 3, BandY(0)), CPlayBackTollBar::kScheduled);
    EXPECT_EQ(At(84 + 4 * (660 - first), BandY(0)), CPlayBackTollBar::kNone);

    // Seconds: two pixels a second.
    Click(48 + 6, 16 + 7);  // "S"
    ASSERT_EQ(bar->ZoomMode(), 3);
    const int s3 = 36000 - 720 / 4;
    ASSERT_EQ(bar->StartSecond(), s3);
    EXPECT_EQ(At(84 + 2 * (35999 - s3), BandY(0)), CPlayBackTollBar::kNone);
    EXPECT_EQ(At(84 + 2 * (36000 - s3), BandY(0)), CPlayBackTollBar::kScheduled);

    Click(12 + 6, 16 + 7);  // "H"
    EXPECT_EQ(bar->ZoomMode(), 1);
}

// A lone minute of recording (scheduled or alarm) at the start, middle and
// end of the day, on rulers narrower and wider than a pixel a minute, is at
// least one pixel of its colour in every zoom; an alarm minute wins a pixel
// it shares with a scheduled one.
TEST_F(RulerTest, ALoneMinuteIsAtLeastAPixelWideAtEveryZoom)
{
    struct Case {
        int rulerWidth, minute;
        char mark;
    } cases[] = {{720, 0, 'A'}, {720, 777, 'B'}, {720, 1439, 'A'}, {500, 1, 'A'},   {500, 433, 'B'},
                 {500, 1438, 'B'}, {333, 1001, 'A'}, {1800, 601, 'A'}, {1800, 1439, 'B'}};
    for (const Case& c : cases) {
        bar->resize(84 + c.rulerWidth, kH);
        std::string map(1440, 'C');
        map[std::size_t(c.minute)] = c.mark;
        bar->ClearRow(0);
        ASSERT_EQ(bar->AddRow(map.c_str(), "gate", 0), 0);
        bar->SetRowTime(0, c.minute < 720 ? 86000 : 100);  // the play marker elsewhere
        const QColor want = c.mark == 'B' ? CPlayBackTollBar::kAlarm : CPlayBackTollBar::kScheduled;
        for (int zoom = 1; zoom <= 3; ++zoom) {
            bar->OnZoomHour();
            if (zoom == 2)
                bar->OnZoomMinute();
            else if (zoom == 3)
                bar->OnZoomSecond();
            bar->ScrollTo(std::max(0, c.minute * 60 - 30));
            const QImage img = bar->Render();
            int lit = 0;
            for (int x = 84; x < img.width(); ++x)
                lit += QColor(img.pixel(x, BandY(0))) == want;
            EXPECT_GE(lit, 1) << "width " << c.rulerWidth << " minute " << c.minute << " zoom " << zoom;
        }
    }
    // Alarm and scheduled in one pixel of the whole day: the alarm shows.
    bar->resize(84 + 360, kH);
    std::string map(1440, 'C');
    map[800] = 'A';
    map[801] = 'B';
    bar->ClearRow(0);
    bar->AddRow(map.c_str(), "gate", 0);
    bar->OnZoomHour();
    EXPECT_EQ(At(84 + 200, BandY(0)), CPlayBackTollBar::kAlarm);
    EXPECT_EQ(At(84 + 199, BandY(0)), CPlayBackTollBar::kNone);
}

TEST_F(RulerTest, PlayMarkers)
{
    const std::string map = Map();
    bar->AddRow(map.c_str(), "gate", 0);
    bar->AddRow(map.c_str(), "yard", 1);
    bar->SetRowTime(0, 36000);
    EXPECT_EQ(At(84 + 300, 28 + 1), CPlayBackTollBar::kMarker);
    EXPECT_EQ(At(84 + 301, 28 + 22), CPlayBackTollBar::kMarker) << "two pixels wide, the whole band";
    EXPECT_EQ(At(84 + 302, 28 + 1), CPlayBackTollBar::kBackground);
    EXPECT_EQ(At(84, 28 + 24 + 1), CPlayBackTollBar::kMarker) << "an unset position sits at the left end";
    // Minutes: the unset marker only while the start is below 14 seconds.
    bar->OnZoomMinute();
    bar->ScrollTo(0);
    EXPECT_EQ(At(84, 28 + 24 + 1), CPlayBackTollBar::kMarker);
    bar->ScrollTo(60);
    EXPECT_EQ(bar->StartSecond(), 60);
    EXPECT_NE(At(84, 28 + 24 + 1), CPlayBackTollBar::kMarker);
    bar->ScrollTo(35125);  // a scroll keeps whole minutes
    EXPECT_EQ(bar->StartSecond(), 35100);
    EXPECT_EQ(At(84 + (36000 - 35100) / 15, 28 + 1), CPlayBackTollBar::kMarker);
}

TEST_F(RulerTest, ClicksAndDoubleClicksAsSeconds)
{
    const std::string map = Map();
    bar->AddRow(map.c_str(), "gate", 0);
    bar->SetRowDate(0, 2026, 3, 9);
    struct Case {
        int x, y;
        int row, second;  // row -1: nothing posted
    } hours[] = {
        {84 + 300, BandY(0), 0, 36000},
        {84 + 1, BandY(0), 0, 120},
        {40, BandY(0), 0, -100},          // the label
        {84 + 300, BandY(2), 2, 36000},   // a row without a device: the page decides
        {84 + 300, 28 + 24 + 1, -1, 0},   // between bands
        {84 + 300, 10, -1, 0},            // the scale
    };
    for (const Case& c : hours) {
        seeks.clear();
        Click(c.x, c.y, true);
        if (c.row < 0) {
            EXPECT_TRUE(seeks.empty()) << c.x << "," << c.y;
        } else {
            ASSERT_EQ(seeks.size(), 1u) << c.x << "," << c.y;
            EXPECT_EQ(seeks[0], std::make_pair(c.row, c.second)) << c.x << "," << c.y;
        }
    }
    // Minutes: a single click keeps 15 seconds, a double click whole minutes.
    Click(84 + 300, BandY(0));
    bar->OnZoomMinute();
    const int start = bar->StartSecond();
    Click(84 + 10, BandY(0));
    EXPECT_EQ(bar->SelectedSecond(), start + 150);
    seeks.clear();
    Click(84 + 10, BandY(0), true);
    ASSERT_EQ(seeks.size(), 1u);
    EXPECT_EQ(seeks[0].second, start + 120);
    // Seconds: half a second a pixel.
    bar->OnZoomSecond();
    const int s3 = bar->StartSecond();
    seeks.clear();
    Click(84 + 11, BandY(0), true);
    ASSERT_EQ(seeks.size(), 1u);
    EXPECT_EQ(seeks[0].second, s3 + 5);
}

// Two rows whose names differ only in a "(2)" the 84-pixel column cannot
// hold whole: each keeps its "(2)" or lack of it and its channel's number,
// and the whole name is the tooltip over the label column.
TEST_F(RulerTest, ACutRowNameKeepsWhatTellsTwoRowsApart)
{
    const std::string map = Map();
    bar->show();
    ASSERT_EQ(bar->AddRow(map.c_str(), "Warehouse(2)-Channel-2", 0), 0);
    ASSERT_EQ(bar->AddRow(map.c_str(), "Warehouse-Channel-2", 1), 0);
    const QString first = bar->ShownRowName(0), second = bar->ShownRowName(1);
    EXPECT_NE(first, second);
    EXPECT_TRUE(first.contains("(2)") && first.endsWith("-2")) << first.toStdString();
    EXPECT_TRUE(second.endsWith("-2") && !second.contains("(2)")) << second.toStdString();

    auto tipAt = [&](int x, int row) {
        // A tooltip hides after a short delay.
        QToolTip::hideText();
        QElapsedTimer hiding;
        hiding.start();
        while (QToolTip::isVisible() && hiding.elapsed() < 2000)
            QApplication::processEvents(QEventLoop::AllEvents, 20);
        const QPoint p(x, BandY(row));
        QHelpEvent help(QEvent::ToolTip, p, bar->mapToGlobal(p));
        QApplication::sendEvent(bar, &help);
        return QToolTip::isVisible() ? QToolTip::text() : QString();
    };
    EXPECT_EQ(tipAt(20, 0), "Warehouse(2)-Channel-2");
    EXPECT_EQ(tipAt(20, 1), "Warehouse-Channel-2");
    EXPECT_NE(tipAt(300, 0), "Warehouse(2)-Channel-2") << "over the ruler itself";
}

}  // namespace
