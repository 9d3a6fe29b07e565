/*
 * Checks settings kept in a text store of bracketed keys and quoted values, and the autostart
 * value, which lives in a desktop entry instead. The settings tests replace the whole store, call
 * a read function and look at the global it fills. The others work through CRegistry, where a key
 * must be opened before its values are read, written or deleted.
 */
#include "ConfigTestEnv.h"

#include "app/ConfigDocument.h"
#include "app/RegSettings.h"
#include "app/Registry.h"
#include "app/RegistryStore.h"

namespace {

class RegistryTest : public ConfigTest {
 protected:
  void Store(const std::string& body) { WriteBytes(regstore::StorePath(), body); }
  fs::path Entry() const { return root_ / "xdg/autostart/QJ.desktop"; }
};

TEST_F(RegistryTest, LanguageValues) {
  const std::string key = "[HKEY_LOCAL_MACHINE\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\QJ]\n";
  struct Case {
    std::string store;
    int code;
  } cases[] = {
      {key + "\"Language\"=\"English\"\n", 1},
      {key + "\"Language\"=\"english\"\n", 0},
      {key + "\"Language\"=\"Traditional Chinese\"\n", 2},
      {key + "\"Language\"=\"Russian\"\n", 3},
      {key + "\"Language\"=\"Turkish\"\n", 5},
      {key + "\"Language\"=\"" + std::string(200, 'x') + "\"\n", 0},  // longer than 200 bytes
      {key, 0},                                                         // value absent
      {"", 0},                                                          // key absent
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.store.substr(0, 120));
    Store(c.store);
    // No case expects 7, so a ReadLanguage that left the global untouched would fail even the
    // cases that expect 0.
    g_nLanguage = 7;
    ReadLanguage();
    EXPECT_EQ(g_nLanguage, c.code);
  }
}

TEST_F(RegistryTest, NumberSwitch) {
  const std::string key =
      "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Qorvn\\Windows]\n";
  // Stored in lower case and expected in upper case: the read converts the number.
  Store(key + "\"Number\"=\"abc\"\n");
  ReadRegNumber(g_szRegNumber);
  EXPECT_STREQ(g_szRegNumber, "ABC");

  // Clears the ABC of the first read, so the empty result does not depend on how an empty value
  // treats old contents.
  std::memset(g_szRegNumber, 0, sizeof g_szRegNumber);
  Store(key + "\"Number\"=\"\"\n");
  ReadRegNumber(g_szRegNumber);
  EXPECT_STREQ(g_szRegNumber, "");
}

TEST_F(RegistryTest, AutostartIsAnXdgEntryOfTheRealExecutable) {
  g_bAutoLogin = 0;
  ReadAutoRun();
  EXPECT_EQ(g_bAutoRun, 0);
  EXPECT_EQ(g_bAutoLogin, 0);

  // A title that differs from the program's name shows that the value comes from the running
  // executable's path and not from the title.
  g_strTitle = "a-title-unlike-the-executable";
  SetAutoRun();
  ASSERT_TRUE(fs::exists(Entry()));
  EXPECT_NE(ReadBytes(Entry()).find("[Desktop Entry]"), std::string::npos);
  CRegistry reg;
  ASSERT_TRUE(reg.OpenRead(HKEY_LOCAL_MACHINE, kRegRunKey));
  std::string value;
  ASSERT_TRUE(reg.ReadString(kRegRunValue, value));
  EXPECT_EQ(value, fs::canonical("/proc/self/exe").string());
  EXPECT_EQ(reg.ValueType(), CRegistry::kTypeText);
  // The size counts the terminating NUL, hence one more than the string's length.
  EXPECT_EQ(reg.ValueSize(), value.size() + 1);
  reg.Close();
  ReadAutoRun();
  EXPECT_EQ(g_bAutoRun, 1);
  EXPECT_EQ(g_bAutoLogin, 1);

  // Awkward characters survive the Exec quoting.
  const std::string odd = "/opt/my dir/a\"b$c\\d`e";
  ASSERT_TRUE(reg.Open(HKEY_LOCAL_MACHINE, kRegRunKey));
  ASSERT_TRUE(reg.WriteString(kRegRunValue, odd.c_str()));
  ASSERT_TRUE(reg.ReadString(kRegRunValue, value));
  EXPECT_EQ(value, odd);

  // An empty value is no autostart and leaves the user file's choice alone.
  ASSERT_TRUE(reg.WriteString(kRegRunValue, ""));
  reg.Close();
  // ReadAutoRun set this to 1 above. Starting from 0 shows that an empty value does not switch it
  // on, while g_bAutoRun must fall from 1 to 0.
  g_bAutoLogin = 0;
  ReadAutoRun();
  EXPECT_EQ(g_bAutoRun, 0);
  EXPECT_EQ(g_bAutoLogin, 0);

  DeleteAutoRun();
  EXPECT_FALSE(fs::exists(Entry()));
}

TEST_F(RegistryTest, StoreKeepsOtherKeysAndEscapes) {
  Store("; kept\n[HKEY_LOCAL_MACHINE\\A]\n\"x\"=\"1\"\n[HKEY_LOCAL_MACHINE\\B]\n\"y\"=\"q\\\"\\\\\"\n");
  CRegistry reg;
  // Opening a key that is not there fails and does not create it.
  EXPECT_FALSE(reg.Open(HKEY_LOCAL_MACHINE, "Missing"));
  EXPECT_EQ(reg.LastError(), regstore::kNotFound);
  ASSERT_TRUE(reg.Open(HKEY_LOCAL_MACHINE, "a"));  // key names ignore case
  ASSERT_TRUE(reg.WriteString("z", "new"));
  EXPECT_TRUE(reg.DeleteValue("x"));
  // The first call removed x, so the second finds nothing, and the value type then reads 0.
  EXPECT_FALSE(reg.DeleteValue("x"));
  EXPECT_EQ(reg.ValueType(), 0u);
  ASSERT_TRUE(reg.OpenRead(HKEY_LOCAL_MACHINE, "B"));
  EXPECT_EQ(reg.KeyPath(), "B");
  std::string v;
  // Value names ignore case too, as Y finds y. The stored escapes decode to q, a quote and one
  // backslash.
  ASSERT_TRUE(reg.ReadString("Y", v));
  EXPECT_EQ(v, "q\"\\");
  // Opens A again after B, so z has to come from what the earlier write stored.
  ASSERT_TRUE(reg.OpenRead(HKEY_LOCAL_MACHINE, "A"));
  ASSERT_TRUE(reg.ReadString("z", v));
  EXPECT_EQ(v, "new");
  EXPECT_EQ(FileMode(regstore::StorePath()), 0600u);
}

}  // namespace
