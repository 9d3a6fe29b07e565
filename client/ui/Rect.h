// A rectangle as the dialogs give it: left, top, right, bottom (right and
// bottom just outside), with the conversion to Qt's x, y, width, height.
#pragma once

#include <QRect>

struct RECT {
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;

    int Width() const { return right - left; }
    int Height() const { return bottom - top; }
    QRect ToQRect() const { return QRect(left, top, right - left, bottom - top); }
    static RECT FromQRect(const QRect& r) { return {r.x(), r.y(), r.x() + r.width(), r.y() + r.height()}; }
    bool operator==(const RECT&) const = default;
};
