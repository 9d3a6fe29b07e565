// The PTZ protocol library is loaded only from an absolute path.
#include <gtest/gtest.h>

#include "components/ptzloader/PtzProtocolLibrary.h"

TEST(PtzProtocolLibrary, LoadsFromAnAbsolutePathAndRefusesABareName) {
  PtzProtocolLibrary lib;
  EXPECT_FALSE(lib.Load("libptzplugin_testlib.so"));
  EXPECT_FALSE(lib.Load("./libptzplugin_testlib.so"));
  EXPECT_FALSE(lib.Load(""));
  EXPECT_FALSE(lib.IsLoaded());
  EXPECT_NE(std::string::npos, lib.LastError().find("absolute"));

  ASSERT_TRUE(lib.Load(QJ_PTZ_TEST_LIB)) << lib.LastError();
  ASSERT_NE(nullptr, lib.Function());
  EXPECT_EQ("3:up:5:6", lib.GetPtzProtocolData(3, "up", 5, 6));
  EXPECT_EQ("0:PreCall:0:12", lib.GetPtzProtocolData(0, "PreCall", 0, 12));

  lib.Unload();
  EXPECT_FALSE(lib.IsLoaded());
  EXPECT_EQ("", lib.GetPtzProtocolData(3, "up", 5, 6));
}

TEST(PtzProtocolLibrary, LibraryWithoutTheExportOrMissingFile) {
  PtzProtocolLibrary lib;
  ASSERT_TRUE(lib.Load(QJ_PTZ_NOEXPORT_LIB));
  EXPECT_TRUE(lib.IsLoaded());
  EXPECT_EQ(nullptr, lib.Function());
  EXPECT_EQ("", lib.GetPtzProtocolData(1, "stop", 0, 0));
  EXPECT_FALSE(lib.Load("/nonexistent/libptzprotocol.so"));
  EXPECT_FALSE(lib.IsLoaded());  // the earlier library was unloaded first
}

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>

// Only the program folder's own file, and only while no one else can
// replace it.
TEST(PtzProtocolLibrary, LoadsFromAFolderAndRefusesAWritableFile) {
  namespace fs = std::filesystem;
  char tmpl[] = "/tmp/ptzloader-XXXXXX";
  ASSERT_NE(nullptr, mkdtemp(tmpl));
  const fs::path dir = tmpl;
  const fs::path lib = dir / kPtzProtocolLibraryName;
  fs::copy_file(QJ_PTZ_TEST_LIB, lib);

  PtzProtocolLibrary p;
  struct Case {
    mode_t mode;
    bool loads;
  } cases[] = {{0644, true}, {0755, true}, {0664, false}, {0646, false}, {0666, false}};
  for (const Case& c : cases) {
    ASSERT_EQ(0, chmod(lib.c_str(), c.mode));
    EXPECT_EQ(c.loads, p.LoadFromFolder(dir.string())) << std::oct << c.mode;
    EXPECT_EQ(c.loads, p.IsLoaded());
    if (!c.loads) {
      EXPECT_NE(std::string::npos, p.LastError().find("writable"));
    }
  }
  // A folder in place of the file is not a library.
  fs::remove(lib);
  fs::create_directory(lib);
  EXPECT_FALSE(p.LoadFromFolder(dir.string() + "/"));
  fs::remove_all(dir);
}
