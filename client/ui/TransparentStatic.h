// A static that draws only its text, so the page picture shows through.
// The static styles (SS_ bits) choose alignment, line breaking and ellipsis.
#pragma once

#include <QLabel>

#include <string_view>

#include "platform/WinTypes.h"

namespace ui {

constexpr DWORD SS_CENTER = 0x1;
constexpr DWORD SS_RIGHT = 0x2;
constexpr DWORD SS_NOPREFIX = 0x80;
constexpr DWORD SS_CENTERIMAGE = 0x200;
constexpr DWORD SS_ENDELLIPSIS = 0x4000;
constexpr DWORD SS_PATHELLIPSIS = 0x8000;
constexpr DWORD SS_WORDELLIPSIS = 0xC000;

// The text-drawing choice of a static style.
struct StaticTextFlags {
    Qt::Alignment align = Qt::AlignLeft | Qt::AlignTop;
    bool singleLine = false;
    bool wordBreak = false;
    bool noPrefix = false;
    enum Ellipsis { None, Word, End, Path } ellipsis = None;
};
StaticTextFlags TransparentStaticFlags(DWORD style);

}  // namespace ui

class CTransparentStatic : public QLabel {
    Q_OBJECT
public:
    explicit CTransparentStatic(QWidget* parent = nullptr, DWORD style = 0);

    void SetTextW(const QString& text);
    void SetText(std::string_view gbk);
    // The paint body; pages call it right after changing the text.
    void PaintText();
    void SetStaticStyle(DWORD style) { style_ = style; update(); }
    DWORD StaticStyle() const { return style_; }

protected:
    void paintEvent(QPaintEvent* e) override;

private:
    DWORD style_;
};
