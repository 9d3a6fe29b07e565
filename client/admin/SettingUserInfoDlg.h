// The users page: the forms of user groups, users and roles, and the
// marquee text. A click in the user or role tree shows a record here; every
// change goes through UserAdmin, is saved to UserInfo.xml and refreshes the
// trees. Sub-page 1 of the configuration page. UI thread.
#pragma once

#include <QWidget>

#include <functional>

#include "admin/UserAdmin.h"

class CGdipButton;
class CResMsgDlg;
class CTGroupBox;
class QCheckBox;
class QComboBox;
class QLineEdit;

class CSettingUserInfoDlg : public QWidget {
    Q_OBJECT
public:
    explicit CSettingUserInfoDlg(QWidget* parent = nullptr);

    void DisplayUserInfo(const USER_INFO* info);
    void DisplayGroupInfo(const USER_GROUP_INFO* info);
    void DisplayRoleInfo(const ROLE_INFO* info);
    void FillRoleCombo();
    void FillGroupCombo();

    void OnBnClickedBtnAddGroup();
    void OnBnClickedBtnDelGroup();
    void OnBnClickedBtnModifyGroup();
    void OnBnClickedBtnAddUser();
    void OnBnClickedBtnDelUser();
    void OnBnClickedBtnModifyUser();
    void OnBnClickedBtnAddRole();
    void OnBnClickedBtnDelRole();
    void OnBnClickedBtnModifyRole();
    void OnBnClickedBtnSaveMarquee();

    // What the page asks of the main window: rebuild the trees, set the
    // marquee, save UserInfo.xml. Tests put their own in place.
    std::function<void()> refreshUserTree = [] {};
    std::function<void()> refreshRoleTree = [] {};
    std::function<void(const std::string&)> setMarquee = [](const std::string&) {};
    std::function<void()> save;

    UserAdmin& Admin() { return admin_; }
    QLineEdit* Edit(int id) const;
    QComboBox* Combo(int id) const;
    QCheckBox* Check(int id) const;
    QWidget* Button(int id) const;

    CResMsgDlg* m_pMsgDlg = nullptr;
    USER_INFO m_UserInfo{};
    USER_GROUP_INFO m_GroupInfo{};
    ROLE_INFO m_RoleInfo{};

protected:
    void resizeEvent(QResizeEvent* e) override;
    void paintEvent(QPaintEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;

private:
    void CreateControls();
    void Layout();
    // Shows the message; true when a list changed (then saved).
    void Finish(const UserResult& r);
    std::string Text(int id, bool trim) const;
    RoleRights ReadRights() const;

    UserAdmin admin_;
    CTGroupBox* boxes_[4] = {};
};
