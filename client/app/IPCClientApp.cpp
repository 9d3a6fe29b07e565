#include "app/IPCClientApp.h"

#include "app/AccountConfigFiles.h"
#include "app/AppGlobals.h"
#include "app/AppSettings.h"
#include "app/ConfigDocument.h"
#include "app/ConfigSaveState.h"
#include "app/ConfigRecords.h"
#include "app/DevInfoFile.h"
#include "app/Log.h"
#include "app/RecInfoFile.h"
#include "app/RegSettings.h"
#include "app/StrFunc.h"
#include "app/UserInfoFile.h"
#include "platform/StringTable.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QLibraryInfo>
#include <QScreen>

#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

CIPCClientApp* g_theApp = nullptr;

constexpr int kIdOk = 1;

std::string ExeDir() {
  const std::string dir = GetResourceDir();
  return dir.empty() ? std::string("./") : dir;
}

// The automation switches, in the forms the command-line parser accepts.
bool IsSwitch(const QString& arg, const char* name) {
  if (arg.size() < 2 || (arg[0] != '/' && arg[0] != '-')) return false;
  return arg.mid(1).compare(QLatin1String(name), Qt::CaseInsensitive) == 0;
}

}  // namespace

CIPCClientApp* TheApp() { return g_theApp; }

void RegisterControls() {}

bool AppInit() {
  if (const char* debug = std::getenv("QJ_LOG_DEBUG"); debug && std::strcmp(debug, "1") == 0) SetLogDebug(true);
  g_nSyncTimeEnable = 0;
  g_nSyncTimeDiff = 10;
  g_nSyncTimeInterval = 60;
  MakePrivateDir(GetAppDir() + "Config");
  const std::size_t setAsideBefore = ConfigFilesSetAside().size();
  if (LoadUserInfo() != 0) {
    // No password chosen: nothing is written, so the next start asks again.
    struct stat st {};
    if (::stat(ConfigFilePath("UserInfo.xml").c_str(), &st) != 0) return false;
    LoadUserInfo();
  }
  // A user file kept aside was moved before the log could be open.
  const std::vector<SetAsideFile> setAside = ConfigFilesSetAside();
  for (std::size_t i = setAsideBefore; i < setAside.size(); ++i)
    WriteLog(-2, "%s", SetAsideLogLine(setAside[i]).c_str());
  // After the log opened, so that what is removed is logged.
  RemoveInterruptedSaves(GetAppDir() + "Config");
  RegisterConfigResavers();
  ReadRegNumber(g_szRegNumber);
  ReadLanguage();
  ReadAutoRun();
  WriteLog(6, "%s", "==================================Start QJ2=================================");
  RegisterControls();
  if (const QScreen* screen = QGuiApplication::primaryScreen()) {
    g_nScreenWidth = screen->geometry().width();
    g_nScreenHeight = screen->geometry().height();
  }
  WriteLog(6, "Get screen size: width=%d, height=%d", g_nScreenWidth, g_nScreenHeight);
  if (LoadDevInfo() != 0) LoadDevInfo();
  LoadRecInfo();
  return true;
}

void AppExit() {
  SaveUserInfo();
  // After a cloud login the lists hold the account's devices and schemes:
  // the local device and scheme files are left as they were. The account's
  // schemes go to its own file.
  if (g_nLoginType == 0)
    SaveDevInfo();
  if (g_nLoginType == 0 || AccountConfigFilesInUse())
    SaveRecInfo();
  // Whatever save is still being written reaches the disk before the exit.
  FlushDevInfoSave();
  {
    std::lock_guard<CCriticalSection> lock(g_csConfig);
    WriteLog(6, "%s", "Prepare Exit: begin release RecSchemeInfo list ");
    for (REC_SCHEME_INFO*& s : g_lstRecSchemeInfo) {
      delete s;
      s = nullptr;
    }
    g_lstRecSchemeInfo.clear();
  }
  WriteLog(6, "====================================End QJ2 (USERS:%s)=================================",
           g_LoginSession.UserName);
  CloseLog();
}

CIPCClientApp::CIPCClientApp(StartupHooks hooks) : hooks_(std::move(hooks)) {}

CIPCClientApp::~CIPCClientApp() {
  if (g_theApp == this) g_theApp = nullptr;
}

int CIPCClientApp::IsDirectory(const char* path) {
  struct stat st {};
  return path && ::stat(path, &st) == 0 && S_ISDIR(st.st_mode) ? 1 : 0;
}

void CIPCClientApp::RenameRecordFolders() {
  for (const REC_SCHEME_INFO* s : g_lstRecSchemeInfo) {
    for (const char* path : {s->StoragePath1, s->StoragePath2, s->StoragePath3}) {
      if (!path[0]) continue;
      // Storage paths are kept in the file's text; the file system wants UTF-8.
      QString wide;
      AnsiToWide(path, wide);
      const std::string base = wide.toStdString();
      const std::string oldName = base + "QJRecord";
      const std::string newName = base + "Record";
      if (IsDirectory(oldName.c_str()) && !IsDirectory(newName.c_str()))
        std::rename(oldName.c_str(), newName.c_str());
    }
  }
}

QString CIPCClientApp::LanguagePackPath(int language) {
  const char* folder = nullptr;
  switch (language) {
    case 1: folder = "en"; break;
    case 2: folder = "zh_TW"; break;
    case 3: folder = "ru"; break;
    case 5: folder = "tr"; break;
    default: return QString();
  }
  return QString::fromStdString(ExeDir()) + "strings/" + folder;
}

QString CIPCClientApp::QtTranslationName(int language) {
  switch (language) {
    case 0: return "qtbase_zh_CN";
    case 2: return "qtbase_zh_TW";
    case 3: return "qtbase_ru";
    case 5: return "qtbase_tr";
    default: return QString();  // English: Qt's own texts
  }
}

QString CIPCClientApp::SetAsideNotice() {
  QStringList lines;
  for (const SetAsideFile& f : TakeUntoldSetAside()) {
    // Paths on the disk are UTF-8.
    lines << LoadStr(39010).arg(QString::fromStdString(f.original), QString::fromStdString(f.kept));
  }
  return lines.join("\n\n");
}

void CIPCClientApp::LoadLanguage() {
  const QString pack = LanguagePackPath(g_nLanguage);
  if (!pack.isEmpty()) languageLoaded_ = platform::LoadLanguagePack(pack);
  const QString qtName = QtTranslationName(g_nLanguage);
  if (!qtName.isEmpty() && QCoreApplication::instance()) {
    auto tr = std::make_unique<QTranslator>();
    if (tr->load(qtName, QLibraryInfo::path(QLibraryInfo::TranslationsPath)) &&
        QCoreApplication::installTranslator(tr.get()))
      qtTranslator_ = std::move(tr);
  }
}

void CIPCClientApp::UnloadLanguage() {
  if (qtTranslator_) {
    QCoreApplication::removeTranslator(qtTranslator_.get());
    qtTranslator_.reset();
  }
  if (languageLoaded_) {
    platform::UseBuiltInTable();
    languageLoaded_ = false;
  }
}

int CIPCClientApp::IsAutoLoginArgs(const QStringList& args) {
  return args.size() == 1 && args[0] == QLatin1String("autologin") ? 1 : 0;
}

BOOL CIPCClientApp::InitInstance(const QStringList& args) {
  g_theApp = this;
  // Before the first file: the log, alarm logs and recordings are private.
  ApplyFileModeSetting();
  // The language comes first, so that the first-start prompt speaks it.
  ReadLanguage();
  LoadLanguage();
  if (!AppInit()) {
    UnloadLanguage();
    return FALSE;
  }
  // Windows without a caption of their own show the configured title.
  if (qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
    QString title;
    AnsiToWide(g_strTitle, title);
    QGuiApplication::setApplicationDisplayName(title);
  }
  // No elevated restart here: the client runs with the rights it was given.
  screenSaver_.Hold();
  RenameRecordFolders();

  const QString running = LoadStr(228);

  instance_ = std::make_unique<SingleInstance>(GetAppDir());
  if (!instance_->Acquire()) {
    if (hooks_.showAlreadyRunning) hooks_.showAlreadyRunning(running);
    instance_.reset();
    UnloadLanguage();
    return FALSE;
  }

  // The automation switches have no server behind them on this system.
  for (const QString& a : args) {
    if (IsSwitch(a, "Embedding") || IsSwitch(a, "Automation")) return TRUE;
    if (IsSwitch(a, "Unregserver") || IsSwitch(a, "Unregister") || IsSwitch(a, "Regserver") ||
        IsSwitch(a, "Register"))
      return FALSE;
  }

  if (const QString notice = SetAsideNotice(); !notice.isEmpty() && hooks_.showNotice)
    hooks_.showNotice(notice);
  if (hooks_.showSplash) hooks_.showSplash();
  if (IsAutoLoginArgs(args)) g_bAutoLoginArg = 1;

  const int login = hooks_.runLogin ? hooks_.runLogin() : 2;
  if (login != kIdOk) {
    if (hooks_.closeSplash) hooks_.closeSplash();
    WriteLog(6, "%s", "CIPCClientApp: Login cancel");
    AppExit();
    screenSaver_.Release();
    UnloadLanguage();
    return FALSE;
  }
  if (hooks_.setSplashStatus) hooks_.setSplashStatus(LoadStr(275));
  if (hooks_.vxInit) hooks_.vxInit();
  if (hooks_.runMainWindow) hooks_.runMainWindow();

  if (hooks_.closeSplash) hooks_.closeSplash();
  instance_.reset();
  AppExit();
  screenSaver_.Release();
  UnloadLanguage();
  if (hooks_.vxRelease) hooks_.vxRelease();
  return FALSE;
}
