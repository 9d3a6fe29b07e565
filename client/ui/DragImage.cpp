/*
 * Shows a pixmap in a window of its own during a drag: ItemPicture paints the row, the constructor
 * takes the result with its hot spot, and MoveTo then follows the pointer.
 */
#include "ui/DragImage.h"

#include <QPainter>
#include <QTreeWidget>

#include <algorithm>

namespace ui {

// The window has no parent, so whoever creates it must delete it.
DragImage::DragImage(const QPixmap& picture, QPoint hotSpot)
    : QWidget(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint |
                           Qt::X11BypassWindowManagerHint | Qt::WindowTransparentForInput |
                           Qt::WindowDoesNotAcceptFocus),
      picture_(picture), hotSpot_(hotSpot)
{
    setObjectName(QStringLiteral("DragImage"));
    setAttribute(Qt::WA_ShowWithoutActivating);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setFocusPolicy(Qt::NoFocus);
    // Sized in device-independent pixels: a 200 x 40 pixmap with ratio 2 makes a 100 x 20 window.
    setFixedSize(picture_.deviceIndependentSize().toSize());
}

QPixmap DragImage::ItemPicture(const QTreeWidget& tree, const QTreeWidgetItem& item)
{
    constexpr int kPad = 2, kGap = 3;
    const QSize iconSize = tree.iconSize();
    const QIcon icon = item.icon(0);
    const QString text = item.text(0);
    const QFontMetrics fm(tree.font());
    // A missing icon takes neither width nor gap. A 16-pixel icon and 60 pixels of text give 2 +
    // 19 + 60 + 2 = 83.
    const int iconWidth = icon.isNull() ? 0 : iconSize.width() + kGap;
    const int w = kPad + iconWidth + fm.horizontalAdvance(text) + kPad;
    const int h = std::max(iconSize.height(), fm.height()) + 2 * kPad;
    QPixmap pm(w, h);
    const QPalette& pal = tree.palette();
    pm.fill(pal.color(QPalette::Base));
    QPainter p(&pm);
    if (!icon.isNull())
        icon.paint(&p, QRect(QPoint(kPad, (h - iconSize.height()) / 2), iconSize));
    p.setFont(tree.font());
    p.setPen(pal.color(QPalette::Text));
    p.drawText(QRect(kPad + iconWidth, 0, w - kPad - iconWidth, h), Qt::AlignLeft | Qt::AlignVCenter, text);
    return pm;
}

void DragImage::MoveTo(QPoint global)
{
    // Placed before the first show, so the picture does not appear elsewhere first. Pointer (500,
    // 300) with hot spot (10, 8) gives (490, 292).
    move(global - hotSpot_);
    if (!isVisible())
        show();
    raise();
}

void DragImage::paintEvent(QPaintEvent*)
{
    QPainter(this).drawPixmap(0, 0, picture_);
}

}  // namespace ui
