/*
 * Builds and runs the page on which user groups, users, roles and the marquee text are edited. A
 * Display method copies the chosen record into a member and fills the fields; a button handler
 * then reads the fields, passes them with that copy to admin_, and gets back a UserResult with a
 * message id and a changed flag. On a change the handler refreshes the combos and trees concerned.
 * Finish comes last in every handler: it saves and tells the outcome. Controls are found by
 * number, so the ids in the creation tables, Layout and the handlers must agree.
 */
#include "admin/SettingUserInfoDlg.h"

#include <QCheckBox>
#include <QComboBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMessageBox>
#include <QPainter>

#include <cstring>

#include "admin/PageKeys.h"
#include "admin/AdminRight.h"
#include "admin/PageText.h"
#include "app/ConfigDocument.h"
#include "app/ConfigSaveState.h"
#include "app/AppGlobals.h"
#include "app/AppSettings.h"
#include "app/CtrlId.h"
#include "app/StrFunc.h"
#include "app/UserInfoFile.h"
#include "platform/StringTable.h"
#include "ui/GdiManger.h"
#include "ui/GdipButton.h"
#include "ui/ResMsgDlg.h"
#include "ui/TGroupBox.h"
#include "ui/TransparentStatic.h"

using namespace devpage;

namespace {

constexpr UINT kPngWide = 190;

// Ties one checkbox to the same right in two structs: field is where ReadRights writes the tick,
// role is where DisplayRoleInfo reads the stored value. Both pointers of a row must name the same
// right, or a role would be stored with rights other than those shown.
struct RightBox {
    int id;
    UINT caption;
    int RoleRights::*field;
    int ROLE_INFO::*role;
};
// The order here is also the order on screen from left to right. Creating, placing, filling,
// reading and clearing the boxes all loop over this table, so a further right needs just one more
// row.
constexpr RightBox kRightBoxes[] = {
    {1006, 667, &RoleRights::SurPTZ, &ROLE_INFO::SurPTZ},
    {1011, 668, &RoleRights::Record, &ROLE_INFO::Record},
    {1090, 669, &RoleRights::Alarm, &ROLE_INFO::Alarm},
    {1091, 670, &RoleRights::PTZ, &ROLE_INFO::PTZ},
    {1092, 671, &RoleRights::UserManager, &ROLE_INFO::UserManager},
    {1093, 672, &RoleRights::HighLeve, &ROLE_INFO::HighLeve},
};

}  // namespace

CSettingUserInfoDlg::CSettingUserInfoDlg(QWidget* parent) : QWidget(parent)
{
    // Asks with a modal box and returns true only for Ok; closing the box or pressing Escape
    // counts as Cancel.
    admin_.confirm = [this](UINT msg) {
        return QMessageBox::warning(this, QStringLiteral("QJ"), LoadStr(msg), QMessageBox::Ok | QMessageBox::Cancel) ==
               QMessageBox::Ok;
    };
    save = [] { SaveUserInfo(); };
    CreateControls();
}

// Gives null when the id is absent or belongs to another kind of control. Text relies on this to
// tell a line edit from a combo box.
QLineEdit* CSettingUserInfoDlg::Edit(int id) const
{
    return qobject_cast<QLineEdit*>(FindCtrl(const_cast<CSettingUserInfoDlg*>(this), id));
}
QComboBox* CSettingUserInfoDlg::Combo(int id) const
{
    return qobject_cast<QComboBox*>(FindCtrl(const_cast<CSettingUserInfoDlg*>(this), id));
}
QCheckBox* CSettingUserInfoDlg::Check(int id) const
{
    return qobject_cast<QCheckBox*>(FindCtrl(const_cast<CSettingUserInfoDlg*>(this), id));
}
QWidget* CSettingUserInfoDlg::Button(int id) const { return FindCtrl(const_cast<CSettingUserInfoDlg*>(this), id); }

void CSettingUserInfoDlg::CreateControls()
{
    m_pMsgDlg = new CResMsgDlg(this);
    const std::pair<int, UINT> boxes[] = {{1076, 650}, {1077, 651}, {1078, 652}, {1353, 720}};
    // The array index is the box number that Layout passes to row(): 0 groups, 1 users, 2 roles, 3
    // marquee.
    for (int i = 0; i < 4; ++i) {
        boxes_[i] = new CTGroupBox(LoadStr(boxes[i].second), this);
        SetCtrlId(boxes_[i], boxes[i].first);
    }
    const std::pair<int, UINT> labels[] = {{1097, 653}, {1098, 654}, {1100, 658}, {1101, 659}, {1102, 660},
                                           {1103, 661}, {1104, 665}, {1105, 666}, {1354, 721}};
    for (const auto& [id, str] : labels) {
        auto* l = new CTransparentStatic(this);
        SetCtrlId(l, id);
        l->SetTextW(LoadStr(str));
    }
    for (int id : {1099, 1083, 1084, 1086, 1106, 1048}) {
        auto* e = new QLineEdit(this);
        SetCtrlId(e, id);
        // Every entry fits its record field with its terminating NUL.
        e->setMaxLength(id == 1084 || id == 1086 ? 99 : id == 1048 ? 511 : 255);
    }
    Edit(1084)->setEchoMode(QLineEdit::Password);
    Edit(1086)->setEchoMode(QLineEdit::Password);
    // The combos are not editable, so their text is one of the listed names, or empty when nothing
    // is selected.
    for (int id : {1079, 1085}) {
        auto* c = new QComboBox(this);
        SetCtrlId(c, id);
    }
    for (const RightBox& b : kRightBoxes) {
        auto* c = new QCheckBox(LoadStr(b.caption), this);
        SetCtrlId(c, b.id);
    }
    // Hidden, but still set by DisplayRoleInfo and read by ReadRights, so a displayed role's
    // HighLeve value is handed back when that role is modified.
    Check(1093)->hide();
    struct Btn {
        int id;
        UINT caption;
        void (CSettingUserInfoDlg::*handler)();
    };
    const Btn buttons[] = {
        {1080, 655, &CSettingUserInfoDlg::OnBnClickedBtnModifyGroup},
        {1081, 656, &CSettingUserInfoDlg::OnBnClickedBtnDelGroup},
        {1082, 657, &CSettingUserInfoDlg::OnBnClickedBtnAddGroup},
        {1087, 662, &CSettingUserInfoDlg::OnBnClickedBtnModifyUser},
        {1088, 663, &CSettingUserInfoDlg::OnBnClickedBtnDelUser},
        {1089, 664, &CSettingUserInfoDlg::OnBnClickedBtnAddUser},
        {1094, 673, &CSettingUserInfoDlg::OnBnClickedBtnModifyRole},
        {1095, 674, &CSettingUserInfoDlg::OnBnClickedBtnDelRole},
        {1096, 675, &CSettingUserInfoDlg::OnBnClickedBtnAddRole},
        {1352, 722, &CSettingUserInfoDlg::OnBnClickedBtnSaveMarquee},
    };
    for (const Btn& b : buttons) {
        auto* btn = new CGdipButton(this);
        SetCtrlId(btn, b.id);
        btn->LoadNormalImage(kPngWide, "PNG");
        btn->SetButtonText(LoadStr(b.caption));
        // The handler pointer is copied into the lambda because the buttons table is local and
        // gone by the time a click arrives.
        connect(btn, &QPushButton::clicked, this, [this, h = b.handler] { (this->*h)(); });
    }
    // The fill methods use the combos without a null check, so they may run only after the
    // controls have been created.
    FillRoleCombo();
    FillGroupCombo();
    Edit(1048)->setText(Wide(g_strDispInfo.c_str()));
}

void CSettingUserInfoDlg::Layout()
{
    const int W = width();
    // Four equal boxes share the height, with 120 as the least. At height 855 each is 200 high and
    // they start at 5, 217, 429 and 641; below 535 the minimum applies and the boxes no longer
    // shrink with the page.
    const int boxH = std::max(120, (height() - 55) / 4);
    const int step = 82;
    for (int i = 0; i < 4; ++i)
        boxes_[i]->setGeometry(7, 5 + i * (boxH + 12), W - 14, boxH);
    auto at = [this](int id, int x, int y, int w, int h) {
        if (QWidget* c = FindCtrl(this, id))
            c->setGeometry(x, y, w, h);
    };
    // Gives the y of a text line inside a box: 25 below the box top for the first line, 34 more
    // for each further one. With boxes 200 high, row(1, 2) is 217 + 25 + 68 = 310.
    auto row = [&](int box, int line) { return 5 + box * (boxH + 12) + 25 + line * 34; };
    // Groups.
    at(1097, 30, row(0, 0) + 3, 100, 22);
    at(1099, 135, row(0, 0), 180, 23);
    at(1098, 340, row(0, 0) + 3, 100, 22);
    at(1079, 445, row(0, 0), 180, 23);
    at(1082, 30, row(0, 1) + 10, 77, 28);
    at(1081, 30 + step, row(0, 1) + 10, 77, 28);
    at(1080, 30 + 2 * step, row(0, 1) + 10, 77, 28);
    // Users.
    at(1100, 30, row(1, 0) + 3, 100, 22);
    at(1083, 135, row(1, 0), 180, 23);
    at(1101, 340, row(1, 0) + 3, 100, 22);
    at(1085, 445, row(1, 0), 180, 23);
    at(1102, 30, row(1, 1) + 3, 100, 22);
    at(1084, 135, row(1, 1), 180, 23);
    at(1103, 340, row(1, 1) + 3, 100, 22);
    at(1086, 445, row(1, 1), 180, 23);
    at(1089, 30, row(1, 2) + 4, 77, 28);
    at(1088, 30 + step, row(1, 2) + 4, 77, 28);
    at(1087, 30 + 2 * step, row(1, 2) + 4, 77, 28);
    // Roles: the right boxes in one row, wider spaced on wide screens.
    at(1104, 30, row(2, 0) + 3, 100, 22);
    at(1106, 135, row(2, 0), 180, 23);
    at(1105, 30, row(2, 1) + 3, 100, 22);
    // The spacing depends on the screen width, not the page width. With 150 the boxes start at
    // 135, 285, 435 and so on, each 140 wide, which leaves 10 pixels between neighbours.
    const int gap = g_nScreenWidth >= 1280 ? 150 : 110;
    int x = 135;
    for (const RightBox& b : kRightBoxes) {
        at(b.id, x, row(2, 1), gap - 10, 23);
        x += gap;
    }
    at(1096, 30, row(2, 2) + 4, 77, 28);
    at(1095, 30 + step, row(2, 2) + 4, 77, 28);
    at(1094, 30 + 2 * step, row(2, 2) + 4, 77, 28);
    // Marquee.
    at(1354, 30, row(3, 0) + 3, 100, 22);
    // Only this field grows with the page: 740 wide at a page width of 1000, and never less than
    // 200.
    at(1048, 135, row(3, 0), std::max(200, W - 260), 23);
    at(1352, 30, row(3, 1) + 4, 77, 28);
}

void CSettingUserInfoDlg::resizeEvent(QResizeEvent*) { Layout(); }

void CSettingUserInfoDlg::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.fillRect(rect(), QColor(230, 229, 227));
    CGdiManger bg;
    bg.DrawImageFile(GetResourceDir() + "Images/Pagebk.jpg", rect(), &p);
}

void CSettingUserInfoDlg::keyPressEvent(QKeyEvent* e)
{
    if (admin::IsDialogKey(e, true)) {
        e->accept();
        return;
    }
    QWidget::keyPressEvent(e);
}

// Reads a line edit or a combo box by id, converted with Gbk, the counterpart of the Wide used for
// display. An id that is neither gives an empty string. Trimming is done after the conversion.
std::string CSettingUserInfoDlg::Text(int id, bool trim) const
{
    std::string s;
    if (QLineEdit* e = Edit(id))
        s = Gbk(e->text());
    else if (QComboBox* c = Combo(id))
        s = Gbk(c->currentText());
    return trim ? Trimmed(s) : s;
}

// Each right becomes exactly 0 or 1, whatever nonzero value the record held before. All boxes of
// the table must exist, as none is checked for null.
RoleRights CSettingUserInfoDlg::ReadRights() const
{
    RoleRights r;
    for (const RightBox& b : kRightBoxes)
        r.*b.field = Check(b.id)->isChecked() ? 1 : 0;
    return r;
}

// Common end of the handlers. The save must come before the failure check, so that a failure of
// this very write can be reported. Without a change nothing is written, and a message id of 0
// shows nothing.
void CSettingUserInfoDlg::Finish(const UserResult& r)
{
    if (r.changed && save)
        save();
    // A change the disk refused is told in place of its success.
    const std::string file = ConfigFilePath("UserInfo.xml");
    if (r.changed && ConfigSaveFailing(file))
        m_pMsgDlg->ShowMessage(TakeConfigSaveFailureNotice(file), 2);
    else if (r.msg)
        m_pMsgDlg->ShowMessage(LoadStr(r.msg), 2);
}

// Refilling drops the former selection and picks the first role, or none when the list is empty.
// Handlers therefore read the combo's text before they call this.
void CSettingUserInfoDlg::FillRoleCombo()
{
    QComboBox* c = Combo(1079);
    c->clear();
    for (const ROLE_INFO& r : g_lstRoleInfo)
        c->addItem(Wide(r.RoleName));
    c->setCurrentIndex(c->count() ? 0 : -1);
}

void CSettingUserInfoDlg::FillGroupCombo()
{
    QComboBox* c = Combo(1085);
    c->clear();
    for (const USER_GROUP_INFO& g : g_lstUserGroupInfo)
        c->addItem(Wide(g.GroupName));
    c->setCurrentIndex(c->count() ? 0 : -1);
}

// Null shows a blank user. The record is copied, so m_UserInfo keeps what was displayed while the
// fields are edited, and the add and modify handlers pass it on. A group name not in the combo
// gives index -1, that is, no selection.
void CSettingUserInfoDlg::DisplayUserInfo(const USER_INFO* info)
{
    m_UserInfo = info ? *info : USER_INFO{};
    Edit(1083)->setText(Wide(m_UserInfo.UserName));
    Combo(1085)->setCurrentIndex(Combo(1085)->findText(Wide(m_UserInfo.GroupName)));
    // The stored digest never goes into the fields: left empty, the
    // password stays as it is.
    Edit(1084)->clear();
    Edit(1086)->clear();
    // For the kAdmin account the name and group are locked, while the password fields stay open so
    // that its password can still be changed.
    const bool admin = std::strcmp(m_UserInfo.UserName, UserAdmin::kAdmin) == 0;
    Edit(1083)->setEnabled(!admin);
    Combo(1085)->setEnabled(!admin);
}

// Choosing a group also readies the user fields for a new member: the group is preselected, name
// and passwords are emptied, and m_UserInfo is blanked so that no earlier user's record lingers.
// Null shows a blank group.
void CSettingUserInfoDlg::DisplayGroupInfo(const USER_GROUP_INFO* info)
{
    m_GroupInfo = info ? *info : USER_GROUP_INFO{};
    Edit(1099)->setText(Wide(m_GroupInfo.GroupName));
    Combo(1079)->setCurrentIndex(Combo(1079)->findText(Wide(m_GroupInfo.RoleName)));
    Combo(1085)->setCurrentIndex(Combo(1085)->findText(Wide(m_GroupInfo.GroupName)));
    // The name field may still be disabled from showing the kAdmin user, so it is enabled again
    // here, as is the group combo below.
    for (int id : {1083, 1084, 1086}) {
        Edit(id)->clear();
        Edit(id)->setEnabled(true);
    }
    Combo(1085)->setEnabled(true);
    m_UserInfo = USER_INFO{};
    // The kDefault group can be neither modified nor deleted from here; the add button stays
    // enabled, so its values can serve as the start of a new group.
    const bool fixed = std::strcmp(m_GroupInfo.GroupName, UserAdmin::kDefault) == 0;
    Button(1080)->setEnabled(!fixed);
    Button(1081)->setEnabled(!fixed);
}

// Null gives a zeroed record, which empties the name and unticks every right. Any nonzero stored
// value shows as ticked. As with groups, the kDefault role disables modify and delete but not add.
void CSettingUserInfoDlg::DisplayRoleInfo(const ROLE_INFO* info)
{
    m_RoleInfo = info ? *info : ROLE_INFO{};
    Edit(1106)->setText(Wide(m_RoleInfo.RoleName));
    for (const RightBox& b : kRightBoxes)
        Check(b.id)->setChecked(m_RoleInfo.*b.role != 0);
    const bool fixed = std::strcmp(m_RoleInfo.RoleName, UserAdmin::kDefault) == 0;
    Button(1094)->setEnabled(!fixed);
    Button(1095)->setEnabled(!fixed);
}

void CSettingUserInfoDlg::OnBnClickedBtnAddGroup()
{
    const UserResult r = admin_.AddGroup(Text(1099, true), Text(1079, false), m_GroupInfo);
    // The group combo among the user fields lists the same groups, so it is rebuilt along with the
    // tree. A refused request leaves both as they were, and the operator's entries stay for
    // another try.
    if (r.changed) {
        FillGroupCombo();
        refreshUserTree();
    }
    Finish(r);
}

void CSettingUserInfoDlg::OnBnClickedBtnDelGroup()
{
    const UserResult r = admin_.DelGroup(Text(1099, false));
    if (r.changed) {
        Edit(1099)->clear();
        // Goes back to the first role, or to no selection when there are no roles, as the fill
        // methods do.
        Combo(1079)->setCurrentIndex(Combo(1079)->count() ? 0 : -1);
        FillGroupCombo();
        refreshUserTree();
    }
    Finish(r);
}

void CSettingUserInfoDlg::OnBnClickedBtnModifyGroup()
{
    const UserResult r = admin_.ModifyGroup(Text(1099, false), Text(1079, false), m_GroupInfo);
    if (r.changed) {
        FillGroupCombo();
        refreshUserTree();
    }
    Finish(r);
}

void CSettingUserInfoDlg::OnBnClickedBtnAddUser()
{
    const UserResult r =
        admin_.AddUser(Text(1083, true), Text(1085, false), Text(1084, true), Text(1086, true), m_UserInfo);
    // Users appear in no combo box, so the tree is all that needs refreshing.
    if (r.changed)
        refreshUserTree();
    Finish(r);
}

void CSettingUserInfoDlg::OnBnClickedBtnDelUser()
{
    const UserResult r = admin_.DelUser(Text(1083, false));
    if (r.changed) {
        refreshUserTree();
        for (int id : {1083, 1084, 1086})
            Edit(id)->clear();
        Combo(1085)->setCurrentIndex(Combo(1085)->count() ? 0 : -1);
    }
    Finish(r);
}

void CSettingUserInfoDlg::OnBnClickedBtnModifyUser()
{
    const UserResult r =
        admin_.ModifyUser(Text(1083, true), Text(1085, false), Text(1084, true), Text(1086, true), m_UserInfo);
    // The passwords are emptied once accepted, so a second click does not submit them again. After
    // a refusal they stay in the fields.
    if (r.changed) {
        Edit(1084)->clear();
        Edit(1086)->clear();
        refreshUserTree();
    }
    Finish(r);
}

void CSettingUserInfoDlg::OnBnClickedBtnAddRole()
{
    const UserResult r = admin_.AddRole(Text(1106, true), ReadRights(), m_RoleInfo);
    // Groups choose their role from the role combo, so it is rebuilt together with the role tree.
    if (r.changed) {
        FillRoleCombo();
        refreshRoleTree();
    }
    Finish(r);
}

void CSettingUserInfoDlg::OnBnClickedBtnDelRole()
{
    const UserResult r = admin_.DelRole(Text(1106, false));
    // Deleting a role refreshes both trees and both combos, where adding or modifying one touches
    // only the role tree and the role combo. The name and ticks are cleared too, so the deleted
    // role is no longer shown.
    if (r.changed) {
        refreshUserTree();
        FillRoleCombo();
        FillGroupCombo();
        refreshRoleTree();
        Edit(1106)->clear();
        for (const RightBox& b : kRightBoxes)
            Check(b.id)->setChecked(false);
    }
    Finish(r);
}

void CSettingUserInfoDlg::OnBnClickedBtnModifyRole()
{
    const UserResult r = admin_.ModifyRole(Text(1106, false), ReadRights(), m_RoleInfo);
    if (r.changed) {
        FillRoleCombo();
        refreshRoleTree();
    }
    Finish(r);
}

// This does not go through admin_, so the result is made by hand: message 723 and changed set,
// which makes Finish save and, if the write failed, show the failure notice instead. The text is
// passed untrimmed, and an empty one is accepted.
void CSettingUserInfoDlg::OnBnClickedBtnSaveMarquee()
{
    setMarquee(Gbk(Edit(1048)->text()));
    Finish({723, true});
}
