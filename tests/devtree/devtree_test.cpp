/*
 * Builds the application's device trees into a QTreeWidget from global record lists and checks the
 * result, either as a text dump against a golden file or as the image on a single item. SetUp
 * reloads the fixture records before each fixture-based test, so a test may change them freely and
 * then call a builder, an icon refresh or an alarm mark. The final test runs Init with fakes
 * supplied through the two hooks, then releases the channels and the global control objects by
 * hand.
 */
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <stdexcept>
#include <vector>

#include "DevTreeFixture.h"
#include "fakes/FakeDeviceControl.h"
#include "fakes/FakeStreamPull.h"
#include "live/AuxPTZEvents.h"
#include "live/RtspEvents.h"
#include "devtree/ControlObjects.h"
#include "devtree/DevTree.h"

using namespace devtree_test;

namespace {

class DevTreeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    UseEnglish();
    LoadFixture();
    SetPage(0);
  }
  // Empties just the device and VSS lists; a test that fills the user, role or scheme lists has to
  // empty them itself.
  void TearDown() override {
    g_lstDevInfo.clear();
    g_lstVssInfo.clear();
    SetPage(0);
  }
  // GoogleTest makes a new fixture object for each test, so the tree starts empty. It is destroyed
  // after TearDown, when the device records are already gone.
  QTreeWidget tree;
};

// The reference points into the global list, so it lasts only as long as that record does. An
// unknown name throws, which fails the test at once instead of letting it go on with a wrong
// record.
const DEV_INFO& Named(const char* name) {
  for (const DEV_INFO& d : g_lstDevInfo)
    if (!std::strcmp(d.DevName, name)) return d;
  throw std::runtime_error(name);
}

TEST_F(DevTreeTest, ViewsOfEveryPageMatchTheGoldenDumps) {
  struct Case { const char* title; int page; int cfg; int flag; };
  const Case cases[] = {
      {"live", 0, -1, 0},          {"live, TV-wall owner flag", 0, -1, 1}, {"record query", 1, -1, 0},
      {"alarm query", 2, -1, 0},   {"configuration devices", 3, 0, 0},     {"configuration remote", 3, 3, 0},
      {"configuration records", 3, 2, 0}, {"TV wall", 4, -1, 0},           {"e-map", 5, -1, 0},
  };
  std::string group, online;
  // Both views go into the same tree in turn, so each build must also replace what the previous
  // one left. The title lines let one golden file hold all nine cases.
  for (const Case& c : cases) {
    SetPage(c.page, c.cfg);
    GetDevTree()->InitDevTree(&tree, c.flag);
    group += std::string("== ") + c.title + " ==\n" + DumpTree(&tree);
    GetDevTree()->BuildOnlineTree(&tree, c.flag);
    online += std::string("== ") + c.title + " ==\n" + DumpTree(&tree);
  }
  ExpectGolden("devtree_group_view.txt", group);
  ExpectGolden("devtree_online_view.txt", online);
}

// With no records the group view is the bare root, while the online view still creates its two
// folders.
TEST_F(DevTreeTest, EmptyListsLeaveTheRootAndTheFoldersAlone) {
  g_lstDevInfo.clear();
  g_lstDevGroupInfo.clear();
  g_lstVssInfo.clear();
  GetDevTree()->InitDevTree(&tree, 0);
  EXPECT_EQ(DumpTree(&tree), "Device List [0]\n");
  GetDevTree()->BuildOnlineTree(&tree, 0);
  EXPECT_EQ(DumpTree(&tree), "Device List [0]\n  Online [1]\n  Offline [1]\n");
}

TEST_F(DevTreeTest, ItemsHoldKeysNotPointers) {
  GetDevTree()->InitDevTree(&tree, 0);
  QTreeWidgetItem* door = tree.topLevelItem(0)->child(0)->child(0);
  ASSERT_EQ(TreeItemText(door), "Door");
  ASSERT_NE(TreeItemDev(door), nullptr);
  EXPECT_STREQ(TreeItemDev(door)->DevName, "Door");
  // Door is the first record. Its item stays in the tree, but the lookup by key now finds nothing
  // and gives null, where a stored pointer would dangle.
  g_lstDevInfo.pop_front();  // the record goes away before the tree is rebuilt
  EXPECT_EQ(TreeItemDev(door), nullptr);
}

TEST_F(DevTreeTest, IconRefreshesAndAlarmMarks) {
  GetDevTree()->InitDevTree(&tree, 0);
  QTreeWidgetItem* defaults = tree.topLevelItem(0)->child(0);
  QTreeWidgetItem* ch1 = defaults->child(2)->child(0);
  ASSERT_EQ(TreeItemText(ch1), "Channel-1");
  EXPECT_EQ(TreeItemImage(ch1), kImgOnline);
  // The state is changed in the global record, not in the item, so the icon follows only after
  // RefreshDeviceIcons.
  for (DEV_INFO& d : g_lstDevInfo)
    if (!std::strcmp(d.DevName, "Channel-1")) d.Watching = d.Recording = 1;
  GetDevTree()->RefreshDeviceIcons(&tree);
  EXPECT_EQ(TreeItemImage(ch1), kImgWatchedRecording);

  // The bell reaches a recorder channel under the group's first node and goes away again.
  GetDevTree()->SetDeviceAlarmIcon(&tree, Named("Channel-1"), 0, 1);
  EXPECT_EQ(TreeItemImage(ch1), kImgAlarm);
  // Clearing the mark works the icon out from the record's state again, so watched and recording
  // comes back, not the plain online icon the item started with.
  GetDevTree()->SetDeviceAlarmIcon(&tree, Named("Channel-1"), 0, 0);
  EXPECT_EQ(TreeItemImage(ch1), kImgWatchedRecording);
  // With channels hidden, a mark on a recorder channel must leave the channel's own item as it
  // was.
  g_bShowChannels = 0;
  GetDevTree()->SetDeviceAlarmIcon(&tree, Named("Channel-1"), 0, 1);
  EXPECT_EQ(TreeItemImage(ch1), kImgWatchedRecording);

  QTreeWidgetItem* pcam = tree.topLevelItem(0)->child(2)->child(0)->child(0);
  ASSERT_EQ(TreeItemText(pcam), "PCam");
  GetDevTree()->SetVssAlarmIcon(&tree, VssItems().front().Item, 1);
  EXPECT_EQ(TreeItemImage(pcam), kImgAlarm);
  // The state is set while the alarm icon is still showing, so this also proves that the refresh
  // replaces it.
  VssItems().front().Item.nState = 2;
  GetDevTree()->RefreshVssIcons(&tree);
  EXPECT_EQ(TreeItemImage(pcam), kImgWatched);
}

// The alarm mark finds its items through an index kept with the tree: every
// way the tree changes must keep it right (and never leave it pointing at a
// deleted item, which the sanitizer build would catch).
TEST_F(DevTreeTest, AlarmMarksFollowItemsAddedRemovedMovedAndRekeyed) {
  GetDevTree()->InitDevTree(&tree, 0);
  // A copy, because it serves as a key and for the expected icon long after the item it was read
  // from has been deleted.
  const DEV_INFO door = *TreeItemDev(tree.topLevelItem(0)->child(0)->child(0));
  ASSERT_STREQ(door.DevName, "Door");
  // Walks the tree afresh on each call, so no item pointer is kept across a rebuild or a delete.
  // The kind is checked as well as the text, so a folder or group of that name would not count.
  const auto doorItems = [&] {
    std::vector<QTreeWidgetItem*> found;
    std::function<void(QTreeWidgetItem*)> walk = [&](QTreeWidgetItem* it) {
      if (TreeItemKindOf(it) == TreeItemKind::Device && TreeItemText(it) == "Door") found.push_back(it);
      for (int i = 0; i < it->childCount(); ++i) walk(it->child(i));
    };
    walk(tree.topLevelItem(0));
    return found;
  };
  const auto mark = [&](const char* name, bool on) {
    GetDevTree()->SetDeviceAlarmIcon(&tree, Named(name), 0, on ? 1 : 0);
  };

  mark("Door", true);
  ASSERT_EQ(doorItems().size(), 1u);
  EXPECT_EQ(TreeItemImage(doorItems()[0]), kImgAlarm);

  // Rebuilt: the old items are gone, the new ones are marked.
  GetDevTree()->BuildOnlineTree(&tree, 0);
  ASSERT_EQ(doorItems().size(), 1u);
  mark("Door", true);
  EXPECT_EQ(TreeItemImage(doorItems()[0]), kImgAlarm);

  // Added: a second item of the same device is marked with the first.
  QTreeWidgetItem* root = tree.topLevelItem(0);
  // InsertItem gets only a text and an image. SetTreeItemDev supplies the device key through which
  // the mark finds the item.
  QTreeWidgetItem* added = GetDevTree()->InsertItem(&tree, root, std::string("Door"), kImgOnline);
  SetTreeItemDev(added, door);
  mark("Door", true);
  EXPECT_EQ(TreeItemImage(added), kImgAlarm);

  // Removed: deleting one item leaves the other marked, and nothing touches the deleted one.
  delete doorItems()[0];
  ASSERT_EQ(doorItems().size(), 1u);
  mark("Door", false);
  EXPECT_EQ(TreeItemImage(added), DevStateIcon(door));

  // Moved to another parent: still found.
  QTreeWidgetItem* folder = root->child(0);
  // takeChild gives up ownership without deleting, and addChild takes it over, so the same item
  // object lives on under the folder.
  folder->addChild(root->takeChild(root->indexOfChild(added)));
  mark("Door", true);
  EXPECT_EQ(TreeItemImage(added), kImgAlarm);

  // Given another device's key: the old name no longer reaches it, the new one does.
  const DEV_INFO* ch1 = nullptr;
  for (const DEV_INFO& d : g_lstDevInfo)
    if (!std::strcmp(d.DevName, "Channel-1")) ch1 = &d;
  ASSERT_NE(ch1, nullptr);
  // The item still shows the alarm from the step before. Resetting it first means that an
  // unchanged online icon proves the Door mark did not arrive.
  SetTreeItemImage(added, kImgOnline);
  SetTreeItemDev(added, *ch1);
  mark("Door", true);
  EXPECT_EQ(TreeItemImage(added), kImgOnline);
  mark("Channel-1", true);
  EXPECT_EQ(TreeItemImage(added), kImgAlarm);

  // A leaf that gets children is no longer marked; cleared, nothing is left to mark.
  mark("Channel-1", false);
  // The new child is owned by its parent item, so it needs no variable and goes away with
  // tree.clear().
  new QTreeWidgetItem(added);
  mark("Channel-1", true);
  EXPECT_NE(TreeItemImage(added), kImgAlarm);
  tree.clear();
  mark("Channel-1", true);
}

TEST_F(DevTreeTest, SearchStepsThroughMatchesByPinyinInitialsAndSubstrings) {
  DEV_INFO cn = Dev("10.0.0.9", "\xB4\xF3\xC3\xC5", "Lobby", DEV_TYPE_IPC, 1);  // "da men" (main gate)
  g_lstDevInfo.push_back(cn);
  GetDevTree()->InitDevTree(&tree, 0);
  struct Step { const char* query; const char* expect; };
  const Step steps[] = {
      {"dm", "\xB4\xF3\xC3\xC5"},  // pinyin initials
      {"Channel", "PNVR-Channel-12"},  // substring; each search goes on after the selection
      {"Channel", "Channel-1"},        // and wraps round
      {"Channel", "Channel-2"},
      {"Channel", "Channel-3"},
      {"Channel", "PNVR-Channel-12"},
      {"Lif", "Lift"},              // prefix
      {"Door", "Door"},
  };
  // The order of the steps matters, since each search starts from the item the previous one
  // selected. Four names contain "Channel", so the fifth such search is back at PNVR-Channel-12.
  for (const Step& s : steps) {
    ASSERT_EQ(GetDevTree()->SearchTree(&tree, s.query), 0) << s.query;
    EXPECT_EQ(TreeItemText(tree.currentItem()), s.expect) << s.query;
  }
  EXPECT_EQ(GetDevTree()->SearchTree(&tree, "zzz"), -1);
}

TEST(DevTreeChannel, NumbersAreTheWholeTrailingNumber) {
  // All the digits count, so "PNVR-Channel-12" gives 12 and not 2, and a letter after them is
  // ignored, as in "cam-7x". No digits, or a number too large for an int, gives 0.
  const std::pair<const char*, int> cases[] = {
      {"PNVR-Channel-12", 12}, {"Channel-3", 3}, {"cam-7x", 7}, {"Stream2", 2}, {"abc", 0}, {"", 0}, {"12", 12},
      {"x-99999999999", 0},
  };
  for (auto& [name, n] : cases) EXPECT_EQ(ChannelNumberOfName(name), n) << name;
}

TEST_F(DevTreeTest, OtherTreesMatchTheGoldenDump) {
  std::string out;
  USER_GROUP_INFO ug{};
  DT_SET(ug.GroupName, "Operators");
  g_lstUserGroupInfo = {ug};
  USER_INFO u1{}, u2{};
  DT_SET(u1.UserName, "alice");
  DT_SET(u1.GroupName, "Operators");
  // This user's group is not in the group list, so the golden dump also fixes how such a user is
  // shown.
  DT_SET(u2.UserName, "ghost");
  DT_SET(u2.GroupName, "Gone");
  g_lstUserInfo = {u1, u2};
  ROLE_INFO r{};
  DT_SET(r.RoleName, "Admin");
  g_lstRoleInfo = {r};
  // The global list holds a plain pointer, so the test keeps ownership and deletes the scheme at
  // the end.
  auto* scheme = new REC_SCHEME_INFO;
  DT_SET(scheme->SchemeName, "Nights");
  for (const char* n : {"NVR-A", "Channel-1", "Channel-2", "Deleted", "Lift"}) {
    DEV_INFO c{};
    DT_SET(c.DevName, n);
    // Only name and id are filled in, so these are all the scheme tree has to match a record by.
    DT_SET(c.DevId, !std::strcmp(n, "Lift") ? "10.0.0.3" : "10.0.0.4");
    scheme->lstDevInfo.push_back(c);
  }
  g_lstRecSchemeInfo = {scheme};
  GetDevTree()->BuildUserTree(&tree);
  out += "== users ==\n" + DumpTree(&tree);
  GetDevTree()->BuildRoleTree(&tree);
  out += "== roles ==\n" + DumpTree(&tree);
  GetDevTree()->BuildRecordSchemeTree(&tree);
  out += "== record strategies ==\n" + DumpTree(&tree);
  GetDevTree()->BuildDeviceList(&tree);
  out += "== flat list ==\n" + DumpTree(&tree);
  GetDevTree()->BuildTourDevTree(&tree);
  out += "== screen tour ==\n" + DumpTree(&tree);
  // Each entry is a map and its parent. Floor2 comes before its parent Building, and Room names
  // that parent in capitals, so neither list order nor letter case can be relied on.
  const std::vector<MapTreeEntry> maps = {{"Floor2", "Building"}, {"Building", ""}, {"Room", "BUILDING"}};
  GetDevTree()->BuildMapTree(&tree, maps);
  const std::vector<MapDevEntry> placed = {{"Building", "Door", "", 0}, {"room", "Door", "", 0}};
  DEV_INFO door{};
  std::strcpy(door.DevName, "Door");
  GetDevTree()->SetMapAlarmIcon(&tree, placed, door, 0, 1);
  GetDevTree()->AddMapItem(&tree, "Cellar", "building");
  // The parent does not exist here; the golden dump records the outcome.
  GetDevTree()->AddMapItem(&tree, "Nowhere", "NoSuchMap");
  out += "== maps ==\n" + DumpTree(&tree);
  ExpectGolden("devtree_other_trees.txt", out);
  g_lstRecSchemeInfo.clear();
  delete scheme;
  g_lstUserInfo.clear();
  g_lstUserGroupInfo.clear();
  g_lstRoleInfo.clear();
}

TEST_F(DevTreeTest, AMapItemMarksTheAlarmOfTheChannelPlacedOnItOnly) {
  QTreeWidget tree;
  GetDevTree()->BuildMapTree(&tree, {{"North", ""}, {"South", ""}});
  // Both recorders' Channel-2, one on each map; a record without an id
  // answers to its name.
  const std::vector<MapDevEntry> placed = {
      {"North", "Channel-2", "NVR1", 2}, {"South", "Channel-2", "NVR2", 2}, {"South", "Door", "", 0}};
  // Both placed records share the name Channel-2 and channel number 2, so only the recorder id
  // NVR2 can tell South from North.
  DEV_INFO ch2{};
  std::strcpy(ch2.DevId, "NVR2");
  std::strcpy(ch2.DevName, "Channel-2");
  ch2.DevType = DEV_TYPE_NVR;
  ch2.CurNVRChannel = 2;
  GetDevTree()->SetMapAlarmIcon(&tree, placed, ch2, 0, 1);
  EXPECT_EQ(TreeItemImage(GetDevTree()->FindItemByText(&tree, "South")), kImgAlarm);
  EXPECT_NE(TreeItemImage(GetDevTree()->FindItemByText(&tree, "North")), kImgAlarm);
  // Clears South first, so that the alarm expected there next can only come from the door.
  GetDevTree()->SetMapAlarmIcon(&tree, placed, ch2, 0, 0);
  DEV_INFO door{};
  std::strcpy(door.DevId, "door-id");
  std::strcpy(door.DevName, "Door");
  GetDevTree()->SetMapAlarmIcon(&tree, placed, door, 0, 1);
  EXPECT_EQ(TreeItemImage(GetDevTree()->FindItemByText(&tree, "South")), kImgAlarm);
  EXPECT_NE(TreeItemImage(GetDevTree()->FindItemByText(&tree, "North")), kImgAlarm);
}

TEST_F(DevTreeTest, InitCreatesControlsAndRegistersChannels) {
  // These only observe the fakes: each hook hands its object over, and the test later deletes it
  // through the global pointer.
  fakes::FakeDeviceControl* ctl = nullptr;
  fakes::FakeStreamPull* pull = nullptr;
  DeviceControlHook::Install([&] {
    auto p = std::make_unique<fakes::FakeDeviceControl>();
    ctl = p.get();
    return std::unique_ptr<IDeviceControl>(std::move(p));
  });
  StreamPullHook::Install([&] {
    auto p = std::make_unique<fakes::FakeStreamPull>();
    pull = p.get();
    return std::unique_ptr<IStreamPull>(std::move(p));
  });
  g_lstDevInfo.back().UseP2P = 1;            // "Stray": stream objects only
  g_lstDevInfo.front().VisitMod = 2;         // "Door": by serial number
  ASSERT_EQ(GetDevTree()->Init(), 0);
  ASSERT_TRUE(ctl && pull && g_pAuxPTZ == ctl && g_pRtspPullCtrl == pull && g_pAuxPTZEvents);
  for (const DEV_INFO& d : g_lstDevInfo) {
    EXPECT_TRUE(d.MainStream && d.SubStream) << d.DevName;
    EXPECT_EQ(d.AuxPtz, ctl);
  }
  // 12 records: Stray (P2P) is skipped, the video server's second record too.
  EXPECT_EQ(ctl->log.CallsOf("AddDeviceEx").size(), 1u);
  EXPECT_EQ(ctl->log.CallsOf("AddDevice").size(), 9u);
  EXPECT_EQ(ctl->log.CallsOf("SetSyncTime").size(), 9u);  // none for the video server
  EXPECT_EQ(g_lstDevInfo.back().AuxPtzId, 0);
  // Each record has a main and a sub stream, Stray included, so twelve records give 24 sinks.
  EXPECT_EQ(pull->SinkCount(), 2 * g_lstDevInfo.size());

  // Releasing a channel frees its stream objects and unregisters it.
  DEV_INFO& door = g_lstDevInfo.front();
  const int id = door.AuxPtzId;
  ASSERT_GT(id, 0);
  ReleaseChannelObjects(door);
  EXPECT_EQ(door.MainStream, nullptr);
  EXPECT_EQ(door.SubStream, nullptr);
  EXPECT_FALSE(ctl->HasDevice(id));
  // Door is released a second time here, and the sink count must still come down to exactly zero.
  for (DEV_INFO& d : g_lstDevInfo) ReleaseChannelObjects(d);
  EXPECT_EQ(pull->SinkCount(), 0u);
  // The event object is detached before either side is deleted. The channels were released
  // earlier, while the control they point to still existed.
  g_pAuxPTZ->Advise(nullptr);
  delete g_pAuxPTZ;
  delete g_pAuxPTZEvents;
  delete g_pRtspPullCtrl;
  g_pAuxPTZ = nullptr;
  g_pAuxPTZEvents = nullptr;
  g_pRtspPullCtrl = nullptr;
  // The hooks capture local variables by reference, so they must be removed before this test
  // returns.
  DeviceControlHook::Install(nullptr);
  StreamPullHook::Install(nullptr);
}

}  // namespace
