// The message box (kinds, sizes, every message kept) and the countdown box
// on the test clock.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QFontMetrics>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QWindow>
#include <QTimer>

#include <vector>

#include "app/AppSettings.h"
#include "platform/Clock.h"
#include "platform/StringTable.h"
#include "support/WaitFor.h"
#include "ui/CountDownDlg.h"
#include "ui/ResMsgDlg.h"
#include "ui/UiCommon.h"

namespace {

class MsgBoxFixture : public ::testing::Test {
protected:
    MsgBoxFixture()
    {
        CResMsgDlg::SetOkAction(8, [this] { ++closes; });
        CResMsgDlg::SetOkAction(9, [this] { ++stops; });
    }
    ~MsgBoxFixture() override
    {
        CResMsgDlg::SetOkAction(8, nullptr);
        CResMsgDlg::SetOkAction(9, nullptr);
    }
    int closes = 0;
    int stops = 0;
    CResMsgDlg box;
};

}  // namespace

TEST_F(MsgBoxFixture, ButtonsTitleAndLayout)
{
    EXPECT_EQ(box.OkButton()->text(), LoadStr(850));
    EXPECT_EQ(box.CancelButton()->text(), LoadStr(851));
    EXPECT_FALSE(box.OkButton()->text().isEmpty());
    EXPECT_EQ(box.windowTitle(), QString::fromStdString(g_strTitle));   // the configured title
    EXPECT_TRUE(box.windowFlags() & Qt::WindowStaysOnTopHint);
    EXPECT_FALSE(box.isVisible());

    box.ShowMessage("Device is off line", 2, 0);
    EXPECT_TRUE(box.isVisible());
    EXPECT_FALSE(box.isModal());
    EXPECT_FALSE(box.CancelButton()->isVisible());
    const QFontMetrics fm(box.font());
    const int W = fm.horizontalAdvance("Device is off line"), H = fm.height();
    const auto l = ui::LayoutMsgBox(W, H, 2);
    EXPECT_EQ(box.size(), l.client);
    EXPECT_EQ(box.MessageLabel()->geometry(), l.text);
    EXPECT_EQ(box.OkButton()->geometry(), l.ok);
    box.OnClickOk();
    EXPECT_FALSE(box.isVisible());

    box.ShowMessage("", 7, 0);
    EXPECT_TRUE(box.CancelButton()->isVisible());
    EXPECT_EQ(box.size().width(), 70 - ui::kMsgFrameWidth);
    box.OnClickCancel();

    // Two lines are one line height taller than the first alone.
    box.ShowMessage("first", 2, 0);
    const int oneLine = box.height();
    box.OnClickOk();
    box.ShowMessage("first\nsecond line", 2, 0);
    EXPECT_EQ(box.height(), oneLine + fm.height());
    box.OnClickOk();
}

TEST(MsgBoxPlacement, KeptInsideTheOwnersScreen)
{
    const QRect screen(0, 0, 1280, 1024);
    const QSize client(300, 120), window(312, 149);
    struct Case {
        QRect owner;
        QPoint at;
    } cases[] = {
        {QRect(400, 300, 480, 400), QPoint(489, 439)},   // room around: centred
        {QRect(0, 80, 230, 900), QPoint(0, 469)},        // the narrow device pane: not at x < 0
        {QRect(1200, 1000, 60, 20), QPoint(968, 875)},   // near the corner: pulled in whole
    };
    for (const Case& c : cases) {
        const QPoint at = ui::PlaceMsgBox(c.owner, client, window, screen);
        EXPECT_EQ(at, c.at);
        EXPECT_TRUE(screen.contains(QRect(at, window)));
    }
    // A second screen to the right: placed on it, not pulled onto the first.
    const QRect right(1280, 0, 800, 600);
    EXPECT_EQ(ui::PlaceMsgBox(QRect(1290, 10, 100, 100), client, window, right), QPoint(1280, 0));
}

TEST_F(MsgBoxFixture, OkOfKindNineStopsVideoCancelDoesNot)
{
    box.ShowMessage("Are you sure to close all surveillance video?", 9, 0);
    box.OnClickCancel();
    EXPECT_EQ(stops, 0);
    box.ShowMessage("Are you sure to close all surveillance video?", 9, 0);
    box.OnClickOk();
    EXPECT_EQ(stops, 1);
    EXPECT_EQ(closes, 0);
    box.ShowMessage("Exit?", 8, 0);
    box.OnClickOk();
    EXPECT_EQ(closes, 1);
    // Without a registered action OK only hides the box.
    CResMsgDlg::SetOkAction(9, nullptr);
    box.ShowMessage("Stop all?", 9, 0);
    box.OnClickOk();
    EXPECT_FALSE(box.isVisible());
    EXPECT_EQ(stops, 1);
}

TEST_F(MsgBoxFixture, AFloodOfMessagesWaitsUpToTheBound)
{
    box.ShowMessage("open", 2, 0);
    for (int i = 0; i < CResMsgDlg::kMaxQueued + 10; ++i)
        box.ShowMessage(QString("Device %1 is off line").arg(i), 2, 0);
    EXPECT_EQ(box.PendingCount(), CResMsgDlg::kMaxQueued);
    EXPECT_EQ(box.DroppedCount(), 10);
    for (int i = 0; i <= CResMsgDlg::kMaxQueued; ++i)
        box.OnClickOk();
    EXPECT_FALSE(box.isVisible());
}

TEST_F(MsgBoxFixture, ASecondMessageWaitsInsteadOfReplacingTheFirst)
{
    // The question is open; a notice arrives. OK must answer the question on
    // screen, and the notice must still be shown afterwards.
    box.ShowMessage("Are you sure to close all surveillance video?", 9, 0);
    box.ShowMessage("Device 1 is off line", 2, 0);
    box.ShowMessage("Device 1 is off line", 2, 0);   // the same again: kept once
    EXPECT_EQ(box.Text(), "Are you sure to close all surveillance video?");
    EXPECT_EQ(box.Kind(), 9);
    EXPECT_EQ(box.PendingCount(), 1);
    EXPECT_TRUE(box.CancelButton()->isVisible());

    box.OnClickOk();
    EXPECT_EQ(stops, 1);
    EXPECT_TRUE(box.isVisible());
    EXPECT_EQ(box.Text(), "Device 1 is off line");
    EXPECT_EQ(box.Kind(), 2);
    EXPECT_FALSE(box.CancelButton()->isVisible());
    box.OnClickOk();
    EXPECT_EQ(stops, 1);   // the notice's OK stops nothing
    EXPECT_FALSE(box.isVisible());

    // The other way round: a notice open, then the question.
    box.ShowMessage("Saved", 2, 0);
    box.ShowMessage("Stop all?", 9, 0);
    box.OnClickOk();
    EXPECT_EQ(stops, 1);
    EXPECT_EQ(box.Kind(), 9);
    box.OnClickCancel();
    EXPECT_EQ(stops, 1);
    EXPECT_FALSE(box.isVisible());
}

TEST_F(MsgBoxFixture, MarkupInMessagesIsShownAsText)
{
    box.ShowMessageA("<b>cam</b> off line", 2, 0);
    EXPECT_EQ(box.MessageLabel()->textFormat(), Qt::PlainText);
    EXPECT_EQ(box.Text(), "<b>cam</b> off line");
    box.OnClickOk();
}

// A box already on screen when a modal dialog of another window opens is
// blocked by it: at its next message it comes up again over the dialog, and
// Return and Esc answer it and the one queued behind; the dialog goes on,
// and with the dialog gone the box is modeless again.
TEST(MsgBoxOverAModalDialog, ABoxOnScreenBeforeTheDialogComesUpOverItAtTheNextMessage)
{
    QWidget owner;
    owner.resize(600, 400);
    owner.show();
    auto* box = new CResMsgDlg(&owner);
    box->ShowMessage("before", 2, 0);
    EXPECT_FALSE(box->isModal());
    QDialog dialog;
    dialog.resize(300, 200);
    std::vector<QString> answered;
    auto press = [&](Qt::Key key) {
        ASSERT_TRUE(testsupport::WaitFor([&] {
            QApplication::processEvents();
            return QGuiApplication::focusWindow() == box->windowHandle();
        }));
        const QString text = box->Text();
        QTest::keyClick(QGuiApplication::focusWindow(), key);
        if (!box->isVisible() || box->Text() != text)
            answered.push_back(text);
    };
    QTimer::singleShot(0, [&] {
        box->ShowMessage("while open", 2, 0);
        EXPECT_TRUE(box->isModal());
        EXPECT_EQ(box->Text(), "before");
        press(Qt::Key_Return);
        EXPECT_TRUE(box->isModal());
        press(Qt::Key_Escape);
        EXPECT_FALSE(box->isVisible());
        EXPECT_TRUE(dialog.isVisible());
        if (box->isVisible())
            box->OnClickCancel();
        dialog.accept();
    });
    dialog.exec();
    EXPECT_EQ(answered, (std::vector<QString>{"before", "while open"}));
    box->ShowMessage("after", 2, 0);
    EXPECT_FALSE(box->isModal());
    box->OnClickOk();
}

namespace {

class CountDownFixture : public ::testing::Test {
protected:
    CountDownFixture() { platform::SetClock(&clock); }
    ~CountDownFixture() override { platform::SetClock(nullptr); }
    platform::TestClock clock{5000};
};

QString Count(int n) { return LoadStr(1486) + QString::asprintf("...%ds", n); }

}  // namespace

TEST_F(CountDownFixture, CountsDownAndEndsWithOkAfterThePause)
{
    CCountDownDlg dlg;
    dlg.SetSeconds(10);
    std::vector<QString> shown;
    bool openAfterZero = false;
    QTimer::singleShot(0, [&] {
        shown.push_back(dlg.ShownText());
        for (int i = 0; i < 10; ++i) {
            clock.Advance(1000);
            shown.push_back(dlg.ShownText());
        }
        clock.Advance(CCountDownDlg::kClosePauseMs - 1);
        openAfterZero = dlg.isVisible();   // the final count stays up for the pause
        clock.Advance(1);
    });
    EXPECT_EQ(dlg.DoModal(), IDOK);
    EXPECT_TRUE(openAfterZero);
    ASSERT_EQ(shown.size(), 11u);
    for (int i = 0; i <= 10; ++i)
        EXPECT_EQ(shown[i], Count(10 - i));
    EXPECT_FALSE(LoadStr(1486).isEmpty());
}

TEST_F(CountDownFixture, StartedAtZeroShowsMinusOneAndEnds)
{
    CCountDownDlg dlg;
    dlg.SetSeconds(0);
    std::vector<QString> shown;
    QTimer::singleShot(0, [&] {
        shown.push_back(dlg.ShownText());
        clock.Advance(1000);
        shown.push_back(dlg.ShownText());
        clock.Advance(CCountDownDlg::kClosePauseMs);
    });
    EXPECT_EQ(dlg.DoModal(), IDOK);
    EXPECT_EQ(shown, (std::vector<QString>{Count(0), Count(-1)}));
}

TEST_F(CountDownFixture, ClosedEarlyIsACancel)
{
    CCountDownDlg dlg;
    dlg.SetSeconds(15);
    QString shown;
    QTimer::singleShot(0, [&] {
        clock.Advance(3000);
        shown = dlg.ShownText();
        dlg.reject();   // the close box or Esc
        clock.Advance(20000);   // no timer is left to end it again
    });
    EXPECT_EQ(dlg.DoModal(), IDCANCEL);
    EXPECT_EQ(shown, Count(12));
    EXPECT_EQ(dlg.Seconds(), 12);
}
