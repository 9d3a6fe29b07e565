// The storage page of the system settings: the folder in which the
// logged-in user's manual recordings and snapshots are kept (the SavePath of
// the user's login-history entry). Save stores it and writes the file. UI
// thread.
#pragma once

#include <QString>
#include <QWidget>

#include <functional>
#include <string>

class CResMsgDlg;
class QLineEdit;

class CSettingSavePath : public QWidget {
    Q_OBJECT
public:
    explicit CSettingSavePath(QWidget* parent = nullptr);

    void OnBnClickedBrowse();
    void OnBnClickedSave();
    void OnBnClickedCancel();
    // Puts the stored folder back into the field (the dialog's tab change).
    void ShowStoredPath();

    // The folder browser (tests answer for the operator): empty = cancelled.
    std::function<QString()> m_browse;
    // Hands the folder to the record query page's first two players
    // (language flag, UTF-8 folder); nothing while that page does not exist.
    std::function<void(int flag, const std::string& folder)> setSnapshotPath = [](int, const std::string&) {};
    // Writes the login history (UserInfo.xml).
    std::function<void()> save;

    QLineEdit* PathEdit() const { return m_edit; }
    QString m_strSavePath;
    CResMsgDlg* m_pMsgDlg = nullptr;

protected:
    void keyPressEvent(QKeyEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;

private:
    QLineEdit* m_edit = nullptr;
};
