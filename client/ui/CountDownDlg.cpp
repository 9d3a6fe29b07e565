/*
 * Runs a modal countdown on two timers, one after the other: the second tick lowers seconds_ to
 * zero, then the pause timer accepts the box. SetSeconds belongs before DoModal, since the first
 * show starts the ticking.
 */
#include "ui/CountDownDlg.h"

#include <QGuiApplication>
#include <QLabel>
#include <QScreen>
#include <QVBoxLayout>

#include "app/CtrlId.h"
#include "platform/StringTable.h"
#include "ui/UiCommon.h"

CCountDownDlg::CCountDownDlg(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint |
                          Qt::WindowStaysOnTopHint),
      timers_([this](UINT_PTR id) { OnTimer(id); })
{
    label_ = new QLabel(this);
    label_->setTextFormat(Qt::PlainText);
    label_->setAlignment(Qt::AlignCenter);
    SetCtrlId(label_, 1431);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(label_);
    setWindowTitle(ui::UiTitle());
    setFixedSize(300, 90);
}

CCountDownDlg::~CCountDownDlg() = default;

int CCountDownDlg::DoModal()
{
    return exec() == QDialog::Accepted ? IDOK : IDCANCEL;
}

QString CCountDownDlg::ShownText() const { return label_->text(); }

void CCountDownDlg::showEvent(QShowEvent* e)
{
    QDialog::showEvent(e);
    // A dialog can receive several show events; the flag keeps later ones from setting it up
    // again. It also means one object counts once.
    if (!initialised_) {
        initialised_ = true;
        OnInitDialog();
    }
}

void CCountDownDlg::OnInitDialog()
{
    QRect over;
    // Mapped to the screen because an owner's own position may be relative to its parent. An owner
    // of 1000 x 600 at (100, 100) has its centre at (599, 399), which puts the box at (449, 354).
    if (QWidget* owner = parentWidget())
        over = QRect(owner->mapToGlobal(QPoint(0, 0)), owner->size());
    else if (QScreen* s = QGuiApplication::primaryScreen())
        over = s->availableGeometry();
    if (over.isValid())
        move(over.center() - QPoint(width() / 2, height() / 2));
    raise();
    message_ = LoadStr(1486);
    ShowCount();
    timers_.SetTimer(TIMER_SECOND_TICK, 1000);
}

void CCountDownDlg::ShowCount()
{
    label_->setText(message_ + QString::asprintf("...%ds", seconds_));
}

void CCountDownDlg::OnTimer(UINT_PTR id)
{
    if (id == TIMER_SECOND_TICK) {
        --seconds_;
        ShowCount();
        // A start of 3 shows 3 at once and 0 after three ticks. Testing <= also ends a count that
        // began at 0.
        if (seconds_ <= 0) {
            // The pause runs on a timer: the UI thread keeps painting meanwhile.
            timers_.KillTimer(TIMER_SECOND_TICK);
            timers_.SetTimer(TIMER_CLOSE_PAUSE, kClosePauseMs);
        }
    } else if (id == TIMER_CLOSE_PAUSE) {
        timers_.KillTimer(TIMER_CLOSE_PAUSE);
        done(QDialog::Accepted);
    }
}

void CCountDownDlg::reject()
{
    // Both are stopped first, or a pending pause could still accept a box the operator has
    // cancelled.
    timers_.KillTimer(TIMER_SECOND_TICK);
    timers_.KillTimer(TIMER_CLOSE_PAUSE);
    QDialog::reject();
}
