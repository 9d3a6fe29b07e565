// The device page's operations on the lists: group rules, add with its
// channel steps and refusals, delete, modify, the cloud reply and the plan
// of a batch address change.
#include <gtest/gtest.h>

#include <QFile>

#include "TestPageHost.h"
#include "admin/CloudDevAdd.h"
#include "admin/DevPageStrings.h"
#include "admin/DeviceAdmin.h"
#include "admin/ModifyIPDlg.h"
#include "app/AppSettings.h"
#include "app/DevInfoFile.h"
#include "app/DeviceRegistry.h"
#include "app/StrFunc.h"

using namespace admin_test;
using namespace devpage;

namespace {

class AdminTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ResetLists();
        host.control = &control;
        g_szRegNumber[0] = '\0';
    }
    void TearDown() override
    {
        g_lstDevInfo.clear();
        g_szRegNumber[0] = '\0';
    }
    DevForm Camera(const char* name, const char* ip) const
    {
        DevForm f;
        f.group = "Default";
        f.name = name;
        f.address = ip;
        f.videoPort = "554";
        f.ptzPort = "8091";
        f.login = "admin";
        f.password = "cam-pass";
        return f;
    }
    const DEV_INFO* Find(const char* name) const
    {
        for (const DEV_INFO& d : g_lstDevInfo)
            if (std::strcmp(d.DevName, name) == 0)
                return &d;
        return nullptr;
    }
    fakes::FakeDeviceControl control;
    TestPageHost host;
    DeviceAdmin admin{host};
};

TEST_F(AdminTest, GroupRulesAndTheirRefusals)
{
    g_lstDevInfo.push_back(DEV_INFO{});
    AT_SET(g_lstDevInfo.back().DevName, "Door");
    AT_SET(g_lstDevInfo.back().GroupName, "Lobby");
    std::string renamed;
    struct Case {
        const char* what;
        UINT got;
        UINT want;
    };
    const Case cases[] = {
        {"add empty", admin.AddGroup(""), kStrInputGroup},
        {"add existing (case matters)", admin.AddGroup("Lobby"), kStrGroupExists},
        {"add other case", admin.AddGroup("lobby"), kStrGroupAdded},
        {"add with #", admin.AddGroup("a#b"), kStrNoHashChar},
        {"modify none shown", admin.ModifyGroup("", "X", renamed), kStrSelectGroup},
        {"modify Default", admin.ModifyGroup("Default", "X", renamed), kStrDefaultGroupFixed},
        {"modify to own name", admin.ModifyGroup("Lobby", "Lobby", renamed), kStrGroupExists},
        {"modify a group that is gone", admin.ModifyGroup("Gone", "Hall", renamed), kStrGroupToModifyMissing},
        {"delete the default group", admin.DeleteGroup("Default"), kStrDefaultGroupFixed},
        {"delete a group that is gone", admin.DeleteGroup("Gone"), kStrGroupToRemoveMissing},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.got, c.want) << c.what;
    // A refused rename renamed no device.
    EXPECT_STREQ(g_lstDevInfo.back().GroupName, "Lobby");

    EXPECT_EQ(admin.ModifyGroup("Lobby", "Hall", renamed), kStrGroupModified);
    EXPECT_STREQ(g_lstDevInfo.back().GroupName, "Hall");
    EXPECT_EQ(admin.DeleteGroup("Hall"), kStrGroupRemoved);
    EXPECT_STREQ(g_lstDevInfo.back().GroupName, "Default");
}

TEST_F(AdminTest, TheLastGroupKeepsItsDevices)
{
    g_lstDevGroupInfo.pop_front();  // only "Lobby" (type 0) is left
    g_lstDevInfo.push_back(DEV_INFO{});
    AT_SET(g_lstDevInfo.back().GroupName, "Lobby");
    EXPECT_EQ(admin.DeleteGroup("Lobby"), kStrGroupLastRemove);
    EXPECT_EQ(g_lstDevGroupInfo.size(), 1u);
    g_lstDevInfo.clear();
    EXPECT_EQ(admin.DeleteGroup("Lobby"), kStrGroupRemoved);
}

TEST_F(AdminTest, AddCameraRegistersSyncsAndSealsNothingInMemory)
{
    ASSERT_EQ(admin.AddDevice(Camera("Door", "127.0.0.2")), kStrDevAdded);
    const DEV_INFO* d = Find("Door");
    ASSERT_NE(d, nullptr);
    EXPECT_GT(d->AuxPtzId, 0);
    EXPECT_STREQ(d->DevId, "Door");
    EXPECT_STREQ(d->LoginPsw, "cam-pass");  // what the device receives
    EXPECT_STREQ(d->Resolution, "cif");
    EXPECT_EQ(host.streamed, 1);
    EXPECT_EQ(control.log.CallsOf("SetSyncTime").size(), 1u);
    EXPECT_EQ(host.offered.size(), 1u);
    EXPECT_EQ(host.notices, 1);
    // The device file holds the password sealed, never in clear.
    FlushDevInfoSave();
    QFile file(host.dir.filePath("Config/DevInfo.xml"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray text = file.readAll();
    EXPECT_FALSE(text.contains("cam-pass"));
    EXPECT_TRUE(text.contains("ENC1:"));
}

TEST_F(AdminTest, AddRefusals)
{
    ASSERT_EQ(admin.AddDevice(Camera("Door", "127.0.0.2")), kStrDevAdded);
    // A recorder of the id "Store", renamed "StoreRen": its Channel-2 is
    // filed as "Store-Channel-2".
    for (int channel : {0, 2}) {
        DEV_INFO r{};
        std::snprintf(r.DevId, sizeof r.DevId, "Store");
        std::snprintf(r.DevName, sizeof r.DevName, "%s", channel ? "Channel-2" : "StoreRen");
        std::snprintf(r.IPAddr, sizeof r.IPAddr, "127.0.0.20");
        r.DevType = DEV_TYPE_NVR;
        r.CurNVRChannel = channel;
        g_lstDevInfo.push_back(r);
    }
    DevForm noPassword = Camera("A", "127.0.0.3");
    noPassword.password.clear();
    DevForm noPort = Camera("B", "127.0.0.3");
    noPort.ptzPort.clear();
    DevForm longAddress = Camera("C", std::string(260, '1').c_str());
    DevForm decoder = Camera("Dec", "127.0.0.9");
    decoder.type = kTypeDecoder;
    decoder.videoPort.clear();
    DevForm samePlace = Camera("Other", "127.0.0.2");
    DevForm otherPort = Camera("Other", "127.0.0.2");
    otherPort.ptzPort = "8092";
    struct Case {
        const char* what;
        DevForm form;
        UINT want;
    } cases[] = {
        {"no password", noPassword, kStrIncomplete},
        {"no PTZ port", noPort, kStrIncomplete},
        {"address of 260", longAddress, kStrIncomplete},
        {"# in name", Camera("A#", "127.0.0.3"), kStrNoHashChar},
        {"same name", Camera("Door", "127.0.0.3"), kStrDevExists},
        {"same address and ports", samePlace, kStrDevExists},
        {"same address, other port", otherPort, kStrDevAdded},
        {"decoder needs no port", decoder, kStrDevAdded},
        {"named as a recorder's channel is filed", Camera("Store-Channel-2", "127.0.0.4"), kStrNameSharesFiles},
    };
    for (Case& c : cases)
        EXPECT_EQ(admin.AddDevice(c.form), c.want) << c.what;
    EXPECT_EQ(admin.FilesOwner(), "StoreRen-Channel-2") << "the refusal names the channel by its label";
    // Modify refuses the same name.
    DEV_INFO door = *Find("Door");
    std::list<REOPEN_PANE> reopen;
    EXPECT_EQ(admin.ModifyDevice(door, Camera("Store-Channel-2", "127.0.0.2"), reopen), kStrNameSharesFiles);
    EXPECT_STREQ(Find("Door")->DevName, "Door");
    EXPECT_EQ(g_lstDevInfo.size(), 5u);
    EXPECT_EQ(host.streamed, 2);  // the decoder got no stream objects
}

// A found device is named and known by its address; one found at the
// address a listed device was added from (and moved away from since, keeping
// its id) is a device of its own, and Remove takes it alone.
TEST_F(AdminTest, ABatchAddAtAMovedDevicesOldAddressTakesAnIdOfItsOwn)
{
    auto found = [](const char* ip, const char* serial) {
        SEARCH_IPC_INFO s{};
        std::snprintf(s.szIp, sizeof s.szIp, "%s", ip);
        std::snprintf(s.szSerial, sizeof s.szSerial, "%s", serial);
        std::snprintf(s.szModel, sizeof s.szModel, "IPC");
        s.nVideoPort = 554;
        s.nPtzPort = 8091;
        return s;
    };
    ASSERT_EQ(admin.BatchAdd({found("10.0.0.5", "SN1")}, "Default", "admin", "pw").added, 1);
    DEV_INFO shown = *Find("10.0.0.5");
    std::list<REOPEN_PANE> reopen;
    ASSERT_EQ(admin.ModifyDevice(shown, Camera("Gate", "10.0.0.9"), reopen), kStrDevModified);
    ASSERT_STREQ(Find("Gate")->DevId, "10.0.0.5");

    ASSERT_EQ(admin.BatchAdd({found("10.0.0.5", "SN2")}, "Default", "admin", "pw").added, 1);
    ASSERT_NE(Find("10.0.0.5"), nullptr);
    EXPECT_STREQ(Find("10.0.0.5")->DevId, "10.0.0.5(2)");
    EXPECT_EQ(admin.DeleteDevice(*Find("10.0.0.5"), kTypeIpc), kStrDevRemoved);
    ASSERT_EQ(g_lstDevInfo.size(), 1u);
    EXPECT_STREQ(g_lstDevInfo.front().DevName, "Gate");
}

TEST_F(AdminTest, VideoServerAddsFiveChannelsAndDeleteTakesAllWithTheirNumbers)
{
    DevForm f = Camera("Gate", "127.0.0.5");
    f.type = kTypeDvs;
    ASSERT_EQ(admin.AddDevice(f), kStrDevAdded);
    ASSERT_EQ(g_lstDevInfo.size(), 5u);
    const char* res[] = {"10", "20", "30", "40", "cif"};
    int n = 0;
    for (const DEV_INFO& d : g_lstDevInfo) {
        EXPECT_EQ(std::string(d.DevName), "Gate-Stream" + std::to_string(n + 1));
        EXPECT_STREQ(d.Resolution, res[n++]);
        EXPECT_STREQ(d.DevId, "Gate");
    }
    EXPECT_TRUE(control.log.CallsOf("SetSyncTime").empty());
    // A second device named like a channel is refused.
    EXPECT_EQ(admin.AddDevice(Camera("Gate-Stream3", "127.0.0.6")), kStrDevExists);

    // Two schemes record a stream of the server and another camera.
    REC_SCHEME_INFO first, second;
    first.lstDevInfo.push_back(*std::next(g_lstDevInfo.begin()));
    second.lstDevInfo.push_back(g_lstDevInfo.front());
    DEV_INFO other{};
    std::strcpy(other.DevName, "Yard");
    std::strcpy(other.DevId, "Yard");
    second.lstDevInfo.push_back(other);
    g_lstRecSchemeInfo = {&first, &second};

    ASSERT_EQ(admin.DeleteDevice(g_lstDevInfo.back(), kTypeDvs), kStrDevRemoved);
    EXPECT_TRUE(g_lstDevInfo.empty());
    EXPECT_TRUE(first.lstDevInfo.empty()) << "a deleted device leaves every scheme";
    ASSERT_EQ(second.lstDevInfo.size(), 1u);
    EXPECT_STREQ(second.lstDevInfo.front().DevName, "Yard");
    g_lstRecSchemeInfo.clear();
    EXPECT_EQ(control.log.CallsOf("RemoveDevice").size(), 5u);
    EXPECT_EQ(host.gone.size(), 5u);
    EXPECT_EQ(admin.DeleteDevice(DEV_INFO{}, kTypeIpc), kStrDevToRemoveMissing);
}

TEST_F(AdminTest, FailedRegistrationIsReportedAndLeftOffline)
{
    control.RefuseAdds(true);
    EXPECT_EQ(admin.AddDevice(Camera("Door", "127.0.0.2")), kStrRegisterFailed);
    ASSERT_EQ(admin.RegisterFailures().size(), 1u);
    EXPECT_EQ(admin.RegisterFailures()[0], "Door");
    const DEV_INFO* d = Find("Door");
    ASSERT_NE(d, nullptr);
    EXPECT_LT(d->AuxPtzId, 1);
    EXPECT_EQ(d->Online, 0);
    // No time synchronisation for a channel the control does not have.
    EXPECT_TRUE(control.log.CallsOf("SetSyncTime").empty());
}

TEST_F(AdminTest, DigestRuleAndAnEmptyPasswordOnModify)
{
    std::strcpy(g_szRegNumber, "ABC");
    ASSERT_EQ(admin.AddDevice(Camera("Door", "127.0.0.2")), kStrDevAdded);
    char digest[33];
    Md5HexUpper("cam-pass", digest);
    EXPECT_STREQ(Find("Door")->LoginPsw, digest);

    // An empty field keeps the stored password: no digest of the digest.
    DEV_INFO shown = *Find("Door");
    DevForm f = Camera("Door", "127.0.0.7");
    f.password.clear();
    std::list<REOPEN_PANE> reopen;
    ASSERT_EQ(admin.ModifyDevice(shown, f, reopen), kStrDevModified);
    EXPECT_STREQ(Find("Door")->LoginPsw, digest);
    EXPECT_STREQ(Find("Door")->IPAddr, "127.0.0.7");
    // Typing the same password again is no change of connection.
    f.password = "cam-pass";
    shown = *Find("Door");
    EXPECT_FALSE(ConnectionChanged(shown, f));
}

TEST_F(AdminTest, RenameKeepsTheChannelAndAnAddressChangeReopensThePane)
{
    ASSERT_EQ(admin.AddDevice(Camera("Door", "127.0.0.2")), kStrDevAdded);
    ASSERT_EQ(admin.AddDevice(Camera("Hall", "127.0.0.3")), kStrDevAdded);
    g_lstDevInfo.front().Watching = 1;
    const int id = g_lstDevInfo.front().AuxPtzId;
    DEV_INFO shown = g_lstDevInfo.front();
    std::list<REOPEN_PANE> reopen;

    DevForm f = Camera("Front door", "127.0.0.2");
    f.password.clear();
    ASSERT_EQ(admin.ModifyDevice(shown, f, reopen), kStrDevModified);
    EXPECT_EQ(g_lstDevInfo.front().AuxPtzId, id);
    EXPECT_STREQ(g_lstDevInfo.front().DevName, "Front door");
    EXPECT_EQ(host.renamed, std::vector<std::string>{"5:Front door"});
    EXPECT_EQ(host.selected, "Front door");
    EXPECT_TRUE(reopen.empty());
    // Renaming onto another device's name is refused.
    shown = g_lstDevInfo.front();
    EXPECT_EQ(admin.ModifyDevice(shown, Camera("Hall", "127.0.0.2"), reopen), kStrDevExists);

    f = Camera("Front door", "127.0.0.9");
    ASSERT_EQ(admin.ModifyDevice(shown, f, reopen), kStrDevModified);
    ASSERT_EQ(g_lstDevInfo.size(), 2u);
    EXPECT_STREQ(g_lstDevInfo.front().IPAddr, "127.0.0.9");  // same place in the list
    EXPECT_FALSE(control.HasDevice(id));
    EXPECT_EQ(host.stopped, std::vector<std::string>{"Front door:1"});
    ASSERT_EQ(reopen.size(), 1u);
    EXPECT_EQ(reopen.front().pane, 5);
    EXPECT_STREQ(reopen.front().dev.IPAddr, "127.0.0.9");
    EXPECT_STREQ(shown.IPAddr, "127.0.0.9");
}

TEST_F(AdminTest, ModifyOfAVideoServerIsNotRefusedByItsOwnChannels)
{
    DevForm f = Camera("Gate", "127.0.0.5");
    f.type = kTypeDvs;
    ASSERT_EQ(admin.AddDevice(f), kStrDevAdded);
    DEV_INFO shown = g_lstDevInfo.front();
    f.name = shown.DevName;
    f.password = "new-pass";
    std::list<REOPEN_PANE> reopen;
    ASSERT_EQ(admin.ModifyDevice(shown, f, reopen), kStrDevModified);
    ASSERT_EQ(g_lstDevInfo.size(), 5u);
    EXPECT_STREQ(g_lstDevInfo.back().DevName, "Gate-Stream5");
    EXPECT_STREQ(g_lstDevInfo.back().LoginPsw, "new-pass");

    // A device removed meanwhile is reported as gone.
    g_lstDevInfo.clear();
    f.password = "other";
    EXPECT_EQ(admin.ModifyDevice(shown, f, reopen), kStrDevToModifyMissing);
}

TEST_F(AdminTest, DecoderBoundToTheWallIsNeitherDeletedNorModified)
{
    DevForm f = Camera("Dec", "127.0.0.9");
    f.type = kTypeDecoder;
    ASSERT_EQ(admin.AddDevice(f), kStrDevAdded);
    host.decoderBound = true;
    DEV_INFO shown = g_lstDevInfo.front();
    EXPECT_EQ(admin.DeleteDevice(shown, kTypeDecoder), kStrDecoderBusy);
    f.address = "127.0.0.10";
    std::list<REOPEN_PANE> reopen;
    EXPECT_EQ(admin.ModifyDevice(shown, f, reopen), kStrDecoderBusy);
    EXPECT_EQ(g_lstDevInfo.size(), 1u);
}

TEST_F(AdminTest, PlatformServerThatCannotLogInIsNotKeptAndTheFileIsCreated)
{
    DevForm f = Camera("Vss", "127.0.0.20");
    f.type = kTypePlatform;
    f.videoPort = "8899";
    EXPECT_EQ(AddPlatformServer(f, host), kStrPlatformLoginFailed);
    host.platformHandle = 7;
    EXPECT_EQ(AddPlatformServer(f, host), kStrPlatformLoginFailed);  // no device list
    EXPECT_EQ(host.logouts, std::vector<long>{7});
    EXPECT_TRUE(g_lstVssInfo.empty());
    host.platformList = 1;
    EXPECT_EQ(AddPlatformServer(f, host), 0u);
    ASSERT_EQ(g_lstVssInfo.size(), 1u);
    EXPECT_EQ(std::strlen(g_lstVssInfo.front().Password), 32u);
    QFile file(host.dir.filePath("Config/VssInfo.xml"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_TRUE(file.readAll().contains("Qj2Node DevName=\"Vss\""));
    EXPECT_EQ(AddPlatformServer(f, host), kStrDevExists);

    // Deleted: its items leave the list this node's parents read, and they
    // are told to read it again.
    const int notices = host.notices;
    EXPECT_EQ(DeletePlatformServer(f, host), kStrDevRemoved);
    EXPECT_TRUE(g_lstVssInfo.empty());
    EXPECT_EQ(host.notices, notices + 1);
}

// A camera the LAN search added with the default password gets its password
// typed on the device page: it stays in the default scheme (with its new
// login, which the scheduler records with) and on the map; deleting it takes
// it out of both.
TEST_F(AdminTest, AModifiedDeviceKeepsItsPlaceInTheSchemes)
{
    ASSERT_EQ(admin.AddDevice(Camera("Gate", "127.0.0.2")), kStrDevAdded);
    auto* scheme = new REC_SCHEME_INFO();
    std::strcpy(scheme->SchemeName, "Default Strategy");
    scheme->lstDevInfo.push_back(*Find("Gate"));
    g_lstRecSchemeInfo.push_back(scheme);
    const std::string id = Find("Gate")->DevId;

    DEV_INFO shown = *Find("Gate");
    DevForm f = Camera("Gate", "127.0.0.2");
    f.password = "typed-later";
    std::list<REOPEN_PANE> reopen;
    ASSERT_EQ(admin.ModifyDevice(shown, f, reopen), kStrDevModified);
    ASSERT_EQ(scheme->lstDevInfo.size(), 1u) << "the camera left the default scheme";
    EXPECT_STREQ(scheme->lstDevInfo.front().DevId, id.c_str());
    EXPECT_STREQ(scheme->lstDevInfo.front().LoginPsw, Find("Gate")->LoginPsw);
    EXPECT_TRUE(host.mapRemoved.empty());

    // A new name alone: the copy and the map placement take it, and the
    // schemes are on disk at once.
    shown = *Find("Gate");
    f = Camera("Yard gate", "127.0.0.2");
    f.password.clear();
    ASSERT_EQ(admin.ModifyDevice(shown, f, reopen), kStrDevModified);
    ASSERT_EQ(scheme->lstDevInfo.size(), 1u);
    EXPECT_STREQ(scheme->lstDevInfo.front().DevName, "Yard gate");
    EXPECT_EQ(host.mapRenamed, std::vector<std::string>{"Gate>Yard gate"});
    QFile file(host.dir.filePath("Config/RecInfo.xml"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const std::string saved = file.readAll().toStdString();
    EXPECT_NE(saved.find(">Yard gate</DevName>"), std::string::npos) << saved;
    // The device file too, with nothing saved after the rename; the wall and
    // the tours are told the old name, then the new.
    FlushDevInfoSave();
    QFile devices(host.dir.filePath("Config/DevInfo.xml"));
    ASSERT_TRUE(devices.open(QIODevice::ReadOnly));
    const std::string listed = devices.readAll().toStdString();
    EXPECT_NE(listed.find(">Yard gate</DevName>"), std::string::npos) << listed;
    EXPECT_EQ(host.wallRenamed, std::vector<std::string>{id + ":Gate>Yard gate"});
    EXPECT_EQ(host.toursRenamed, std::vector<std::string>{"Gate>Yard gate"});

    // A new address and a new name: the copy follows both.
    shown = *Find("Yard gate");
    f = Camera("North gate", "127.0.0.9");
    ASSERT_EQ(admin.ModifyDevice(shown, f, reopen), kStrDevModified);
    ASSERT_EQ(scheme->lstDevInfo.size(), 1u);
    EXPECT_STREQ(scheme->lstDevInfo.front().DevName, "North gate");
    EXPECT_STREQ(scheme->lstDevInfo.front().IPAddr, "127.0.0.9");
    EXPECT_TRUE(host.mapRemoved.empty());
    EXPECT_EQ(host.mapRenamed, (std::vector<std::string>{"Gate>Yard gate", "Yard gate>North gate"}));

    shown = *Find("North gate");
    ASSERT_EQ(admin.DeleteDevice(shown, kTypeIpc), kStrDevRemoved);
    EXPECT_TRUE(scheme->lstDevInfo.empty());

    // A recorder renamed, its address kept: the recorder's own item takes
    // the name; its channels keep theirs, in the list and in the scheme.
    DevForm nvr = Camera("Vault", "127.0.0.3");
    nvr.type = kTypeNvr;
    ASSERT_EQ(admin.AddDevice(nvr), kStrDevAdded);
    for (int n : {1, 2}) {
        DEV_INFO ch = *Find("Vault");
        ch.CurNVRChannel = n;
        std::snprintf(ch.DevName, sizeof ch.DevName, "Channel-%d", n);
        g_lstDevInfo.push_back(ch);
        scheme->lstDevInfo.push_back(ch);
    }
    shown = *Find("Vault");
    nvr.name = "Vault B";
    nvr.password.clear();
    ASSERT_EQ(admin.ModifyDevice(shown, nvr, reopen), kStrDevModified);
    ASSERT_NE(Find("Vault B"), nullptr);
    EXPECT_EQ(Find("Vault B")->CurNVRChannel, 0);
    for (const char* name : {"Channel-1", "Channel-2"}) {
        ASSERT_NE(Find(name), nullptr) << name << " keeps its name";
        EXPECT_STREQ(Find(name)->DevId, Find("Vault B")->DevId);
    }
    std::vector<std::string> kept;
    for (const DEV_INFO& c : scheme->lstDevInfo) kept.push_back(std::string(c.DevName) + "|" + c.IPAddr);
    EXPECT_EQ(kept, (std::vector<std::string>{"Channel-1|127.0.0.3", "Channel-2|127.0.0.3"}));
    g_lstRecSchemeInfo.clear();
    delete scheme;
}

TEST(CloudIdentity, SplitsAtTheFirstDot)
{
    struct Case {
        const char* identity;
        const char* suffix;
        bool ok;
        const char* id;
        const char* host;
    } cases[] = {
        {"  ABC123 ", ".cloud.example", true, "ABC123", "cloud.example"},
        {"ABC.p2p.example", ".cloud.example", true, "ABC", "p2p.example"},
        {".p2p.example", "", false, "", ""},
        {"ABC.", "", false, "", ""},
        {"ABC", "", false, "", ""},  // no domain configured and none given
    };
    for (const Case& c : cases) {
        std::string id, host, stored;
        EXPECT_EQ(SplitCloudIdentity(c.identity, c.suffix, id, host, stored), c.ok) << c.identity;
        if (c.ok) {
            EXPECT_EQ(id, c.id);
            EXPECT_EQ(host, c.host);
        }
    }
}

TEST_F(AdminTest, CloudReplyAddsARecorderWithItsChannels)
{
    const std::string reply =
        "<xml><err>0</err><ip>1.2.3.4</ip><p2pserver>p2p-a</p2pserver><relaysvrlist>r1</relaysvrlist>"
        "<ls><DevID>N1</DevID><devsn>SN-N1</devsn><devtype>200</devtype><devip>5.6.7.8</devip>"
        "<devvideoport>556</devvideoport><devptzport>557</devptzport><devchannelcount>4</devchannelcount>"
        "<devchannelstate>1010</devchannelstate></ls>"
        "<ls><DevID>C1</DevID><devsn>SN-C1</devsn><devtype>100</devtype><devip>1.2.3.4</devip></ls>"
        "</xml>";
    const CloudAddForm form{"Default", "admin", "pw", "N1.p2p.example"};
    CloudAddResult r = AddCloudReply(reply, form, admin, host);
    EXPECT_EQ(r.added, 1);  // the camera behind this PC's address has no LAN address: not added
    EXPECT_FALSE(r.refused);
    ASSERT_EQ(g_lstDevInfo.size(), 5u);
    const DEV_INFO& nvr = g_lstDevInfo.front();
    EXPECT_EQ(nvr.VideoPort, 555);
    EXPECT_EQ(nvr.PtzPort, 556);
    EXPECT_EQ(nvr.CfgPort, 557);
    EXPECT_EQ(nvr.VisitMod, 3);
    EXPECT_STREQ(nvr.DevName, "N1");
    const int online[] = {1, 0, 1, 0};
    int n = 0;
    for (auto it = std::next(g_lstDevInfo.begin()); it != g_lstDevInfo.end(); ++it, ++n) {
        EXPECT_EQ(std::string(it->DevName), "Channel-" + std::to_string(n + 1));
        EXPECT_EQ(it->Online, online[n]);
    }
    EXPECT_TRUE(control.log.CallsOf("AddDevice").empty());  // P2P records are never registered

    // The same device again adds nothing.
    EXPECT_EQ(AddCloudReply(reply, form, admin, host).added, 0);
    r = AddCloudReply("<xml><err>1</err></xml>", form, admin, host);
    EXPECT_TRUE(r.refused);
    EXPECT_FALSE(AddCloudReply("not xml", form, admin, host).parsed);
    // A reply nested deeper than the bounds is refused before it is parsed.
    std::string nested = "<xml>";
    while (nested.size() < 64 * 1024)
        nested += "<a>";
    EXPECT_FALSE(AddCloudReply(nested + "</xml>", form, admin, host).parsed);
    EXPECT_EQ(g_lstDevInfo.size(), 5u);

    // The relay knows a device by its cloud id alone: one whose id a listed
    // device holds (a local camera added under that name) is not added.
    ASSERT_EQ(admin.AddDevice(Camera("C2", "127.0.0.2")), kStrDevAdded);
    const std::string sameId =
        "<xml><err>0</err><ip>1.2.3.4</ip><ls><DevID>C2</DevID><devsn>SN-C2</devsn><devtype>100</devtype>"
        "<devip>5.6.7.9</devip></ls></xml>";
    EXPECT_EQ(AddCloudReply(sameId, form, admin, host).added, 0);
    EXPECT_EQ(g_lstDevInfo.size(), 6u);
}

// The cloud's id cannot be made another: a cloud recorder whose channels
// would be filed under a listed camera's name is not added, and the result
// names the camera.
TEST_F(AdminTest, ACloudRecorderWhoseChannelsTakeACamerasFilesIsNotAdded)
{
    ASSERT_EQ(admin.AddDevice(Camera("N2-Channel-2", "127.0.0.2")), kStrDevAdded);
    const std::string reply =
        "<xml><err>0</err><ip>1.2.3.4</ip><ls><DevID>N2</DevID><devsn>SN-N2</devsn><devtype>200</devtype>"
        "<devip>5.6.7.8</devip><devvideoport>556</devvideoport><devptzport>557</devptzport>"
        "<devchannelcount>2</devchannelcount><devchannelstate>11</devchannelstate></ls></xml>";
    const CloudAddResult r = AddCloudReply(reply, CloudAddForm{"Default", "admin", "pw", "N2.p2p.example"}, admin, host);
    EXPECT_EQ(r.added, 0);
    ASSERT_EQ(r.sharesFiles.size(), 1u);
    EXPECT_EQ(r.sharesFiles.front(), std::make_pair(std::string("N2"), std::string("N2-Channel-2")));
    EXPECT_EQ(g_lstDevInfo.size(), 1u);
}

TEST(BatchIpPlan, FreeAddressesInRowOrderSkippingTakenOnes)
{
    std::list<DEV_INFO> devices(3);
    int i = 0;
    for (DEV_INFO& d : devices) {
        d.SearchIndex = i++;
        std::strcpy(d.SearchInfo.szDns1, "8.8.8.8");
    }
    const auto plan = PlanIpChanges(devices, {"10.1.2.254", "10.1.2.253", "10.1.2.252"}, {"10.1.2.253"},
                                    "255.255.0.0", "10.1.0.1");
    ASSERT_EQ(plan.size(), 2u);  // one free address was a found device's
    EXPECT_STREQ(plan[0].info.szIp, "10.1.2.254");
    EXPECT_STREQ(plan[1].info.szIp, "10.1.2.252");
    EXPECT_EQ(plan[1].index, 1);
    EXPECT_STREQ(plan[0].info.szMask, "255.255.0.0");
    EXPECT_STREQ(plan[0].info.szGateway, "10.1.0.1");
    EXPECT_STREQ(plan[0].info.szDns1, "8.8.8.8");
    // Without the PC's mask and gateway the /24 defaults apply.
    const auto fallback = PlanIpChanges(devices, {"192.168.1.254"}, {}, "", "");
    ASSERT_EQ(fallback.size(), 1u);
    EXPECT_STREQ(fallback[0].info.szMask, "255.255.255.0");
    EXPECT_STREQ(fallback[0].info.szGateway, "192.168.1.1");
}

}  // namespace
