// A small modal box that tells the operator to wait while devices are
// searched, counting the seconds down. It ends with IDOK a moment after the
// count reaches zero, or with IDCANCEL when the operator closes it first.
#pragma once

#include <QDialog>

#include "platform/Timers.h"
#include "platform/WinTypes.h"

class QLabel;

class CCountDownDlg : public QDialog {
    Q_OBJECT
public:
    static constexpr UINT_PTR TIMER_SECOND_TICK = 1;
    // The final count stays visible this long before the box ends.
    static constexpr UINT_PTR TIMER_CLOSE_PAUSE = 2;
    static constexpr UINT kClosePauseMs = 300;

    explicit CCountDownDlg(QWidget* parent = nullptr);
    ~CCountDownDlg() override;

    void SetSeconds(int seconds) { seconds_ = seconds; }
    int Seconds() const { return seconds_; }
    // Runs the box: IDOK when the count ran out, IDCANCEL when closed.
    int DoModal();
    QString ShownText() const;
    // The close box and Esc: the box ends with IDCANCEL.
    void reject() override;

protected:
    void showEvent(QShowEvent* e) override;

private:
    void OnInitDialog();
    void OnTimer(UINT_PTR id);
    void ShowCount();

    QLabel* label_;
    QString message_;
    int seconds_ = 0;
    bool initialised_ = false;
    platform::TimerHost timers_;
};
