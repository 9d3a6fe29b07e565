#include "node/VssNotices.h"

namespace {

std::string ServerKey(const VSS_INFO& s)
{
    return std::string(s.DevName) + '\n' + s.IPAddr + '\n' + std::to_string(s.nPort);
}

}  // namespace

bool VssNotices::ListArrived(const VSS_INFO& server)
{
    const auto [it, fresh] = told_.try_emplace(ServerKey(server), Told::Listed);
    if (fresh)
        return true;
    if (it->second == Told::Listed)
        return false;
    it->second = Told::Listed;
    return true;
}

bool VssNotices::Lost(const VSS_INFO& server)
{
    const auto [it, fresh] = told_.try_emplace(ServerKey(server), Told::Lost);
    if (fresh)
        return true;
    if (it->second == Told::Lost)
        return false;
    it->second = Told::Lost;
    return true;
}
