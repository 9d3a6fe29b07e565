// Widths that follow the texts: the pages place their controls in pixels,
// and a control whose text (another language, a longer name) needs more room
// than the pixel layout gives it gets that room, measured in its own font.
#pragma once

#include <QString>

class QWidget;

namespace ui {

// The room the control's text needs across, measured on the kind of
// control: a label's text, a button's caption with its margins, a check
// box's or option's box and text, a drop-down list's widest entry with its
// arrow. 0 for a control without a text.
int TextNeed(const QWidget* w);
// The larger of the layout's width and the room the text needs.
int FitWidth(const QWidget* w, int layoutWidth);

}  // namespace ui
