// A device page host for tests: records what the page asks of the main
// window, registers on a fake device control, and keeps the program folder
// and the device-password key in a temporary folder.
#pragma once

#include <QTemporaryDir>

#include <atomic>
#include <cstdlib>
#include <functional>
#include <memory>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "admin/DevicePageHost.h"
#include "live/PatrolInfo.h"
#include "app/ConfigRecords.h"
#include "app/DevInfoFile.h"
#include "fakes/FakeDeviceControl.h"

namespace admin_test {

// Cuts a text that is too long and still ends it with a zero: n is the whole array size, so n = 32
// keeps at most 31 characters. Through AT_SET the field must be a true array, as sizeof a pointer
// would give the wrong limit.
inline void Set(char* dst, std::size_t n, const char* src) { std::snprintf(dst, n, "%s", src); }
#define AT_SET(field, text) admin_test::Set(field, sizeof(field), text)

class TestPageHost : public DevicePageHost {
public:
    TestPageHost()
    {
        // The member dir is built before this body runs, so its path is ready here; the final 1
        // replaces a value already set.
        setenv("IPCCLIENT_APP_DIR", dir.path().toLocal8Bit().constData(), 1);
        setenv("XDG_CONFIG_HOME", dir.path().toLocal8Bit().constData(), 1);
        // The device page serves a role with the configuration right.
        g_LoginSession.Right.UserManager = 1;
    }
    // Device-file saves are written by a worker: let them land before the
    // folder goes.
    ~TestPageHost() override
    {
        FlushDevInfoSave();
        unsetenv("IPCCLIENT_APP_DIR");
    }

    IDeviceControl* DeviceControl() override { return control; }
    // Registers nothing: it counts the call and hands the device the fake control, which is null
    // until the test sets one.
    void EquipDevice(DEV_INFO& dev, bool streams) override
    {
        ++equipped;
        if (streams)
            ++streamed;
        dev.AuxPtz = control;
    }
    void ReleaseChannel(DEV_INFO& dev) override
    {
        // The name is recorded even for a device without a registration. Only a positive id is
        // removed from the control, as a refused registration leaves one below 1.
        released.emplace_back(dev.DevName);
        if (control && dev.AuxPtzId > 0)
            control->RemoveDevice(dev.AuxPtzId);
    }
    void StopWatch(const DEV_INFO& dev, int flag) override { stopped.push_back(std::string(dev.DevName) + ":" + std::to_string(flag)); }
    // A device that is not watched has no pane, whatever the map says. A watched one gets its
    // entry in panes, else the shared default, so with nothing set a rename is recorded as 5:Front
    // door.
    int FindMainGridPane(const DEV_INFO& dev) override
    {
        if (!dev.Watching)
            return -1;
        const auto it = panes.find(dev.DevName);
        return it != panes.end() ? it->second : pane;
    }
    void RenamePaneDevice(int p, const char*, const char* name) override { renamed.push_back(std::to_string(p) + ":" + name); }
    bool ReopenPane(int p, const DEV_INFO& dev) override
    {
        reopened.push_back(std::to_string(p) + ":" + dev.IPAddr);
        reopenedNames.push_back(std::to_string(p) + ":" + dev.DevName + "@" + dev.IPAddr);
        return reopenDone;
    }
    void RebuildAllDevTrees() override { ++rebuilds; }
    void SelectDevItemByName(const char* name) override { selected = name; }
    bool IsDecoderBound(const DEV_INFO&) override { return decoderBound; }
    void ClearTvWallSource(const char*) override {}
    void RemoveMaintDevice(const char*) override {}
    void RemoveMapDevice(const DEV_INFO& d) override { mapRemoved.emplace_back(d.DevName); }
    void RenameTourPoints(const std::vector<PatrolRename>& renames) override
    {
        for (const PatrolRename& r : renames)
            toursRenamed.push_back(r.from + ">" + r.to);
    }
    void RenameMapDevice(const char* from, const char* to) override
    {
        mapRenamed.push_back(std::string(from) + ">" + to);
    }
    void RenameWallDevice(const char* id, const char* from, const char* to) override
    {
        wallRenamed.push_back(std::string(id) + ":" + from + ">" + to);
    }
    void OfferToDefaultScheme(const DEV_INFO& dev) override { offered.emplace_back(dev.DevName); }
    void CreateDefaultScheme() override {}
    void ReportChannelGone(const DEV_INFO& dev) override { gone.push_back(dev.DevName); }
    void NotifyUpdateDeviceList() override { ++notices; }
    // The functions built here capture copies and a shared atomic, not this host, so a worker can
    // still call them after the host has gone. The handle is read now: changing platformHandle
    // later does not alter a login already given out.
    PlatformLoginCalls PlatformLoginFunctions() override
    {
        PlatformLoginCalls calls;
        calls.login = platformLogin;
        if (!calls.login) {
            const long h = platformHandle;
            calls.login = [h](const std::string&, int, const std::string&, const std::string&) { return h; };
        }
        calls.drop = [dropped = platformDropped](long h) { dropped->store(h); };
        return calls;
    }
    int PlatformInviteDeviceList(long) override { return platformList; }
    void PlatformLogout(long h) override { logouts.push_back(h); }
    CloudLookup CloudLookupFunction() override
    {
        const std::string answer = cloudReply;
        const int result = cloudResult;
        return [answer, result](const std::string& host, int, const std::string& id, std::string& reply) {
            // The host and id asked for come back in a trailing XML comment, where a test can read
            // them while the reply's elements stay as they were: host p2p.example and id ABC add
            // p2p.example/ABC.
            reply = answer + "<!--" + host + "/" + id + "-->";
            return result;
        };
    }
    void ReportCloudUsage() override {}

    QTemporaryDir dir;
    IDeviceControl* control = nullptr;
    int equipped = 0, streamed = 0, rebuilds = 0, notices = 0, pane = 5;
    bool decoderBound = false;
    long platformHandle = 0;
    // The login a page's worker runs (else one answering platformHandle), and
    // the logins ended because their page had gone.
    std::function<long(const std::string&, int, const std::string&, const std::string&)> platformLogin;
    std::shared_ptr<std::atomic<long>> platformDropped = std::make_shared<std::atomic<long>>(0);
    // With a login handle but 0 here, adding a platform server fails and the handle is logged out;
    // with 1 the server is kept.
    int platformList = 0;
    int cloudResult = 0;
    std::string cloudReply;
    std::string selected;
    std::vector<std::string> released, stopped, renamed, reopened, offered, gone, mapRemoved, mapRenamed, toursRenamed,
        wallRenamed;
    std::vector<std::string> reopenedNames;   // "pane:name@address"
    std::map<std::string, int> panes;         // device name -> its pane (else pane)
    bool reopenDone = true;   // what ReopenPane answers (false: not back on line yet)
    std::vector<long> logouts;
};

// Leaves no devices or platform servers and two groups, Default of type 1 and then Lobby of type
// 0. The order counts: one test pops the front to be left with Lobby. Recording schemes are not
// touched, so a test that adds them clears them itself.
inline void ResetLists()
{
    g_lstDevInfo.clear();
    g_lstDevGroupInfo.clear();
    g_lstVssInfo.clear();
    for (auto [name, type] : {std::pair<const char*, int>{"Default", 1}, {"Lobby", 0}}) {
        DEV_GROUP_INFO g{};
        AT_SET(g.GroupName, name);
        g.nType = type;
        g_lstDevGroupInfo.push_back(g);
    }
}

}  // namespace admin_test
