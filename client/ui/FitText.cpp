/*
 * Measures how many pixels across a control's text takes, and enlarges a layout width where that
 * is not enough. TextNeed tests the special kinds before the general one, because a CGdipButton or
 * a check box is a QAbstractButton too and would otherwise get the plain button's measure. Each
 * branch adds the room its kind needs around the text.
 */
#include "ui/FitText.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QRadioButton>
#include <QStyle>
#include <QStyleOptionButton>
#include <QStyleOptionComboBox>

#include <algorithm>

#include "ui/GdipButton.h"
#include "ui/XImageButton.h"

namespace ui {

namespace {

// Mnemonic marks are not drawn.
QString Drawn(QString t)
{
    // A doubled mark is a real ampersand and is parked as \x01 while single marks go: "A&&B &C"
    // becomes "A&B C".
    t.replace(QLatin1String("&&"), QStringLiteral("\x01"));
    t.remove(QLatin1Char('&'));
    t.replace(QLatin1Char('\x01'), QLatin1Char('&'));
    return t;
}

int Advance(const QWidget* w, const QString& t)
{
    return t.isEmpty() ? 0 : w->fontMetrics().horizontalAdvance(Drawn(t));
}

}  // namespace

int TextNeed(const QWidget* w)
{
    if (!w)
        return 0;
    if (auto* b = qobject_cast<const CGdipButton*>(w))
        return b->Caption().isEmpty() ? 0 : Advance(b, b->Caption()) + 12;
    if (auto* b = qobject_cast<const CXImageButton*>(w))
        return b->Caption().isEmpty() ? 0 : QFontMetrics(SkinFont(110)).horizontalAdvance(b->Caption()) + 12;
    if (qobject_cast<const QCheckBox*>(w) || qobject_cast<const QRadioButton*>(w)) {
        auto* b = static_cast<const QAbstractButton*>(w);
        if (b->text().isEmpty())
            return 0;
        QStyleOptionButton opt;
        opt.initFrom(b);
        const bool check = qobject_cast<const QCheckBox*>(w) != nullptr;
        const int box = b->style()->pixelMetric(check ? QStyle::PM_IndicatorWidth : QStyle::PM_ExclusiveIndicatorWidth,
                                                &opt, b);
        const int gap = b->style()->pixelMetric(check ? QStyle::PM_CheckBoxLabelSpacing : QStyle::PM_RadioButtonLabelSpacing,
                                                &opt, b);
        // A box of 13, a gap of 4 and a text of 50 give 69.
        return box + gap + Advance(b, b->text()) + 2;
    }
    if (auto* b = qobject_cast<const QAbstractButton*>(w))
        return b->text().isEmpty() ? 0 : Advance(b, b->text()) + 12;
    if (auto* l = qobject_cast<const QLabel*>(w))
        return l->text().isEmpty() ? 0 : Advance(l, l->text()) + 2 * l->margin() + 2;
    if (auto* c = qobject_cast<const QComboBox*>(w)) {
        int widest = 0;
        for (int i = 0; i < c->count(); ++i)
            widest = std::max(widest, c->fontMetrics().horizontalAdvance(c->itemText(i)));
        if (widest == 0)
            return 0;
        // The frame and the arrow around the entry's field.
        QStyleOptionComboBox opt;
        opt.initFrom(c);
        // Only the difference matters: if the style leaves a field of 175 in this trial width of
        // 200, 25 is added to the widest entry.
        opt.rect = QRect(0, 0, 200, std::max(c->height(), 20));
        const QRect field = c->style()->subControlRect(QStyle::CC_ComboBox, &opt, QStyle::SC_ComboBoxEditField, c);
        return widest + 2 + (opt.rect.width() - field.width());
    }
    return 0;
}

int FitWidth(const QWidget* w, int layoutWidth)
{
    return std::max(layoutWidth, TextNeed(w));
}

}  // namespace ui
