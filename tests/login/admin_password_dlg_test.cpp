/*
 * Runs typed password pairs through the dialog's accept() and compares result and error text, then
 * checks that the reason given to the constructor selects the prompt.
 */
#include "login/AdminPasswordDlg.h"
#include "platform/StringTable.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QLineEdit>

namespace {

TEST(AdminPasswordDlgTest, AcceptsOnlyWhatTheLoginAcceptsTypedTwiceAndMasked) {
  // One character past the limit: 33 is refused with 234, while the 32-character pair in the last
  // row passes.
  const QString over(33, 'x');
  struct Case {
    QString first;
    QString second;
    unsigned error;  // 0 accepted
  } cases[] = {{"", "", 224},
               {"   ", "   ", 224},
               {over, over, 234},
               {"secret-1", "secret-2", 39005},
               {QString::fromUtf8("秘密 pass"), QString::fromUtf8("秘密 pass"), 0},
               {QString(32, 'y'), QString(32, 'y'), 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.first.toStdString());
    // A new dialog for each row keeps one pair's result or error text out of the next.
    AdminPasswordDlg dlg;
    EXPECT_EQ(dlg.PasswordEdit()->echoMode(), QLineEdit::Password);
    EXPECT_EQ(dlg.ConfirmEdit()->echoMode(), QLineEdit::Password);
    dlg.PasswordEdit()->setText(c.first);
    dlg.ConfirmEdit()->setText(c.second);
    dlg.accept();
    EXPECT_EQ(dlg.result() == QDialog::Accepted, c.error == 0);
    EXPECT_EQ(dlg.ErrorText(), c.error ? LoadStr(c.error) : QString());
  }
}

TEST(AdminPasswordDlgTest, SaysWhyItAsks) {
  AdminPasswordDlg first(AdminPrompt::FirstStart);
  EXPECT_EQ(first.findChild<QLabel*>("prompt")->text(), LoadStr(39002));
  EXPECT_TRUE(first.ErrorText().isEmpty());
  // The second argument is a string id, shown as the error before anything is typed.
  AdminPasswordDlg again(AdminPrompt::UserFileUnreadable, 234);
  EXPECT_EQ(again.findChild<QLabel*>("prompt")->text(), LoadStr(39009));
  EXPECT_EQ(again.ErrorText(), LoadStr(234));
}

}  // namespace
