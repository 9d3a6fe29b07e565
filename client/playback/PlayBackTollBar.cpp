/*
 * Draws a day's recordings as one coloured band per row under a time ruler, and turns clicks into
 * times. Three zoom modes share the state: 1 fits the whole day into the width, 2 gives a minute
 * four pixels, 3 gives a second two. m_nStartSecond is the left edge in modes 2 and 3, and
 * m_nSelected, set by a click, is what a zoom centres on. Rows must be added before their date or
 * time can be set. Setters only store values and call update; all drawing goes through PaintTo,
 * for the screen and for Render alike.
 */
#include "playback/PlayBackTollBar.h"

#include <QFontMetrics>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QSlider>
#include <QToolTip>

#include <algorithm>
#include <cstdio>

#include "platform/StringTable.h"
#include "ui/ElideName.h"

const QColor CPlayBackTollBar::kBackground(248, 255, 248);
const QColor CPlayBackTollBar::kScheduled(0, 220, 0);
const QColor CPlayBackTollBar::kAlarm(220, 0, 0);
const QColor CPlayBackTollBar::kNone(220, 220, 220);
const QColor CPlayBackTollBar::kMarker(255, 0, 0);

namespace {

constexpr int kDay = 86400;

QFont RulerFont(int pixels, bool bold = false)
{
    QFont f(QStringLiteral("Arial"));
    f.setPixelSize(pixels);
    f.setBold(bold);
    return f;
}

// Takes the end of the day too: 86400 prints as 24:00:00.
QString Clock(int second)
{
    char t[16];
    std::snprintf(t, sizeof t, "%02d:%02d:%02d", second / 3600, second / 60 % 60, second % 60);
    return QString::fromLatin1(t);
}

// Returns addresses of the shared colours so that PaintRows can find the end of a run by comparing
// pointers.
const QColor* MarkColour(char c)
{
    switch (c) {
    case 'A': return &CPlayBackTollBar::kScheduled;
    case 'B': return &CPlayBackTollBar::kAlarm;
    default: return &CPlayBackTollBar::kNone;
    }
}

}  // namespace

CPlayBackTollBar::CPlayBackTollBar(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("CPlayBackTollBar"));
    m_slider = new QSlider(Qt::Horizontal, this);
    m_slider->setRange(0, kDay);
    m_slider->setSingleStep(60);
    m_slider->setPageStep(600);
    m_slider->hide();  // the whole day needs no scrolling
    // actionTriggered arrives when sliderPosition has moved but value has not yet, so OnScroll can
    // still correct the position. The setValue calls in the zoom methods do not raise it.
    connect(m_slider, &QSlider::actionTriggered, this, [this](int action) { OnScroll(action); });
    setFocusPolicy(Qt::ClickFocus);
    // The click areas of the zoom labels. PaintTo draws the labels with the same numbers, so the
    // two must change together.
    for (int i = 0; i < 3; ++i)
        m_rcZoom[i] = QRect(12 + 18 * i, 16, 12, 14);
}

// A cleared row stays in m_rows with index -1, so finding the key is not enough.
bool CPlayBackTollBar::HasRow(int row) const
{
    auto it = m_rows.find(row);
    return it != m_rows.end() && it->second.index >= 0;
}

std::string CPlayBackTollBar::RowName(int row) const
{
    auto it = m_rows.find(row);
    return it == m_rows.end() ? std::string() : it->second.name;
}

QString CPlayBackTollBar::ShownRowName(int row) const
{
    return ui::ElideName(QFontMetrics(RulerFont(13)), QString::fromStdString(RowName(row)), LabelRect(0).width());
}

// The tip appears only over a row's label, and only when the name had to be shortened. HasRow is
// asked first because a cleared row still has its name. The rectangle passed to showText lets Qt
// hide the tip once the pointer leaves that label.
bool CPlayBackTollBar::event(QEvent* e)
{
    if (e->type() != QEvent::ToolTip)
        return QWidget::event(e);
    const auto* help = static_cast<QHelpEvent*>(e);
    const int r = help->pos().x() < kLabelWidth ? BandRow(help->pos().y()) : -1;
    const QString whole = r >= 0 && HasRow(r) ? QString::fromStdString(RowName(r)) : QString();
    if (!whole.isEmpty() && ShownRowName(r) != whole)
        QToolTip::showText(help->globalPos(), whole, this, LabelRect(kScaleHeight + r * kRowHeight));
    else
        QToolTip::hideText();
    return true;
}

// Refuses a negative row with -1, one that starts below the usable height with -2 and one beyond
// the rows that fit with -3. Adding an existing row replaces its name, map and play time but keeps
// its date.
int CPlayBackTollBar::AddRow(const char* minuteMap, const char* name, int row)
{
    if (row < 0)
        return -1;
    if (row * kRowHeight >= height() - kBottom)
        return -2;
    if (row >= RowsThatFit())
        return -3;
    Row& r = m_rows[row];
    QString text = name ? QString::fromUtf8(name) : QStringLiteral("video%1").arg(row);
    r.name = text.left(kNameChars).toStdString();
    // One character per minute, cut at 1,440. Without a map the row shows its name but no band.
    r.map = minuteMap ? std::string(minuteMap).substr(0, 1440) : std::string();
    r.index = row;
    r.playSecond = -1;
    update();
    return 0;
}

// Name, map and date stay behind; index -1 alone hides the row. Clearing a missing row is no
// error.
int CPlayBackTollBar::ClearRow(int row)
{
    auto it = m_rows.find(row);
    if (it != m_rows.end() && it->second.index == row) {
        it->second.index = -1;
        it->second.playSecond = -1;
        update();
    }
    return 0;
}

// Does nothing for a row not yet added. No repaint is needed, as the date is read only when a
// click builds the info text.
int CPlayBackTollBar::SetRowDate(int row, int year, int month, int day)
{
    auto it = m_rows.find(row);
    if (it != m_rows.end()) {
        it->second.year = year;
        it->second.month = month;
        it->second.day = day;
    }
    return 0;
}

// 86400 is accepted as the end of the day. A cleared row is refused like a missing one.
int CPlayBackTollBar::SetRowTime(int row, int second)
{
    if (second < 0 || second > kDay)
        return -1;
    auto it = m_rows.find(row);
    if (it == m_rows.end() || it->second.index < 0)
        return -2;
    it->second.playSecond = second;
    update();
    return 0;
}

// A missing or cleared row gives 0, while a row whose time was not set yet gives -1.
int CPlayBackTollBar::GetRowTime(int row) const
{
    auto it = m_rows.find(row);
    return it == m_rows.end() || it->second.index < 0 ? 0 : it->second.playSecond;
}

void CPlayBackTollBar::RedrawAllRows() { update(); }

// Mode -1 repaints in the present mode. A mode outside 1 to 3 is refused before anything changes.
// The slider shows only when part of the day is out of view.
int CPlayBackTollBar::DrawRuler(int mode)
{
    if (mode == -1)
        mode = m_nMode;
    if (mode < 1 || mode > 3)
        return -10001;
    m_nMode = mode;
    m_slider->setVisible(mode != 1);
    update();
    return 0;
}

void CPlayBackTollBar::OnZoomHour() { DrawRuler(1); }

// Four pixels a minute: a ruler of 800 pixels spans 12,000 s, so the slider ends at 74,400. With
// 43,200 selected the view starts at 37,200, which puts the selection in the middle.
void CPlayBackTollBar::OnZoomMinute()
{
    const int span = 60 * (RulerWidth() / 4);
    const int end = std::max(0, kDay - span);
    // The range goes first, because setValue clamps to the range in force and would cut the start
    // to that of the previous zoom.
    m_slider->setRange(0, end);
    m_nStartSecond = std::clamp(m_nSelected - span / 2, 0, end);
    m_slider->setValue(m_nStartSecond);
    DrawRuler(2);
}

// Two pixels a second: 800 pixels span 400 s, and a selection at 43,200 starts the view at 43,000.
void CPlayBackTollBar::OnZoomSecond()
{
    const int end = std::max(0, kDay - RulerWidth() / 2);
    m_slider->setRange(0, end);
    m_nStartSecond = std::clamp(m_nSelected - RulerWidth() / 4, 0, end);
    m_slider->setValue(m_nStartSecond);
    DrawRuler(3);
}

// The minute view moves in whole minutes. From a start of 125 a single step forward goes to 180;
// every other action rounds its position down. The second view takes the position as it is.
void CPlayBackTollBar::OnScroll(int action)
{
    int pos = m_slider->sliderPosition();
    if (m_nMode == 2) {
        if (action == QAbstractSlider::SliderSingleStepAdd)
            pos = m_nStartSecond - m_nStartSecond % 60 + 60;
        else
            pos -= pos % 60;
        // The next minute can lie past the slider's end, which need not be a whole minute itself.
        pos = std::min(pos, m_slider->maximum());
        m_slider->setSliderPosition(pos);
    }
    m_nStartSecond = pos;
    update();
}

void CPlayBackTollBar::ScrollTo(int second)
{
    m_slider->setSliderPosition(std::clamp(second, m_slider->minimum(), m_slider->maximum()));
    OnScroll(QAbstractSlider::SliderMove);
}

// The time at a ruler pixel, counted from the ruler's left edge. The minute view starts at a whole
// minute, as its ticks do: with a start of 125, pixel 4 is 120 + 60 = 180. The day view multiplies
// in 64 bits, since x * 86400 leaves the int range for x above 24,855.
int CPlayBackTollBar::SecondAt(int x) const
{
    switch (m_nMode) {
    case 2: return m_nStartSecond / 60 * 60 + x * 15;
    case 3: return m_nStartSecond + x / 2;
    default: return int(static_cast<long long>(x) * kDay / std::max(1, RulerWidth()));
    }
}

// Only pixels 3 to 19 of a row count as its band; the edges between rows and the scale above give
// -1. The row returned need not exist, so callers look it up.
int CPlayBackTollBar::BandRow(int y) const
{
    const int yy = y - kScaleHeight;
    const int r = yy / kRowHeight;
    if (yy > kRowHeight * r + 2 && yy < kRowHeight * r + 20)
        return r;
    return -1;
}

void CPlayBackTollBar::resizeEvent(QResizeEvent*)
{
    m_slider->setGeometry(kLabelWidth, height() - 14, std::max(0, RulerWidth()), 14);
}

void CPlayBackTollBar::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    PaintTo(p);
}

// Paints into an image of the widget's size, so the result can be had without a paint event.
QImage CPlayBackTollBar::Render()
{
    QImage img(size(), QImage::Format_RGB32);
    QPainter p(&img);
    PaintTo(p);
    return img;
}

void CPlayBackTollBar::PaintTo(QPainter& p)
{
    p.fillRect(rect(), kBackground);
    // Time box and zoom labels.
    p.setPen(Qt::black);
    p.setFont(RulerFont(12));
    // The day view starts at midnight whatever m_nStartSecond still holds from another zoom.
    p.drawText(QRect(4, 1, kLabelWidth - 6, 16), Qt::AlignLeft | Qt::AlignVCenter, Clock(m_nMode == 1 ? 0 : m_nStartSecond));
    const UINT zoomText[3] = {1092, 1093, 1094};
    for (int i = 0; i < 3; ++i) {
        p.setFont(RulerFont(12, m_nMode == i + 1));
        p.drawText(QRect(12 + 18 * i, 16, 12, 14), Qt::AlignCenter, LoadStr(zoomText[i]));
    }
    PaintScale(p);
    PaintRows(p);
    // Clicked-time box and the clicked row's day.
    p.setPen(Qt::black);
    p.setFont(RulerFont(12));
    // Empty until the first click on a band, so no selected time is shown before that.
    if (!m_strInfo.isEmpty()) {
        p.drawText(QRect(0, height() - 14, kLabelWidth, 16), Qt::AlignLeft | Qt::AlignVCenter, Clock(m_nSelected));
        // The row and its day whole in the label column: the font gives way.
        int px = 12;
        // Shrinks a pixel at a time from 12 and stops at 8, even if the text is still too wide.
        while (px > 8 && QFontMetrics(RulerFont(px)).horizontalAdvance(m_strInfo) > kLabelWidth - 2)
            --px;
        p.setFont(RulerFont(px));
        p.drawText(QRect(0, height() - 34 - 12, kLabelWidth - 1, 12), Qt::AlignLeft | Qt::AlignVCenter, m_strInfo);
    }
}

void CPlayBackTollBar::PaintScale(QPainter& p)
{
    const int rw = RulerWidth();
    if (rw <= 0)
        return;
    p.save();
    p.translate(kLabelWidth, 0);
    // Labels are 60 pixels wide and may start near the right end; the clip keeps them inside the
    // scale.
    p.setClipRect(0, 0, rw, kScaleHeight);
    p.setPen(Qt::black);
    p.setFont(RulerFont(11));
    auto tick = [&](int x, int top) { p.drawLine(x, top, x, kScaleHeight - 1); };
    auto label = [&](int x, const QString& t) { p.drawText(QRect(x, 8, 60, 12), Qt::AlignLeft | Qt::AlignTop, t); };
    if (m_nMode == 1) {
        // 49 ticks, one each half hour, with longer ones and numbers on the hours. The last would
        // fall at rw, just outside the clip, and is pulled in to rw - 1.
        for (int i = 0; i <= 48; ++i) {
            const int x = int(i * double(rw) / 48.0);
            tick(std::min(x, rw - 1), i % 2 ? 24 : 20);
            if (i % 2 == 0 && i < 48)
                label(x + 1, QString::number(i / 2));
        }
    } else if (m_nMode == 2) {
        // The first tick is the whole minute at or before the start, which keeps ticks and bands
        // aligned through SecondAt.
        const int first = m_nStartSecond / 60;
        for (int mm = first; mm <= first + rw / 4 && mm < 1440; ++mm) {
            const int x = 4 * (mm - first);
            const int m = mm % 60;
            tick(x, m % 10 == 0 ? 20 : m % 5 == 0 ? 22 : 25);
            if (m % 10 == 0)
                label(x + 1, QString::asprintf("%02d:%02d", mm / 60, m));
        }
    } else {
        for (int sec = m_nStartSecond; sec <= m_nStartSecond + rw / 2 && sec < kDay; ++sec) {
            const int x = 2 * (sec - m_nStartSecond);
            const int s = sec % 60;
            tick(x, s % 30 == 0 ? 12 : s % 10 == 0 ? 20 : s % 5 == 0 ? 22 : 25);
            if (s % 30 == 0)
                label(x + 1, Clock(sec));
        }
    }
    p.drawLine(0, kScaleHeight - 1, rw, kScaleHeight - 1);
    p.restore();
}

void CPlayBackTollBar::PaintRows(QPainter& p)
{
    const int rw = RulerWidth();
    const int fit = RowsThatFit();
    const int areaBottom = kScaleHeight + std::max(0, height() - kBottom);
    p.setPen(Qt::black);
    p.drawLine(kLabelWidth - 1, kScaleHeight, kLabelWidth - 1, areaBottom);
    for (int k = 0; k <= fit; ++k)
        p.drawLine(0, kScaleHeight + kRowHeight * k, width(), kScaleHeight + kRowHeight * k);
    if (rw <= 0)
        return;
    for (const auto& [index, row] : m_rows) {
        // A row added when the widget was taller stays in m_rows but is not drawn until it fits
        // again.
        if (row.index < 0 || index >= fit)
            continue;
        const int top = kScaleHeight + kRowHeight * index;
        // The band: runs of one colour across the ruler.
        if (!row.map.empty()) {
            int runStart = 0;
            const QColor* runColour = nullptr;
            // A pixel shows the strongest mark of the minutes it covers, so
            // that a recording of a single minute is never thinner than a
            // pixel, whatever the zoom: alarm before scheduled before none.
            auto colourAt = [&](int x) -> const QColor* {
                const int second = SecondAt(x);
                if (second < 0 || second >= kDay)
                    return nullptr;
                // The last second this pixel covers. On a 960 pixel day view, pixel 1 covers 90 to
                // 179 and so looks at minutes 1 and 2. In the second view two neighbouring pixels
                // can share a second, which would put the end before the start; the lower bound of
                // the clamp prevents that.
                const int last = std::clamp(SecondAt(x + 1) - 1, second, kDay - 1);
                char mark = 'C';
                // Stops at the first alarm, as nothing outranks it. Minutes beyond a short map
                // count as unrecorded.
                for (int minute = second / 60; minute <= last / 60 && mark != 'B'; ++minute) {
                    const char c = std::size_t(minute) < row.map.size() ? row.map[std::size_t(minute)] : 'C';
                    if (c == 'B' || (c == 'A' && mark == 'C'))
                        mark = c;
                }
                return MarkColour(mark);
            };
            // One step past the last pixel closes the final run. A null colour marks pixels after
            // the end of the day, which keep the background.
            for (int x = 0; x <= rw; ++x) {
                const QColor* c = x < rw ? colourAt(x) : nullptr;
                if (x == rw || c != runColour) {
                    if (runColour && x > runStart)
                        p.fillRect(kLabelWidth + runStart, top + 5, x - runStart, 12, *runColour);
                    runStart = x;
                    runColour = c;
                }
            }
        }
        // The name in the label column.
        p.setPen(Qt::black);
        p.setFont(RulerFont(13));
        // A name longer than the column keeps what tells two rows apart.
        const QRect label = LabelRect(top);
        p.drawText(label, Qt::AlignLeft | Qt::AlignVCenter,
                   ui::ElideName(p.fontMetrics(), QString::fromUtf8(row.name.c_str()), label.width()));
        // The play marker.
        int x = -1;
        if (m_nMode == 1) {
            x = int(static_cast<long long>(row.playSecond) * rw / kDay);
        } else if (m_nMode == 2) {
            // 15 s to a pixel: with the view at 36,000, a play time of 36,600 gives 40. A position
            // past the ruler's right end leaves x at -1 and draws no marker.
            const int v = (row.playSecond - m_nStartSecond) / 15;
            if (v >= 0 && v <= rw)
                x = v;
        } else {
            const int v = std::max(0, 2 * (row.playSecond - m_nStartSecond));
            if (v < rw)
                x = v;
        }
        if (x >= 0)
            p.fillRect(kLabelWidth + x, top, 2, kRowHeight, kMarker);
    }
}

// A click on a band sets the time the next zoom centres on. It is taken for any band, with or
// without a row.
void CPlayBackTollBar::mouseReleaseEvent(QMouseEvent* e)
{
    if (e->button() != Qt::LeftButton)
        return;
    const QPoint pos = e->position().toPoint();
    const int r = BandRow(pos.y());
    const int dx = pos.x() - kLabelWidth;
    if (r >= 0 && dx > 0) {
        int second = 0;
        switch (m_nMode) {
        // Four pixels a minute, kept to 15 s: dx 10 adds 150 s.
        case 2: second = m_nStartSecond + dx * 60 / 4; break;
        case 3: second = m_nStartSecond + dx / 2; break;
        default: second = int(static_cast<long long>(dx) * kDay / std::max(1, RulerWidth())); break;
        }
        m_nSelected = second;
        auto it = m_rows.find(r);
        // The single blank for a band without a row is not empty, so PaintTo still shows the
        // clicked time.
        m_strInfo = it != m_rows.end() ? QString::asprintf("CH:%d %d-%02d-%02d", it->second.index, it->second.year,
                                                           it->second.month, it->second.day)
                                       : QStringLiteral(" ");
        update();
    }
    if (m_rcZoom[0].contains(pos))
        OnZoomHour();
    else if (m_rcZoom[1].contains(pos))
        OnZoomMinute();
    else if (m_rcZoom[2].contains(pos))
        OnZoomSecond();
}

// Hands the row and time to onSeek and leaves the selection to the release handler. The row may be
// an empty one, so the receiver must check it.
void CPlayBackTollBar::mouseDoubleClickEvent(QMouseEvent* e)
{
    if (e->button() != Qt::LeftButton)
        return;
    const QPoint pos = e->position().toPoint();
    const int r = BandRow(pos.y());
    if (r < 0)
        return;
    const int dx = pos.x() - kLabelWidth;
    // Stays -100 for a double click in the label column, which tells the receiver that a row but
    // no time was meant.
    int second = -100;
    if (dx > 0) {
        switch (m_nMode) {
        // Dividing first seeks to a whole minute of the view: dx 10 adds 120 s here, where a
        // single click adds 150.
        case 2: second = m_nStartSecond + (dx / 4) * 60; break;
        case 3: second = m_nStartSecond + dx / 2; break;
        default: second = int(static_cast<long long>(dx) * kDay / std::max(1, RulerWidth())); break;
        }
    }
    if (onSeek && parentWidget())
        onSeek(r, second);
}

// A key event arrives accepted, so returning without the base call keeps Enter from passing to the
// parent, where a dialog would press its default button.
void CPlayBackTollBar::keyPressEvent(QKeyEvent* e)
{
    // Enter does not close anything here.
    if (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter)
        return;
    QWidget::keyPressEvent(e);
}
