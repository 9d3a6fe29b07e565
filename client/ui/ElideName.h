// Device labels cut to a narrow column without losing what tells two
// devices apart. A plain cut in the middle drops exactly the part two
// labels differ in ("Store(2)-Channel-2" and "Store-Channel-2" both read
// "Sto…nel-2"); these cuts keep the last "(n)" and the channel's number
// whole and give way in the text around them, start first kept.
#pragma once

#include <QString>
#include <QStyledItemDelegate>

class QFontMetrics;

namespace ui {

// text as it fits in width pixels of fm's font: whole when it fits; else
// the last "(n)" and the trailing number ("-2") stay, the text before each
// is cut at its end with an ellipsis. When even those do not fit, the
// text's end.
QString ElideName(const QFontMetrics& fm, const QString& text, int width);

// A column of device labels: each cut by ElideName, and the whole label as
// the tooltip of one that was cut.
class ElideNameDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

protected:
    void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override;
    bool helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                   const QModelIndex& index) override;

private:
    // The room a cell's text has across.
    static int TextRoom(const QStyleOptionViewItem& option);
};

}  // namespace ui
