// The add-map dialog: a map name of at most 30 characters and a picture that
// can only be chosen through the file dialog. Add hands both to the view,
// which refuses a name already used. Owned by the view, hidden between uses.
#pragma once

#include <QDialog>

#include <functional>

class CMapDlg;
class CResMsgDlg;
class QLabel;
class QLineEdit;
class QPushButton;

class CAddMapDlg : public QDialog {
 public:
  static constexpr int kMaxNameChars = 30;

  explicit CAddMapDlg(CMapDlg* owner);
  ~CAddMapDlg() override;

  void OnInitDialog();
  // Empties both fields.
  void Reset();
  void ShowCentredOver(const QRect& over);

  void OnBrowse();
  void OnAdd();

  // The open-file dialog; returns the chosen path or "" (tests replace it).
  std::function<QString(QWidget*)> m_fnChooseFile;

  QLineEdit* NameEdit() const { return m_editName; }
  QLineEdit* PathEdit() const { return m_editPath; }
  QPushButton* BrowseButton() const { return m_btnBrowse; }
  QPushButton* AddButton() const { return m_btnAdd; }
  QPushButton* CancelButton() const { return m_btnCancel; }
  QLabel* NameLabel() const { return m_lblName; }
  QLabel* FileLabel() const { return m_lblFile; }
  CResMsgDlg* MsgDlg() const { return m_pMsgDlg; }

 protected:
  void keyPressEvent(QKeyEvent* e) override;

 private:
  CMapDlg* m_pMapDlg;
  CResMsgDlg* m_pMsgDlg = nullptr;
  QLineEdit* m_editName = nullptr;
  QLineEdit* m_editPath = nullptr;
  QPushButton* m_btnBrowse = nullptr;
  QPushButton* m_btnAdd = nullptr;
  QPushButton* m_btnCancel = nullptr;
  QLabel* m_lblName = nullptr;
  QLabel* m_lblFile = nullptr;
};
