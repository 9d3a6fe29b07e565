// The account's device list read into records, the server's notices applied
// to the list, a cloud device removed with what used it, and the address a
// serial number's look-up gives.
#include <gtest/gtest.h>

#include "support/WaitFor.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "FakeHttpServer.h"
#include "app/AppSettings.h"
#include "app/ConfigRecords.h"
#include "app/Log.h"
#include "app/StrFunc.h"
#include "cloud/AlarmServerLink.h"
#include "cloud/AlarmSvrProto.h"
#include "cloud/CloudDevList.h"
#include "cloud/CloudDeviceHost.h"
#include "cloud/CloudDeviceRemoval.h"
#include "cloud/CloudHttp.h"
#include "cloud/CloudSerialLookup.h"
#include "components/p2p/SerialLookup.h"
#include "platform/MessageWindow.h"
#include "platform/WinMessages.h"

namespace {

// Keeps every call the cloud operations make on the main window.
class RecordingHost : public CloudDeviceHost {
public:
  // Each override writes one line, a word for the call and then what it was about, so a test can
  // compare the whole sequence or count lines by their beginning.
  void RebuildAllDevTrees() override { calls.push_back("rebuild"); }
  void ShowMessage(const QString&, int) override { calls.push_back("message"); }
  void EquipDevice(DEV_INFO& d) override { calls.push_back(std::string("equip ") + d.DevId); }
  int RegisterDevice(const DEV_INFO& d) override
  {
    calls.push_back(std::string("register ") + d.IPAddr);
    // Ids start at 100 and rise by one, so a registered device is told apart from one whose
    // AuxPtzId stayed 0.
    return nextAuxId++;
  }
  void ClearTvWallSource(const char* id) override { calls.push_back(std::string("tvwall ") + id); }
  void StopWatch(DEV_INFO& d) override { calls.push_back(std::string("stopwatch ") + d.DevName); }
  void StopStreams(DEV_INFO& d) override { calls.push_back(std::string("streams ") + d.DevName); }
  void RemoveFromMaintenance(const char* ip) override { calls.push_back(std::string("maint ") + ip); }
  void UnregisterDevice(int id) override { calls.push_back("unregister " + std::to_string(id)); }
  void RemoveFromMap(const DEV_INFO& d) override { calls.push_back(std::string("map ") + d.DevName); }
  void ReleaseStreams(DEV_INFO& d) override { calls.push_back(std::string("release ") + d.DevName); }
  void NotifyUpdateDeviceList() override { calls.push_back("vx update"); }
  void ReportDeviceState(const std::string& key, int ch, int state) override
  {
    calls.push_back("vx state " + key + " " + std::to_string(ch) + " " + std::to_string(state));
  }
  std::string LocalMac() const override { return "00-11-22-33-44-55"; }
  void MoveDevice(DEV_INFO& d, const std::string&, bool streamMoved) override
  {
    calls.push_back(std::string("move ") + d.DevName + "@" + d.IPAddr + (streamMoved ? " streams" : ""));
  }

  // Counts the calls that begin with prefix, so "unregister 3" covers 31, 32 and 33. A longer
  // prefix narrows the count to one device or one state.
  int Count(const std::string& prefix) const
  {
    int n = 0;
    for (auto& c : calls)
      n += c.rfind(prefix, 0) == 0;
    return n;
  }
  std::vector<std::string> calls;
  int nextAuxId = 100;
};

DEV_INFO MakeDev(const char* id, int type, const char* name, const char* ip, const char* sn = "")
{
  // All fields not set below start at zero, among them Online, Watching and AuxPtzId, and the
  // tests rely on this. The texts are copied without a length check, so they must fit their
  // fields.
  DEV_INFO d{};
  std::strcpy(d.DevId, id);
  std::strcpy(d.DevName, name);
  std::strcpy(d.IPAddr, ip);
  std::strcpy(d.DevSN, sn);
  d.DevType = type;
  return d;
}

// Looks by DevName, not by id, and gives the first match. The pointer leads into g_lstDevInfo
// itself, so a test can change the record through it, but it must not be kept after that record is
// removed.
DEV_INFO* Find(const char* name)
{
  for (DEV_INFO& d : g_lstDevInfo)
    if (std::strcmp(d.DevName, name) == 0)
      return &d;
  return nullptr;
}

// The loader is a plain function without an object, so its count lives here; SetUp puts it back to
// zero.
int g_loaderCalls = 0;
void CountingLoader()
{
  ++g_loaderCalls;
}

class CloudDevicesTest : public ::testing::Test {
protected:
  void SetUp() override
  {
    // The device list, the registration number and the loader are global to the program. Without
    // this reset, one test's devices or its password switch would reach the next.
    g_lstDevInfo.clear();
    g_szRegNumber[0] = '\0';
    g_loaderCalls = 0;
    SetRecSchemeLoader(CountingLoader);
  }
  void TearDown() override
  {
    g_lstDevInfo.clear();
    // The list holds plain pointers, so the schemes still in it are deleted before it is cleared.
    for (REC_SCHEME_INFO* s : g_lstRecSchemeInfo)
      delete s;
    g_lstRecSchemeInfo.clear();
    SetRecSchemeLoader(nullptr);
  }
  // The account's service at a test server's port.
  static void UseAccountServer(int port)
  {
    // The other server settings keep their defaults. The time limit is set to 2000 ms, shorter
    // than the 5000 ms a test waits for a fetched device.
    CloudServers s;
    s.accountPort = port;
    s.timeoutMs = 2000;
    SetCloudServers(s);
  }
  // Alice's session on the local service, as her login leaves it.
  static void AliceSession()
  {
    // These are globals that SetUp does not clear, so a test that fetches a list calls this
    // itself.
    std::strcpy(g_LoginSession.CloudHost, "127.0.0.1");
    std::strcpy(g_LoginSession.UserName, "alice");
    std::strcpy(g_LoginSession.Password, "0123456789ABCDEF0123456789ABCDEF");
  }
  RecordingHost host;
};

// The entries after the first two each bring a special case: a serial already seen, an empty
// address, an address equal to the reply's own with local addresses in devreginfo, and a recorder
// that is off line. The devreginfo text is XML escaped inside XML, so it takes a second parse.
const char kLoginReply[] =
    "<xml><err>0</err><msg>ok</msg><ip>9.9.9.9</ip><p2pserver>p2p.first</p2pserver>"
    "<relaysvrlist>r1;r2</relaysvrlist>"
    "<ls><DevID>1</DevID><devsn>SN1</devsn><devname>\xe5\xa4\xa7\xe9\x97\xa8</devname>"
    "<devtype>100</devtype><devip>5.6.7.8</devip><devptzport>8091</devptzport>"
    "<devvideoport>554</devvideoport><devisonline>1</devisonline>"
    "<devloginuser>admin</devloginuser><devloginpass>secret</devloginpass></ls>"
    "<ls><DevID>2</DevID><devsn>SN2</devsn><devname>nvr</devname><devtype>200</devtype>"
    "<devip>5.6.7.9</devip><devptzport>8091</devptzport><devvideoport>554</devvideoport>"
    "<devisonline>1</devisonline><devchannelcount>4</devchannelcount>"
    "<devchannelstate>1101</devchannelstate></ls>"
    "<ls><DevID>3</DevID><devsn>SN1</devsn><devname>twice</devname><devip>1.1.1.1</devip></ls>"
    "<ls><DevID>4</DevID><devsn>SN4</devsn><devname>noip</devname><devip></devip></ls>"
    "<ls><DevID>5</DevID><devsn>SN5</devsn><devtype>500</devtype><devip>9.9.9.9</devip>"
    "<p2pserver>p2p.second</p2pserver>"
    "<devreginfo>&lt;r&gt;&lt;network&gt;&lt;ip&gt;192.168.1.5&lt;/ip&gt;&lt;web&gt;80&lt;/web&gt;"
    "&lt;ptz&gt;5000&lt;/ptz&gt;&lt;video&gt;5001&lt;/video&gt;&lt;/network&gt;&lt;/r&gt;"
    "</devreginfo></ls>"
    "<ls><DevID>6</DevID><devsn>SN6</devsn><devname>off</devname><devtype>400</devtype>"
    "<devip>5.6.7.10</devip><devisonline>0</devisonline><devchannelcount>2</devchannelcount>"
    "<devchannelstate>11</devchannelstate></ls>"
    "</xml>";

TEST_F(CloudDevicesTest, LoginReplyReplacesTheDeviceList)
{
  // A device and a recording scheme from before the login, to show that both are gone afterwards
  // and that the loader was called once.
  g_lstDevInfo.push_back(MakeDev("old", 1, "old", "1.2.3.4"));
  g_lstRecSchemeInfo.push_back(new REC_SCHEME_INFO());
  ASSERT_EQ(LoadCloudDevList(kLoginReply), 0);
  EXPECT_TRUE(g_lstRecSchemeInfo.empty());
  EXPECT_EQ(g_loaderCalls, 1);
  EXPECT_EQ(Find("old"), nullptr);
  EXPECT_EQ(Find("twice"), nullptr);  // a serial listed twice is taken once
  EXPECT_EQ(Find("noip"), nullptr);
  // camera, nvr + 4 channels, device 5, nvr "off" + 2 channels
  EXPECT_EQ(g_lstDevInfo.size(), 10u);

  const DEV_INFO* cam = Find("\xb4\xf3\xc3\xc5");  // the UTF-8 name now in GBK
  ASSERT_NE(cam, nullptr);
  // The cloud's type numbers are turned into the program's own: 100 becomes 1, 200 becomes 4, and
  // 500 becomes 0.
  EXPECT_EQ(cam->DevType, 1);
  EXPECT_EQ(cam->RtpOverRtsp, 1);
  EXPECT_EQ(cam->UseP2P, 1);
  EXPECT_EQ(cam->VisitMod, 3);
  EXPECT_EQ(cam->nPltDev, 1);
  EXPECT_EQ(cam->PtzPort, 8091);
  EXPECT_STREQ(cam->LoginPsw, "secret");
  EXPECT_STREQ(cam->Resolution, "cif");
  EXPECT_STREQ(cam->DefRes, "cif");
  EXPECT_STREQ(cam->GroupName, "Default");
  EXPECT_STREQ(cam->p2pSvr, "p2p.first");
  EXPECT_STREQ(cam->p2pSvrList, "r1;r2");

  const DEV_INFO* nvr = Find("nvr");
  ASSERT_NE(nvr, nullptr);
  EXPECT_EQ(nvr->DevType, 4);
  // For a recorder in a login reply the ports shift: the received PTZ port 8091 becomes the
  // configuration port, the received video port 554 becomes the PTZ port, and the video port is
  // one less, 553.
  EXPECT_EQ(nvr->CfgPort, 8091);
  EXPECT_EQ(nvr->PtzPort, 554);
  EXPECT_EQ(nvr->VideoPort, 553);
  EXPECT_EQ(nvr->RtpOverRtsp, 2);
  // One digit of "1101" for each channel: the third is 0, so channel 3 alone is off line. Channels
  // count from 1 and this array from 0.
  const int online[] = {1, 1, 0, 1};
  for (int i = 1; i <= 4; ++i) {
    // A channel shares its recorder's DevId and is told apart by CurNVRChannel. The name would not
    // do, since the channels of device 6 are numbered from 1 as well.
    auto it = std::find_if(g_lstDevInfo.begin(), g_lstDevInfo.end(), [&](const DEV_INFO& d) {
      return std::strcmp(d.DevId, "2") == 0 && d.CurNVRChannel == i;
    });
    ASSERT_NE(it, g_lstDevInfo.end()) << i;
    EXPECT_EQ(std::string(it->DevName), "Channel-" + std::to_string(i));
    EXPECT_EQ(it->Online, online[i - 1]) << i;
  }
  // The records come in list order: the recorder, then its channels.
  auto it = g_lstDevInfo.begin();
  std::advance(it, 1);
  EXPECT_STREQ(it->DevName, "nvr");
  EXPECT_STREQ((++it)->DevName, "Channel-1");

  // Device 5: type 500 gives 0, its address is the reply's own, so the local
  // addresses serve; its own P2P server replaces the reply's from here on.
  const DEV_INFO* five = Find("5");
  ASSERT_NE(five, nullptr);
  EXPECT_EQ(five->DevType, 0);
  EXPECT_STREQ(five->IPAddr, "192.168.1.5");
  EXPECT_EQ(five->PtzPort, 5000);
  EXPECT_EQ(five->WebPort, 80);
  EXPECT_EQ(five->VideoPort, 5001);
  EXPECT_STREQ(five->p2pSvr, "p2p.second");
  EXPECT_STREQ(Find("off")->p2pSvr, "p2p.second");

  // An NVR that is off line has every channel off line.
  int offChannels = 0;
  // Device 6 reports its channels as "11", both on, yet devisonline is 0, and that decides.
  for (const DEV_INFO& d : g_lstDevInfo)
    if (std::strcmp(d.DevId, "6") == 0 && d.CurNVRChannel > 0) {
      ++offChannels;
      EXPECT_EQ(d.Online, 0);
    }
  EXPECT_EQ(offChannels, 2);
}

TEST_F(CloudDevicesTest, FailedOrUnreadableLoginReplyChangesNothing)
{
  g_lstDevInfo.push_back(MakeDev("old", 1, "old", "1.2.3.4"));
  const std::string full = kLoginReply;
  // In the first case the error comes after a complete device, so the reply has to be judged as a
  // whole before the list is touched. The result is then the server's own error number, while a
  // reply that cannot be parsed gives -1.
  struct Case {
    std::string reply;
    int want;
  } cases[] = {
      {"<xml><ls><DevID>1</DevID><devsn>S</devsn><devip>1.1.1.1</devip></ls><err>1</err></xml>", 1},
      {full.substr(0, full.size() / 2), -1},  // cut in the middle
      {"", -1},
      {"no xml at all", -1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(LoadCloudDevList(c.reply.c_str()), c.want) << c.reply;
    // An ASSERT, because front() on an empty list is undefined.
    ASSERT_EQ(g_lstDevInfo.size(), 1u) << c.reply;
    EXPECT_STREQ(g_lstDevInfo.front().DevName, "old");
  }
  // A refused reply must not set off a reload of the recording schemes either.
  EXPECT_EQ(g_loaderCalls, 0);
}

// Replies over the XML bounds: one nested 64 KiB deep, one with more
// elements than a device list may hold.
std::vector<std::string> OverBoundReplies()
{
  // Each "<a>" is three bytes, so the loop opens 21,844 elements, one inside the other, before the
  // text reaches 65,536 bytes.
  std::string nested = "<xml>";
  while (nested.size() < 64 * 1024)
    nested += "<a>";
  nested += "</xml>";
  // A good device stands ahead of the 70,000 empty elements, so a reader that added devices while
  // it was still parsing would be caught with S9 in the list.
  std::string wide = "<xml><err>0</err><ls><DevID>9</DevID><devsn>S9</devsn><devip>1.1.1.9</devip></ls>";
  for (int i = 0; i < 70000; ++i)
    wide += "<a/>";
  wide += "</xml>";
  return {nested, wide};
}

TEST_F(CloudDevicesTest, OverBoundRepliesAreRefusedUnreadAndChangeNothing)
{
  g_lstDevInfo.push_back(MakeDev("old", 1, "old", "1.2.3.4"));
  for (const std::string& reply : OverBoundReplies()) {
    // The same reply goes through the parser, the login's path and the notice's path, as each of
    // them has to hold to the bounds.
    EXPECT_FALSE(ReadCloudReply(reply, "test").parsed);
    EXPECT_EQ(LoadCloudDevList(reply.c_str()), -1);
    AddCloudDevList(reply.c_str(), host);
    ASSERT_EQ(g_lstDevInfo.size(), 1u);
    EXPECT_STREQ(g_lstDevInfo.front().DevName, "old");
  }
  EXPECT_EQ(g_loaderCalls, 0);
  EXPECT_TRUE(host.calls.empty());
}

TEST_F(CloudDevicesTest, CountsFromTheServerAreBounded)
{
  // The first recorder claims 100,000 channels and is held to kMaxCloudNvrChannels; the second
  // claims -5 and gets none.
  std::string reply = "<xml><err>0</err>"
                      "<ls><DevID>1</DevID><devsn>N</devsn><devtype>200</devtype><devip>1.1.1.1</devip>"
                      "<devisonline>1</devisonline><devchannelcount>100000</devchannelcount></ls>"
                      "<ls><DevID>2</DevID><devsn>M</devsn><devtype>200</devtype><devip>1.1.1.2</devip>"
                      "<devchannelcount>-5</devchannelcount></ls>";
  // Ids and serials all differ, because a repeated serial would be dropped for that reason and
  // hide the limit. With the two recorders, twelve devices more than kMaxCloudDevices are offered.
  for (int i = 0; i < kMaxCloudDevices + 10; ++i)
    reply += "<ls><DevID>c" + std::to_string(i) + "</DevID><devsn>S" + std::to_string(i) +
             "</devsn><devip>2.2.2.2</devip></ls>";
  reply += "</xml>";
  ASSERT_EQ(LoadCloudDevList(reply.c_str()), 0);
  // Two recorders (the first with 64 channels) and the cameras up to the limit.
  EXPECT_EQ(g_lstDevInfo.size(), static_cast<size_t>(2 + kMaxCloudNvrChannels + kMaxCloudDevices - 2));
}

TEST_F(CloudDevicesTest, PasswordsBecomeDigestsWhenTheSwitchIsOn)
{
  // A registration number that is not empty is the switch; SetUp empties it again for the next
  // test.
  std::strcpy(g_szRegNumber, "ABC");
  ASSERT_EQ(LoadCloudDevList("<xml><ls><DevID>1</DevID><devname>a</devname><devip>1.1.1.1</devip>"
                             "<devloginpass>secret</devloginpass></ls></xml>"),
            0);
  // 32 hex digits and the terminator. The stored digest is in upper case, and the password itself
  // is no longer in the record.
  char digest[33];
  Md5HexUpper("secret", digest);
  EXPECT_STREQ(g_lstDevInfo.front().LoginPsw, digest);
}

TEST_F(CloudDevicesTest, NoticeReplyAppendsNewDevicesOnly)
{
  g_lstDevInfo.push_back(MakeDev("1", 1, "known", "5.6.7.8", "SN1"));
  // The reply mixes a device already in the list, a recorder, a camera reached by P2P and a device
  // whose registered address is the reply's own. The error stands near the end, with one more
  // device after it.
  const char reply[] =
      "<xml><ip>9.9.9.9</ip><p2pserver>p2p.x</p2pserver><relaysvrlist>rl</relaysvrlist>"
      "<ls><DevID>1</DevID><devsn>SN1</devsn><devname>again</devname><devip>5.6.7.8</devip></ls>"
      "<ls><DevID>2</DevID><devsn>SN2</devsn><devname>nvr</devname><devtype>200</devtype>"
      "<devip>5.6.7.9</devip><devptzport>8091</devptzport><devvideoport>554</devvideoport>"
      "<devchannelcount>4</devchannelcount>"
      "<devloginuser>admin</devloginuser><devloginpass>pw</devloginpass></ls>"
      "<ls><DevID>3</DevID><devsn>SN3</devsn><devname>\xe5\xa4\xa7</devname><devip>5.6.7.10</devip>"
      "<devloginuser>admin</devloginuser><devloginpass>pw</devloginpass></ls>"
      "<ls><DevID>4</DevID><devsn>SN4</devsn><devname>local</devname><devip>7.7.7.7</devip>"
      "<devptzport>1</devptzport><devloginuser>u</devloginuser><devloginpass>p</devloginpass>"
      "<devreginfo>&lt;r&gt;&lt;network&gt;&lt;ip&gt;9.9.9.9&lt;/ip&gt;&lt;ptz&gt;6000&lt;/ptz&gt;"
      "&lt;/network&gt;&lt;/r&gt;</devreginfo></ls>"
      "<err>1</err>"
      "<ls><DevID>5</DevID><devsn>SN5</devsn><devip>5.6.7.11</devip></ls>"
      "</xml>";
  AddCloudDevList(reply, host);
  // Here an error ends the reading at its place and the devices before it stay, whereas a login
  // reply with an error is refused as a whole.
  ASSERT_EQ(g_lstDevInfo.size(), 4u);  // known, nvr, the P2P camera, local; none after err
  EXPECT_EQ(Find("again"), nullptr);

  const DEV_INFO* nvr = Find("nvr");
  ASSERT_NE(nvr, nullptr);
  // A login reply would have given this recorder 554 and 553 for the same two values. The two
  // paths read the ports differently, so code shared between them must keep that difference.
  EXPECT_EQ(nvr->PtzPort, 8091);  // as received in a notice's reply
  EXPECT_EQ(nvr->VideoPort, 554);
  EXPECT_EQ(nvr->VisitMod, 1);
  EXPECT_EQ(nvr->UseP2P, 0);
  EXPECT_EQ(nvr->RtpOverRtsp, 2);
  // The first id the host hands out; the record keeps it for the later unregistering.
  EXPECT_EQ(nvr->AuxPtzId, 100);

  const DEV_INFO* p2p = Find("\xb4\xf3");  // read from UTF-8 as the login list reads it
  ASSERT_NE(p2p, nullptr);
  // This address is not the reply's own and the device is no recorder, so it goes through the P2P
  // server and relay list given at the top of the reply.
  EXPECT_EQ(p2p->UseP2P, 1);
  EXPECT_EQ(p2p->VisitMod, 3);
  EXPECT_STREQ(p2p->p2pSvr, "p2p.x");
  EXPECT_STREQ(p2p->p2pSvrList, "rl");
  EXPECT_EQ(p2p->AuxPtzId, 0);  // P2P devices are not registered

  const DEV_INFO* local = Find("local");
  ASSERT_NE(local, nullptr);
  EXPECT_STREQ(local->IPAddr, "9.9.9.9");
  EXPECT_EQ(local->PtzPort, 6000);

  EXPECT_EQ(host.Count("equip"), 3);
  // The whole sequence matters: devices in the order of the reply, and each equipped before it is
  // registered. Device 3 has no register call, being P2P.
  EXPECT_EQ(host.calls, (std::vector<std::string>{"equip 2", "register 5.6.7.9", "equip 3",
                                                  "equip 4", "register 9.9.9.9"}));
}

TEST_F(CloudDevicesTest, RemovingARecorderTakesItsChannelsAndTellsEveryone)
{
  g_lstDevInfo.push_back(MakeDev("7", 1, "cam", "1.1.1.1"));
  DEV_INFO nvr = MakeDev("9", 4, "nvr", "2.2.2.2");
  // The three ids 31, 32 and 33 share their first digit, so one prefix counts all the unregister
  // calls below.
  nvr.AuxPtzId = 31;
  g_lstDevInfo.push_back(nvr);
  // The channels are copies of the recorder's record and so share its id "9" and its address,
  // which is how removing that id finds all three.
  DEV_INFO ch = nvr;
  std::strcpy(ch.DevName, "Channel-1");
  ch.AuxPtzId = 32;
  ch.Watching = 1;
  ch.Recording = 1;
  std::strcpy(ch.AlarmSchemeName, "s");
  g_lstDevInfo.push_back(ch);
  std::strcpy(ch.DevName, "Channel-2");
  ch.AuxPtzId = 33;
  // Only Watching is taken back; Recording and the alarm scheme stay set. The second channel thus
  // shows that the watch is stopped for watched records alone.
  ch.Watching = 0;
  g_lstDevInfo.push_back(ch);

  DeleteCloudDevice("9", host);
  ASSERT_EQ(g_lstDevInfo.size(), 1u);
  EXPECT_STREQ(g_lstDevInfo.front().DevName, "cam");
  // The TV wall is told once, by id, while the calls below are made for each of the three records.
  EXPECT_EQ(host.Count("tvwall 9"), 1);
  EXPECT_EQ(host.Count("vx update"), 3);
  EXPECT_EQ(host.Count("release"), 3);
  EXPECT_EQ(host.Count("stopwatch"), 1);
  // With the count above, this shows that the one stopped watch was that of Channel-1.
  EXPECT_EQ(host.Count("stopwatch Channel-1"), 1);
  EXPECT_EQ(host.Count("unregister 3"), 3);
  EXPECT_EQ(host.Count("maint 2.2.2.2"), 3);
  EXPECT_EQ(host.Count("map "), 3);
  // Neither the recorder nor its channels are reported off line by state here; the next test
  // covers the types that are.
  EXPECT_EQ(host.Count("vx state"), 0);
}

TEST_F(CloudDevicesTest, RemovingCamerasAndVideoServerChannelsReportsThemOffline)
{
  g_lstDevInfo.push_back(MakeDev("7", 1, "cam", "1.1.1.1"));
  // The three records share one id and stand for channels of a video server. The channel is the
  // number after the dash in the name: 3, then none, then 12.
  g_lstDevInfo.push_back(MakeDev("8", 0, "server-3", "3.3.3.3"));
  g_lstDevInfo.push_back(MakeDev("8", 0, "server-x", "3.3.3.3"));
  g_lstDevInfo.push_back(MakeDev("8", 0, "server-12", "3.3.3.3"));
  DeleteCloudDevice("7", host);
  DeleteCloudDevice("8", host);
  EXPECT_TRUE(g_lstDevInfo.empty());
  // The line reads as key, channel and state. A camera is reported as channel 0, and the final 0
  // is the off-line state.
  EXPECT_EQ(host.Count("vx state 00-11-22-33-44-55:1.1.1.1 0 0"), 1);
  EXPECT_EQ(host.Count("vx state 00-11-22-33-44-55:3.3.3.3 3 0"), 1);
  EXPECT_EQ(host.Count("vx state 00-11-22-33-44-55:3.3.3.3 12 0"), 1);  // the whole number, not "2"
  // "server-x" has no number after the dash, so its channel is 0.
  EXPECT_EQ(host.Count("vx state 00-11-22-33-44-55:3.3.3.3 0 0"), 1);

  host.calls.clear();
  DeleteCloudDevice("nobody", host);
  // The TV wall is told before it is known whether a record with that id exists; without one,
  // nothing else happens, not even an update of the device list.
  EXPECT_EQ(host.calls, std::vector<std::string>{"tvwall nobody"});
}

CHS_DevAlarmNotify Notice(std::int64_t devid, std::uint32_t type, const char* text = "")
{
  CHS_DevAlarmNotify n{};
  // Four bytes without a terminator, since the magic is a fixed field and not a string.
  std::memcpy(n.header.magic, "kxbw", 4);
  n.header.headerLength = 16;
  n.header.msgType = CHSMSG_DEVALARM_NOTIFY;
  n.devid = devid;
  n.AlarmType = type;
  // The notice starts out zeroed and the copy stops one byte short of the field, so the text is
  // terminated even when it is cut.
  std::strncpy(n.AlarmText, text, sizeof(n.AlarmText) - 1);
  return n;
}

TEST_F(CloudDevicesTest, OnlineNoticesFindTheDeviceByItsDecimalId)
{
  AlarmServerLink link(host, 0);
  // The notice carries a signed 64-bit id and the record a text, so -5 has to be written as "-5";
  // an unsigned conversion would find nothing.
  g_lstDevInfo.push_back(MakeDev("-5", 1, "neg", "1.1.1.1"));
  g_lstDevInfo.push_back(MakeDev("12", 1, "twelve", "1.1.1.2"));
  link.ApplyNotice(Notice(-5, kNoticeDevOnline));
  EXPECT_EQ(Find("neg")->Online, 1);
  link.ApplyNotice(Notice(-5, kNoticeDevOffline));
  EXPECT_EQ(Find("neg")->Online, 0);
  link.ApplyNotice(Notice(99, kNoticeDevOnline));  // nobody: only the trees are rebuilt
  link.ApplyNotice(Notice(12, 42));                // unknown type: nothing at all
  EXPECT_EQ(Find("twelve")->Online, 0);
  // Two for device -5 and one for the id nobody has; the unknown type 42 adds none.
  EXPECT_EQ(host.Count("rebuild"), 3);
}

TEST_F(CloudDevicesTest, AddressNoticeMovesTheDeviceInPlaceOnlyWhenWellFormed)
{
  AlarmServerLink link(host, 0);
  DEV_INFO cam = MakeDev("77", 1, "cam", "1.1.1.1");
  std::strcpy(cam.LoginName, "admin");
  std::strcpy(cam.LoginPsw, "pw");
  // Watched and registered with the device control (id 5): a directly reached device with a
  // picture on screen, the case in which a move has the most to carry over.
  cam.Watching = 1;
  cam.AuxPtzId = 5;
  cam.PtzPort = 80;
  g_lstDevInfo.push_back(cam);
  g_lstDevInfo.push_back(MakeDev("78", 1, "other", "1.1.1.3"));

  // A good notice has five lines: the address first, the PTZ port second and the video port
  // fourth. What the third and fifth are called does not matter, as the later notices show. Each
  // text here breaks one rule, so a loosened check is named by its own case.
  const char* malformed[] = {
      "ip:2.2.2.2\r\nptz:81\r\nx:1\r\nvideo:555",                  // four lines
      "ip:2.2.2.2\r\nptz:81\r\nx:1\r\nvideo:555\r\ny:2\r\nz:3",    // six lines
      "ip:\r\nptz:81\r\nx:1\r\nvideo:555\r\ny:2",                  // no address
      "ip:2.2.2.2\r\nptz:eighty\r\nx:1\r\nvideo:555\r\ny:2",       // no port
      "ip:2.2.2.2\r\nptz:81\r\nx:1\r\nvideo:70000\r\ny:2",         // port out of range
      "ip:2.2.2.2/../x\r\nptz:81\r\nx:1\r\nvideo:555\r\ny:2",      // not an address
      "ip:fe80::1\r\nptz:81\r\nx:1\r\nvideo:555\r\ny:2",          // not IPv4
      "ip:cam.example\r\nptz:81\r\nx:1\r\nvideo:555\r\ny:2",      // a name, not a dotted quad
      "ip:2.2.2.2\r\nptz:0\r\nx:1\r\nvideo:555\r\ny:2",            // PTZ port 0
      "ip:2.2.2.2\r\nptz:81\r\nx:1\r\nvideo:00000\r\ny:2",         // video port 0
      "ip:0.0.0.0\r\nptz:81\r\nx:1\r\nvideo:555\r\ny:2",           // unspecified
      "ip:0.1.2.3\r\nptz:81\r\nx:1\r\nvideo:555\r\ny:2",           // "this network"
      "ip:255.255.255.255\r\nptz:81\r\nx:1\r\nvideo:555\r\ny:2",   // broadcast
      "ip:240.0.0.1\r\nptz:81\r\nx:1\r\nvideo:555\r\ny:2",         // reserved
      "ip:224.0.0.1\r\nptz:81\r\nx:1\r\nvideo:555\r\ny:2",         // multicast
  };
  const std::string logPath = ::testing::TempDir() + "cloud-notice-log.txt";
  // A log left by an earlier run would add its lines to the count below.
  std::remove(logPath.c_str());
  ASSERT_EQ(OpenLog(logPath.c_str()), 0);
  for (const char* text : malformed) {
    // Cleared for each text, so that the comparison below sees the calls of this one notice.
    host.calls.clear();
    link.ApplyNotice(Notice(77, kNoticeDevAddrChanged, text));
    ASSERT_NE(Find("cam"), nullptr) << text;
    EXPECT_STREQ(Find("cam")->IPAddr, "1.1.1.1");
    EXPECT_EQ(Find("cam")->PtzPort, 80) << text;
    // Nothing moves and nobody is told of a change: no alarm can follow.
    EXPECT_EQ(host.calls, std::vector<std::string>{"rebuild"}) << text;
  }
  // Closed before it is read, so that the lines are in the file.
  CloseLog();
  {
    // Each one refused is counted in the log, by a line of its own.
    std::ifstream in(logPath);
    const std::string log((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    size_t lines = 0;
    // Each search starts one character after the last match, so every refusal is counted once;
    // there must be as many as there are malformed texts.
    for (size_t at = 0; (at = log.find("address notice for devid=77 refused", at)) != std::string::npos; ++at)
      ++lines;
    EXPECT_EQ(lines, std::size(malformed));
  }

  // The address it has: nothing at all changes, the playing pane included.
  host.calls.clear();
  // The record is given the ports the notice will name, so address and ports all agree and there
  // is nothing to move.
  Find("cam")->PtzPort = 81;
  Find("cam")->VideoPort = 555;
  link.ApplyNotice(Notice(77, kNoticeDevAddrChanged, "ip:1.1.1.1\r\nptz:81\r\nmask:x\r\nvideo:555\r\nz:1"));
  EXPECT_EQ(host.calls, std::vector<std::string>{"rebuild"});
  EXPECT_EQ(Find("cam")->Watching, 1);

  // A new address: the record moves in place, first in the list as before,
  // still watched; a direct stream's address changed, so its streams move.
  host.calls.clear();
  link.ApplyNotice(Notice(77, kNoticeDevAddrChanged, "ip:2.2.2.2\r\nptz:81\r\nmask:x\r\nvideo:555\r\nz:1"));
  ASSERT_EQ(g_lstDevInfo.size(), 2u);
  // Being at the front shows that the record was changed where it stood and not removed and
  // appended, which would put it after "other".
  const DEV_INFO& moved = g_lstDevInfo.front();
  EXPECT_STREQ(moved.DevName, "cam");
  EXPECT_STREQ(moved.IPAddr, "2.2.2.2");
  EXPECT_EQ(moved.PtzPort, 81);
  EXPECT_EQ(moved.VideoPort, 555);
  EXPECT_EQ(moved.Watching, 1);
  // The host is told of the move with the new address already in the record, and the trees are
  // rebuilt after that.
  EXPECT_EQ(host.calls, (std::vector<std::string>{"move cam@2.2.2.2 streams", "rebuild"}));

  // Only the video port changes, the address and the PTZ port kept: a move
  // all the same, and the streams go to the new port.
  host.calls.clear();
  link.ApplyNotice(Notice(77, kNoticeDevAddrChanged, "ip:2.2.2.2\r\nptz:81\r\nmask:x\r\nvideo:556\r\nz:1"));
  EXPECT_EQ(Find("cam")->VideoPort, 556);
  EXPECT_EQ(host.calls, (std::vector<std::string>{"move cam@2.2.2.2 streams", "rebuild"}));

  // One the off-line handling moved to the relay (it keeps its device
  // control id) is reached at its own address again: its streams move.
  host.calls.clear();
  // AuxPtzId is still 5 from the start of the test, and that marks the device as one with a direct
  // connection. UseP2P and VisitMod alone would look the same as in the last case.
  Find("cam")->UseP2P = 1;
  Find("cam")->VisitMod = 3;
  link.ApplyNotice(Notice(77, kNoticeDevAddrChanged, "ip:3.3.3.3\r\nptz:81\r\nmask:x\r\nvideo:555\r\nz:1"));
  EXPECT_EQ(host.calls, (std::vector<std::string>{"move cam@3.3.3.3 streams", "rebuild"}));
  EXPECT_EQ(Find("cam")->VisitMod, 0);
  EXPECT_EQ(Find("cam")->UseP2P, 0);

  // A device reached through the relay alone (never on the device control)
  // keeps its streams and its mode.
  host.calls.clear();
  Find("cam")->UseP2P = 1;
  Find("cam")->VisitMod = 3;
  // With id 0 the same two mode fields mean the opposite: the record takes the new address, but
  // the streams are left alone.
  Find("cam")->AuxPtzId = 0;
  link.ApplyNotice(Notice(77, kNoticeDevAddrChanged, "ip:4.4.4.4\r\nptz:81\r\nmask:x\r\nvideo:555\r\nz:1"));
  EXPECT_EQ(host.calls, (std::vector<std::string>{"move cam@4.4.4.4", "rebuild"}));
  EXPECT_EQ(Find("cam")->VisitMod, 3);
}

TEST_F(CloudDevicesTest, DeviceAddedNoticeFetchesTheListForThatDevice)
{
  FakeHttpServer http;
  UseAccountServer(http.Port());
  AliceSession();
  // A fetch makes two exchanges, first the random value with its cookie and then the list, so the
  // replies are queued in pairs and in that order.
  http.Push(FakeHttpServer::Ok("<xml><rnd>1</rnd></xml>", "Set-Cookie: c=1\r\n"));
  http.Push(FakeHttpServer::Ok("<xml><err>0</err><ls><DevID>55</DevID><devsn>N55</devsn>"
                               "<devname>new</devname><devip>4.4.4.4</devip></ls></xml>"));
  AlarmServerLink link(host, 0);
  // The exchanges run on a worker: the notice returns before the list is there.
  link.ApplyNotice(Notice(55, kNoticeDevAdded));
  EXPECT_EQ(Find("new"), nullptr);
  ASSERT_TRUE(testsupport::WaitFor([&] { return Find("new") != nullptr; }, 5000));
  EXPECT_EQ(host.Count("rebuild"), 1);
  auto reqs = http.Requests();
  ASSERT_EQ(reqs.size(), 2u);
  // The second request names the device, so the server can answer with that one and not the whole
  // account.
  EXPECT_NE(reqs[1].find("&devid=55"), std::string::npos);

  // A fetch that fails changes nothing; nor does a list over the bounds,
  // which the fetch's worker refuses unread.
  http.Push(FakeHttpServer::Ok("<xml><rnd>1</rnd></xml>"));  // no cookie
  for (const std::string& reply : OverBoundReplies()) {
    http.Push(FakeHttpServer::Ok("<xml><rnd>1</rnd></xml>", "Set-Cookie: c=1\r\n"));
    http.Push(FakeHttpServer::Ok(reply));
  }
  // The ids meet the queued replies in order: 56 gets no cookie, 57 the nested list and 58 the
  // wide one. Each fetch must end before the next notice, so that every id meets its own replies.
  for (int id : {56, 57, 58}) {
    link.ApplyNotice(Notice(id, kNoticeDevAdded));
    ASSERT_TRUE(testsupport::WaitFor([&] { return link.FetchesRunning() == 0; }, 10000));
    // A condition that is never true makes this wait its full 100 ms, time for a late change to
    // show itself.
    testsupport::WaitFor([] { return false; }, 100);
    EXPECT_EQ(g_lstDevInfo.size(), 1u);
    EXPECT_EQ(host.Count("rebuild"), 1);
  }
  // Two for device 55, one for 56, which stops without a cookie, and two each for 57 and 58.
  EXPECT_EQ(http.Requests().size(), 7u);
}

// A serial number looked up through the cloud login's look-up: the device's
// LAN address when the cloud sees this PC at the device's public address (the
// two share a router), its public address otherwise.
TEST_F(CloudDevicesTest, ASerialLookUpGivesTheLanAddressBehindTheSameRouterOnly)
{
  FakeHttpServer http;
  UseAccountServer(http.Port());
  UseCloudSerialLookup("127.0.0.1", http.Port());
  struct Dropped {
    // The look-up is registered for the whole program. The destructor takes it back even when an
    // ASSERT leaves the test early, and it runs before http goes, being declared after it.
    ~Dropped() { DropCloudSerialLookup(); }
  } dropped;
  // Builds one device entry; an empty LAN address leaves devreginfo out altogether. The inner XML
  // is escaped, as it is in a login reply.
  auto device = [](const std::string& publicIp, const std::string& lanIp) {
    std::string ls = "<ls><DevID>7</DevID><devsn>SN7</devsn><devip>" + publicIp + "</devip>";
    if (!lanIp.empty())
      ls += "<devreginfo>&lt;r&gt;&lt;network&gt;&lt;ip&gt;" + lanIp +
            "&lt;/ip&gt;&lt;/network&gt;&lt;/r&gt;</devreginfo>";
    return ls + "</ls>";
  };
  const struct {
    const char* what;
    std::string reply;
    const char* address;  // nullptr: not found
  } cases[] = {
      {"seen at the device's public address", "<xml><err>0</err><ip>5.6.7.8</ip>" + device("5.6.7.8", "192.168.1.5") + "</xml>",
       "192.168.1.5"},
      {"seen elsewhere", "<xml><err>0</err><ip>9.9.9.9</ip>" + device("5.6.7.8", "192.168.1.5") + "</xml>", "5.6.7.8"},
      {"not told where it is seen", "<xml><err>0</err>" + device("5.6.7.8", "192.168.1.5") + "</xml>", "5.6.7.8"},
      {"a device without a LAN address", "<xml><err>0</err><ip>5.6.7.8</ip>" + device("5.6.7.8", "") + "</xml>",
       "5.6.7.8"},
      {"an unknown serial", "<xml><err>4</err></xml>", nullptr},
  };
  for (const auto& c : cases) {
    http.Push(FakeHttpServer::Ok(c.reply));
    std::string address, reason;
    // The question goes through the P2P component's own function, which reaches the cloud by the
    // look-up registered above.
    const bool found = p2p::LookUpSerial("SN7", address, reason);
    EXPECT_EQ(found, c.address != nullptr) << c.what << ": " << reason;
    if (c.address) {
      EXPECT_EQ(address, c.address) << c.what;
    }
  }
  const std::vector<std::string> asked = http.Requests();
  // One request for each look-up: unlike the account's list, it needs no random value first.
  ASSERT_EQ(asked.size(), std::size(cases));
  EXPECT_NE(asked[0].find("devsn=SN7"), std::string::npos) << asked[0];
}

// A server announcing 300 new devices at once: one worker fetches their
// lists one after the other, each device's once, and every device arrives.
TEST_F(CloudDevicesTest, ManyDeviceAddedNoticesAreFetchedByOneWorker)
{
  FakeHttpServer http;
  UseAccountServer(http.Port());
  AliceSession();
  constexpr int kNotices = 300;
  // The replies are queued in the order of the notices. They fit their devices only if the lists
  // are fetched one after the other in that same order.
  for (int id = 1000; id < 1000 + kNotices; ++id) {
    http.Push(FakeHttpServer::Ok("<xml><rnd>1</rnd></xml>", "Set-Cookie: c=1\r\n"));
    const std::string n = std::to_string(id);
    http.Push(FakeHttpServer::Ok("<xml><err>0</err><ls><DevID>" + n + "</DevID><devsn>N" + n +
                                 "</devsn><devname>new" + n + "</devname><devip>4.4.4.4</devip></ls></xml>"));
  }
  AlarmServerLink link(host, 0);
  for (int id = 1000; id < 1000 + kNotices; ++id) {
    link.ApplyNotice(Notice(id, kNoticeDevAdded));
    link.ApplyNotice(Notice(id, kNoticeDevAdded));  // the same device again waits once
  }
  // Looked at before any waiting: the first device is being fetched and the other 299 wait. The
  // 300 repeated notices have added nothing.
  EXPECT_EQ(link.FetchesRunning(), 1);
  EXPECT_EQ(link.FetchesWaiting(), static_cast<std::size_t>(kNotices - 1));
  int most = 0;
  ASSERT_TRUE(testsupport::WaitFor(
      [&] {
        // Sampled at every look, so a second worker running beside the first would raise the
        // highest count.
        most = std::max(most, link.FetchesRunning());
        return link.FetchesRunning() == 0 && link.FetchesWaiting() == 0;
      },
      60000));
  EXPECT_EQ(most, 1);
  EXPECT_EQ(g_lstDevInfo.size(), static_cast<std::size_t>(kNotices));
  // The last of the ids 1000 to 1299, so the queue was worked through to its end.
  EXPECT_NE(Find("new1299"), nullptr);
  // 600 requests, two for each device: the repeats caused no fetch of their own.
  EXPECT_EQ(http.Requests().size(), 2u * kNotices);
}

// Notices that arrive together through the window rebuild the trees once.
TEST_F(CloudDevicesTest, NoticesComingTogetherRebuildTheTreesOnce)
{
  AlarmServerLink link(host, 0);
  g_lstDevInfo.push_back(MakeDev("12", 1, "twelve", "1.1.1.2"));
  // The notices take the real way in, posted to a window whose handler passes them to the link,
  // since the rebuilds are merged there; ApplyNotice called directly rebuilds each time.
  platform::MessageWindow wnd([&](UINT, WPARAM w, platform::Payload& p) -> LRESULT {
    link.OnAlarmSvrNotify(w, p);
    return 0;
  });
  // On-line and off-line notices alternate, and the last, with i = 999, is odd and so off line.
  // The final state is 0 only if all are applied in order; it is the rebuilding that is merged,
  // not the notices.
  for (int i = 0; i < 1000; ++i)
    PostMessage(wnd.Hwnd(), WM_ALARM_SVR_NOTIFY, 2,
                platform::Payload::Make(Notice(12, i % 2 ? kNoticeDevOffline : kNoticeDevOnline)));
  ASSERT_TRUE(testsupport::WaitFor([&] { return host.Count("rebuild") > 0; }, 5000));
  // Waits a further 100 ms after the first rebuild, so that a second one would be counted.
  testsupport::WaitFor([] { return false; }, 100);
  EXPECT_EQ(host.Count("rebuild"), 1);
  EXPECT_EQ(Find("twelve")->Online, 0);  // the last notice's state
}

TEST(CloudText, FieldCutsKeepGbkCharactersWhole)
{
  // Room for three bytes and the terminator. "ab" and a two-byte character need four, so the whole
  // character is dropped and not its second half alone. "a" and the same character fill the three
  // exactly, and only the "z" is cut.
  char f[4];
  CopyGbkField(f, sizeof(f), "ab\xb4\xf3");
  EXPECT_STREQ(f, "ab");
  CopyGbkField(f, sizeof(f), "a\xb4\xf3z");
  EXPECT_STREQ(f, "a\xb4\xf3");
}

}  // namespace
