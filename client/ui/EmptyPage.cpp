/*
 * Paints a panel in one pass: background, outline, centred name.
 */
#include "ui/EmptyPage.h"

#include <QPainter>

#include "ui/UiCommon.h"

CEmptyPage::CEmptyPage(const QString& name, QColor background, QWidget* parent)
    : QWidget(parent), name_(name), background_(background)
{
    setObjectName(name);
    // Qt does not clear the widget beforehand, so paintEvent must fill its whole rectangle.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void CEmptyPage::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.fillRect(rect(), background_);
    p.setPen(background_.lightness() > 128 ? QColor(120, 120, 120) : QColor(90, 90, 90));
    p.drawRect(rect().adjusted(0, 0, -1, -1));
    p.setFont(ui::SkinFont(90));
    p.drawText(rect(), Qt::AlignCenter, name_);
}
