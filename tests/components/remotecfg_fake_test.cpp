// The remote configuration fakes record the calls of the pane in order and
// never log a password.
#include <gtest/gtest.h>

#include "fakes/FakeRemoteConfig.h"

// Takes the fake recorder window and one library handle through open, place, hide and end, then
// compares the complete call log, so order and arguments both count. The log is shared state,
// which is why the test starts with a reset.
TEST(FakeRemoteConfig, RecordsOpenHideAndEnd) {
  cfgfake::Reset();
  NC_LoadLanguage(LANGUAGE_ENGLISH);
  NC_ShowConfigByQj("admin", "127.0.0.5", 40001, nullptr);
  EXPECT_TRUE(cfgfake::NvrShown());
  NC_HideConfigByQj();
  int h = CFG_QJ_Init("127.0.0.6", 8091, "admin", "secret", "tr-TR", nullptr);
  CFG_QJ_ShowModelessDlg(h, 10, 20, 300, 400);
  CFG_QJ_ShowModelessDlg(h, 0, 0, 0, 0);
  // Hiding by an empty rectangle keeps the handle open; it leaves the list with UnInit below.
  EXPECT_EQ(std::vector<int>{h}, cfgfake::Open());
  CFG_QJ_UnInit(h);
  EXPECT_TRUE(cfgfake::Open().empty());
  EXPECT_FALSE(cfgfake::NvrShown());
  auto calls = cfgfake::Log().Calls();
  EXPECT_EQ((std::vector<std::string>{
                "NC_LoadLanguage(1)", "NC_ShowConfigByQj(\"admin\", \"127.0.0.5\", 40001, \"null\")",
                "NC_HideConfigByQj()",
                "CFG_QJ_Init(\"127.0.0.6\", 8091, \"admin\", \"***\", \"tr-TR\", \"null\")",
                "CFG_QJ_ShowModelessDlg(1, 10, 20, 300, 400)", "CFG_QJ_ShowModelessDlg(1, 0, 0, 0, 0)",
                "CFG_QJ_UnInit(1)"}),
            calls);
  for (auto& c : calls) EXPECT_EQ(std::string::npos, c.find("secret"));
}
