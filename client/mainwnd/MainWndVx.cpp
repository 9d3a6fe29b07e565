/*
 * Passes each call of the main window on to one VX_ function, casting the integer login handles to
 * VX_HANDLE on the way; no result of the library is handed back to the caller.
 */
#include "mainwnd/MainWndVx.h"

#include "components/vx/VxApi.h"

void VxAttachMainWindow(platform::HWND hwnd)
{
    VX_SetMsgWnd(hwnd);
}

void VxLogout(std::uintptr_t loginHandle)
{
    VX_LoginOut(static_cast<VX_HANDLE>(loginHandle));
}

void VxStopForwarding()
{
    VX_StopVX();
}

void VxInviteDeviceVideo(std::uintptr_t loginHandle, const char* key, int stream, int channel)
{
    VX_InviteDeviceVideo(static_cast<VX_HANDLE>(loginHandle), key, stream, channel);
}

void VxReportDeviceState(const char* key, int channel, int state)
{
    VX_ReportDeviceState(key, channel, state);
}

void VxNotifyUpdateDeviceList()
{
    VX_NotifyUpdateDeviceList();
}
