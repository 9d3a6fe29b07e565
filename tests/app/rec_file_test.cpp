/*
 * Checks that recording schemes and per-user pane lists survive the trip between their XML files
 * and the global lists. Most tests write a document into the test's Config folder, call a load
 * function, look at the list, and then save and search the bytes. Scheme entries are resolved
 * against g_lstDevInfo, so a test that expects devices fills that list before LoadRecInfo. Pane
 * lists belong to the user in g_LoginSession.UserName, which must be set before they are loaded or
 * saved. The last test moves the program folder onto a small file system to make a save fail.
 */
#include "ConfigTestEnv.h"

#include <unistd.h>

#include <fstream>
#include <iterator>

#include <QCoreApplication>
#include <QStringList>

#include "app/ConfigDocument.h"
#include "app/ConfigSaveState.h"
#include "app/DevInfoFile.h"
#include "app/Log.h"
#include "app/RecInfoFile.h"
#include "app/RecoverFile.h"
#include "support/SmallFs.h"

namespace {

class RecFileTest : public ConfigTest {
 protected:
  // A file that cannot be opened gives an empty string, so a search in it ends in npos instead of
  // an error.
  static std::string ReadText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  // Polls up to 100 times with 20 ms sleeps, about two seconds in all, and runs the event loop on
  // each pass so that queued notices can arrive. It takes the list by reference and therefore sees
  // what the notifier adds meanwhile.
  static bool WaitForTold(const QStringList& told, int n) {
    for (int i = 0; i < 100 && told.size() < n; ++i) {
      QCoreApplication::processEvents();
      ::usleep(20000);
    }
    return told.size() >= n;
  }
  static DEV_INFO Dev(const std::string& name, const std::string& id, int type) {
    DEV_INFO d{};
    CopyField(d.DevName, name.c_str());
    CopyField(d.DevId, id.c_str());
    d.DevType = type;
    return d;
  }
  // Joins name and id in list order, so that one comparison checks which devices were matched, how
  // often, and in what order.
  static std::vector<std::string> Names(const REC_SCHEME_INFO& s) {
    std::vector<std::string> out;
    for (const DEV_INFO& d : s.lstDevInfo) out.push_back(std::string(d.DevName) + "|" + d.DevId);
    return out;
  }
};

TEST_F(RecFileTest, MissingFilesGetTheExactDefaultDocuments) {
  // The load itself creates the missing file, which is why the bytes are compared only afterwards.
  LoadRecInfo();
  EXPECT_TRUE(g_lstRecSchemeInfo.empty());
  EXPECT_EQ(ReadBytes(Config("RecInfo.xml")), FixtureBytes("default_RecInfo.xml"));
  LoadRecoverInfo();
  EXPECT_TRUE(g_lstRecoverInfo.empty());
  EXPECT_EQ(ReadBytes(Config("Recover.xml")), FixtureBytes("default_Recover.xml"));
  EXPECT_EQ(FileMode(Config("Recover.xml")), 0600u);
}

TEST_F(RecFileTest, ChineseSchemeFixtureRoundTrips) {
  // The devices have to be in memory first: LoadRecInfo keeps a scheme's entry only when it can be
  // tied to a known device.
  WriteBytes(Config("DevInfo.xml"), FixtureBytes("dev_chinese.xml"));
  ASSERT_EQ(LoadDevInfo(), 0);
  WriteBytes(Config("RecInfo.xml"), FixtureBytes("rec_chinese.xml"));
  LoadRecInfo();
  ASSERT_EQ(g_lstRecSchemeInfo.size(), 2u);
  const REC_SCHEME_INFO& daily = *g_lstRecSchemeInfo.front();
  EXPECT_EQ(std::string(daily.SchemeName), Gbk("日常录像"));
  EXPECT_EQ(std::string(daily.StoragePath1), Gbk("/data/录像1"));
  EXPECT_STREQ(daily.StoragePath3, "");
  EXPECT_EQ(daily.SaveDate, 30);
  EXPECT_EQ(daily.StorageScheme, 1);
  EXPECT_EQ(daily.PreRecTime, 0);  // absent
  EXPECT_EQ(daily.RecFileTime, 600);
  // The recorder channel without DevId and the deleted device are dropped.
  EXPECT_EQ(Names(daily), (std::vector<std::string>{Gbk("大门摄像机|IPC-大门"),
                                                    Gbk("录像机A-通道2|录像机-A")}));
  EXPECT_EQ(daily.lstDevInfo.front().CurStoragePath, 2);  // a full copy of the record
  ASSERT_EQ(daily.lstTimeInfo.size(), 2u);
  int h = 0, m = 0, s = 0;
  daily.lstTimeInfo.front().EndTime.TimeOfDay(h, m, s);
  EXPECT_EQ((std::vector<int>{h, m, s}), (std::vector<int>{18, 30, 0}));
  EXPECT_EQ(daily.lstTimeInfo.back().DayOfWeek, 1);
  EXPECT_EQ(g_lstRecSchemeInfo.back()->PreRecTime, 5);

  // The saved text is searched as well as reloaded, because times must keep their two-digit fields
  // and the dropped device must not come back.
  SaveRecInfo();
  const std::string saved = ReadBytes(Config("RecInfo.xml"));
  EXPECT_NE(saved.find("<StartTime>08:00:00</StartTime>"), std::string::npos);
  EXPECT_NE(saved.find("<EndTime>18:30:00</EndTime>"), std::string::npos);
  EXPECT_NE(saved.find("<StartTime>00:00:00</StartTime>"), std::string::npos);
  EXPECT_NE(saved.find(Gbk("<DevName DevId=\"录像机-A\">录像机A-通道2</DevName>")), std::string::npos);
  EXPECT_EQ(saved.find(Gbk("已删除设备")), std::string::npos);

  // Copies the strings out now, since daily refers to a scheme that the next loop deletes.
  const auto before = Names(daily);
  // The list holds raw pointers, so clearing it alone would leak the schemes. Once it is empty,
  // whatever the reload finds can only come from the file.
  for (REC_SCHEME_INFO* p : g_lstRecSchemeInfo) delete p;
  g_lstRecSchemeInfo.clear();
  LoadRecInfo();
  ASSERT_EQ(g_lstRecSchemeInfo.size(), 2u);
  EXPECT_EQ(Names(*g_lstRecSchemeInfo.front()), before);
  EXPECT_EQ(FormatTimeOfDay(g_lstRecSchemeInfo.front()->lstTimeInfo.back().EndTime), "23:59:59");
}

TEST_F(RecFileTest, ChannelsMatchByNameAndId) {
  // Two cameras share one name and differ only by id, while ch1 is of the recorder type, for which
  // the name alone is not enough.
  g_lstDevInfo = {Dev("same", "A", DEV_TYPE_IPC), Dev("same", "B", DEV_TYPE_IPC),
                  Dev("ch1", "nvr", DEV_TYPE_NVR)};
  WriteBytes(Config("RecInfo.xml"),
             "<?xml version=\"1.0\" encoding=\"gb2312\" ?>\n<RecInfo><RecScheme><SchemeName>S</SchemeName><Dev>"
             "<DevName DevId=\"B\">same</DevName><DevName DevId=\"A\">same</DevName>"
             "<DevName>same</DevName><DevName>ch1</DevName><DevName DevId=\"nvr\">ch1</DevName>"
             "<DevName DevId=\"C\">same</DevName></Dev></RecScheme>"
             "<RecScheme><SchemeName></SchemeName><OnOff>1</OnOff></RecScheme></RecInfo>");
  LoadRecInfo();
  ASSERT_EQ(g_lstRecSchemeInfo.size(), 1u) << "a scheme without a name is left out";
  // Six entries give four devices. Ids B and A pick their own camera, and the entry without an id
  // takes the first one of that name, which is A again. The ch1 without an id and the unknown id C
  // are dropped; ch1 with id nvr stays.
  EXPECT_EQ(Names(*g_lstRecSchemeInfo.front()),
            (std::vector<std::string>{"same|B", "same|A", "same|A", "ch1|nvr"}));
}

// A camera renamed where the file was not kept (another session of the
// account) is found by its id, once whichever of its names the file holds;
// an entry whose device is gone is left out with a line in the log, never
// silently. A recorder's channel is never taken by its recorder's id alone.
TEST_F(RecFileTest, ARenamedCameraIsFoundByItsIdAndALostEntryIsLogged) {
  const std::string log = Config("scheme-log.txt");
  ASSERT_EQ(OpenLog(log.c_str()), 0);
  g_lstDevInfo = {Dev("Back gate", "6400001", DEV_TYPE_IPC), Dev("Hall", "nvr", DEV_TYPE_NVR)};
  WriteBytes(Config("RecInfo.xml"),
             "<?xml version=\"1.0\" encoding=\"gb2312\" ?>\n<RecInfo><RecScheme><SchemeName>S</SchemeName><Dev>"
             "<DevName DevId=\"6400001\">Front door</DevName><DevName DevId=\"gone\">Yard</DevName>"
             "<DevName DevId=\"6400001\">Back gate</DevName>"
             "<DevName DevId=\"nvr\">Lobby</DevName></Dev></RecScheme></RecInfo>");
  LoadRecInfo();
  // Closed before the log is read back, so the text is complete even if lines were still buffered.
  CloseLog();
  ASSERT_EQ(g_lstRecSchemeInfo.size(), 1u);
  // Front door is found by id 6400001 and takes the current name Back gate. The later entry with
  // that same id adds no second copy, and Yard and Lobby match nothing.
  EXPECT_EQ(Names(*g_lstRecSchemeInfo.front()), (std::vector<std::string>{"Back gate|6400001"}));
  const std::string told = ReadText(log);
  EXPECT_NE(told.find("names Yard (DevId gone)"), std::string::npos) << told;
  EXPECT_NE(told.find("names Lobby (DevId nvr)"), std::string::npos) << told;
}

// A recorder's channels exist only once it has logged in; at start the
// schemes keep them, built from the recorder's own record, and a save writes
// them back.
TEST_F(RecFileTest, RecorderChannelsNotArrivedYetAreKeptAndSaved) {
  DEV_INFO nvr = Dev("Recorder", "127.0.0.3", DEV_TYPE_NVR);
  CopyField(nvr.IPAddr, "127.0.0.3");
  nvr.VideoPort = 8555;
  g_lstDevInfo = {Dev("Camera", "127.0.0.2", DEV_TYPE_IPC), nvr};
  std::string devs = "<DevName DevId=\"127.0.0.2\">Camera</DevName>";
  // None of these four channels has a record of its own in g_lstDevInfo; only their recorder does.
  for (int i = 1; i <= 4; ++i)
    devs += "<DevName DevId=\"127.0.0.3\">Channel-" + std::to_string(i) + "</DevName>";
  devs += "<DevName DevId=\"127.0.0.9\">Channel-1</DevName>";  // a recorder deleted
  WriteBytes(Config("RecInfo.xml"), "<?xml version=\"1.0\" encoding=\"gb2312\" ?>\n<RecInfo><RecScheme>"
                                    "<SchemeName>Default Strategy</SchemeName><Dev>" +
                                        devs + "</Dev></RecScheme></RecInfo>");
  LoadRecInfo();
  ASSERT_EQ(g_lstRecSchemeInfo.size(), 1u);
  const REC_SCHEME_INFO& s = *g_lstRecSchemeInfo.front();
  EXPECT_EQ(Names(s), (std::vector<std::string>{"Camera|127.0.0.2", "Channel-1|127.0.0.3", "Channel-2|127.0.0.3",
                                                "Channel-3|127.0.0.3", "Channel-4|127.0.0.3"}));
  // The channel takes its type, address and port from the nvr record above, and Channel-4 becomes
  // channel number 4.
  const DEV_INFO& ch4 = s.lstDevInfo.back();
  EXPECT_EQ(ch4.DevType, DEV_TYPE_NVR);
  EXPECT_EQ(ch4.CurNVRChannel, 4);
  EXPECT_STREQ(ch4.IPAddr, "127.0.0.3");
  EXPECT_EQ(ch4.VideoPort, 8555);

  SaveRecInfo();
  const std::string saved = ReadBytes(Config("RecInfo.xml"));
  for (int i = 1; i <= 4; ++i)
    EXPECT_NE(saved.find("<DevName DevId=\"127.0.0.3\">Channel-" + std::to_string(i) + "</DevName>"),
              std::string::npos)
        << i;
  // No device has this id, so the load dropped the entry and the save had nothing to write for it.
  EXPECT_EQ(saved.find("127.0.0.9"), std::string::npos);
}

TEST_F(RecFileTest, PaneListsOfTwoUsers) {
  WriteBytes(Config("Recover.xml"), FixtureBytes("recover_two_users.xml"));
  // The name is set in GBK bytes, the form in which it has to match the user's entry in the file.
  CopyField(g_LoginSession.UserName, Gbk("张三").c_str());
  LoadRecoverInfo();
  ASSERT_EQ(g_lstRecoverInfo.size(), 2u);
  EXPECT_EQ(std::string(g_lstRecoverInfo.back().DevName), Gbk("录像机A-通道1"));
  EXPECT_EQ(g_lstRecoverInfo.back().WndNo, 2);

  // "operator" saves an empty list: its entry goes, the others (and the
  // differently cased "Operator") stay.
  g_lstRecoverInfo.clear();
  CopyField(g_LoginSession.UserName, "operator");
  SaveRecoverInfo();
  CopyField(g_LoginSession.UserName, Gbk("张三").c_str());
  // The list was emptied above, so two panes here prove that the other user's save left this entry
  // in the file.
  LoadRecoverInfo();
  EXPECT_EQ(g_lstRecoverInfo.size(), 2u);
  const std::string saved = ReadBytes(Config("Recover.xml"));
  EXPECT_EQ(saved.find("UserName=\"operator\""), std::string::npos);
  EXPECT_NE(saved.find("UserName=\"Operator\""), std::string::npos);

  // 张三 saves one pane in place of two.
  g_lstRecoverInfo.resize(1);
  // The shrunken list still holds the former first pane. Its changed monitor number tells the new
  // save from the old entry, and its DevId must come through unchanged.
  g_lstRecoverInfo.front().MonitorNum = 2;
  SaveRecoverInfo();
  g_lstRecoverInfo.clear();
  LoadRecoverInfo();
  ASSERT_EQ(g_lstRecoverInfo.size(), 1u);
  EXPECT_EQ(g_lstRecoverInfo.front().MonitorNum, 2);
  EXPECT_EQ(std::string(g_lstRecoverInfo.front().DevId), Gbk("IPC-大门"));
}

TEST_F(RecFileTest, DefaultPaneFileLosesItsPlaceholderOnlyForAdmin) {
  for (const char* user : {"admin", "other"}) {
    SCOPED_TRACE(user);
    // Written anew for each user, so that the second pass does not start from what the first one
    // saved.
    WriteBytes(Config("Recover.xml"), FixtureBytes("default_Recover.xml"));
    CopyField(g_LoginSession.UserName, user);
    SaveRecoverInfo();
    const bool kept = ReadBytes(Config("Recover.xml")).find("DispStatus") != std::string::npos;
    EXPECT_EQ(kept, std::string(user) != "admin");
  }
}

TEST_F(RecFileTest, NulPaddingCorruptionAndDeletion) {
  g_lstDevInfo = {Dev("cam", "1", DEV_TYPE_IPC)};
  std::string doc =
      "<?xml version=\"1.0\" encoding=\"gb2312\" ?>\n<RecInfo><RecScheme><SchemeName>s</SchemeName>"
      "<Dev><DevName DevId=\"1\">cam</DevName></Dev></RecScheme></RecInfo>\n";
  // Pads the document with NUL bytes to 2048; the loader has to accept the document in spite of
  // that tail.
  doc.resize(2048, '\0');
  WriteBytes(Config("RecInfo.xml"), doc);
  LoadRecInfo();
  ASSERT_EQ(g_lstRecSchemeInfo.size(), 1u);

  // Deleted while running: the next save writes the schemes again.
  fs::remove(Config("RecInfo.xml"));
  // The scheme is still in memory, so the save needs no existing file to start from.
  SaveRecInfo();
  EXPECT_NE(ReadBytes(Config("RecInfo.xml")).find("<SchemeName>s</SchemeName>"), std::string::npos);

  // Breaks off inside an attribute, so no parser can accept it. The load must keep these exact
  // bytes under another name and put the default in their place.
  const std::string corrupt = "<RecoverInfo><SurStauts UserName=";
  WriteBytes(Config("Recover.xml"), corrupt);
  LoadRecoverInfo();
  auto aside = SetAsideFiles("Recover.xml");
  ASSERT_EQ(aside.size(), 1u);
  EXPECT_EQ(ReadBytes(aside.front()), corrupt);
  EXPECT_EQ(ReadBytes(Config("Recover.xml")), FixtureBytes("default_Recover.xml"));
}

// A scheme switched on while the disk is full: the save fails and is
// followed, the operator is told once, and the file is written with the
// scheme on as soon as there is room.
TEST_F(RecFileTest, AFailedSaveIsToldAndSavedAgainWhenThereIsRoom) {
  testsupport::SmallFs small(256 << 10);
  // Where the small file system cannot be mounted, the test is skipped, not failed.
  if (!small.Mounted()) GTEST_SKIP() << small.Why();
  const std::string appDir = small.Path() + "/app";
  ::setenv("IPCCLIENT_APP_DIR", appDir.c_str(), 1);
  // Undoes the global changes even when an ASSERT leaves the test early. It is declared after
  // small and so destroyed before it, which means the environment no longer names that folder when
  // the file system goes away.
  struct Restore {
    std::string dir;
    ~Restore() {
      SetConfigSaveNotifier(nullptr);
      ResetConfigSaveState();
      ::setenv("IPCCLIENT_APP_DIR", dir.c_str(), 1);
    }
  } restore{appDir_.string()};
  RegisterConfigResavers();
  ResetConfigSaveState();
  QStringList told;
  SetConfigSaveNotifier([&told](const QString& t) { told << t; });
  // Done while there is still room, so that a valid file exists before the disk is filled.
  LoadRecInfo();  // the default file
  const std::string path = ConfigFilePath("RecInfo.xml");

  auto* s = new REC_SCHEME_INFO();
  CopyField(s->SchemeName, "Default Strategy");
  s->OnOff = 1;
  s->lstDevInfo.push_back(Dev("Gate", "id-gate", DEV_TYPE_IPC));
  g_lstRecSchemeInfo.push_back(s);
  small.Fill();
  SaveRecInfo();
  EXPECT_TRUE(ConfigSaveFailing(path)) << "the failed save is not followed";
  // The scheme is in memory only; the failed save must not have put it into the file.
  EXPECT_EQ(ReadText(path).find("Default Strategy"), std::string::npos);
  RetryPendingConfigSaves();
  EXPECT_EQ(told.size(), 1) << "the operator was not told";
  // A further failure of the same file must not add another notice.
  RetryPendingConfigSaves();
  EXPECT_EQ(told.size(), 1) << "told twice";

  small.Free();
  // The test does not call SaveRecInfo again: this retry alone has to write the scheme from
  // memory.
  RetryPendingConfigSaves();
  EXPECT_FALSE(ConfigSaveFailing(path));
  const std::string text = ReadText(path);
  EXPECT_NE(text.find("Default Strategy"), std::string::npos) << "never saved again";
  EXPECT_NE(text.find("<OnOff>1</OnOff>"), std::string::npos) << text;
  // The second notice may arrive through the event loop, so the test waits for it instead of
  // counting at once.
  EXPECT_TRUE(WaitForTold(told, 2)) << "the operator did not hear it is saved now";
}

}  // namespace
