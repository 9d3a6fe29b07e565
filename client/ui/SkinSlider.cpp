/*
 * Paints a horizontal slider by stretching pieces of a bitmap that the constructor loads once. The
 * current style still supplies the channel and thumb rectangles, so the picture changes the look
 * and not the geometry. Each paint lays down background, margins and thumb in that order, later
 * pieces covering earlier ones.
 */
#include "ui/SkinSlider.h"

#include <QPainter>
#include <QStyle>
#include <QStyleOptionSlider>

#include "app/StrFunc.h"

CSkinSlider::CSkinSlider(QWidget* parent) : QSlider(Qt::Horizontal, parent)
{
    const std::string path = GetResourceDir() + "Images/bar.bmp";
    bar_.load(QString::fromUtf8(path.c_str()), "BMP");
}

void CSkinSlider::ShowThumb(BOOL show)
{
    // BOOL is an integer, so both sides are reduced to truth values: going from 1 to 2 counts as
    // no change.
    if ((show != FALSE) == (thumb_ != FALSE))
        return;
    thumb_ = show;
    repaint();
}

QRect CSkinSlider::ChannelRect() const
{
    QStyleOptionSlider opt;
    initStyleOption(&opt);
    return style()->subControlRect(QStyle::CC_Slider, &opt, QStyle::SC_SliderGroove, this);
}

QRect CSkinSlider::ThumbRect() const
{
    QStyleOptionSlider opt;
    initStyleOption(&opt);
    return style()->subControlRect(QStyle::CC_Slider, &opt, QStyle::SC_SliderHandle, this);
}

void CSkinSlider::paintEvent(QPaintEvent* e)
{
    ++paints_;
    if (bar_.isNull()) {
        QSlider::paintEvent(e);
        return;
    }
    const int w = width(), h = height(), H = bar_.height();
    QPainter p(this);
    auto stretch = [&](int srcX, int srcW, const QRect& dst) {
        // A piece reaching past the picture's right edge is skipped: the thumb needs 23 + 9 = 32
        // columns, so a narrower picture draws no thumb.
        if (srcX + srcW <= bar_.width() && dst.width() > 0 && dst.height() > 0)
            p.drawImage(dst, bar_, QRect(srcX, 0, srcW, H));
    };
    stretch(13, 1, QRect(0, 0, w, h));
    const QRect channel = ChannelRect();
    if (channel.left() != 0)
        stretch(0, 1, QRect(0, 0, channel.left(), h));
    // QRect::right() is the last column inside. With w = 100 and a channel from 5 to 94, the right
    // margin starts at 95 and is 5 wide.
    if (channel.right() + 1 != w)
        stretch(0, 1, QRect(channel.right() + 1, 0, w - channel.right() - 1, h));
    if (thumb_)
        stretch(23, 9, ThumbRect());
}
