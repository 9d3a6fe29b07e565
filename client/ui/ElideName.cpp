/*
 * Shortens labels by splitting them into parts and cutting only the less telling ones. The
 * delegate does this while preparing a cell for drawing, and repeats the same calculation on a
 * tooltip request to learn whether the label was cut. Both go through TextRoom, so drawing and
 * tooltip agree.
 */
#include "ui/ElideName.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QFontMetrics>
#include <QHelpEvent>
#include <QRegularExpression>
#include <QStyle>
#include <QToolTip>

namespace ui {

QString ElideName(const QFontMetrics& fm, const QString& text, int width)
{
    if (fm.horizontalAdvance(text) <= width)
        return text;
    // text = head + suffix + middle + number, where suffix is the last
    // "(n)" and number the trailing digits with the '-' before them.
    static const QRegularExpression kSuffix(QStringLiteral("\\(\\d+\\)"));
    static const QRegularExpression kNumber(QStringLiteral("-?\\d+$"));
    // "Store(2)-Channel-2" splits into head "Store", suffix "(2)", middle "-Channel" and number
    // "-2". Without trailing digits the number is empty.
    qsizetype numberAt = text.size();
    if (const QRegularExpressionMatch m = kNumber.match(text); m.hasMatch())
        numberAt = m.capturedStart();
    // With no "(n)" both positions stay at the number, leaving suffix and middle empty. The loop
    // overwrites them, so the last match wins.
    qsizetype suffixAt = numberAt, suffixEnd = numberAt;
    for (QRegularExpressionMatchIterator it = kSuffix.globalMatch(text.left(numberAt)); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        suffixAt = m.capturedStart();
        suffixEnd = m.capturedEnd();
    }
    const QString head = text.left(suffixAt);
    const QString suffix = text.mid(suffixAt, suffixEnd - suffixAt);
    const QString middle = text.mid(suffixEnd, numberAt - suffixEnd);
    const QString number = text.mid(numberAt);
    const QString dots(QChar(0x2026));
    const int room = width - fm.horizontalAdvance(suffix) - fm.horizontalAdvance(number);
    // One ellipsis must fit, or two when both head and middle may need cutting.
    if (room < fm.horizontalAdvance(dots) * (middle.isEmpty() || head.isEmpty() ? 1 : 2))
        return fm.elidedText(text, Qt::ElideLeft, width);
    if (middle.isEmpty())
        return fm.elidedText(head, Qt::ElideRight, room) + suffix + number;
    // The middle gives way first. With head 40, suffix 18, number 12 and ellipsis 10 wide, width
    // 100 leaves room 70: the head stays and the middle gets 30. Width 75 leaves 45, so the head
    // is cut to 35 and the middle shrinks to the ellipsis.
    const int headWidth = fm.horizontalAdvance(head);
    if (headWidth + fm.horizontalAdvance(dots) <= room)
        return head + suffix + fm.elidedText(middle, Qt::ElideRight, room - headWidth) + number;
    return fm.elidedText(head, Qt::ElideRight, room - fm.horizontalAdvance(dots)) + suffix + dots + number;
}

int ElideNameDelegate::TextRoom(const QStyleOptionViewItem& option)
{
    const QStyle* style = option.widget ? option.widget->style() : QApplication::style();
    const int margin = style->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, option.widget) + 1;
    // With margin 3, a 120-pixel cell with a 16-pixel icon leaves 120 - 6 - 19 = 95.
    int room = option.rect.width() - 2 * margin;
    if (option.features & QStyleOptionViewItem::HasDecoration)
        room -= option.decorationSize.width() + margin;
    return room;
}

void ElideNameDelegate::initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const
{
    // The base call must come first: it fills in the text and the decoration flag that TextRoom
    // reads.
    QStyledItemDelegate::initStyleOption(option, index);
    option->text = ElideName(option->fontMetrics, option->text, TextRoom(*option));
}

bool ElideNameDelegate::helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                                  const QModelIndex& index)
{
    if (!event || !view || event->type() != QEvent::ToolTip)
        return QStyledItemDelegate::helpEvent(event, view, option, index);
    QStyleOptionViewItem cell = option;
    // The base version is named on purpose: the override would return the text already cut, which
    // then fits, and no tooltip would appear.
    QStyledItemDelegate::initStyleOption(&cell, index);
    const QString whole = cell.text;
    if (!whole.isEmpty() && ElideName(cell.fontMetrics, whole, TextRoom(cell)) != whole) {
        QToolTip::showText(event->globalPos(), whole, view->viewport(), option.rect);
        return true;
    }
    return QStyledItemDelegate::helpEvent(event, view, option, index);
}

}  // namespace ui
