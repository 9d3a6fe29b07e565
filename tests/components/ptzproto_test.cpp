// The PTZ protocol library is loaded only from an absolute path.
#include <gtest/gtest.h>

#include "components/ptzproto/PtzProtocolLibrary.h"

// The tests load small libraries built for them and check the path rule, the text a call returns,
// and that an unloaded library or one lacking the export yields an empty string.
TEST(PtzProtocolLibrary, LoadsFromAnAbsolutePathAndRefusesABareName) {
  PtzProtocolLibrary lib;
  EXPECT_FALSE(lib.Load("libptzproto_testlib.so"));
  EXPECT_FALSE(lib.Load("./libptzproto_testlib.so"));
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
  // Load succeeds even without the export, so IsLoaded alone does not show that the function can
  // be called; Function() has to be non-null as well.
  EXPECT_EQ(nullptr, lib.Function());
  EXPECT_EQ("", lib.GetPtzProtocolData(1, "stop", 0, 0));
  EXPECT_FALSE(lib.Load("/nonexistent/libptzprotocol.so"));
  EXPECT_FALSE(lib.IsLoaded());  // the earlier library was unloaded first
}
