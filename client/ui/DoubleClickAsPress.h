#pragma once
// The skin's buttons take a fast second click as a click of its own, as the
// operator expects of toolbar buttons pressed in quick succession.

#include <QMouseEvent>

namespace ui {

// Hands a left double click to press (the button's mousePressEvent) as a
// press; false for other buttons, which the caller handles as usual.
template <class Press>
bool ForwardDoubleClickAsPress(QMouseEvent* e, Press press)
{
    if (e->button() != Qt::LeftButton)
        return false;
    QMouseEvent asPress(QEvent::MouseButtonPress, e->position(), e->scenePosition(), e->globalPosition(),
                        e->button(), e->buttons(), e->modifiers());
    press(&asPress);
    e->setAccepted(asPress.isAccepted());
    return true;
}

}  // namespace ui
