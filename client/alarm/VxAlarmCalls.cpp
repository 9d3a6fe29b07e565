// The node library's call the alarm list makes, before the library itself is
// part of the client: weak, so that the real one (or a test's recording
// library) takes its place when linked.
#include "components/vx/VxApi.h"

__attribute__((weak)) void VX_ReportAlarmInfo(const char*, int, const DEV_ALARM_INFO*) {}
