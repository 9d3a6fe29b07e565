/*
 * Gathers channel state reports and replays them over the kept device lists in one pass. Add only
 * queues and says when the queue was empty, which is the caller's cue to schedule one Apply. Apply
 * indexes the kept items by device, runs the queue in arrival order through ApplyVssState, then
 * compares each touched item with its state before the pass, so the caller hears net changes only.
 */
#include "node/VssStateBatch.h"

#include <unordered_map>
#include <unordered_set>

#include "app/Log.h"
#include "node/VssServers.h"

namespace {

// The newline keeps the two parts apart: without it "ab" + "c" and "a" + "bc" would share one key.
std::string DeviceKey(const std::string& nodeMac, const std::string& address)
{
    return nodeMac + '\n' + address;
}

}  // namespace

bool VssStateBatch::Add(const char* nodeMac, const char* address, int channel, int state)
{
    const bool first = pending_.empty();
    pending_.push_back({nodeMac, address, channel, state});
    return first;
}

VssStateChanges VssStateBatch::Apply()
{
    VssStateChanges out;
    if (pending_.empty())
        return out;
    // The kept items by node and address, in list order: one report is found
    // among its device's items, not among every item of every server.
    std::unordered_map<std::string, std::vector<VSS_KEPT_ITEM*>> byDevice;
    // The index holds pointers into the lists themselves, so nothing in this pass may add or
    // remove kept items.
    for (VSS_INFO& s : g_lstVssInfo)
        if (s.pDevList)
            for (VSS_KEPT_ITEM& k : *s.pDevList)
                byDevice[DeviceKey(k.Item.szNodeMac, k.Item.szAddress)].push_back(&k);
    std::unordered_map<VSS_KEPT_ITEM*, int> before;  // state before the first report
    std::unordered_map<VSS_KEPT_ITEM*, int> channelOf;  // the channel last reported
    std::vector<VSS_KEPT_ITEM*> order;
    std::unordered_set<VSS_KEPT_ITEM*> stopped;
    std::unordered_set<std::string> unknownSeen;
    std::vector<VSS_KEPT_ITEM*> stopOrder;
    for (const Report& r : pending_) {
        ++out.reports;
        VSS_KEPT_ITEM* item = nullptr;
        if (const auto it = byDevice.find(DeviceKey(r.nodeMac, r.address)); it != byDevice.end())
            for (VSS_KEPT_ITEM* k : it->second)
                if (IsItemOfChannel(*k, r.channel)) {
                    item = k;
                    break;
                }
        if (!item) {
            ++out.unknown;
            std::string channel = r.nodeMac + ':' + r.address + '/' + std::to_string(r.channel);
            if (unknownSeen.insert(channel).second)
                out.unknownChannels.push_back(std::move(channel));
            continue;
        }
        // emplace keeps the first state only. An item going 1, 0, 1 within the batch ends where it
        // began and is left out of changed and passOn.
        if (before.emplace(item, item->Item.nState).second)
            order.push_back(item);
        channelOf[item] = r.channel;
        const int was = item->Item.nState;
        if (ApplyVssState(*item, r.state) && stopped.insert(item).second)
            stopOrder.push_back(item);
        // A report that changes nothing (a repeat) is not logged.
        if (item->Item.nState != was)
            WriteLog(6, "NodeServices::OnDevState(): %s:%s channel %d reports %d.", r.nodeMac.c_str(),
                     r.address.c_str(), r.channel, r.state);
    }
    pending_.clear();
    for (VSS_KEPT_ITEM* k : order) {
        const int was = before[k];
        if (k->Item.nState == was)
            continue;
        out.changed.push_back(k);
        out.passOn.push_back({std::string(k->Item.szNodeMac) + ':' + k->Item.szAddress, channelOf[k], k->Item.nState});
        // Only crossing zero counts: 1 to 2 (recording started) leaves onlineChanged alone.
        if ((was == 0) != (k->Item.nState == 0))
            out.onlineChanged = true;
    }
    // Copies, unlike the pointers in changed, so they outlive a later change of the kept lists.
    for (VSS_KEPT_ITEM* k : stopOrder)
        out.stopped.push_back(k->Item);
    return out;
}
