#include "login/AdminPasswordDlg.h"

#include <gtest/gtest.h>

#include <QLineEdit>

namespace {

TEST(AdminPasswordDlgTest, AcceptsOnlyTwoEqualNonEmptyEntriesAndMasksThem) {
  struct Case {
    const char* first;
    const char* second;
    bool accepted;
  } cases[] = {{"", "", false}, {"secret-1", "secret-2", false}, {"秘密 pass", "秘密 pass", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.first);
    AdminPasswordDlg dlg;
    EXPECT_EQ(dlg.PasswordEdit()->echoMode(), QLineEdit::Password);
    EXPECT_EQ(dlg.ConfirmEdit()->echoMode(), QLineEdit::Password);
    dlg.PasswordEdit()->setText(QString::fromUtf8(c.first));
    dlg.ConfirmEdit()->setText(QString::fromUtf8(c.second));
    dlg.accept();
    EXPECT_EQ(dlg.result() == QDialog::Accepted, c.accepted);
    EXPECT_EQ(dlg.ErrorText().isEmpty(), c.accepted);
    if (c.accepted) {
      EXPECT_EQ(dlg.Password().size(), 9u);  // GBK: two 2-byte characters
    }
  }
}

}  // namespace
