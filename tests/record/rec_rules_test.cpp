// The record scheme rules: the form's checks in their order, the segment
// conflict, the default scheme, the folder tree texts and the storage
// candidates.
#include <algorithm>
#include <cstdlib>
#include <gtest/gtest.h>

#include <QDir>
#include <functional>
#include <QTemporaryDir>

#include "RecTestSupport.h"
#include "app/StrFunc.h"
#include "platform/StringTable.h"
#include "record/RecFolderTree.h"
#include "record/RecSchemeRules.h"

namespace {

using rectest::Segment;

// Builds a device with just the fields the rules read here. The id is derived from the name, so
// different names give different ids. Channel number 0 on a recorder type means the recorder
// itself.
DEV_INFO Channel(const char* name, int type = DEV_TYPE_IPC, int nvrChannel = 0) {
  DEV_INFO d{};
  rectest::Set(d.DevName, name);
  rectest::Set(d.DevId, std::string("id-") + name);
  d.DevType = type;
  d.CurNVRChannel = nvrChannel;
  return d;
}

// A filled form that passes every rule.
rec::SchemeForm GoodForm(const DEV_INFO* channel) {
  // The form keeps the channel pointer, so the caller's DEV_INFO must outlive it.
  rec::SchemeForm f;
  f.name = "Night";
  f.paths[0] = "/srv/rec";
  f.detectSeconds = "60";
  f.rows[0].checked = true;
  // Row days count from 0 and stored segments from 1: Monday is index 1 here and day 2 in Segment.
  f.rows[0].dayIndex = 1;  // Monday
  f.rows[0].start = OleTime::FromTimeOfDay(12, 0, 0);
  f.rows[0].end = OleTime::FromTimeOfDay(18, 0, 0);
  f.channels.push_back(channel);
  return f;
}

// GoodForm's Monday row touches scheme A's segment on Cam1, so unless a case changes the day or
// unchecks the row, its form also has a conflict. That the name, path, detection and time cases
// still get their own message shows that these checks come before the conflict check.
TEST(SchemeRules, FormChecksRunInOrderWithOneMessageEach) {
  DEV_INFO cam1 = Channel("Cam1");
  REC_SCHEME_INFO* stored = rectest::Scheme("A", 0, {"/srv/a"});
  stored->lstTimeInfo.push_back(Segment(1, 2, 0, 0, 0, 12, 0, 0));  // Monday morning
  stored->lstDevInfo.push_back(cam1);
  // The default scheme is listed so that a name differing from it only in case can be tried.
  REC_SCHEME_INFO* def = rectest::Scheme(rec::kDefaultSchemeName, 0, {"/srv/d"});
  std::list<REC_SCHEME_INFO*> list{stored, def};

  struct Case {
    const char* what;
    std::function<void(rec::SchemeForm&)> change;
    // 0 means that the form is accepted and a scheme comes back.
    UINT addId;
    QString addText;  // empty: the string itself
  } cases[] = {
      // Monday 12:00-18:00 touches A's Monday 00:00-12:00 on Cam1.
      {"touching segments conflict", [](rec::SchemeForm&) {}, 784, "Cam1 " + LoadStr(784)},
      {"another day does not", [](rec::SchemeForm& f) { f.rows[0].dayIndex = 2; }, 0, {}},
      {"empty name", [](rec::SchemeForm& f) { f.name.clear(); }, 787, {}},
      {"name taken", [](rec::SchemeForm& f) { f.name = "A"; }, 788, {}},
      {"other case is another name", [](rec::SchemeForm& f) {
         f.name = "default strategy";
         // Moved to Tuesday, or the conflict with A would refuse the form and hide the result of
         // the name check.
         f.rows[0].dayIndex = 2;
       }, 0, {}},
      {"no path", [](rec::SchemeForm& f) { f.paths[0].clear(); }, 789, {}},
      {"detect 9", [](rec::SchemeForm& f) { f.detectSeconds = "9"; }, 790, {}},
      {"detect 601 on a schedule scheme", [](rec::SchemeForm& f) { f.detectSeconds = "601"; }, 790, {}},
      {"start after end", [](rec::SchemeForm& f) {
         // Index 2 is the third row, and the message counts rows from 1, hence the "3:" in the
         // expected text.
         f.rows[2].checked = true;
         f.rows[2].start = OleTime::FromTimeOfDay(10, 0, 1);
         f.rows[2].end = OleTime::FromTimeOfDay(10, 0, 0);
       }, 783, LoadStr(750) + "3:" + LoadStr(783)},
      {"equal start and end", [](rec::SchemeForm& f) {
         // A segment of no length is allowed. On Monday 10:00 would fall inside A's morning, so
         // the row moves to Tuesday.
         f.rows[0].start = f.rows[0].end = OleTime::FromTimeOfDay(10, 0, 0);
         f.rows[0].dayIndex = 2;
       }, 0, {}},
      {"no row", [](rec::SchemeForm& f) { f.rows[0].checked = false; }, 795, {}},
  };
  for (const Case& c : cases) {
    // A fresh form for each case, so one case's change does not carry over to the next.
    rec::SchemeForm f = GoodForm(&cam1);
    c.change(f);
    rec::FormCheck r = rec::CheckFormForAdd(f, list, 0);
    EXPECT_EQ(r.messageId, c.addId) << c.what;
    // A scheme is returned exactly when there is no message.
    EXPECT_EQ(r.scheme == nullptr, c.addId != 0) << c.what;
    if (c.addId) {
      // Cases without a text of their own expect the plain string of their id. The conflict puts
      // the channel name in front, the time check the row.
      EXPECT_EQ(r.message, c.addText.isEmpty() ? LoadStr(c.addId) : c.addText) << c.what;
    }
  }
  // The checks take no ownership of the stored schemes, so the test frees them.
  for (REC_SCHEME_INFO* s : list) delete s;
}

// Modifying uses message ids of its own for name, path and detection time (779 to 782, where
// adding uses 787 to 790), but shares 784 for the conflict.
TEST(SchemeRules, ModifyKeepsTheDefaultNameAndSkipsTheSchemeItChanges) {
  DEV_INFO cam1 = Channel("Cam1");
  REC_SCHEME_INFO* def = rectest::Scheme(rec::kDefaultSchemeName, 0, {"/srv/d"});
  // Covers every day from 00:00:00 to 23:59:59, so GoodForm's row on Cam1 conflicts with it unless
  // the default scheme is the one being changed.
  def->lstTimeInfo.push_back(Segment(1, 8, 0, 0, 0, 23, 59, 59));
  def->lstDevInfo.push_back(cam1);
  // Without channels or segments this scheme cannot cause a conflict itself.
  REC_SCHEME_INFO* other = rectest::Scheme("Other", 0, {"/srv/o"});
  std::list<REC_SCHEME_INFO*> list{def, other};
  struct Case {
    const char* what;
    // The name of the scheme being changed, as it was before the edit. It picks the scheme to
    // leave out of the name and conflict comparisons.
    std::string shown;
    std::function<void(rec::SchemeForm&)> change;
    UINT id;
  } cases[] = {
      {"own channels do not conflict", rec::kDefaultSchemeName, [](rec::SchemeForm& f) { f.name = rec::kDefaultSchemeName; }, 0},
      {"empty name", "Other", [](rec::SchemeForm& f) { f.name.clear(); }, 779},
      {"default renamed", rec::kDefaultSchemeName, [](rec::SchemeForm& f) { f.name = "Mine"; }, 797},
      {"no path", "Other", [](rec::SchemeForm& f) { f.paths[0].clear(); }, 781},
      {"detect 5 on a schedule scheme", "Other", [](rec::SchemeForm& f) { f.detectSeconds = "5"; }, 782},
      {"another scheme's name", "Other", [](rec::SchemeForm& f) { f.name = rec::kDefaultSchemeName; }, 780},
      {"conflict with the default", "Other", [](rec::SchemeForm& f) { f.name = "Other"; }, 784},
  };
  for (const Case& c : cases) {
    rec::SchemeForm f = GoodForm(&cam1);
    c.change(f);
    EXPECT_EQ(rec::CheckFormForModify(f, c.shown, list, 0).messageId, c.id) << c.what;
  }
  rec::SchemeForm f = GoodForm(&cam1);
  f.name = "Other";
  // Asks for the main stream, so the 0 expected below can only come from the login type.
  f.recStreamType = 1;
  // The list leaves out the default scheme; its all-day segment would refuse the form and no
  // scheme would come back.
  rec::FormCheck cloud = rec::CheckFormForModify(f, "Other", std::list<REC_SCHEME_INFO*>{other}, 1);
  ASSERT_TRUE(cloud.scheme);
  EXPECT_EQ(cloud.scheme->RecStreamType, 0) << "a cloud login records the sub stream";
  for (REC_SCHEME_INFO* s : list) delete s;
}

// The result is -1 for a conflict and 0 for none. Both ends belong to a segment, so 00:00-12:00
// and 12:00-18:00 on one day conflict at 12:00:00. Day 8 meets each single day.
TEST(SchemeRules, SegmentsConflictOnACommonDayWithBothEndsIncluded) {
  struct Case {
    REC_TIME_INFO a, b;
    int want;
  } cases[] = {
      {Segment(1, 2, 0, 0, 0, 12, 0, 0), Segment(1, 2, 12, 0, 0, 18, 0, 0), -1},  // touching
      {Segment(1, 2, 0, 0, 0, 12, 0, 0), Segment(1, 3, 0, 0, 0, 12, 0, 0), 0},    // Tuesday
      {Segment(1, 2, 0, 0, 0, 12, 0, 0), Segment(1, 8, 13, 0, 0, 14, 0, 0), 0},   // every day, later
      {Segment(1, 2, 0, 0, 0, 12, 0, 0), Segment(1, 8, 11, 0, 0, 13, 0, 0), -1},  // every day, overlapping
      {Segment(1, 4, 9, 0, 0, 10, 0, 0), Segment(1, 4, 8, 0, 0, 20, 0, 0), -1},   // covers it
  };
  for (const Case& c : cases) {
    // Neither scheme has a channel, yet conflicts are expected: this function compares times
    // alone, and whether the schemes share a channel has to be settled by its caller.
    REC_SCHEME_INFO x, n;
    x.lstTimeInfo.push_back(c.a);
    n.lstTimeInfo.push_back(c.b);
    EXPECT_EQ(rec::IsTimeConflict(x, n), c.want) << FormatTimeOfDay(c.b.StartTime) << " day " << c.b.DayOfWeek;
  }
}

TEST(SchemeRules, TheDefaultSchemeTakesRecordableChannelsAndThreeFolders) {
  // The recorder itself (channel 0) and the decoder must be left out; the recorder's two channels
  // and the camera stay, in list order.
  std::list<DEV_INFO> devs{Channel("Nvr", DEV_TYPE_NVR, 0), Channel("Nvr-1", DEV_TYPE_NVR, 1),
                           Channel("Nvr-2", DEV_TYPE_NVR, 2), Channel("Dec", DEV_TYPE_DECODER),
                           Channel("Cam")};
  // Four folders are offered for three path fields, so the first three are taken in order and "/i"
  // is dropped.
  auto s = rec::BuildDefaultScheme(devs, {"/e", "/g", "/h", "/i"}, 0, rec::kDefaultSchemeName);
  std::vector<std::string> names;
  for (const DEV_INFO& d : s->lstDevInfo) names.push_back(d.DevName);
  EXPECT_EQ(names, (std::vector<std::string>{"Nvr-1", "Nvr-2", "Cam"}));
  EXPECT_STREQ(s->StoragePath1, "/e");
  EXPECT_STREQ(s->StoragePath3, "/h");
  // The scheme starts switched off and records nothing until it is turned on.
  EXPECT_EQ(s->OnOff, 0);
  EXPECT_EQ(s->StorageScheme, 1);
  EXPECT_EQ(s->RecFileTime, 1800);
  EXPECT_EQ(s->RecStreamType, 1);
  // Stops the test here if the list is empty, since front() on an empty list is undefined.
  ASSERT_EQ(s->lstTimeInfo.size(), 1u);
  EXPECT_EQ(s->lstTimeInfo.front().DayOfWeek, 8);
  EXPECT_EQ(FormatTimeOfDay(s->lstTimeInfo.front().EndTime), "23:59:59");
  // Login type 1 picks the sub stream (0), as in the modify check; type 0 above gave the main
  // stream (1).
  EXPECT_EQ(rec::BuildDefaultScheme(devs, {}, 1, "x")->RecStreamType, 0);
  // With no folder the path is an empty string.
  EXPECT_EQ(rec::BuildDefaultScheme(devs, {}, 0, "x")->StoragePath1[0], '\0');
}

// The limit itself is included: exactly 5 GiB is enough, one byte less is not.
TEST(SchemeRules, FreeSpaceOfFiveWholeGiBIsUsable) {
  rectest::FakeProbe probe;
  probe.SetBytes("/d", 3 * rec::kGiB);
  probe.SetBytes("/e", 6 * rec::kGiB);
  probe.SetBytes("/g", 5 * rec::kGiB);
  probe.SetBytes("/g2", 5 * rec::kGiB - 1);
  // The last argument makes the reading fail, which is a different case from a disk that reports 0
  // bytes.
  probe.Set("/f", 0, 0, false);
  EXPECT_FALSE(rec::HasFreeSpace("/d"));
  EXPECT_TRUE(rec::HasFreeSpace("/e"));
  EXPECT_TRUE(rec::HasFreeSpace("/g"));
  EXPECT_FALSE(rec::HasFreeSpace("/g2"));
  EXPECT_FALSE(rec::HasFreeSpace("/f")) << "unreadable counts as full";
  // An unset path counts as having no room, so callers need not test for it first.
  EXPECT_FALSE(rec::HasFreeSpace(""));
}

// A camera's folder is its name. A recorder's channel gets the recorder's id in front, which keeps
// equally named channels of two recorders in separate folders.
TEST(FolderTree, DayFoldersAndDeviceFolders) {
  DEV_INFO gate = Channel("Gate");
  EXPECT_EQ(rec::DayFolder("/srv/video", rec::DeviceFolderName(gate), "Schedule", 2026, 1, 5),
            "/srv/video/Record/Gate/Local/Schedule/2026/1/5/");
  DEV_INFO hall = Channel("Hall-2", DEV_TYPE_NVR, 2);
  rectest::Set(hall.DevId, "NVR7");
  // The storage path is joined as it stands, so "/" leaves two slashes at the front.
  EXPECT_EQ(rec::DayFolder("/", rec::DeviceFolderName(hall), "Motion", 2026, 12, 13),
            "//Record/NVR7-Hall-2/Local/Motion/2026/12/13/");
  // Whatever the device is called, its folder must be one non-empty path level. A slash would add
  // levels, ".." would climb out of the device's place, and "." or an empty name would drop the
  // level.
  for (const char* bad : {"../..", "a/b", "..", ".", ""}) {
    const std::string f = rec::DeviceFolderName(Channel(bad));
    EXPECT_EQ(f.find('/'), std::string::npos) << bad;
    EXPECT_NE(f, "..");
    EXPECT_NE(f, ".");
    EXPECT_FALSE(f.empty());
  }
  std::string gbk;
  // The device name is stored in the encoding WideToAnsi produces, so the folder name has to be
  // converted.
  WideToAnsi(QStringLiteral("门口"), gbk);
  EXPECT_EQ(rec::DeviceFolderName(Channel(gbk.c_str())), "门口") << "names reach the file system as UTF-8";
  EXPECT_EQ(rec::RecordTypeName(2), std::string("IO"));
  // An unknown type gives a null pointer, which callers must check before building a path from it.
  EXPECT_EQ(rec::RecordTypeName(3), nullptr);
}

// Three levels are missing at first. The second call finds them all there and must succeed too,
// since the folder is asked for again and again while recording.
TEST(FolderTree, CreateFolderTreeMakesTheMissingLevels) {
  QTemporaryDir dir;
  const std::string deep = dir.path().toStdString() + "/a/b/c/";
  EXPECT_TRUE(rec::CreateFolderTree(deep));
  EXPECT_TRUE(QDir(QString::fromStdString(deep)).exists());
  EXPECT_TRUE(rec::CreateFolderTree(deep)) << "an existing folder is success";
  EXPECT_FALSE(rec::CreateFolderTree(""));
  // Relative paths are refused; otherwise the place of the recordings would depend on the working
  // directory.
  EXPECT_FALSE(rec::CreateFolderTree("x"));
  EXPECT_FALSE(rec::CreateFolderTree("no-such-relative-folder/Cam"));
  // Nobody can create folders in /proc, not even root, so this fails under any user.
  EXPECT_FALSE(rec::CreateFolderTree("/proc/no-such/folder"));
}

TEST(StorageCandidates, OneWritableFolderPerRealFileSystem) {
  QTemporaryDir data;
  const std::string d = data.path().toStdString();
  // Rows in the format of Linux's mountinfo: device number, root inside the file system, mount
  // point and mount options, then after the dash the type, source and file system options. A
  // read-only mark in either option field rules a row out, as for /media/cd and /backup. A space
  // in a mount point is written \040, so one folder is "/mnt/my disk".
  const std::string mounts =
      "22 1 0:21 / /proc rw,nosuid - proc proc rw\n"
      "25 1 8:1 / / rw,relatime shared:1 - ext4 /dev/sda1 rw\n"
      "26 25 0:30 / /tmp rw - tmpfs tmpfs rw\n"
      "27 25 11:0 / /media/cd ro - iso9660 /dev/sr0 ro\n"
      "28 25 8:33 / /data rw shared:7 master:2 - ext4 /dev/sdc1 rw\n"
      "29 25 8:49 / /mnt/my\\040disk rw - xfs /dev/sdd1 rw\n"
      "30 25 8:65 / /backup rw - ext4 /dev/sde1 ro\n";
  // As a user ("/" closed) and as root ("/" open): never "/" itself.
  auto asUser = [](const std::string& p) { return p == "/data" || p == "/mnt/my disk" || p.find("/tmp/") == 0; };
  auto asRoot = [](const std::string&) { return true; };
  // The unary plus turns both lambdas into plain function pointers; as two different closure types
  // they could not share one initializer list.
  for (auto writable : {+asUser, +asRoot}) {
    const auto c = rec::CandidateStorageFolders(mounts, d, writable);
    EXPECT_EQ(std::count(c.begin(), c.end(), "/"), 0);
    // The data folder (on "/" here only when /tmp is not a file system of its
    // own) may stand for the root file system.
    ASSERT_GE(c.size(), 2u);
    // Counted from the end, because an entry for the data folder may come first.
    EXPECT_EQ(c[c.size() - 2], "/data");
    EXPECT_EQ(c.back(), "/mnt/my disk");
  }
  // The data folder of a file system nobody may write to is not offered.
  auto none = [](const std::string&) { return false; };
  // Same table, but nothing is writable, so the list must be empty rather than fall back to some
  // folder.
  EXPECT_TRUE(rec::CandidateStorageFolders(mounts, d, +none).empty());
}

// Through the mount table file the client reads: of a network namespace's
// mounts, a tmpfs, a container's overlay, a file bound over /etc/hosts, a
// second mount of the same disk and a real disk, each on a folder this user
// may write to, only the real disk is chosen.
TEST(StorageCandidates, OnlyARealDiskFromTheMountTable) {
  QTemporaryDir dir;
  const char* xdg = std::getenv("XDG_DATA_HOME");
  // Copied at once, because setenv may invalidate the text getenv returned. Afterwards xdg serves
  // only to tell whether the variable was set.
  const std::string saved = xdg ? xdg : "";
  ::setenv("XDG_DATA_HOME", dir.filePath("data").toUtf8().constData(), 1);
  // The folders really exist, so being unwritable cannot be the reason a row is passed over.
  auto folder = [&](const char* name) {
    QDir(dir.path()).mkpath(name);
    return dir.filePath(name).toStdString();
  };
  const std::string netns = folder("netns"), shm = folder("shm"), layer = folder("layer"), again = folder("again"),
                    disk = folder("disk");
  // Two rows mount only a part of a disk: their root field is /run/netns or /var/lib/box/hosts
  // instead of "/". The last two rows share device 8:17, and the first of them is the one kept.
  rectest::FakeMountTable table(
      "41 25 253:1 /run/netns " + netns + " rw,relatime shared:5 - ext4 /dev/vda rw\n"
      "42 41 0:4 net:[4026532301] " + netns + "/ns1 rw - nsfs nsfs rw\n"
      "43 25 0:26 / " + shm + " rw,nosuid,nodev - tmpfs tmpfs rw\n"
      "44 25 0:50 / " + layer + " rw - overlay overlay rw,lowerdir=/l,upperdir=/u,workdir=/w\n"
      "45 25 8:1 /var/lib/box/hosts " + folder("hosts") + " rw - ext4 /dev/sda1 rw\n"
      "46 25 8:17 / " + disk + " rw,relatime - ext4 /dev/sdb1 rw\n"
      "47 25 8:17 / " + again + " rw,relatime - ext4 /dev/sdb1 rw\n");
  // This overload takes no arguments and reads the table set up above, so the parsing of the file
  // is covered too.
  EXPECT_EQ(rec::CandidateStorageFolders(), std::vector<std::string>{disk});
  // Restores the variable as it was; one that was not set is removed again, not left as an empty
  // string.
  if (xdg) ::setenv("XDG_DATA_HOME", saved.c_str(), 1); else ::unsetenv("XDG_DATA_HOME");
}

// An absolute XDG_DATA_HOME is used, and its trailing slash does not double in the result. A
// relative one is ignored in favour of .local/share under HOME.
TEST(StorageCandidates, TheUserDataFolderFollowsXdg) {
  const char* xdg = std::getenv("XDG_DATA_HOME");
  const char* home = std::getenv("HOME");
  // Both values are copied before the first setenv, while the pointers are still valid.
  const std::string saved = xdg ? xdg : "", savedHome = home ? home : "";
  ::setenv("XDG_DATA_HOME", "/srv/data/", 1);
  EXPECT_EQ(rec::UserDataFolder(), "/srv/data/IPCClient");
  ::setenv("XDG_DATA_HOME", "relative", 1);  // not absolute: ignored
  ::setenv("HOME", "/home/op", 1);
  EXPECT_EQ(rec::UserDataFolder(), "/home/op/.local/share/IPCClient");
  if (xdg) ::setenv("XDG_DATA_HOME", saved.c_str(), 1); else ::unsetenv("XDG_DATA_HOME");
  if (home) ::setenv("HOME", savedHome.c_str(), 1); else ::unsetenv("HOME");
}

}  // namespace
