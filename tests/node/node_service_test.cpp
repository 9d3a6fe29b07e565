// The node services of the client: the login check and device list a parent
// gets, the kept lists and states of the platform servers, the login worker
// with its retries, and the forwarding page with its file.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>

#include <atomic>
#include <chrono>
#include <cstring>
#include <fstream>
#include <iterator>
#include <mutex>
#include <thread>

#include "app/AppSettings.h"
#include "app/ConfigDocument.h"
#include "app/ConfigRecords.h"
#include "app/Log.h"
#include "components/vx/VxProto.h"
#include "node/ForwardDlg.h"
#include "platform/StringTable.h"
#include "node/ForwardInfoFile.h"
#include "node/ParentLoginList.h"
#include "node/Qj2Login.h"
#include "node/VssServers.h"
#include "platform/WinMessages.h"
#include "support/WaitFor.h"

using testsupport::WaitFor;

namespace {

// Drives the node services through the lists and session they keep in globals and through a config
// folder made for each test. The fixture empties g_lstDevInfo and g_lstVssInfo, and a test fills
// them before calling the login check, list builders or state functions. Child servers enter
// through ApplyVssDeviceList, so later lookups work on lists built by the tested code. The login
// worker gets a lambda in place of a real login and reports back by window message. The forwarding
// page gets a Service of counting lambdas, and ForwardInfo.xml carries its settings from one page
// object to the next.
constexpr const char* kMac = "AA-BB-CC-DD-EE-01";
// Stands both in the session as the stored password and in the checks as the digest behind the
// proof, so a proof matches only when both sides start from the same digest.
constexpr const char* kAdminDigest = "21232F297A57A5A743894A0E4A801FC3";

// The value initialisation leaves every field not set here at zero. The resolution matters only to
// the stream number in the device list test, so other callers take the default.
DEV_INFO Dev(int type, const char* ip, const char* name, int online, int recording, const char* res = "d1")
{
    DEV_INFO d{};
    d.DevType = type;
    CopyField(d.IPAddr, ip);
    CopyField(d.DevName, name);
    CopyField(d.DefRes, res);
    d.Online = online;
    d.Recording = recording;
    return d;
}

// parent and index are numbers within the sender's own list: parent 0 stands at the top, and
// parent 6 means the entry whose index is 6. strcpy checks no length, so the texts must fit the
// fields of VSS_DEV_ITEM.
VSS_DEV_ITEM Item(int kind, const char* ip, const char* name, const char* mac, int parent, int index, int state = 1)
{
    VSS_DEV_ITEM it{};
    it.nKind = kind;
    std::strcpy(it.szAddress, ip);
    std::strcpy(it.szName, name);
    std::strcpy(it.szNodeMac, mac);
    it.nParentIndex = parent;
    it.nIndex = index;
    it.nState = state;
    return it;
}

// The digest itself does not go into the struct, only a proof computed from it and a fresh nonce.
// The nonce must travel along, since the checking side needs it to compute the same proof.
VxLoginCheck Check(const char* user, const char* digest)
{
    VxLoginCheck c;
    const std::string nonce = vxproto::RandomNonce().value();
    std::strcpy(c.szUser, user);
    std::strcpy(c.szNonce, nonce.c_str());
    std::strcpy(c.szProof, vxproto::LoginProof(digest, nonce).c_str());
    return c;
}

class NodeTest : public ::testing::Test {
protected:
    // The lists and the session are globals that outlive a test, so each test starts by clearing
    // them. The folder must be set before any ConfigFilePath call, or the files would land outside
    // the temporary folder.
    void SetUp() override
    {
        setenv("IPCCLIENT_APP_DIR", (dir.path() + "/").toLocal8Bit().constData(), 1);
        MakePrivateDir(dir.path().toStdString() + "/Config");
        g_lstDevInfo.clear();
        g_lstVssInfo.clear();
        g_LoginSession = LOGIN_SESSION{};
        CopyField(g_LoginSession.UserName, "admin");
        CopyField(g_LoginSession.Password, kAdminDigest);
    }
    // pDevList is a raw pointer that clearing the server list does not free, so the kept lists are
    // deleted first. Deleting null is harmless for a server that never received a list.
    void TearDown() override
    {
        for (VSS_INFO& s : g_lstVssInfo)
            delete s.pDevList;
        g_lstVssInfo.clear();
        g_lstDevInfo.clear();
    }
    // The server is stored before its list is applied, because ApplyVssDeviceList must set
    // pDevList on the stored element and not on the local copy. The returned reference has to stay
    // valid when more servers are appended: the kept lists test goes on using it after adding a
    // second one. The stop callback is empty, as a first list has nothing to stop.
    VSS_INFO& AddServer(std::uintptr_t h, const char* name, std::vector<VSS_DEV_ITEM> items)
    {
        VSS_INFO s{};
        s.hLogin = h;
        CopyField(s.DevName, name);
        CopyField(s.IPAddr, "10.1.1.1");
        g_lstVssInfo.push_back(s);
        ApplyVssDeviceList(g_lstVssInfo.back(), items.data(), static_cast<int>(items.size()), false, kMac, {});
        return g_lstVssInfo.back();
    }
    // Removed with its contents when the fixture object is destroyed, which is after TearDown, so
    // no test sees another's files.
    QTemporaryDir dir;
};

}  // namespace

TEST_F(NodeTest, ALoginCheckTakesTheLoggedInUserOnly)
{
    EXPECT_EQ(1, CheckParentLogin(Check("admin", kAdminDigest)));
    // Both the user name and the digest differ from the session in case only, and the check still
    // passes.
    EXPECT_EQ(1, CheckParentLogin(Check("ADMIN", "21232f297a57a5a743894a0e4a801fc3")));
    EXPECT_EQ(0, CheckParentLogin(Check("admin", "D41D8CD98F00B204E9800998ECF8427E")));
    // The digest is right here, so the refusal comes from the name alone.
    EXPECT_EQ(0, CheckParentLogin(Check("guest", kAdminDigest)));
    // A child server that reports a child server of its own: every parent is refused.
    AddServer(7, "branch", {Item(DEV_TYPE_PLATFORM, "10.2.0.1", "sub", "11-11-11-11-11-11", 0, 1)});
    // The same user and digest passed at the top of the test, so only the platform entry in the
    // kept list can have changed the answer.
    EXPECT_EQ(0, CheckParentLogin(Check("admin", kAdminDigest)));
}

TEST_F(NodeTest, TheDeviceListHoldsLocalDevicesThenEachServerWithItsItems)
{
    // Without devices or servers the list is empty: the node adds no entry for itself.
    EXPECT_TRUE(BuildNodeDeviceList(kMac).empty());
    g_lstDevInfo.push_back(Dev(DEV_TYPE_IPC, "192.168.1.10", "cam", 1, 1, "cif"));
    g_lstDevInfo.push_back(Dev(DEV_TYPE_DECODER, "192.168.1.20", "dec", 1, 0));
    g_lstDevInfo.push_back(Dev(DEV_TYPE_NVR, "192.168.1.30", "nvr", 0, 1, "CIF"));
    g_lstDevInfo.push_back(Dev(DEV_TYPE_MULTI_DECODER, "192.168.1.21", "mdec", 1, 0));
    AddServer(5, "branch", {Item(DEV_TYPE_IPC, "10.0.0.5", "far cam", "22-22-22-22-22-22", 0, 1, 4),
                            Item(DEV_TYPE_NVR, "10.0.0.6", "Channel-2", "22-22-22-22-22-22", 0, 2, 0)});
    const auto list = BuildNodeDeviceList(kMac);
    // Four local devices less the two decoders give 2, the server adds 1 and its items 2, which
    // makes 5.
    ASSERT_EQ(5u, list.size());
    EXPECT_STREQ("cam", list[0].szName);
    EXPECT_EQ(3, list[0].nState);   // on line and recording
    EXPECT_EQ(0, list[0].nStream);  // cif
    EXPECT_STREQ(kMac, list[0].szNodeMac);
    EXPECT_STREQ("nvr", list[1].szName);
    EXPECT_EQ(0, list[1].nState);   // off line whatever it records
    EXPECT_EQ(1, list[1].nStream);  // "CIF" is not "cif"
    EXPECT_EQ(DEV_TYPE_PLATFORM, list[2].nKind);
    EXPECT_STREQ("branch", list[2].szName);
    EXPECT_STREQ("far cam", list[3].szName);
    // The numbers are given anew for this list. The far camera came with parent 0 and index 1;
    // here its server is entry 3, so it leaves with parent 3 and index 4.
    EXPECT_EQ(list[2].nIndex, list[3].nParentIndex);
    EXPECT_EQ(4, list[3].nState);  // the state this node keeps
    // Indexes run from 1 without gaps in list order, which keeps 0 free to mean no parent.
    for (size_t i = 0; i < list.size(); ++i)
        EXPECT_EQ(static_cast<int>(i + 1), list[i].nIndex);
}

TEST_F(NodeTest, KeptListsSkipWhatIsNotTheirsAndKeepStatesAcrossLists)
{
    // Shares its address with the fourth item below, which comes from another node, so only the
    // address match can drop that item.
    g_lstDevInfo.push_back(Dev(DEV_TYPE_IPC, "192.168.1.10", "mine", 1, 0));
    VSS_INFO& a = AddServer(1, "a", {Item(DEV_TYPE_IPC, "10.0.0.1", "cam1", "22-22-22-22-22-22", 0, 1)});
    const VSS_DEV_ITEM items[] = {
        Item(DEV_TYPE_IPC, "10.0.0.1", "cam1 again", "22-22-22-22-22-22", 0, 1),  // a keeps it
        Item(DEV_TYPE_IPC, "10.0.0.2", "back", kMac, 0, 2),                       // our own
        Item(DEV_TYPE_IPC, "", "no address", "22-22-22-22-22-22", 0, 3),
        Item(DEV_TYPE_IPC, "192.168.1.10", "mine by address", "33-33-33-33-33-33", 0, 4),
        Item(DEV_TYPE_IPC, "10.0.0.9", "new", "33-33-33-33-33-33", 0, 5),
        // A server of b's: a node entry has no node of its own, and what
        // stands under it needs it.
        Item(DEV_TYPE_PLATFORM, "10.0.0.30", "b's child", "", 0, 6),
        Item(DEV_TYPE_IPC, "10.0.0.31", "far", "55-55-55-55-55-55", 6, 7),
        Item(DEV_TYPE_PLATFORM, "", "no address", "", 0, 8),
    };
    VSS_INFO b{};
    b.hLogin = 2;
    g_lstVssInfo.push_back(b);
    VSS_INFO& bs = g_lstVssInfo.back();
    // Of the eight items, the first is dropped because server a keeps the same node and address,
    // whatever the name; the second carries our own node; the third and eighth have no address;
    // the fourth matches a local device while the local network flag is true. Items five, six and
    // seven remain.
    EXPECT_TRUE(ApplyVssDeviceList(bs, items, 8, true, kMac, {}));
    std::vector<std::string> kept;
    for (const VSS_KEPT_ITEM& k : *bs.pDevList)
        kept.push_back(k.Item.szName);
    EXPECT_EQ((std::vector<std::string>{"new", "b's child", "far"}), kept);
    // Outside the local network the address match does not count.
    EXPECT_FALSE(ApplyVssDeviceList(bs, items, 8, false, kMac, {}));
    // The same eight items with the flag false: the fourth is no longer dropped, so 3 + 1 = 4 are
    // kept.
    EXPECT_EQ(4u, bs.pDevList->size());

    // A second list keeps the state and receiver of an item still there and
    // stops the one gone.
    a.pDevList->front().Item.nState = 2;
    // A mere marker and no real object, so nothing may dereference it. The stop callbacks here
    // read only the name.
    a.pDevList->front().pPlayer = reinterpret_cast<CRealDataPlayer*>(0x1);
    std::vector<std::string> stopped;
    // The item comes back under a new name and with state 1. It is recognised all the same: the
    // kept state 2 wins over the reported 1, while the new name is taken over, as the last check
    // shows.
    const VSS_DEV_ITEM again[] = {Item(DEV_TYPE_IPC, "10.0.0.1", "renamed cam", "22-22-22-22-22-22", 0, 1, 1)};
    ApplyVssDeviceList(a, again, 1, false, kMac, [&](VSS_KEPT_ITEM& k) { stopped.push_back(k.Item.szName); });
    EXPECT_EQ(2, a.pDevList->front().Item.nState);
    EXPECT_TRUE(stopped.empty());
    // A null array with count 0 is a valid empty list and drops everything kept. The callback gets
    // each dropped item while its fields can still be read.
    ApplyVssDeviceList(a, nullptr, 0, false, kMac, [&](VSS_KEPT_ITEM& k) { stopped.push_back(k.Item.szName); });
    EXPECT_EQ(std::vector<std::string>{"renamed cam"}, stopped);
}

TEST_F(NodeTest, ChannelStatesFollowTheReportTable)
{
    struct Case {
        int before, report, after;
        bool stop;
    };
    // Report 0 leads to state 0 and asks for a stop only from 2 or 4. Report 1 lifts 0 to 1 but
    // leaves 3 as it is. Report 2 turns 2 into 4 and 0 into 3, and report 3 goes back, 4 to 2 and
    // 3 to 1, leaving 2 alone.
    const Case cases[] = {{2, 0, 0, true}, {4, 0, 0, true}, {1, 0, 0, false}, {0, 1, 1, false}, {3, 1, 3, false},
                          {2, 2, 4, false}, {0, 2, 3, false}, {4, 3, 2, false}, {2, 3, 2, false}, {3, 3, 1, false}};
    for (const Case& c : cases) {
        VSS_KEPT_ITEM k{};
        k.Item.nState = c.before;
        // The return value tells the caller whether a stop is due; the new state is written into
        // the item itself.
        EXPECT_EQ(c.stop, ApplyVssState(k, c.report)) << c.before << "+" << c.report;
        EXPECT_EQ(c.after, k.Item.nState) << c.before << "+" << c.report;
    }
    // A child lists a recorder's own record, then its channels in order,
    // whatever their names: the second channel here was renamed "Gate".
    AddServer(3, "s",
              {Item(DEV_TYPE_NVR, "10.0.0.7", "Channel mall", "44-44-44-44-44-44", 0, 1),
               Item(DEV_TYPE_NVR, "10.0.0.7", "Channel-1", "44-44-44-44-44-44", 0, 2),
               Item(DEV_TYPE_NVR, "10.0.0.7", "Gate", "44-44-44-44-44-44", 0, 3),
               Item(DEV_TYPE_DVS, "10.0.0.8", "dvs-Stream3", "44-44-44-44-44-44", 0, 4)});
    // For a recorder the channel is the position among the entries with the same node and address,
    // counted from 0 for its own record. "Gate" is the third such entry, hence channel 2.
    const VSS_KEPT_ITEM* second = FindKeptChannel("44-44-44-44-44-44", "10.0.0.7", 2);
    ASSERT_TRUE(second);
    EXPECT_STREQ(second->Item.szName, "Gate");
    EXPECT_STREQ(FindKeptChannel("44-44-44-44-44-44", "10.0.0.7", 1)->Item.szName, "Channel-1");
    EXPECT_STREQ(FindKeptChannel("44-44-44-44-44-44", "10.0.0.7", 0)->Item.szName, "Channel mall");
    // Three entries cover channels 0 to 2, so 3 finds nothing.
    EXPECT_FALSE(FindKeptChannel("44-44-44-44-44-44", "10.0.0.7", 3));
    // This device has a single entry, yet it answers to channel 3: its number comes from the end
    // of the name "dvs-Stream3", not from the position.
    EXPECT_TRUE(FindKeptChannel("44-44-44-44-44-44", "10.0.0.8", 3));
    std::vector<std::pair<std::string, int>> offline;
    // Each report names the device by a key of node and address joined with a colon, plus the
    // channel number. Four kept items less the recorder's own record give three reports.
    ForEachVssOffline(g_lstVssInfo.back(), [&](const char* key, int ch) { offline.emplace_back(key, ch); });
    // The recorder's own entry is not reported, though its name begins
    // "Channel"; the renamed channel is.
    ASSERT_EQ(3u, offline.size());
    EXPECT_EQ(std::make_pair(std::string("44-44-44-44-44-44:10.0.0.7"), 1), offline[0]);
    EXPECT_EQ(std::make_pair(std::string("44-44-44-44-44-44:10.0.0.7"), 2), offline[1]);
    EXPECT_EQ(std::make_pair(std::string("44-44-44-44-44-44:10.0.0.8"), 3), offline[2]);
}

TEST_F(NodeTest, TheLoginWorkerPostsEachServerAndTriesTheLostOnesAgain)
{
    const std::string path = ConfigFilePath("VssInfo.xml");
    WriteConfigText(path, "<?xml version=\"1.0\" encoding=\"gb2312\" ?>\n<VssList>"
                          "<Qj2Node DevName=\"up\" IPAddr=\"127.0.45.1\" LoginName=\"admin\" Password=\"D1\" nPort=\"8899\"/>"
                          "<Qj2Node DevName=\"down\" IPAddr=\"127.0.45.2\" LoginName=\"admin\" Password=\"D2\" nPort=\"8899\"/>"
                          "<Qj2Node DevName=\"nowhere\" IPAddr=\"\" nPort=\"1\"/>"
                          "</VssList>");
    // Guards tried, which the login function fills on the worker's side while the test reads it.
    std::mutex m;
    std::vector<std::string> tried;
    std::atomic<bool> downComesBack{false};
    std::vector<VssLoginMsg> posted;
    // Declared before the worker, so it is destroyed after it and the worker never holds the
    // handle of a window already gone.
    platform::MessageWindow wnd([&](UINT msg, WPARAM, platform::Payload& p) {
        if (msg == WM_VSS_LOGIN_RESULT)
            if (auto* r = p.Get<VssLoginMsg>())
                posted.push_back(*r);
        return LRESULT(0);
    });
    // Stands in for the real login: a nonzero result is the login handle, 0 a failure. The first
    // server also needs its own digest, which proves that the password from the file reaches the
    // login.
    CQj2Login worker(wnd.Hwnd(), path, [&](const char* a, int port, const char* u, const char* d) -> long {
        std::lock_guard<std::mutex> lock(m);
        tried.push_back(a);
        EXPECT_EQ(8899, port);
        EXPECT_STREQ("admin", u);
        if (std::strcmp(a, "127.0.45.1") == 0)
            return std::strcmp(d, "D1") == 0 ? 11 : 0;
        return downComesBack ? 12 : 0;
    });
    worker.Start();
    // The reachable one, then the end of the first pass.
    ASSERT_TRUE(WaitFor([&] { return posted.size() == 2; }, 10000));
    EXPECT_EQ(11u, posted[0].info.hLogin);
    EXPECT_STREQ("up", posted[0].info.DevName);
    EXPECT_STREQ("D1", posted[0].info.Password);
    // The failed login to "down" posts no result of its own, so the second message is already the
    // end of the pass.
    EXPECT_TRUE(posted[1].passDone);
    // Set only once the first pass has ended. Any earlier, "down" could log in during that pass
    // and shift the message count.
    downComesBack = true;
    ASSERT_TRUE(WaitFor([&] { return posted.size() == 3; }, 15000));
    EXPECT_STREQ("down", posted[2].info.DevName);
    {
        std::lock_guard<std::mutex> lock(m);
        // An address that does not resolve never reaches a login.
        for (const std::string& a : tried)
            EXPECT_FALSE(a.empty());
    }
    // A lost server comes back through Retry; a forgotten one does not.
    worker.Retry({"up", "127.0.45.1", 8899, "admin", "D1"});
    worker.Retry({"gone", "127.0.45.3", 8899, "admin", "D3"});
    worker.Forget("gone", "127.0.45.3", 8899);
    ASSERT_TRUE(WaitFor([&] { return posted.size() == 4; }, 15000));
    EXPECT_STREQ("up", posted[3].info.DevName);
    worker.RequestStop();
    // The worker must have ended before the test returns, because its login function uses locals
    // of this test.
    EXPECT_TRUE(worker.Wait(5000));
}

TEST_F(NodeTest, AServerLostRightAfterEachLoginIsTriedAfterPausesThatGrow)
{
    const std::string path = ConfigFilePath("VssInfo.xml");
    WriteConfigText(path, "<?xml version=\"1.0\" encoding=\"gb2312\" ?>\n<VssList>"
                          "<Qj2Node DevName=\"flaky\" IPAddr=\"127.0.45.5\" LoginName=\"admin\" Password=\"D5\" "
                          "nPort=\"8899\"/></VssList>");
    using Clock = std::chrono::steady_clock;
    std::mutex m;
    std::vector<Clock::time_point> logins;
    std::atomic<bool> closesAtOnce{true};
    // The window handler needs the worker, and the worker needs the window handle to be built.
    // This pointer closes the circle and must be set before Start, as the handler uses it without
    // a check for null.
    CQj2Login* self = nullptr;
    // The child takes every login and closes right after it: the main window
    // hears of the loss and hands the server back to the worker.
    platform::MessageWindow wnd([&](UINT msg, WPARAM, platform::Payload& p) {
        // Only a message with a login handle counts as a login to lose; one without, such as a
        // bare end of pass, must not cause a retry.
        if (msg == WM_VSS_LOGIN_RESULT)
            if (auto* r = p.Get<VssLoginMsg>(); r && r->info.hLogin && closesAtOnce)
                self->Retry({"flaky", "127.0.45.5", 8899, "admin", "D5"});
        return LRESULT(0);
    });
    // The last two arguments are the first and the longest pause in milliseconds. The pause
    // doubles from 100 until it reaches 800 and stays there.
    CQj2Login worker(
        wnd.Hwnd(), path,
        [&](const char*, int, const char*, const char*) -> long {
            std::lock_guard<std::mutex> lock(m);
            logins.push_back(Clock::now());
            return 21;
        },
        100, 800);
    self = &worker;
    worker.Start();
    auto count = [&] {
        std::lock_guard<std::mutex> lock(m);
        return logins.size();
    };
    // Six logins give the five gaps compared below, enough to see the longest pause twice.
    ASSERT_TRUE(WaitFor([&] { return count() == 6; }, 15000));
    closesAtOnce = false;
    std::vector<long long> gaps;
    {
        std::lock_guard<std::mutex> lock(m);
        for (std::size_t i = 1; i < logins.size(); ++i)
            gaps.push_back(std::chrono::duration_cast<std::chrono::milliseconds>(logins[i] - logins[i - 1]).count());
    }
    // 100, 200, 400, 800 and 800 ms (the longest), not 100 each time.
    const long long want[] = {100, 200, 400, 800, 800};
    for (std::size_t i = 0; i < gaps.size(); ++i) {
        // The lower bound is what proves the growth: a steady 100 ms would fail at the second gap,
        // which needs 200. The upper bound leaves 400 ms for slow scheduling.
        EXPECT_GE(gaps[i], want[i]) << "pause " << i;
        EXPECT_LT(gaps[i], want[i] + 400) << "pause " << i;
    }
    // A server that stayed logged in longer than the longest pause is lost
    // afresh: tried again after the first pause.
    std::this_thread::sleep_for(std::chrono::milliseconds(900));
    const auto lost = Clock::now();
    worker.Retry({"flaky", "127.0.45.5", 8899, "admin", "D5"});
    ASSERT_TRUE(WaitFor([&] { return count() == 7; }, 5000));
    {
        std::lock_guard<std::mutex> lock(m);
        // Allows the first pause of 100 ms plus some delay, yet stays below 800, so a worker that
        // had kept the longest pause would fail here.
        EXPECT_LT(std::chrono::duration_cast<std::chrono::milliseconds>(logins.back() - lost).count(), 500);
    }
    worker.RequestStop();
    EXPECT_TRUE(worker.Wait(5000));
}

TEST_F(NodeTest, TheForwardingPageStartsStopsAndKeepsItsSettings)
{
    // Records what the page asks of the service. startResult is the answer to a start, 1 for
    // success and 0 for failure. The lambdas hold it by reference, so it is declared before the
    // pages that call them.
    struct Calls {
        int starts = 0, stops = 0, modifies = 0;
        std::string address;
        int port = 0, channels = 0, users = 0;
        int startResult = 1;
    } calls;
    CForwardDlg::Service service{[&](const char* a, int p, int c, int u) {
                                     ++calls.starts;
                                     calls.address = a;
                                     calls.port = p;
                                     calls.channels = c;
                                     calls.users = u;
                                     return calls.startResult;
                                 },
                                 [&] { ++calls.stops; },
                                 [&](int c, int u) {
                                     ++calls.modifies;
                                     calls.channels = c;
                                     calls.users = u;
                                     return 1;
                                 }};
    std::vector<QString> messages;
    // Set before the page is built, because the constructor already decides by it whether the
    // resume timer runs.
    g_nLoginType = 0;
    auto page = std::make_unique<CForwardDlg>(nullptr, service, [&](const QString& t) { messages.push_back(t); });
    // The resume timer finds no file: it writes the empty one and starts nothing.
    page->LoadForwardInfo();
    EXPECT_EQ(0, calls.starts);
    EXPECT_EQ("8899", page->m_editPort->text());
    EXPECT_EQ("100", page->m_editChannels->text());
    EXPECT_EQ("10", page->m_editUsers->text());
    ASSERT_GT(page->m_cmbAddress->count(), 0);

    // findText gives -1 when the address is not offered, which would clear the selection, and the
    // address check after the start would then fail.
    page->m_cmbAddress->setCurrentIndex(page->m_cmbAddress->findText("127.0.0.1"));
    page->m_editPort->setText("9901");
    page->m_chkRun->setChecked(true);
    // OnOK acts on the difference between the box and the service: ticked and stopped starts it,
    // cleared and running stops it, and ticked while running does nothing.
    page->OnOK();
    EXPECT_EQ(1, calls.starts);
    EXPECT_EQ("127.0.0.1", calls.address);
    EXPECT_EQ(9901, calls.port);
    EXPECT_TRUE(page->IsRunning());
    page->OnOK();  // already running: nothing
    EXPECT_EQ(1, calls.starts);

    // Only a changed count enables Modify.
    EXPECT_FALSE(page->m_btnModify->isEnabled());
    page->m_editUsers->setText("10");
    page->OnCountChanged();
    EXPECT_FALSE(page->m_btnModify->isEnabled());
    page->m_editUsers->setText("3");
    page->OnCountChanged();
    EXPECT_TRUE(page->m_btnModify->isEnabled());
    page->OnModify();
    EXPECT_EQ(3, calls.users);
    // After a successful change 3 is the count in use, so nothing differs any more and the button
    // goes off again.
    EXPECT_FALSE(page->m_btnModify->isEnabled());

    ForwardInfo saved;
    ASSERT_TRUE(LoadForwardInfo(ConfigFilePath("ForwardInfo.xml"), saved));
    EXPECT_EQ("127.0.0.1", saved.address);
    EXPECT_EQ("9901", saved.port);
    // The users were 10 at the start, so the 3 shows that Modify writes the file too and not only
    // OnOK.
    EXPECT_EQ("3", saved.userCount);
    EXPECT_EQ(1, saved.running);

    // A new page of the next start resumes the service from the file.
    auto next = std::make_unique<CForwardDlg>(nullptr, service, [&](const QString& t) { messages.push_back(t); });
    next->LoadForwardInfo();
    // The new page starts the service from the file alone; it knows nothing of the first page,
    // which still exists.
    EXPECT_EQ(2, calls.starts);
    EXPECT_EQ(3, calls.users);
    EXPECT_TRUE(next->m_chkRun->isChecked());
    next->m_chkRun->setChecked(false);
    next->OnOK();
    EXPECT_EQ(1, calls.stops);
    EXPECT_FALSE(next->IsRunning());
    ASSERT_TRUE(LoadForwardInfo(ConfigFilePath("ForwardInfo.xml"), saved));
    // A stop is saved as well, so a later start of the program would not resume the service.
    EXPECT_EQ(0, saved.running);

    // Modify while the service is stopped says why nothing changed.
    const int modifies = calls.modifies;
    messages.clear();
    next->m_editUsers->setText("4");
    next->OnCountChanged();
    // The button goes by the changed count alone, 4 against 3, even with the service stopped.
    // OnModify therefore has to check for itself that the service runs.
    ASSERT_TRUE(next->m_btnModify->isEnabled());
    next->OnModify();
    EXPECT_EQ(modifies, calls.modifies);
    ASSERT_EQ(1u, messages.size());
    EXPECT_EQ(LoadStr(CForwardDlg::kMsgModifyNotRunning), messages.front());
    EXPECT_FALSE(messages.front().isEmpty());
    EXPECT_NE(LoadStr(1085), messages.front()) << "not a bare \"Modify Failed\"";

    // A start that fails leaves the box cleared and nothing saved.
    calls.startResult = 0;
    next->m_chkRun->setChecked(true);
    next->OnOK();
    EXPECT_FALSE(next->m_chkRun->isChecked());
    EXPECT_FALSE(next->IsRunning());
    // After a cloud login the page never starts by itself.
    g_nLoginType = 1;
    // The timer is checked right after construction, since that is where a cloud login keeps it
    // from starting.
    CForwardDlg cloud(nullptr, service, {});
    EXPECT_FALSE(cloud.m_resumeTimer->isActive());
    // SetUp does not reset this global, so the test puts it back for those that follow.
    g_nLoginType = 0;
}

TEST_F(NodeTest, ASavedAddressThePCDoesNotHaveIsSaidInTheLogAndOnThePage)
{
    int starts = 0;
    // The comma expression counts the call and returns 1, so a start, if one came, would succeed
    // and show in the count.
    CForwardDlg::Service service{[&](const char*, int, int, int) { return ++starts, 1; }, [] {},
                                 [](int, int) { return 1; }};
    g_nLoginType = 0;
    const std::string logPath = dir.path().toStdString() + "/client.log";
    ASSERT_EQ(OpenLog(logPath.c_str()), 0);
    // A documentation address: no interface of a test machine has it.
    ForwardInfo info{"192.0.2.77", "9902", "100", "10", 1};
    CForwardDlg(nullptr, service, {}).LoadForwardInfo();  // the file made as at a first start
    ASSERT_TRUE(SaveForwardInfo(ConfigFilePath("ForwardInfo.xml"), info));
    CForwardDlg page(nullptr, service, {});
    // The page is never shown, so isVisible would be false in any case. isHidden tells whether the
    // label itself was hidden.
    EXPECT_TRUE(page.m_lblStatus->isHidden());
    page.LoadForwardInfo();
    // Closed before the file is read back below, so that what was logged is in it.
    CloseLog();
    EXPECT_EQ(0, starts);
    EXPECT_FALSE(page.IsRunning());
    // The file says running, but the box follows what really happened, so the user can tick it
    // again after choosing another address.
    EXPECT_FALSE(page.m_chkRun->isChecked());
    EXPECT_FALSE(page.m_lblStatus->isHidden());
    EXPECT_EQ(LoadStr(CForwardDlg::kMsgAddressGone).arg("192.0.2.77"), page.m_lblStatus->text());
    std::ifstream in(logPath);
    const std::string log((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_NE(log.find("192.0.2.77 is not an address of this PC"), std::string::npos) << log;

    // Started on an address the PC has, the page says nothing more.
    page.m_cmbAddress->setCurrentIndex(page.m_cmbAddress->findText("127.0.0.1"));
    page.m_chkRun->setChecked(true);
    page.OnOK();
    EXPECT_EQ(1, starts);
    // A successful start takes the earlier notice away, so it does not stay beside a running
    // service.
    EXPECT_TRUE(page.m_lblStatus->isHidden());
}
