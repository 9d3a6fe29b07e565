/*
 * Passes both calls straight to the node library, adding no checks.
 */
#include "node/NodeReports.h"

#include "components/vx/VxApi.h"

void VxReportDeviceState(const char* key, int channel, int state)
{
    VX_ReportDeviceState(key, channel, state);
}

void VxNotifyUpdateDeviceList()
{
    VX_NotifyUpdateDeviceList();
}
