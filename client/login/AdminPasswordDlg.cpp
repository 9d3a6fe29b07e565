/*
 * Asks for a password twice and returns it once it passes the checks. DialogAdminPasswordProvider
 * runs the dialog modally; OK leads to accept(), which either shows an error and keeps the dialog
 * open or closes it, and Password() is read while the dialog object still exists. One error label
 * serves both the refusal passed in at construction and the errors found by accept().
 */
#include "login/AdminPasswordDlg.h"

#include "app/StrFunc.h"
#include "platform/StringTable.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>

namespace {
enum : UINT {
  IDS_ADMIN_PSW_TITLE = 39001,
  IDS_ADMIN_PSW_PROMPT = 39002,
  IDS_ADMIN_PSW_PASSWORD = 39003,
  IDS_ADMIN_PSW_CONFIRM = 39004,
  IDS_ADMIN_PSW_MISMATCH = 39005,
  IDS_ADMIN_PSW_EMPTY = 39006,
  IDS_ADMIN_PSW_OK = 39007,
  IDS_ADMIN_PSW_CANCEL = 39008,
  IDS_ADMIN_PSW_UNREADABLE = 39009,
};

void Wipe(QLineEdit* edit) {
  QString text = edit->text();
  text.fill(QChar(u'\0'));
  edit->clear();
}
}  // namespace

AdminPasswordDlg::AdminPasswordDlg(AdminPrompt why, unsigned refusalId, QWidget* parent)
    : QDialog(parent), m_pPassword(new QLineEdit(this)), m_pConfirm(new QLineEdit(this)),
      m_pError(new QLabel(this)) {
  setWindowTitle(LoadStr(IDS_ADMIN_PSW_TITLE));
  for (QLineEdit* edit : {m_pPassword, m_pConfirm}) {
    edit->setEchoMode(QLineEdit::Password);
    // Counts UTF-16 units, not bytes: 64 Chinese characters become 128 bytes in GBK.
    edit->setMaxLength(64);
  }
  auto* form = new QFormLayout;
  form->addRow(LoadStr(IDS_ADMIN_PSW_PASSWORD), m_pPassword);
  form->addRow(LoadStr(IDS_ADMIN_PSW_CONFIRM), m_pConfirm);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  buttons->button(QDialogButtonBox::Ok)->setText(LoadStr(IDS_ADMIN_PSW_OK));
  buttons->button(QDialogButtonBox::Cancel)->setText(LoadStr(IDS_ADMIN_PSW_CANCEL));
  connect(buttons, &QDialogButtonBox::accepted, this, &AdminPasswordDlg::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &AdminPasswordDlg::reject);
  auto* layout = new QVBoxLayout(this);
  // Every reason other than FirstStart shows the "unreadable" text.
  auto* prompt = new QLabel(
      LoadStr(why == AdminPrompt::FirstStart ? IDS_ADMIN_PSW_PROMPT : IDS_ADMIN_PSW_UNREADABLE), this);
  prompt->setWordWrap(true);
  prompt->setObjectName("prompt");
  m_pError->setWordWrap(true);
  layout->addWidget(prompt);
  layout->addLayout(form);
  layout->addWidget(m_pError);
  layout->addWidget(buttons);
  m_pError->hide();
  // Must follow the hide() above, or the refusal would be hidden again. Zero means there is
  // nothing to report.
  if (refusalId) ShowError(refusalId);
  setMinimumWidth(360);
}

void AdminPasswordDlg::ShowError(unsigned id) {
  m_pError->setText(LoadStr(id));
  m_pError->show();
}

AdminPasswordDlg::~AdminPasswordDlg() {
  Wipe(m_pPassword);
  Wipe(m_pConfirm);
}

std::string AdminPasswordDlg::Password() const {
  std::string out;
  WideToAnsi(m_pPassword->text(), out);
  return out;
}

QString AdminPasswordDlg::ErrorText() const {
  // A child widget is not visible until its dialog is shown, but isHidden() is already false after
  // show() was called on it. So a refusal set in the constructor is returned even before exec().
  return m_pError->isVisible() || !m_pError->isHidden() ? m_pError->text() : QString();
}

void AdminPasswordDlg::accept() {
  // The login dialog's own rules: what it would refuse is never chosen.
  std::string trimmed = TrimAdminPassword(Password());
  // Returns 0 or the string id that ShowError loads.
  UINT error = AdminPasswordRefusal(trimmed);
  std::fill(trimmed.begin(), trimmed.end(), '\0');
  // A refusal of the password itself takes precedence over a mismatch. The fields are compared
  // untrimmed, so a trailing space in only one of them is a mismatch.
  if (!error && m_pPassword->text() != m_pConfirm->text()) error = IDS_ADMIN_PSW_MISMATCH;
  if (error) {
    ShowError(error);
    // Only the confirmation is emptied; the first entry stays for correcting.
    m_pConfirm->clear();
    m_pConfirm->setFocus();
    return;
  }
  QDialog::accept();
}

// On Cancel, password keeps the caller's value. After OK it is overwritten, and an empty result
// still counts as no choice.
bool DialogAdminPasswordProvider::ChooseAdminPassword(std::string& password, AdminPrompt why,
                                                      unsigned refusalId) {
  AdminPasswordDlg dlg(why, refusalId);
  if (dlg.exec() != QDialog::Accepted) return false;
  password = dlg.Password();
  return !password.empty();
}
