// A child's channel state reports, gathered as they arrive and applied to
// the kept lists together once per turn of the UI thread's event loop. A
// child whose devices flap sends thousands of reports in a burst; each one
// alone must cost no more than keeping it, and the trees learn only which
// items changed. UI thread.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "app/ConfigRecords.h"

// What one application of the gathered reports changed.
struct VssStateChanges {
    // Items whose state changed; they stay valid until the kept lists change.
    std::vector<const VSS_KEPT_ITEM*> changed;
    // The same changes as this node's parents are told them: the child's key
    // ("MAC:address"), the channel last reported and the state now.
    struct PassOn {
        std::string key;
        int channel;
        int state;
    };
    std::vector<PassOn> passOn;
    std::vector<VSS_DEV_ITEM> stopped;  // shown items that went off line: their panes stop
    bool onlineChanged = false;         // an item went off line or came back
    std::size_t reports = 0;            // reports applied
    std::size_t unknown = 0;            // reports of no kept item
    std::vector<std::string> unknownChannels;  // their channels ("MAC:address/channel"), each once
};

class VssStateBatch {
public:
    // Keeps a report; true when it is the first since the last Apply (the
    // caller then asks for one Apply on a later turn).
    bool Add(const char* nodeMac, const char* address, int channel, int state);
    bool Empty() const { return pending_.empty(); }
    // Applies the kept reports in their order (a state follows from the one
    // before it) and forgets them.
    VssStateChanges Apply();

private:
    struct Report {
        std::string nodeMac;
        std::string address;
        int channel;
        int state;
    };
    std::vector<Report> pending_;
};
