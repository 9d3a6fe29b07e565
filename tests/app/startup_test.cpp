// The start-up and end of the client in a throw-away program folder: the
// order of the steps through the log, the default files, Cancel at login,
// the single instance per program folder.
#include "app/AppGlobals.h"
#include "app/ConfigTestEnv.h"
#include "app/ConfigDocument.h"
#include "app/IPCClientApp.h"
#include "app/RecoverFile.h"
#include "app/RegSettings.h"
#include "app/UserInfoFile.h"
#include "app/SingleInstance.h"
#include "platform/StringTable.h"

#include <QLibraryInfo>
#include <QProcess>
#include <QTranslator>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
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

std::string Md5(const std::string& text) {
  char hex[33];
  Md5HexUpper(text.c_str(), hex);
  return hex;
}

// Answers the first-start prompt as an operator would, and records why it
// was asked.
struct PromptAnswer : AdminPasswordProvider {
  std::string answer;
  std::vector<AdminPrompt> asked;
  std::vector<unsigned> refusals;
  bool ChooseAdminPassword(std::string& password, AdminPrompt why, unsigned refusalId) override {
    asked.push_back(why);
    refusals.push_back(refusalId);
    password = answer;
    return !answer.empty();
  }
};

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
    h.showNotice = [this](const QString& t) { notices_ << t; };
    h.showSplash = [this] { events_.push_back("splash"); };
    h.setSplashStatus = [this](const QString& t) { events_.push_back("status:" + t.toStdString()); };
    h.closeSplash = [this] { events_.push_back("close splash"); };
    h.vxInit = [this] { events_.push_back("vx init"); return 0; };
    h.vxRelease = [this] { events_.push_back("vx release"); };
    return h;
  }

  fs::path LogFile() const { return appDir_ / "QJ-Log" / "clientlog.txt"; }

  std::vector<std::string> events_;
  QStringList notices_;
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
  StartupHooks h = Recording(1);
  h.runMainWindow = [this] {
    events_.push_back("main");
    DEV_INFO d{};
    std::strcpy(d.DevName, "added-before-exit");
    std::lock_guard<CCriticalSection> lock(g_csConfig);
    g_lstDevInfo.push_back(d);
  };
  CIPCClientApp app(std::move(h));
  EXPECT_EQ(app.InitInstance({"autologin"}), FALSE);
  // The exit's save is on disk when the exit returns, not later.
  EXPECT_NE(ReadBytes(Config("DevInfo.xml")).find("<DevName>added-before-exit</DevName>"),
            std::string::npos);
  EXPECT_EQ(g_bAutoLoginArg, 1);
  EXPECT_EQ(events_, (std::vector<std::string>{"splash", "login", "status:" + LoadStr(275).toStdString(),
                                               "vx init", "main", "close splash", "vx release"}));
  const auto lines = LogMessages(LogFile());
  EXPECT_EQ(lines.back(),
            "====================================End QJ2 (USERS:admin)=================================");
  EXPECT_EQ(Find(lines, "CIPCClientApp: Login cancel"), -1);
}

// After a cloud login the lists hold the account's devices and schemes: the
// local device and scheme files keep what they held.
TEST_F(StartupTest, CloudSessionLeavesTheLocalFilesAlone) {
  WriteBytes(Config("UserInfo.xml"), FixtureBytes("default_UserInfo.xml"));
  WriteBytes(Config("DevInfo.xml"), FixtureBytes("dev_chinese.xml"));
  WriteBytes(Config("RecInfo.xml"), FixtureBytes("rec_chinese.xml"));
  const std::string dev = ReadBytes(Config("DevInfo.xml"));
  const std::string rec = ReadBytes(Config("RecInfo.xml"));
  StartupHooks h = Recording(1);
  h.runLogin = [] {
    g_nLoginType = 1;
    // The account's lists replace the local ones for the session.
    std::lock_guard<CCriticalSection> lock(g_csConfig);
    g_lstDevInfo.clear();
    for (REC_SCHEME_INFO* s : g_lstRecSchemeInfo) s->lstDevInfo.clear();
    return 1;
  };
  CIPCClientApp app(h);
  EXPECT_EQ(app.InitInstance({}), FALSE);
  EXPECT_EQ(ReadBytes(Config("DevInfo.xml")), dev);
  EXPECT_EQ(ReadBytes(Config("RecInfo.xml")), rec);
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
  EXPECT_EQ(LoadStr(228), "The program is running...");
  // Texts that once were missing from a table.
  const QString english1497 = LoadStr(1497);
  EXPECT_FALSE(english1497.isEmpty());
  EXPECT_EQ(LoadStr(272), "Speak failed!");
  platform::UseBuiltInTable();
  EXPECT_FALSE(LoadStr(272).isEmpty());
  EXPECT_NE(LoadStr(1497), english1497);

  // Qt's own buttons and dialogs speak the interface language.
  EXPECT_EQ(CIPCClientApp::QtTranslationName(1), QString());
  QTranslator qt;
  EXPECT_TRUE(qt.load(CIPCClientApp::QtTranslationName(0), QLibraryInfo::path(QLibraryInfo::TranslationsPath)));
}

// The language is known before the first-start prompt asks.
TEST_F(StartupTest, FirstStartPromptSpeaksTheChosenLanguage) {
  ::unsetenv(kAdminPasswordEnv);
  WriteBytes(Config("Registry.ini"),
             "[HKEY_LOCAL_MACHINE\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\QJ]\n"
             "\"Language\"=\"English\"\n");
  struct Prompt : AdminPasswordProvider {
    QString shownText;
    bool ChooseAdminPassword(std::string&, AdminPrompt, unsigned) override {
      shownText = LoadStr(39002);
      return false;
    }
  } prompt;
  SetAdminPasswordProvider(&prompt);
  CIPCClientApp app(Recording(1));
  EXPECT_EQ(app.InitInstance({}), FALSE);
  EXPECT_TRUE(prompt.shownText.startsWith("First start")) << prompt.shownText.toStdString();
  EXPECT_NE(LoadStr(39002), prompt.shownText);  // the built-in table again after the run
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

// Every start-up file, missing or unusable in each way: an unusable one is
// kept aside (owner-only) with a log line and one notice, the default takes
// its place, and the administrator can log in afterwards.
TEST_F(StartupTest, UnusableFilesAtStartAreKeptAsideToldAndReplaced) {
  const std::string decl = "<?xml version=\"1.0\" encoding=\"gb2312\" ?>\n";
  const struct {
    const char* file;
    const char* fixture;
  } files[] = {{"UserInfo.xml", "default_UserInfo.xml"},
               {"DevInfo.xml", "default_DevInfo.xml"},
               {"RecInfo.xml", "default_RecInfo.xml"},
               {"Recover.xml", "default_Recover.xml"}};
  const struct {
    const char* name;
    bool present;
    std::string bytes;  // for a truncated file: cut from the default below
  } cases[] = {{"missing", false, ""},
               {"empty", true, ""},
               {"declaration only", true, decl},
               {"truncated", true, "half"},
               {"garbage", true, "\x89PNG\r\n\x1a\n\xff\xfe not a document"}};
  ::unsetenv(kAdminPasswordEnv);
  PromptAnswer prompt;
  prompt.answer = "new-admin";
  SetAdminPasswordProvider(&prompt);
  int n = 0;
  for (const auto& f : files) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(f.file) + ": " + c.name);
      const fs::path dir = root_ / ("run" + std::to_string(n++));
      ::setenv("IPCCLIENT_APP_DIR", dir.c_str(), 1);
      for (const auto& other : files) WriteBytes(dir / "Config" / other.file, FixtureBytes(other.fixture));
      const fs::path target = dir / "Config" / f.file;
      const std::string def = FixtureBytes(f.fixture);
      std::string bytes = c.bytes == "half" ? def.substr(0, def.size() / 2) : c.bytes;
      if (c.present)
        WriteBytes(target, bytes);
      else
        fs::remove(target);
      const bool userFile = std::string(f.file) == "UserInfo.xml";
      const std::string adminPassword = userFile ? "new-admin" : kAdminPassword;
      prompt.asked.clear();
      notices_.clear();
      TakeUntoldSetAside();

      std::string defaultSeen, adminDigest;
      StartupHooks h = Recording(1);
      h.runLogin = [&] {
        CopyField(g_LoginSession.UserName, "admin");
        for (const USER_INFO& u : g_lstUserInfo)
          if (std::string(u.UserName) == "admin") adminDigest = u.Password;
        if (std::string(f.file) != "Recover.xml") defaultSeen = ReadBytes(target);
        return 1;
      };
      h.runMainWindow = [&] {
        // The pane-restore file is read when the main window opens; it says
        // so itself.
        LoadRecoverInfo();
        if (std::string(f.file) == "Recover.xml") defaultSeen = ReadBytes(target);
        if (const QString t = CIPCClientApp::SetAsideNotice(); !t.isEmpty()) notices_ << t;
      };
      CIPCClientApp app(h);
      EXPECT_EQ(app.InitInstance({}), FALSE);

      EXPECT_EQ(adminDigest, Md5(adminPassword));
      const std::string expectedDefault =
          userFile ? DefaultUserInfoText(Md5(adminPassword)) : def;
      EXPECT_EQ(defaultSeen, expectedDefault);
      EXPECT_EQ(FileMode(target), 0600u);

      std::vector<fs::path> aside;
      for (const auto& e : fs::directory_iterator(dir / "Config")) {
        const std::string name = e.path().filename().string();
        if (name.rfind(std::string(f.file) + ".", 0) == 0 && name.find(".bad") != std::string::npos)
          aside.push_back(e.path());
      }
      const std::string log = ReadBytes(dir / "QJ-Log" / "clientlog.txt");
      if (userFile)
        EXPECT_EQ(prompt.asked, std::vector<AdminPrompt>{c.present ? AdminPrompt::UserFileUnreadable
                                                                   : AdminPrompt::FirstStart});
      else
        EXPECT_TRUE(prompt.asked.empty());
      if (!c.present) {
        EXPECT_TRUE(aside.empty());
        EXPECT_TRUE(notices_.isEmpty()) << notices_.join("|").toStdString();
        EXPECT_EQ(log.find("could not be read"), std::string::npos);
      } else {
        ASSERT_EQ(aside.size(), 1u);
        EXPECT_EQ(ReadBytes(aside[0]), bytes);
        EXPECT_EQ(FileMode(aside[0]), 0600u);
        const SetAsideFile moved{target.string(), aside[0].string()};
        EXPECT_NE(log.find(SetAsideLogLine(moved)), std::string::npos) << log;
        ASSERT_EQ(notices_.size(), 1);
        EXPECT_TRUE(notices_[0].contains(QString::fromStdString(moved.original))) << notices_[0].toStdString();
        EXPECT_TRUE(notices_[0].contains(QString::fromStdString(moved.kept)));
      }
      CloseLog();
      ResetConfigState();
    }
  }
}

TEST_F(StartupTest, CancelAtTheFirstStartPromptWritesNothingAndAsksAgain) {
  ::unsetenv(kAdminPasswordEnv);
  fs::remove_all(appDir_ / "Config");
  PromptAnswer prompt;
  SetAdminPasswordProvider(&prompt);
  {
    CIPCClientApp app(Recording(1));
    EXPECT_EQ(app.InitInstance({}), FALSE);
  }
  EXPECT_EQ(prompt.asked, std::vector<AdminPrompt>{AdminPrompt::FirstStart});  // once, not twice
  EXPECT_TRUE(events_.empty());  // neither login nor main window
  EXPECT_FALSE(fs::exists(Config("UserInfo.xml")));
  EXPECT_FALSE(fs::exists(Config("DevInfo.xml")));
  EXPECT_EQ(FileMode(appDir_ / "Config"), 0700u);

  prompt.answer = "second-time";
  {
    CIPCClientApp app(Recording(1));
    EXPECT_EQ(app.InitInstance({}), FALSE);
  }
  EXPECT_EQ(prompt.asked.size(), 2u);
  EXPECT_EQ(prompt.asked.back(), AdminPrompt::FirstStart);
  ASSERT_FALSE(g_lstUserInfo.empty());
  EXPECT_EQ(g_lstUserInfo.front().Password, Md5("second-time"));
}

// A password the login dialog refuses (empty after trimming, or more than 32
// characters) is never stored: neither from the environment nor the prompt.
TEST_F(StartupTest, AdministratorPasswordTheLoginWouldRefuseIsRefused) {
  const std::string over(33, 'x');
  const std::string max32 = std::string(31, 'y') + "\xd6\xd0";  // 32 characters, the last GBK
  EXPECT_EQ(AdminPasswordRefusal(TrimAdminPassword(over)), 234u);
  EXPECT_EQ(AdminPasswordRefusal(TrimAdminPassword("  \t ")), 224u);
  EXPECT_EQ(AdminPasswordRefusal(TrimAdminPassword(max32)), 0u);
  EXPECT_EQ(TrimAdminPassword("  pw  "), "pw");

  // The environment's over-long password is refused; with no prompt there is
  // no user file.
  ::setenv(kAdminPasswordEnv, std::string(40, 'a').c_str(), 1);
  std::string digest;
  EXPECT_FALSE(GetInitialAdminDigest(digest));
  // The prompt is told why and asked until it gives a usable password.
  struct Sequence : AdminPasswordProvider {
    std::vector<std::string> answers{std::string(40, 'b'), "  good-one  "};
    std::vector<unsigned> refusals;
    bool ChooseAdminPassword(std::string& password, AdminPrompt, unsigned refusalId) override {
      refusals.push_back(refusalId);
      if (answers.empty()) return false;
      password = answers.front();
      answers.erase(answers.begin());
      return true;
    }
  } prompt;
  SetAdminPasswordProvider(&prompt);
  ASSERT_TRUE(GetInitialAdminDigest(digest));
  EXPECT_EQ(prompt.refusals, (std::vector<unsigned>{234u, 234u}));
  EXPECT_EQ(digest, Md5("good-one"));  // trimmed as the login dialog trims
}

// The client killed in the middle of a save: the next start removes the
// temporary file the save left, and reads the file as it was.
TEST_F(StartupTest, TemporaryFileOfASaveKilledHalfWayIsRemovedAtTheNextStart) {
  {
    CIPCClientApp app(Recording(2));
    app.InitInstance({});
  }
  const fs::path file = Config("DevInfo.xml");
  const std::string before = ReadBytes(file);
  ASSERT_FALSE(before.empty());
  // A large document, so that most of the child's time is spent writing.
  const std::string big = before + "<!--" + std::string(16 << 20, '-').replace(0, 1, " ") + " -->\n";
  auto temporaries = [&] {
    std::vector<fs::path> out;
    for (const auto& e : fs::directory_iterator(appDir_ / "Config")) {
      const std::string name = e.path().filename().string();
      if (name.rfind("DevInfo.xml.", 0) == 0 && name.size() == std::strlen("DevInfo.xml.") + 6) out.push_back(e.path());
    }
    return out;
  };
  // A child saves over and over and is killed while a temporary file of it
  // exists (again, in the rare case the kill came right after a rename).
  for (int attempt = 0; attempt < 10 && temporaries().empty(); ++attempt) {
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      for (;;) WriteConfigText(file.string(), big);
    }
    for (int i = 0; i < 2000 && temporaries().empty(); ++i) ::usleep(2000);
    ::kill(child, SIGKILL);
    int status = 0;
    ::waitpid(child, &status, 0);
  }
  ASSERT_FALSE(temporaries().empty()) << "no save was ever caught half-way";

  notices_.clear();
  CIPCClientApp app(Recording(2));
  app.InitInstance({});
  EXPECT_TRUE(temporaries().empty());
  EXPECT_TRUE(SetAsideFiles("DevInfo.xml").empty());  // the file itself was whole
  const auto lines = LogMessages(LogFile());
  EXPECT_GE(Find(lines, "Config: removed " + (appDir_ / "Config").string() + "/DevInfo.xml."), 0);
}

// What the client writes for its operator is private unless the setting
// "SharedFiles" says otherwise.
TEST_F(StartupTest, FilesAreOwnerOnlyUnlessSharedFilesIsSet) {
  const mode_t before = ::umask(022);
  struct Case {
    const char* shared;  // the setting, null when absent
    unsigned folder, file;
  } cases[] = {{nullptr, 0700, 0600}, {"1", 0755, 0644}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.shared ? c.shared : "(no setting)");
    ::umask(022);
    fs::remove_all(appDir_ / "QJ-Log");
    fs::remove(Config("Registry.ini"));
    if (c.shared)
      WriteBytes(Config("Registry.ini"), std::string("[HKEY_LOCAL_MACHINE\\") + kRegProductKey + "]\n\"SharedFiles\"=\"" +
                                             c.shared + "\"\n");
    {
      CIPCClientApp app(Recording(2));
      app.InitInstance({});
    }
    EXPECT_EQ(FileMode(appDir_ / "QJ-Log"), c.folder);
    EXPECT_EQ(FileMode(LogFile()), c.file);
    // What any part makes afterwards (alarm logs, recordings, snapshots).
    const fs::path made = appDir_ / "Alarm" / "x" / "made.txt";
    fs::create_directories(made.parent_path());
    std::ofstream(made) << "x";
    EXPECT_EQ(FileMode(made.parent_path()), c.folder);
    EXPECT_EQ(FileMode(made), c.file);
    fs::remove_all(appDir_ / "Alarm");
  }
  ::umask(before);
}
