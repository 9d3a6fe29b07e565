// The map files and the model: the record layout byte for byte, a file of an
// earlier release read and written back unchanged, the add and delete rules
// over nested maps, placing and moving, and the near test.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "app/StrFunc.h"
#include "emap/MapData.h"
#include "emap/MapModel.h"

namespace fs = std::filesystem;

namespace {

// Binary mode keeps the bytes as they are on disk. A file that cannot be opened gives an empty
// string, not an error.
std::string ReadFile(const fs::path& p) {
  std::ifstream f(p, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

// Reads four bytes, lowest first, whatever the host's byte order: 04 03 02 01 gives 0x01020304 and
// FE FF FF FF gives -2. The cast to unsigned char keeps a byte such as FE from being sign-extended
// over the bytes already gathered. The caller must make sure that at + 3 lies inside the string.
std::int32_t IntAt(const std::string& b, std::size_t at) {
  std::uint32_t u = 0;
  for (int i = 3; i >= 0; --i) u = (u << 8) | static_cast<unsigned char>(b[at + i]);
  return static_cast<std::int32_t>(u);
}

// The literals here are UTF-8 while the records hold GBK, so expected names are converted before
// they are compared.
std::string Gbk(const char* utf8) { return WideToGbk(QString::fromUtf8(utf8)); }

// Gives each test an empty program folder, named by process id so that parallel runs stay apart.
// MapData is not made here: Save creates it, and tests that put files there first make it
// themselves.
class MapFilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("emapfiles-" + std::to_string(::getpid()));
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    ::setenv("IPCCLIENT_APP_DIR", dir_.c_str(), 1);
  }
  void TearDown() override {
    ::unsetenv("IPCCLIENT_APP_DIR");
    fs::remove_all(dir_);
  }
  fs::path dir_;
};

// The name doubles as the device id, so a placement made from this record carries an id. snprintf
// cuts a long name instead of overrunning the field.
DEV_INFO Camera(const std::string& name) {
  DEV_INFO d{};
  std::snprintf(d.DevName, sizeof d.DevName, "%s", name.c_str());
  std::snprintf(d.DevId, sizeof d.DevId, "%s", name.c_str());
  d.DevType = DEV_TYPE_IPC;
  return d;
}

// The list order is A, B, C, D, E, and the map shown on return is E. EXPECT is used because ASSERT
// cannot stand in a function that returns a value.
MapModel NestedMaps() {
  // A holds B and C; B holds D. E stands apart.
  MapModel m;
  EXPECT_TRUE(m.AddMap("A", "/p/a.jpg", 0, 0, 0));
  // A sub-map takes the current map as its parent, so the current map is set before B and C, and
  // again before D.
  m.SetCurMap("A");
  EXPECT_TRUE(m.AddMap("B", "/p/b.jpg", 1, 10, 20));
  EXPECT_TRUE(m.AddMap("C", "/p/c.jpg", 1, 30, 40));
  m.SetCurMap("B");
  EXPECT_TRUE(m.AddMap("D", "/p/d.jpg", 1, 50, 60));
  m.SetCurMap("");
  EXPECT_TRUE(m.AddMap("E", "/p/e.jpg", 0, 0, 0));
  // C is left out on purpose of the layout: five maps but four devices, and one map without a
  // device.
  for (const char* map : {"A", "B", "D", "E"}) {
    m.SetCurMap(map);
    m.PlaceNew(Camera(std::string("cam-") + map), 100, 100);
  }
  return m;
}

}  // namespace

// A map record is 4 + 3 * 1024 + 2 * 4 = 3084 bytes: type at 0, name at 4, picture at 1028, parent
// at 2052, x at 3076, y at 3080. A device record is 1024 + 256 + 3 * 4 = 1292 bytes: map at 0,
// name at 1024, alarm at 1280, x at 1284, y at 1288. Moving or resizing a field makes existing
// files unreadable.
TEST(MapRecords, FieldOffsetsAndSizesAreThoseOfTheFiles) {
  MAP_INFO m{};
  m.nType = 1;
  std::strcpy(m.szName, "sub");
  std::strcpy(m.szPicture, "/pics/sub.jpg");
  std::strcpy(m.szParent, "top");
  m.x = 0x01020304;
  m.y = -2;
  const std::string b = mapfile::EncodeMaps({m, m});
  ASSERT_EQ(b.size(), 2 * 3084u);
  EXPECT_EQ(IntAt(b, 0), 1);
  // The length is given because a string built from the literal alone would stop before the zero
  // that is to be checked.
  EXPECT_EQ(b.substr(4, 4), std::string("sub\0", 4));
  EXPECT_EQ(b.substr(1028, 14), std::string("/pics/sub.jpg\0", 14));
  EXPECT_EQ(b.substr(2052, 4), std::string("top\0", 4));
  EXPECT_EQ(IntAt(b, 3076), 0x01020304);
  // IntAt assumes the low byte comes first, so one byte is also looked at directly.
  EXPECT_EQ(static_cast<unsigned char>(b[3076]), 0x04) << "little-endian";
  EXPECT_EQ(IntAt(b, 3080), -2);
  EXPECT_EQ(IntAt(b, 3084), 1) << "second record";
  // The rest of each text field is zero.
  EXPECT_EQ(b.substr(8, 1020), std::string(1020, '\0'));

  MAP_DEV_INFO d{};
  std::strcpy(d.szMap, "top");
  std::strcpy(d.szDevName, "gate");
  d.nAlarm = 1;
  d.x = 640;
  d.y = 480;
  const std::string e = mapfile::EncodeDevs({d, d, d});
  ASSERT_EQ(e.size(), 3 * 1292u);
  EXPECT_EQ(e.substr(0, 4), std::string("top\0", 4));
  EXPECT_EQ(e.substr(1024, 5), std::string("gate\0", 5));
  EXPECT_EQ(IntAt(e, 1280), 1);
  EXPECT_EQ(IntAt(e, 1284), 640);
  EXPECT_EQ(IntAt(e, 1288), 480);
  // The x of the second record, which shows that records follow each other without a gap.
  EXPECT_EQ(IntAt(e, 1292 + 1284), 640);
}

TEST(MapRecords, AFullLengthTextKeepsItsTerminatingZero) {
  MAP_DEV_INFO d{};
  std::memset(d.szDevName, 'x', sizeof d.szDevName);  // no terminator in memory
  const std::string e = mapfile::EncodeDevs({d});
  // Byte 1279 is the last of the 256-byte name field. Encoding gives it up to the terminator, so
  // 255 of the 256 letters come back.
  EXPECT_EQ(e[1024 + 255], '\0');
  std::list<MAP_DEV_INFO> back;
  mapfile::DecodeDevs(e, back);
  ASSERT_EQ(back.size(), 1u);
  EXPECT_EQ(std::strlen(back.front().szDevName), 255u);
}

// The key starts at byte 512 of the 1024-byte map field: a four-letter mark, the channel number at
// 516 and the device id from 520. "Site" ends with its zero at byte 4, so a reader of plain text
// stops long before it.
TEST(MapRecords, AChannelsKeyRidesInTheMapFieldsTailWhereATextReaderNeverLooks) {
  MAP_DEV_INFO d{};
  std::strcpy(d.szMap, "Site");
  std::strcpy(d.szDevName, "Channel-2");
  std::strcpy(d.szDevId, "NVR2");
  d.nChannel = 2;
  d.x = 30;
  MAP_DEV_INFO longName = d;
  // Bytes 600 and up are still zero from the copy, so the name is terminated. It covers bytes 512
  // to 599, where the key would begin, and the name wins: the record is written without a key.
  std::memset(longName.szMap, 'm', 600);  // reaches over the key's place
  const std::string e = mapfile::EncodeDevs({d, longName});
  ASSERT_EQ(e.size(), 2 * 1292u) << "records keep their size";
  // The map field read as a text is the map name and nothing more.
  EXPECT_STREQ(e.data(), "Site");
  EXPECT_EQ(e.substr(512, 4), "DKEY");
  EXPECT_EQ(IntAt(e, 516), 2);
  EXPECT_EQ(e.substr(520, 5), std::string("NVR2\0", 5));
  EXPECT_EQ(e.substr(1024, 10), std::string("Channel-2\0", 10));
  EXPECT_EQ(IntAt(e, 1284), 30);
  EXPECT_EQ(e.substr(1292 + 600, 1024 - 600), std::string(1024 - 600, '\0')) << "no key over a long name";

  std::list<MAP_DEV_INFO> back;
  mapfile::DecodeDevs(e, back);
  ASSERT_EQ(back.size(), 2u);
  EXPECT_STREQ(back.front().szMap, "Site");
  EXPECT_STREQ(back.front().szDevId, "NVR2");
  EXPECT_EQ(back.front().nChannel, 2);
  EXPECT_EQ(std::strlen(back.back().szMap), 600u);
  EXPECT_STREQ(back.back().szDevId, "") << "read by its name, as an earlier release's record";
}

TEST_F(MapFilesTest, SavedListsReadBackWholeAndFilesHaveWholeRecords) {
  MapModel m = NestedMaps();
  ASSERT_TRUE(mapfile::Save(m.m_lstMapInfo, m.m_lstMapDevInfo));
  EXPECT_EQ(fs::file_size(dir_ / "MapData/MapInfo.dll"), 5 * 3084u);
  EXPECT_EQ(fs::file_size(dir_ / "MapData/MapDevInfo.dll"), 4 * 1292u);
  // Like the configuration files, readable by the owner only; no temporary left.
  EXPECT_EQ(fs::status(dir_ / "MapData/MapInfo.dll").permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write);
  // Two entries are the two data files; a temporary file left behind would make three.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir_ / "MapData"), fs::directory_iterator()), 2);

  std::list<MAP_INFO> maps;
  std::list<MAP_DEV_INFO> devs;
  mapfile::Load(maps, devs);
  ASSERT_EQ(maps.size(), 5u);
  ASSERT_EQ(devs.size(), 4u);
  // Lists keep the order in which maps were added, so the fourth entry is D, a map two levels
  // down.
  auto it = std::next(maps.begin(), 3);
  EXPECT_STREQ(it->szName, "D");
  EXPECT_STREQ(it->szParent, "B");
  EXPECT_EQ(it->nType, 1);
  EXPECT_EQ(it->x, 50);
  EXPECT_EQ(it->y, 60);
  EXPECT_STREQ(devs.back().szDevName, "cam-E");
  EXPECT_STREQ(devs.back().szMap, "E");
  // Comparing the encoded forms checks all stored bytes at once, beyond the fields picked out
  // above.
  EXPECT_EQ(mapfile::EncodeMaps(maps), mapfile::EncodeMaps(m.m_lstMapInfo));
  EXPECT_EQ(mapfile::EncodeDevs(devs), mapfile::EncodeDevs(m.m_lstMapDevInfo));
}

TEST_F(MapFilesTest, FilesOfAnEarlierReleaseReadWithGbkNamesAndWriteBackUnchanged) {
  // QJ_TEST_SOURCE_DIR has to be set by the test run, because a path cannot be built from a null
  // pointer.
  const fs::path fixtures = fs::path(std::getenv("QJ_TEST_SOURCE_DIR")) / "tests/emap/fixtures";
  fs::create_directories(dir_ / "MapData");
  fs::copy_file(fixtures / "MapInfo.dll", dir_ / "MapData/MapInfo.dll");
  fs::copy_file(fixtures / "MapDevInfo.dll", dir_ / "MapData/MapDevInfo.dll");

  std::list<MAP_INFO> maps;
  std::list<MAP_DEV_INFO> devs;
  mapfile::Load(maps, devs);
  ASSERT_EQ(maps.size(), 3u);
  ASSERT_EQ(devs.size(), 2u) << "the cut last record is ignored";
  EXPECT_EQ(std::string(maps.front().szName), Gbk("一楼平面图"));
  EXPECT_EQ(GbkToWide(maps.front().szName), QString::fromUtf8("一楼平面图"));
  const MAP_INFO& sub = *std::next(maps.begin());
  EXPECT_EQ(std::string(sub.szName), Gbk("机房"));
  EXPECT_EQ(std::string(sub.szParent), Gbk("一楼平面图"));
  EXPECT_STREQ(sub.szPicture, "/opt/site/server room.jpg");
  EXPECT_EQ(sub.nType, 1);
  EXPECT_EQ(sub.x, 120);
  EXPECT_EQ(sub.y, 85);
  EXPECT_EQ(std::string(devs.front().szDevName), Gbk("大门摄像机"));
  EXPECT_EQ(devs.front().nAlarm, 1) << "an alarm look saved stays";
  EXPECT_STREQ(devs.front().szDevId, "") << "no channel key in an earlier release's record";
  // A position left of the picture is kept as a negative number, neither clamped nor read as
  // unsigned.
  EXPECT_EQ(devs.back().x, -5);

  ASSERT_TRUE(mapfile::Save(maps, devs));
  EXPECT_EQ(ReadFile(dir_ / "MapData/MapInfo.dll"), ReadFile(fixtures / "MapInfo.dll"));
  const std::string old = ReadFile(fixtures / "MapDevInfo.dll");
  // The two whole records, 2584 bytes, come back unchanged; the cut tail is not written again.
  EXPECT_EQ(ReadFile(dir_ / "MapData/MapDevInfo.dll"), old.substr(0, 2 * 1292));
}

TEST_F(MapFilesTest, MissingFilesGiveEmptyListsAndLoadingAppends) {
  // Starts with one entry, so the test can tell that Load neither clears the list nor adds to it
  // when the file is missing.
  std::list<MAP_INFO> maps(1);
  std::list<MAP_DEV_INFO> devs;
  mapfile::Load(maps, devs);
  EXPECT_EQ(maps.size(), 1u);
  EXPECT_TRUE(devs.empty());
}

TEST_F(MapFilesTest, AFailedWriteSaysSoAndLeavesTheFilesAsTheyWere) {
  MapModel m = NestedMaps();
  ASSERT_TRUE(mapfile::Save(m.m_lstMapInfo, m.m_lstMapDevInfo));
  const std::string before = ReadFile(dir_ / "MapData/MapInfo.dll");
  // A folder in the file's place: neither the temporary file's rename nor
  // anything else may touch it.
  fs::remove(dir_ / "MapData/MapDevInfo.dll");
  // The inner folder keeps the outer one from being empty, so a plain remove of it fails as well
  // as a rename over it.
  fs::create_directories(dir_ / "MapData/MapDevInfo.dll/inside");
  m.m_lstMapDevInfo.clear();
  // One of the two files failing is enough for Save to report failure.
  EXPECT_FALSE(mapfile::Save(m.m_lstMapInfo, m.m_lstMapDevInfo));
  EXPECT_TRUE(fs::is_directory(dir_ / "MapData/MapDevInfo.dll/inside"));
  EXPECT_EQ(ReadFile(dir_ / "MapData/MapInfo.dll"), before);

  // No folder can be made where a file stands.
  fs::remove_all(dir_ / "MapData");
  std::ofstream(dir_ / "MapData") << "x";
  EXPECT_FALSE(mapfile::Save(m.m_lstMapInfo, m.m_lstMapDevInfo));
}

TEST(MapModelRules, DeletingAMapRemovesEveryMapBelowItAndTheirDevices) {
  struct Case {
    const char* deleted;
    const char* parent;
    std::vector<std::string> mapsLeft;
    std::vector<std::string> devsLeft;
  };
  // Deleting B also takes D, which lies on it, together with cam-B and cam-D, and returns B's
  // parent A. Deleting A reaches D through B, two levels down. A top-level map and an unknown name
  // both return an empty string, but the unknown name removes nothing.
  const Case cases[] = {
      {"A", "", {"E"}, {"cam-E"}},
      {"B", "A", {"A", "C", "E"}, {"cam-A", "cam-E"}},
      {"D", "B", {"A", "B", "C", "E"}, {"cam-A", "cam-B", "cam-E"}},
      {"nope", "", {"A", "B", "C", "D", "E"}, {"cam-A", "cam-B", "cam-D", "cam-E"}},
  };
  for (const Case& c : cases) {
    // A fresh model for each case, since the deletion changes it.
    MapModel m = NestedMaps();
    EXPECT_EQ(m.DeleteMap(c.deleted), c.parent) << c.deleted;
    std::vector<std::string> maps, devs;
    for (const MAP_INFO& i : m.m_lstMapInfo) maps.push_back(i.szName);
    for (const MAP_DEV_INFO& d : m.m_lstMapDevInfo) devs.push_back(d.szDevName);
    EXPECT_EQ(maps, c.mapsLeft) << c.deleted;
    EXPECT_EQ(devs, c.devsLeft) << c.deleted << ": no device is left on a map that is gone";
  }
}

TEST(MapModelRules, AddingRefusesADuplicateAndGivesASubMapItsParentAndHotspot) {
  MapModel m = NestedMaps();
  // C exists as a sub-map of A and is still refused as a top-level map: names are unique over all
  // maps, not within one level.
  EXPECT_FALSE(m.AddMap("C", "/other.jpg", 0, 0, 0));
  EXPECT_FALSE(m.AddMap("A", "/other.jpg", 1, 5, 5));
  EXPECT_EQ(m.m_lstMapInfo.size(), 5u);
  m.SetCurMap("C");
  ASSERT_TRUE(m.AddMap("F", "/f.jpg", 1, 7, 8));
  const MAP_INFO& f = m.m_lstMapInfo.back();
  EXPECT_STREQ(f.szParent, "C");
  EXPECT_EQ(f.nType, 1);
  EXPECT_EQ(f.x, 7);
  // For a top-level map the position passed in (7, 8) is dropped and stored as 0, as is the
  // current map as a parent.
  ASSERT_TRUE(m.AddMap("G", "/g.jpg", 0, 7, 8));
  EXPECT_STREQ(m.m_lstMapInfo.back().szParent, "") << "a map has no parent";
  EXPECT_EQ(m.m_lstMapInfo.back().x, 0);
}

TEST(MapModelRules, PlacingMovingRemovingAndTheAlarmLookOfTheMapShownOnly) {
  MapModel m = NestedMaps();
  m.SetCurMap("C");
  MAP_DEV_INFO* a = m.FindPlacement("cam-A");
  ASSERT_NE(a, nullptr);
  // Rewrites the record in place, map name and position together, which is why the count stays at
  // four.
  MapModel::MoveTo(*a, m.CurMap(), 11, 12);
  EXPECT_STREQ(m.FindPlacement("cam-A")->szMap, "C");
  EXPECT_EQ(m.FindPlacement("cam-A")->x, 11);
  EXPECT_EQ(m.m_lstMapDevInfo.size(), 4u) << "a move adds nothing";
  // DeviceAt looks at the current map alone. cam-B, cam-D and cam-E all lie at 100,100, yet with C
  // shown that point is empty.
  EXPECT_EQ(m.DeviceAt(11, 12), m.FindPlacement("cam-A"));
  EXPECT_EQ(m.DeviceAt(100, 100), nullptr) << "the others lie on other maps";

  // The alarm look changes only on the map shown.
  EXPECT_TRUE(m.SetDeviceAlarm(Camera("cam-A"), 1));
  EXPECT_FALSE(m.SetDeviceAlarm(Camera("cam-B"), 1));
  EXPECT_EQ(m.FindPlacement("cam-A")->nAlarm, 1);
  EXPECT_EQ(m.FindPlacement("cam-B")->nAlarm, 0);

  // Without a map shown a device is placed with an empty map name.
  m.SetCurMap("");
  m.PlaceNew(Camera("loose"), 1, 1);
  EXPECT_STREQ(m.FindPlacement("loose")->szMap, "");
  EXPECT_TRUE(m.RemoveDevice(Camera("loose")));
  // The result tells whether a placement was removed, so a second call for the same device returns
  // false.
  EXPECT_FALSE(m.RemoveDevice(Camera("loose")));
  EXPECT_EQ(m.FindPlacement("loose"), nullptr);
}

TEST(MapModelRules, TwoRecordersChannelTwoArePlacedApartAndAnswerForThemselvesOnly) {
  // Channels of different recorders share the name "Channel-n"; the recorder's id in DevId is what
  // tells them apart.
  auto channel = [](const char* recorder, int n) {
    DEV_INFO d{};
    std::snprintf(d.DevId, sizeof d.DevId, "%s", recorder);
    std::snprintf(d.DevName, sizeof d.DevName, "Channel-%d", n);
    d.DevType = DEV_TYPE_NVR;
    d.CurNVRChannel = n;
    return d;
  };
  const DEV_INFO a2 = channel("NVR1", 2), b2 = channel("NVR2", 2), b3 = channel("NVR2", 3);
  MapModel m;
  ASSERT_TRUE(m.AddMap("Site", "/p/site.jpg", 0, 0, 0));
  m.SetCurMap("Site");
  m.PlaceNew(a2, 100, 100);
  ASSERT_EQ(m.FindPlacement(b2), nullptr) << "the other recorder's Channel-2 is not placed yet";
  m.PlaceNew(b2, 300, 100);
  ASSERT_EQ(m.m_lstMapDevInfo.size(), 2u);
  EXPECT_EQ(m.DeviceAt(100, 100), m.FindPlacement(a2));
  EXPECT_EQ(m.DeviceAt(300, 100), m.FindPlacement(b2));
  // The recorder's id alone is no match either: the channel number has to agree as well.
  EXPECT_EQ(m.FindPlacement(b3), nullptr);

  EXPECT_TRUE(m.SetDeviceAlarm(b2, 1));
  EXPECT_EQ(m.FindPlacement(b2)->nAlarm, 1);
  EXPECT_EQ(m.FindPlacement(a2)->nAlarm, 0);

  // A renamed recorder keeps its places; one that took another id carries
  // its placement along.
  DEV_INFO renamed = b2;
  std::strcpy(renamed.DevName, "Gate view");
  EXPECT_TRUE(m.RenameDevice(b2, renamed));
  EXPECT_STREQ(m.FindPlacement(renamed)->szDevName, "Gate view");
  // b2 still finds the record, because id and channel are unchanged, but the name stored there is
  // already the new one.
  EXPECT_FALSE(m.RenameDevice(b2, renamed)) << "nothing left to change";
  DEV_INFO moved = renamed;
  std::strcpy(moved.DevId, "NVR2-1");
  EXPECT_TRUE(m.RenameDevice(renamed, moved));
  EXPECT_EQ(m.FindPlacement(renamed), nullptr);
  // Only the key has moved to NVR2-1; the position 300,100 stays.
  EXPECT_EQ(m.DeviceAt(300, 100), m.FindPlacement(moved));

  EXPECT_TRUE(m.RemoveDevice(a2));
  EXPECT_FALSE(m.RemoveDevice(a2));
  ASSERT_EQ(m.m_lstMapDevInfo.size(), 1u);
  EXPECT_STREQ(m.m_lstMapDevInfo.front().szDevId, "NVR2-1");

  // A record without an id (an earlier release's file) answers to its name
  // until it is bound.
  MAP_DEV_INFO old{};
  std::strcpy(old.szMap, "Site");
  std::strcpy(old.szDevName, "Channel-3");
  m.m_lstMapDevInfo.push_back(old);
  EXPECT_EQ(m.FindPlacement(b3), &m.m_lstMapDevInfo.back());
  // Binding writes the recorder's id and channel into the record. From then on the name no longer
  // decides, so NVR1's Channel-3, with the same name, finds nothing.
  MapModel::BindTo(m.m_lstMapDevInfo.back(), b3);
  EXPECT_EQ(m.FindPlacement(channel("NVR1", 3)), nullptr);
  EXPECT_EQ(m.FindPlacement(b3), &m.m_lstMapDevInfo.back());
}

// Each axis is tested by itself: 91 is 9 away from 100 and near, 90 is 10 away and not, and
// 109,109 is near although its straight distance is more than ten.
TEST(MapModelRules, NearMeansStrictlyWithinTenPixelsBothWays) {
  struct Case { int px, py; bool near; };
  const Case cases[] = {{100, 100, true}, {91, 100, true},  {90, 100, false}, {109, 109, true},
                        {110, 100, false}, {100, 110, false}, {100, 90, false}, {95, 105, true}};
  for (const Case& c : cases) EXPECT_EQ(MapModel::Near(100, 100, c.px, c.py), c.near) << c.px << "," << c.py;

  MapModel m = NestedMaps();
  m.SetCurMap("A");
  // B's hotspot is at 10,20, so this point is 2 off on both axes; 35,45 below is 5 off from C's at
  // 30,40.
  ASSERT_NE(m.HotspotAt(12, 22), nullptr);
  EXPECT_STREQ(m.HotspotAt(12, 22)->szName, "B");
  EXPECT_STREQ(m.HotspotAt(35, 45)->szName, "C");
  EXPECT_EQ(m.HotspotAt(50, 60), nullptr) << "D's hotspot lies on B";
  m.SetCurMap("");
  // A and E are stored at 0,0 with an empty parent, which equals the empty current map name.
  // Comparing parent and position alone would find them, so the map's type has to count too.
  EXPECT_EQ(m.HotspotAt(0, 0), nullptr) << "top-level maps are no hotspots";
}
