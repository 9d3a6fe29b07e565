// The LAN auto-search of a first start: found devices become device records
// with their defaults and are saved; the countdown, the subnet question and
// the batch address change are driven by a test's prompts.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "DiscoveryResponder.h"
#include "app/ConfigTestEnv.h"
#include "app/DevInfoFile.h"
#include "components/lansearch/LanSearch.h"
#include "fakes/FakeDeviceControl.h"
#include "fakes/FakeLanSearch.h"
#include "lansearch/LanAutoSearch.h"
#include "lansearch/SearchDevRecord.h"

namespace {

using namespace std::chrono_literals;

// Runs the auto-search with a host and prompts that log their calls as texts, over either a real
// LAN search against simulated devices on loopback addresses or a fake search with a fixed device
// list. A pass starts at OnLanSearchTimer: the countdown comes first, then the found devices are
// read and the user may be asked about another subnet. The pass ends with records in g_lstDevInfo
// and the automatic play armed, with a batch address change and a second search armed, or
// cancelled. The device and group lists and the login type are globals, so tests depend on the
// fixture's set-up and must restore what they change. The last tests cover the batch change
// handler and the control port of simulated devices.
class RecordingHost : public LanSearchHost {
 public:
  // Any timer other than Search is logged as "autoplay".
  static std::string Name(LanSearchTimer t) { return t == LanSearchTimer::Search ? "search" : "autoplay"; }
  void SetTimer(LanSearchTimer t, UINT ms) override { calls.push_back("set " + Name(t) + " " + std::to_string(ms)); }
  void KillTimer(LanSearchTimer t) override { calls.push_back("kill " + Name(t)); }
  void EquipDevice(DEV_INFO& d) override { calls.push_back(std::string("equip ") + d.DevName); }
  void OfferToDefaultScheme(const DEV_INFO& d) override { calls.push_back(std::string("offer ") + d.DevName); }
  void CreateDefaultScheme() override { calls.push_back("scheme"); }
  void RebuildAllDevTrees() override { calls.push_back("rebuild"); }
  void NotifyUpdateDeviceList() override { calls.push_back("notify"); }
  std::vector<std::string> LocalIps() override { return localIps; }

  int Count(const std::string& prefix) const {
    int n = 0;
    for (const auto& c : calls) n += c.rfind(prefix, 0) == 0;
    return n;
  }
  // A prefix match too, not an exact one: "set search" is met by "set search 1500".
  bool Has(const std::string& call) const { return Count(call) > 0; }

  std::vector<std::string> calls;
  std::vector<std::string> localIps{"127.0.0.9"};
};

class ScriptedPrompts : public LanSearchPrompts {
 public:
  // True lets the pass go on, false cancels it. The hook runs inside the countdown, so a test can
  // wait there for devices to answer, before the pass reads what was found.
  bool CountDown(int seconds) override {
    calls.push_back("countdown " + std::to_string(seconds));
    if (whileCounting) whileCounting();
    return !cancel;
  }
  bool AskChangeOtherSubnet(int count) override {
    calls.push_back("ask " + std::to_string(count));
    return yes;
  }
  void ChangeAddresses(const std::list<DEV_INFO>& devices, CSearchIPCDriver* driver) override {
    calls.push_back("change " + std::to_string(devices.size()));
    // Copied, so that a test can look at the devices after the call has returned.
    changed = devices;
    changeDriver = driver;
  }

  std::vector<std::string> calls;
  std::function<void()> whileCounting;
  bool cancel = false;
  bool yes = false;
  std::list<DEV_INFO> changed;
  CSearchIPCDriver* changeDriver = nullptr;
};

// Returns the first record of that name, or null. The pointer leads into g_lstDevInfo itself and
// must not be used once that list has been cleared.
const DEV_INFO* FindDev(const char* name) {
  for (const DEV_INFO& d : g_lstDevInfo)
    if (std::strcmp(d.DevName, name) == 0) return &d;
  return nullptr;
}

bool HasGroup(const char* name) {
  for (const DEV_GROUP_INFO& g : g_lstDevGroupInfo)
    if (std::strcmp(g.GroupName, name) == 0) return true;
  return false;
}

// The name must fit GroupName together with its terminator, as strcpy does not check the length.
void AddGroup(const char* name, int type) {
  DEV_GROUP_INFO g{};
  std::strcpy(g.GroupName, name);
  g.nType = type;
  g_lstDevGroupInfo.push_back(g);
}

SEARCH_IPC_INFO Found(const char* serial, const char* model, const char* ip) {
  SEARCH_IPC_INFO s{};
  std::strcpy(s.szSerial, serial);
  std::strcpy(s.szModel, model);
  std::strcpy(s.szIp, ip);
  std::strcpy(s.szUser, "admin");
  std::strcpy(s.szMask, "255.255.255.0");
  std::strcpy(s.szStatus, "1");
  s.nVideoPort = 554;
  s.nPtzPort = 8091;
  s.nWebPort = 80;
  return s;
}

class LanAutoSearchTest : public ConfigTest {
 protected:
  void SetUp() override {
    ConfigTest::SetUp();
    AddGroup("Office", 0);
    AddGroup("Default", 1);
  }
};

TEST_F(LanAutoSearchTest, ThreeSimulatedDevicesAreFoundAddedWithTheirDefaultsAndSaved) {
  DevSimSettings base;
  // Port 0 lets the system choose a free port, so the real one is known only after Start and is
  // read back with Port() when the search targets are built.
  base.port = 0;
  base.password = "p4ss";
  // Each device starts from a copy of the common settings. The check is an EXPECT because a fatal
  // ASSERT cannot be used in a function that returns a value.
  auto make = [&](const char* type, const char* bind, const char* serial) {
    DevSimSettings s = base;
    s.type = type;
    s.bind = bind;
    s.serial = serial;
    std::string error;
    EXPECT_TRUE(FinishDevSimSettings(s, error));
    return s;
  };
  DevSimSettings nvrSettings = make("nvr", "127.0.0.3", "NVR0003");
  // Changed after FinishDevSimSettings has run, so these values reach the responder exactly as
  // written here. The two ports are told apart again in the checks on the recorder's record.
  nvrSettings.channels = 16;
  nvrSettings.ptzPort = 40001;
  nvrSettings.videoPort = 8554;
  std::vector<std::unique_ptr<DiscoveryResponder>> devs;
  devs.push_back(std::make_unique<DiscoveryResponder>(make("camera", "127.0.0.2", "CAM0002")));
  devs.push_back(std::make_unique<DiscoveryResponder>(nvrSettings));
  devs.push_back(std::make_unique<DiscoveryResponder>(make("decoder", "127.0.0.4", "DEC0004")));
  LanSearchOptions options;
  options.bindAddress = "127.0.0.1";
  options.probeIntervalMs = 200;
  const char* addrs[] = {"127.0.0.2", "127.0.0.3", "127.0.0.4"};
  for (int i = 0; i < 3; ++i) {
    std::string error;
    ASSERT_TRUE(devs[i]->Start(error)) << error;
    // The search is pointed at each device by address and port, which keeps the test on the
    // loopback interface.
    options.targets.push_back(std::string(addrs[i]) + ":" + std::to_string(devs[i]->Port()));
  }
  CSearchIPCDriver driver(std::make_unique<LanSearch>(options));

  RecordingHost host;
  ScriptedPrompts prompts;
  // The countdown lasts until all three have answered (or 5 s).
  prompts.whileCounting = [&] {
    // The deadline keeps a device that does not answer from hanging the test; the size check after
    // the pass then fails instead.
    auto until = std::chrono::steady_clock::now() + 5s;
    while (driver.GetDevCount() < 3 && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(20ms);
  };
  fakes::FakeDeviceControl aux;
  CLanAutoSearch search(host, prompts, &aux, &driver);
  // Arming only asks the host for a timer. The recording host runs none, so the test makes the
  // timer call itself.
  search.ArmAtStart();
  EXPECT_EQ(host.calls, std::vector<std::string>{"set search 1500"});
  search.OnLanSearchTimer();

  EXPECT_EQ(prompts.calls, std::vector<std::string>{"countdown 10"});  // same subnet: no question
  ASSERT_EQ(search.m_lstSearchDev.size(), 3u);
  // Devices are matched by serial number, so this check does not depend on the order in which they
  // answered.
  for (const DEV_INFO& d : search.m_lstSearchDev) {
    // The search record read back whole, without any password.
    DevSimSettings want = std::string(d.DevSN) == "CAM0002" ? devs[0]->Current()
                          : std::string(d.DevSN) == "NVR0003" ? devs[1]->Current()
                                                               : devs[2]->Current();
    SEARCH_IPC_INFO id = want.Identity();
    // Compares every byte of the record, including those after the end of each text, so both sides
    // must have been filled in the same way and not just hold equal strings.
    EXPECT_EQ(std::memcmp(&d.SearchInfo, &id, sizeof id), 0) << d.DevSN;
  }

  ASSERT_EQ(g_lstDevInfo.size(), 3u);
  const DEV_INFO* cam = FindDev("127.0.0.2");
  const DEV_INFO* nvr = FindDev("127.0.0.3");
  const DEV_INFO* dec = FindDev("127.0.0.4");
  ASSERT_TRUE(cam && nvr && dec);
  EXPECT_EQ(cam->DevType, DEV_TYPE_IPC);
  EXPECT_STREQ(cam->DevSN, "CAM0002");
  EXPECT_STREQ(cam->DevId, "127.0.0.2");
  EXPECT_STREQ(cam->GroupName, "Default");
  EXPECT_STREQ(cam->Resolution, "cif");
  EXPECT_STREQ(cam->DefRes, "cif");
  EXPECT_STREQ(cam->LoginName, "admin");
  EXPECT_STREQ(cam->LoginPsw, "");
  EXPECT_EQ(cam->RtpOverRtsp, 1);
  EXPECT_EQ(cam->PtzPort, 8091);
  EXPECT_EQ(cam->SearchIndex, 0);
  EXPECT_EQ(nvr->DevType, DEV_TYPE_NVR);
  EXPECT_EQ(nvr->VisitMod, 1);
  EXPECT_EQ(nvr->RtpOverRtsp, 2);
  EXPECT_EQ(nvr->KdrNvr, 0);
  // A recorder's control port is its video port plus one, 8554 + 1 = 8555. The port its answer
  // names, 40001, is kept in CfgPort instead.
  EXPECT_EQ(nvr->PtzPort, 8555);
  EXPECT_EQ(nvr->CfgPort, 40001);
  EXPECT_EQ(dec->DevType, DEV_TYPE_DECODER);
  EXPECT_STREQ(dec->GroupName, "Decoder");
  // A decoder gets no default resolution, unlike the camera's "cif".
  EXPECT_STREQ(dec->Resolution, "");
  // PtzAddr counts the list as it grows, in the order found.
  std::vector<int> addrsSeen;
  for (const DEV_INFO& d : g_lstDevInfo) addrsSeen.push_back(d.PtzAddr);
  EXPECT_EQ(addrsSeen, (std::vector<int>{1, 2, 3}));
  EXPECT_TRUE(HasGroup("Decoder"));

  // Decoders get no stream objects, no time synchronisation, no scheme.
  EXPECT_EQ(host.Count("equip"), 2);
  EXPECT_EQ(host.Count("offer"), 2);
  EXPECT_FALSE(host.Has("equip 127.0.0.4"));
  // The decoder is added to the device control like the others, hence three here, but is left out
  // of the time synchronisation, hence two on the next line.
  EXPECT_EQ(aux.log.CallsOf("AddDevice").size(), 3u);
  EXPECT_EQ(aux.log.CallsOf("SetSyncTime").size(), 2u);
  EXPECT_EQ(host.calls.back(), "set autoplay 2000");
  EXPECT_TRUE(host.Has("kill search") && host.Has("scheme") && host.Has("rebuild") && host.Has("notify"));

  // Saved: the file read back gives the same devices and the new group.
  {
    std::lock_guard<CCriticalSection> lock(g_csConfig);
    // With both lists emptied, whatever the checks below find can only have come from the file.
    g_lstDevInfo.clear();
    g_lstDevGroupInfo.clear();
  }
  ASSERT_EQ(LoadDevInfo(), 0);
  EXPECT_EQ(g_lstDevInfo.size(), 3u);
  ASSERT_TRUE(FindDev("127.0.0.3"));
  EXPECT_EQ(FindDev("127.0.0.3")->CfgPort, 40001);
  EXPECT_TRUE(HasGroup("Decoder"));
}

// One way the first pass can end. The rows below fill the fields by position, so a new field must
// be added to them in the same order.
struct PromptCase {
  const char* name;
  bool cancel;
  std::vector<std::string> localIps;
  bool yes;
  std::vector<std::string> prompts;   // after the first pass
  std::size_t added;                  // after the first pass
  const char* lastTimer;              // the last timer call of the host
};

// Takes the groups from the fixture above and the row from the parameter interface.
class LanAutoSearchPrompts : public LanAutoSearchTest, public ::testing::WithParamInterface<PromptCase> {};

TEST_P(LanAutoSearchPrompts, FirstPass) {
  const PromptCase& c = GetParam();
  auto fake = std::make_unique<fakes::FakeLanSearch>();
  // Taken before the driver becomes the owner; it stays usable for reading the log as long as the
  // driver lives.
  fakes::FakeLanSearch* lan = fake.get();
  lan->SetDevices({Found("A1", "IPC-RK270", "192.168.1.64"), Found("B2", "IPC-RK270", "10.0.0.7")});
  CSearchIPCDriver driver(std::move(fake));
  RecordingHost host;
  host.localIps = c.localIps;
  ScriptedPrompts prompts;
  prompts.cancel = c.cancel;
  prompts.yes = c.yes;
  // No device control is given here: a pass must work without one.
  CLanAutoSearch search(host, prompts, nullptr, &driver);
  search.OnLanSearchTimer();

  EXPECT_EQ(prompts.calls, c.prompts);
  EXPECT_EQ(g_lstDevInfo.size(), c.added);
  EXPECT_EQ(host.calls.back(), c.lastTimer);
  // The search is stopped exactly once however the pass ends, a cancel included.
  EXPECT_EQ(lan->log.CallsOf("StopSearch").size(), 1u);
  // Completes a pending save first, so that the file's presence or absence can be judged at once.
  FlushDevInfoSave();
  EXPECT_EQ(fs::exists(Config("DevInfo.xml")), c.added > 0);
  // After a cancel the pass must not even ask how many devices were found.
  if (c.cancel) {
    EXPECT_TRUE(lan->log.CallsOf("GetDevCount").empty());
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LanAutoSearchPrompts,
    ::testing::Values(
        PromptCase{"Cancel", true, {"192.168.1.20"}, false, {"countdown 10"}, 0, "kill search"},
        PromptCase{"SameSubnet", false, {"10.0.0.2", "192.168.1.20"}, false, {"countdown 10"}, 2, "set autoplay 2000"},
        PromptCase{"OtherSubnetNo", false, {"192.168.1.20"}, false, {"countdown 10", "ask 1"}, 2, "set autoplay 2000"},
        PromptCase{"OtherSubnetYes", false, {"192.168.1.20"}, true, {"countdown 10", "ask 1", "change 1"}, 0,
                   "set search 1000"}),
    [](const auto& info) { return std::string(info.param.name); });

// Follows the Yes answer through both passes with one search object, since the second pass depends
// on the state the first one leaves in it.
TEST_F(LanAutoSearchTest, YesHandsTheOtherSubnetOverThenASecondPassAddsAllWithoutAsking) {
  auto fake = std::make_unique<fakes::FakeLanSearch>();
  fakes::FakeLanSearch* lan = fake.get();
  lan->SetDevices({Found("A1", "IPC-RK270", "192.168.1.64"), Found("B2", "NVR-16", "10.0.0.7")});
  CSearchIPCDriver driver(std::move(fake));
  RecordingHost host;
  host.localIps = {"192.168.1.20"};
  ScriptedPrompts prompts;
  prompts.yes = true;
  fakes::FakeDeviceControl aux;
  CLanAutoSearch search(host, prompts, &aux, &driver);
  search.OnLanSearchTimer();

  ASSERT_EQ(prompts.changed.size(), 1u);
  const DEV_INFO& other = prompts.changed.front();
  // The index is the device's place in the search result counted from 0, so B2, found second, has
  // 1.
  EXPECT_EQ(other.SearchIndex, 1);
  EXPECT_STREQ(other.SearchInfo.szSerial, "B2");
  EXPECT_EQ(prompts.changeDriver, &driver);
  EXPECT_EQ(search.m_bSecondSearch, 1);
  // Even the device in the right subnet is held back until the second pass.
  EXPECT_TRUE(g_lstDevInfo.empty());

  // The batch change moved the device; the second pass finds it in the subnet.
  lan->SetDevices({Found("A1", "IPC-RK270", "192.168.1.64"), Found("B2", "NVR-16", "192.168.1.254")});
  search.OnLanSearchTimer();
  // The log spans both passes: the second adds only its own countdown, now 15 seconds instead of
  // 10.
  EXPECT_EQ(prompts.calls, (std::vector<std::string>{"countdown 10", "ask 1", "change 1", "countdown 15"}));
  ASSERT_EQ(g_lstDevInfo.size(), 2u);
  ASSERT_TRUE(FindDev("192.168.1.254"));
  EXPECT_EQ(FindDev("192.168.1.254")->KdrNvr, 1);
  EXPECT_EQ(host.calls.back(), "set autoplay 2000");
}

// One model text for each branch of the type choice. Containing "NVR" is not enough for a
// recorder: "NVRX" becomes a camera, while "XNVR-4" becomes a recorder although other text comes
// before the letters. The test then starts over with empty lists to cover a search that finds
// nothing and the conditions under which none is armed.
TEST_F(LanAutoSearchTest, TypeTextsMakeTheirRecords) {
  auto fake = std::make_unique<fakes::FakeLanSearch>();
  fake->SetDevices({Found("V1", "VSB4-RK270", "192.168.1.50"), Found("M1", "MDCB-RK270", "192.168.1.51"),
                    Found("N1", "NVRX", "192.168.1.52"), Found("N2", "XNVR-4", "192.168.1.53")});
  CSearchIPCDriver driver(std::move(fake));
  RecordingHost host;
  host.localIps = {"192.168.1.20"};
  ScriptedPrompts prompts;
  // The group exists beforehand, so that the count further down can show that no second one is
  // made.
  AddGroup("Decoder", 0);
  // 251 records already: the video server's five channels share PtzAddr 252,
  // then 253, 254 and the next past 255 gets 0.
  for (int i = 0; i < 251; ++i) g_lstDevInfo.push_back(DEV_INFO{});
  // A listed device keeps as its id the address it was added at; a device
  // found there now gets an id of its own.
  std::strcpy(g_lstDevInfo.front().DevId, "192.168.1.52");
  CLanAutoSearch search(host, prompts, nullptr, &driver);
  search.OnLanSearchTimer();

  const char* names[] = {"192.168.1.50-Stream1", "192.168.1.50-Stream2", "192.168.1.50-Stream3",
                         "192.168.1.50-Stream4", "192.168.1.50-Stream5"};
  // One found video server becomes five records that share the address as their id and differ in
  // name and resolution.
  for (int k = 0; k < 5; ++k) {
    const DEV_INFO* ch = FindDev(names[k]);
    ASSERT_TRUE(ch) << names[k];
    EXPECT_EQ(ch->DevType, DEV_TYPE_DVS);
    EXPECT_STREQ(ch->Resolution, kVideoServerResolution[k]);
    EXPECT_STREQ(ch->DefRes, "");
    EXPECT_STREQ(ch->DevId, "192.168.1.50");
    EXPECT_EQ(ch->PtzAddr, 252);
  }
  // The loop takes its expected values from this same table, so one entry is also checked against
  // a fixed text.
  EXPECT_STREQ(kVideoServerResolution[4], "cif");
  ASSERT_TRUE(FindDev("192.168.1.51") && FindDev("192.168.1.52") && FindDev("192.168.1.53"));
  EXPECT_EQ(FindDev("192.168.1.51")->DevType, DEV_TYPE_MULTI_DECODER);
  // The 251 records and the server's five make 256; the next number would be 257, which is past
  // 255 and so becomes 0.
  EXPECT_EQ(FindDev("192.168.1.51")->PtzAddr, 0);  // 256 records before it
  EXPECT_EQ(FindDev("192.168.1.52")->DevType, DEV_TYPE_IPC);
  EXPECT_STREQ(FindDev("192.168.1.52")->DevId, "192.168.1.52(2)");
  EXPECT_STREQ(FindDev("192.168.1.53")->DevId, "192.168.1.53");
  EXPECT_EQ(FindDev("192.168.1.53")->DevType, DEV_TYPE_NVR);
  EXPECT_EQ(FindDev("192.168.1.53")->KdrNvr, 1);
  int decoderGroups = 0;
  for (const DEV_GROUP_INFO& g : g_lstDevGroupInfo) decoderGroups += std::strcmp(g.GroupName, "Decoder") == 0;
  EXPECT_EQ(decoderGroups, 1);
  // Video-server channels are offered to the scheme, the decoder is not.
  EXPECT_EQ(host.Count("offer 192.168.1.50-"), 5);
  EXPECT_FALSE(host.Has("offer 192.168.1.51"));

  // Nothing found: nothing saved, the automatic play is still armed.
  ConfigTest::TearDown();
  // Set up again by hand, because the framework will still run its own TearDown at the end of the
  // test. Only the base set-up is called, so the groups of this fixture are not added again.
  ConfigTest::SetUp();
  CSearchIPCDriver empty(std::make_unique<fakes::FakeLanSearch>());
  RecordingHost host2;
  CLanAutoSearch none(host2, prompts, nullptr, &empty);
  none.OnLanSearchTimer();
  // With no device found there is nothing to add, which is reported as -1.
  EXPECT_EQ(none.AddSearchedDevices(), -1);
  EXPECT_FALSE(fs::exists(Config("DevInfo.xml")));
  EXPECT_EQ(host2.calls.back(), "set autoplay 2000");
  // A cloud login or a listed device never arms the search.
  g_nLoginType = 1;
  none.ArmAtStart();
  // Put back before the next check, so that the listed device alone must keep the search from
  // being armed, and so that later tests do not start with a cloud login.
  g_nLoginType = 0;
  g_lstDevInfo.push_back(DEV_INFO{});
  none.ArmAtStart();
  // Covers both ArmAtStart calls at once; the prefix matches whatever interval might have been
  // set.
  EXPECT_EQ(host2.Count("set search"), 0);
}

}  // namespace

namespace {

// The batch change reaches whichever handler is registered at the time of the call, with the same
// device list and driver.
TEST(LanSearchDialogsTest, BatchChangeGoesToTheRegisteredHandler) {
  LanSearchDialogs dialogs;
  std::list<DEV_INFO> devs(2);
  CSearchIPCDriver driver;
  dialogs.ChangeAddresses(devs, &driver);  // none registered: nothing happens
  std::size_t got = 0;
  CSearchIPCDriver* gotDriver = nullptr;
  SetBatchIpChangeHandler([&](const std::list<DEV_INFO>& l, CSearchIPCDriver* d) {
    got = l.size();
    gotDriver = d;
  });
  dialogs.ChangeAddresses(devs, &driver);
  // The handler holds references to local variables of this test, so it must be removed before
  // they go out of scope.
  SetBatchIpChangeHandler(nullptr);
  EXPECT_EQ(got, 2u);
  EXPECT_EQ(gotDriver, &driver);
}

}  // namespace

namespace {

// The record the client builds from a simulated device's search answer must
// reach the port the device speaks its protocol on: a recorder is reached on
// its video port + 1, whatever its answer names as its configuration port.
TEST(LanSearchDevSimPortsTest, TheClientsRecordReachesTheSimulatedDevicesControlPort) {
  // The arguments given to the simulated device and the control port it must end up with. The
  // second argument labels failures, so each row needs at least two.
  struct Case {
    std::vector<std::string> args;
    int controlPort;
  };
  // Without a port chosen by hand, a recorder's control port follows its video port: 8554 gives
  // 8555, and with no video port given it is 555. A camera's is 8091.
  const Case cases[] = {
      {{"--type", "camera"}, 8091},
      {{"--type", "nvr"}, 555},
      {{"--type", "nvr", "--videoport", "8554"}, 8555},
      {{"--type", "nvr", "--ptzport", "40001"}, 40001},  // chosen by hand: kept
  };
  for (const Case& c : cases) {
    DevSimSettings s;
    std::string error;
    ASSERT_TRUE(ParseDevSimArgs(s, c.args, error)) << error;
    // Parsing only takes in what was given; the control port is checked after this second step has
    // completed the settings.
    ASSERT_TRUE(FinishDevSimSettings(s, error)) << error;
    EXPECT_EQ(s.ptzPort, c.controlPort) << c.args[1];
    if (s.ptzPortGiven)
      continue;  // a port chosen by hand is the operator's business
    // From here the client's side is followed: the answer becomes a record, then the kind read
    // from the model text is applied to it. The port is compared only after both steps.
    const SEARCH_IPC_INFO answer = s.Identity();
    DEV_INFO d = DevFromSearch(answer, "Default", 1);
    ApplySearchDevKind(d, SearchDevKindOf(answer.szModel, sizeof answer.szModel));
    EXPECT_EQ(d.PtzPort, s.ptzPort) << c.args[1];
  }
}

}  // namespace
