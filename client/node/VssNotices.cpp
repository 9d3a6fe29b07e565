/*
 * Remembers the state last told for each server and answers true only when the new one differs.
 */
#include "node/VssNotices.h"

namespace {

std::string ServerKey(const VSS_INFO& s)
{
    return std::string(s.DevName) + '\n' + s.IPAddr + '\n' + std::to_string(s.nPort);
}

}  // namespace

bool VssNotices::Tell(const VSS_INFO& server, Told state)
{
    // A server not seen before counts as changed, even when its first news is a loss.
    const auto [it, fresh] = told_.try_emplace(ServerKey(server), state);
    if (!fresh && it->second == state)
        return false;
    it->second = state;
    return true;
}

bool VssNotices::ListArrived(const VSS_INFO& server) { return Tell(server, Told::Listed); }

bool VssNotices::Lost(const VSS_INFO& server) { return Tell(server, Told::Lost); }
