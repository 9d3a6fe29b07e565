// Finds the texts a page does not show whole: each shown label, button,
// check box, option, group box caption, tab caption, list heading and
// drop-down entry is measured with its own font and compared with the room
// its control gives it. Also finds Chinese characters left on a page that
// should read in English.
#pragma once

#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QFontMetrics>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QStyle>
#include <QStyleOptionButton>
#include <QTabBar>
#include <QTextDocument>
#include <QWidget>

#include <algorithm>
#include <string>
#include <vector>

#include "ui/ElideCombo.h"
#include "ui/GdipButton.h"
#include "ui/SkinStatic.h"
#include "ui/TGroupBox.h"
#include "ui/TransparentStatic.h"
#include "ui/UiCommon.h"
#include "ui/XImageButton.h"

namespace textfit {

struct Misfit {
    std::string where;   // the control's class and object name, under its page
    std::string text;
    std::string why;     // "needs N px, has M" and the like
};

inline std::string Where(const QWidget* w)
{
    std::string path;
    for (const QWidget* p = w; p; p = p->parentWidget()) {
        std::string part = p->metaObject()->className();
        if (!p->objectName().isEmpty())
            part += "#" + p->objectName().toStdString();
        path = path.empty() ? part : part + " > " + path;
        if (p->isWindow())
            break;
    }
    return path;
}

// Mnemonic marks are not drawn.
inline QString Shown(QString t)
{
    t.replace(QLatin1String("&&"), QStringLiteral("\x01"));
    t.remove(QLatin1Char('&'));
    t.replace(QLatin1Char('\x01'), QLatin1Char('&'));
    return t;
}

inline bool HasChinese(const QString& t)
{
    for (QChar c : t)
        if (c.unicode() >= 0x3400 && c.unicode() <= 0x9FFF)
            return true;
    return false;
}

class Checker {
public:
    // english: Chinese characters count as a fault too.
    explicit Checker(bool english) : english_(english) {}

    // Every shown control under root (root itself included).
    void Walk(QWidget* root)
    {
        if (!root)
            return;
        QList<QWidget*> all = root->findChildren<QWidget*>();
        all.prepend(root);
        for (QWidget* w : all)
            if (w == root || w->isVisibleTo(root))
                Check(w);
    }

    const std::vector<Misfit>& Misfits() const { return misfits_; }

    std::string Report() const
    {
        std::string out;
        for (const Misfit& m : misfits_)
            out += m.where + " \"" + m.text + "\": " + m.why + "\n";
        return out;
    }

private:
    void Add(const QWidget* w, const QString& text, const std::string& why)
    {
        misfits_.push_back({Where(w), text.toStdString(), why});
    }
    static std::string Px(int need, int have)
    {
        return "needs " + std::to_string(need) + " px, has " + std::to_string(have);
    }
    void Language(const QWidget* w, const QString& text)
    {
        if (english_ && HasChinese(text))
            Add(w, text, "Chinese on an English page");
    }
    void Width(const QWidget* w, const QString& text, int need, int have)
    {
        Language(w, text);
        if (need > have)
            Add(w, text, Px(need, have));
    }

    // A text drawn in rect with the flags of QPainter::drawText.
    void Drawn(const QWidget* w, const QFont& font, const QString& text, const QRect& rect, int flags)
    {
        if (text.trimmed().isEmpty())
            return;
        Language(w, text);
        const QFontMetrics fm(font);
        const QRect need = fm.boundingRect(QRect(0, 0, rect.width(), 100000), flags, text);
        if (need.width() > rect.width())
            Add(w, text, Px(need.width(), rect.width()) + " across");
        // A line may lose its lowest pixels (descenders) without losing a word.
        if (need.height() - fm.descent() > rect.height())
            Add(w, text, Px(need.height() - fm.descent(), rect.height()) + " down");
    }

    void Check(QWidget* w)
    {
        if (auto* s = qobject_cast<CTransparentStatic*>(w)) {
            const ui::StaticTextFlags f = ui::TransparentStaticFlags(s->StaticStyle());
            if (f.ellipsis != ui::StaticTextFlags::None)   // elided on purpose (paths, long names)
                return;
            int flags = static_cast<int>(f.align);
            if (f.singleLine)
                flags |= Qt::TextSingleLine;
            else if (f.wordBreak)
                flags |= Qt::TextWordWrap;
            Drawn(w, s->font(), f.noPrefix ? s->text() : Shown(s->text()), s->rect(), flags);
            return;
        }
        if (auto* s = qobject_cast<CSkinStatic*>(w)) {
            Drawn(w, s->font(), s->text(), s->rect(), Qt::AlignLeft | Qt::AlignTop);
            return;
        }
        if (auto* l = qobject_cast<QLabel*>(w)) {
            if (l->text().isEmpty() || !l->pixmap().isNull())
                return;
            QString t = l->text();
            if (Qt::mightBeRichText(t) && l->textFormat() != Qt::PlainText) {
                QTextDocument doc;
                doc.setHtml(t);
                t = doc.toPlainText();
            }
            const int flags = static_cast<int>(l->alignment()) | (l->wordWrap() ? Qt::TextWordWrap : 0);
            const int m = l->margin();
            Drawn(w, l->font(), t, l->contentsRect().adjusted(m, m, -m, -m), flags);
            return;
        }
        if (auto* b = qobject_cast<CGdipButton*>(w)) {
            Drawn(w, b->font(), b->Caption(), b->rect(), Qt::AlignCenter | Qt::TextSingleLine);
            return;
        }
        if (auto* b = qobject_cast<CXImageButton*>(w)) {
            Drawn(w, ui::SkinFont(110), b->Caption(), b->rect(), Qt::AlignCenter | Qt::TextSingleLine);
            return;
        }
        if (qobject_cast<QCheckBox*>(w) || qobject_cast<QRadioButton*>(w)) {
            auto* b = static_cast<QAbstractButton*>(w);
            if (b->text().isEmpty())
                return;
            // The indicator and its spacing, then the text.
            QStyleOptionButton opt;
            opt.initFrom(b);
            const bool check = qobject_cast<QCheckBox*>(w) != nullptr;
            const int ind = b->style()->pixelMetric(check ? QStyle::PM_IndicatorWidth : QStyle::PM_ExclusiveIndicatorWidth,
                                                    &opt, b);
            const int gap = b->style()->pixelMetric(check ? QStyle::PM_CheckBoxLabelSpacing : QStyle::PM_RadioButtonLabelSpacing,
                                                    &opt, b);
            const QString t = Shown(b->text());
            Width(w, t, ind + gap + b->fontMetrics().horizontalAdvance(t), b->width());
            const int lines = b->fontMetrics().height() - b->fontMetrics().descent();
            if (lines > b->height())
                Add(w, t, Px(lines, b->height()) + " down");
            return;
        }
        if (auto* b = qobject_cast<QPushButton*>(w)) {
            if (b->text().isEmpty())
                return;
            const QString t = Shown(b->text());
            const int icon = b->icon().isNull() ? 0 : b->iconSize().width() + 4;
            // The bevel and the text's own margin.
            Width(w, t, b->fontMetrics().horizontalAdvance(t) + icon + 6, b->width());
            return;
        }
        if (auto* g = qobject_cast<QGroupBox*>(w)) {
            if (g->title().isEmpty())
                return;
            const QString t = Shown(g->title());
            // The caption sits past the frame's corner and keeps clear of the far edge.
            Width(w, t, g->fontMetrics().horizontalAdvance(t) + 16, g->width());
            return;
        }
        if (auto* bar = qobject_cast<QTabBar*>(w)) {
            int total = 0;
            for (int i = 0; i < bar->count(); ++i) {
                if (!bar->isTabVisible(i))
                    continue;
                const QString t = Shown(bar->tabText(i));
                Language(w, t);
                const int need = bar->fontMetrics().horizontalAdvance(t) + 8;
                if (need > bar->tabRect(i).width())
                    Add(w, t, Px(need, bar->tabRect(i).width()));
                total += bar->tabRect(i).width();
            }
            // Scroll arrows hide the tabs past the edge.
            QWidget* room = bar->parentWidget() ? bar->parentWidget() : bar;
            if (total > room->width())
                Add(w, bar->tabText(bar->count() - 1), Px(total, room->width()) + " for all tabs");
            return;
        }
        if (auto* h = qobject_cast<QHeaderView*>(w)) {
            if (h->orientation() != Qt::Horizontal || !h->model())
                return;
            for (int i = 0; i < h->count(); ++i) {
                if (h->isSectionHidden(i) || h->sectionSize(i) == 0)
                    continue;
                const QString t = h->model()->headerData(i, Qt::Horizontal).toString();
                if (t.isEmpty())
                    continue;
                // The last section stretches to the edge when the list asks so.
                const int have = (h->stretchLastSection() && i == h->count() - 1)
                                     ? std::max(h->sectionSize(i), h->viewport()->width() - h->sectionPosition(i))
                                     : h->sectionSize(i);
                Width(w, t, h->fontMetrics().horizontalAdvance(t) + 8, have);
            }
            return;
        }
        if (auto* c = qobject_cast<CElideCombo*>(w)) {
            // Cut on purpose in the closed box, whole in the open list and the tooltip.
            for (int i = 0; i < c->count(); ++i)
                Language(w, c->itemText(i));
            if (c->count() && c->toolTip() != c->currentText())
                Add(w, c->currentText(), "cut without its tooltip");
            return;
        }
        if (auto* c = qobject_cast<QComboBox*>(w)) {
            if (c->isEditable())
                return;   // the operator's own entry
            QStyleOptionComboBox opt;
            opt.initFrom(c);
            const QRect field =
                c->style()->subControlRect(QStyle::CC_ComboBox, &opt, QStyle::SC_ComboBoxEditField, c);
            for (int i = 0; i < c->count(); ++i) {
                const QString t = c->itemText(i);
                Width(w, t, c->fontMetrics().horizontalAdvance(t) + 2, field.width());
            }
            return;
        }
    }

    bool english_;
    std::vector<Misfit> misfits_;
};

}  // namespace textfit
