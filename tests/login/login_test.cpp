// The login dialog driven headless: local and cloud logins, rights, the
// history, the saved password and automatic login, verify and unlock.
#include "app/AppGlobals.h"
#include "app/UserInfoFile.h"
#include "cloud/CloudDevList.h"
#include "cloud/CloudHttp.h"
#include "cloud/FakeHttpServer.h"
#include "cloud/SlowResolver.h"
#include "support/WaitFor.h"
#include "app/ConfigTestEnv.h"
#include "app/ConfigDocument.h"
#include "app/AccountConfigFiles.h"
#include "app/RecInfoFile.h"
#include "platform/StringTable.h"
#include "login/LoginDlg.h"

#include "ui/Skin.h"

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QComboBox>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>

#include <netdb.h>

#include <string>
#include <thread>
#include <vector>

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
  int LoadDevList(const CloudReply& r) override { return CloudReplyErr(r); }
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
    UseLocalConfigFiles();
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
    // No entry keeps a password unless asked, not even a digest.
    EXPECT_EQ(std::string(e.Password), "");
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
    EXPECT_TRUE(testsupport::WaitFor([&] { return !dlg.Waiting(); }));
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
  EXPECT_FALSE(AccountConfigFilesInUse()) << "a refused login keeps the local files";

  cloud.reply = "<xml><err>0</err></xml>";
  EXPECT_EQ(attempt("cloud.example", &msg), CLoginDlg::IDOK);
  EXPECT_EQ(cloud.digest, Md5("secret"));
  EXPECT_EQ(cloud.pvs, 2);
  EXPECT_EQ(g_nLoginType, 1);
  EXPECT_STREQ(g_LoginSession.UserName, "account");
  EXPECT_TRUE(SameRights(g_LoginSession.Right, kAll));

  // The account's schemes and wall are its own files: a save in the
  // session leaves the local ones as they were.
  ASSERT_TRUE(AccountConfigFilesInUse());
  for (const char* name : {"RecInfo.xml", "TVWall.xml"}) {
    const std::string apart = SessionConfigPath(name);
    EXPECT_NE(apart, ConfigFilePath(name));
    EXPECT_EQ(apart.rfind(ConfigFilePath(""), 0), 0u) << "in the same Config folder: " << apart;
  }
  WriteBytes(Config("RecInfo.xml"), "<?xml version=\"1.0\" ?>\n<RecInfo><RecScheme/></RecInfo>");
  const std::string local = ReadBytes(Config("RecInfo.xml"));
  SaveRecInfo();
  EXPECT_EQ(ReadBytes(Config("RecInfo.xml")), local);
  EXPECT_TRUE(QFile::exists(QString::fromStdString(SessionConfigPath("RecInfo.xml"))));

  // The same account name on another cloud server is another account: its
  // schemes and wall are files of their own, and its saves leave the first
  // server's as they were.
  const std::string firstSchemes = SessionConfigPath("RecInfo.xml"), firstWall = SessionConfigPath("TVWall.xml");
  const std::string firstSaved = ReadBytes(firstSchemes);
  EXPECT_EQ(attempt("cloud-two.example", &msg), CLoginDlg::IDOK);
  ASSERT_TRUE(AccountConfigFilesInUse());
  EXPECT_NE(SessionConfigPath("RecInfo.xml"), firstSchemes);
  EXPECT_NE(SessionConfigPath("TVWall.xml"), firstWall);
  WriteBytes(SessionConfigPath("RecInfo.xml"), "<?xml version=\"1.0\" ?>\n<RecInfo></RecInfo>");
  SaveRecInfo();
  EXPECT_EQ(ReadBytes(firstSchemes), firstSaved);
}

// The hidden login-server option looks its name up on a worker: the window
// runs meanwhile and says it waits; a name that resolves lets the local login
// go on, one that does not is told with its code, and a dialog cancelled
// meanwhile takes no answer.
TEST_F(LoginTest, LoginServerNameIsLookedUpOffTheWindowThread) {
  SlowResolverDelayMs = 300;
  const size_t lookupsBefore = SlowResolverCallers().size();
  auto start = [](CLoginDlg& dlg, const char* address) {
    dlg.m_fnEndWatchdog = [] {};
    dlg.OnInitDialog();
    dlg.LoginServerBox()->setChecked(true);
    dlg.OnBnClickedLoginServer();
    dlg.ServerAddressEdit()->setText(address);
    dlg.ServerPortEdit()->setText("7000");
    dlg.UserCombo()->setEditText("admin");
    TypePassword(dlg, "adminpw");
    dlg.OnOK();
  };
  {
    CLoginDlg dlg;
    start(dlg, "login.slow.test");
    ASSERT_TRUE(dlg.Waiting());
    EXPECT_FALSE(dlg.WaitingLabel()->isHidden());
    EXPECT_FALSE(dlg.OkButton()->isEnabled());
    EXPECT_FALSE(dlg.ServerAddressEdit()->isEnabled());
    bool tickedWhileWaiting = false;
    QTimer::singleShot(0, &dlg, [&] { tickedWhileWaiting = dlg.Waiting(); });
    ASSERT_TRUE(testsupport::WaitFor([&] { return dlg.Result() != 0; }, 30000));
    EXPECT_TRUE(tickedWhileWaiting);
    EXPECT_EQ(dlg.Result(), CLoginDlg::IDOK);
    EXPECT_STREQ(g_LoginSession.UserName, "admin");
  }
  CopyField(g_LoginSession.UserName, "");
  {
    CLoginDlg dlg;
    start(dlg, "login.fail.test");
    ASSERT_TRUE(testsupport::WaitFor([&] { return !dlg.Waiting(); }, 30000));
    EXPECT_EQ(dlg.Result(), 0);
    EXPECT_EQ(dlg.LastMessageId(), 236u);
    EXPECT_EQ(dlg.LastMessage(), QString("%1=%2").arg(LoadStr(236)).arg(EAI_NONAME));
    EXPECT_TRUE(dlg.OkButton()->isEnabled());
  }
  {
    CLoginDlg dlg;
    start(dlg, "login.slow.test");
    ASSERT_TRUE(dlg.Waiting());
    dlg.OnCancel();
    EXPECT_EQ(dlg.Result(), CLoginDlg::IDCANCEL);
    ASSERT_TRUE(testsupport::WaitFor([&] { return SlowResolverCallers().size() == lookupsBefore + 3; }));
    testsupport::WaitFor([] { return false; }, 600);  // the lookup ends and its answer arrives
    EXPECT_EQ(dlg.LastMessageId(), 0u);
    EXPECT_STREQ(g_LoginSession.UserName, "");
  }
  for (const std::thread::id& id : SlowResolverCallers()) EXPECT_NE(id, std::this_thread::get_id());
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

namespace {

int g_schemeLoads = 0;
void CountSchemeLoads() { ++g_schemeLoads; }

// Cloud logins over the HTTP client against a loopback cloud server.
class CloudServerLoginTest : public LoginTest {
 protected:
  void SetUp() override {
    LoginTest::SetUp();
    CloudServers s;
    s.accountPort = s.reportPort = http.Port();
    s.reportHost = "127.0.0.1";
    s.timeoutMs = 10000;  // the server holds its answer well inside this
    SetCloudServers(s);
    g_schemeLoads = 0;
    SetRecSchemeLoader(CountSchemeLoads);
    DEV_INFO old{};
    CopyField(old.DevName, "old");
    g_lstDevInfo = {old};
  }
  void TearDown() override {
    g_lstDevInfo.clear();
    SetRecSchemeLoader(nullptr);
    SetCloudServers(CloudServers{});
    LoginTest::TearDown();
  }
  // The random step answers at once; the login's answer as given.
  void Script(FakeHttpServer::Reply login) {
    http.Push(FakeHttpServer::Ok("<xml><rnd>1</rnd></xml>", "Set-Cookie: c=1\r\n"));
    http.Push(std::move(login));
    http.Push(FakeHttpServer::Ok("<xml><err>0</err></xml>"));  // the usage report
  }
  void StartCloudLogin(CLoginDlg& dlg) {
    dlg.OnInitDialog();
    dlg.CloudBox()->setChecked(true);
    dlg.OnBnClickedCloud();
    dlg.CloudHostEdit()->setText("127.0.0.1");
    dlg.UserCombo()->setEditText("account");
    TypePassword(dlg, "secret");
    dlg.OnOK();
  }
  // Nothing of a login reached the lists, the session or the history.
  void ExpectNothingChanged() {
    ASSERT_EQ(g_lstDevInfo.size(), 1u);
    EXPECT_STREQ(g_lstDevInfo.front().DevName, "old");
    EXPECT_EQ(g_schemeLoads, 0);
    EXPECT_STREQ(g_LoginSession.UserName, "");
    EXPECT_TRUE(g_lstLoginInfo.empty());
  }
  FakeHttpServer http;
};

const char kAccountList[] =
    "<xml><err>0</err><ls><DevID>7</DevID><devsn>S7</devsn><devname>cam7</devname>"
    "<devip>5.5.5.5</devip></ls></xml>";

}  // namespace

// The window's loop runs on while the cloud server holds its answer: the
// dialog says it waits and takes no second attempt; the answer, when it
// comes, logs in.
TEST_F(CloudServerLoginTest, TheWindowRunsWhileTheServerHoldsItsAnswer) {
  FakeHttpServer::Reply held{FakeHttpServer::Ok(kAccountList)};
  held.held = true;
  Script(held);
  CLoginDlg dlg;
  std::vector<std::string> events;
  StartCloudLogin(dlg);
  events.push_back("asked");
  ASSERT_TRUE(dlg.Waiting());
  EXPECT_FALSE(dlg.WaitingLabel()->isHidden());
  EXPECT_EQ(dlg.WaitingLabel()->text(), LoadStr(275));
  EXPECT_GE(dlg.WaitingLabel()->width(), dlg.WaitingLabel()->sizeHint().width());
  EXPECT_TRUE(dlg.rect().contains(dlg.WaitingLabel()->geometry()));
  for (QWidget* w : {static_cast<QWidget*>(dlg.OkButton()), static_cast<QWidget*>(dlg.UserCombo()),
                     static_cast<QWidget*>(dlg.PasswordEdit()), static_cast<QWidget*>(dlg.CloudBox()),
                     static_cast<QWidget*>(dlg.CloudHostEdit())})
    EXPECT_FALSE(w->isEnabled()) << w->metaObject()->className();
  dlg.OnOK();  // Enter while waiting
  QTimer::singleShot(0, &dlg, [&] { events.push_back(dlg.Waiting() ? "tick while waiting" : "tick"); });
  ASSERT_TRUE(testsupport::WaitFor([&] { return events.size() == 2 && http.Requests().size() == 2; }));
  http.Release();
  ASSERT_TRUE(testsupport::WaitFor([&] { return dlg.Result() != 0; }, 30000));
  events.push_back("answered");
  EXPECT_EQ(events, (std::vector<std::string>{"asked", "tick while waiting", "answered"}));
  EXPECT_EQ(dlg.Result(), CLoginDlg::IDOK);
  EXPECT_EQ(http.Requests().size(), 3u);  // random, login, usage report: one attempt
  ASSERT_EQ(g_lstDevInfo.size(), 1u);
  EXPECT_STREQ(g_lstDevInfo.front().DevName, "cam7");
  EXPECT_EQ(g_schemeLoads, 1);
  EXPECT_STREQ(g_LoginSession.UserName, "account");
  EXPECT_EQ(std::string(g_LoginSession.Password), Md5("secret"));
}

// Closing during the wait ends the dialog at once; the answer that comes
// later, to a dialog still there or one already gone, changes nothing.
TEST_F(CloudServerLoginTest, AnAnswerAfterCloseIsDropped) {
  FakeHttpServer::Reply held{FakeHttpServer::Ok(kAccountList)};
  held.held = true;
  Script(held);
  {
    CLoginDlg dlg;
    int ended = 0;
    dlg.m_fnEndWatchdog = [&] { ++ended; };
    StartCloudLogin(dlg);
    ASSERT_TRUE(dlg.Waiting());
    static_cast<QDialog&>(dlg).reject();  // the window's close button
    EXPECT_EQ(dlg.Result(), CLoginDlg::IDCANCEL);
    EXPECT_EQ(ended, 1);
    http.Release();
    // The worker posts its answer before it ends; the dialog takes none.
    ASSERT_TRUE(testsupport::WaitFor([&] { return http.Answered() == 3; }, 30000));
    testsupport::WaitFor([] { return false; }, 200);
    EXPECT_EQ(dlg.Result(), CLoginDlg::IDCANCEL);
    EXPECT_EQ(dlg.LastMessageId(), 0u);
  }
  ExpectNothingChanged();

  FakeHttpServer::Reply heldAgain{FakeHttpServer::Ok(kAccountList)};
  heldAgain.held = true;
  FakeHttpServer later;
  CloudServers s = GetCloudServers();
  s.accountPort = s.reportPort = later.Port();
  SetCloudServers(s);
  later.Push(FakeHttpServer::Ok("<xml><rnd>1</rnd></xml>", "Set-Cookie: c=1\r\n"));
  later.Push(heldAgain);
  later.Push(FakeHttpServer::Ok("<xml><err>0</err></xml>"));
  {
    auto dlg = std::make_unique<CLoginDlg>();
    dlg->m_fnEndWatchdog = [] {};
    StartCloudLogin(*dlg);
    ASSERT_TRUE(testsupport::WaitFor([&] { return later.Requests().size() == 2; }));
    dlg->OnCancel();
    dlg.reset();  // gone while its worker still waits
  }
  later.Release();
  ASSERT_TRUE(testsupport::WaitFor([&] { return later.Answered() == 3; }, 30000));
  testsupport::WaitFor([] { return false; }, 200);
  ExpectNothingChanged();
}

// An answer nested too deep or with too many elements is refused unread: the
// login fails and nothing changes.
TEST_F(CloudServerLoginTest, AnOverBoundAnswerIsRefused) {
  std::string nested = "<xml>";
  while (nested.size() < 64 * 1024) nested += "<a>";
  nested += "</xml>";
  std::string wide = "<xml><err>0</err>";
  for (int i = 0; i < 70000; ++i) wide += "<a/>";
  wide += "</xml>";
  for (const std::string& body : {nested, wide}) {
    SCOPED_TRACE(body.substr(0, 20));
    Script(FakeHttpServer::Reply{FakeHttpServer::Ok(body)});
    CLoginDlg dlg;
    StartCloudLogin(dlg);
    ASSERT_TRUE(testsupport::WaitFor([&] { return !dlg.Waiting(); }, 30000));
    EXPECT_EQ(dlg.Result(), 0);
    EXPECT_EQ(dlg.LastMessageId(), 1443u);
    EXPECT_TRUE(dlg.OkButton()->isEnabled());  // the operator may try again
    ExpectNothingChanged();
  }
}
