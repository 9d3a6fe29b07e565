// The login dialog driven headless: local and cloud logins, rights, the
// history, the saved password and automatic login, verify and unlock.
#include "app/AppGlobals.h"
#include "app/UserInfoFile.h"
#include "app/ConfigTestEnv.h"
#include "app/ConfigDocument.h"
#include "platform/StringTable.h"
#include "login/LoginDlg.h"

#include "ui/Skin.h"

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QLabel>
#include <QComboBox>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>

#include <string>

namespace {

std::string Md5(const char* text) {
  char hex[33];
  Md5HexUpper(text, hex);
  return hex;
}

USER_INFO User(const char* name, const char* password, const char* role) {
  USER_INFO u{};
  CopyField(u.UserName, name);
  CopyField(u.Password, Md5(password).c_str());
  CopyField(u.RoleName, role);
  return u;
}

ROLE_INFO Role(const char* name, USER_RIGHT r) {
  ROLE_INFO role{};
  CopyField(role.RoleName, name);
  role.SurPTZ = r.SurPTZ;
  role.Alarm = r.Alarm;
  role.Record = r.Record;
  role.PTZ = r.PTZ;
  role.UserManager = r.UserManager;
  role.HighLeve = r.HighLeve;
  role.TVWallMap = r.TVWallMap;
  return role;
}

bool SameRights(const USER_RIGHT& a, const USER_RIGHT& b) {
  return std::memcmp(&a, &b, sizeof a) == 0;
}

constexpr USER_RIGHT kAll{1, 1, 1, 1, 1, 1, 1};
constexpr USER_RIGHT kOperator{1, 0, 1, 0, 0, 0, 0};

// Types into the password field as a person would.
void TypePassword(CLoginDlg& dlg, const QString& text) {
  dlg.PasswordEdit()->setText(text);
  emit dlg.PasswordEdit()->textEdited(text);
}

class FakeCloud : public CloudLoginService {
 public:
  int result = 0;
  std::string reply = "<xml><err>0</err></xml>";
  std::string host, user, digest;
  int logins = 0, pvs = 0;
  int Login(const char* h, int, const char* u, const char* d, char* out, int* len) override {
    ++logins;
    host = h;
    user = u;
    digest = d;
    if (result) return result;
    std::memcpy(out, reply.data(), reply.size());
    *len = static_cast<int>(reply.size());
    return 0;
  }
  int PostPhonePv() override { return ++pvs, 0; }
  int LoadDevList(const char* r, int len) override { return CloudReplyErr(r, len); }
};

class LoginTest : public ConfigTest {
 protected:
  void SetUp() override {
    ConfigTest::SetUp();
    ASSERT_EQ(LoadUserInfo(), -1);  // writes the default file
    ASSERT_EQ(LoadUserInfo(), 0);
    ResetConfigState();
    g_bAutoLoginArg = 0;
    g_bLoginServer = 0;
    g_lstUserInfo = {User("admin", "adminpw", "Administrator"), User("op", "oppw", "Operator"),
                     User("Admin", "capital", "Operator"), User("none", "nonepw", "Empty"),
                     User("u1", "p", "Operator"), User("u2", "p", "Operator"),
                     User("u3", "p", "Operator"), User("u4", "p", "Operator"),
                     User("u5", "p", "Operator")};
    g_lstRoleInfo = {Role("Operator", kOperator), Role("Empty", USER_RIGHT{})};
  }
  void TearDown() override {
    SetCloudLoginService(nullptr);
    g_bAutoLoginArg = 0;
    ConfigTest::TearDown();
  }

  // One login attempt in a fresh dialog; returns the dialog's result.
  int Login(const char* user, const QString& password, bool save = false, UINT* msg = nullptr) {
    CLoginDlg dlg;
    dlg.OnInitDialog();
    dlg.UserCombo()->setEditText(QString::fromUtf8(user));
    TypePassword(dlg, password);
    dlg.SavePasswordBox()->setChecked(save);
    dlg.OnOK();
    if (msg) *msg = dlg.LastMessageId();
    return dlg.Result();
  }
};

}  // namespace

TEST_F(LoginTest, LocalLoginChecksAndRights) {
  struct Case {
    const char* user;
    QString password;
    int result;
    UINT msg;
    USER_RIGHT rights;
  };
  static const std::string kLongName(33, 'a');
  const Case cases[] = {
      {"admin", "adminpw", CLoginDlg::IDOK, 0, kAll},
      {"admin", "wrong", 0, 226, {}},
      {"nobody", "x", 0, 227, {}},
      {"op", "oppw", CLoginDlg::IDOK, 0, kOperator},
      {"Admin", "capital", CLoginDlg::IDOK, 0, kOperator},  // not the administrator
      {"none", "nonepw", 0, 225, {}},
      {"", "x", 0, 223, {}},
      {"op", "", 0, 224, {}},
      {"  op  ", " oppw ", CLoginDlg::IDOK, 0, kOperator},  // trimmed
      {kLongName.c_str(), "x", 0, 233, {}},
      {"op", QString(33, 'p'), 0, 234, {}},
      {"nobody", QString(32, 'p'), 0, 227, {}},  // 32 characters are accepted
  };
  for (const Case& c : cases) {
    g_LoginSession = LOGIN_SESSION{};
    UINT msg = 0;
    EXPECT_EQ(Login(c.user, c.password, false, &msg), c.result) << c.user;
    EXPECT_EQ(msg, c.msg) << c.user;
    if (c.result == CLoginDlg::IDOK) {
      EXPECT_TRUE(SameRights(g_LoginSession.Right, c.rights)) << c.user;
      EXPECT_STREQ(g_LoginSession.UserName, QString::fromUtf8(c.user).trimmed().toUtf8().constData());
      EXPECT_EQ(std::string(g_LoginSession.Password), Md5(c.password.trimmed().toUtf8().constData()));
    } else {
      EXPECT_STREQ(g_LoginSession.UserName, "");
    }
  }
}

TEST_F(LoginTest, TypedDigestIsHashedEvenWithSavedPassword) {
  ASSERT_EQ(Login("op", "oppw", true), CLoginDlg::IDOK);
  ASSERT_EQ(g_lstLoginInfo.back().SaveFlg, 1);
  ASSERT_EQ(std::string(g_lstLoginInfo.back().Password), Md5("oppw"));
  // The stored digest typed by hand is a password like any other.
  UINT msg = 0;
  EXPECT_EQ(Login("op", QString::fromStdString(Md5("oppw")), true, &msg), 0);
  EXPECT_EQ(msg, 226u);
}

TEST_F(LoginTest, SavedPasswordFilledAndUsedUntouched) {
  ASSERT_EQ(Login("op", "oppw", true), CLoginDlg::IDOK);
  {
    CLoginDlg dlg;
    dlg.OnInitDialog();
    EXPECT_EQ(dlg.UserCombo()->currentText(), "op");
    EXPECT_EQ(dlg.PasswordEdit()->text().toStdString(), Md5("oppw"));
    EXPECT_TRUE(dlg.SavePasswordBox()->isChecked());
    dlg.OnOK();
    EXPECT_EQ(dlg.Result(), CLoginDlg::IDOK);
  }
  {
    // Touched (the same text typed again): hashed, so refused.
    CLoginDlg dlg;
    dlg.OnInitDialog();
    TypePassword(dlg, dlg.PasswordEdit()->text());
    dlg.OnOK();
    EXPECT_EQ(dlg.LastMessageId(), 226u);
  }
  {
    // Another name typed over the filled one does not inherit the digest.
    g_lstUserInfo.push_back(User("op2", "x", "Operator"));
    std::strcpy(g_lstUserInfo.back().Password, Md5("oppw").c_str());
    CLoginDlg dlg;
    dlg.OnInitDialog();
    dlg.UserCombo()->setEditText("op2");
    dlg.OnOK();
    EXPECT_EQ(dlg.LastMessageId(), 226u);
  }
  {
    // Choosing a history user without a saved password empties the field.
    ASSERT_EQ(Login("u1", "p", false), CLoginDlg::IDOK);
    CLoginDlg dlg;
    dlg.OnInitDialog();
    EXPECT_TRUE(dlg.PasswordEdit()->text().isEmpty());
    dlg.UserCombo()->setEditText("op");
    dlg.OnSelChangeUser();
    EXPECT_EQ(dlg.PasswordEdit()->text().toStdString(), Md5("oppw"));
    dlg.UserCombo()->setEditText("u1");
    dlg.OnSelChangeUser();
    EXPECT_TRUE(dlg.PasswordEdit()->text().isEmpty());
    EXPECT_FALSE(dlg.SavePasswordBox()->isChecked());
  }
}

TEST_F(LoginTest, HistoryKeepsFive) {
  const char* users[] = {"op", "u1", "u2", "u3", "u4", "u5"};
  for (const char* u : users)
    ASSERT_EQ(Login(u, std::string(u) == "op" ? "oppw" : "p"), CLoginDlg::IDOK) << u;
  ASSERT_EQ(g_lstLoginInfo.size(), 5u);
  EXPECT_STREQ(g_lstLoginInfo.front().UserName, "u1");  // the oldest went
  EXPECT_STREQ(g_lstLoginInfo.back().UserName, "u5");
  ASSERT_EQ(Login("u2", "p"), CLoginDlg::IDOK);
  EXPECT_EQ(g_lstLoginInfo.size(), 5u);
  // The first entry marked last-used is the one the next start shows.
  const LOGIN_INFO* last = nullptr;
  for (const LOGIN_INFO& e : g_lstLoginInfo) {
    if (e.LastUsingFlg && !last) last = &e;
    EXPECT_EQ(e.SaveFlg, 0);
    // A new entry keeps no password unless asked; a known one keeps the
    // digest of its last login.
    EXPECT_EQ(std::string(e.Password), std::string(e.UserName) == "u2" ? Md5("p") : "");
  }
  ASSERT_NE(last, nullptr);
  EXPECT_STREQ(last->UserName, "u2");
  // The history reached the file.
  const std::string file = ReadBytes(Config("UserInfo.xml"));
  EXPECT_NE(file.find("<UserName>u5</UserName>"), std::string::npos);
}

TEST_F(LoginTest, AutomaticLoginNeedsSavedPassword) {
  ASSERT_EQ(Login("op", "oppw", false), CLoginDlg::IDOK);
  g_LoginSession = LOGIN_SESSION{};
  g_bAutoLoginArg = 1;
  {
    CLoginDlg dlg;
    dlg.OnInitDialog();
    EXPECT_EQ(dlg.Result(), 0);  // waits for the operator
    EXPECT_TRUE(dlg.PasswordEdit()->text().isEmpty());
    EXPECT_EQ(dlg.LastMessageId(), 0u);
    // A password typed by hand is hashed, also with the argument.
    TypePassword(dlg, QString::fromStdString(Md5("oppw")));
    dlg.OnOK();
    EXPECT_EQ(dlg.LastMessageId(), 226u);
    TypePassword(dlg, "oppw");
    dlg.OnOK();
    EXPECT_EQ(dlg.Result(), CLoginDlg::IDOK);
  }
  g_bAutoLoginArg = 0;
  ASSERT_EQ(Login("op", "oppw", true), CLoginDlg::IDOK);
  for (int viaFile = 0; viaFile < 2; ++viaFile) {
    g_LoginSession = LOGIN_SESSION{};
    g_bAutoLoginArg = viaFile ? 0 : 1;
    g_bAutoLogin = viaFile;
    CLoginDlg dlg;
    EXPECT_EQ(dlg.DoModal(), CLoginDlg::IDOK);  // ends before it is shown
    EXPECT_FALSE(dlg.isVisible());
    EXPECT_STREQ(g_LoginSession.UserName, "op");
    EXPECT_EQ(dlg.AutoLoginBox()->isChecked(), viaFile == 1);
  }
}

TEST_F(LoginTest, VerifyAndUnlock) {
  CopyField(g_LoginSession.UserName, "op");
  CopyField(g_LoginSession.Password, Md5("oppw").c_str());
  {
    CLoginDlg dlg(nullptr, 1, 0);
    dlg.OnInitDialog();
    EXPECT_FALSE(dlg.UserCombo()->isEnabled());
    EXPECT_EQ(dlg.OkButton()->text(), LoadStr(271));
    EXPECT_FALSE(dlg.NoPromptBox()->isHidden());
    EXPECT_FALSE(dlg.mask().isEmpty());  // rounded window
    dlg.NoPromptBox()->setChecked(true);
    dlg.OnBnClickedNoPrompt();
    EXPECT_EQ(g_nExitConfirm, 0);
    TypePassword(dlg, "bad");
    dlg.OnOK();
    EXPECT_EQ(dlg.LastMessageId(), 226u);
    // The digest typed is hashed in verify mode.
    TypePassword(dlg, QString::fromStdString(Md5("oppw")));
    dlg.OnOK();
    EXPECT_EQ(dlg.Result(), 0);
    TypePassword(dlg, "oppw");
    dlg.OnOK();
    EXPECT_EQ(dlg.Result(), CLoginDlg::IDOK);
  }
  {
    CLoginDlg dlg(nullptr, 1, 1);
    dlg.OnInitDialog();
    EXPECT_EQ(dlg.OkButton()->text(), LoadStr(291));
    EXPECT_TRUE(dlg.NoPromptBox()->isHidden());
    dlg.UserCombo()->setEditText("admin");
    TypePassword(dlg, "oppw");
    dlg.OnOK();
    EXPECT_EQ(dlg.LastMessageId(), 227u);
    dlg.UserCombo()->setEditText("op");
    dlg.OnOK();
    EXPECT_EQ(dlg.Result(), CLoginDlg::IDOK);
  }
  // Giving up the password check leaves the client, and its watchdog,
  // running; only giving up the start-up login ends the watchdog.
  for (int verify : {1, 0}) {
    for (int unlock : {0, 1}) {
      if (!verify && unlock) continue;
      CLoginDlg dlg(nullptr, verify, unlock);
      int ended = 0;
      dlg.m_fnEndWatchdog = [&] { ++ended; };
      dlg.OnInitDialog();
      static_cast<QDialog&>(dlg).reject();  // the window's close button
      EXPECT_EQ(dlg.Result(), CLoginDlg::IDCANCEL);
      EXPECT_EQ(ended, verify ? 0 : 1) << verify << unlock;
    }
  }
}

TEST_F(LoginTest, TypedNamesNeverJoinTheHistoryList) {
  LOGIN_INFO e{};
  CopyField(e.UserName, "admin");
  g_lstLoginInfo = {e};
  CLoginDlg dlg;
  dlg.OnInitDialog();
  dlg.UserCombo()->setEditText("adminx");
  TypePassword(dlg, "pw");
  QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
  QCoreApplication::sendEvent(dlg.UserCombo()->lineEdit(), &enter);
  EXPECT_EQ(dlg.LastMessageId(), 227u);  // the attempt ran and failed
  ASSERT_EQ(dlg.UserCombo()->count(), 1);
  EXPECT_EQ(dlg.UserCombo()->itemText(0), "admin");
}

// Every child lies inside the dialog and every label and box shows its whole
// text, in each mode and language.
TEST_F(LoginTest, ChildrenFitInEveryModeAndLanguage) {
  ui::ApplyClientSkin(*qApp);
  CopyField(g_LoginSession.UserName, "op");
  const char* dir = std::getenv("QJ_TEST_BINARY_DIR");
  for (int language : {0, 1}) {
    g_nLanguage = language;
    if (language == 1) {
      ASSERT_TRUE(platform::LoadLanguagePack(QString(dir) + "/bin/strings/en"));
    }
    for (int mode = 0; mode < 3; ++mode) {
      SCOPED_TRACE(std::to_string(language) + "/" + std::to_string(mode));
      CLoginDlg dlg(nullptr, mode > 0, mode == 2);
      dlg.OnInitDialog();
      dlg.show();
      QCoreApplication::processEvents();
      EXPECT_EQ(dlg.windowTitle(), "QJ");
      for (QWidget* c : dlg.findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) {
        if (c->isHidden() || c->isWindow()) continue;
        EXPECT_TRUE(dlg.rect().contains(c->geometry()))
            << c->metaObject()->className() << " " << c->property("text").toString().toStdString();
        if (qobject_cast<QLabel*>(c) || qobject_cast<QCheckBox*>(c)) {
          EXPECT_GE(c->width(), c->sizeHint().width()) << c->property("text").toString().toStdString();
        }
      }
      const char* bin = std::getenv("QJ_TEST_BINARY_DIR");
      if (bin) {
        QDir out(bin);
        out.mkpath("screenshots/login");
        dlg.grab().save(out.filePath(QString("screenshots/login/login-%1-%2.png")
                                         .arg(language ? "en" : "zh")
                                         .arg(mode == 0 ? "login" : mode == 1 ? "exit" : "unlock")));
      }
    }
  }
  platform::UseBuiltInTable();
}

TEST_F(LoginTest, CloudLogin) {
  FakeCloud cloud;
  SetCloudLoginService(&cloud);
  auto attempt = [&](const char* host, UINT* msg) {
    CLoginDlg dlg;
    dlg.OnInitDialog();
    dlg.CloudBox()->setChecked(true);
    dlg.OnBnClickedCloud();
    dlg.CloudHostEdit()->setText(host);
    dlg.UserCombo()->setEditText("account");
    TypePassword(dlg, "secret");
    dlg.OnOK();
    *msg = dlg.LastMessageId();
    return dlg.Result();
  };
  UINT msg = 0;
  EXPECT_EQ(attempt("", &msg), 0);
  EXPECT_EQ(msg, 0u);
  EXPECT_EQ(cloud.logins, 0);

  cloud.result = 5;
  EXPECT_EQ(attempt("cloud.example", &msg), 0);
  EXPECT_EQ(msg, 1443u);
  EXPECT_STREQ(g_LoginSession.CloudHost, "cloud.example");
  EXPECT_STREQ(g_LoginSession.UserName, "");

  cloud.result = 0;
  cloud.reply = "<xml><err>1</err></xml>";
  EXPECT_EQ(attempt("cloud.example", &msg), 0);
  EXPECT_EQ(msg, 226u);

  cloud.reply = "<xml><err>0</err></xml>";
  EXPECT_EQ(attempt("cloud.example", &msg), CLoginDlg::IDOK);
  EXPECT_EQ(cloud.digest, Md5("secret"));
  EXPECT_EQ(cloud.pvs, 2);
  EXPECT_EQ(g_nLoginType, 1);
  EXPECT_STREQ(g_LoginSession.UserName, "account");
  EXPECT_TRUE(SameRights(g_LoginSession.Right, kAll));
}

TEST_F(LoginTest, EscNeverClosesEnterLogsIn) {
  CLoginDlg dlg;
  dlg.OnInitDialog();
  dlg.UserCombo()->setEditText("op");
  TypePassword(dlg, "oppw");
  QKeyEvent esc(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
  QCoreApplication::sendEvent(&dlg, &esc);
  EXPECT_EQ(dlg.Result(), 0);
  QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
  QCoreApplication::sendEvent(&dlg, &enter);
  EXPECT_EQ(dlg.Result(), CLoginDlg::IDOK);
}

TEST_F(LoginTest, BannerByLanguage) {
  struct Case {
    int language;
    int verify;
    const char* file;
  } cases[] = {{0, 0, "Login_ch.jpg"},  {1, 0, "Login_en.jpg"}, {2, 0, "Login_tc.jpg"},
               {3, 0, "Login_rus.jpg"}, {5, 0, "Login_tk.jpg"}, {7, 0, "Login_ch.jpg"},
               {1, 1, "LoginOut.jpg"}};
  for (const Case& c : cases) {
    g_nLanguage = c.language;
    CLoginDlg dlg(nullptr, c.verify, 0);
    EXPECT_EQ(dlg.BackgroundImagePath(),
              QString::fromStdString(GetResourceDir() + "Images/" + c.file));
  }
}
