/*
 * Builds a small form once, in OnInitDialog, and then shows and hides it as often as the view
 * asks. The view calls Reset and ShowCentredOver; the operator types a name, picks a file, and
 * OnAdd hands both to the view's AddMap. OnInitDialog must come before these calls, since it
 * creates the fields they use.
 */
#include "emap/AddMapDlg.h"

#include <QFileDialog>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include <algorithm>

#include "app/CtrlId.h"
#include "emap/MapDlg.h"
#include "platform/StringTable.h"
#include "ui/ResMsgDlg.h"

namespace {

QString DefaultChooseFile(QWidget* parent) {
  return QFileDialog::getOpenFileName(parent, QString(), QString(), QStringLiteral("File(*.jpg)"));
}

}  // namespace

CAddMapDlg::CAddMapDlg(CMapDlg* owner) : QDialog(owner), m_fnChooseFile(DefaultChooseFile), m_pMapDlg(owner) {
  setObjectName(QStringLiteral("CAddMapDlg"));
}

CAddMapDlg::~CAddMapDlg() { delete m_pMsgDlg; }

void CAddMapDlg::OnInitDialog() {
  m_pMsgDlg = new CResMsgDlg(this);
  setWindowTitle(LoadStr(1010));
  // Wide enough for the longer of the two languages' captions.
  const QFontMetrics fm = fontMetrics();
  // Text widths of 70 and 50 give 80: the widest of the two and the minimum of 60, plus 10.
  const int labelW = std::max({fm.horizontalAdvance(LoadStr(1011)), fm.horizontalAdvance(LoadStr(1012)), 60}) + 10;
  const int buttonW = std::max({fm.horizontalAdvance(LoadStr(1013)), fm.horizontalAdvance(LoadStr(1014)),
                                fm.horizontalAdvance(LoadStr(1015)), 60}) + 24;
  const int editW = 240;
  const int rowH = std::max(fm.height() + 10, 26);
  m_lblName = new QLabel(LoadStr(1011), this);
  SetCtrlId(m_lblName, 1357);
  m_lblFile = new QLabel(LoadStr(1012), this);
  SetCtrlId(m_lblFile, 1356);
  m_editName = new QLineEdit(this);
  SetCtrlId(m_editName, 1048);
  // Counted in characters: 30 of them take at most 60 bytes in GBK, far below the tag at byte 512
  // of a placement's map field.
  m_editName->setMaxLength(kMaxNameChars);
  m_editPath = new QLineEdit(this);
  SetCtrlId(m_editPath, 1049);
  // Only typing is blocked; OnBrowse still fills the field through setText.
  m_editPath->setEnabled(false);
  m_btnBrowse = new QPushButton(LoadStr(1013), this);
  SetCtrlId(m_btnBrowse, 1189);
  m_btnAdd = new QPushButton(LoadStr(1014), this);
  SetCtrlId(m_btnAdd, 1359);
  m_btnCancel = new QPushButton(LoadStr(1015), this);
  SetCtrlId(m_btnCancel, 1360);

  const int x0 = 12, x1 = x0 + labelW, x2 = x1 + editW + 8;
  m_lblName->setGeometry(x0, 14, labelW, rowH);
  m_editName->setGeometry(x1, 14, editW, rowH);
  m_lblFile->setGeometry(x0, 14 + rowH + 10, labelW, rowH);
  m_editPath->setGeometry(x1, 14 + rowH + 10, editW, rowH);
  m_btnBrowse->setGeometry(x2, 14 + rowH + 10, buttonW, rowH);
  const int by = 14 + 2 * (rowH + 10) + 6;
  const int w = x2 + buttonW + 12;
  // Cancel lands exactly under Browse, since w - 12 - buttonW is x2 again.
  m_btnCancel->setGeometry(w - 12 - buttonW, by, buttonW, rowH + 2);
  m_btnAdd->setGeometry(w - 12 - 2 * buttonW - 10, by, buttonW, rowH + 2);
  setFixedSize(w, by + rowH + 14);

  connect(m_btnBrowse, &QPushButton::clicked, this, [this] { OnBrowse(); });
  connect(m_btnAdd, &QPushButton::clicked, this, [this] { OnAdd(); });
  connect(m_btnCancel, &QPushButton::clicked, this, [this] { reject(); });
  hide();
}

void CAddMapDlg::Reset() {
  m_editName->clear();
  m_editPath->clear();
}

void CAddMapDlg::ShowCentredOver(const QRect& over) {
  move(over.center() - QPoint(width() / 2, height() / 2));
  show();
  raise();
  m_editName->setFocus();
}

void CAddMapDlg::OnBrowse() {
  const QString path = m_fnChooseFile ? m_fnChooseFile(this) : QString();
  // A cancelled file dialog returns an empty path, and the earlier choice stays.
  if (!path.isEmpty()) m_editPath->setText(path);
}

void CAddMapDlg::OnAdd() {
  const QString name = m_editName->text();
  const QString path = m_editPath->text();
  if (name.isEmpty()) {
    m_pMsgDlg->ShowMessage(LoadStr(1008), 2);
    return;
  }
  if (path.isEmpty()) {
    m_pMsgDlg->ShowMessage(LoadStr(1009), 2);
    return;
  }
  m_pMapDlg->AddMap(name, path);
  // Closes even when the view refused the name; AddMap has shown its own message by then.
  accept();
}

void CAddMapDlg::keyPressEvent(QKeyEvent* e) {
  // Enter does not add; Esc closes.
  if (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) {
    // QDialog would take Enter as a press of its default button, so the key is swallowed here.
    e->accept();
    return;
  }
  QDialog::keyPressEvent(e);
}
