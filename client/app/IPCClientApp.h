// The client's life from start to end: the configuration store (AppInit,
// AppExit) and the start-up sequence around the login dialog and the main
// window, which the executable supplies.
#pragma once

#include "app/ScreenSaverInhibit.h"
#include "app/SingleInstance.h"
#include "platform/WinTypes.h"

#include <QString>
#include <QStringList>
#include <QTranslator>

#include <functional>
#include <memory>

// Prepares the configuration store: folders, user file, registry settings,
// device and record scheme files, with the start banner. False when there is
// no user file to run with (no administrator password was chosen at the
// first start): the client then ends without writing anything.
bool AppInit();
// Saves and releases the configuration store, with the end banner.
void AppExit();
// The component libraries are linked into the client: nothing to register.
void RegisterControls();

// What the start-up runs that lives above the configuration store.
struct StartupHooks {
  std::function<int()> runLogin;            // modal login; 1 IDOK, 2 IDCANCEL
  std::function<void()> runMainWindow;      // modal main window
  std::function<void(const QString&)> showAlreadyRunning;  // string 228, OK only
  // A notice to the operator before the login (files kept aside), OK only.
  std::function<void(const QString&)> showNotice;
  std::function<void()> showSplash;
  std::function<void(const QString&)> setSplashStatus;
  std::function<void()> closeSplash;
  std::function<int()> vxInit;
  std::function<void()> vxRelease;
};

class CIPCClientApp {
 public:
  explicit CIPCClientApp(StartupHooks hooks);
  ~CIPCClientApp();

  // The whole run; args are the arguments without the program. TRUE only for
  // the automation switches "Embedding" and "Automation" (nothing to serve
  // here: the caller just ends).
  BOOL InitInstance(const QStringList& args);

  // 1 when the path names an existing folder, else 0 (also for null).
  static int IsDirectory(const char* path);
  // Moves "<path>QJRecord" to "<path>Record" under every storage path of
  // every record scheme where only the former exists.
  static void RenameRecordFolders();
  // The language pack of a language code; empty for codes without one.
  static QString LanguagePackPath(int language);
  // The Qt translation (standard buttons and dialogs) of a language code.
  static QString QtTranslationName(int language);
  // The text that tells the operator which configuration files were kept
  // aside since the last notice; empty when none was.
  static QString SetAsideNotice();
  // 1 for exactly one argument, "autologin".
  static int IsAutoLoginArgs(const QStringList& args);

  // The single-instance guard (the main window registers itself with it).
  SingleInstance* Instance() const { return instance_.get(); }

 private:
  StartupHooks hooks_;
  std::unique_ptr<SingleInstance> instance_;
  ScreenSaverInhibit screenSaver_;
  bool languageLoaded_ = false;
  std::unique_ptr<QTranslator> qtTranslator_;

  void LoadLanguage();
  void UnloadLanguage();
};

// The running application object; null outside InitInstance.
CIPCClientApp* TheApp();
