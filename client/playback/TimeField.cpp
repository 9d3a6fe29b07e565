/*
 * Takes over the keys of a time edit while digits are typed as one run, and leaves other editing
 * to QTimeEdit. keyPressEvent starts the run, gathers its digits in m_typed and calls Apply, which
 * rebuilds the time from them. Six digits, another key or the loss of focus ends the run.
 */
#include "playback/TimeField.h"

#include <QKeyEvent>
#include <QLineEdit>

#include <algorithm>

namespace pb {

namespace {

bool IsModifierOnly(int key)
{
    switch (key) {
    case Qt::Key_Shift:
    case Qt::Key_Control:
    case Qt::Key_Alt:
    case Qt::Key_AltGr:
    case Qt::Key_Meta:
    case Qt::Key_Super_L:
    case Qt::Key_Super_R:
    case Qt::Key_Hyper_L:
    case Qt::Key_Hyper_R:
    case Qt::Key_CapsLock:
    case Qt::Key_NumLock:
    case Qt::Key_Mode_switch:
        return true;
    default:
        return false;
    }
}

}  // namespace

TimeField::TimeField(const QTime& time, QWidget* parent) : QTimeEdit(time, parent)
{
    setDisplayFormat(QStringLiteral("HH:mm:ss"));
}

void TimeField::keyPressEvent(QKeyEvent* e)
{
    const QString t = e->text();
    const bool digit = t.size() == 1 && t[0].isDigit() && !(e->modifiers() & (Qt::ControlModifier | Qt::AltModifier));
    if (!m_typing && digit) {
        QLineEdit* le = lineEdit();
        const bool whole = le->hasSelectedText() && le->selectedText() == le->text();
        const bool atStart = !le->hasSelectedText() && le->cursorPosition() == 0;
        const bool hourPicked = le->hasSelectedText() && le->selectionStart() == 0 && le->selectedText().size() <= 2;
        // A run starts only where the digit would replace the hour; with the minutes selected, it
        // goes to QTimeEdit.
        if (whole || atStart || hourPicked) {
            m_typing = true;
            m_typed.clear();
        }
    }
    if (m_typing) {
        if (digit) {
            m_typed += t;
            Apply();
            if (m_typed.size() >= 6)
                m_typing = false;
            e->accept();
            return;
        }
        if (t == QStringLiteral(":") || t == QStringLiteral(".")) {
            // A separator closes the section typed so far ("8:" is 08).
            if (m_typed.size() % 2 == 1)
                m_typed.insert(m_typed.size() - 1, QLatin1Char('0'));
            Apply();
            e->accept();
            return;
        }
        // A modifier pressed alone (the Shift that comes with ":", AltGr)
        // types nothing: the time typed so far goes on.
        if (IsModifierOnly(e->key()))
            return;
        m_typing = false;
    }
    QTimeEdit::keyPressEvent(e);
}

void TimeField::focusOutEvent(QFocusEvent* e)
{
    m_typing = false;
    QTimeEdit::focusOutEvent(e);
}

void TimeField::Apply()
{
    const QString d = m_typed.left(6);
    // Digits not typed yet count as zero: "123" gives 12, 3 and 0, so 12:03:00.
    auto part = [&d](int i) { return d.size() > 2 * i ? d.mid(2 * i, 2).toInt() : 0; };
    const QTime t(part(0), part(1), part(2));
    // An hour of 29 is no valid time, so the field keeps what the digit before it set, 02:00:00.
    if (t.isValid())
        setTime(t);
    // The section being typed stays marked.
    const int section = std::min(int(d.size()) / 2, 2);
    // Two digits give 2 / 2 = 1, the minutes; six give 3, held to 2, the seconds.
    setCurrentSectionIndex(section);
    setSelectedSection(currentSection());
}

}  // namespace pb
