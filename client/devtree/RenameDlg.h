// The small dialog in which the operator types a new alias for a cloud
// device. It edits the caller's text in place, following every change.
#pragma once

#include <QDialog>

#include <string>

class QLineEdit;

class CDlgModifyName : public QDialog {
 public:
  explicit CDlgModifyName(std::string* name, QWidget* parent = nullptr);
  void OnChangeName();
  QLineEdit* Edit() const { return m_edit; }

 private:
  std::string* m_pName;  // the caller's GBK text; not owned
  QLineEdit* m_edit;
};
