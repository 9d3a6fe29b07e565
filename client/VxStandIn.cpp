// The node library's calls the client makes before the library itself is part
// of the client: weak, so that the real ones take their place when linked.
#include "VxLife.h"
#include "components/vx/VxApi.h"

__attribute__((weak)) int VX_Init() { return 0; }
__attribute__((weak)) void VX_Release() {}
__attribute__((weak)) void VX_SetMsgWnd(platform::HWND) {}
__attribute__((weak)) void VX_LoginOut(VX_HANDLE) {}
__attribute__((weak)) void VX_StopVX() {}
__attribute__((weak)) void VX_InviteDeviceVideo(VX_HANDLE, const char*, int, int) {}
__attribute__((weak)) void VX_ReportDeviceState(const char*, int, int) {}
__attribute__((weak)) void VX_NotifyUpdateDeviceList() {}
__attribute__((weak)) void VX_RspInvitePreset(const char*, int, int, const char*) {}
