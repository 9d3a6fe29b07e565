// The remembered platform channels: the default document byte for byte, the
// write at close, the read at start and the invitation rules.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "app/AppSettings.h"
#include "app/ConfigRecords.h"
#include "node/RemoteDevFile.h"

namespace fs = std::filesystem;

namespace {

// Binary mode hands back CR LF pairs and NUL bytes unchanged, which the byte-for-byte comparisons
// below rely on. A file that cannot be opened reads as an empty string rather than failing here.
std::string ReadAll(const fs::path& p)
{
    std::ifstream in(p, std::ios::binary);
    std::ostringstream os;
    os << in.rdbuf();
    return os.str();
}

// Replaces whatever the file held. The stream closes when the function returns, so the text is on
// disk before the code under test opens the path.
void WriteAll(const fs::path& p, const std::string& text)
{
    std::ofstream out(p, std::ios::binary);
    out << text;
}

// The three texts are copied without a length check, so each must fit its array in the item,
// terminator included. Fields not set here stay zero from the value initialisation.
VSS_KEPT_ITEM Item(int kind, const char* addr, const char* name, const char* mac, int state,
                   int stream = 0)
{
    VSS_KEPT_ITEM k{};
    k.Item.nKind = kind;
    std::strcpy(k.Item.szAddress, addr);
    std::strcpy(k.Item.szName, name);
    std::strcpy(k.Item.szNodeMac, mac);
    k.Item.nState = state;
    k.Item.nStream = stream;
    return k;
}

// Holds the texts as strings because the reader passes bare pointers, which need not outlive the
// callback.
struct Invite {
    std::string parentIp;
    int parentPort;
    std::string myIp, mac, devName;
};

// The code under test works on the global server list and the global stream switch, so each test
// starts with an empty list and puts the switch back at the end.
class RemoteDevFileTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The process id and the test name keep the directories apart when several tests run at
        // once.
        dir_ = fs::temp_directory_path() /
               ("qj_remotedev_" + std::to_string(::getpid()) + "_" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir_);
        fs::create_directories(dir_);
        path_ = (dir_ / "RemoteDevInfo.xml").string();
        g_lstVssInfo.clear();
        savedAuto_ = g_nAutoSwitchStream;
    }
    void TearDown() override
    {
        // The entries hold their channel lists by raw pointer, so the lists must be freed before
        // the clear drops the pointers. A server added without a list has a null pointer, which
        // delete accepts.
        for (VSS_INFO& v : g_lstVssInfo)
            delete v.pDevList;
        g_lstVssInfo.clear();
        g_nAutoSwitchStream = savedAuto_;
        fs::remove_all(dir_);
    }
    // With withList false the items are ignored and the list pointer stays null, which is how the
    // tests describe a server without a list.
    VSS_INFO& AddServer(const char* ip, int port, std::uintptr_t login,
                        std::vector<VSS_KEPT_ITEM> items, bool withList = true)
    {
        VSS_INFO v{};
        std::strcpy(v.IPAddr, ip);
        v.nPort = port;
        v.hLogin = login;
        if (withList)
            v.pDevList = new std::list<VSS_KEPT_ITEM>(items.begin(), items.end());
        // Copies the struct with its pointer; the stored copy is the one TearDown frees the list
        // through.
        g_lstVssInfo.push_back(v);
        return g_lstVssInfo.back();
    }
    std::vector<Invite> ReadInvites()
    {
        std::vector<Invite> out;
        // The callback's arguments come in the same order as the fields of Invite, so the braces
        // fill them by position.
        ReadRemoteDevFile(path_, [&](const char* pi, int pp, const char* mi, const char* m,
                                     const char* dn) { out.push_back({pi, pp, mi, m, dn}); });
        return out;
    }

    fs::path dir_;
    std::string path_;
    int savedAuto_ = 1;
};

TEST_F(RemoteDevFileTest, MissingOrBrokenFileGetsTheDefaultTextExactly)
{
    const std::string expected =
        "<?xml version=\"1.0\" encoding=\"gb2312\" ?>\r\n<DevList>\r\n</DevList>";
    EXPECT_EQ(kDefaultRemoteDevText, expected);

    EXPECT_TRUE(ReadInvites().empty());
    EXPECT_EQ(ReadAll(path_), expected);

    // A file holding only the default invites nothing and is not rewritten.
    const auto stamp = fs::last_write_time(path_);
    EXPECT_TRUE(ReadInvites().empty());
    // The content would be the same after a rewrite, so only the time stamp can show that none
    // took place.
    EXPECT_EQ(fs::last_write_time(path_), stamp);
    EXPECT_EQ(ReadAll(path_), expected);

    // A damaged file is replaced by the default and invites nothing.
    WriteAll(path_, "<DevList><RemodeDev ParentIp=\"1.2.3.4\"");
    // The element is cut off before its closing bracket, so the text cannot be parsed, and even
    // the attribute that was complete yields no invitation.
    EXPECT_TRUE(ReadInvites().empty());
    EXPECT_EQ(ReadAll(path_), expected);
}

TEST_F(RemoteDevFileTest, ReadsEveryChildInOrderWithDefaultsForMissingAttributes)
{
    std::string text =
        "<?xml version=\"1.0\" encoding=\"gb2312\" ?>\r\n<DevList>\r\n"
        "<RemodeDev ParentIp=\"10.0.0.1\" ParentPort=\"7000\" MyIp=\"192.168.1.5\" "
        "Mac=\"00:11:22:33:44:55\" DevName=\"cam-1\" />\r\n"
        "<Other MyIp=\"192.168.1.6\" />\r\n"
        "</DevList>";
    // Built as a counted string, since appending a literal would stop at its first NUL.
    text += std::string(16, '\0');   // readers accept trailing NUL bytes
    WriteAll(path_, text);
    const std::vector<Invite> got = ReadInvites();
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0].parentIp, "10.0.0.1");
    EXPECT_EQ(got[0].parentPort, 7000);
    EXPECT_EQ(got[0].myIp, "192.168.1.5");
    EXPECT_EQ(got[0].mac, "00:11:22:33:44:55");
    EXPECT_EQ(got[0].devName, "cam-1");
    // Element name not checked; absent texts read "0", absent port 0.
    EXPECT_EQ(got[1].parentIp, "0");
    EXPECT_EQ(got[1].parentPort, 0);
    EXPECT_EQ(got[1].myIp, "192.168.1.6");
    EXPECT_EQ(got[1].mac, "0");
    EXPECT_EQ(got[1].devName, "0");
}

TEST_F(RemoteDevFileTest, OverlongAttributeIsCutTo259Bytes)
{
    const std::string longName(400, 'n');
    WriteAll(path_, "<?xml version=\"1.0\" ?><DevList><RemodeDev DevName=\"" + longName +
                        "\" /></DevList>");
    const std::vector<Invite> got = ReadInvites();
    ASSERT_EQ(got.size(), 1u);
    // Of the 400 bytes the first 259 remain; the channel is still reported, not skipped.
    EXPECT_EQ(got[0].devName, std::string(259, 'n'));
}

TEST_F(RemoteDevFileTest, WriteKeepsOnlyShownChannelsWithCrLf)
{
    // Only states 2 and 4 count as shown: camA and camB are written, while camC (3) and camD (1)
    // are left out. The second server has no list and adds nothing.
    AddServer("10.0.0.1", 7000, 1,
              {Item(1, "192.168.1.5", "camA", "AA:BB", 2), Item(1, "192.168.1.6", "camB", "AA:BB", 4),
               Item(1, "192.168.1.7", "camC", "AA:BB", 3), Item(1, "192.168.1.8", "camD", "AA:BB", 1)});
    AddServer("10.0.0.2", 7001, 2, {}, false);

    // No file: nothing is written.
    EXPECT_EQ(WriteRemoteDevFile(path_), 1);
    // The result is 1 here as well as after a real write, so it does not tell whether a file was
    // written.
    EXPECT_FALSE(fs::exists(path_));

    WriteAll(path_, "<?xml version=\"1.0\" encoding=\"gb2312\" ?>\r\n<DevList>\r\n"
                    "<RemodeDev ParentIp=\"old\" />\r\n</DevList>");
    EXPECT_EQ(WriteRemoteDevFile(path_), 1);
    // The old entry is gone, so a write replaces the children instead of adding to them. Unlike
    // the default text, the result ends with a line break.
    EXPECT_EQ(ReadAll(path_),
              "<?xml version=\"1.0\" encoding=\"gb2312\" ?>\r\n<DevList>\r\n"
              "    <RemodeDev ParentIp=\"10.0.0.1\" ParentPort=\"7000\" MyIp=\"192.168.1.5\" "
              "Mac=\"AA:BB\" DevName=\"camA\" />\r\n"
              "    <RemodeDev ParentIp=\"10.0.0.1\" ParentPort=\"7000\" MyIp=\"192.168.1.6\" "
              "Mac=\"AA:BB\" DevName=\"camB\" />\r\n"
              "</DevList>\r\n");
    const std::vector<Invite> back = ReadInvites();
    ASSERT_EQ(back.size(), 2u);
    EXPECT_EQ(back[1].devName, "camB");
    EXPECT_EQ(back[1].parentPort, 7000);
}

TEST_F(RemoteDevFileTest, InviteOnlyOnLineItemOfTheMatchingServer)
{
    g_nAutoSwitchStream = 1;
    // Same address and port as the next server but no list, so its item is dropped. The handle
    // 0x22 in the result shows that the search went on to the second entry.
    AddServer("10.0.0.1", 7000, 0x11, {Item(0, "192.168.1.5", "dvs-3", "AA:BB", 1, 0)}, false);
    AddServer("10.0.0.1", 7000, 0x22,
              {Item(0, "192.168.1.5", "dvs-3", "AA:BB", 1, 0), Item(1, "192.168.1.9", "cam", "AA:BB", 2)});

    using Sent = std::tuple<std::uintptr_t, std::string, int, int>;
    std::vector<Sent> sent;
    auto send = [&](std::uintptr_t h, const char* key, int stream, int ch) {
        sent.emplace_back(h, key, stream, ch);
    };

    // 16 panes: the item's own stream; channel from the number ending the name;
    // the server without a list is passed over.
    InviteRemoteDev("10.0.0.1", 7000, "192.168.1.5", "AA:BB", "dvs-3", 16, send);
    ASSERT_EQ(sent.size(), 1u);
    // The key is the MAC and the channel's address joined by a colon, and the 3 comes from
    // "dvs-3".
    EXPECT_EQ(sent[0], Sent(0x22, "AA:BB:192.168.1.5", 0, 3));

    // 4 panes with the automatic switch: main stream.
    InviteRemoteDev("10.0.0.1", 7000, "192.168.1.5", "AA:BB", "dvs-3", 4, send);
    ASSERT_EQ(sent.size(), 2u);
    // The item's own stream is 0, so the 1 can only come from the pane count together with the
    // switch set above.
    EXPECT_EQ(std::get<2>(sent[1]), 1);

    // Already shown (state 2), other port, other name, null text: nothing.
    InviteRemoteDev("10.0.0.1", 7000, "192.168.1.9", "AA:BB", "cam", 16, send);
    // This call and the next two each change one argument of the call that succeeded, so each rule
    // is tested alone. The count must stay at the 2 already sent.
    InviteRemoteDev("10.0.0.1", 7001, "192.168.1.5", "AA:BB", "dvs-3", 16, send);
    InviteRemoteDev("10.0.0.1", 7000, "192.168.1.5", "AA:BB", "dvs-4", 16, send);
    InviteRemoteDev(nullptr, 7000, "192.168.1.5", "AA:BB", "dvs-3", 16, send);
    EXPECT_EQ(sent.size(), 2u);
}

TEST_F(RemoteDevFileTest, VideoServerChannelNumberIsTheWholeNumberEndingTheName)
{
    AddServer("10.0.0.1", 7000, 0x22, {Item(0, "192.168.1.5", "dvs-12", "AA:BB", 1, 0)});
    std::vector<int> channels;
    InviteRemoteDev("10.0.0.1", 7000, "192.168.1.5", "AA:BB", "dvs-12", 16,
                    [&](std::uintptr_t, const char*, int, int ch) { channels.push_back(ch); });
    // A reader taking just the last digit would give 2. Comparing the whole vector also checks
    // that exactly one invitation was sent.
    EXPECT_EQ(channels, std::vector<int>{12});
}

}  // namespace
