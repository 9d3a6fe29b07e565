/*
 * Draws a label's text without any background, laid out by a word of static style bits.
 * TransparentStaticFlags turns that word into alignment, line mode, prefix handling and ellipsis.
 * paintEvent decodes it afresh each time, so a new style takes effect at the next paint. Text
 * given as bytes is converted first, and both setters end in QLabel's own text.
 */
#include "ui/TransparentStatic.h"

#include <QPainter>

#include "app/StrFunc.h"

namespace ui {

StaticTextFlags TransparentStaticFlags(DWORD style)
{
    StaticTextFlags f;
    Qt::Alignment h = Qt::AlignLeft;
    if (style & SS_RIGHT)
        h = Qt::AlignRight;
    // Tested after SS_RIGHT, so centring wins when both bits are set.
    if (style & SS_CENTER)
        h = Qt::AlignHCenter;
    Qt::Alignment v = Qt::AlignTop;
    if (style & SS_CENTERIMAGE) {
        v = Qt::AlignVCenter;
        f.singleLine = true;
    }
    f.align = h | v;
    f.noPrefix = (style & SS_NOPREFIX) != 0;
    // SS_WORDELLIPSIS is the other two ellipsis bits together, so it needs the full comparison and
    // must come first; 0xC000 would otherwise be taken for SS_ENDELLIPSIS.
    if ((style & SS_WORDELLIPSIS) == SS_WORDELLIPSIS)
        f.ellipsis = StaticTextFlags::Word;
    else if (style & SS_ENDELLIPSIS)
        f.ellipsis = StaticTextFlags::End;
    else if (style & SS_PATHELLIPSIS)
        f.ellipsis = StaticTextFlags::Path;
    // A single bit of the mask stops wrapping: style 0x1 wraps, while 0x201 does not because of
    // SS_CENTERIMAGE, and neither does a style with an ellipsis.
    f.wordBreak = (style & 0xC20C) == 0;
    return f;
}

}  // namespace ui

CTransparentStatic::CTransparentStatic(QWidget* parent, DWORD style) : QLabel(parent), style_(style)
{
    setAttribute(Qt::WA_TranslucentBackground, true);
    setAutoFillBackground(false);
}

void CTransparentStatic::SetTextW(const QString& text)
{
    setText(text);
}

void CTransparentStatic::SetText(std::string_view gbk)
{
    QString wide;
    AnsiToWide(gbk, wide);
    setText(wide);
}

void CTransparentStatic::PaintText()
{
    // Painting happens in the paint event; ask for it at once.
    repaint();
}

void CTransparentStatic::paintEvent(QPaintEvent*)
{
    const ui::StaticTextFlags f = ui::TransparentStaticFlags(style_);
    QPainter p(this);
    p.setFont(font());
    p.setPen(palette().color(QPalette::WindowText));
    QString t = text();
    if (!f.noPrefix) {
        // '&' marks a mnemonic: drawn underlined by the system, removed here;
        // "&&" stands for one '&'.
        t.replace(QLatin1String("&&"), QStringLiteral("\x01"));
        // Doubled signs are already parked as \x01, so this removes just the single ones: "R&&D
        // &Log" ends as "R&D Log".
        t.remove(QLatin1Char('&'));
        t.replace(QLatin1Char('\x01'), QLatin1Char('&'));
    }
    int flags = static_cast<int>(f.align);
    if (f.singleLine)
        flags |= Qt::TextSingleLine;
    else if (f.wordBreak)
        flags |= Qt::TextWordWrap;
    if (f.ellipsis != ui::StaticTextFlags::None) {
        const Qt::TextElideMode mode = f.ellipsis == ui::StaticTextFlags::Path ? Qt::ElideMiddle : Qt::ElideRight;
        t = p.fontMetrics().elidedText(t, mode, width());
    }
    p.drawText(rect(), flags, t);
}
