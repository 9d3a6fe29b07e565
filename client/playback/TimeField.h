#pragma once
// A time of day field (HH:mm:ss) that also takes a time typed whole: with
// the whole text selected, or the cursor at its start, the digits typed
// fill hours, minutes and seconds in turn (":" or "." may be typed between
// them, a single digit before one being that part's units); the modifier
// keys a keyboard sends with them do not end the typing.
#include <QString>
#include <QTimeEdit>

namespace pb {

class TimeField : public QTimeEdit {
public:
    TimeField(const QTime& time, QWidget* parent);

protected:
    void keyPressEvent(QKeyEvent* e) override;
    void focusOutEvent(QFocusEvent* e) override;

private:
    void Apply();
    QString m_typed;  // the digits typed whole so far
    bool m_typing = false;
};

}  // namespace pb
