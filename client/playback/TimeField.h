#pragma once
// A time of day field (HH:mm:ss) that also takes a time typed whole: with
// the whole text selected, or the cursor at its start, the digits typed
// fill hours, minutes and seconds in turn (":" may be typed between them).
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
