/*
 * Keeps the device lists of the platform servers in g_lstVssInfo and answers questions about them.
 * ApplyVssDeviceList filters an arriving list, numbers its channels, carries state and player over
 * from the old list and then puts the new one in its place. The other functions search the kept
 * lists, change an item's state, or report and hash what a list holds. Replacing a list deletes
 * the old one, so a pointer from FindKeptChannel must not be held across ApplyVssDeviceList for
 * that server. No lock is taken here around the shared lists.
 */
#include "node/VssServers.h"

#include <cstring>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "app/ChannelNumber.h"

namespace {

bool SameDevice(const VSS_DEV_ITEM& a, const VSS_DEV_ITEM& b)
{
    return std::strcmp(a.szAddress, b.szAddress) == 0 && std::strcmp(a.szNodeMac, b.szNodeMac) == 0;
}

std::string DeviceKey(const VSS_DEV_ITEM& item)
{
    std::string key(item.szNodeMac);
    // The line break keeps the two texts apart: "AB" with "1" and "A" with "B1" would otherwise
    // give the same key.
    key += '\n';
    key += item.szAddress;
    return key;
}

// What a list's items are checked against, gathered once for the whole
// list: a child of thousands of devices beside others of as many must not
// compare each item with every item of every server.
struct SkipIndex {
    std::unordered_set<std::string> otherServers;  // devices other servers keep
    std::unordered_set<std::string> localAddresses;
};

SkipIndex MakeSkipIndex(const VSS_INFO& server, bool inner)
{
    SkipIndex index;
    for (const VSS_INFO& s : g_lstVssInfo) {
        // The server's own list is left out, or each device it already keeps would count as
        // another server's and be dropped from its next list. The login is compared too, so this
        // also holds when the caller passes a copy of the record.
        if (&s == &server || s.hLogin == server.hLogin || !s.pDevList)
            continue;
        for (const VSS_KEPT_ITEM& k : *s.pDevList)
            index.otherServers.insert(DeviceKey(k.Item));
    }
    // Without inner the set stays empty and no item is dropped for a local address.
    if (inner)
        for (const DEV_INFO& d : g_lstDevInfo)
            index.localAddresses.insert(d.IPAddr);
    return index;
}

bool IsSkipped(const VSS_DEV_ITEM& item, const SkipIndex& index, const char* localMac)
{
    // A node entry names a server of the child's, not a device: it has no
    // node of its own, and the items under it need it to be placed.
    if (item.nKind == DEV_TYPE_PLATFORM)
        return !item.szAddress[0] || item.nIndex <= 0;
    if (!item.szAddress[0] || !item.szNodeMac[0])
        return true;
    if (localMac && std::strcmp(item.szNodeMac, localMac) == 0)
        return true;
    // Another server's device must match by MAC and address, a local device by address alone.
    return index.otherServers.count(DeviceKey(item)) > 0 || index.localAddresses.count(item.szAddress) > 0;
}

}  // namespace

bool IsSkippedVssItem(const VSS_DEV_ITEM& item, const VSS_INFO& server, bool inner, const char* localMac)
{
    // Gathers the whole index for a single item, so it is costly in a loop over a list.
    return IsSkipped(item, MakeSkipIndex(server, inner), localMac);
}

bool ApplyVssDeviceList(VSS_INFO& server, const VSS_DEV_ITEM* items, int count, bool inner,
                        const char* localMac, const std::function<void(VSS_KEPT_ITEM&)>& stopWatch)
{
    const SkipIndex skip = MakeSkipIndex(server, inner);
    // Built beside the old list, which is still needed below for states and players.
    auto* fresh = new std::list<VSS_KEPT_ITEM>;
    for (int i = 0; items && i < count; ++i) {
        if (IsSkipped(items[i], skip, localMac))
            continue;
        VSS_KEPT_ITEM k{};
        k.Item = items[i];
        // A child lists a recorder's own record and then its channels in
        // order: the place tells the channel, whatever its name.
        k.Channel = 0;
        // Three recorder records in a row of one device get channels 0, 1 and 2. A kept item of
        // another device in between starts the count at 0 again.
        if (k.Item.nKind == DEV_TYPE_NVR && !fresh->empty()) {
            const VSS_KEPT_ITEM& before = fresh->back();
            if (before.Item.nKind == DEV_TYPE_NVR && SameDevice(before.Item, k.Item))
                k.Channel = before.Channel + 1;
        } else if (k.Item.nKind == DEV_TYPE_DVS) {
            k.Channel = ChannelNumberOfName(k.Item.szName);
        }
        fresh->push_back(k);
    }
    const bool first = server.pDevList == nullptr;
    if (server.pDevList) {
        std::list<VSS_KEPT_ITEM>& old = *server.pDevList;
        // The old items of each device, in list order.
        std::unordered_map<std::string, std::vector<std::pair<VSS_KEPT_ITEM*, std::size_t>>> oldByDevice;
        oldByDevice.reserve(old.size());
        std::size_t place = 0;
        // The place is the item's index in matched; walking in list order keeps the candidates in
        // that order too.
        for (VSS_KEPT_ITEM& o : old)
            oldByDevice[DeviceKey(o.Item)].emplace_back(&o, place++);
        std::vector<bool> matched(old.size(), false);
        for (VSS_KEPT_ITEM& n : *fresh) {
            const auto candidates = oldByDevice.find(DeviceKey(n.Item));
            if (candidates == oldByDevice.end())
                continue;
            for (const auto& [kept, at] : candidates->second) {
                const VSS_DEV_ITEM& o = kept->Item;
                // A camera is matched by its device alone, so it keeps its player when renamed.
                // The channels of a DVS or a recorder share one device, so the name must agree as
                // well, and a renamed channel counts as gone.
                const bool kindMatch =
                    o.nKind == DEV_TYPE_IPC ||
                    ((o.nKind == DEV_TYPE_DVS || o.nKind == DEV_TYPE_NVR) && std::strcmp(o.szName, n.Item.szName) == 0);
                if (!kindMatch)
                    continue;
                // The kept state replaces the one in the arriving list, because it also says
                // whether a pane here shows the item.
                n.Item.nState = o.nState;
                n.pPlayer = kept->pPlayer;
                matched[at] = true;
                break;
            }
        }
        std::size_t i = 0;
        for (VSS_KEPT_ITEM& o : old) {
            // The index must advance for each old item, so it stands first in the condition.
            // stopWatch has to run before the delete below, while the item and its player pointer
            // still exist.
            if (!matched[i++] && o.pPlayer && stopWatch)
                stopWatch(o);
        }
        delete server.pDevList;
    }
    server.pDevList = fresh;
    // True only when there was no list before; an empty list counts as one, so the next call
    // returns false.
    return first;
}

// State, channel number and player are left out, so the digest changes with what is listed and its
// order, not with an item going on or off line. No list gives 0, which differs from the digest of
// an empty list.
std::uint64_t VssListingDigest(const VSS_INFO& server)
{
    // FNV-1a over each item's fields; a text ends at its NUL (what follows
    // it is not part of the item).
    std::uint64_t h = 1469598103934665603ull;
    auto mix = [&h](const void* data, std::size_t size) {
        for (std::size_t i = 0; i < size; ++i) {
            h ^= static_cast<const unsigned char*>(data)[i];
            h *= 1099511628211ull;
        }
    };
    auto mixInt = [&](std::int32_t v) { mix(&v, sizeof v); };
    auto mixText = [&](const char* text, std::size_t width) {
        // The field's width bounds the length, so a text that fills its field without a NUL is not
        // read past its end.
        mix(text, strnlen(text, width));
        mix("", 1);  // the end of the text
    };
    if (!server.pDevList)
        return 0;
    mixInt(static_cast<std::int32_t>(server.pDevList->size()));
    for (const VSS_KEPT_ITEM& k : *server.pDevList) {
        const VSS_DEV_ITEM& it = k.Item;
        mixInt(it.nKind);
        mixText(it.szAddress, sizeof it.szAddress);
        mixText(it.szName, sizeof it.szName);
        mixText(it.szSerial, sizeof it.szSerial);
        mixText(it.szNodeMac, sizeof it.szNodeMac);
        mixInt(it.nParentIndex);
        mixInt(it.nIndex);
        mixInt(it.nStream);
    }
    return h;
}

bool IsItemOfChannel(const VSS_KEPT_ITEM& k, int channel)
{
    if (k.Item.nKind == DEV_TYPE_NVR || k.Item.nKind == DEV_TYPE_DVS)
        return KeptItemChannel(k) == channel;
    // Other kinds have no channel number to compare, so whatever number is asked for fits.
    return true;
}

VSS_KEPT_ITEM* FindKeptChannel(const char* nodeMac, const char* address, int channel)
{
    for (VSS_INFO& s : g_lstVssInfo) {
        if (!s.pDevList)
            continue;
        for (VSS_KEPT_ITEM& k : *s.pDevList) {
            const VSS_DEV_ITEM& it = k.Item;
            if (std::strcmp(it.szNodeMac, nodeMac) != 0 || std::strcmp(it.szAddress, address) != 0)
                continue;
            if (IsItemOfChannel(k, channel))
                return &k;
        }
    }
    return nullptr;
}

// Applies a reported change to the item's state and returns true only when an item that was shown
// (2 or 4) goes off line.
bool ApplyVssState(VSS_KEPT_ITEM& item, int report)
{
    int& st = item.Item.nState;
    switch (report) {
    case 0: {
        // Has to be read before the state is overwritten with 0.
        const bool shown = st == 2 || st == 4;
        st = 0;
        return shown;
    }
    case 1:
        // Only an off-line item is lifted to 1; a higher state must not lose what it says about
        // panes.
        if (st == 0)
            st = 1;
        return false;
    case 2:
        st = st == 2 ? 4 : 3;
        return false;
    case 3:
        // Takes 4 back to 2 and 3 back to 1, so a shown item stays shown.
        st = (st == 4 || st == 2) ? 2 : 1;
        return false;
    default:
        return false;
    }
}

void ForEachVssOffline(const VSS_INFO& server, const std::function<void(const char*, int)>& report)
{
    // Each channel is reported whatever its present state, those already off line included.
    ForEachVssChannel(server, [&](const char* key, int channel, const VSS_DEV_ITEM&) { report(key, channel); });
}

std::vector<int> VssStateReports(const VSS_DEV_ITEM& item)
{
    switch (item.nState) {
    case 0:
        return {};
    case 3:
    case 4:
        // Applied by ApplyVssState to an item in state 0, these lead to 1 and then to 3. States 3
        // and 4 give the same reports, so whether a pane here shows the item is not passed on.
        return {1, 2};
    default:
        return {1};
    }
}

void ForEachVssChannel(const VSS_INFO& server,
                       const std::function<void(const char*, int, const VSS_DEV_ITEM&)>& report)
{
    if (!server.pDevList)
        return;
    for (const VSS_KEPT_ITEM& k : *server.pDevList) {
        const VSS_DEV_ITEM& it = k.Item;
        // A camera is reported with this 0, as only recorders and DVS items carry a number.
        int channel = 0;
        if (it.nKind == DEV_TYPE_NVR || it.nKind == DEV_TYPE_DVS) {
            channel = KeptItemChannel(k);
            // A recorder's own item is no channel.
            if (it.nKind == DEV_TYPE_NVR && channel == 0)
                continue;
        } else if (it.nKind != DEV_TYPE_IPC) {
            continue;
        }
        // The text lives only for this pass of the loop, so a receiver that keeps the key must
        // copy it.
        const std::string key = std::string(it.szNodeMac) + ":" + it.szAddress;
        report(key.c_str(), channel, it);
    }
}

VSS_INFO* FindVssByHandle(std::uintptr_t handle)
{
    for (VSS_INFO& s : g_lstVssInfo)
        if (s.hLogin == handle)
            return &s;
    return nullptr;
}
