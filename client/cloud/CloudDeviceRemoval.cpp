/*
 * Takes a cloud device out of use before its records leave g_lstDevInfo: a record is stopped,
 * detached from the host's pages and reported, then its stream objects are freed and it is erased.
 */
#include "cloud/CloudDeviceRemoval.h"

#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>

#include "app/ConfigRecords.h"
#include "cloud/CloudDeviceHost.h"
#include "app/ChannelNumber.h"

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
  host.RemoveFromMap(r);
  if (r.DevType == 4) {
    host.NotifyUpdateDeviceList();
  } else {
    const int channel = r.DevType == 0 ? ChannelNumberOfName(r.DevName) : 0;
    host.ReportDeviceState(host.LocalMac() + ":" + r.IPAddr, channel, 0);
  }
}

}  // namespace

void DeleteCloudDevice(const char* devId, CloudDeviceHost& host)
{
  if (!devId)
    return;
  host.ClearTvWallSource(devId);

  // Held across the host's calls below as well as the erase.
  std::lock_guard<CCriticalSection> lock(g_csConfig);
  for (;;) {
    // The search restarts after an erase; devId is compared again, so it must not point into a
    // removed record.
    auto it = g_lstDevInfo.begin();
    while (it != g_lstDevInfo.end() && std::strcmp(it->DevId, devId) != 0)
      ++it;
    if (it == g_lstDevInfo.end())
      return;
    // Read now, because the erase destroys the record.
    const int type = it->DevType;
    CleanUpRecord(*it, host);
    host.ReleaseStreams(*it);
    g_lstDevInfo.erase(it);
    // Video servers and recorders have channel records under the same id.
    if (type != 0 && type != 4)
      return;
  }
}
