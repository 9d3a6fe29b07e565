/*
 * Turns reports of unknown channels into a wait before the next ask. After a wait above 0 the
 * caller must call Asked, since nothing else clears armed_.
 */
#include "node/VssListAsks.h"

std::optional<std::uint64_t> VssListAsks::Unknown(std::uint64_t nowMs, const std::vector<std::string>& channels)
{
    bool fresh = false;
    for (const std::string& c : channels) {
        if (asked_.size() >= kRememberedChannels) {
            fresh = true;
            break;
        }
        // The insert stands before the || so that it runs for each channel.
        fresh = asked_.insert(c).second || fresh;
    }
    if (!fresh || armed_)
        return std::nullopt;
    if (!askedOnce_ || nowMs - lastMs_ >= kWindowMs) {
        askedOnce_ = true;
        lastMs_ = nowMs;
        return 0;
    }
    armed_ = true;
    // Asked at 10000, reported at 14000: 10000 - 4000 gives 6000 ms.
    return kWindowMs - (nowMs - lastMs_);
}

void VssListAsks::Asked(std::uint64_t nowMs)
{
    armed_ = false;
    askedOnce_ = true;
    lastMs_ = nowMs;
}
