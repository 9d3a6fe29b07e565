// A throw-away program folder and XDG config folder for the configuration
// store tests, and the reset of every list and setting between tests.
#pragma once

#include "app/AdminPassword.h"
#include "app/AppSettings.h"
#include "app/ConfigRecords.h"
#include "app/DevInfoFile.h"
#include "app/Log.h"
#include "app/StrFunc.h"

#include <gtest/gtest.h>

#include <QString>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include <sys/stat.h>

namespace fs = std::filesystem;

// Passes the UTF-8 literal through WideToAnsi, the byte form in which the records and the saved
// XML hold Chinese text, so that tests can compare and search byte for byte.
inline std::string Gbk(const char* utf8) {
  std::string out;
  WideToAnsi(QString::fromUtf8(utf8), out);
  return out;
}

inline std::string ReadBytes(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Makes the parent folders first, because an ofstream opens no file in a missing folder. An
// existing file is replaced whole.
inline void WriteBytes(const fs::path& p, const std::string& bytes) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << bytes;
}

// Without QJ_TEST_SOURCE_DIR the path is relative, so the tests must then run from the top of the
// source tree.
inline fs::path FixturePath(const char* name) {
  const char* src = std::getenv("QJ_TEST_SOURCE_DIR");
  return fs::path(src ? src : ".") / "tests/app/fixtures" / name;
}

inline std::string FixtureBytes(const char* name) {
  return ReadBytes(FixturePath(name));
}

// Only the nine permission bits are kept, so a private file gives 0600. If stat fails, the zeroed
// st gives 0.
inline unsigned FileMode(const fs::path& p) {
  struct stat st {};
  ::stat(p.c_str(), &st);
  return st.st_mode & 0777;
}

// The lists and settings are globals shared by the tests in one process, so one left out here
// would carry its value into the next test. Several start values are not zero, such as
// g_nSyncTimeInterval at 60.
inline void ResetConfigState() {
  std::lock_guard<CCriticalSection> lock(g_csConfig);
  g_lstDevInfo.clear();
  g_lstDevGroupInfo.clear();
  g_lstUserInfo.clear();
  g_lstUserGroupInfo.clear();
  g_lstRoleInfo.clear();
  g_lstLoginInfo.clear();
  // This list holds owning pointers, so the records are deleted before clear() drops the pointers.
  for (REC_SCHEME_INFO* s : g_lstRecSchemeInfo) delete s;
  g_lstRecSchemeInfo.clear();
  g_lstRecoverInfo.clear();
  g_lstVssInfo.clear();
  g_LoginSession = LOGIN_SESSION{};
  g_strDispInfo.clear();
  g_strTitle = "QJ";
  g_strVersion.clear();
  g_nAutoSwitchStream = 1;
  g_nShowLastFrame = 0;
  g_nCapturePicFmt = 1;
  g_nDefDisplayMode = 9;
  g_nKbConfigMode = 0;
  g_nMonitorMode = 1;
  g_nFilpMode = 0;
  g_nFilterAlarm = 0;
  g_nLoginType = 0;
  g_nExitConfirm = 1;
  g_nSyncTimeEnable = 0;
  g_nSyncTimeInterval = 60;
  g_nSyncTimeDiff = 10;
  g_nBufferCount = 10;
  g_nBufferTick = 300;
  g_bAutoLogin = 0;
  g_nAlarmAudio = 0;
  std::memset(g_szRegNumber, 0, sizeof g_szRegNumber);
  g_nLanguage = 0;
  g_bAutoRun = 0;
}

class ConfigTest : public ::testing::Test {
 protected:
  static constexpr const char* kAdminPassword = "Adm1n!pass";

  void SetUp() override {
    char tmpl[] = "/tmp/qj_config_XXXXXX";
    // mkdtemp writes the unique name over the X's, so tmpl has to be a writable array.
    ASSERT_NE(::mkdtemp(tmpl), nullptr);
    root_ = tmpl;
    appDir_ = root_ / "app";
    fs::create_directories(appDir_ / "Config");
    ::setenv("IPCCLIENT_APP_DIR", appDir_.c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (root_ / "xdg").c_str(), 1);
    ::setenv(kAdminPasswordEnv, kAdminPassword, 1);
    // Clears a provider that an earlier test may have set.
    SetAdminPasswordProvider(nullptr);
    ResetConfigState();
  }

  void TearDown() override {
    FlushDevInfoSave();  // no save may still write into the folder removed below
    CloseLog();
    SetAdminPasswordProvider(nullptr);
    ResetConfigState();
    std::error_code ec;
    // The error_code overload keeps a failed removal from throwing out of TearDown.
    fs::remove_all(root_, ec);
  }

  fs::path Config(const char* name) const { return appDir_ / "Config" / name; }

  // Files of the Config folder whose names start with prefix, other than the
  // file itself.
  std::vector<fs::path> SetAsideFiles(const char* name) const {
    std::vector<fs::path> out;
    for (const auto& e : fs::directory_iterator(appDir_ / "Config")) {
      std::string n = e.path().filename().string();
      // rfind from position 0 is a starts-with test: for DevInfo.xml, "DevInfo.xml.1" counts but
      // "DevInfo.xml2" does not.
      if (n != name && n.rfind(std::string(name) + ".", 0) == 0) out.push_back(e.path());
    }
    return out;
  }

  fs::path root_;
  fs::path appDir_;
};
