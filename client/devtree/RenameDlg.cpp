/*
 * Shows one line edit filled with the caller's GBK text and writes each change straight back to
 * it, cut to 255 bytes. Cancel does not restore the old text, so the caller must go by the
 * dialog's result and pass a string that outlives the dialog.
 */
#include "devtree/RenameDlg.h"

#include <QDialogButtonBox>
#include <QGroupBox>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/CtrlId.h"
#include "app/StrFunc.h"
#include "platform/StringTable.h"

CDlgModifyName::CDlgModifyName(std::string* name, QWidget* parent) : QDialog(parent), m_pName(name) {
  auto* box = new QGroupBox(LoadStr(1482), this);
  SetCtrlId(box, 1430);
  m_edit = new QLineEdit(box);
  SetCtrlId(m_edit, 1048);
  QString text;
  AnsiToWide(m_pName ? *m_pName : std::string(), text);
  m_edit->setText(text);  // a longer initial text shows whole
  // Set after the text, because a limit of 32 set first would cut it. A 40-character name gets a
  // limit of 40.
  m_edit->setMaxLength(std::max(32, static_cast<int>(text.size())));
  auto* inner = new QVBoxLayout(box);
  inner->addWidget(m_edit);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  SetCtrlId(buttons->button(QDialogButtonBox::Ok), 1);
  SetCtrlId(buttons->button(QDialogButtonBox::Cancel), 2);
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  auto* lay = new QVBoxLayout(this);
  lay->addWidget(box);
  lay->addWidget(buttons);
  // Connected last, so that filling the field does not write to the caller's text.
  connect(m_edit, &QLineEdit::textChanged, this, [this] { OnChangeName(); });
}

void CDlgModifyName::OnChangeName() {
  // Typing is limited to 32 characters once the text is shorter than that.
  if (m_edit->text().size() <= 32) m_edit->setMaxLength(32);
  if (!m_pName) return;
  std::string s;
  WideToAnsi(m_edit->text(), s);
  *m_pName = s.substr(0, 255);
}
