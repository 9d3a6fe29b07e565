// The main window's calls of the node library, gathered so that the window's
// own files need not include the library's header.
#pragma once

#include <cstdint>

#include "platform/MessageWindow.h"

// The library posts its messages to this window.
void VxAttachMainWindow(platform::HWND hwnd);
// Logs out of one platform server.
void VxLogout(std::uintptr_t loginHandle);
// Ends the forwarding service.
void VxStopForwarding();
// Asks a platform server for a channel's video.
void VxInviteDeviceVideo(std::uintptr_t loginHandle, const char* key, int stream, int channel);
// Tells the platform parent a channel's state, and that the device list changed.
void VxReportDeviceState(const char* key, int channel, int state);
void VxNotifyUpdateDeviceList();
