#include "ConfigTestEnv.h"

#include "app/ConfigDocument.h"
#include "app/UserInfoFile.h"
#include "app/UserPassword.h"

namespace {

std::string Digest(const char* text) {
  char out[33];
  Md5HexUpper(text, out);
  return out;
}

class UserFileTest : public ConfigTest {};

TEST_F(UserFileTest, MissingFileGetsTheExactDefaultDocumentAndReadsBack) {
  EXPECT_EQ(LoadUserInfo(), -1);
  const fs::path file = Config("UserInfo.xml");
  EXPECT_EQ(ReadBytes(file), FixtureBytes("default_UserInfo.xml"));
  EXPECT_EQ(FileMode(file), 0600u);
  EXPECT_TRUE(SetAsideFiles("UserInfo.xml").empty());

  ASSERT_EQ(LoadUserInfo(), 0);
  ASSERT_EQ(g_lstUserInfo.size(), 1u);
  EXPECT_STREQ(g_lstUserInfo.front().UserName, "admin");
  EXPECT_EQ(g_lstUserInfo.front().Password, Digest(kAdminPassword));
  ASSERT_EQ(g_lstRoleInfo.size(), 1u);
  EXPECT_EQ(g_lstRoleInfo.front().UserManager, 1);
  EXPECT_EQ(g_lstRoleInfo.front().HighLeve, 0);
  EXPECT_EQ(g_lstRoleInfo.front().TVWallMap, 0);
  // BufferTick inside DispInfoSetting is not the root's BufferTick.
  EXPECT_EQ(g_nBufferTick, 300);
  // mlog 1 opens the log in the title's folder.
  EXPECT_TRUE(fs::exists(GetLogDir("QJ") + "clientlog.txt"));
}

struct FakeProvider : AdminPasswordProvider {
  std::string answer;
  int calls = 0;
  bool ChooseAdminPassword(std::string& password, AdminPrompt, unsigned) override {
    ++calls;
    password = answer;
    return !answer.empty();
  }
};

TEST_F(UserFileTest, InitialPasswordComesFromTheProviderWithoutTheEnvironment) {
  ::unsetenv(kAdminPasswordEnv);
  FakeProvider provider;
  SetAdminPasswordProvider(&provider);

  // Cancelled: no user file (and no built-in password) is created.
  EXPECT_EQ(LoadUserInfo(), -1);
  EXPECT_EQ(provider.calls, 1);
  EXPECT_FALSE(fs::exists(Config("UserInfo.xml")));

  provider.answer = "chosen-at-first-start";
  EXPECT_EQ(LoadUserInfo(), -1);
  ASSERT_EQ(LoadUserInfo(), 0);
  EXPECT_EQ(provider.calls, 2);
  EXPECT_EQ(g_lstUserInfo.front().Password, Digest("chosen-at-first-start"));
  EXPECT_EQ(ReadBytes(Config("UserInfo.xml")).find("chosen-at-first-start"), std::string::npos);
}

TEST_F(UserFileTest, ChineseFixtureRoundTripsAndKeepsForeignNodes) {
  WriteBytes(Config("UserInfo.xml"), FixtureBytes("user_chinese.xml"));
  ASSERT_EQ(LoadUserInfo(), 0);

  EXPECT_EQ(g_strTitle, Gbk("监控中心"));
  EXPECT_EQ(g_strDispInfo, Gbk("欢迎使用监控客户端"));
  EXPECT_EQ(g_nCapturePicFmt, 2);
  EXPECT_EQ(g_nDefDisplayMode, 16);
  EXPECT_EQ(g_nSyncTimeEnable, 1);
  EXPECT_EQ(g_nSyncTimeInterval, 30);
  EXPECT_EQ(g_nSyncTimeDiff, 5);
  EXPECT_EQ(g_nBufferCount, 12);
  EXPECT_EQ(g_nBufferTick, 400);
  EXPECT_EQ(g_bAutoLogin, 1);
  ASSERT_EQ(g_lstUserInfo.size(), 2u);
  const USER_INFO& zhang = g_lstUserInfo.back();
  EXPECT_EQ(std::string(zhang.UserName), Gbk("张三"));
  EXPECT_EQ(std::string(zhang.GroupName), Gbk("值班组"));
  EXPECT_EQ(std::string(zhang.RoleName), Gbk("操作员"));
  ASSERT_EQ(g_lstLoginInfo.size(), 1u);
  EXPECT_EQ(std::string(g_lstLoginInfo.front().SavePath), Gbk("/srv/录像/张三"));
  EXPECT_EQ(g_lstLoginInfo.front().LastUsingFlg, 1);
  ASSERT_EQ(g_lstRoleInfo.size(), 1u);
  EXPECT_EQ(g_lstRoleInfo.front().Record, 0);
  EXPECT_EQ(g_lstRoleInfo.front().Alarm, 1);

  // Change something owned, save, and read everything back.
  g_nDefDisplayMode = 4;
  USER_INFO added{};
  CopyField(added.UserName, Gbk("李四").c_str());
  SetTypedPassword(added.Password, "li-si-pass");
  g_lstUserInfo.push_back(added);
  SaveUserInfo();
  EXPECT_EQ(FileMode(Config("UserInfo.xml")), 0600u);

  const std::string saved = ReadBytes(Config("UserInfo.xml"));
  EXPECT_NE(saved.find(Gbk("<!-- 站点配置：请勿手工修改 -->")), std::string::npos);
  EXPECT_NE(saved.find(Gbk("<Note>外部工具写入的节点</Note>")), std::string::npos);
  EXPECT_NE(saved.find("<mlog>0</mlog>"), std::string::npos);
  EXPECT_NE(saved.find("<BufferCount>12</BufferCount>"), std::string::npos);
  EXPECT_NE(saved.find("encoding=\"gb2312\""), std::string::npos);
  EXPECT_NE(saved.find("<SyncTime enable=\"1\" interval=\"30\" diff=\"5\" />"), std::string::npos);

  ResetConfigState();
  ASSERT_EQ(LoadUserInfo(), 0);
  EXPECT_EQ(g_nDefDisplayMode, 4);
  EXPECT_EQ(g_strTitle, Gbk("监控中心"));
  ASSERT_EQ(g_lstUserInfo.size(), 3u);
  EXPECT_EQ(std::string(g_lstUserInfo.back().UserName), Gbk("李四"));
  EXPECT_EQ(g_lstUserInfo.back().Password, Digest("li-si-pass"));
  EXPECT_EQ(std::string(g_lstUserGroupInfo.front().Desc), Gbk("一楼监控室"));
  EXPECT_EQ(std::string(g_lstRoleInfo.front().Desc), Gbk("只看不配"));
}

// One document per rule of the reader.
TEST_F(UserFileTest, ReaderRules) {
  const char* head = "<?xml version=\"1.0\" encoding=\"gb2312\" ?>\n<UserInfo>\n";
  struct Case {
    const char* body;
    std::function<void()> check;
  } cases[] = {
      {"<mlog>1</mlog><DispInfoSetting><Title>Later</Title></DispInfoSetting>",
       [] {
         EXPECT_EQ(g_strTitle, "Later");
         EXPECT_TRUE(fs::exists(GetLogDir("QJ") + "clientlog.txt"));
         EXPECT_FALSE(fs::exists(GetLogDir("Later")));
       }},
      {"<DispInfoSetting><FilpMode>1</FilpMode></DispInfoSetting><LoginList>"
       "<Login><FullDisp>1</FullDisp></Login><Login><FullDisp>0</FullDisp></Login></LoginList>",
       [] { EXPECT_EQ(g_nFilpMode, 0); }},
      {"<DispInfoSetting><SyncTime interval=\"30\" /></DispInfoSetting>",
       [] {
         EXPECT_EQ(g_nSyncTimeInterval, 30);
         EXPECT_EQ(g_nSyncTimeDiff, 10);
         EXPECT_EQ(g_nSyncTimeEnable, 0);
       }},
      {"<DispInfoSetting><Title>../../etc</Title></DispInfoSetting>",
       [] { EXPECT_EQ(g_strTitle, "QJ"); }},
      {"<DispInfoSetting><Title>a/b</Title><DefDisplayMode>x7</DefDisplayMode></DispInfoSetting>",
       [] {
         EXPECT_EQ(g_strTitle, "QJ");
         EXPECT_EQ(g_nDefDisplayMode, 9);  // no layout: the grids start with 9
       }},
      {"<DispInfoSetting><DefDisplayMode>12</DefDisplayMode></DispInfoSetting>",
       [] { EXPECT_EQ(g_nDefDisplayMode, 9); }},
      {"<DispInfoSetting><DefDisplayMode>64</DefDisplayMode></DispInfoSetting>",
       [] { EXPECT_EQ(g_nDefDisplayMode, 64); }},
      {"<RoleList><Role><RoleName>r</RoleName><SurPTZ>1</SurPTZ><TVWallMap>1</TVWallMap>"
       "</Role></RoleList>",
       [] {
         ASSERT_EQ(g_lstRoleInfo.size(), 1u);
         EXPECT_EQ(g_lstRoleInfo.front().SurPTZ, 1);
         EXPECT_EQ(g_lstRoleInfo.front().TVWallMap, 0);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.body);
    ResetConfigState();
    CloseLog();
    WriteBytes(Config("UserInfo.xml"), std::string(head) + c.body + "\n</UserInfo>\n");
    ASSERT_EQ(LoadUserInfo(), 0);
    c.check();
  }
}

TEST_F(UserFileTest, NulPaddedFileLoads) {
  std::string doc = FixtureBytes("user_chinese.xml");
  doc.resize(3072, '\0');
  WriteBytes(Config("UserInfo.xml"), doc);
  ASSERT_EQ(LoadUserInfo(), 0);
  EXPECT_EQ(g_lstUserInfo.size(), 2u);
}

TEST_F(UserFileTest, CorruptFileIsKeptAsideAndDefaultsLoaded) {
  const std::string corrupt = FixtureBytes("corrupt.xml");
  WriteBytes(Config("UserInfo.xml"), corrupt);
  EXPECT_EQ(LoadUserInfo(), -1);
  auto aside = SetAsideFiles("UserInfo.xml");
  ASSERT_EQ(aside.size(), 1u);
  EXPECT_EQ(ReadBytes(aside.front()), corrupt);
  EXPECT_EQ(ConfigFilesSetAside().back().kept, aside.front().string());
  EXPECT_EQ(ReadBytes(Config("UserInfo.xml")), FixtureBytes("default_UserInfo.xml"));
  ASSERT_EQ(LoadUserInfo(), 0);
  EXPECT_STREQ(g_lstUserInfo.front().UserName, "admin");
}

TEST_F(UserFileTest, PasswordsAreStoredOnlyAsDigests) {
  // A typed entry of 32 characters is a password, not a digest.
  const char typed32[] = "0123456789ABCDEF0123456789ABCDEF";
  USER_INFO u{};
  SetTypedPassword(u.Password, typed32);
  EXPECT_EQ(u.Password, Digest(typed32));
  EXPECT_TRUE(IsPasswordDigest(u.Password));
  EXPECT_FALSE(IsPasswordDigest("0123456789abcdef0123456789abcdef"));

  WriteBytes(Config("UserInfo.xml"), FixtureBytes("user_chinese.xml"));
  ASSERT_EQ(LoadUserInfo(), 0);
  USER_INFO legacy{};
  CopyField(legacy.UserName, "legacy");
  CopyField(legacy.Password, "plain-text");  // never written as it stands
  g_lstUserInfo.push_back(legacy);
  SaveUserInfo();
  const std::string saved = ReadBytes(Config("UserInfo.xml"));
  EXPECT_EQ(saved.find("plain-text"), std::string::npos);
  EXPECT_NE(saved.find(Digest("plain-text")), std::string::npos);
  EXPECT_NE(saved.find(Digest(kAdminPassword)), std::string::npos);  // unchanged digest
  EXPECT_STREQ(g_lstUserInfo.back().Password, "plain-text");         // memory untouched
}

TEST_F(UserFileTest, SaveKeepsMissingSectionsMissingAndRewritesADeletedFile) {
  WriteBytes(Config("UserInfo.xml"),
             "<?xml version=\"1.0\" encoding=\"gb2312\" ?>\n<UserInfo>\n"
             "<UserList></UserList>\n</UserInfo>\n");
  ASSERT_EQ(LoadUserInfo(), 0);
  LOGIN_INFO login{};
  CopyField(login.UserName, "op");
  g_lstLoginInfo.push_back(login);
  USER_INFO u{};
  CopyField(u.UserName, "op");
  SetTypedPassword(u.Password, "pw");
  g_lstUserInfo.push_back(u);
  SaveUserInfo();
  std::string saved = ReadBytes(Config("UserInfo.xml"));
  EXPECT_EQ(saved.find("LoginList"), std::string::npos);
  EXPECT_NE(saved.find("<UserName>op</UserName>"), std::string::npos);

  fs::remove(Config("UserInfo.xml"));
  SaveUserInfo();
  saved = ReadBytes(Config("UserInfo.xml"));
  EXPECT_EQ(FileMode(Config("UserInfo.xml")), 0600u);
  ResetConfigState();
  ASSERT_EQ(LoadUserInfo(), 0);
  ASSERT_EQ(g_lstUserInfo.size(), 1u);
  EXPECT_STREQ(g_lstUserInfo.front().UserName, "op");
  ASSERT_EQ(g_lstLoginInfo.size(), 1u);  // the default document has every section
}

}  // namespace
