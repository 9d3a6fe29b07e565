// Device status events on the records, with the device-control fake as the
// channels' driver: recorder channel states and lists (growing and shrinking,
// stream objects released), stream states, logins and drops, talk answers.
#include "mainwnd/DevStatusEvents.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "components/blocks/DevAlarmInfo.h"
#include "fakes/FakeDeviceControl.h"

namespace {

class RecordingHost : public DevStatusHost {
public:
    std::vector<std::string> calls;
    std::set<std::string> streams;   // live stream objects by channel name
    int refreshes = 0;
    int gridWithPane = -1;           // the grid that has the label's pane
    bool mapWants = false, alarmWants = false;

    void RefreshAllDevIcons() override { ++refreshes; }
    void RebuildAllDevTrees() override { calls.push_back("rebuild"); }
    void DispatchAlarm(DEV_INFO* dev, const DEV_ALARM_INFO* a) override
    {
        calls.push_back("alarm " + std::to_string(a->nType) + " " + dev->DevName);
    }
    void ReportDeviceState(const char* key, int ch, int state) override
    {
        calls.push_back("report " + std::string(key) + " " + std::to_string(ch) + " " + std::to_string(state));
    }
    void NotifyUpdateDeviceList() override { calls.push_back("notify"); }
    std::string LocalMac() const override { return "MAC"; }
    IDeviceControl* DeviceControl() override { return ctl; }
    IDeviceControl* ctl = nullptr;
    void EquipDevice(DEV_INFO& dev) override { streams.insert(dev.DevName); }
    void StopStreams(DEV_INFO& dev) override { calls.push_back(std::string("stop ") + dev.DevName); }
    void ReleaseStreams(DEV_INFO& dev) override { streams.erase(dev.DevName); }
    void StopWatch(DEV_INFO& dev) override { calls.push_back(std::string("stopwatch ") + dev.DevName); }
    void RemoveFromMaintenance(const char*) override {}
    void RemoveFromMap(const DEV_INFO&) override {}
    void SetBroadcastState(DEV_INFO&, int s) override { calls.push_back("broadcast " + std::to_string(s)); }
    bool MapPopupWantsTalk() override { return mapWants; }
    bool AlarmPopupWantsTalk() override { return alarmWants; }
    void SetTalkOwner(DEV_INFO&, int o) override { calls.push_back("owner " + std::to_string(o)); }
    void SetMapTalk(const std::string& l, int s) override { calls.push_back("maptalk " + l + " " + std::to_string(s)); }
    void SetAlarmTalk(const DEV_INFO& d, int s) override
    {
        calls.push_back("almtalk " + std::string(d.DevName) + " " + std::to_string(s));
    }
    int GridCount() override { return 2; }
    int SetGridSpeak(int g, const std::string& l, int s) override
    {
        calls.push_back("speak " + std::to_string(g) + " " + l + " " + std::to_string(s));
        return g == gridWithPane ? 0 : -1;
    }
    void ShowGridMessage(int g, const std::string&) override { calls.push_back("msg grid " + std::to_string(g)); }
    void ShowMapMessage(const std::string&) override { calls.push_back("msg map"); }
    void ShowAlarmMessage(const std::string&) override { calls.push_back("msg alarm"); }
};

class DevStatusTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        g_lstDevInfo.clear();
        host_.ctl = &ctl_;
    }
    void TearDown() override { g_lstDevInfo.clear(); }

    DEV_INFO& Add(const char* id, const char* name, int type, int auxId, int channel = 0)
    {
        DEV_INFO d{};
        std::strcpy(d.DevId, id);
        std::strcpy(d.DevName, name);
        std::strcpy(d.IPAddr, "10.1.1.9");
        d.DevType = type;
        d.AuxPtzId = auxId;
        d.CurNVRChannel = channel;
        g_lstDevInfo.push_back(d);
        return g_lstDevInfo.back();
    }
    // A recorder with n channel records named "Channel-i".
    void AddRecorder(int n)
    {
        const int id = ctl_.AddDevice("10.1.1.9", 80, "u", "p");
        Add("nvr", "nvr", 4, id).NVRChannels = n;
        for (int i = 1; i <= n; ++i) {
            const std::string name = "Channel-" + std::to_string(i);
            Add("nvr", name.c_str(), 4, ctl_.AddDevice("10.1.1.9", 80, "u", "p"), i);
            host_.streams.insert(name);
        }
    }
    std::vector<std::string> Names() const
    {
        std::vector<std::string> out;
        for (const DEV_INFO& d : g_lstDevInfo)
            out.push_back(d.DevName);
        return out;
    }

    fakes::FakeDeviceControl ctl_;
    RecordingHost host_;
    DevStatusEvents ev_{host_};
};

TEST_F(DevStatusTest, ChannelStatusTextSetsAndReportsStates)
{
    for (int plt : {0, 1}) {
        SCOPED_TRACE(plt);
        g_lstDevInfo.clear();
        host_.calls.clear();
        AddRecorder(4);
        for (DEV_INFO& d : g_lstDevInfo)
            d.nPltDev = d.CurNVRChannel == 3 ? plt : 0;
        const int recorderId = g_lstDevInfo.front().AuxPtzId;
        // Channel records carry their own ids: the recorder's id is on its
        // own record only, so the channels are found by the recorder's id.
        for (DEV_INFO& d : g_lstDevInfo)
            d.AuxPtzId = recorderId;
        const std::string text = "1101";
        EXPECT_EQ(ev_.OnNvrChannelStatus(recorderId, &text), 1);
        // The recorder itself comes on line first (its name has no channel).
        EXPECT_EQ(host_.calls, (std::vector<std::string>{"report MAC:10.1.1.9 0 1", "report MAC:10.1.1.9 1 1",
                                                         "report MAC:10.1.1.9 2 1", "report MAC:10.1.1.9 4 1"}));
        std::vector<int> online, visit;
        for (const DEV_INFO& d : g_lstDevInfo) {
            online.push_back(d.Online);
            visit.push_back(d.VisitMod);
        }
        EXPECT_EQ(online, (std::vector<int>{1, 1, 1, 0, 1}));
        EXPECT_EQ(visit[3], plt ? 3 : 0);
        EXPECT_EQ(host_.refreshes > 0, true);
        // The recorder's own record asked for the version.
        EXPECT_FALSE(ctl_.log.CallsOf("SendMessage").empty());
    }
    EXPECT_EQ(ev_.OnNvrChannelStatus(1, nullptr), 1);
}

TEST_F(DevStatusTest, ChannelListGrowsAndShrinksWithStreamsReleased)
{
    AddRecorder(4);
    const int recorderId = g_lstDevInfo.front().AuxPtzId;
    const size_t registered = ctl_.log.CallsOf("AddDevice").size();
    g_lstDevInfo.push_back(DEV_INFO{});   // another device after the recorder
    std::strcpy(g_lstDevInfo.back().DevName, "other");

    const std::string eight = "8";
    EXPECT_EQ(ev_.OnNvrChannelList(recorderId, &eight), 1);
    EXPECT_EQ(Names(), (std::vector<std::string>{"nvr", "Channel-1", "Channel-2", "Channel-3", "Channel-4",
                                                 "Channel-5", "Channel-6", "Channel-7", "Channel-8", "other"}));
    // Only the four new channels were registered, each with its sync time
    // and its own stream objects.
    EXPECT_EQ(ctl_.log.CallsOf("AddDevice").size(), registered + 4);
    EXPECT_EQ(ctl_.log.CallsOf("SetSyncTime").size(), 4u);
    EXPECT_EQ(host_.streams.size(), 8u);
    EXPECT_EQ(g_lstDevInfo.front().NVRChannels, 8);
    // The list says the recorder is on line: its parents hear that too.
    EXPECT_EQ(host_.calls, (std::vector<std::string>{"report MAC:10.1.1.9 0 1", "rebuild", "notify"}));
    std::set<int> ids;
    for (const DEV_INFO& d : g_lstDevInfo)
        if (d.CurNVRChannel > 4)
            ids.insert(d.AuxPtzId);
    EXPECT_EQ(ids.size(), 4u);

    // The same count again changes nothing.
    host_.calls.clear();
    EXPECT_EQ(ev_.OnNvrChannelList(recorderId, &eight), 1);
    EXPECT_TRUE(host_.calls.empty());

    // Two: channels 3 and higher go, their registrations and streams with them.
    for (DEV_INFO& d : g_lstDevInfo)
        if (d.CurNVRChannel == 5)
            d.Watching = 1;
    const std::string two = "2";
    EXPECT_EQ(ev_.OnNvrChannelList(recorderId, &two), 1);
    EXPECT_EQ(Names(), (std::vector<std::string>{"nvr", "Channel-1", "Channel-2", "other"}));
    EXPECT_EQ(host_.streams, (std::set<std::string>{"Channel-1", "Channel-2"}));
    EXPECT_EQ(ctl_.log.CallsOf("RemoveDevice").size(), 6u);
    for (int id : ids)
        EXPECT_FALSE(ctl_.HasDevice(id));
    EXPECT_NE(std::find(host_.calls.begin(), host_.calls.end(), "stopwatch Channel-5"), host_.calls.end());
    EXPECT_EQ(host_.calls.back(), "notify");
}

TEST_F(DevStatusTest, AChannelCountFromTheDeviceIsBounded)
{
    AddRecorder(1);
    const int recorderId = g_lstDevInfo.front().AuxPtzId;
    struct { const char* text; int channels; } cases[] = {
        {"99999999999999999999", 256},  // would overflow an int
        {"1000000", 256},
        {"-3", 256},                     // nothing: the count stays
        {"zero", 256},
        {"3", 3},
    };
    for (const auto& c : cases) {
        const std::string text = c.text;
        ev_.OnNvrChannelList(recorderId, &text);
        EXPECT_EQ(g_lstDevInfo.front().NVRChannels, c.channels) << c.text;
        EXPECT_EQ(g_lstDevInfo.size(), static_cast<size_t>(1 + c.channels)) << c.text;
    }
}

TEST_F(DevStatusTest, StreamStatusTouchesTheFirstRecordOnly)
{
    Add("cam", "a", 1, 1).Online = 1;
    Add("cam", "b", 1, 2).Online = 1;
    ev_.OnStreamStatus("cam", 6);
    EXPECT_EQ(g_lstDevInfo.front().Online, 0);
    EXPECT_EQ(g_lstDevInfo.back().Online, 1);
    EXPECT_EQ(host_.refreshes, 1);
    ev_.OnStreamStatus("cam", 6);   // no change, no refresh
    EXPECT_EQ(host_.refreshes, 1);
    ev_.OnStreamStatus("cam", 5);
    EXPECT_EQ(g_lstDevInfo.front().Online, 1);
    EXPECT_EQ(host_.refreshes, 2);
    // The parent hears each change, so that a camera whose stream finds it
    // gone before its device link does is not left on line there.
    EXPECT_EQ(host_.calls, (std::vector<std::string>{"report MAC:10.1.1.9 0 0", "report MAC:10.1.1.9 0 1"}));
    ev_.OnStreamStatus("cam", 6);
    host_.calls.clear();
    ev_.OnDevStatusResponse(1, 3);
    EXPECT_EQ(std::count(host_.calls.begin(), host_.calls.end(), "report MAC:10.1.1.9 0 0"), 0) << "told once";

    // A recorder's own record is no channel of the parent's.
    g_lstDevInfo.clear();
    host_.calls.clear();
    Add("nvr", "rec", 4, 5).Online = 1;
    ev_.OnStreamStatus("nvr", 6);
    EXPECT_TRUE(host_.calls.empty());
}

TEST_F(DevStatusTest, CameraLoginAndDrop)
{
    DEV_INFO& cam = Add("cam", "door", 1, 7);
    cam.Recording = 1;
    EXPECT_EQ(ev_.OnDevStatusResponse(7, 4), 1);
    EXPECT_EQ(host_.calls, (std::vector<std::string>{"alarm 2 door", "report MAC:10.1.1.9 0 1",
                                                     "report MAC:10.1.1.9 0 2"}));
    EXPECT_EQ(cam.Online, 1);
    EXPECT_EQ(ctl_.log.CallsOf("SendMessage").size(), 1u);

    host_.calls.clear();
    ev_.OnDevStatusResponse(7, 3);
    EXPECT_EQ(host_.calls, (std::vector<std::string>{"alarm 1 door", "report MAC:10.1.1.9 0 0",
                                                     "speak 1 door 0"}));
    EXPECT_EQ(cam.Online, 0);

    // A platform device goes over to P2P instead of off line.
    cam.Online = 1;
    cam.nPltDev = 1;
    ev_.OnDevStatusResponse(7, 2);
    EXPECT_EQ(cam.Online, 1);
    EXPECT_EQ(cam.UseP2P, 1);
    EXPECT_EQ(cam.VisitMod, 3);
    EXPECT_EQ(ctl_.log.CallsOf("RemoveDevice").size(), 1u);

    // Unknown id: nothing.
    host_.calls.clear();
    EXPECT_EQ(ev_.OnDevStatusResponse(99, 4), 1);
    EXPECT_TRUE(host_.calls.empty());
}

// A recorder that goes away: its parents hear the recorder and each channel
// on line go off line, with one alarm; retries that fail add nothing; its
// return is an alarm and its channel states bring it back.
TEST_F(DevStatusTest, ARecorderAndItsChannelsReachTheParentWhenItDropsAndReturns)
{
    AddRecorder(3);
    const int recorderId = g_lstDevInfo.front().AuxPtzId;
    for (DEV_INFO& d : g_lstDevInfo)
        d.Online = d.CurNVRChannel == 2 ? 0 : 1;
    const int refreshes = host_.refreshes;
    ev_.OnDevStatusResponse(recorderId, 3);
    EXPECT_EQ(host_.calls, (std::vector<std::string>{"alarm 1 nvr", "report MAC:10.1.1.9 0 0",
                                                     "report MAC:10.1.1.9 1 0", "report MAC:10.1.1.9 3 0"}));
    for (const DEV_INFO& d : g_lstDevInfo)
        EXPECT_EQ(d.Online, 0) << d.DevName;
    EXPECT_GT(host_.refreshes, refreshes);

    host_.calls.clear();
    for (int event : {2, 5, 3})
        ev_.OnDevStatusResponse(recorderId, event);
    EXPECT_TRUE(host_.calls.empty()) << "a recorder already off line is not reported again";

    ev_.OnDevStatusResponse(recorderId, 4);
    for (DEV_INFO& d : g_lstDevInfo)
        d.AuxPtzId = recorderId;
    const std::string text = "101";
    ev_.OnNvrChannelStatus(recorderId, &text);
    EXPECT_EQ(host_.calls, (std::vector<std::string>{"alarm 2 nvr", "report MAC:10.1.1.9 0 1",
                                                     "report MAC:10.1.1.9 1 1", "report MAC:10.1.1.9 3 1"}));
}

TEST_F(DevStatusTest, VideoServerChannelsFollowTheirServer)
{
    Add("dvs", "dvs-1", 0, 3);
    Add("dvs", "dvs-2", 0, 3, 0).CurNVRChannel = 0;
    ev_.OnDevStatusResponse(3, 4);
    // One alarm-log event per login or drop of the server, whatever its records.
    EXPECT_EQ(host_.calls, (std::vector<std::string>{"alarm 2 dvs-1", "report MAC:10.1.1.9 1 1",
                                                     "report MAC:10.1.1.9 2 1"}));
    host_.calls.clear();
    ev_.OnDevStatusResponse(3, 5);
    EXPECT_EQ(host_.calls, (std::vector<std::string>{"alarm 1 dvs-1", "report MAC:10.1.1.9 1 0",
                                                     "report MAC:10.1.1.9 2 0"}));
    for (const DEV_INFO& d : g_lstDevInfo)
        EXPECT_EQ(d.Online, 0);
}

TEST_F(DevStatusTest, TalkAnswers)
{
    DEV_INFO& cam = Add("cam", "door", 1, 7);
    // Broadcast talk requested from the toolbar: running, no pane touched.
    cam.TalkState = 1;
    ev_.OnDevStatusResponse(7, 6);
    EXPECT_EQ(cam.TalkState, 2);
    EXPECT_EQ(host_.calls, (std::vector<std::string>{"broadcast 1"}));

    // Failure of a running broadcast: stopped, no message.
    host_.calls.clear();
    ev_.OnDevStatusResponse(7, 7);
    EXPECT_EQ(cam.TalkState, 0);
    EXPECT_EQ(host_.calls, (std::vector<std::string>{"broadcast 0"}));

    // Pane talk: the main grid first, then the extra grids.
    host_.calls.clear();
    ev_.OnDevStatusResponse(7, 6);
    EXPECT_EQ(host_.calls, (std::vector<std::string>{"speak 0 door 1", "speak 1 door 1"}));

    // Failure with no pane anywhere: no message.
    host_.calls.clear();
    ev_.OnDevStatusResponse(7, 7);
    EXPECT_EQ(host_.calls, (std::vector<std::string>{"speak 0 door 0", "speak 1 door 0"}));
    // With the main grid's pane: its message box only.
    host_.calls.clear();
    host_.gridWithPane = 0;
    ev_.OnDevStatusResponse(7, 7);
    EXPECT_EQ(host_.calls, (std::vector<std::string>{"speak 0 door 0", "msg grid 0"}));

    // Pop-ups: e-map first for a start, the alarm pop-up first for a failure.
    host_.calls.clear();
    host_.mapWants = host_.alarmWants = true;
    ev_.OnDevStatusResponse(7, 6);
    ev_.OnDevStatusResponse(7, 7);
    EXPECT_EQ(host_.calls, (std::vector<std::string>{"owner 2", "maptalk door 1", "almtalk door 0", "msg alarm"}));

    // A recorder channel's label is "address-name".
    host_.calls.clear();
    host_.mapWants = host_.alarmWants = false;
    host_.gridWithPane = -1;
    Add("nvr", "Channel-2", 4, 9, 2);
    ev_.OnDevStatusResponse(9, 6);
    EXPECT_EQ(host_.calls.front(), "speak 0 10.1.1.9-Channel-2 1");
}

}  // namespace
