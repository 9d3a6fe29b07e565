#include "ui/ResMsgDlg.h"

#include <QApplication>
#include <QCloseEvent>
#include <QFontMetrics>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QWindow>

#include <algorithm>
#include <map>
#include <mutex>

#include "app/CtrlId.h"
#include "app/Log.h"
#include "app/StrFunc.h"
#include "platform/StringTable.h"
#include "ui/UiCommon.h"

namespace ui {

QPoint PlaceMsgBox(const QRect& over, const QSize& client, const QSize& window, const QRect& screen)
{
    QPoint at = over.center() - QPoint(client.width() / 2, client.height() / 2);
    if (!screen.isValid())
        return at;
    // The frame lies around the client area: keep all of it on the screen.
    at.setX(std::min(at.x(), screen.right() + 1 - window.width()));
    at.setY(std::min(at.y(), screen.bottom() + 1 - window.height()));
    at.setX(std::max(at.x(), screen.left()));
    at.setY(std::max(at.y(), screen.top()));
    return at;
}

bool MsgKindAsks(int kind) { return kind >= 5 && kind <= 9; }

MsgBoxLayout LayoutMsgBox(int W, int H, int kind)
{
    MsgBoxLayout l;
    l.window = QSize(W + 70, H + 96);
    l.client = QSize(l.window.width() - kMsgFrameWidth, l.window.height() - kMsgFrameHeight);
    l.text = QRect(10, 10, W + 50, H + 10);
    const int x = (W + 70) / 2;
    const int top = H + 25;
    if (MsgKindAsks(kind)) {
        l.showCancel = true;
        l.ok = QRect(x - 55, top, 50, 23);
        l.cancel = QRect(x + 5, top, 50, 23);
    } else {
        l.ok = QRect(x - 30, top, 60, 23);
    }
    return l;
}

QSize MeasureMsgText(const QString& text, const QFontMetrics& fm, bool wide)
{
    if (!text.contains(QLatin1Char('\n')))
        return QSize(fm.horizontalAdvance(text), fm.height());
    int w = 0, h = 0;
    for (const QString& line : text.split(QLatin1Char('\n'))) {
        int lw = fm.horizontalAdvance(line);
        if (wide)
            lw = std::max(static_cast<int>(line.size()) * fm.averageCharWidth(), lw);
        w = std::max(w, lw);
        h += fm.height();
    }
    return QSize(w, h);
}

}  // namespace ui

namespace {
std::mutex g_actionsMutex;
std::map<int, std::function<void()>>& OkActions()
{
    static std::map<int, std::function<void()>> actions;
    return actions;
}
}  // namespace

void CResMsgDlg::SetOkAction(int kind, std::function<void()> action)
{
    std::lock_guard<std::mutex> lock(g_actionsMutex);
    OkActions()[kind] = std::move(action);
}

CResMsgDlg::CResMsgDlg(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint |
                          Qt::WindowStaysOnTopHint)
{
    setModal(false);
    label_ = new QLabel(this);
    // Messages carry outside names (devices, files): never read them as markup.
    label_->setTextFormat(Qt::PlainText);
    label_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    label_->setWordWrap(false);
    SetCtrlId(label_, 1284);
    ok_ = new QPushButton(this);
    SetCtrlId(ok_, 1000);
    ok_->setDefault(true);
    cancel_ = new QPushButton(this);
    SetCtrlId(cancel_, 1001);
    connect(ok_, &QPushButton::clicked, this, &CResMsgDlg::OnClickOk);
    connect(cancel_, &QPushButton::clicked, this, &CResMsgDlg::OnClickCancel);
    OnInitDialog();
    hide();
}

CResMsgDlg::~CResMsgDlg() = default;

void CResMsgDlg::OnInitDialog()
{
    SetCtrlText(this, 1000, LoadStr(850));
    SetCtrlText(this, 1001, LoadStr(851));
    setWindowTitle(ui::UiTitle());
}

QString CResMsgDlg::Text() const { return label_->text(); }

void CResMsgDlg::ShowMessage(QString text, int kind, int)
{
    ShowOrQueue(Message{std::move(text), kind, false});
}

void CResMsgDlg::ShowMessageA(std::string_view gbk, int kind, int)
{
    QString wide;
    AnsiToWide(gbk, wide);
    ShowOrQueue(Message{wide, kind, true});
}

QWidget* CResMsgDlg::BlockingDialog() const
{
    QWidget* modal = QApplication::activeModalWidget();
    if (!modal || modal == this)
        return nullptr;
    // A dialog the box belongs to does not block it.
    for (const QWidget* w = parentWidget(); w; w = w->parentWidget())
        if (w == modal)
            return nullptr;
    return modal;
}

void CResMsgDlg::ShowOrQueue(Message m)
{
    if (!isVisible()) {
        Present(m);
        return;
    }
    // A dialog opened modal since the box came up would leave the box on
    // screen with no key or click reaching it: bring it up again over that
    // dialog.
    if (!isModal() && BlockingDialog())
        Present(Message{label_->text(), kind_, ansiShown_});
    if (IsQueued(m))
        return;
    if (static_cast<int>(queue_.size()) >= kMaxQueued) {
        // A flood (a device that keeps failing) must not grow the queue
        // without end; the operator answers what is already waiting.
        ++dropped_;
        WriteLog(2, "CResMsgDlg: %d messages waiting; message dropped (%d so far).", kMaxQueued, dropped_);
        return;
    }
    queue_.push_back(std::move(m));
}

bool CResMsgDlg::IsQueued(const Message& m) const
{
    if (isVisible() && kind_ == m.kind && label_->text() == m.text)
        return true;
    for (const Message& q : queue_)
        if (q.kind == m.kind && q.text == m.text)
            return true;
    return false;
}

void CResMsgDlg::Present(const Message& m)
{
    for (BOOL& f : kindFlags_)
        f = FALSE;
    kind_ = m.kind;
    ansiShown_ = m.ansi;
    const QFontMetrics fm(font());
    const QSize extent = ui::MeasureMsgText(m.text, fm, !m.ansi);
    const ui::MsgBoxLayout l = ui::LayoutMsgBox(extent.width(), extent.height(), m.kind);

    // A box on screen shows the next message in place: hidden and shown again
    // it would come back without the keyboard, and Return and Esc would go
    // to the window under it. Only a change of modality needs it hidden.
    if (isVisible() && (isModal() || BlockingDialog()))
        hide();
    // Raised while a modal dialog is open, the box would be blocked by it:
    // it then belongs to that dialog (over it, modal) until it is answered.
    // Otherwise it stays modeless.
    QWidget* dialog = BlockingDialog();
    setWindowModality(dialog ? Qt::ApplicationModal : Qt::NonModal);
    setFixedSize(l.client);
    label_->setGeometry(l.text);
    label_->setText(m.text);
    label_->show();
    if (l.showCancel) {
        kindFlags_[m.kind - 5] = TRUE;
        cancel_->setGeometry(l.cancel);
        cancel_->show();
    } else {
        cancel_->hide();
    }
    ok_->setGeometry(l.ok);

    // Centred over the owner (or the screen without one), kept inside the
    // screen that holds the owner, on top of everything.
    QRect over;
    QScreen* screen = QGuiApplication::primaryScreen();
    if (QWidget* owner = dialog ? dialog : parentWidget()) {
        over = QRect(owner->mapToGlobal(QPoint(0, 0)), owner->size());
        if (QScreen* s = QGuiApplication::screenAt(over.center()))
            screen = s;
        else if (owner->screen())
            screen = owner->screen();
    } else if (screen) {
        over = screen->availableGeometry();
    }
    if (over.isValid())
        move(ui::PlaceMsgBox(over, l.client, l.window, screen ? screen->availableGeometry() : QRect()));
    show();
    if (QWindow* box = windowHandle())
        box->setTransientParent(dialog ? dialog->window()->windowHandle()
                                       : parentWidget() ? parentWidget()->window()->windowHandle() : nullptr);
    raise();
    activateWindow();
}

void CResMsgDlg::ShowNext()
{
    if (queue_.empty())
        return;
    Message m = std::move(queue_.front());
    queue_.pop_front();
    Present(m);
}

void CResMsgDlg::OnClickOk()
{
    // With another message waiting the box stays up and shows it next.
    if (queue_.empty())
        hide();
    const bool close = kindFlags_[8 - 5] != FALSE;
    const bool stopVideo = kindFlags_[9 - 5] != FALSE;
    std::function<void()> closeAction, stopAction;
    {
        std::lock_guard<std::mutex> lock(g_actionsMutex);
        if (close && OkActions().count(8))
            closeAction = OkActions()[8];
        if (stopVideo && OkActions().count(9))
            stopAction = OkActions()[9];
    }
    for (BOOL& f : kindFlags_)
        f = FALSE;
    if (closeAction)
        closeAction();
    if (stopAction)
        stopAction();
    ShowNext();
}

void CResMsgDlg::OnClickCancel()
{
    if (queue_.empty())
        hide();
    for (BOOL& f : kindFlags_)
        f = FALSE;
    ShowNext();
}

void CResMsgDlg::reject()
{
    // Esc and the close box answer Cancel.
    OnClickCancel();
}

void CResMsgDlg::closeEvent(QCloseEvent* e)
{
    e->ignore();
    OnClickCancel();
}
