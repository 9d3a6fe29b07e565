// The program's own message box: modeless, topmost, titled with the
// configured title, sized to its text, with OK alone or OK and Cancel.
//
// A box raised while a modal dialog is open (the box's owner being another
// window) comes up over that dialog and modal, so that OK, Return and Esc
// reach it; the dialog goes on once it is answered.
//
// Kinds: 5 to 9 show OK and Cancel; OK of kind 8 starts closing the
// application, OK of kind 9 stops all live video (both through actions the
// main window registers); any other kind shows OK alone.
//
// A message that arrives while the box is open waits in the box's queue and
// shows when the open one is answered, so OK always answers the message on
// screen. A message equal (text and kind) to the open one or to one already
// waiting is not queued twice, and at most kMaxQueued wait: further ones are
// counted and logged, not shown.
#pragma once

#include <QDialog>

#include <deque>
#include <functional>
#include <string_view>

#include "platform/WinTypes.h"

class QFontMetrics;
class QLabel;
class QPushButton;

namespace ui {

struct MsgBoxLayout {
    QSize window;     // the whole window, frame included
    QSize client;     // the client area inside the frame
    QRect text;       // the message static
    QRect ok;
    QRect cancel;
    bool showCancel = false;
};

// The frame the window size includes: borders and caption of a dialog.
constexpr int kMsgFrameWidth = 6;
constexpr int kMsgFrameHeight = 29;

bool MsgKindAsks(int kind);   // 5 to 9: OK and Cancel
MsgBoxLayout LayoutMsgBox(int textWidth, int textHeight, int kind);

// Where the box goes: centred over the owner's rectangle, moved as little as
// needed to lie whole inside the screen's available area.
QPoint PlaceMsgBox(const QRect& over, const QSize& client, const QSize& window, const QRect& screen);

// The text's width and height as the box measures it. Without a line feed:
// the text's extent. With line feeds every line (the one after the last feed
// included) is measured; the width is the widest, the height the sum. wide:
// a line is its characters times the font's average width, or its real
// extent when that is wider (CJK glyphs are twice the average).
QSize MeasureMsgText(const QString& text, const QFontMetrics& fm, bool wide);

}  // namespace ui

class CResMsgDlg : public QDialog {
    Q_OBJECT
public:
    explicit CResMsgDlg(QWidget* parent = nullptr);
    ~CResMsgDlg() override;

    // The third value is ignored (every caller passes 0).
    void ShowMessage(QString text, int kind, int reserved = 0);
    void ShowMessageA(std::string_view gbk, int kind, int reserved = 0);

    void OnClickOk();
    void OnClickCancel();

    // What OK does for kinds 8 and 9; the main window registers them.
    static void SetOkAction(int kind, std::function<void()> action);

    QString Text() const;
    int Kind() const { return kind_; }
    int PendingCount() const { return static_cast<int>(queue_.size()); }
    int DroppedCount() const { return dropped_; }
    static constexpr int kMaxQueued = 32;
    QLabel* MessageLabel() const { return label_; }
    QPushButton* OkButton() const { return ok_; }
    QPushButton* CancelButton() const { return cancel_; }

protected:
    void reject() override;
    void closeEvent(QCloseEvent* e) override;

private:
    struct Message {
        QString text;
        int kind;
        bool ansi;
    };
    void OnInitDialog();
    void Present(const Message& m);
    void ShowNext();
    bool IsQueued(const Message& m) const;
    // The open modal dialog that would block the box, or none.
    QWidget* BlockingDialog() const;
    // Shows m now, or queues it behind the open one (bounded).
    void ShowOrQueue(Message m);

    QLabel* label_;
    QPushButton* ok_;
    QPushButton* cancel_;
    BOOL kindFlags_[5] = {};   // kinds 5 to 9 of the message on screen
    int kind_ = 0;
    bool ansiShown_ = false;
    std::deque<Message> queue_;
    int dropped_ = 0;
};
