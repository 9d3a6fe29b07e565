#include "cloud/CloudDeviceRemoval.h"

#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>

#include "app/ConfigRecords.h"
#include "cloud/CloudDeviceHost.h"

namespace {

void CleanUpRecord(DEV_INFO& r, CloudDeviceHost& host)
{
  if (r.Watching)
    host.StopWatch(r);
  host.StopStreams(r);
  r.Recording = 0;
  r.AlarmScheme = nullptr;
  r.AlarmSchemeName[0] = '\0';
  host.RemoveFromMaintenance(r.IPAddr);
  host.UnregisterDevice(r.AuxPtzId);
  host.RemoveFromMap(r.DevName);
  if (r.DevType == 4) {
    host.NotifyUpdateDeviceList();
  } else {
    int channel = 0;
    size_t len = std::strlen(r.DevName);
    if (r.DevType == 0 && len > 0) {
      char last[2] = {r.DevName[len - 1], '\0'};
      channel = std::atoi(last);
    }
    host.ReportDeviceState(host.LocalMac() + ":" + r.IPAddr, channel, 0);
  }
}

}  // namespace

void DeleteCloudDevice(const char* devId, CloudDeviceHost& host)
{
  if (!devId)
    return;
  host.ClearTvWallSource(devId);

  std::lock_guard<CCriticalSection> lock(g_csConfig);
  for (;;) {
    auto it = g_lstDevInfo.begin();
    while (it != g_lstDevInfo.end() && std::strcmp(it->DevId, devId) != 0)
      ++it;
    if (it == g_lstDevInfo.end())
      return;
    const int type = it->DevType;
    CleanUpRecord(*it, host);
    host.ReleaseStreams(*it);
    g_lstDevInfo.erase(it);
    // Video servers and recorders have channel records under the same id.
    if (type != 0 && type != 4)
      return;
  }
}
