/*
 * Checks how the device list is loaded from DevInfo.xml, saved back and protected. Most tests
 * write a document into the fixture's Config folder, call LoadDevInfo, look at the global lists,
 * then save and read the raw bytes or load again. SaveDevInfo copies the lists under g_csConfig
 * and leaves the writing to a worker, so FlushDevInfoSave has to come before a test reads the
 * saved file directly. Passwords are clear text in the records and sealed in the file, with a key
 * found through XDG_CONFIG_HOME, which some tests change to take the key away.
 */
#include "ConfigTestEnv.h"

#include "app/ConfigDocument.h"
#include "app/DevInfoFile.h"
#include "app/DevPassword.h"

#include <chrono>
#include <thread>

namespace {

class DevFileTest : public ConfigTest {
 protected:
  // Names are compared as stored bytes, so a Chinese name must go through Gbk first. The pointer
  // leads into g_lstDevInfo and is dead once the list is cleared or loaded again.
  const DEV_INFO* Find(const std::string& name) {
    for (const DEV_INFO& d : g_lstDevInfo)
      if (name == d.DevName) return &d;
    return nullptr;
  }
  // Wraps the given Dev elements in an otherwise complete document with no groups. Text outside
  // ASCII would have to be passed in already encoded to match the gb2312 header.
  std::string DevDoc(const std::string& devs) {
    return "<?xml version=\"1.0\" encoding=\"gb2312\" ?>\n<DevInfo>\n<DevList>" + devs +
           "</DevList>\n<GroupList></GroupList>\n<AlarmAudio />\n</DevInfo>\n";
  }
};

TEST_F(DevFileTest, MissingFileGetsTheExactDefaultDocument) {
  // The load that finds no file reports -1 even though it writes the default document; the next
  // load reads that document and returns 0.
  EXPECT_EQ(LoadDevInfo(), -1);
  EXPECT_EQ(ReadBytes(Config("DevInfo.xml")), FixtureBytes("default_DevInfo.xml"));
  EXPECT_EQ(FileMode(Config("DevInfo.xml")), 0600u);
  ASSERT_EQ(LoadDevInfo(), 0);
  EXPECT_TRUE(g_lstDevInfo.empty());
  ASSERT_EQ(g_lstDevGroupInfo.size(), 1u);
  EXPECT_STREQ(g_lstDevGroupInfo.front().GroupName, "Default");
  EXPECT_EQ(g_lstDevGroupInfo.front().nType, 1);
  EXPECT_EQ(g_nAlarmAudio, 0);
}

TEST_F(DevFileTest, ChineseRecorderFixtureRoundTripsWithSealedPasswords) {
  WriteBytes(Config("DevInfo.xml"), FixtureBytes("dev_chinese.xml"));
  ASSERT_EQ(LoadDevInfo(), 0);
  ASSERT_EQ(g_lstDevInfo.size(), 6u);  // camera, recorder and its 4 channels
  const DEV_INFO* cam = Find(Gbk("大门摄像机"));
  ASSERT_TRUE(cam);
  EXPECT_EQ(std::string(cam->DevId), Gbk("IPC-大门"));
  EXPECT_STREQ(cam->LoginPsw, "cam-secret-1");  // a legacy clear value reads as it stands
  EXPECT_EQ(cam->Online, 1);
  EXPECT_EQ(cam->CurStoragePath, 2);
  EXPECT_EQ(cam->AlarmLink[3].AlarmType, 14);
  EXPECT_EQ(cam->AlarmLink[3].AlarmTime, 30);
  EXPECT_EQ(std::string(cam->AlarmLink[3].VoiceFilePath), Gbk("C:/声音/警报.wav"));
  EXPECT_EQ(cam->AlarmLink[0].OnOff, 0);
  int channels = 0;
  for (const DEV_INFO& d : g_lstDevInfo) {
    if (d.DevType != DEV_TYPE_NVR) continue;
    EXPECT_EQ(std::string(d.DevId), Gbk("录像机-A"));
    // The recorder's own entry has channel 0 and keeps its online state, while its channels 1 to 4
    // read as offline.
    EXPECT_EQ(d.Online, d.CurNVRChannel == 0 ? 1 : 0) << d.CurNVRChannel;
    channels += d.CurNVRChannel > 0;
  }
  EXPECT_EQ(channels, 4);
  // No group had nType 1: the first becomes the default group.
  ASSERT_EQ(g_lstDevGroupInfo.size(), 2u);
  EXPECT_EQ(g_lstDevGroupInfo.front().nType, 1);
  EXPECT_EQ(g_nAlarmAudio, 1);

  g_nAlarmAudio = 0;
  SaveDevInfo();
  // Waits for the worker, or the read below could still see the fixture's bytes.
  FlushDevInfoSave();
  const std::string saved = ReadBytes(Config("DevInfo.xml"));
  EXPECT_EQ(saved.find("cam-secret-1"), std::string::npos);
  EXPECT_EQ(saved.find("nvr-secret"), std::string::npos);
  EXPECT_NE(saved.find("<LoginPsw>ENC1:"), std::string::npos);
  // The comment and the MapHint element have no place in the records, so finding them shows that a
  // save keeps the nodes it does not know.
  EXPECT_NE(saved.find(Gbk("<!-- 设备清单由安装工具生成 -->")), std::string::npos);
  EXPECT_NE(saved.find(Gbk("<MapHint zoom=\"3\">地图提示</MapHint>")), std::string::npos);
  // The group promoted to default during the load is saved with its new type.
  EXPECT_NE(saved.find(Gbk("<GroupName nType=\"1\">一号楼</GroupName>")), std::string::npos);
  EXPECT_NE(saved.find("<AlarmAudio AudioInfo=\"0\" />"), std::string::npos);
  EXPECT_NE(saved.find("<AlarmLink8>"), std::string::npos);
  EXPECT_EQ(FileMode(DevPasswordKeyPath()), 0600u);

  // Copied before the reset, so that the second load is compared with what the first one produced.
  const std::list<DEV_INFO> before = g_lstDevInfo;
  ResetConfigState();
  ASSERT_EQ(LoadDevInfo(), 0);
  ASSERT_EQ(g_lstDevInfo.size(), before.size());
  auto it = before.begin();
  for (const DEV_INFO& d : g_lstDevInfo) {
    // Compares whole records, including the bytes after each string's terminator, so leftovers in
    // a text field would fail here too.
    EXPECT_EQ(std::memcmp(&d, &*it, sizeof d), 0) << d.DevName;
    ++it;
  }
}

TEST_F(DevFileTest, RecorderChannelRules) {
  // Type 4 with channel 2 reads offline whichever order the elements come in, so the rule cannot
  // be applied while Online is being read. Channel 0, or type 1 with channel 2, keeps the stored
  // 1.
  struct Case {
    const char* dev;
    int online;
  } reads[] = {
      {"<Dev><DevType>4</DevType><CurNVRChannel>2</CurNVRChannel><Online>1</Online></Dev>", 0},
      {"<Dev><Online>1</Online><CurNVRChannel>2</CurNVRChannel><DevType>4</DevType></Dev>", 0},
      {"<Dev><DevType>4</DevType><CurNVRChannel>0</CurNVRChannel><Online>1</Online></Dev>", 1},
      {"<Dev><DevType>1</DevType><CurNVRChannel>2</CurNVRChannel><Online>1</Online></Dev>", 1},
  };
  for (const Case& c : reads) {
    SCOPED_TRACE(c.dev);
    WriteBytes(Config("DevInfo.xml"), DevDoc(c.dev));
    ASSERT_EQ(LoadDevInfo(), 0);
    ASSERT_EQ(g_lstDevInfo.size(), 1u);
    EXPECT_EQ(g_lstDevInfo.front().Online, c.online);
  }

  // A channel numbered above its recorder's count is not written.
  g_lstDevInfo.clear();
  // With NVRChannels at 8, channel 8 is the last one written and channel 9 is dropped.
  for (int cur : {8, 9}) {
    DEV_INFO d{};
    d.DevType = DEV_TYPE_NVR;
    d.NVRChannels = 8;
    d.CurNVRChannel = cur;
    std::snprintf(d.DevName, sizeof d.DevName, "ch%d", cur);
    g_lstDevInfo.push_back(d);
  }
  SaveDevInfo();
  ASSERT_EQ(LoadDevInfo(), 0);
  ASSERT_EQ(g_lstDevInfo.size(), 1u);
  EXPECT_STREQ(g_lstDevInfo.front().DevName, "ch8");
}

TEST_F(DevFileTest, SparseDeviceAndNulPaddingRead) {
  std::string doc = DevDoc("<Dev><DevName>only</DevName></Dev>");
  // The document is far shorter than 2048 bytes, so this only adds NULs after the closing tag,
  // which the parser must tolerate.
  doc.resize(2048, '\0');
  WriteBytes(Config("DevInfo.xml"), doc);
  ASSERT_EQ(LoadDevInfo(), 0);
  ASSERT_EQ(g_lstDevInfo.size(), 1u);
  DEV_INFO zero{};
  // Clears the whole name, so that the bytes after "only" are known to be zero for the memcmp.
  // Elements absent from the file must leave their fields as a fresh DEV_INFO has them.
  std::memset(zero.DevName, 0, sizeof zero.DevName);
  std::strcpy(zero.DevName, "only");
  EXPECT_EQ(std::memcmp(&g_lstDevInfo.front(), &zero, sizeof zero), 0);
}

TEST_F(DevFileTest, CorruptFileIsKeptAsideAndDeletedFileRewritten) {
  // Ends inside DevList, so it cannot be parsed. The load returns -1, as for a missing file, but
  // first keeps these bytes under another name.
  const std::string corrupt = "<?xml version=\"1.0\" encoding=\"gb2312\" ?>\n<DevInfo><DevList>";
  WriteBytes(Config("DevInfo.xml"), corrupt);
  EXPECT_EQ(LoadDevInfo(), -1);
  auto aside = SetAsideFiles("DevInfo.xml");
  ASSERT_EQ(aside.size(), 1u);
  EXPECT_EQ(ReadBytes(aside.front()), corrupt);
  EXPECT_EQ(ReadBytes(Config("DevInfo.xml")), FixtureBytes("default_DevInfo.xml"));

  ASSERT_EQ(LoadDevInfo(), 0);
  DEV_INFO d{};
  std::strcpy(d.DevName, "kept");
  std::strcpy(d.LoginPsw, "pw-kept");
  g_lstDevInfo.push_back(d);
  // Removed after the load, so the save has to create the file again, with the password sealed.
  fs::remove(Config("DevInfo.xml"));
  SaveDevInfo();
  ResetConfigState();
  ASSERT_EQ(LoadDevInfo(), 0);
  ASSERT_EQ(g_lstDevInfo.size(), 1u);
  EXPECT_STREQ(g_lstDevInfo.front().LoginPsw, "pw-kept");
  EXPECT_EQ(ReadBytes(Config("DevInfo.xml")).find("pw-kept"), std::string::npos);
}

TEST_F(DevFileTest, PasswordSealedUnderAnotherKeyReadsEmpty) {
  std::string sealed;
  ASSERT_TRUE(SealDevPassword("secret", sealed));
  std::string plain;
  ASSERT_TRUE(OpenDevPassword(sealed.c_str(), plain));
  EXPECT_EQ(plain, "secret");
  // Text without the ENC1: prefix counts as an old clear password and is returned unchanged.
  EXPECT_TRUE(OpenDevPassword("legacy", plain));
  EXPECT_EQ(plain, "legacy");

  ::setenv("XDG_CONFIG_HOME", (root_ / "other-user").c_str(), 1);
  // The key is looked up under the new folder, so the value cannot be opened. The output is
  // emptied, so the "legacy" left from the call before does not remain.
  EXPECT_FALSE(OpenDevPassword(sealed.c_str(), plain));
  EXPECT_TRUE(plain.empty());
  EXPECT_FALSE(OpenDevPassword("ENC1:!!!!", plain));
  WriteBytes(Config("DevInfo.xml"), DevDoc("<Dev><DevName>x</DevName><LoginPsw>" + sealed +
                                           "</LoginPsw></Dev>"));
  // One password that cannot be opened does not fail the load; the device is kept with an empty
  // password.
  ASSERT_EQ(LoadDevInfo(), 0);
  EXPECT_STREQ(g_lstDevInfo.front().LoginPsw, "");
}

// Saved without the key that sealed them (the key file gone, or another
// account's), the sealed passwords stay in the file byte for byte and open
// again once the key is back; one typed meanwhile is sealed anew.
TEST_F(DevFileTest, SealedPasswordsWithoutTheirKeySurviveSaves) {
  std::string cam, nvr;
  ASSERT_TRUE(SealDevPassword("cam-secret", cam));
  ASSERT_TRUE(SealDevPassword("nvr-secret", nvr));
  // The recorder and its channel carry the same sealed text, so it must be found twice after the
  // save.
  WriteBytes(Config("DevInfo.xml"),
             DevDoc("<Dev><DevName>cam</DevName><DevId>10.0.0.2</DevId><LoginPsw>" + cam +
                    "</LoginPsw></Dev>"
                    "<Dev><DevType>4</DevType><DevName>nvr</DevName><DevId>10.0.0.3</DevId>"
                    "<NVRChannels>4</NVRChannels><LoginPsw>" + nvr + "</LoginPsw></Dev>"
                    "<Dev><DevType>4</DevType><DevName>nvr-1</DevName><DevId>10.0.0.3</DevId>"
                    "<NVRChannels>4</NVRChannels><CurNVRChannel>1</CurNVRChannel><LoginPsw>" + nvr +
                    "</LoginPsw></Dev>"));
  const fs::path otherKey = root_ / "elsewhere" / "IPCClient" / "device-password.key";
  ::setenv("XDG_CONFIG_HOME", (root_ / "elsewhere").c_str(), 1);
  ASSERT_EQ(LoadDevInfo(), 0);
  for (const DEV_INFO& d : g_lstDevInfo) EXPECT_STREQ(d.LoginPsw, "") << d.DevName;
  EXPECT_FALSE(fs::exists(otherKey));  // reading makes no key

  SaveDevInfo();  // as at the end of a cancelled login
  FlushDevInfoSave();
  std::string saved = ReadBytes(Config("DevInfo.xml"));
  EXPECT_NE(saved.find("<LoginPsw>" + cam + "</LoginPsw>"), std::string::npos);
  std::size_t first = saved.find("<LoginPsw>" + nvr + "</LoginPsw>");
  ASSERT_NE(first, std::string::npos);
  // Searching from first + 1 finds the second copy, the one that belongs to the channel.
  EXPECT_NE(saved.find("<LoginPsw>" + nvr + "</LoginPsw>", first + 1), std::string::npos);

  // The camera's password typed again: sealed with the key at hand.
  std::strcpy(const_cast<DEV_INFO*>(Find("cam"))->LoginPsw, "typed-again");
  SaveDevInfo();
  FlushDevInfoSave();
  saved = ReadBytes(Config("DevInfo.xml"));
  EXPECT_EQ(saved.find(cam), std::string::npos);
  EXPECT_NE(saved.find(nvr), std::string::npos);
  ResetConfigState();
  ASSERT_EQ(LoadDevInfo(), 0);
  EXPECT_STREQ(Find("cam")->LoginPsw, "typed-again");

  // The first key back: the kept ones open.
  ::setenv("XDG_CONFIG_HOME", (root_ / "xdg").c_str(), 1);
  ResetConfigState();
  ASSERT_EQ(LoadDevInfo(), 0);
  // The camera is not checked here, because its new password was sealed under the other key.
  EXPECT_STREQ(Find("nvr")->LoginPsw, "nvr-secret");
  EXPECT_STREQ(Find("nvr-1")->LoginPsw, "nvr-secret");
}

TEST_F(DevFileTest, SaveWaitsForTheConfigurationLock) {
  ASSERT_EQ(LoadDevInfo(), -1);
  const std::string before = ReadBytes(Config("DevInfo.xml"));
  DEV_INFO d{};
  std::strcpy(d.DevName, "added");
  // Held by this thread while another one saves; the saver must block before it copies the lists.
  std::unique_lock<CCriticalSection> held(g_csConfig);
  g_lstDevInfo.push_back(d);
  std::thread saver([] { SaveDevInfo(); });
  // Gives the saver time to reach the lock. A slow start cannot make the check below fail, since
  // the file is then unchanged as well.
  std::this_thread::sleep_for(std::chrono::milliseconds(150));
  EXPECT_EQ(ReadBytes(Config("DevInfo.xml")), before);
  // Must come before join, or the saver would wait for the lock and this thread for the saver.
  held.unlock();
  saver.join();
  FlushDevInfoSave();
  EXPECT_NE(ReadBytes(Config("DevInfo.xml")).find("<DevName>added</DevName>"), std::string::npos);
}

TEST_F(DevFileTest, SaveWritesFromASnapshotOnAWorker) {
  WriteBytes(Config("DevInfo.xml"), FixtureBytes("dev_chinese.xml"));
  ASSERT_EQ(LoadDevInfo(), 0);
  const std::string comment = Gbk("<!-- 设备清单由安装工具生成 -->");
  const std::string foreign = Gbk("<MapHint zoom=\"3\">地图提示</MapHint>");

  // The file is not read again: its other nodes come from the loaded document.
  fs::remove(Config("DevInfo.xml"));
  SaveDevInfo();
  // The lists were copied when the call returned: a later change is not in
  // this save.
  {
    std::lock_guard<CCriticalSection> lock(g_csConfig);
    std::strcpy(g_lstDevInfo.front().DevName, "renamed-later");
  }
  FlushDevInfoSave();
  std::string saved = ReadBytes(Config("DevInfo.xml"));
  EXPECT_NE(saved.find(comment), std::string::npos);
  EXPECT_NE(saved.find(foreign), std::string::npos);
  EXPECT_NE(saved.find(Gbk("<DevName>大门摄像机</DevName>")), std::string::npos);
  EXPECT_EQ(saved.find("renamed-later"), std::string::npos);
  EXPECT_EQ(FileMode(Config("DevInfo.xml")), 0600u);

  // Saves in quick succession: the last lists end on disk, nothing else lost.
  for (int i = 0; i < 20; ++i) {
    {
      std::lock_guard<CCriticalSection> lock(g_csConfig);
      std::snprintf(g_lstDevInfo.front().DevName, sizeof g_lstDevInfo.front().DevName, "name-%d", i);
    }
    SaveDevInfo();
  }
  // A load first completes the pending save, then reads it.
  ResetConfigState();
  // No flush comes before this. The reset empties only the live lists, and the pending save works
  // from its own copy.
  ASSERT_EQ(LoadDevInfo(), 0);
  ASSERT_EQ(g_lstDevInfo.size(), 6u);
  // The loop runs i from 0 to 19, so the last snapshot holds name-19.
  EXPECT_STREQ(g_lstDevInfo.front().DevName, "name-19");
  EXPECT_STREQ(Find("name-19")->LoginPsw, "cam-secret-1");
  saved = ReadBytes(Config("DevInfo.xml"));
  EXPECT_NE(saved.find(foreign), std::string::npos);
  EXPECT_EQ(saved.find("cam-secret-1"), std::string::npos);
}

}  // namespace
