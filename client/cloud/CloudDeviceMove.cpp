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
        const std::string oldAddress = d.IPAddr;
        WriteLog(6, "AlarmServerLink: devid=%s %s moves from %s:%d to %s:%d.", d.DevId, d.DevName, d.IPAddr, d.PtzPort,
                 addr, ptzPort);
        std::string before;
        {
            std::lock_guard<CCriticalSection> lock(g_csConfig);
            // A device the device control reached at its own address falls
            // back to the relay when it goes off line, and keeps its AuxPtzId
            // (the relay alone never registers one). Its streams were opened
            // at its own address; told where it is now, it is reached there
            // directly again.
            if (d.AuxPtzId != 0 && d.VisitMod == 3) {
                WriteLog(6, "AlarmServerLink: %s is reached at its own address again, not through the relay.",
                         d.DevName);
                d.UseP2P = 0;
                d.VisitMod = DirectVisitMod(d);
            }
            before = StreamAddresses(d);
            CopyGbkField(d.IPAddr, sizeof d.IPAddr, ip);
            d.PtzPort = ptzPort;
            d.VideoPort = videoPort;
        }
        host.MoveDevice(d, oldAddress, StreamAddresses(d) != before);
    }
    return true;
}
