// A slider painted from the small picture "Images/bar.bmp" of the program
// folder: column 13 fills the background and channel, column 0 the margins
// beside the channel, columns 23 to 31 the thumb. Without the picture the
// standard painting stays.
#pragma once

#include <QImage>
#include <QSlider>

#include "platform/WinTypes.h"

class CSkinSlider : public QSlider {
    Q_OBJECT
public:
    explicit CSkinSlider(QWidget* parent = nullptr);

    // Repaints at once, only when the flag changes.
    void ShowThumb(BOOL show);
    BOOL IsThumbShown() const { return thumb_; }
    bool HasPicture() const { return !bar_.isNull(); }
    int PaintCount() const { return paints_; }

    // The channel and thumb rectangles the painting uses.
    QRect ChannelRect() const;
    QRect ThumbRect() const;

protected:
    void paintEvent(QPaintEvent* e) override;

private:
    QImage bar_;
    BOOL thumb_ = TRUE;
    int paints_ = 0;
};
