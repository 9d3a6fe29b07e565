#include "ui/SkinStatic.h"

#include <QPainter>

#include "ui/UiCommon.h"

void CSkinStatic::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.fillRect(rect(), ui::ToQColor(0xF8FFF8));
    p.setFont(font());
    // The light ground needs dark text whatever the window palette says.
    p.setPen(Qt::black);
    p.drawText(rect(), Qt::AlignLeft | Qt::AlignTop, text());
}
