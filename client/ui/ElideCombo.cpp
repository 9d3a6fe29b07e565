/*
 * Draws a closed combo box whose text is cut to the style's edit field.
 */
#include "ui/ElideCombo.h"

#include <QStyleOptionComboBox>
#include <QStylePainter>

CElideCombo::CElideCombo(QWidget* parent) : QComboBox(parent)
{
    connect(this, &QComboBox::currentTextChanged, this, [this](const QString& t) { setToolTip(t); });
}

QString CElideCombo::ShownText() const
{
    QStyleOptionComboBox opt;
    initStyleOption(&opt);
    const QRect field = style()->subControlRect(QStyle::CC_ComboBox, &opt, QStyle::SC_ComboBoxEditField, this);
    return fontMetrics().elidedText(currentText(), Qt::ElideRight, field.width() - 2);
}

void CElideCombo::paintEvent(QPaintEvent*)
{
    QStylePainter p(this);
    QStyleOptionComboBox opt;
    initStyleOption(&opt);
    p.drawComplexControl(QStyle::CC_ComboBox, opt);
    // Only this local option gets the cut text; currentText() and the list entries stay whole, and
    // so ShownText can measure afresh at each paint.
    opt.currentText = ShownText();
    p.drawControl(QStyle::CE_ComboBoxLabel, opt);
}
