// Small shared pieces of the skinned widgets: colour values as the dialogs
// give them, dialog results, the skin font and the title of boxes.
#pragma once

#include <QColor>
#include <QFont>
#include <QString>

#include <functional>

#include "platform/WinTypes.h"

// 0x00BBGGRR, as the dialogs write their colours.
using COLORREF = DWORD;

constexpr COLORREF RGB(BYTE r, BYTE g, BYTE b)
{
    return static_cast<COLORREF>(r) | (static_cast<COLORREF>(g) << 8) | (static_cast<COLORREF>(b) << 16);
}

// The skin's highlight: selected and hovered captions.
constexpr COLORREF kHighlightColor = 0x2171F7;
// "Use the system colour" in the report list's colour calls.
constexpr COLORREF kDefaultColor = 0xFFFFFFFF;

constexpr int IDOK = 1;
constexpr int IDCANCEL = 2;

namespace ui {

inline QColor ToQColor(COLORREF c)
{
    return QColor(c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF);
}

inline COLORREF ToColorRef(const QColor& c)
{
    return RGB(static_cast<BYTE>(c.red()), static_cast<BYTE>(c.green()), static_cast<BYTE>(c.blue()));
}

// The dialogs' point fonts (given for "宋体") map to the CJK font the skin
// ships with; the size is in tenths of a point, as the dialogs give it.
constexpr const char* kSkinFontFamily = "WenQuanYi Micro Hei";
QFont SkinFont(int pointTenths);

// The configured title of the client (window captions of the boxes), from
// the user file's setting. A source set here takes its place (tests).
QString UiTitle();
void SetUiTitleSource(std::function<QString()> source);

}  // namespace ui
