// The time ruler of the record query page's time playback: one band per
// ruler row (one device or channel and one day) coloured minute by minute
// from its minute map (green scheduled, red alarm, grey none), a time scale
// above, a scroll bar below, and the zoom labels "H", "M" and "S" for the
// whole day, minutes and seconds. A red marker shows each row's play
// position. A double click in a band asks the owner to play that row from
// the clicked second. It keeps only what it draws. UI thread only.
#pragma once

#include <QImage>
#include <QWidget>

#include <functional>
#include <map>
#include <string>

class QSlider;

class CPlayBackTollBar : public QWidget {
public:
    static constexpr int kLabelWidth = 84;
    static constexpr int kScaleHeight = 28;
    static constexpr int kRowHeight = 24;
    static constexpr int kBottom = 62;  // scale band, scroll bar and margins
    static constexpr int kNameChars = 31;
    // The colours of the ruler.
    static const QColor kBackground, kScheduled, kAlarm, kNone, kMarker;

    explicit CPlayBackTollBar(QWidget* parent = nullptr);

    // WM_PLAYBACK_SEEK: row and second of the day, or -100 for a double
    // click on the row's label.
    std::function<void(int row, int second)> onSeek;

    // 0; -1 negative row; -2 the row lies below the row area; -3 more rows
    // than fit.
    int AddRow(const char* minuteMap, const char* name, int row);
    int ClearRow(int row);
    int SetRowDate(int row, int year, int month, int day);
    // -1 second outside 0..86400; -2 no such row.
    int SetRowTime(int row, int second);
    int GetRowTime(int row) const;
    void RedrawAllRows();
    // 1 hours, 2 minutes, 3 seconds; -1 keeps the mode. -10001 for another.
    int DrawRuler(int mode);
    // The zoom label commands.
    void OnZoomHour();
    void OnZoomMinute();
    void OnZoomSecond();

    int ZoomMode() const { return m_nMode; }
    int StartSecond() const { return m_nStartSecond; }
    int SelectedSecond() const { return m_nSelected; }
    int RowsThatFit() const { return (height() - kBottom) / kRowHeight; }
    bool HasRow(int row) const;
    std::string RowName(int row) const;
    // The name as the label column shows it: cut so that what tells two
    // rows apart stays (ui/ElideName.h); the whole name is its tooltip.
    QString ShownRowName(int row) const;
    // Sets the scroll position as a scroll by the operator would.
    void ScrollTo(int second);
    QSlider* Slider() const { return m_slider; }

    // The ruler as painted, for tests and screenshots.
    QImage Render();

protected:
    void paintEvent(QPaintEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void mouseDoubleClickEvent(QMouseEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    bool event(QEvent* e) override;

private:
    struct Row {
        std::string name;
        std::string map;  // 1,440 characters
        int index = -1;
        int playSecond = -1;
        int year = 0, month = 0, day = 0;
    };
    int RulerWidth() const { return width() - kLabelWidth; }
    // The second of the day shown at ruler pixel x (0 = the ruler's left end).
    int SecondAt(int x) const;
    void PaintTo(QPainter& p);
    void PaintScale(QPainter& p);
    void PaintRows(QPainter& p);
    void OnScroll(int action);
    // The band of a click; -1 outside any band.
    int BandRow(int y) const;
    // Where a row's name is drawn, in the label column.
    QRect LabelRect(int top) const { return QRect(2, top + 3, kLabelWidth - 4, 18); }

    std::map<int, Row> m_rows;
    QSlider* m_slider = nullptr;
    int m_nMode = 1;
    int m_nStartSecond = 0;
    int m_nSelected = 0;
    QString m_strInfo;  // "CH:..." under the labels after a click
    QRect m_rcZoom[3];
};
