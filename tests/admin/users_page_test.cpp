// The users page: its refusals, cascades and protected names, how it treats
// passwords, and the configuration tool bar that opens it only for a role
// with the configuration right.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QEnterEvent>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTreeWidget>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <string>

#include "AdminTestSupport.h"
#include "support/Contrast.h"
#include "support/TextFit.h"
#include "admin/CfgManagerDlg.h"
#include "admin/ConfigToolDlg.h"
#include "admin/SettingUserInfoDlg.h"
#include "admin/UserAdmin.h"
#include "admin/UserListDlg.h"
#include "app/AppSettings.h"
#include "app/ConfigDocument.h"
#include "app/StrFunc.h"
#include "devtree/DevTree.h"
#include "platform/StringTable.h"
#include "ui/GdipButton.h"
#include "ui/ResMsgDlg.h"
#include "ui/UiCommon.h"

using namespace admin_test;

namespace {

// Value-initialised, so the other fields of the record are zero. A group left wholly zero, like
// noGroup in the refusal test, stands for "no group shown in the form".
USER_GROUP_INFO Group(const char* name, const char* role)
{
    USER_GROUP_INFO g{};
    CopyField(g.GroupName, name);
    CopyField(g.RoleName, role);
    return g;
}

// Each user starts with the digest of "pw", not the text itself, so the records look like stored
// ones and a changed password shows up in Names().
USER_INFO User(const char* name, const char* group, const char* role)
{
    USER_INFO u{};
    CopyField(u.UserName, name);
    CopyField(u.GroupName, group);
    CopyField(u.RoleName, role);
    Md5HexUpper("pw", u.Password);
    return u;
}

// The config argument lands in UserManager, the same right that the tool bar test switches on and
// off. Apart from SurPTZ the remaining rights stay zero.
ROLE_INFO Role(const char* name, int config)
{
    ROLE_INFO r{};
    CopyField(r.RoleName, name);
    r.SurPTZ = 1;
    r.UserManager = config;
    return r;
}

// admin in default/default; ops (role "operators") holds groups "day" and
// "night" with two users; guests (role "viewer") one user.
void Lists()
{
    // The three lists are globals shared by the tests, so they are assigned whole here rather than
    // added to. The links are by name: a user's RoleName has to match the role of its group. "day"
    // must stay second among the groups, because a later test picks it by its position in the
    // tree.
    g_lstRoleInfo = {Role("default", 1), Role("operators", 0), Role("viewer", 0)};
    g_lstUserGroupInfo = {Group("default", "default"), Group("day", "operators"), Group("night", "operators"),
                          Group("guests", "viewer")};
    g_lstUserInfo = {User("admin", "default", "default"), User("ann", "day", "operators"),
                     User("bob", "night", "operators"), User("gus", "guests", "viewer")};
    // Being logged in as "admin" matters: the same change of the admin user that a session named
    // "ann" attempts is refused with 715.
    CopyField(g_LoginSession.UserName, "admin");
}

// Flattens the three lists into strings that can be compared with ==. Ann becomes
// "u:ann/day/operators/" followed by her digest, so a changed link, password or order is caught as
// well as a missing entry. The rights of a role are not part of the snapshot.
std::vector<std::string> Names()
{
    std::vector<std::string> out;
    for (const auto& r : g_lstRoleInfo)
        out.push_back(std::string("r:") + r.RoleName);
    for (const auto& g : g_lstUserGroupInfo)
        out.push_back(std::string("g:") + g.GroupName + "/" + g.RoleName);
    for (const auto& u : g_lstUserInfo)
        out.push_back(std::string("u:") + u.UserName + "/" + u.GroupName + "/" + u.RoleName + "/" + u.Password);
    return out;
}

// Gives each test its own application folder and a fresh set of lists. The folder is a member, so
// it is removed only when the fixture is destroyed, after TearDown has run.
class UsersTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // setenv copies the string, so the temporary byte array may go at the end of the
        // statement. The last argument makes it replace a value already set.
        setenv("IPCCLIENT_APP_DIR", dir.path().toLocal8Bit().constData(), 1);
        Lists();
    }
    // Without this, a later test in the same process would still be pointed at a folder that is
    // about to be deleted.
    void TearDown() override { unsetenv("IPCCLIENT_APP_DIR"); }
    QTemporaryDir dir;
};

// Every refusal shows its message and changes nothing.
TEST_F(UsersTest, RefusalsChangeNothing)
{
    UserAdmin a;
    int asked = 0;
    // The question is answered with yes on purpose: a refusal that slipped past its check would
    // then really change the lists, and the snapshot would show it.
    a.confirm = [&](UINT) { ++asked; return true; };
    // These are copies of what the form would be showing, passed as the last argument of the add
    // and modify calls. The zeroed ones mean nothing is shown; the filled ones name the record to
    // be modified.
    USER_GROUP_INFO noGroup{}, day = Group("day", "operators"), def = Group("default", "default");
    USER_INFO noUser{}, ann = User("ann", "day", "operators"), admin = User("admin", "default", "default");
    ROLE_INFO noRole{}, ops = Role("operators", 0), defRole = Role("default", 1);
    // The call is wrapped in a function so that it runs inside the loop, after the snapshot is
    // taken, and not while the table is being built. msg is the string table number of the
    // expected message.
    struct Case {
        const char* what;
        std::function<UserResult()> run;
        UINT msg;
    };
    // Names are matched with case: deleting "Day" is answered as unknown (683) although "day"
    // exists, and "Viewer" likewise. For a user being modified, two empty password fields are
    // acceptable input but one filled and one empty is not (700).
    const Case cases[] = {
        {"add group, empty name", [&] { return a.AddGroup("", "viewer", noGroup); }, 676},
        {"add group, no such role", [&] { return a.AddGroup("x", "nobody", noGroup); }, 677},
        {"add group, exists", [&] { return a.AddGroup("day", "viewer", noGroup); }, 678},
        {"delete group, empty", [&] { return a.DelGroup(""); }, 680},
        {"delete group default", [&] { return a.DelGroup("default"); }, 719},
        {"delete group, unknown", [&] { return a.DelGroup("Day"); }, 683},
        {"modify group, none shown", [&] { return a.ModifyGroup("x", "viewer", noGroup); }, 684},
        {"modify group, empty", [&] { return a.ModifyGroup("", "viewer", day); }, 685},
        {"modify group, name taken", [&] { return a.ModifyGroup("night", "viewer", day); }, 678},
        {"modify group to default", [&] { return a.ModifyGroup("default", "viewer", day); }, 678},
        {"modify group default", [&] { return a.ModifyGroup("other", "viewer", def); }, 718},
        {"modify group, no such role", [&] { return a.ModifyGroup("day2", "nobody", day); }, 686},
        {"add user, empty name", [&] { return a.AddUser("", "day", "p", "p", noUser); }, 689},
        {"add user, no confirmation", [&] { return a.AddUser("x", "day", "p", "", noUser); }, 690},
        {"add user, no such group", [&] { return a.AddUser("x", "nope", "p", "p", noUser); }, 691},
        {"add user, mismatch", [&] { return a.AddUser("x", "day", "p", "q", noUser); }, UserAdmin::kStrPasswordMismatch},
        {"add user, exists", [&] { return a.AddUser("ann", "day", "p", "p", noUser); }, 692},
        {"delete user, empty", [&] { return a.DelUser(""); }, 694},
        {"delete user admin", [&] { return a.DelUser("admin"); }, 695},
        {"delete user, unknown", [&] { return a.DelUser("zed"); }, 697},
        {"modify user, none shown", [&] { return a.ModifyUser("x", "day", "", "", noUser); }, 698},
        {"modify user, empty", [&] { return a.ModifyUser("", "day", "", "", ann); }, 699},
        {"modify user, one password field", [&] { return a.ModifyUser("ann", "day", "p", "", ann); }, 700},
        {"modify user, no such group", [&] { return a.ModifyUser("ann", "nope", "", "", ann); }, 701},
        {"modify user, mismatch", [&] { return a.ModifyUser("ann", "day", "p", "q", ann); }, UserAdmin::kStrPasswordMismatch},
        {"modify user, name taken", [&] { return a.ModifyUser("bob", "day", "", "", ann); }, 692},
        {"add role, empty", [&] { return a.AddRole("", {}, noRole); }, 704},
        {"add role, exists", [&] { return a.AddRole("viewer", {}, noRole); }, 705},
        {"delete role, empty", [&] { return a.DelRole(""); }, 707},
        {"delete role default", [&] { return a.DelRole("default"); }, 716},
        {"delete role, unknown", [&] { return a.DelRole("Viewer"); }, 710},
        {"modify role, none shown", [&] { return a.ModifyRole("x", {}, noRole); }, 711},
        {"modify role, empty", [&] { return a.ModifyRole("", {}, ops); }, 712},
        {"modify role, name taken", [&] { return a.ModifyRole("viewer", {}, ops); }, 705},
        {"rename role default", [&] { return a.ModifyRole("boss", {}, defRole); }, UserAdmin::kStrDefaultRoleFixed},
        {"rename a role to default", [&] { return a.ModifyRole("default", {}, ops); }, 705},
    };
    // Taken once, before the first case. Should one case change the lists, the cases after it fail
    // the comparison too, so the first one reported is the one to look at.
    const auto before = Names();
    for (const Case& c : cases) {
        const UserResult r = c.run();
        // EXPECT rather than ASSERT keeps the loop going, and the label tells which row of the
        // table failed.
        EXPECT_EQ(r.msg, c.msg) << c.what;
        EXPECT_FALSE(r.changed) << c.what;
        EXPECT_EQ(Names(), before) << c.what;
    }
    // Refusals come before the question: deleting the default group or the admin user must not
    // even ask.
    EXPECT_EQ(asked, 0);

    // Someone else may not change "admin"; "Admin" is an ordinary name.
    CopyField(g_LoginSession.UserName, "ann");
    // The name and group passed are the ones admin already has and both passwords are empty, so
    // the request itself contains nothing to object to except who is making it.
    EXPECT_EQ(a.ModifyUser("admin", "default", "", "", admin).msg, 715u);
    USER_INFO shown{};
    // 693 and 696 are the success messages for adding and deleting. "Admin" can be deleted where
    // "admin" is refused with 695, so the protection compares the exact spelling.
    EXPECT_EQ(a.AddUser("Admin", "guests", "p", "p", shown).msg, 693u);
    EXPECT_EQ(a.DelUser("Admin").msg, 696u);
}

// The steps build on one another: the role name "staff" and the group "evening" made in the middle
// are what the deletions at the end work on, so the order cannot be changed freely.
TEST_F(UsersTest, CascadesAskOnceAndCarryTheRole)
{
    UserAdmin a;
    int asked = 0;
    // Captured by reference, so setting it later changes the reply without installing a new
    // callback. It stays false through both renames, which shows that they do not depend on a yes.
    bool answer = false;
    a.confirm = [&](UINT) { ++asked; return answer; };

    // Cancelled: nothing goes.
    const auto before = Names();
    // Both have something below them: the role holds two groups with a user each, and the group
    // holds ann. A no must therefore leave the dependants as well as the item itself.
    EXPECT_FALSE(a.DelRole("operators").changed);
    EXPECT_FALSE(a.DelGroup("day").changed);
    EXPECT_EQ(Names(), before);

    // Renaming a role renames it in both its groups and all their users.
    ROLE_INFO ops = Role("operators", 0);
    // The new rights travel separately from the shown role, whose old name "operators" tells which
    // entry to change.
    RoleRights rights;
    rights.Record = 1;
    EXPECT_EQ(a.ModifyRole("staff", rights, ops).msg, 713u);
    // One group is not enough here: checking both day and night, with ann in one and bob in the
    // other, proves that the rename reaches past the first match.
    for (const char* g : {"day", "night"})
        EXPECT_STREQ(a.FindUserGroup(g)->RoleName, "staff");
    for (const char* u : {"ann", "bob"})
        EXPECT_STREQ(a.FindUser(u)->RoleName, "staff");
    // The entry is found under its new name and carries the right given with the rename.
    EXPECT_EQ(a.FindRole("staff")->Record, 1);

    // Renaming a group moves its users into it with the group's role.
    USER_GROUP_INFO night = *a.FindUserGroup("night");
    // night is a copy of the entry, not a pointer to it, so it still holds the old name while the
    // list entry is being renamed.
    EXPECT_EQ(a.ModifyGroup("evening", "viewer", night).msg, 687u);
    // Bob goes from night/staff to evening/viewer: the group rename also gave the group another
    // role, and the user has to follow in both fields.
    EXPECT_STREQ(a.FindUser("bob")->GroupName, "evening");
    EXPECT_STREQ(a.FindUser("bob")->RoleName, "viewer");

    // Deleting a role removes its groups and their users after one question.
    answer = true;
    // The two cancelled deletions above have already counted, so the counter starts again.
    asked = 0;
    // By now "viewer" holds two groups, guests from the start and evening since the rename, with
    // gus and bob in them. One question has to cover all four removals.
    EXPECT_EQ(a.DelRole("viewer").msg, 709u);
    EXPECT_EQ(asked, 1);
    EXPECT_FALSE(a.FindUserGroup("evening"));
    EXPECT_FALSE(a.FindUserGroup("guests"));
    EXPECT_FALSE(a.FindUser("bob"));
    EXPECT_FALSE(a.FindUser("gus"));
    // Ann stays because her group "day" has the role "staff", which was not deleted.
    EXPECT_TRUE(a.FindUser("ann"));

    // Deleting a group removes its users.
    EXPECT_EQ(a.DelGroup("day").msg, 682u);
    EXPECT_FALSE(a.FindUser("ann"));
    EXPECT_TRUE(a.FindUser("admin"));
}

// A typed password is always stored as its digest, even one of 32
// characters; showing a user never fills the password fields, and a modify
// that leaves them empty keeps the password.
TEST_F(UsersTest, PasswordsAreHashedAndNeverShown)
{
    CSettingUserInfoDlg page;
    int saves = 0;
    // Replaces the real save with a counter, so this test checks when the page saves without
    // writing a file.
    page.save = [&] { ++saves; };
    page.FillGroupCombo();
    page.FillRoleCombo();
    // This text has the very shape of a stored digest, 32 upper-case hex digits. Code that judged
    // by shape would store it unhashed, and the login password would then differ from the one
    // typed.
    const std::string typed32 = "0123456789ABCDEF0123456789ABCDEF";
    // 32 hex digits and the terminating zero.
    char digest[33];
    Md5HexUpper(typed32.c_str(), digest);

    // Showing the group first also selects it for the user about to be added. The test never
    // touches the group combo, yet carl ends up with the role "viewer", which is that of guests.
    page.DisplayGroupInfo(page.Admin().FindUserGroup("guests"));
    // 1083 is the user's name, 1084 the password and 1086 its confirmation; 1085, used further
    // down, is the group combo.
    page.Edit(1083)->setText("carl");
    page.Edit(1084)->setText(QString::fromStdString(typed32));
    page.Edit(1086)->setText(QString::fromStdString(typed32));
    page.OnBnClickedBtnAddUser();
    // Compared through LoadStr, so the check holds in whichever language table is loaded.
    EXPECT_EQ(page.m_pMsgDlg->Text(), LoadStr(693));
    page.m_pMsgDlg->OnClickOk();
    const USER_INFO* carl = page.Admin().FindUser("carl");
    // Has to be an ASSERT, since the pointer is dereferenced on the next lines.
    ASSERT_TRUE(carl);
    EXPECT_STREQ(carl->Password, digest);
    EXPECT_STREQ(carl->RoleName, "viewer");
    EXPECT_EQ(saves, 1);

    page.DisplayUserInfo(carl);
    // The fields held the typed password a moment ago, so this also proves that showing a user
    // clears them.
    EXPECT_TRUE(page.Edit(1084)->text().isEmpty());
    EXPECT_TRUE(page.Edit(1086)->text().isEmpty());
    // Both fields are empty at this point, which means "keep the password". Hashing the empty text
    // instead would lock carl out, and the digest check below would catch it.
    page.OnBnClickedBtnModifyUser();
    EXPECT_EQ(page.m_pMsgDlg->Text(), LoadStr(702));
    page.m_pMsgDlg->OnClickOk();
    EXPECT_STREQ(page.Admin().FindUser("carl")->Password, digest);

    // The admin user's name and group are fixed in the form; the default
    // group's and role's buttons are off.
    page.DisplayUserInfo(page.Admin().FindUser("admin"));
    EXPECT_FALSE(page.Edit(1083)->isEnabled());
    EXPECT_FALSE(page.Combo(1085)->isEnabled());
    page.DisplayGroupInfo(page.Admin().FindUserGroup("default"));
    EXPECT_FALSE(page.Button(1080)->isEnabled());
    EXPECT_FALSE(page.Button(1081)->isEnabled());
    page.DisplayRoleInfo(page.Admin().FindRole("default"));
    EXPECT_FALSE(page.Button(1094)->isEnabled());
    EXPECT_FALSE(page.Button(1095)->isEnabled());
    EXPECT_TRUE(page.Check(1092)->isChecked());
}

// The page writes UserInfo.xml through the real save, and the trees follow.
TEST_F(UsersTest, ChangesAreSavedAndTheTreesFollow)
{
    CCfgManagerDlg cfg(RECT{0, 0, 1200, 760});
    TestCfgHost host;
    // Create hands over the host and comes before ShowUserPage; the page is fetched from UserPage
    // only after it has been shown.
    cfg.Create(nullptr, nullptr, &host);
    cfg.resize(1200, 760);
    cfg.ShowUserPage();
    CSettingUserInfoDlg& page = *cfg.UserPage();
    // Answers yes at once, so no question has to be clicked away. save is left alone here, unlike
    // in the password test, so the real one runs.
    page.Admin().confirm = [](UINT) { return true; };
    page.Edit(1106)->setText("auditors");
    page.Check(1011)->setChecked(true);
    page.OnBnClickedBtnAddRole();
    page.m_pMsgDlg->OnClickOk();
    EXPECT_NE(DumpTree(cfg.UserTrees()->RoleTree()).find("auditors"), std::string::npos);

    // A click on a group shows it, ready to add a user to it.
    QTreeWidget* users = cfg.UserTrees()->UserTree();
    // Child 1 is "day" because Lists puts it second, after "default".
    QTreeWidgetItem* day = TreeRoot(users)->child(1);
    cfg.UserTrees()->OnNMClickUserTree(day);
    // One click fills two places: the group's own name field, 1099, and the group combo of the
    // user form, 1085.
    EXPECT_EQ(page.Edit(1099)->text(), "day");
    EXPECT_EQ(page.Combo(1085)->currentText(), "day");

    page.Edit(1048)->setText("Night shift: check the gates");
    page.OnBnClickedBtnSaveMarquee();
    EXPECT_EQ(host.marquee, "Night shift: check the gates");
    // The path lies under the temporary folder because SetUp named it in IPCCLIENT_APP_DIR.
    const QString file = dir.filePath("Config/UserInfo.xml");
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray xml = f.readAll();
    EXPECT_TRUE(xml.contains("auditors"));
    Shot(cfg, "users-page.png");
}

// The tool bar: the role's configuration right opens the device, user,
// remote configuration and maintenance sub-pages, the record right the
// record sub-page; without them the refusal shows and nothing opens.
TEST_F(UsersTest, ToolBarFollowsTheRoleNotTheName)
{
    // Declared before the bar, which is built on a reference to it, so it is destroyed after the
    // bar.
    TestCfgHost host;
    CConfigToolDlg bar(host);
    std::vector<UINT> refused;
    bar.refuse = [&](UINT m) { refused.push_back(m); };
    // Pairs a button's number with its click handler, the page name the host should be asked for
    // and the message shown when the right is lacking.
    struct Case {
        int button;
        void (CConfigToolDlg::*click)();
        const char* page;
        bool configRight;  // else the record right
        UINT refusal;
    };
    const Case cases[] = {
        {1065, &CConfigToolDlg::OnBnClickedBtnDevice, "devices", true, 39462},
        {1068, &CConfigToolDlg::OnBnClickedBtnUser, "users", true, 556},
        {1013, &CConfigToolDlg::OnBnClickedBtnRecord, "record", false, 285},
        {1069, &CConfigToolDlg::OnBnClickedBtnRemoteConfig, "remote", true, 39462},
        {1070, &CConfigToolDlg::OnBnClickedBtnRemoteMaint, "maintenance", true, 39462},
    };
    // Crosses three names with four combinations of rights and five buttons, 60 clicks in all.
    // "admin" without rights must be refused just like "ann", and "ann" with them must get in.
    for (const char* name : {"admin", "Admin", "ann"}) {
        for (int rights = 0; rights < 4; ++rights) {
            CopyField(g_LoginSession.UserName, name);
            // Bit 0 of rights is the configuration right and bit 1 the record right. With rights =
            // 2 the record page opens and the four others are refused.
            g_LoginSession.Right.UserManager = rights & 1;
            g_LoginSession.Right.Record = (rights >> 1) & 1;
            for (const Case& c : cases) {
                // Host, list and bar are reused for each click. Without clearing them and the
                // mark, the result of the click before could pass for this one.
                host.shown.clear();
                refused.clear();
                bar.Mark(0);
                (bar.*c.click)();
                const bool allowed = c.configRight ? (rights & 1) : (rights & 2);
                if (allowed) {
                    // Comparing the whole list also fails if a page is opened twice or a second
                    // one comes along.
                    EXPECT_EQ(host.shown, std::vector<std::string>{c.page}) << name << rights << c.page;
                    EXPECT_TRUE(refused.empty());
                    EXPECT_EQ(bar.Marked(), c.button);
                } else {
                    EXPECT_TRUE(host.shown.empty()) << name << rights << c.page;
                    EXPECT_EQ(refused, std::vector<UINT>{c.refusal});
                    EXPECT_EQ(bar.Marked(), 0);
                }
            }
        }
    }
}

// A cloud login's tool bar, in both languages: every button but the record
// settings is disabled and looks it beside the record button of the same
// skin (a paler face, a grey caption of far less contrast that still reads),
// and none of those lights up under the pointer.
TEST_F(UsersTest, CloudToolBarButtonsLookDisabledAndStayDarkUnderThePointer)
{
    const char* bin = std::getenv("QJ_TEST_BINARY_DIR");
    // The captions differ in length between the languages, so the fit has to be checked in both.
    for (const char* lang : {"zh_CN", "en"}) {
        SCOPED_TRACE(lang);
        if (std::string(lang) == "en")
            ASSERT_TRUE(platform::LoadLanguagePack(QString::fromUtf8(bin ? bin : ".") + "/bin/strings/en"));
        else
            platform::UseBuiltInTable();
        TestCfgHost host;
        // The login type is set only while the bar is built, which is when the bar takes it in. It
        // is put back at once because it is a global that other tests read too.
        g_nLoginType = 1;
        CConfigToolDlg bar(host);
        g_nLoginType = 0;
        bar.resize(800, 40);
        bar.show();
        // The caption's contrast with the face, and the face's luminance,
        // inside the face's rounded border.
        auto looks = [](CGdipButton* b) {
            // Takes the pixels as painted, so the check judges what the user sees and not a flag.
            // Four pixels are cut off each side to keep the border out of the count.
            const QImage img = b->grab().toImage();
            const QRect inside = img.rect().adjusted(4, 4, -4, -4);
            std::map<QRgb, int> count;
            for (int y = inside.top(); y <= inside.bottom(); ++y)
                for (int x = inside.left(); x <= inside.right(); ++x)
                    ++count[img.pixel(x, y)];
            // The face is the colour that occurs most often, since the caption covers fewer pixels
            // than the background behind it.
            const QRgb face =
                std::max_element(count.begin(), count.end(), [](auto& x, auto& y) { return x.second < y.second; })
                    ->first;
            return std::make_pair(contrast::TextContrast(img, inside), contrast::Luminance(face));
        };
        // The record button is the one left enabled, so it serves as the measure for the others.
        // The thresholds are relative to it where possible and survive a change of skin colours
        // better.
        const auto [onText, onFace] = looks(bar.Button(1013));
        EXPECT_GT(onText, 7.0);
        for (int id : {1065, 1068, 1069, 1070}) {
            const auto [offText, offFace] = looks(bar.Button(id));
            // Faint but readable: were the enabled caption at 8, a disabled one would have to lie
            // between 2.5 and 4.
            EXPECT_LT(offText * 2, onText) << id;
            EXPECT_GT(offText, 2.5) << id;  // still readable
            EXPECT_GT(offFace - onFace, 0.1) << id;
        }
        textfit::Checker fit(std::string(lang) == "en");
        fit.Walk(&bar);
        EXPECT_EQ(fit.Report(), "");
        Shot(bar, (std::string("cloud-config-toolbar-") + lang + ".png").c_str());

        // The record button is in this list as well, to show that the event does light up an
        // enabled button and the test is not passing for lack of any effect.
        for (int id : {1065, 1068, 1013, 1069, 1070}) {
            CGdipButton* b = bar.Button(id);
            const bool reachable = id == 1013;
            b->grab();
            // The event is made by hand and sent straight to the button, so no real pointer has to
            // move. The point lies inside the button, given in its own and in global coordinates.
            QEnterEvent enter(QPointF(5, 5), b->mapToGlobal(QPointF(5, 5)), b->mapToGlobal(QPointF(5, 5)));
            QApplication::sendEvent(b, &enter);
            b->grab();
            EXPECT_EQ(b->isEnabled(), reachable) << id;
            EXPECT_EQ(b->IsHovered(), reachable) << id;
            EXPECT_EQ(b->CurrentLook(), reachable ? CGdipButton::Hover : CGdipButton::Disabled) << id;
            EXPECT_EQ(b->CaptionColor(), reachable ? kHighlightColor : 0u) << id;
        }
    }
    // The last round leaves the English pack loaded, which would otherwise carry over into later
    // tests.
    platform::UseBuiltInTable();
}

}  // namespace
