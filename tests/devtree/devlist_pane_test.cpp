/*
 * Drives the device list pane without a main window. Each test loads the shared device lists,
 * gives CDeviceListDlg a host that writes its callbacks down as text, and then drags, clicks or
 * runs commands on tree items. Results are read from that text, from the pane's m_nLastMessage and
 * from the global lists. Page, login type and lists are globals shared by all the tests, so they
 * are set before the pane builds its tree and put back afterwards. A test that switches pages
 * calls OnBnClickedGroupView again when it needs the tree to follow.
 */
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QTimer>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include "fakes/FakeStreamPull.h"

#include <string>
#include <vector>

#include "DevTreeFixture.h"
#include "app/AppSettings.h"
#include "app/DevInfoFile.h"
#include "devtree/ControlObjects.h"
#include "devtree/DeviceListDlg.h"
#include "devtree/RenameDlg.h"
#include "cloud/CloudHttp.h"
#include "cloud/FakeHttpServer.h"
#include "support/WaitFor.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

using namespace devtree_test;

namespace {

// Appends a line to calls for each request it notes, so one vector comparison checks which
// requests came, with what arguments and in what order. The plain fields are the answers it gives
// back and may be changed in mid-test. A null device, group or platform item in the click
// callbacks is written as "-"; the channel, drop and play callbacks need a real record.
struct RecordingHost : DevListHost {
  bool overLimit = false;
  int panes = 16;
  // Handed back by PrepareVssDropPane. With -1 the tests expect SetVssToMonitor(0) after the
  // invite, with 1 they expect SetVssToMonitor(1).
  int dropTarget = -1;
  std::vector<std::string> calls;
  bool IsMemoryOverLimit() override { return overLimit; }
  void OnDevItemClicked(const DEV_INFO* d) override { calls.push_back(std::string("clicked ") + (d ? d->DevName : "-")); }
  void ShowDevGroupInfo(const DEV_GROUP_INFO* g) override {
    calls.push_back(std::string("group ") + (g ? g->GroupName : "-"));
  }
  void OnVssItemClicked(const VSS_KEPT_ITEM* v) override { calls.push_back(std::string("vss ") + (v ? v->Item.szName : "-")); }
  void OnChannelItemClicked(const DEV_INFO* d) override { calls.push_back(std::string("channel ") + d->DevName); }
  void DropOnPane(QWidget*, DEV_INFO* d) override { calls.push_back(std::string("pane ") + d->DevName); }
  void DropOnTVWall(QPoint, DEV_INFO* d) override { calls.push_back(std::string("tvwall ") + d->DevName); }
  void DropCameraOnTVWall(QPoint, DEV_INFO* d) override { calls.push_back(std::string("tvwallcam ") + d->DevName); }
  void DropOnMap(QPoint, DEV_INFO* d) override { calls.push_back(std::string("map ") + d->DevName); }
  void PlayOnSelPane(DEV_INFO* d) override {
    // Channel and resolution are written too, since the pane may settle both before it asks for
    // the play.
    calls.push_back(std::string("play ") + d->DevName + " ch" + std::to_string(d->CurNVRChannel) + " res " + d->Resolution);
  }
  int PrepareVssDropPane(QWidget*) override {
    calls.push_back("prepare pane");
    return dropTarget;
  }
  void StopVssPaneShowing(const VSS_DEV_ITEM& v) override { calls.push_back(std::string("stop ") + v.szName); }
  int MainGridPaneCount() override { return panes; }
  void InviteDeviceVideo(long h, const std::string& key, int stream, int ch) override {
    calls.push_back("invite " + std::to_string(h) + " " + key + " s" + std::to_string(stream) + " ch" + std::to_string(ch));
  }
  void SetVssToMonitor(int v) override { calls.push_back("tomonitor " + std::to_string(v)); }
};

// Gives each test a fresh pane on the live page with the group tree built. The pane owns the host;
// the raw pointer here is good only while the pane lives.
class DevListPane : public ::testing::Test {
 protected:
  void SetUp() override {
    UseEnglish();
    LoadFixture();
    SetPage(0);
    // A value of its own, so that it can be recognised as the first number of the "invite 77 ..."
    // lines.
    g_lstVssInfo.front().hLogin = 77;
    auto h = std::make_unique<RecordingHost>();
    host = h.get();
    pane = std::make_unique<CDeviceListDlg>(nullptr, std::move(h));
    pane->resize(219, 600);
    pane->OnBnClickedGroupView();
  }
  void TearDown() override {
    // The pane goes first, while the records its tree shows still exist.
    pane.reset();
    g_lstDevInfo.clear();
    g_lstVssInfo.clear();
    g_nLoginType = 0;
    g_nAutoSwitchStream = 0;
    SetPage(0);
  }
  // Returns the first visible item with exactly this text; platform narrows the search to platform
  // items when a device could carry the same text. A miss records a failure and returns null, and
  // the test goes on with that null.
  QTreeWidgetItem* Find(const char* text, bool platform = false) {
    for (QTreeWidgetItem* it : VisibleItems(pane->Tree()))
      if (TreeItemText(it) == text && (!platform || IsPlatformItem(it))) return it;
    ADD_FAILURE() << "no item " << text;
    return nullptr;
  }
  // Drags the item and drops it over a window that has a parent.
  void DragDrop(const char* text, bool platform = false) {
    // Calls and message are emptied first, so what a test reads afterwards comes from this drop
    // alone. The positions are arbitrary; the window passed to OnLButtonUp is what the drop lands
    // on.
    host->calls.clear();
    pane->m_nLastMessage = 0;
    ASSERT_TRUE(pane->OnBeginDrag(Find(text, platform))) << text;
    pane->OnMouseMove(QPoint(300, 300));
    pane->OnLButtonUp(QPoint(300, 300), &child);
  }
  // Declared before child on purpose. Members are destroyed in reverse order, so child leaves its
  // parent first; the other way round the parent would delete a child that was never allocated by
  // itself.
  QWidget parentWnd;
  QWidget child{&parentWnd};
  RecordingHost* host = nullptr;
  std::unique_ptr<CDeviceListDlg> pane;
};

TEST_F(DevListPane, SearchFindsByInitialsAndReportsNothingFound) {
  pane->SearchEdit()->setText("");
  pane->OnSearch();
  EXPECT_EQ(pane->m_nLastMessage, 0);  // an empty text does nothing
  pane->SearchEdit()->setText("Gat");
  pane->OnSearch();
  // Both Gate streams begin with "Gat"; the earlier one in the tree is chosen.
  EXPECT_EQ(TreeItemText(pane->Tree()->currentItem()), "Gate-Stream1");
  pane->SearchEdit()->setText("nothing-like-it");
  pane->OnSearch();
  EXPECT_EQ(pane->m_nLastMessage, 330);
}

// NVR-A stands below the top level but has channels under it, so it is refused just as the group
// is. Door and Channel-1 have nothing below them and may be dragged.
TEST_F(DevListPane, OnlyLeavesBelowTheTopLevelCanBeDragged) {
  EXPECT_FALSE(pane->OnBeginDrag(Find("Default")));
  EXPECT_FALSE(pane->OnBeginDrag(Find("NVR-A")));
  EXPECT_FALSE(pane->OnBeginDrag(nullptr));
  EXPECT_TRUE(pane->OnBeginDrag(Find("Channel-1")));
  // Ends the drag over no window, so the next OnBeginDrag starts with none under way.
  pane->OnLButtonUp(QPoint(), nullptr);
  EXPECT_TRUE(pane->OnBeginDrag(Find("Door")));
  pane->OnLButtonUp(QPoint(), nullptr);
  // The rule holds for the record scheme tree as well: its first top-level item is refused.
  pane->ShowRecordSchemeTree();
  EXPECT_FALSE(pane->OnBeginDrag(pane->Tree()->topLevelItem(0)));
}

// A pane hidden mid-drag (its page switched away) gets no button-up: the
// drag ends there, and a later button-up drops nothing.
TEST_F(DevListPane, ADragEndsWhenThePaneIsHidden) {
  // The pane has to be visible first, because Qt sends no hide event to a widget that was not
  // shown.
  pane->show();
  ASSERT_TRUE(pane->OnBeginDrag(Find("Door")));
  pane->OnMouseMove(QPoint(300, 300));
  pane->hide();
  EXPECT_FALSE(pane->m_bDragging);
  host->calls.clear();
  pane->OnLButtonUp(QPoint(300, 300), &child);
  EXPECT_TRUE(host->calls.empty());
}

// The same gesture ends in different callbacks: on page 0 a video pane, on page 2 nothing, on page
// 4 the TV wall for a decoder, and with owner kind 5 the map.
TEST_F(DevListPane, DropsGoWhereTheOwnerAndPageSay) {
  DragDrop("Door");
  EXPECT_EQ(host->calls, std::vector<std::string>{"pane Door"});
  // The fixture leaves Resolution empty, so "D1" can only have been copied from DefRes by the
  // drop.
  EXPECT_STREQ(g_lstDevInfo.front().Resolution, "D1");  // camera reset to its default resolution
  SetPage(2);
  pane->OnBnClickedGroupView();
  DragDrop("Door");
  EXPECT_TRUE(host->calls.empty());  // alarm query page: nothing
  SetPage(4);
  pane->OnBnClickedGroupView();
  DragDrop("Door");
  DragDrop("Wall-Dec");
  EXPECT_EQ(host->calls, std::vector<std::string>{"tvwall Wall-Dec"});
  // Back to the live page, so that the owner kind alone turns the drop from a pane to the map.
  SetPage(0);
  pane->m_nOwnerKind = 5;
  pane->OnBnClickedGroupView();
  DragDrop("Lift");
  EXPECT_EQ(host->calls, std::vector<std::string>{"map Lift"});
}

// Drop and double click must refuse for the same reasons with the same message number, 0 meaning
// accepted. Each row sets the memory limit and the login type again, so the rows do not depend on
// their order.
TEST_F(DevListPane, RefusalsOfDropAndDoubleClick) {
  struct Case { const char* item; bool overLimit; int login; int message; };
  const Case cases[] = {
      {"Door", true, 0, 1424},        // memory at or over the limit
      {"Hall", false, 0, 821},        // off line
      {"Channel-3", false, 0, 821},   // off-line recorder channel
      {"PCamOff", false, 0, 821},     // off-line platform channel
      {"Door", false, 1, 0},          // cloud login with name and password: accepted
  };
  for (const Case& c : cases) {
    host->overLimit = c.overLimit;
    g_nLoginType = c.login;
    DragDrop(c.item);
    EXPECT_EQ(pane->m_nLastMessage, c.message) << "drop " << c.item;
    // Without this the message left by the drop would satisfy the double click's check.
    pane->m_nLastMessage = 0;
    pane->OnDblClkTree(Find(c.item));
    EXPECT_EQ(pane->m_nLastMessage, c.message) << "double click " << c.item;
  }
  g_nLoginType = 1;
  host->overLimit = false;
  // Empties Door's password. Under a cloud login the drop that was accepted with a password is now
  // refused with 1432.
  g_lstDevInfo.front().LoginPsw[0] = 0;
  DragDrop("Door");
  EXPECT_EQ(pane->m_nLastMessage, 1432);
}

// The channel number is read from the end of the item's name, all digits of it: "PNVR-Channel-12"
// must give ch12, not ch1 or ch2. The invite's key is the node MAC, a colon and the item's
// address.
TEST_F(DevListPane, PlatformChannelsOpenWithTheWholeChannelNumber) {
  DragDrop("PNVR-Channel-12");  // watched (state 2): its pane stops first
  EXPECT_EQ(host->calls, (std::vector<std::string>{"prepare pane", "stop PNVR-Channel-12",
                                                   "invite 77 00-11-22-33-44-55:10.1.0.10 s0 ch12", "tomonitor 0"}));
  host->dropTarget = 1;
  VssItems().back().Item.nStream = 0;
  DragDrop("Stream2", true);  // a video-server item: channel 2 from its name
  EXPECT_EQ(host->calls.back(), "tomonitor 1");
  // Entry 0 is "prepare pane". The invite follows directly at entry 1, because this item's state
  // is 3 and not the watched 2, so no stop comes between.
  EXPECT_EQ(host->calls[1], "invite 77 00-11-22-33-44-55:10.1.0.11 s0 ch2");
  // With automatic switching on and a grid of 4 panes, the expected stream goes from s0 to s1. The
  // double click prepares no drop pane, so the invite is the only call.
  g_nAutoSwitchStream = 1;
  host->panes = 4;
  host->calls.clear();
  pane->OnDblClkTree(Find("PCam"));
  EXPECT_EQ(host->calls, std::vector<std::string>{"invite 77 00-11-22-33-44-55:10.1.0.1 s1 ch0"});
  SetPage(4);
  DragDrop("PCam");
  EXPECT_TRUE(host->calls.empty());  // platform channels drop only on the live page
}

// The expected text ends in an empty resolution: playing a recorder channel by double click leaves
// the field as the fixture made it, while the channel number 2 is passed on.
TEST_F(DevListPane, DoubleClickPicksTheRecorderChannelOnTheLivePageOnly) {
  for (DEV_INFO& d : g_lstDevInfo) d.NVRChannels = 8;
  host->calls.clear();
  pane->OnDblClkTree(Find("Channel-2"));
  EXPECT_EQ(host->calls, std::vector<std::string>{"play Channel-2 ch2 res "});
  // On page 1 a double click on a camera that is on line plays nothing.
  SetPage(1);
  host->calls.clear();
  pane->OnDblClkTree(Find("Door"));
  EXPECT_TRUE(host->calls.empty());
}

// A group click reports the group and then a null device; a device click reports the device and
// then a null group, so the earlier choice is cleared either way. A platform item gives a single
// vss call. On pages 1 and 2 a recorder's channel goes to the channel callback, and a click on no
// item reports null for both group and device.
TEST_F(DevListPane, ClicksFollowTheItemRules) {
  pane->OnClickTree(Find("Default"));
  pane->OnClickTree(Find("NVR-A"));
  pane->OnClickTree(Find("Door"));
  pane->OnClickTree(Find("PCam"));
  SetPage(1);
  pane->OnClickTree(Find("Channel-1"));
  pane->OnClickTree(nullptr);
  // The alarm query page: a recorder's channel reaches it too.
  SetPage(2);
  pane->OnClickTree(Find("Channel-2"));
  EXPECT_EQ(host->calls, (std::vector<std::string>{"group Default", "clicked -", "clicked NVR-A", "group -",
                                                   "clicked Door", "group -", "vss PCam",
                                                   "channel Channel-1", "group -", "clicked -", "channel Channel-2"}));
  // Door was the last device chosen on the live page; the channel clicks and the empty click after
  // it leave the selection as it was.
  EXPECT_STREQ(g_SelDevInfo.DevName, "Door");
}

// Compares nothing: it fails only if an item is missing or the picture cannot be saved.
TEST_F(DevListPane, ScreenshotForReview) {
  pane->SearchEdit()->setText("Gate");
  pane->show();
  pane->Tree()->setCurrentItem(Find("Channel-2"));
  // Lets the pending show, layout and paint events run before the picture is taken.
  QApplication::processEvents();
  const QString dir = QString::fromUtf8(std::getenv("QJ_TEST_BINARY_DIR")) + "/screenshots";
  QDir().mkpath(dir);
  const QString path = dir + "/device_list_pane.png";
  ASSERT_TRUE(pane->grab().save(path));
}

}  // namespace

namespace {

// Adds the answers that the menu commands ask for: confirming a delete, a new name, the cloud's
// result. RebuildAllDevTrees is only noted here, so a test that goes on after a command has to
// build the tree again itself.
struct CommandHost : RecordingHost {
  bool confirm = false;
  int asked = 0;
  std::string newName = "Front door";
  int cloudResult = 0;
  void RebuildAllDevTrees() override { calls.push_back("rebuild"); }
  bool ConfirmDeleteBusy() override {
    ++asked;
    return confirm;
  }
  void StopWatch(DEV_INFO* d) override {
    calls.push_back(std::string("stopwatch ") + d->DevName);
    // Clears the flag as a real stop would, so the record no longer counts as watched.
    d->Watching = 0;
  }
  std::string LocalMac() override { return "AA-BB-CC-DD-EE-FF"; }
  void ReportDeviceState(const std::string& key, int ch, int state) override {
    calls.push_back("report " + key + " ch" + std::to_string(ch) + " " + std::to_string(state));
  }
  void NotifyUpdateDeviceList() override { calls.push_back("notify"); }
  // Notes the name offered before replacing it, and true stands for a dialog that was accepted.
  bool AskNewName(std::string& name) override {
    calls.push_back("ask " + name);
    name = newName;
    return true;
  }
  // The main window's rename keeps the device's places; here the record
  // takes the name.
  void RenameDevice(const std::string& devId, const std::string& name) override {
    calls.push_back("rename " + devId + " " + name);
    for (DEV_INFO& d : g_lstDevInfo)
      if (devId == d.DevId) {
        // Stops at the first record with this id. A recorder's channels share its id and stand
        // after it, so they would keep their names.
        std::snprintf(d.DevName, sizeof d.DevName, "%s", name.c_str());
        break;
      }
  }
  bool realCloud = false;  // the HTTP client against the servers set by the test
  CloudRename CloudRenameFunction() override {
    if (realCloud) return DevListHost::CloudRenameFunction();
    // The pane outlives each rename these tests start and waits for it.
    return [this](const std::string& devId, const std::string& utf8, const std::string&, const std::string&) {
      // This can run off the window's thread and calls has no lock, so tests read the list only
      // after RenameBusy() has turned false.
      calls.push_back("cloud " + devId + " " + utf8);
      return cloudResult;
    };
  }
};

// Runs the commands on page 3 with a temporary folder as the application's directory, so the
// device file they save is a private one that each test starts without.
class GroupCommands : public ::testing::Test {
 protected:
  void SetUp() override {
    UseEnglish();
    // mkdtemp writes the folder's name over the X's, so this must be a writable array and not a
    // pointer to a literal.
    char tmpl[] = "/tmp/qj_devtree_XXXXXX";
    ASSERT_NE(::mkdtemp(tmpl), nullptr);
    dir = tmpl;
    QDir().mkpath(QString::fromStdString(dir + "/Config"));
    ::setenv("IPCCLIENT_APP_DIR", dir.c_str(), 1);
    LoadFixture();
    SetPage(3, 0);
    auto h = std::make_unique<CommandHost>();
    host = h.get();
    pane = std::make_unique<CDeviceListDlg>(nullptr, std::move(h));
    pane->OnBnClickedGroupView();
  }
  void TearDown() override {
    pane.reset();
    FlushDevInfoSave();  // nothing may still write into the folder removed below
    g_lstDevInfo.clear();
    g_lstVssInfo.clear();
    g_nLoginType = 0;
    SetPage(0);
    QDir(QString::fromStdString(dir)).removeRecursively();
  }
  // The device list's order in memory, as names joined by commas.
  std::string Names() {
    std::string s;
    for (const DEV_INFO& d : g_lstDevInfo) s += std::string(s.empty() ? "" : ",") + d.DevName;
    return s;
  }
  // The saved file's text, or an empty string when there is no file, which is how a test sees that
  // nothing was saved.
  std::string SavedFile() {
    FlushDevInfoSave();  // the commands save on a worker
    QFile f(QString::fromStdString(dir + "/Config/DevInfo.xml"));
    if (!f.open(QIODevice::ReadOnly)) return {};
    return f.readAll().toStdString();
  }
  // The order in which the names appear in the saved file.
  std::string SavedOrder(const std::vector<std::string>& names) {
    const std::string file = SavedFile();
    std::vector<std::pair<size_t, std::string>> pos;
    // The brackets make the whole element text match, so a name that is part of a longer one is
    // not counted. A missing name gets npos, the largest position; it sorts last and shows as "?".
    for (const auto& n : names) pos.push_back({file.find(">" + n + "<"), n});
    std::sort(pos.begin(), pos.end());
    std::string s;
    for (auto& [p, n] : pos) s += std::string(s.empty() ? "" : ",") + (p == std::string::npos ? "?" : n);
    return s;
  }
  // Makes the item current, which is the one the group commands work on. A miss ends this helper,
  // not the test.
  void Select(const char* text) {
    for (QTreeWidgetItem* it : VisibleItems(pane->Tree()))
      if (TreeItemText(it) == text) {
        pane->Tree()->setCurrentItem(it);
        return;
      }
    FAIL() << text;
  }
  std::string dir;
  CommandHost* host = nullptr;
  std::unique_ptr<CDeviceListDlg> pane;
};

TEST_F(GroupCommands, SortPutsTheGroupLastWithChannelsAfterTheirRecorder) {
  // Channels standing 3, 1, 2 in the list.
  auto ch1 = std::find_if(g_lstDevInfo.begin(), g_lstDevInfo.end(), [](auto& d) { return d.CurNVRChannel == 1; });
  // splice inserts before its first argument. Three places on from Channel-1 stands Platform-1, so
  // the channel lands between Channel-3 and Platform-1.
  g_lstDevInfo.splice(std::next(ch1, 3), g_lstDevInfo, ch1);  // 2, 3, 1
  auto ch2 = std::find_if(g_lstDevInfo.begin(), g_lstDevInfo.end(), [](auto& d) { return d.CurNVRChannel == 2; });
  g_lstDevInfo.splice(std::next(ch2, 3), g_lstDevInfo, ch2);  // 3, 1, 2
  Select("Default");
  pane->OnSortAsc();
  // The other groups keep their order at the front and the sorted group follows. The channels,
  // shuffled above, stand 1, 2, 3 behind their recorder.
  EXPECT_EQ(Names(), "Lift,Gate-Stream1,Gate-Stream2,Wall-Dec,Stray,Door,Hall,NVR-A,Channel-1,Channel-2,Channel-3,"
                     "Platform-1");
  EXPECT_EQ(SavedOrder({"Door", "Hall", "NVR-A", "Lift", "Stray"}), "Lift,Stray,Door,Hall,NVR-A");
  EXPECT_EQ(host->calls.back(), "rebuild");
  // The host only noted the rebuild, so the tree still shows the old order until this call.
  pane->OnBnClickedGroupView();
  Select("Default");
  pane->OnSortDesc();
  // Only the devices turn round; the channels still count upwards behind NVR-A.
  EXPECT_EQ(Names(), "Lift,Gate-Stream1,Gate-Stream2,Wall-Dec,Stray,Platform-1,NVR-A,Channel-1,Channel-2,"
                     "Channel-3,Hall,Door");
}

TEST_F(GroupCommands, MoveKeepsBlocksTogether) {
  Select("NVR-A");
  // The recorder takes its three channels along: all four records pass Hall in one move.
  EXPECT_EQ(pane->OnMoveUp(), 0);
  EXPECT_EQ(Names(), "Door,NVR-A,Channel-1,Channel-2,Channel-3,Hall,Platform-1,Lift,Gate-Stream1,Gate-Stream2,"
                     "Wall-Dec,Stray");
  EXPECT_NE(SavedFile().find("NVR-A"), std::string::npos);
  pane->OnBnClickedGroupView();
  Select("Door");
  host->calls.clear();
  EXPECT_EQ(pane->OnMoveUp(), 1);  // the first of the list: nothing moves, nothing saved
  EXPECT_TRUE(host->calls.empty());
  Select("Door");
  // Moving down is by blocks too: Door passes NVR-A and its channels, four records, rather than
  // landing among them.
  EXPECT_EQ(pane->OnMoveDown(), 0);
  EXPECT_EQ(Names(), "NVR-A,Channel-1,Channel-2,Channel-3,Door,Hall,Platform-1,Lift,Gate-Stream1,Gate-Stream2,"
                     "Wall-Dec,Stray");
  pane->OnBnClickedGroupView();
  Select("Channel-1");
  const std::string before = Names();
  // 0 does not prove that something moved, hence the comparison of the names before and after.
  EXPECT_EQ(pane->OnMoveDown(), 0);  // a recorder channel does not move alone
  EXPECT_EQ(Names(), before);
}

TEST_F(GroupCommands, DeleteReleasesChannelsAndReportsThemByChannelKey) {
  // Every stream object is advised on the puller while it lives.
  fakes::FakeStreamPull pull;
  // The stream objects made below register with this puller, so it is set before them.
  g_pRtspPullCtrl = &pull;
  for (DEV_INFO& d : g_lstDevInfo) GiveStreamObjects(d);
  // Two sinks for each record: 12 records make 24.
  ASSERT_EQ(pull.SinkCount(), 2 * g_lstDevInfo.size());
  g_lstDevInfo.front().Watching = 1;  // Door is shown: the delete asks first
  Select("Default");
  host->confirm = false;
  pane->OnDeleteGroupDevs();
  // Two records of the group are watched, Door and Channel-2, yet the question comes once.
  // Refusing it keeps all 12 records.
  EXPECT_EQ(host->asked, 1);
  EXPECT_EQ(g_lstDevInfo.size(), 12u);
  host->confirm = true;
  host->calls.clear();
  pane->OnDeleteGroupDevs();
  // Door, Hall, NVR-A and its three channels are gone; Platform-1 belongs to the same group but is
  // kept.
  EXPECT_EQ(Names(), "Platform-1,Lift,Gate-Stream1,Gate-Stream2,Wall-Dec,Stray");  // platform servers stay
  // Both watched records are stopped before anything is reported. Then only the two cameras are
  // reported, each with this machine's MAC, its address, channel 0 and state 0; the recorder and
  // its channels give no report.
  EXPECT_EQ(host->calls, (std::vector<std::string>{"stopwatch Door", "stopwatch Channel-2", "notify",
                                                   "report AA-BB-CC-DD-EE-FF:10.0.0.1 ch0 0",
                                                   "report AA-BB-CC-DD-EE-FF:10.0.0.2 ch0 0", "rebuild"}));
  EXPECT_EQ(pane->m_nLastMessage, 610);
  const std::string saved = SavedFile();
  EXPECT_EQ(saved.find("Door"), std::string::npos);
  EXPECT_NE(saved.find("Lift"), std::string::npos);
  // The deleted channels' stream objects are gone, watched ones included.
  EXPECT_EQ(pull.SinkCount(), 2 * g_lstDevInfo.size());
  // The remaining stream objects must go while the puller still exists, since it is a local of
  // this test.
  for (DEV_INFO& d : g_lstDevInfo) ReleaseChannelObjects(d);
  EXPECT_EQ(pull.SinkCount(), 0u);
  // TearDown runs after the local puller is destroyed, so the global must not keep its address.
  g_pRtspPullCtrl = nullptr;
}

// The first sort, under a local login, makes the file to compare with. The second, under a cloud
// login, still reorders and asks for the rebuild but must leave the file's text unchanged;
// SavedFile flushes first, so a late write would show.
TEST_F(GroupCommands, CloudLoginNeverWritesTheLocalDeviceFile) {
  Select("Lobby");
  pane->OnSortAsc();
  const std::string local = SavedFile();
  ASSERT_FALSE(local.empty());
  g_nLoginType = 1;
  pane->OnBnClickedGroupView();
  Select("Default");
  pane->OnSortDesc();
  EXPECT_EQ(SavedFile(), local);
  EXPECT_EQ(host->calls.back(), "rebuild");
}

TEST_F(GroupCommands, MenusByPageAndLogin) {
  using C = CDeviceListDlg::MenuChoice;
  auto choose = [&](const char* text) {
    for (QTreeWidgetItem* it : VisibleItems(pane->Tree()))
      if (TreeItemText(it) == text) return pane->ChooseMenu(it);
    // Matches no expected pair, so a missing item fails the check instead of passing as "no menu",
    // which is {0, 0}.
    return C{-1, -1};
  };
  auto eq = [](C a, int m, int s) { return a.menu == m && a.sub == s; };
  EXPECT_TRUE(eq(choose("Default"), 344, 0));
  EXPECT_TRUE(eq(choose("NVR-A"), 344, 1));
  EXPECT_TRUE(eq(choose("Channel-1"), 0, 0));
  EXPECT_TRUE(eq(choose("Device List"), 0, 0));
  SetPage(0);
  pane->OnBnClickedGroupView();
  EXPECT_TRUE(eq(choose("Default"), 210, 1));
  EXPECT_TRUE(eq(choose("SvrA"), 210, 1));
  EXPECT_TRUE(eq(choose("VSS"), 0, 0));
  EXPECT_TRUE(eq(choose("Door"), 0, 0));
  // Login type and page are read when the menu is chosen, so the same tree gives other menus from
  // here on without a rebuild.
  g_nLoginType = 1;
  EXPECT_TRUE(eq(choose("Door"), 344, 2));
  EXPECT_TRUE(eq(choose("Channel-2"), 0, 0));
  EXPECT_TRUE(eq(choose("Default"), 0, 0));
  SetPage(1);
  EXPECT_TRUE(eq(choose("Door"), 0, 0));
}

TEST_F(GroupCommands, RenameGoesThroughTheCloudFirst) {
  g_nLoginType = 1;
  SetPage(0);
  pane->OnBnClickedGroupView();
  QTreeWidgetItem* door = nullptr;
  for (QTreeWidgetItem* it : VisibleItems(pane->Tree()))
    if (TreeItemText(it) == "Door") door = it;
  ASSERT_TRUE(door);
  // The cloud refuses: the local name must stay, so the rename may not be applied before the
  // answer is in.
  host->cloudResult = -1;
  pane->ChooseMenu(door);
  pane->OnRename();
  ASSERT_TRUE(testsupport::WaitFor([&] { return !pane->RenameBusy(); }));
  EXPECT_STREQ(g_lstDevInfo.front().DevName, "Door");
  host->cloudResult = 0;
  host->calls.clear();
  // Choosing the menu also fixes the item that OnRename works on. The item pointer is still good,
  // because nothing has rebuilt the tree since.
  pane->ChooseMenu(door);
  pane->OnRename();
  ASSERT_TRUE(testsupport::WaitFor([&] { return !pane->RenameBusy(); }));
  // The order is the point: first the new name is asked for, then the cloud is told, and only its
  // 0 lets the local record be renamed.
  EXPECT_EQ(host->calls,
            (std::vector<std::string>{"ask Door", "cloud 10.0.0.1 Front door", "rename 10.0.0.1 Front door"}));
  EXPECT_STREQ(g_lstDevInfo.front().DevName, "Front door");
  EXPECT_TRUE(SavedFile().empty());  // the alias lives in the cloud account only
}

// The web server holds its answer: the window's loop runs on, the pane shows
// that it waits and takes no second rename; the answer renames the record.
// A pane gone before the answer takes none.
TEST_F(GroupCommands, RenameWaitsOffTheWindowThread) {
  FakeHttpServer http;
  CloudServers servers;
  servers.webHost = "127.0.0.1";
  servers.webPort = http.Port();
  servers.timeoutMs = 10000;  // the server holds its answer well inside this
  SetCloudServers(servers);
  FakeHttpServer::Reply held{FakeHttpServer::Ok("<xml><ret>0</ret></xml>")};
  held.held = true;
  http.Push(held);
  host->realCloud = true;
  g_nLoginType = 1;
  SetPage(0);
  pane->OnBnClickedGroupView();
  // Looks Door up by its id, because its text changes once the first rename has gone through.
  auto rename = [&](const char* to) {
    host->newName = to;
    for (QTreeWidgetItem* it : VisibleItems(pane->Tree()))
      if (TreeItemDev(it) && std::string(TreeItemDev(it)->DevId) == "10.0.0.1") pane->ChooseMenu(it);
    pane->OnRename();
  };
  rename("Front door");
  ASSERT_TRUE(pane->RenameBusy());
  EXPECT_EQ(pane->cursor().shape(), Qt::BusyCursor);
  bool ticked = false;
  // The timer fires only if the event loop runs, and it sets the flag only if the rename is still
  // waiting then. Together this shows that the window's thread is not blocked by the request.
  QTimer::singleShot(0, pane.get(), [&] { ticked = pane->RenameBusy(); });
  ASSERT_TRUE(testsupport::WaitFor([&] { return ticked && http.Requests().size() == 1; }));
  host->calls.clear();
  rename("Other");  // while the first waits
  // Not even the question for a new name was asked, so the second rename stopped at the start.
  EXPECT_TRUE(host->calls.empty());
  EXPECT_STREQ(g_lstDevInfo.front().DevName, "Door");
  // The space in the name has to arrive percent-encoded.
  EXPECT_NE(http.Requests()[0].find("devid=10.0.0.1&devname=Front%20door"), std::string::npos);
  http.Release();
  ASSERT_TRUE(testsupport::WaitFor([&] { return !pane->RenameBusy(); }, 30000));
  EXPECT_STREQ(g_lstDevInfo.front().DevName, "Front door");
  EXPECT_EQ(pane->cursor().shape(), Qt::ArrowCursor);

  // A second server with its own port, so its request and answer counts start at zero.
  FakeHttpServer later;
  servers.webPort = later.Port();
  SetCloudServers(servers);
  FakeHttpServer::Reply heldAgain{FakeHttpServer::Ok("<xml><ret>0</ret></xml>")};
  heldAgain.held = true;
  later.Push(heldAgain);
  rename("Back door");
  ASSERT_TRUE(testsupport::WaitFor([&] { return later.Requests().size() == 1; }));
  // Destroys the pane, and the host it owns, while the request is still held. The host pointer
  // must not be used from here on.
  pane.reset();
  later.Release();
  ASSERT_TRUE(testsupport::WaitFor([&] { return later.Answered() == 1; }, 30000));
  // A condition that stays false waits out the whole limit, giving a late answer time to do harm
  // before the name is checked.
  testsupport::WaitFor([] { return false; }, 200);
  EXPECT_STREQ(g_lstDevInfo.front().DevName, "Front door");
  // The server settings are global; this puts the defaults back for the tests that follow.
  SetCloudServers(CloudServers{});
}

// The dialog keeps the string's address and writes each change of the edit into it at once, so the
// string has to outlive the dialog. There is no separate step of accepting the text.
TEST(RenameDialog, FollowsTheEditAndLimitsTyping) {
  std::string name = "Door";
  CDlgModifyName dlg(&name);
  dlg.Edit()->setText("");
  EXPECT_EQ(name, "");
  dlg.Edit()->setText("Gate");
  EXPECT_EQ(name, "Gate");
  EXPECT_EQ(dlg.Edit()->maxLength(), 32);
  std::string longName(40, 'x');
  CDlgModifyName shown(&longName);
  EXPECT_EQ(shown.Edit()->text().size(), 40);  // a longer initial text shows whole
}

}  // namespace

namespace {

// Stands in for the main grid, number 0, and up to three extended grids, numbers 1 to 3. gridPanes
// holds each grid's size: by default 4 panes in the main one, 2 in the first extended one and none
// in the others.
struct GridHost : RecordingHost {
  int gridPanes[4] = {4, 2, 0, 0};
  int used[4] = {0, 0, 0, 0};
  bool extended = true;
  bool GridExists(int g) override { return g == 0 || (extended && g <= 3); }
  int AddWatch(int g, int p, DEV_INFO* d) override {
    // A negative result for a pane number past the grid's end; the pane then tries the next grid.
    if (p >= gridPanes[g]) return -100;
    calls.push_back("watch g" + std::to_string(g) + " p" + std::to_string(p) + " " + d->DevName);
    return 0;
  }
  int StopAllPanesForVss() override {
    calls.push_back("stop all");
    return 2;
  }
};

TEST(AutoPlay, GroupFillsTheMainGridThenTheExtendedGrids) {
  UseEnglish();
  LoadFixture();
  SetPage(0);
  g_lstVssInfo.front().hLogin = 5;
  auto h = std::make_unique<GridHost>();
  GridHost* host = h.get();
  CDeviceListDlg pane(nullptr, std::move(h));
  pane.OnBnClickedGroupView();
  ASSERT_EQ(pane.SelectGroupByName("Default"), 1);
  pane.OnAutoPlayGroup();
  // Door, then the on-line channels of NVR-A, then Hall is off line; 4 panes main, 2 on the first extended.
  EXPECT_EQ(host->calls, (std::vector<std::string>{"watch g0 p0 Door", "watch g0 p1 Channel-1",
                                                   "watch g0 p2 Channel-2"}));
  // One main pane now: Door takes it, pane 1 of grid 0 is refused, and the two channels go to
  // panes 0 and 1 of grid 1. The recorder itself, Platform-1 and the off-line Hall and Channel-3
  // take no pane.
  host->gridPanes[0] = 1;
  host->calls.clear();
  pane.OnAutoPlayGroup();
  EXPECT_EQ(host->calls, (std::vector<std::string>{"watch g0 p0 Door", "watch g1 p0 Channel-1",
                                                   "watch g1 p1 Channel-2"}));
  // The platform server: its on-line channels and those one level down (nodes carry no item: skipped).
  ASSERT_EQ(pane.SelectGroupByName("VSS"), 1);
  // Sets the context item directly, in place of a right click on the server, so that the command
  // plays this server's channels.
  for (QTreeWidgetItem* it : VisibleItems(pane.Tree()))
    if (TreeItemText(it) == "SvrA") pane.m_hContextItem = it;
  host->calls.clear();
  pane.OnAutoPlayGroup();
  // Of the items directly under the server only PCam, state 1, is invited; PCamOff with state 0
  // and PCamOdd with state 7 are passed over. The running panes are stopped once, before the first
  // invite.
  EXPECT_EQ(host->calls, (std::vector<std::string>{"stop all", "invite 5 00-11-22-33-44-55:10.1.0.1 s0 ch0"}));
  // Over the memory limit the command reports 1424, the same message a refused drop gives.
  host->overLimit = true;
  host->calls.clear();
  pane.OnAutoPlayGroup();
  EXPECT_EQ(pane.m_nLastMessage, 1424);
  g_lstDevInfo.clear();
  g_lstVssInfo.clear();
}

}  // namespace
