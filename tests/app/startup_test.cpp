// The start-up and end of the client in a throw-away program folder: the
// order of the steps through the log, the default files, Cancel at login,
// the single instance per program folder.
#include "app/AppGlobals.h"
#include "app/ConfigTestEnv.h"
#include "app/ConfigDocument.h"
#include "app/IPCClientApp.h"
#include "app/SingleInstance.h"
#include "platform/StringTable.h"

#include <QProcess>

#include <unistd.h>

#include <sstream>
#include <string>
#include <vector>

namespace {

std::vector<std::string> LogMessages(const fs::path& logFile) {
  // "[QJ2]:<19-character time>  <message>"
  std::vector<std::string> out;
  std::istringstream in(ReadBytes(logFile));
  std::string line;
  while (std::getline(in, line)) out.push_back(line.size() > 27 ? line.substr(27) : line);
  return out;
}

// Index of the first message starting with text at or after from; -1 none.
int Find(const std::vector<std::string>& lines, const std::string& text, int from = 0) {
  if (from < 0) return -1;
  for (int i = from; i < static_cast<int>(lines.size()); ++i)
    if (lines[i].rfind(text, 0) == 0) return i;
  return -1;
}

class StartupTest : public ConfigTest {
 protected:
  void TearDown() override {
    platform::UseBuiltInTable();
    g_bAutoLoginArg = 0;
    ConfigTest::TearDown();
  }

  StartupHooks Recording(int loginResult) {
    StartupHooks h;
    h.runLogin = [this, loginResult] {
      events_.push_back("login");
      if (loginResult == 1) CopyField(g_LoginSession.UserName, "admin");
      return loginResult;
    };
    h.runMainWindow = [this] { events_.push_back("main"); };
    h.showAlreadyRunning = [this](const QString&) { events_.push_back("running"); };
    h.showSplash = [this] { events_.push_back("splash"); };
    h.setSplashStatus = [this](const QString& t) { events_.push_back("status:" + t.toStdString()); };
    h.closeSplash = [this] { events_.push_back("close splash"); };
    h.vxInit = [this] { events_.push_back("vx init"); return 0; };
    h.vxRelease = [this] { events_.push_back("vx release"); };
    return h;
  }

  fs::path LogFile() const { return appDir_ / "QJ-Log" / "clientlog.txt"; }

  std::vector<std::string> events_;
};

}  // namespace

TEST_F(StartupTest, CancelAtLoginRunsAppExit) {
  fs::remove_all(appDir_ / "Config");  // a first start
  CIPCClientApp app(Recording(2));
  EXPECT_EQ(app.InitInstance({}), FALSE);
  EXPECT_EQ(events_, (std::vector<std::string>{"splash", "login", "close splash"}));
  for (const char* f : {"UserInfo.xml", "DevInfo.xml", "RecInfo.xml"})
    EXPECT_TRUE(fs::exists(Config(f))) << f;
  EXPECT_EQ(ReadBytes(Config("DevInfo.xml")).rfind("<?xml", 0), 0u);

  const auto lines = LogMessages(LogFile());
  const int start = Find(lines, "==================================Start QJ2=================================");
  const int screen = Find(lines, "Get screen size: width=", start);
  const int cancel = Find(lines, "CIPCClientApp: Login cancel", screen);
  const int release = Find(lines, "Prepare Exit: begin release RecSchemeInfo list ", cancel);
  const int end = Find(lines, "====================================End QJ2 (USERS:)=================================", release);
  EXPECT_EQ(start, 0);
  EXPECT_GT(screen, start);
  EXPECT_GT(cancel, screen);
  EXPECT_GT(release, cancel);
  EXPECT_EQ(end, static_cast<int>(lines.size()) - 1) << ReadBytes(LogFile());
  EXPECT_EQ(lines[release], "Prepare Exit: begin release RecSchemeInfo list ");
}

TEST_F(StartupTest, LoginThenMainWindowThenExit) {
  CIPCClientApp app(Recording(1));
  EXPECT_EQ(app.InitInstance({"autologin"}), FALSE);
  EXPECT_EQ(g_bAutoLoginArg, 1);
  EXPECT_EQ(events_, (std::vector<std::string>{"splash", "login", "status:" + LoadStr(275).toStdString(),
                                               "vx init", "main", "close splash", "vx release"}));
  const auto lines = LogMessages(LogFile());
  EXPECT_EQ(lines.back(),
            "====================================End QJ2 (USERS:admin)=================================");
  EXPECT_EQ(Find(lines, "CIPCClientApp: Login cancel"), -1);
}

TEST_F(StartupTest, Arguments) {
  struct Case {
    QStringList args;
    int autoLogin;
  } cases[] = {{{"autologin"}, 1}, {{"autologin", "x"}, 0}, {{"AutoLogin"}, 0}, {{}, 0}};
  for (const Case& c : cases) EXPECT_EQ(CIPCClientApp::IsAutoLoginArgs(c.args), c.autoLogin);

  // The automation switches end the run before the login.
  {
    CIPCClientApp app(Recording(1));
    EXPECT_EQ(app.InitInstance({"-Embedding"}), TRUE);
  }
  {
    CIPCClientApp app(Recording(1));
    EXPECT_EQ(app.InitInstance({"/RegServer"}), FALSE);
  }
  EXPECT_TRUE(events_.empty());
}

TEST_F(StartupTest, OldRecordFoldersRenamed) {
  const fs::path a = root_ / "a", b = root_ / "b";
  fs::create_directories(a / "QJRecord" / "x");
  fs::create_directories(b / "QJRecord");
  fs::create_directories(b / "Record");
  auto* s = new REC_SCHEME_INFO();
  CopyField(s->StoragePath1, (a.string() + "/").c_str());
  CopyField(s->StoragePath3, (b.string() + "/").c_str());
  g_lstRecSchemeInfo.push_back(s);
  CIPCClientApp::RenameRecordFolders();
  EXPECT_TRUE(fs::exists(a / "Record" / "x"));
  EXPECT_FALSE(fs::exists(a / "QJRecord"));
  EXPECT_TRUE(fs::exists(b / "QJRecord"));  // both exist: nothing moves
  EXPECT_EQ(CIPCClientApp::IsDirectory(nullptr), 0);
  EXPECT_EQ(CIPCClientApp::IsDirectory(a.c_str()), 1);
}

TEST_F(StartupTest, LanguagePacks) {
  EXPECT_TRUE(CIPCClientApp::LanguagePackPath(0).isEmpty());
  EXPECT_TRUE(CIPCClientApp::LanguagePackPath(7).isEmpty());
  const QString builtIn = LoadStr(228);
  // A pack that is not installed leaves the built-in table.
  EXPECT_FALSE(platform::LoadLanguagePack(CIPCClientApp::LanguagePackPath(3)));
  EXPECT_EQ(LoadStr(228), builtIn);
  ASSERT_TRUE(platform::LoadLanguagePack(CIPCClientApp::LanguagePackPath(1)));
  EXPECT_EQ(LoadStr(228), "The program is runing...");
}

TEST_F(StartupTest, OneClientPerProgramFolder) {
  const QString helper = QString::fromLocal8Bit(std::getenv("QJ_TEST_BINARY_DIR")) +
                         "/bin/test_app_single_instance_helper";
  auto start = [&](QProcess& p, const fs::path& dir, int holdMs) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("IPCCLIENT_APP_DIR", QString::fromStdString(dir.string()));
    env.insert("HOLD_MS", QString::number(holdMs));
    p.setProcessEnvironment(env);
    p.start(helper, {});
    ASSERT_TRUE(p.waitForStarted(5000));
  };
  auto readLine = [](QProcess& p) {
    while (!p.canReadLine())
      if (!p.waitForReadyRead(10000)) return QByteArray();
    return p.readLine().trimmed();
  };

  QProcess first, second, other;
  start(first, appDir_, 8000);
  ASSERT_EQ(readLine(first), "LOGIN");

  start(second, appDir_, 0);
  EXPECT_EQ(readLine(second), "RUNNING:" + LoadStr(228).toUtf8());
  ASSERT_TRUE(second.waitForFinished(10000));
  EXPECT_EQ(second.exitCode(), 0);
  EXPECT_EQ(readLine(first), "FRONT");  // asked to come to the front

  fs::create_directories(root_ / "other");
  start(other, root_ / "other", 0);
  EXPECT_EQ(readLine(other), "LOGIN");  // another folder: another client
  EXPECT_TRUE(other.waitForFinished(10000));

  first.kill();
  first.waitForFinished(5000);
}

TEST_F(StartupTest, TheFallbackLockFolderIsPrivateAndOurs) {
  const QByteArray xdg = qgetenv("XDG_RUNTIME_DIR");
  const QByteArray tmp = qgetenv("TMPDIR");
  const QByteArray home = qgetenv("HOME");
  qunsetenv("XDG_RUNTIME_DIR");
  const fs::path tmpDir = root_ / "tmp", homeDir = root_ / "home", elsewhere = root_ / "elsewhere";
  fs::create_directories(tmpDir);
  fs::create_directories(homeDir);
  fs::create_directories(elsewhere);
  qputenv("TMPDIR", QByteArray::fromStdString(tmpDir.string()));
  qputenv("HOME", QByteArray::fromStdString(homeDir.string()));
  const fs::path fallback = tmpDir / ("ipcclient-" + std::to_string(::getuid()));

  // Left open to others: closed again before use.
  fs::create_directories(fallback);
  fs::permissions(fallback, fs::perms::all);
  const QString lock = SingleInstance::LockPath(appDir_.string());
  EXPECT_TRUE(lock.startsWith(QString::fromStdString(fallback.string()) + "/")) << lock.toStdString();
  EXPECT_EQ(fs::status(fallback).permissions() & fs::perms::all, fs::perms::owner_all);

  // A link put there by someone else is never followed.
  fs::remove(fallback);
  fs::create_directory_symlink(elsewhere, fallback);
  const QString moved = SingleInstance::LockPath(appDir_.string());
  EXPECT_FALSE(moved.startsWith(QString::fromStdString(fallback.string()))) << moved.toStdString();
  EXPECT_TRUE(moved.startsWith(QString::fromStdString(homeDir.string()) + "/")) << moved.toStdString();

  qputenv("TMPDIR", tmp);
  qputenv("HOME", home);
  if (!xdg.isEmpty()) qputenv("XDG_RUNTIME_DIR", xdg);
  if (tmp.isEmpty()) qunsetenv("TMPDIR");
}
