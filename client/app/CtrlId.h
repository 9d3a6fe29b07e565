// Numeric control ids on Qt widgets, so that dialog code can address its
// children by the ids it was designed with (the dynamic property "ctrlId").
#pragma once

class QWidget;

void SetCtrlId(QWidget* widget, int id);
// The first descendant of parent that carries the id; nullptr when none.
QWidget* FindCtrl(QWidget* parent, int id);
// The same among parent's own children only (a child dialog's controls may
// reuse the id).
QWidget* FindChildCtrl(QWidget* parent, int id);
