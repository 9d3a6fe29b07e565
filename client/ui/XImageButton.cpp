/*
 * Paints a push button as a picture with an optional caption over it, in place of the standard
 * look. The setters store what the next paint reads, while clicks stay with QPushButton.
 */
#include "ui/XImageButton.h"
#include "ui/DoubleClickAsPress.h"

#include <QMouseEvent>
#include <QPainter>

CXImageButton::CXImageButton(QWidget* parent) : QPushButton(parent)
{
    setFlat(true);
}

BOOL CXImageButton::SetImageFile(const std::string& path, const char*)
{
    path_ = path;
    update();
    return TRUE;
}

void CXImageButton::SetCaption(const QString& caption)
{
    caption_ = caption;
    // Stays set from here on; until the first call no caption is drawn.
    hasCaption_ = true;
}

void CXImageButton::SetCaptionColor(COLORREF color)
{
    color_ = color;
}

void CXImageButton::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    if (!path_.empty())
        drawer_.DrawImageFile(path_, rect(), &p);
    if (hasCaption_) {
        p.setFont(ui::SkinFont(110));
        p.setPen(ui::ToQColor(color_));
        p.drawText(rect(), Qt::AlignCenter | Qt::TextSingleLine, caption_);
    }
}

void CXImageButton::mouseDoubleClickEvent(QMouseEvent* e)
{
    // When the helper returns false, the event gets the base class's normal handling.
    if (!ui::ForwardDoubleClickAsPress(e, [this](QMouseEvent* press) { mousePressEvent(press); }))
        QPushButton::mouseDoubleClickEvent(e);
}
