// The batch add of the device page: every checked found device becomes its
// device records, as the LAN search's device records are built.
#include <cstring>
#include <mutex>

#include "admin/DevPageStrings.h"
#include "admin/DeviceAdmin.h"
#include "admin/DevicePageHost.h"
#include "app/ConfigDocument.h"
#include "app/DevInfoFile.h"
#include "app/DeviceRegistry.h"
#include "app/StrFunc.h"
#include "lansearch/SearchDevRecord.h"
#include "platform/StringTable.h"

using namespace devpage;

namespace {

// Tells whether a found device is already registered, and by what. A record whose DevName equals
// the found IP, or whose DevSN equals a non-empty found serial, is looked for first; bySerial then
// says whether that record's serial agrees, so a name match with a different serial returns true
// with both flags false. IPAddr is compared only when no such record exists.
bool Listed(const SEARCH_IPC_INFO& s, bool& bySerial, bool& byAddress)
{
    bySerial = byAddress = false;
    const DeviceRegistry& devices = DeviceRegistry::Shared();
    if (const DEV_INFO* d = devices.FindIf([&](const DEV_INFO& x) {
            return std::strcmp(x.DevName, s.szIp) == 0 || (s.szSerial[0] && std::strcmp(x.DevSN, s.szSerial) == 0);
        })) {
        bySerial = std::strcmp(d->DevSN, s.szSerial) == 0;
        return true;
    }
    byAddress = devices.Any([&](const DEV_INFO& d) { return std::strcmp(d.IPAddr, s.szIp) == 0; });
    return byAddress;
}

}  // namespace

BatchAddResult DeviceAdmin::BatchAdd(const std::vector<SEARCH_IPC_INFO>& found, const std::string& shownGroup,
                                     const std::string& login, const std::string& password)
{
    failed_.clear();
    BatchAddResult r;
    const std::string group = shownGroup.empty() ? GetDefaultGroupName() : shownGroup;
    bool decoderAdded = false;
    for (SEARCH_IPC_INFO info : found) {
        // Both fields go through strcmp below, so the last byte is forced to zero in case the text
        // fills its array. The loop works on a copy, which leaves the caller's list unchanged.
        info.szSerial[sizeof info.szSerial - 1] = '\0';
        info.szIp[sizeof info.szIp - 1] = '\0';
        bool bySerial = false, byAddress = false;
        if (Listed(info, bySerial, byAddress)) {
            if (bySerial)
                ++r.listedBySerial;
            else
                ++r.listedByAddress;
            // A match by name alone is counted under listedByAddress too, since only bySerial is
            // asked.
            continue;
        }
        // A found device carries no password; the login typed in the form
        // is what the device control logs in with.
        if (!login.empty())
            CopyField(info.szUser, login.c_str());
        DEV_INFO dev = DevFromSearch(info, group, SearchPtzAddr(g_lstDevInfo.size()));
        CopyField(dev.LoginPsw, DevicePasswordOf(password).c_str());
        const SearchDevKind kind = SearchDevKindOf(info.szModel, sizeof info.szModel);
        ApplySearchDevKind(dev, kind);
        // Named by its address; its id is made free of every listed
        // device's (one that moved away from this address keeps it).
        const std::string address = dev.DevId;
        CopyField(dev.DevId, DeviceRegistry::Shared().FreeDevId(address).c_str());
        dev.SearchInfo = info;
        // The stored search result keeps the user name, but its password field is wiped; the typed
        // password went into LoginPsw above.
        std::memset(dev.SearchInfo.szPassword, 0, sizeof dev.SearchInfo.szPassword);
        ChannelSteps steps;
        switch (kind) {
        case SearchDevKind::VideoServer:
            steps.syncTime = false;
            // One record per stream, each starting as a copy of dev. The count starts at 1 for the
            // string id but the resolution table starts at 0: k = 1 takes string kStreamNameBase +
            // 1 and kVideoServerResolution[0], and is named address-label.
            for (int k = 1; k <= kVideoServerChannels; ++k) {
                DEV_INFO ch = dev;
                std::string label;
                WideToAnsi(LoadStr(kStreamNameBase + k), label);
                CopyField(ch.DevName, (address + "-" + label).c_str());
                CopyField(ch.Resolution, kVideoServerResolution[k - 1]);
                AddDevChannel(ch, steps);
            }
            break;
        case SearchDevKind::Decoder:
        case SearchDevKind::MultiDecoder:
            steps.streams = steps.syncTime = steps.scheme = false;
            AddDevChannel(dev, steps);
            decoderAdded = true;
            break;
        default:
            AddDevChannel(dev, steps);
            break;
        }
        // Counts devices, not records: a video server with several channels adds one.
        ++r.added;
    }
    // The group is looked for once after the loop, however many decoders came in. decoderGroup
    // reports that the group was created now, not merely that a decoder was added.
    if (decoderAdded) {
        bool have = false;
        for (const DEV_GROUP_INFO& g : g_lstDevGroupInfo)
            have = have || std::strcmp(g.GroupName, "Decoder") == 0;
        if (!have) {
            DEV_GROUP_INFO g{};
            CopyField(g.GroupName, "Decoder");
            std::lock_guard<CCriticalSection> lock(g_csConfig);
            g_lstDevGroupInfo.push_back(g);
        }
        r.decoderGroup = !have;
    }
    // With nothing added, the file, the scheme and the trees are left alone.
    if (r.added == 0)
        return r;
    SaveDevInfo();
    host_.CreateDefaultScheme();
    host_.RebuildAllDevTrees();
    host_.NotifyUpdateDeviceList();
    return r;
}
