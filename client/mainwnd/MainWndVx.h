// The main window's calls of the node library, in a file of their own: the
// library's header and the configuration records both define the platform
// item record, so no file includes both.
#pragma once

#include <cstdint>

#include "platform/MessageWindow.h"

// The library posts its messages to this window.
void VxAttachMainWindow(platform::HWND hwnd);
// Logs out of one platform server.
void VxLogout(std::uintptr_t loginHandle);
// Ends the forwarding service.
void VxStopForwarding();
