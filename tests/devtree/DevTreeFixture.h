// Fixture lists for the device-tree tests: groups, cameras, a recorder with
// channels, a video server, a decoder, a platform-server record and one
// platform server whose items include a cycle of parent indices.
#pragma once

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "app/ConfigRecords.h"
#include "app/PageGlobals.h"
#include "platform/StringTable.h"

namespace devtree_test {

// A text longer than the field is cut to n - 1 characters and still ends in a null, so n must be
// at least 1.
inline void Copy(char* dst, std::size_t n, const char* src) { std::snprintf(dst, n, "%s", src); }
// Takes the bound from sizeof, so the field has to be a char array; for a pointer it would be the
// pointer's own size.
#define DT_SET(field, text) devtree_test::Copy(field, sizeof(field), text)

// Starts from a zeroed record, so Watching, Recording, NVRChannels and Resolution stay 0 or empty
// until a test sets them. The id fills both DevId and IPAddr; records built with one id, such as a
// recorder and its channels, differ by ch, which is 0 for the recorder itself.
inline DEV_INFO Dev(const char* id, const char* name, const char* group, int type, int online, int ch = 0) {
  DEV_INFO d{};
  DT_SET(d.DevId, id);
  DT_SET(d.DevName, name);
  DT_SET(d.GroupName, group);
  DT_SET(d.IPAddr, id);
  DT_SET(d.LoginName, "admin");
  DT_SET(d.LoginPsw, "secret-psw");
  DT_SET(d.DefRes, "D1");
  d.DevType = type;
  d.Online = online;
  d.CurNVRChannel = ch;
  d.PtzPort = 9000;
  return d;
}

// Every item gets the same node MAC, so keys of the form MAC:address differ by address alone. The
// login handle is not here but in the owning VSS_INFO.
inline VSS_KEPT_ITEM Vss(int kind, const char* addr, const char* name, int parent, int index, int state) {
  VSS_KEPT_ITEM k{};
  k.Item.nKind = kind;
  DT_SET(k.Item.szAddress, addr);
  DT_SET(k.Item.szName, name);
  DT_SET(k.Item.szNodeMac, "00-11-22-33-44-55");
  k.Item.nParentIndex = parent;
  k.Item.nIndex = index;
  k.Item.nState = state;
  return k;
}

// A function's static list keeps its address for the whole run, which the pDevList pointer set in
// LoadFixture depends on. Tests change items through it; the next LoadFixture empties and refills
// it.
inline std::list<VSS_KEPT_ITEM>& VssItems() {
  static std::list<VSS_KEPT_ITEM> items;
  return items;
}

// Replaces whatever an earlier test left in the lists. Order and number matter to the tests: they
// reach Door as the first record, compare the whole order of names and count 12 devices.
inline void LoadFixture() {
  g_lstDevInfo.clear();
  g_lstDevGroupInfo.clear();
  g_lstVssInfo.clear();
  for (const char* g : {"Default", "Lobby"}) {
    DEV_GROUP_INFO gi{};
    DT_SET(gi.GroupName, g);
    g_lstDevGroupInfo.push_back(gi);
  }
  g_lstDevInfo.push_back(Dev("10.0.0.1", "Door", "Default", DEV_TYPE_IPC, 1));
  DEV_INFO hall = Dev("10.0.0.2", "Hall", "Default", DEV_TYPE_IPC, 0);
  g_lstDevInfo.push_back(hall);
  g_lstDevInfo.push_back(Dev("10.0.0.4", "NVR-A", "Default", DEV_TYPE_NVR, 1, 0));
  for (int c = 1; c <= 3; ++c) {
    // c != 3 puts channels 1 and 2 on line and leaves Channel-3 off line for the refusal tests.
    DEV_INFO ch = Dev("10.0.0.4", ("Channel-" + std::to_string(c)).c_str(), "Default", DEV_TYPE_NVR, c != 3, c);
    if (c == 2) ch.Watching = 1;
    g_lstDevInfo.push_back(ch);
  }
  g_lstDevInfo.push_back(Dev("10.0.0.5", "Platform-1", "Default", DEV_TYPE_PLATFORM, 1));
  DEV_INFO lift = Dev("10.0.0.3", "Lift", "Lobby", DEV_TYPE_IPC, 1);
  lift.Watching = 1;
  lift.Recording = 1;
  g_lstDevInfo.push_back(lift);
  DEV_INFO gate1 = Dev("10.0.0.6", "Gate-Stream1", "Lobby", DEV_TYPE_DVS, 1);
  gate1.Recording = 1;
  g_lstDevInfo.push_back(gate1);
  g_lstDevInfo.push_back(Dev("10.0.0.6", "Gate-Stream2", "Lobby", DEV_TYPE_DVS, 1));
  g_lstDevInfo.push_back(Dev("10.0.0.7", "Wall-Dec", "Lobby", DEV_TYPE_DECODER, 1));
  // Its group is missing from g_lstDevGroupInfo on purpose: a device that belongs to no listed
  // group.
  g_lstDevInfo.push_back(Dev("10.0.0.8", "Stray", "NoSuchGroup", DEV_TYPE_IPC, 1));

  auto& items = VssItems();
  items.clear();
  items.push_back(Vss(1, "10.1.0.1", "PCam", 0, 1, 1));
  items.push_back(Vss(1, "10.1.0.2", "PCamOff", 0, 2, 0));
  items.push_back(Vss(1, "10.1.0.3", "PCamOdd", 0, 3, 7));  // a state no build shows
  items.push_back(Vss(3, "10.1.0.9", "Sub1", 0, 4, 1));
  items.push_back(Vss(4, "10.1.0.10", "PNVR", 4, 5, 1));
  items.push_back(Vss(4, "10.1.0.10", "PNVR-Channel-12", 4, 6, 2));
  items.push_back(Vss(0, "10.1.0.11", "PDVS-Stream2", 4, 7, 3));
  // A peer answer whose parent indices loop: CycA -> CycB -> CycC(index 8 again).
  items.push_back(Vss(3, "", "CycA", 0, 8, 1));
  items.push_back(Vss(3, "", "CycB", 8, 9, 1));
  items.push_back(Vss(3, "", "CycC", 9, 8, 1));
  VSS_INFO s{};
  DT_SET(s.DevName, "SvrA");
  // Only the address is stored, and hLogin stays 0 until a test sets it.
  s.pDevList = &items;
  g_lstVssInfo.push_back(s);
}

// Sets the globals only. A tree that is already built keeps its items until the pane builds it
// again. Channels are shown on pages 0, 1 and 2.
inline void SetPage(int page, int cfg = -1) {
  g_nCurPage = page;
  g_nCfgPage = cfg;
  g_bShowChannels = (page == 0 || page == 1 || page == 2) ? 1 : 0;
}

// A failed ASSERT leaves this helper only; the calling test runs on.
inline void UseEnglish() {
  ASSERT_TRUE(platform::LoadLanguagePack(QString::fromUtf8(std::getenv("QJ_TEST_BINARY_DIR")) + "/bin/strings/en"));
}

// Compares text with the golden file tests/devtree/golden/<name>; with
// QJ_UPDATE_GOLDEN=1 in the environment it writes the file instead.
inline void ExpectGolden(const std::string& name, const std::string& text) {
  // The variable must be set: a std::string cannot be built from a null pointer.
  const std::string path = std::string(std::getenv("QJ_TEST_SOURCE_DIR")) + "/tests/devtree/golden/" + name;
  // Only the first character is looked at. In this mode nothing is compared, so the check passes.
  if (const char* u = std::getenv("QJ_UPDATE_GOLDEN"); u && *u == '1') {
    std::ofstream(path, std::ios::binary) << text;
    return;
  }
  std::ifstream in(path, std::ios::binary);
  ASSERT_TRUE(in) << "no golden file " << path;
  std::stringstream ss;
  ss << in.rdbuf();
  EXPECT_EQ(ss.str(), text) << "golden " << name;
}

}  // namespace devtree_test
