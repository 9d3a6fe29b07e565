// The first-start dialog in which the operator chooses the administrator's
// password: typed twice, masked.
#pragma once

#include "app/AdminPassword.h"

#include <QDialog>

class QLabel;
class QLineEdit;

class AdminPasswordDlg : public QDialog {
 public:
  explicit AdminPasswordDlg(AdminPrompt why = AdminPrompt::FirstStart, unsigned refusalId = 0,
                            QWidget* parent = nullptr);
  ~AdminPasswordDlg() override;

  // The chosen password (GBK) after the dialog was accepted.
  std::string Password() const;

  QLineEdit* PasswordEdit() const { return m_pPassword; }
  QLineEdit* ConfirmEdit() const { return m_pConfirm; }
  QString ErrorText() const;

 public:
  // Refuses an empty or unconfirmed password and says why.
  void accept() override;

 private:
  void ShowError(unsigned id);

  QLineEdit* m_pPassword;
  QLineEdit* m_pConfirm;
  QLabel* m_pError;
};

// Shows the dialog; for the start-up code.
class DialogAdminPasswordProvider : public AdminPasswordProvider {
 public:
  bool ChooseAdminPassword(std::string& password, AdminPrompt why, unsigned refusalId) override;
};
