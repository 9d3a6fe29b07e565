/*
 * Draws a group box frame that leaves a gap in its top line for the caption. The padded title is
 * measured with the widget's font, and its extent and alignment are turned into the gap's edges
 * and the height of the top line. paintEvent then runs open polylines from one side of the gap
 * round the box to the other, and writes the caption last. The geometry calculation touches no
 * widget, so it can be used with plain numbers.
 */
#include "ui/TGroupBox.h"

#include <QPainter>

namespace ui {

// For a box 200 wide at (0, 0) and a caption of 40 by 16, lineY is 8 and the gap runs from 10 to
// 50 on the left, 150 to 190 on the right, or 80 to 120 centred.
GroupCaption GroupBoxCaptionGeometry(const QRect& rect, int cx, int cy, unsigned alignBits)
{
    GroupCaption g;
    g.lineY = rect.top() + cy / 2;
    switch (alignBits & 0x300) {
    case 0x200:
        // QRect::right() is one less than left + width, hence the + 1 before the 10 pixel inset is
        // taken off.
        g.right = rect.right() + 1 - 10;
        g.left = g.right - cx;
        break;
    case 0x300:
        g.left = (rect.width() - cx) / 2;
        g.right = g.left + cx;
        break;
    default:
        g.left = rect.left() + 10;
        g.right = g.left + cx;
        break;
    }
    return g;
}

}  // namespace ui

// Translates Qt's alignment into the bits the geometry function switches on; whatever is neither
// centred nor right counts as left.
unsigned CTGroupBox::AlignBits() const
{
    const Qt::Alignment a = alignment();
    if (a & Qt::AlignHCenter)
        return 0x300;
    if (a & Qt::AlignRight)
        return 0x200;
    return 0;
}

ui::GroupCaption CTGroupBox::CaptionGeometry() const
{
    const QFontMetrics fm(font());
    const QString cap = CaptionText();
    return ui::GroupBoxCaptionGeometry(rect(), fm.horizontalAdvance(cap), fm.height(), AlignBits());
}

void CTGroupBox::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setFont(font());
    const QFontMetrics fm(font());
    const QString cap = CaptionText();
    const ui::GroupCaption g = CaptionGeometry();
    // Edges as the frame is drawn: right and bottom are the last pixels.
    const int left = 0, right = width(), bottom = height(), y = g.lineY;
    const QPalette& pal = palette();
    const QColor highlight = pal.color(QPalette::Light);
    if (isFlat()) {
        p.setPen(QPen(Qt::black, 1));
        p.drawPolyline(QPolygon({QPoint(g.left, y), QPoint(left, y), QPoint(left, bottom - 1),
                                 QPoint(right - 1, bottom - 1), QPoint(right - 1, y), QPoint(g.right, y)}));
        // The light line follows the black one a pixel further inside, on all four sides.
        p.setPen(QPen(highlight, 1));
        p.drawPolyline(QPolygon({QPoint(g.left, y + 1), QPoint(left + 1, y + 1), QPoint(left + 1, bottom - 2),
                                 QPoint(right - 2, bottom - 2), QPoint(right - 2, y + 1), QPoint(g.right, y + 1)}));
    } else {
        // The etched look is a dark outline with a light one shifted a pixel down and right: light
        // falls inside the top and left edges but outside the bottom and right ones.
        p.setPen(QPen(pal.color(QPalette::Dark), 1));
        p.drawPolyline(QPolygon({QPoint(g.left, y), QPoint(left, y), QPoint(left, bottom - 2),
                                 QPoint(right - 2, bottom - 2), QPoint(right - 2, y), QPoint(g.right, y)}));
        p.setPen(QPen(highlight, 1));
        p.drawPolyline(QPolygon({QPoint(g.left, y + 1), QPoint(left + 1, y + 1), QPoint(left + 1, bottom - 2)}));
        p.drawPolyline(QPolygon({QPoint(left, bottom - 1), QPoint(right - 1, bottom - 1), QPoint(right - 1, y - 1)}));
        p.drawLine(QPoint(right - 3, y + 1), QPoint(g.right, y + 1));
    }
    const QRect capRect(g.left, g.lineY - fm.height() / 2, g.right - g.left, fm.height());
    if (isEnabled()) {
        p.setPen(pal.color(QPalette::WindowText));
        p.drawText(capRect, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine | Qt::TextDontClip, cap);
    } else {
        // Embossed: a light copy one pixel down and right under the grey text.
        const QRect at(g.left, 0, g.right - g.left, fm.height());
        p.setPen(highlight);
        p.drawText(at.translated(1, 1), Qt::AlignLeft | Qt::AlignTop | Qt::TextShowMnemonic, cap);
        p.setPen(pal.color(QPalette::Disabled, QPalette::WindowText).darker(150));
        p.drawText(at, Qt::AlignLeft | Qt::AlignTop | Qt::TextShowMnemonic, cap);
    }
}
