#include "cloud/CloudDeviceMove.h"

#include <cstring>
#include <mutex>

#include "app/ChannelStreamAddress.h"
#include "app/ConfigRecords.h"
#include "app/Log.h"
#include "cloud/CloudDevList.h"
#include "cloud/CloudDeviceHost.h"

namespace {

// Both stream addresses of the record, as a pane or a recording opens them.
std::string StreamAddresses(const DEV_INFO& d)
{
    std::string all;
    for (int type : {1, 0}) {
        const StreamAddress a = ChannelStreamAddress(d, type, d.VisitMod);
        all += a.url + '\n' + a.streamName + '\n';
    }
    return all;
}

}  // namespace

bool MoveCloudDevice(const std::string& devId, const std::string& ip, int ptzPort, int videoPort, CloudDeviceHost& host)
{
    char addr[sizeof(DEV_INFO::IPAddr)] = {};
    CopyGbkField(addr, sizeof addr, ip);
    bool found = false, changed = false;
    for (const DEV_INFO& d : g_lstDevInfo) {
        if (devId != d.DevId)
            continue;
        found = true;
        changed = changed || std::strcmp(addr, d.IPAddr) != 0 || d.PtzPort != ptzPort || d.VideoPort != videoPort;
    }
    if (!found)
        return false;
    if (!changed) {
        WriteLog(6, "AlarmServerLink: address notice for devid=%s repeats its address %s, nothing changed.",
                 devId.c_str(), addr);
        return false;
    }
    for (DEV_INFO& d : g_lstDevInfo) {
        if (devId != d.DevId)
            continue;
        const std::string before = StreamAddresses(d);
        WriteLog(6, "AlarmServerLink: devid=%s %s moves from %s:%d to %s:%d.", d.DevId, d.DevName, d.IPAddr, d.PtzPort,
                 addr, ptzPort);
        {
            std::lock_guard<CCriticalSection> lock(g_csConfig);
            CopyGbkField(d.IPAddr, sizeof d.IPAddr, ip);
            d.PtzPort = ptzPort;
            d.VideoPort = videoPort;
        }
        host.MoveDevice(d, StreamAddresses(d) != before);
    }
    return true;
}
