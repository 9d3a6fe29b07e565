#include "ui/XImageButton.h"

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
    // The second click of a double click is a click of its own.
    if (e->button() == Qt::LeftButton) {
        QMouseEvent press(QEvent::MouseButtonPress, e->position(), e->scenePosition(), e->globalPosition(),
                          e->button(), e->buttons(), e->modifiers());
        mousePressEvent(&press);
        e->setAccepted(press.isAccepted());
        return;
    }
    QPushButton::mouseDoubleClickEvent(e);
}
