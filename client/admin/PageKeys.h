// The keys a page of the configuration dialogs swallows, as a dialog would
// take them: Enter and Esc (and Alt+F4 where the page asks for it).
#pragma once

#include <QKeyEvent>

namespace admin {

inline bool IsDialogKey(const QKeyEvent* e, bool altF4 = false)
{
    const int k = e->key();
    return k == Qt::Key_Return || k == Qt::Key_Enter || k == Qt::Key_Escape ||
           (altF4 && k == Qt::Key_F4 && (e->modifiers() & Qt::AltModifier));
}

}  // namespace admin
